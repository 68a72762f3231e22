#include "PresetScreen.h"

#include "gui/app/MainVORNAappComponent.h"
#include "gui/toolkit/ScreenCalls.h"

void PresetScreen::presetLoaded()
{
    if (auto* main = getMainComponent())
    {
        main->postCommandMessage (presetLoadedCommand);
        main->requestRemoteRestart (true);
    }
}

void PresetScreen::showSavePersonalPresetDialog() { ScreenCalls::note ("PresetScreen::showSavePersonalPresetDialog"); }
void PresetScreen::showRestorePersonalPresetDialog() { ScreenCalls::note ("PresetScreen::showRestorePersonalPresetDialog"); }
void PresetScreen::showRelativeChangesDialog() { ScreenCalls::note ("PresetScreen::showRelativeChangesDialog"); }
void PresetScreen::showChannelToneDialog() { ScreenCalls::note ("PresetScreen::showChannelToneDialog"); }
void PresetScreen::showSetValuesDialog() { ScreenCalls::note ("PresetScreen::showSetValuesDialog"); }

void PresetScreen::takeSnapshot (bool keepNumber)
{
    ScreenCalls::note ("PresetScreen::takeSnapshot " + juce::String (keepNumber ? "true" : "false"));
}

void PresetScreen::recallSnapshot (int index)
{
    ScreenCalls::note ("PresetScreen::recallSnapshot " + juce::String (index));
}
