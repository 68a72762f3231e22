// The window's preset page: built in the CONFIG screen with the window's mix and connection.

#include "MainVORNAappComponent.h"

#include "gui/config/UserMenu.h"
#include "gui/presets/PresetScreen.h"

void MainVORNAappComponent::createPresetPage()
{
    userMenu->createPresetScreen (getUser(), connection.get());
}
