#pragma once

#include "gui/toolkit/OscGUIElement.h"

// The per-mix settings page beside the CONNECT page's device list. For now it holds what
// the connect page asks of it: it is built with the window's user and connection, takes
// the window's status tree and counts its refreshes.
class UserSettingsScreen : public juce::Component,
                           public OscGUIElement
{
public:
    UserSettingsScreen (RscUser* user, OscMsgSenderAdvanced* connection);

    void resized() override {}
    void testModeStep() override {}
    void updateFromState (bool force) override;

    int getNumRefreshes() const noexcept { return refreshes; }
    int getNumForcedRefreshes() const noexcept { return forcedRefreshes; }

private:
    int refreshes = 0, forcedRefreshes = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserSettingsScreen)
};
