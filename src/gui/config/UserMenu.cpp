#include "UserMenu.h"

UserMenu::UserMenu()
{
    setComponentID ("UserMenu");
}

void UserMenu::handleCommandMessage (int commandId)
{
    if (commandId == refreshCommand)
        refreshState (true);
}

void UserMenu::refreshState (bool)
{
    ++refreshes;
    knownDevicesChanged = false;
}
