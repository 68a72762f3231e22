#pragma once

#include "gui/toolkit/OscGUIElement.h"

// The STAGE screen. For now it holds the focus that the window gives it and applies it
// when asked; its channel icons come with the mix views.
class StageLayout : public juce::Component,
                    public OscGUIElement
{
public:
    explicit StageLayout (OscMsgSenderAdvanced* sender = nullptr) : OscGUIElement (nullptr, nullptr, sender) {}

    void resized() override {}
    void testModeStep() override {}
    void updateFromState (bool) override { ++refreshes; }
    int getNumRefreshes() const noexcept { return refreshes; }

    // Applies the focused channel and group to the icons.
    void applyFocus (bool animate);

    int focusedChannel = -1;
    int focusedGroup = -1;

    // Rebuilds the channel icons for the bound mix; nothing while an icon is dragged.
    void rebuildIcons();
    void setViewMode (int mode) noexcept { viewMode = mode; }
    int getViewMode() const noexcept { return viewMode; }
    bool isIconBeingDragged() const noexcept { return false; }
    int getNumIconRebuilds() const noexcept { return iconRebuilds; }

    int getAppliedFocusChannel() const noexcept { return appliedChannel; }
    int getNumFocusApplications() const noexcept { return focusApplications; }

private:
    int appliedChannel = -1;
    int focusApplications = 0;
    int viewMode = 0;
    int refreshes = 0;
    int iconRebuilds = 0;
};
