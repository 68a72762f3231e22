#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A text button whose text uses one of the theme's font styles. It draws its text only
// inside an element (a screen or widget), at 0.13 of its alpha while disabled.
class TextButtonAdjustableFont : public juce::TextButton
{
public:
    TextButtonAdjustableFont() = default;
    explicit TextButtonAdjustableFont (const juce::String& name) : juce::TextButton (name) {}

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    int fontStyle = 5;

    // The text colour paintButton uses (after the disabled factor).
    juce::Colour getEffectiveTextColour() const;
};

// The console-integration mode as the external-control page shows it.
juce::String getConsoleModeText (int mode);
