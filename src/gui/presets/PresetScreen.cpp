#include "PresetScreen.h"

#include "gui/app/MainVORNAappComponent.h"
#include "gui/toolkit/ScreenCalls.h"
#include "model/RscUserList.h"

PresetScreen::PresetScreen (RscUser* user, OscMsgSenderAdvanced* connection)
    : OscGUIElement (user, nullptr, connection)
{
    showPlaceholder = PresetNames::placeholderText;
}

PresetScreen::~PresetScreen()
{
    stopTimer (listPollTimer);
    stopTimer (clearSnapshotSelectionTimer);
    stopTimer (snapshotCommandTimer);
}

void PresetScreen::presetLoaded()
{
    if (auto* main = getMainComponent())
    {
        main->postCommandMessage (presetLoadedCommand);
        main->requestRemoteRestart (true);
    }
}

void PresetScreen::visibilityChanged() {}
void PresetScreen::paint (juce::Graphics&) {}
void PresetScreen::resized() {}
void PresetScreen::testModeStep() {}
void PresetScreen::updateFromState (bool) {}
void PresetScreen::handleButtonClick (juce::Button* button) { OscGUIElement::handleButtonClick (button); }
void PresetScreen::comboBoxChanged (juce::ComboBox*) {}
void PresetScreen::textEditorTextChanged (juce::TextEditor&) {}
void PresetScreen::timerCallback (int) {}

void PresetScreen::requestListOfPresets() {}
void PresetScreen::requestLists() {}
void PresetScreen::rebuildShowList() {}
void PresetScreen::scanLocalPresets() {}
void PresetScreen::addLocalPresetEntries (const juce::Array<juce::File>&, const juce::String&) {}
juce::StringArray PresetScreen::getPersonalPresetNames() { return {}; }
void PresetScreen::closeOpenDialog() {}
PresetSource PresetScreen::getPresetSource (const juce::String&) const { return PresetSource::None; }
juce::String PresetScreen::getLocalPresetFile (const juce::String&) const { return {}; }

void PresetScreen::loadPreset (const juce::String&, const juce::StringArray&, bool) {}
void PresetScreen::savePersonalPreset (const juce::String&, bool) {}
void PresetScreen::showLoadDialogFinished (int) {}
void PresetScreen::deleteShowDialogFinished (int) {}
void PresetScreen::sendUserWithRecallSafeOptions (RscUser*, const juce::StringArray&) {}
void PresetScreen::sendRecallSafeSettings() {}

int PresetScreen::getNumberOfSnapshots() { return 0; }
bool PresetScreen::hasRightsAboveAdmin() const { return false; }
int PresetScreen::getActiveSnapshotIndex() { return -1; }

void PresetScreen::takeSnapshot (bool keepNumber)
{
    ScreenCalls::note ("PresetScreen::takeSnapshot " + juce::String (keepNumber ? "true" : "false"));
}

void PresetScreen::recallSnapshot (int index)
{
    ScreenCalls::note ("PresetScreen::recallSnapshot " + juce::String (index));
}

void PresetScreen::recallNextSnapshot() { ScreenCalls::note ("PresetScreen::recallNextSnapshot"); }
void PresetScreen::recallPreviousSnapshot() { ScreenCalls::note ("PresetScreen::recallPreviousSnapshot"); }
void PresetScreen::recallActiveSnapshot() { recallSnapshot (getActiveSnapshotIndex()); }
void PresetScreen::clickSnapshotButton (int index) { ScreenCalls::note ("PresetScreen::clickSnapshotButton " + juce::String (index)); }
void PresetScreen::beginSnapshotCommand (bool) {}
void PresetScreen::requestListOfSnapshots() {}
void PresetScreen::deleteSnapshotDialogClosed (int) {}
void PresetScreen::renameSnapshotDialogClosed (int) {}

void PresetScreen::deletePreset (const juce::String& name) { ScreenCalls::note ("PresetScreen::deletePreset " + name); }
void PresetScreen::showSavePersonalPresetDialog() { ScreenCalls::note ("PresetScreen::showSavePersonalPresetDialog"); }
void PresetScreen::showRestorePersonalPresetDialog() { ScreenCalls::note ("PresetScreen::showRestorePersonalPresetDialog"); }
void PresetScreen::restorePersonalPresetDialogFinished (int) {}
void PresetScreen::savePersonalPresetDialogFinished (int) {}

void PresetScreen::transferPresetToProcessor (const juce::String& name, bool loadAfterwards)
{
    ScreenCalls::note ("PresetScreen::transferPresetToProcessor " + name + (loadAfterwards ? " true" : " false"));
}

void PresetScreen::exportShowFile (const juce::String& name, bool plainXml)
{
    ScreenCalls::note ("PresetScreen::exportShowFile " + name + (plainXml ? " true" : " false"));
}

void PresetScreen::openImportChooser() { ScreenCalls::note ("PresetScreen::openImportChooser"); }
void PresetScreen::importPresetFiles (const juce::Array<juce::File>&) {}

void PresetScreen::showRelativeChangesDialog() { ScreenCalls::note ("PresetScreen::showRelativeChangesDialog"); }
void PresetScreen::showChannelToneDialog() { ScreenCalls::note ("PresetScreen::showChannelToneDialog"); }
void PresetScreen::showSetValuesDialog() { ScreenCalls::note ("PresetScreen::showSetValuesDialog"); }
void PresetScreen::channelToneDialogFinished (int, PresetScreen*) {}
void PresetScreen::relativeChangesDialogFinished (int, PresetScreen*) {}
void PresetScreen::setValuesDialogFinished (int, PresetScreen*) {}

RscDrawableButton* PresetScreen::findButton (const juce::String&) const { return nullptr; }
