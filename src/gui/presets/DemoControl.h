#pragma once

#include "gui/toolkit/OscGUIElement.h"

// The demo-song player bar shown with the STAGE and FADERS screens. For now it holds its
// inner panel and counts its refreshes; the player comes with the presets screens.
class DemoControl : public juce::Component,
                    public OscGUIElement
{
public:
    explicit DemoControl (OscMsgSenderAdvanced* sender) : OscGUIElement (nullptr, nullptr, sender)
    {
        innerPanel.setComponentID ("DemoPanel");
        addAndMakeVisible (innerPanel);
    }

    void resized() override { innerPanel.setBounds (getLocalBounds()); }
    void testModeStep() override {}
    void updateFromState (bool) override { ++refreshes; }

    juce::Component& getInnerPanel() noexcept { return innerPanel; }
    int getNumRefreshes() const noexcept { return refreshes; }

private:
    juce::Component innerPanel;
    int refreshes = 0;
};
