#pragma once

#include "gui/toolkit/OscGUIElement.h"

// The FADERS screen's fader bank. For now it counts its refreshes; the faders come with the
// mix views.
class SliderGroup : public juce::Component,
                    public OscGUIElement
{
public:
    SliderGroup (RscUser* user, OscMsgSenderAdvanced* sender) : OscGUIElement (user, nullptr, sender) {}

    void resized() override {}
    void testModeStep() override {}
    void updateFromState (bool) override { ++refreshes; }

    int getNumRefreshes() const noexcept { return refreshes; }

private:
    int refreshes = 0;
};
