#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A small clickable diagram of where a channel sits around the listener's head: the orbit
// ring seen from above with one dot (or two for a stereo pair) at the azimuth and a
// vertical elevation scale, or, in stereo-panning mode, a pan axis with one or two bars.
// Owners set the values; the button never reads the mix model.
class VORNAorbitButton : public juce::Button
{
public:
    explicit VORNAorbitButton (const juce::String& name);
    ~VORNAorbitButton() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    // Stores the values; the owner repaints once everything is set.
    void setOrbit (float newAzimuth, float newElevation, float newWidth, int newMode);
    void setCustomColour (juce::Colour colour) { customColour = colour; }

    // The theme colour of a dot type: 2 myself, 1 focus, -1 background, others default.
    static juce::Colour getColourForType (int typeCode);

    bool stereo = false;
    int mode = 3;
    float azimuth = 0.0f;
    float elevation = 0.0f;
    float width = 0.0f;
    juce::Colour customColour;
    int typeCode = -2;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VORNAorbitButton)
};
