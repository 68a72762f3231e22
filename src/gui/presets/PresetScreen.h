#pragma once

#include "gui/toolkit/OscGUIElement.h"

// The preset page. For now only what it does after a preset was loaded: it tells the window
// (command 321) and lets the console detection run again.
class PresetScreen : public juce::Component,
                     public OscGUIElement
{
public:
    explicit PresetScreen (OscMsgSenderAdvanced* sender = nullptr) : OscGUIElement (nullptr, nullptr, sender) {}

    void resized() override {}
    void testModeStep() override {}
    void updateFromState (bool) override {}

    static constexpr int presetLoadedCommand = 321;

    void presetLoaded();

    // Dialogs and the snapshot take that the window's shortcuts open.
    void showSavePersonalPresetDialog();
    void showRestorePersonalPresetDialog();
    void showRelativeChangesDialog();
    void showChannelToneDialog();
    void showSetValuesDialog();
    void takeSnapshot (bool keepNumber);
    void recallSnapshot (int index);
};
