#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A further application window ("CMD + N"): minimise and maximise buttons only, on the
// desktop at once. Its main component belongs to the window that opened it; closing the
// window through the system takes it off the desktop and deletes it, not its content.
class VORNAappWindow : public juce::DocumentWindow,
                       public juce::ChangeListener
{
public:
    VORNAappWindow (const juce::String& title, juce::Colour backgroundColour);
    ~VORNAappWindow() override;

    void closeButtonPressed() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VORNAappWindow)
};
