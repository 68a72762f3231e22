#pragma once

#include "gui/toolkit/OscGUIElement.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MainVORNAappComponent;

// The first application window: full screen, its content the window's main component on
// receive port 9111. It stores its state under "Bounds" on every move and resize (and
// never applies it), forwards every key to its content, and answers the help-mode click:
// while help mode is on, a click shows or hides the help text of what was clicked.
class StandaloneFilterWindow : public juce::DocumentWindow,
                               public OscGUIElement,
                               public juce::KeyListener,
                               public juce::Button::Listener
{
public:
    explicit StandaloneFilterWindow (const juce::String& title);
    ~StandaloneFilterWindow() override;

    virtual void showMessageInAllWindows (const juce::String& text);

    void mouseDown (const juce::MouseEvent& event) override;
    void resized() override;
    void moved() override;
    void closeButtonPressed() override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    using juce::Component::keyPressed;

    void updateFromState (bool) override {}
    void testModeStep() override {}
    void handleButtonClick (juce::Button*) override {}
    void buttonClicked (juce::Button*) override {}

    MainVORNAappComponent* getContent() const noexcept { return content; }
    int getLastTooltipIndex() const noexcept { return lastTooltipIndex; }

    // The click of help mode at a position of the window (what mouseDown does).
    void handleHelpClick (juce::Point<int> position);

    static constexpr const char* boundsKey = "Bounds";

private:
    void storeWindowState();

    MainVORNAappComponent* content = nullptr;
    int lastTooltipIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneFilterWindow)
};
