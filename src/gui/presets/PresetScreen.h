#pragma once

#include "PresetNames.h"

#include "gui/toolkit/InfoImageButton.h"
#include "gui/toolkit/OscGUIElement.h"
#include "gui/toolkit/RscDrawableButton.h"

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class RscUser;

// The PRESET page of the configuration menu: the show list with its show buttons, the
// personal-preset buttons of the current mix, the snapshot column of the current show and
// the recall-safe settings. The page keeps no show data of its own: every refresh reads the
// connection's show-name list and snapshot list, the window's mix model and the preset folder.
class PresetScreen : public juce::Component,
                     public OscGUIElement,
                     public juce::ComboBox::Listener,
                     public juce::TextEditor::Listener,
                     public juce::Button::Listener,
                     public juce::MultiTimer
{
public:
    PresetScreen (RscUser* user, OscMsgSenderAdvanced* connection);
    ~PresetScreen() override;

    // Timer ids.
    static constexpr int listPollTimer = 1, clearSnapshotSelectionTimer = 265, snapshotCommandTimer = 266;
    static constexpr int firstPollMs = 1000, pollMs = 10000;

    // Command 321 to the window: the external-control link follows a load.
    static constexpr int presetLoadedCommand = 321;
    static constexpr int mixButtonCount = 16; // the mix buttons of the snapshot and show pages

    //==============================================================================
    // Component and element
    void visibilityChanged() override;
    void parentHierarchyChanged() override { resized(); }
    void lookAndFeelChanged() override { resized(); }
    void paint (juce::Graphics&) override;
    void resized() override;
    void testModeStep() override;
    void updateFromState (bool force) override;
    void handleButtonClick (juce::Button* button) override;

    void comboBoxChanged (juce::ComboBox* box) override;
    void textEditorTextChanged (juce::TextEditor& editor) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override {}
    void textEditorEscapeKeyPressed (juce::TextEditor&) override {}
    void textEditorFocusLost (juce::TextEditor&) override {}
    void buttonClicked (juce::Button* button) override { handleButtonClick (button); }
    void buttonStateChanged (juce::Button*) override {}
    void timerCallback (int timerID) override;
    using OscGUIElement::timerCallback;
    using juce::MultiTimer::startTimer;
    using juce::MultiTimer::stopTimer;
    using juce::MultiTimer::isTimerRunning;
    using juce::MultiTimer::getTimerInterval;

    //==============================================================================
    // Lists and polling
    void requestListOfPresets();
    void requestLists();
    void rebuildShowList();
    void scanLocalPresets();
    void addLocalPresetEntries (const juce::Array<juce::File>& files, const juce::String& suffix);
    juce::StringArray getPersonalPresetNames();
    void closeOpenDialog();

    PresetSource getPresetSource (const juce::String& entry) const;

    // The file of the preset folder that an entry stands for: only an entry that the page's
    // own scan listed, matched by exact name inside the folder. Empty when there is none.
    juce::String getLocalPresetFile (const juce::String& entry) const;

    //==============================================================================
    // Show actions
    void loadPreset (const juce::String& name, const juce::StringArray& options, bool transferIfOnlyLocal);
    void savePersonalPreset (const juce::String& name, bool plainXml);
    void showLoadDialogFinished (int result);
    void deleteShowDialogFinished (int result);
    void sendUserWithRecallSafeOptions (RscUser* user, const juce::StringArray& options);
    void sendRecallSafeSettings();

    // After a load: the window's command 321 and a forced restart of its remotes.
    void presetLoaded();

    //==============================================================================
    // Snapshots and recall-safe settings
    int getNumberOfSnapshots();
    bool hasRightsAboveAdmin() const;
    int getActiveSnapshotIndex();
    void takeSnapshot (bool keepNumber);
    void recallSnapshot (int index);
    void recallNextSnapshot();
    void recallPreviousSnapshot();
    void recallActiveSnapshot();
    void clickSnapshotButton (int index);
    void beginSnapshotCommand (bool clearSelection);
    void requestListOfSnapshots();
    void deleteSnapshotDialogClosed (int result);
    void renameSnapshotDialogClosed (int result);

    // Read by tests: the snapshot column's entries and selection, the recall-safe buttons.
    int getNumSnapshotEntries() const noexcept { return snapshotEntries.size(); }
    InfoImageButton* getSnapshotEntry (int index) const noexcept { return snapshotEntries[index]; }
    RscDrawableButton* getChannelButton (int index) const noexcept { return channelButtons[index]; }
    RscDrawableButton* getMixButton (int index) const noexcept { return mixButtons[index]; }
    int getSelectedSnapshotId() const noexcept { return selectedSnapshotId; }
    int getSelectedSnapshotPosition() const noexcept { return selectedSnapshotPosition; }
    bool isSnapshotCommandPending() const noexcept { return snapshotCommandPending; }

    //==============================================================================
    // Personal presets
    void deletePreset (const juce::String& name);
    void showSavePersonalPresetDialog();
    void showRestorePersonalPresetDialog();
    void restorePersonalPresetDialogFinished (int result);
    void savePersonalPresetDialogFinished (int result);

    //==============================================================================
    // Show file transfer, export and import
    void transferPresetToProcessor (const juce::String& name, bool loadAfterwards);
    void exportShowFile (const juce::String& name, bool plainXml);
    void openImportChooser();
    void importPresetFiles (const juce::Array<juce::File>& files);
    juce::FileChooser* getImportChooser() const noexcept { return importChooser.get(); }

    //==============================================================================
    // Mix bulk-edit dialogs
    void showChannelToneDialog();
    void showRelativeChangesDialog();
    void showSetValuesDialog();
    static void channelToneDialogFinished (int result, PresetScreen* page);
    static void relativeChangesDialogFinished (int result, PresetScreen* page);
    static void setValuesDialogFinished (int result, PresetScreen* page);

    //==============================================================================
    // Read by tests and the tutorial overlay.
    juce::ComboBox& getShowCombo() noexcept { return showCombo; }
    RscDrawableButton* findButton (const juce::String& name) const;
    juce::Component* getOpenDialog() const noexcept { return openDialog.getComponent(); }
    juce::String getShowPlaceholder() const { return showPlaceholder; }
    int getLayoutUnit() const noexcept { return unitB; }
    int getLayoutGap() const noexcept { return gapG; }
    int getShowButtonWidth() const noexcept { return buttonJ; }
    int getMixButtonsPerRow() const noexcept { return mixButtonsPerRow; }
    juce::Viewport& getSnapshotViewport() noexcept { return snapshotViewport; }
    juce::Viewport& getChannelViewport() noexcept { return channelViewport; }
    int getNumMixButtons() const noexcept { return mixButtons.size(); }
    int getNumChannelButtons() const noexcept { return channelButtons.size(); }
    bool isLastLocalPresetRestoreDone() const noexcept { return lastLocalPresetRestored; }

    // Where a button's held time comes from (tests replace it): the milliseconds since the
    // button went down.
    std::function<juce::int64 (juce::Button&)> heldTimeOf;

private:
    RscDrawableButton* makeButton (const juce::String& name, const juce::String& text, const juce::String& icon,
                                   const juce::String& onIcon, const juce::String& help, bool helpTooltip);
    void buildComboItems (const juce::StringArray& entries);
    void followShowCombo();
    void restoreLastLocalPreset();
    juce::String getShowName() const;
    bool isHeld (juce::Button* button) const;
    bool isLocalEntry (const juce::String& entry) const;
    bool showExists (const juce::String& base, const juce::StringArray& entries) const;
    void onLoadButton (juce::Button* button);
    void onTransferButton (juce::Button* button);
    void showLoadDialog (const juce::String& name);
    void showDeleteDialog();
    void holdDialog (juce::AlertWindow* dialog, std::function<void (PresetScreen&, int)> finished);
    int userMode() const;
    int unitType() const;
    bool isSurfaceOrApp() const;
    juce::String findLocalTransferFile (const juce::String& key) const;
    void openBulkDialog (juce::AlertWindow* dialog, void (*finished) (int, PresetScreen*));

    // The snapshot column and the recall-safe area (PresetScreenSnapshots.cpp).
    bool handleSnapshotClick (juce::Button* button);
    void refreshSnapshotColumn (bool force);
    void refreshRecallSafeButtons (bool force, bool shown);
    void snapshotTimerCallback (int timerID);
    void toggleRecallSafeButton (juce::Button* button);
    void moveSelectedSnapshot (bool up);
    void recallFirstSnapshot();
    void recallRelativeSnapshot (int offset);
    void updateSelectedSnapshot();
    void showDeleteSnapshotDialog();
    void showRenameSnapshotDialog();
    void pushLocalRecall();
    int getFirstSelectedEntryIndex() const;
    int getEntryId (int index) const;

    // Personal presets (PersonalPresets.cpp).
    bool writePersonalPreset (const juce::String& name);
    bool applyPersonalPreset (const juce::String& name);
    void collectDialogButtons (const juce::StringArray& texts);

    juce::ComboBox showCombo { "presetCombo" };
    juce::OwnedArray<RscDrawableButton> pageButtons;
    RscDrawableButton *loadMixButton = nullptr, *saveMixButton = nullptr, *loadButton = nullptr,
                      *saveButton = nullptr, *deleteButton = nullptr, *transferButton = nullptr;
    RscDrawableButton *createButton = nullptr, *updateButton = nullptr, *deleteSnapshotButton = nullptr,
                      *moveUpButton = nullptr, *moveDownButton = nullptr, *recallButton = nullptr,
                      *nextButton = nullptr, *firstButton = nullptr, *previousButton = nullptr,
                      *renameButton = nullptr, *setValuesButton = nullptr;
    RscDrawableButton *mixVolumeButton = nullptr, *stageModeButton = nullptr, *positionButton = nullptr,
                      *channelVolumeButton = nullptr, *muteSoloButton = nullptr;
    RscDrawableButton *clearMixesButton = nullptr, *invertMixesButton = nullptr, *clearChannelsButton = nullptr,
                      *invertChannelsButton = nullptr;

    juce::Viewport snapshotViewport { "snapshotList" };
    std::unique_ptr<juce::Component> snapshotContent;
    juce::OwnedArray<InfoImageButton> snapshotEntries;
    juce::OwnedArray<RscDrawableButton> mixButtons;
    juce::OwnedArray<RscDrawableButton> channelButtons;
    juce::Viewport channelViewport { "channelSafe" };
    std::unique_ptr<juce::Component> channelContent;

    juce::Component::SafePointer<juce::Component> openDialog;
    juce::Array<juce::Component::SafePointer<juce::Button>> dialogButtons;

    // Layout values, written by resized and read by paint.
    int unitB = 10, gapG = 0, firstRowBottom = 0, halfWidth = 0, columnWidth = 0, buttonJ = 0, channelRows = 0,
        mixButtonsPerRow = 2, snapshotTop = 0;

    bool lastLocalPresetRestored = false;
    juce::String showPlaceholder;

    // Snapshot selection (Id and 1-based position, -1 none), the snapshot of the open rename
    // dialog, and whether a command waits for the processor's answer.
    int selectedSnapshotId = -1, selectedSnapshotPosition = -1, renameSnapshotId = -1;
    bool snapshotCommandPending = false;

    // The combo's items of the last build: (id, text), id 0 a heading, -1 a separator.
    std::vector<std::pair<int, juce::String>> lastComboItems;

    // The files that the page's own scan listed, by entry text.
    std::map<juce::String, juce::File> scannedFiles;

    // The import's file chooser; a further import replaces it.
    std::unique_ptr<juce::FileChooser> importChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetScreen)
};
