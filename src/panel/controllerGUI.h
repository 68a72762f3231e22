#pragma once

#include "VornaController.h"
#include "gui/toolkit/OscGUIElement.h"

// The on-screen simulator of the personal-mixer control surface, owned by the window while
// open. For now it draws an empty panel, keeps its controller and counts its refreshes; the
// encoders and displays come with the front panel.
class controllerGUI : public juce::Component,
                      public OscGUIElement
{
public:
    controllerGUI (RscUser* user, OscMsgSenderAdvanced* sender) : OscGUIElement (user, nullptr, sender)
    {
        setComponentID ("controllerGUI");
        setOpaque (true);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    void resized() override {}
    void testModeStep() override {}
    void updateFromState (bool) override { ++refreshes; }

    VornaController& getController() noexcept { return controller; }
    int getNumRefreshes() const noexcept { return refreshes; }

private:
    VornaController controller;
    int refreshes = 0;
};
