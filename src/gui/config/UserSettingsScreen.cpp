#include "UserSettingsScreen.h"

UserSettingsScreen::UserSettingsScreen (RscUser* user, OscMsgSenderAdvanced* connection)
    : OscGUIElement (user, nullptr, connection)
{
    setName ("UserSettingsScreen");
}

void UserSettingsScreen::updateFromState (bool force)
{
    ++refreshes;
    if (force)
        ++forcedRefreshes;
}
