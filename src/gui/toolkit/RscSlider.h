#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The vertical fader of the strips: a drag starts only from a press on the thumb (the
// fader never jumps to a click), a drag without vertical movement does nothing, and while
// the user drags, values set by program are not taken. Drag events repeat every 200 ms
// while the button is held.
class RscSlider : public juce::Slider
{
public:
    explicit RscSlider (const juce::String& name);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void startedDragging() override;
    void stoppedDragging() override;
    void resized() override;

    void setValueIfNotDragging (double value, juce::NotificationType notification);
    bool isDragging() const noexcept { return dragging; }
    bool isPressedOnThumb() const noexcept { return pressedOnThumb; }

    // Whether the drag since the press has moved vertically (the press alone may set the
    // value to itself again, rounded).
    bool hasDragMoved() const noexcept { return dragMoved; }

    // Whether a press at y lands on the thumb.
    bool isOnThumb (float y);

    // Where the thumb's travel begins, in pixels below the fader's top: what the strip lays
    // over the top of the track (the dB text, the icon) then stays in view with the thumb at
    // the top of its travel. The track itself still spans the whole fader.
    void setTravelTop (int pixels);
    int getTravelTop() const noexcept { return travelTop; }

    //==============================================================================
    // The fader law: linear gain from 10^-4.025 (-80.5 dB) to the peak gain, skewed so that
    // the middle of the travel shows the mid gain.
    static constexpr double minimumGain = 9.440608762859234e-05; // 10^-4.025

    // The skew for a mid gain; one not strictly inside the range is taken at the default
    // law's proportion instead (a console may lower the peak below the mid gain).
    static double computeSkew (double start, double end, double mid);

    // Range and skew; nothing when the peak is not a finite positive number.
    void applyFaderLaw (double peakGain, double midGain);

    // Sets the range again when its end differs from the peak gain (skew kept); true then.
    bool followPeakGain (double peakGain);

    static float gainToDb (double gain);

private:
    bool dragging = false;
    bool pressedOnThumb = false;
    bool dragMoved = false;
    int autoRepeatInterval = 0;
    int travelTop = 0;
};
