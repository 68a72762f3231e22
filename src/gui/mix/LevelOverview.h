#pragma once

#include "gui/toolkit/OscGUIElement.h"

// The METER screen. For now it only rebuilds its (empty) set of meter strips when its size
// changes; the strips come with the mix views.
class LevelOverview : public juce::Component,
                      public OscGUIElement
{
public:
    explicit LevelOverview (OscMsgSenderAdvanced* sender = nullptr) : OscGUIElement (nullptr, nullptr, sender) {}

    void resized() override { rebuildMeters(); }
    void testModeStep() override {}
    void updateFromState (bool) override { ++refreshes; }
    int getNumRefreshes() const noexcept { return refreshes; }

    // Every stored level to -200 dB.
    void resetLevels() { ++resets; }
    int getNumResets() const noexcept { return resets; }

    void rebuildMeters() { ++rebuilds; }
    int getNumRebuilds() const noexcept { return rebuilds; }

private:
    int rebuilds = 0;
    int refreshes = 0, resets = 0;
};
