#include "PresetScreen.h"

#include "gui/app/MainVORNAappComponent.h"

void PresetScreen::presetLoaded()
{
    if (auto* main = getMainComponent())
    {
        main->postCommandMessage (presetLoadedCommand);
        main->requestRemoteRestart (true);
    }
}
