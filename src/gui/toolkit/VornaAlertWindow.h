#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The application's dialogs: a framework alert window whose message is a text block in
// the window's layout (the window is then not opaque); drawn by the look-and-feel as a
// rounded box with a header band.
class VornaAlertWindow : public juce::AlertWindow
{
public:
    VornaAlertWindow (const juce::String& title, const juce::String& message, juce::MessageBoxIconType iconType,
                      juce::Component* associatedComponent);
    VornaAlertWindow (const juce::String& title, const juce::String& message);
    explicit VornaAlertWindow (const juce::String& title);
    ~VornaAlertWindow() override = default;

    // The framework lays every text field out 22 pixels high, whatever the font: a field's
    // font is made to fit that, so that typed text is never clipped in a large window.
    static constexpr int fieldHeight = 22;
    void childrenChanged() override;
};
