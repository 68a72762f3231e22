/*
 * Turns presses on the thumb into fader drags and maps linear gain onto the travel through a
 * skewed range. mouseDown decides whether a press counts; mouseDrag relies on that decision until
 * mouseUp withdraws it. The base class reports a drag's start and end, and between the two
 * setValueIfNotDragging drops the values it is given rather than keeping them for later.
 */
#include "RscSlider.h"

#include <cmath>

namespace
{
    constexpr int dragRepeatMs = 200;

    // The default law's mid point: -20 dB on a fader up to 0 dB.
    double defaultMidProportion()
    {
        return (0.1 - RscSlider::minimumGain) / (1.0 - RscSlider::minimumGain);
    }
}

RscSlider::RscSlider (const juce::String& name) : juce::Slider (name)
{
    setSliderStyle (juce::Slider::LinearVertical);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 80, 20);
    setSliderSnapsToMousePosition (false);
    setVelocityBasedMode (false);
    setVelocityModeParameters (1.0, 1, 0.0, false);
    setDoubleClickReturnValue (false, 0.0);
}

bool RscSlider::isOnThumb (float y)
{
    const auto position = isHorizontal() || isVertical() ? getPositionOfValue (getValue()) : 0.0f;
    const auto radius = (float) getLookAndFeel().getSliderThumbRadius (*this);
    // Both edges are cut to whole pixels and excluded: position 100.5 with radius 8 accepts y
    // between 92 and 108.
    return y > (float) (int) (position - radius) && y < (float) (int) (position + radius);
}

void RscSlider::mouseDown (const juce::MouseEvent& e)
{
    if (! isOnThumb (e.position.y))
        return;

    pressedOnThumb = true;
    dragMoved = false;
    juce::Slider::mouseDown (e);
}

void RscSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! pressedOnThumb || juce::roundToInt (e.getDistanceFromDragStartY()) == 0)
        return;

    dragMoved = true;
    if (isEnabled())
        juce::Slider::mouseDrag (e);

    // Asked for once per press; mouseUp clears the interval so that the next drag asks again.
    if (autoRepeatInterval != dragRepeatMs)
    {
        autoRepeatInterval = dragRepeatMs;
        juce::Desktop::getInstance().beginDragAutoRepeat (dragRepeatMs);
    }
}

void RscSlider::mouseUp (const juce::MouseEvent& e)
{
    // The base call goes first, so that drag-end callbacks can still read hasDragMoved.
    juce::Slider::mouseUp (e);
    pressedOnThumb = false;
    dragMoved = false;
    autoRepeatInterval = 0;
}

void RscSlider::startedDragging()
{
    dragging = true;
}

void RscSlider::stoppedDragging()
{
    dragging = false;
}

void RscSlider::resized()
{
    juce::Slider::resized();

    // A drag moves the thumb with the mouse: the whole travel is the track's length.
    const int travel = getHeight() - travelTop - 2 * getLookAndFeel().getSliderThumbRadius (*this);
    setMouseDragSensitivity (juce::jmax (1, travel));
}

void RscSlider::setTravelTop (int pixels)
{
    pixels = juce::jmax (0, pixels);
    if (pixels == travelTop)
        return;

    travelTop = pixels;
    resized();
    repaint();
}

void RscSlider::setValueIfNotDragging (double value, juce::NotificationType notification)
{
    if (! dragging)
        setValue (value, notification);
}

double RscSlider::computeSkew (double start, double end, double mid)
{
    // The negated test below also catches the NaN that an empty range can give.
    auto proportion = (mid - start) / (end - start);
    if (! (proportion > 0.0 && proportion < 1.0))
        proportion = defaultMidProportion();

    // Raised to this power, the mid's proportion becomes 0.5: a proportion of 0.1 gives about
    // 0.301.
    return std::log (0.5) / std::log (proportion);
}

void RscSlider::applyFaderLaw (double peakGain, double midGain)
{
    if (! std::isfinite (peakGain) || peakGain <= minimumGain)
        return;

    setRange (minimumGain, peakGain, 0.0);
    setSkewFactor (computeSkew (minimumGain, peakGain, midGain));
}

bool RscSlider::followPeakGain (double peakGain)
{
    if (! std::isfinite (peakGain) || peakGain <= minimumGain || getMaximum() == peakGain)
        return false;

    // With the default skew kept, the gain at half travel follows the peak: about 0.1 for a peak
    // of 1.0, about 0.2 for 2.0.
    const auto skew = getSkewFactor();
    setRange (minimumGain, peakGain, 0.0);
    setSkewFactor (skew);
    setSliderStyle (juce::Slider::LinearVertical);
    repaint();
    return true;
}

float RscSlider::gainToDb (double gain)
{
    return gain > 0.0 ? (float) (20.0 * std::log10 (gain)) : -200.0f;
}
