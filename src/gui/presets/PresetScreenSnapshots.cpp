// The preset page's snapshot column and recall-safe area: the snapshot commands, the list
// of entries rebuilt from the processor's list (or, in Personal mode, from the mix itself),
// the two snapshot dialogs and the recall-safe toggles.

#include "PresetScreen.h"

#include "devices/VORNAdeviceConfig.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/VornaAlertWindow.h"
#include "messaging/ControlMessages.h"
#include "model/RscUser.h"
#include "model/RscUserList.h"

#include <algorithm>
#include <optional>
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    // The first two delay the clearing of the selection, after a command and after a take.
    // commandMs is how long a command counts as pending. Both clearing delays must stay below it,
    // because the command timer stops the selection timer when it fires.
    constexpr int selectionClearMs = 10, takeSelectionClearMs = 100, commandMs = 1000;
    constexpr int localRecallNotification = 5010;
    // Upper limit for the input count read from the device config, so an extreme value there
    // cannot create an unbounded number of buttons.
    constexpr int maxChannelButtons = 1024;
    // Counts characters including a leading exclamation mark, so a protected name has nine left
    // for its text.
    constexpr int renameLength = 10;
    const juce::uint32 activeEntryColour = 0xFF702482;

    const char* const takeAddress = "/VORNAgorvel/control/TakeSnaphot";
    const char* const updateAddress = "/VORNAgorvel/control/UpdateSnaphot";
    const char* const deleteAddress = "/VORNAgorvel/control/DeleteSnaphotById";
    const char* const renameAddress = "/VORNAgorvel/control/RenameSnapshotById";
    const char* const moveUpAddress = "/VORNAgorvel/control/MoveSnapshotUp";
    const char* const moveDownAddress = "/VORNAgorvel/control/MoveSnapshotDown";
    const char* const recallFirstAddress = "/VORNAgorvel/control/RecallFirstSnapshot";
    const char* const recallNextAddress = "/VORNAgorvel/control/RecallNextSnapshot";
    const char* const recallPreviousAddress = "/VORNAgorvel/control/RecallPreviousSnapshot";
    const char* const recallByIndexAddress = "/VORNAgorvel/control/RecallSnapshotByIndex";

    const juce::String deleteTitle ("DELETE SNAPSHOT");
    const juce::String deleteMessage ("Do you really want to delete the snapshot? This cannot be undone.");
    const juce::String renameTitle ("RENAME SNAPSHOT");
    const juce::String renameMessage ("New name for snapshot. Use exclamation mark as the first character of the name to "
                                      "protect this snapshot from changes. Rename to remove this protection.");
    const juce::String renameField ("Name");
    const juce::String transparentIcon ("transparent_svg");
    // Button property that remembers which icon is set, so repeated refreshes can skip building
    // the same images again.
    const juce::String iconProperty ("IconName");

    // Recall-safe settings are keyed by one of these prefixes plus a number counted from 1, so the
    // first channel button stands for "InputChannel:1".
    const juce::String userOutputPrefix ("UserOutput:"), remoteUserOutputPrefix ("RemoteUserOutput:"),
        inputChannelPrefix ("InputChannel:");

    // What a local recall never sends back to the processor: the mix's own identity and outputs.
    const juce::StringArray& personalAttributes()
    {
        static const juce::StringArray names { "UseTracking", "Tracker", "Icon", "OutChannelLeft", "OutChannelRight", "Name" };
        return names;
    }

    oscpkt::Message withInt (const char* address, int value)
    {
        oscpkt::Message message (address);
        message.pushInt32 (value);
        return message;
    }

    // One snapshot as the page sees it.
    struct Entry
    {
        int id = -1;
        juce::String name;
        int index = 0;
        bool active = false;
    };

    // An icon in one colour: the embedded design, its button-text colour replaced.
    std::unique_ptr<juce::Drawable> tintedIcon (const juce::String& name, juce::Colour colour)
    {
        // The colour is replaced in a copy, so the drawable handed out by getSvgIcon keeps its own
        // colours for other users.
        auto icon = OscGUIElement::getSvgIcon (name, true)->createCopy();
        icon->replaceColour (getButtonTextOffColour(), colour);
        return icon;
    }

    // Gives the button the icon in its off and on colours, unless it shows that icon already.
    void showIcon (RscDrawableButton& button, const juce::String& icon, juce::Colour off, juce::Colour on)
    {
        // Only the name is compared: a call with the same icon but other colours leaves the images
        // as they are.
        if (button.getProperties()[iconProperty].toString() == icon)
            return;

        button.getProperties().set (iconProperty, icon);
        auto offImage = tintedIcon (icon, off);
        auto onImage = tintedIcon (icon, on);
        button.setImages (offImage.get(), nullptr, nullptr, nullptr, onImage.get());
    }

    void showTransparent (RscDrawableButton& button)
    {
        // Shares the property with showIcon, so switching between a real icon and the empty one is
        // noticed in both directions.
        if (button.getProperties()[iconProperty].toString() == transparentIcon)
            return;

        button.getProperties().set (iconProperty, transparentIcon);
        auto image = OscGUIElement::getSvgIcon (transparentIcon, false)->createCopy();
        button.setImages (image.get(), nullptr, nullptr, nullptr, image.get());
    }
}

//==============================================================================
int PresetScreen::getNumberOfSnapshots()
{
    // Above Personal mode the snapshots are those the connection holds from the processor,
    // otherwise those of the user list. The other methods pick their source by the same mode test,
    // so an index is only meaningful together with the mode it was read in.
    auto* connection = sender.get();
    if (connection == nullptr)
        return 0;
    return userMode() > personalMode ? connection->getNumSnapshots() : connection->getUserList().getNumSnapshots();
}

// The comparison is strict: adminMode itself does not count as above admin.
bool PresetScreen::hasRightsAboveAdmin() const
{
    return userMode() > adminMode;
}

// Returns a position counted from 0, or -1 when no snapshot is active or there is no connection.
// In Personal mode an active id of 0 or less means that none is active, so it never matches an
// entry.
int PresetScreen::getActiveSnapshotIndex()
{
    auto* connection = sender.get();
    if (connection == nullptr)
        return -1;

    const int count = getNumberOfSnapshots();
    for (int i = 0; i < count; ++i)
    {
        if (userMode() > personalMode)
        {
            auto entry = connection->getSnapshot (i);
            // A missing record ends the search; entries after it are not looked at.
            if (entry == nullptr)
                break;
            if (entry->getBoolValue ("Active", false))
                return i;
        }
        else if (connection->getUserList().getSnapshotIdAt (i) == connection->getUserList().getActiveSnapshotId()
                 && connection->getUserList().getActiveSnapshotId() > 0)
        {
            return i;
        }
    }
    return -1;
}

// The entries form one radio group, so normally one at most is on; should several be on, the
// lowest index wins.
int PresetScreen::getFirstSelectedEntryIndex() const
{
    for (int i = 0; i < snapshotEntries.size(); ++i)
        if (snapshotEntries.getUnchecked (i)->getToggleState())
            return i;
    return -1;
}

// An index outside the list, such as the -1 that getFirstSelectedEntryIndex gives for no
// selection, yields a null entry and so the id -1. Callers can chain the two methods without a
// check in between.
int PresetScreen::getEntryId (int index) const
{
    if (auto* entry = snapshotEntries[index])
        return entry->getProperties().getWithDefault ("Id", -1);
    return -1;
}

// Puts the page into its waiting state after a command: the pending flag makes
// refreshSnapshotColumn disable the command buttons, and snapshotTimerCallback lifts it commandMs
// later. Recalls and deletes that come through here also clear the selection, while moves keep it.
void PresetScreen::beginSnapshotCommand (bool clearSelection)
{
    snapshotCommandPending = true;

    // The selected entry reads as inactive until the processor's next list says otherwise.
    if (auto* connection = sender.get(); connection != nullptr && selectedSnapshotId >= 0)
    {
        if (auto entry = connection->getSnapshotById (selectedSnapshotId))
        {
            // The change is made on a copy that then replaces the record in the connection's list,
            // so the existing record object is not altered in place.
            juce::PropertySet copy;
            copy.addAllPropertiesFrom (*entry);
            // The empty value reads back as false through getBoolValue, so neither
            // getActiveSnapshotIndex nor the refresh takes this entry as active.
            copy.setValue ("Active", juce::var());
            const int count = connection->getNumSnapshots();
            // The record was found by id, but replacing it needs its position, so the list is
            // searched for the same object.
            for (int i = 0; i < count; ++i)
                if (connection->getSnapshot (i) == entry)
                    connection->setSnapshotEntry (i, count, copy);
        }
    }

    if (clearSelection)
    {
        // The id goes at once, the position only when the timer fires. A refresh in between takes
        // the id back from the position, which is why the callback clears both again.
        selectedSnapshotId = -1;
        startTimer (clearSnapshotSelectionTimer, selectionClearMs);
    }

    // Starting a running timer restarts it, so after several quick commands the wait is counted
    // from the last one.
    startTimer (snapshotCommandTimer, commandMs);
    updateFromState (false);
}

void PresetScreen::snapshotTimerCallback (int timerID)
{
    if (timerID == clearSnapshotSelectionTimer)
    {
        // These timers repeat until stopped, so each branch stops its own to act as a one-shot.
        stopTimer (clearSnapshotSelectionTimer);
        selectedSnapshotId = -1;
        selectedSnapshotPosition = -1;
        snapshotCommandPending = true;
    }
    else if (timerID == snapshotCommandTimer)
    {
        // The selection timer is stopped as well because its callback sets the pending flag again.
        // If it fired after this point, no command timer would be left to clear the flag and the
        // buttons would stay disabled.
        stopTimer (clearSnapshotSelectionTimer);
        stopTimer (snapshotCommandTimer);
        snapshotCommandPending = false;
        updateFromState (true);
    }
}

//==============================================================================
void PresetScreen::takeSnapshot (bool keepPosition)
{
    auto* connection = sender.get();
    if (connection == nullptr)
        return;

    // The position counts from 1, like the "#" in the entry labels. An active snapshot at index 2
    // gives 3, and no active snapshot gives 0. With keepPosition the position of the current
    // selection is used instead, which is -1 when there is none.
    if (! keepPosition)
        selectedSnapshotPosition = getActiveSnapshotIndex() + 1;

    if (userMode() > personalMode)
    {
        oscpkt::Message message (takeAddress);
        message.pushStr ("Snap").pushInt32 (selectedSnapshotPosition);
        sendToUnit (message);
        // Asked for after the command, so that the answer can already contain the new snapshot.
        connection->requestListOfSnapshots();
    }
    else
    {
        connection->getUserList().takeSnapshot ("Snap", selectedSnapshotPosition, false);
    }

    // The position has been handed over by now, so both halves of the selection can go. The timers
    // are started here rather than through beginSnapshotCommand, which would also mark the
    // selected entry as inactive and use the shorter clearing delay.
    selectedSnapshotId = -1;
    selectedSnapshotPosition = -1;
    startTimer (clearSnapshotSelectionTimer, takeSelectionClearMs);
    startTimer (snapshotCommandTimer, commandMs);

    // The command is pending from now on, not only once the selection is cleared, so that
    // no second command starts within the first 100 ms either.
    snapshotCommandPending = true;
    updateFromState (false);
}

// Works on the entry whose button is on. The tests for a selection and for the protecting "!" sit
// in refreshSnapshotColumn, which enables updateButton only when both allow it.
void PresetScreen::updateSelectedSnapshot()
{
    auto* connection = sender.get();
    if (connection == nullptr)
        return;

    const int id = getEntryId (getFirstSelectedEntryIndex());
    if (userMode() > personalMode)
    {
        sendToUnit (withInt (updateAddress, id));
        connection->requestListOfSnapshots();
    }
    else
    {
        connection->getUserList().updateSnapshot (id, false);
    }
}

void PresetScreen::moveSelectedSnapshot (bool up)
{
    auto* connection = sender.get();
    if (connection == nullptr)
        return;

    if (userMode() > personalMode)
    {
        sendToUnit (withInt (up ? moveUpAddress : moveDownAddress, selectedSnapshotId));
        connection->requestListOfSnapshots();
    }
    else if (up)
    {
        connection->getUserList().moveSnapshotUp (selectedSnapshotId);
    }
    else
    {
        connection->getUserList().moveSnapshotDown (selectedSnapshotId);
    }

    // The selected position follows the moved entry and stays within 1 and the number of entries.
    // Of five entries, position 3 moved up becomes 2, while position 1 moved up and position 5
    // moved down stay where they are.
    selectedSnapshotPosition = up ? juce::jmax (selectedSnapshotPosition - 1, 1)
                                  : juce::jmin (selectedSnapshotPosition + 1, snapshotEntries.size());
    updateFromState (true);
    // Passing false leaves the position just computed in place and does not start the selection
    // timer.
    beginSnapshotCommand (false);
}

// Second half of a recall in Personal mode. The user list has already applied the snapshot to the
// mix, and this sends the result to the processor, so it must run after recallSnapshot or
// recallSnapshotRelative on that list.
void PresetScreen::pushLocalRecall()
{
    sendUserWithRecallSafeOptions (getUser(), personalAttributes());
    requestUserInfoUpdate();
    if (auto* connection = sender.get())
        connection->notifyConnectionChange (localRecallNotification);
}

// The index counts from 0 and refers to the list of the current mode. The processor carries out
// the recall itself above Personal mode; otherwise it is done here and then pushed.
void PresetScreen::recallSnapshot (int index)
{
    auto* connection = sender.get();
    if (connection == nullptr)
        return;

    if (userMode() > personalMode)
    {
        sendToUnit (withInt (recallByIndexAddress, index));
    }
    else
    {
        // Holds off the message thread while the mix changes, so the recall can also be started
        // from another thread. On the message thread itself the lock is granted immediately.
        const juce::MessageManagerLock lock;
        connection->getUserList().recallSnapshot (index, false);
        pushLocalRecall();
    }

    beginSnapshotCommand (true);
}

void PresetScreen::recallFirstSnapshot()
{
    auto* connection = sender.get();
    if (connection == nullptr)
        return;

    if (userMode() > personalMode)
    {
        sendToUnit (makeAddressMessage (recallFirstAddress));
        connection->requestListOfSnapshots();
        // The notification can reach the listener like a click, but handleSnapshotClick takes a
        // selection only from an entry that is on. The id and position are therefore left for
        // beginSnapshotCommand to clear.
        if (auto* first = snapshotEntries.getFirst())
            first->setToggleState (false, juce::sendNotification);
        beginSnapshotCommand (true);
    }
    else
    {
        recallSnapshot (0);
    }
}

void PresetScreen::recallNextSnapshot()
{
    recallRelativeSnapshot (1);
}

void PresetScreen::recallPreviousSnapshot()
{
    recallRelativeSnapshot (-1);
}

void PresetScreen::recallRelativeSnapshot (int offset)
{
    auto* connection = sender.get();
    if (connection == nullptr)
        return;

    if (userMode() > personalMode)
    {
        // Only the sign of the offset counts here, since the processor has separate next and
        // previous commands. The local list below receives the offset itself.
        sendToUnit (makeAddressMessage (offset > 0 ? recallNextAddress : recallPreviousAddress));
        connection->requestListOfSnapshots();
        beginSnapshotCommand (true);
        return;
    }

    const juce::MessageManagerLock lock;
    connection->getUserList().recallSnapshotRelative (offset, false);
    // This path does not call beginSnapshotCommand, so a local next or previous recall neither
    // sets the pending flag nor clears the selection.
    pushLocalRecall();
}

void PresetScreen::recallActiveSnapshot()
{
    recallSnapshot (getActiveSnapshotIndex());
}

void PresetScreen::clickSnapshotButton (int index)
{
    // The click goes through the button, so the radio group and the listener react as they do to
    // the mouse. JUCE delivers it asynchronously, so the selection changes only after this method
    // has returned.
    if (juce::isPositiveAndBelow (index, snapshotEntries.size()))
        snapshotEntries[index]->triggerClick();
}

//==============================================================================
void PresetScreen::showDeleteSnapshotDialog()
{
    // No dialog opens in GUI test mode, so a test run is not held up waiting for an answer.
    if (isGuiTestModeActive())
        return;

    auto* dialog = new VornaAlertWindow (deleteTitle, deleteMessage, juce::MessageBoxIconType::NoIcon, nullptr);
    dialog->addButton ("Cancel", 0);
    // The value given with each button comes back as the result of the dialog;
    // deleteSnapshotDialogClosed acts on 1 alone.
    dialog->addButton ("DELETE", 1);
    holdDialog (dialog, [] (PresetScreen& page, int result) { page.deleteSnapshotDialogClosed (result); });
}

void PresetScreen::deleteSnapshotDialogClosed (int result)
{
    // Comes before the checks so that the dialog is closed on Cancel and without a connection too.
    closeOpenDialog();

    auto* connection = sender.get();
    if (result != 1 || connection == nullptr)
        return;

    // The selection is read when the dialog closes, not when it opened. Index and id are both
    // taken before the record is removed, so the id sent below is still that of the chosen entry.
    const int index = getFirstSelectedEntryIndex();
    const int id = getEntryId (index);
    // Drops the record from the connection's list right away instead of waiting for the
    // processor's next list. The range test also covers -1 and a list shorter than the entries on
    // screen.
    if (juce::isPositiveAndBelow (index, connection->getNumSnapshots()))
        connection->removeSnapshot (index);

    if (userMode() == personalMode)
    {
        connection->getUserList().deleteSnapshot (id);
    }
    else
    {
        sendToUnit (withInt (deleteAddress, id));
        connection->requestListOfSnapshots();
    }

    beginSnapshotCommand (true);
}

void PresetScreen::showRenameSnapshotDialog()
{
    if (isGuiTestModeActive())
        return;

    const int index = getFirstSelectedEntryIndex();
    // Kept in a member for renameSnapshotDialogClosed, so the rename hits this snapshot even if
    // the selection changes while the dialog is open.
    renameSnapshotId = getEntryId (index);
    const auto name = index >= 0 ? snapshotEntries[index]->getProperties()["Name"].toString() : juce::String();

    auto* dialog = new VornaAlertWindow (renameTitle, renameMessage, juce::MessageBoxIconType::NoIcon, nullptr);
    dialog->addTextEditor (renameField, name);
    dialog->addButton ("Cancel", 0);
    dialog->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));

    // Moving the field up by 10 and making it 20 taller adds 10 pixels above and 10 below: a field
    // at y 100 with height 24 becomes y 90 with height 44.
    if (auto* editor = dialog->getTextEditor (renameField))
        editor->setBounds (editor->getBounds().translated (0, -10).withHeight (editor->getHeight() + 20));

    holdDialog (dialog, [] (PresetScreen& page, int result) { page.renameSnapshotDialogClosed (result); });
}

void PresetScreen::renameSnapshotDialogClosed (int result)
{
    // The cast gives null when the dialog is already gone, and the rename is then skipped.
    auto* dialog = dynamic_cast<juce::AlertWindow*> (openDialog.getComponent());
    auto* connection = sender.get();

    if (result == 1 && dialog != nullptr && connection != nullptr)
    {
        // Shorter names pass unchanged, longer ones are cut: "Guitar solo" becomes "Guitar sol".
        const auto name = dialog->getTextEditorContents (renameField).substring (0, renameLength);
        if (userMode() == personalMode)
        {
            connection->getUserList().renameSnapshot (renameSnapshotId, name);
        }
        else
        {
            oscpkt::Message message (renameAddress);
            message.pushInt32 (renameSnapshotId).pushStr (name.toStdString());
            sendToUnit (message);
        }
    }

    // Must follow the block above, which still reads the text from the dialog.
    closeOpenDialog();
    rebuildShowList();
}

//==============================================================================
bool PresetScreen::handleSnapshotClick (juce::Button* button)
{
    // Returns true when the button belongs to this column and false otherwise, so the caller can
    // go on to its other buttons. Create passes true and so uses the selected entry's position
    // rather than the active one's.
    if (button == createButton)
        takeSnapshot (true);
    else if (button == updateButton)
        updateSelectedSnapshot();
    else if (button == deleteSnapshotButton)
        showDeleteSnapshotDialog();
    else if (button == moveUpButton || button == moveDownButton)
        moveSelectedSnapshot (button == moveUpButton);
    else if (button == recallButton)
        recallSnapshot (getFirstSelectedEntryIndex());
    else if (button == firstButton)
        recallFirstSnapshot();
    else if (button == nextButton)
        recallNextSnapshot();
    else if (button == previousButton)
        recallPreviousSnapshot();
    else if (button == renameButton)
        showRenameSnapshotDialog();
    else if (auto* entry = dynamic_cast<InfoImageButton*> (button); entry != nullptr && snapshotEntries.contains (entry))
    {
        // An entry that has just been switched off can report a click too; ignoring it keeps it
        // from replacing the newly chosen one.
        if (entry->getToggleState())
        {
            selectedSnapshotId = entry->getProperties().getWithDefault ("Id", -1);
            selectedSnapshotPosition = snapshotEntries.indexOf (entry) + 1;
        }
    }
    else if (mixButtons.contains (static_cast<RscDrawableButton*> (button))
             || channelButtons.contains (static_cast<RscDrawableButton*> (button))
             || button == clearMixesButton || button == invertMixesButton || button == clearChannelsButton
             || button == invertChannelsButton || button == mixVolumeButton || button == stageModeButton
             || button == positionButton || button == channelVolumeButton || button == muteSoloButton)
    {
        // The setting changes in the user list first, so that the settings sent afterwards include
        // it.
        toggleRecallSafeButton (button);
        sendRecallSafeSettings();
    }
    else
    {
        return false;
    }

    return true;
}

// Tries the button as an option, then as a mix, then as a channel; whatever is left must be one of
// the four clear and invert buttons, since nothing tests for them by name at the end. The
// recall-safe settings in the user list are the reference that refreshRecallSafeButtons later
// reads back into the toggles.
void PresetScreen::toggleRecallSafeButton (juce::Button* button)
{
    auto* connection = sender.get();
    if (connection == nullptr)
        return;

    auto& users = connection->getUserList();

    const std::pair<RscDrawableButton*, int> scopes[] = { { mixVolumeButton, 1 }, { stageModeButton, 2 },
                                                          { channelVolumeButton, 3 }, { positionButton, 4 },
                                                          { muteSoloButton, 6 } };
    for (auto& [toggle, scope] : scopes)
    {
        if (button == toggle)
        {
            users.toggleRecallSafeScope (scope);
            return;
        }
    }

    if (auto index = mixButtons.indexOf (static_cast<RscDrawableButton*> (button)); index >= 0)
    {
        users.toggleRecallSafeSetting (userOutputPrefix + juce::String (index + 1));
        return;
    }

    auto* mix = getUser();
    // Without a mix the count is 0, so clearing or inverting the channels changes nothing.
    const int channels = mix != nullptr ? mix->getChannelSettingsList().size() : 0;

    if (auto index = channelButtons.indexOf (static_cast<RscDrawableButton*> (button)); index >= 0)
    {
        const int number = index + 1;
        const auto name = inputChannelPrefix + juce::String (number);
        // Toggled before the partner is touched, because the partner takes over the state this
        // channel has afterwards. If channel 3 was safe and its partner 4 was not, a click on 3
        // leaves both unsafe.
        users.toggleRecallSafeSetting (name);

        // Both halves of a stereo pair follow one click.
        if (auto* channel = mix != nullptr ? mix->getChannelSettingsList().getChannelByNumber (number) : nullptr)
            if (const int partner = channel->getLinkedStereoChannel(); partner > 0)
                users.setRecallSafeSetting (inputChannelPrefix + juce::String (partner),
                                            users.getRecallSafeSettings().contains (name));
        return;
    }

    // Clear and invert, over the 16 mixes or over the channels of the current mix.
    const bool mixes = button == clearMixesButton || button == invertMixesButton;
    const bool invert = button == invertMixesButton || button == invertChannelsButton;
    const int count = mixes ? mixButtonCount : channels;
    const auto& prefix = mixes ? userOutputPrefix : inputChannelPrefix;
    auto& toggles = mixes ? mixButtons : channelButtons;

    // Numbers run from 1 and button indexes from 0. A channel without a button gives null here,
    // and its setting is removed even when inverting.
    for (int n = 1; n <= count; ++n)
    {
        auto* toggle = toggles[n - 1];
        const auto name = prefix + juce::String (n);
        if (invert && toggle != nullptr && ! toggle->getToggleState())
            users.addRecallSafeSetting (name);
        else
            users.removeRecallSafeSetting (name);

        // Comes after the setting is written, since that step reads the old toggle state.
        // Inverting 1 on and 2 off removes 1, adds 2 and then swaps the toggles; clearing turns
        // both off.
        if (toggle != nullptr)
            toggle->setToggleState (invert && ! toggle->getToggleState(), juce::dontSendNotification);
    }
}

//==============================================================================
void PresetScreen::refreshSnapshotColumn (bool force)
{
    // Runs in a fixed order: collect the entries, match the number of buttons to them, repair the
    // selection, fill in the buttons, and last decide what is enabled, which relies on the toggles
    // and properties set before. The force flag is only passed on to the recall-safe buttons.
    auto* connection = sender.get();
    if (connection == nullptr)
        return;

    const int mode = userMode();
    auto& users = connection->getUserList();
    const bool shown = ! isSurfaceOrApp();

    // The entries of this refresh: from the mix itself in Personal mode, else from the
    // processor's list (none beyond it).
    const int count = juce::jmax (0, getNumberOfSnapshots());
    // A slot stays empty when the connection has no record for it; the button at that place then
    // keeps its former text and properties.
    std::vector<std::optional<Entry>> entries ((size_t) count);
    for (int j = 0; j < count; ++j)
    {
        if (mode == personalMode)
        {
            const int id = users.getSnapshotIdAt (j);
            entries[(size_t) j] = Entry { id, users.getSnapshotNameAt (j), j, id == users.getActiveSnapshotId() };
        }
        else if (auto record = connection->getSnapshot (j))
        {
            // A record without an id gets -1, which leaves commands that need one disabled, and
            // one without an index gets its place in the list.
            entries[(size_t) j] = Entry { record->getIntValue ("Id", -1), record->getValue ("Name"),
                                          record->getIntValue ("Index", j), record->getBoolValue ("Active", false) };
        }
    }

    const bool countChanged = count != snapshotEntries.size();
    if (countChanged)
    {
        // A selection clearing still due would otherwise wipe the selection that this refresh
        // settles for the new list.
        stopTimer (clearSnapshotSelectionTimer);
        while (snapshotEntries.size() < count)
        {
            auto* entry = snapshotEntries.add (new InfoImageButton ({}, connection));
            // The radio group works among components with the same parent, so switching one entry
            // on turns the others off.
            entry->setRadioGroupId (1);
            entry->setClickingTogglesState (true);
            entry->addListener (this);
            snapshotContent->addAndMakeVisible (entry);
        }
        // Trims surplus buttons from the end: five buttons for three entries lose two from index 3
        // on. After the loop has added buttons, the number to remove is 0.
        snapshotEntries.removeRange (count, snapshotEntries.size() - count);
    }

    refreshRecallSafeButtons (force, shown);
    if (countChanged)
        resized();

    // Ids grow past the count: a selected Id goes only when no entry holds it.
    if (count < selectedSnapshotPosition)
        selectedSnapshotPosition = -1;
    if (selectedSnapshotId >= 0
        && std::none_of (entries.begin(), entries.end(), [this] (const std::optional<Entry>& e)
                         { return e.has_value() && e->id == selectedSnapshotId; }))
        selectedSnapshotId = -1;

    // Inactive entries get the recall button's colours on each pass, which also takes the
    // highlight off an entry that has stopped being active.
    const auto recallOff = recallButton->findColour (juce::DrawableButton::textColourId);
    const auto recallOn = recallButton->findColour (juce::DrawableButton::textColourOnId);

    for (int j = 0; j < count; ++j)
    {
        const auto& entry = entries[(size_t) j];
        if (! entry.has_value())
            continue;

        // The label counts from 1, as in "#3 | Verse | ID:12"; the id is independent of that
        // position.
        const int p = j + 1;
        auto* button = snapshotEntries.getUnchecked (j);
        button->setButtonText ("#" + juce::String (p) + " | " + entry->name + " | " + "ID:" + juce::String (entry->id));

        if (p == selectedSnapshotPosition)
        {
            // Scrolls only while the position is known but the id is not, so later refreshes do
            // not undo the user's own scrolling. A button at y 600 in a viewport 400 high scrolls
            // to 400, which puts its top edge in the middle.
            if (selectedSnapshotId == -1)
                snapshotViewport.setViewPosition (0, juce::roundToInt (button->getY() - snapshotViewport.getHeight() / 2.0));
            selectedSnapshotId = entry->id;
            selectedSnapshotPosition = juce::jmin (snapshotEntries.size(), p);
            button->setToggleState (true, juce::dontSendNotification);
        }

        button->getProperties().clear();
        if (entry->active)
        {
            button->setColour (InfoImageButton::textOffColourId, juce::Colour (activeEntryColour));
            button->setColour (InfoImageButton::textOnColourId, juce::Colour (activeEntryColour));
            // With nothing selected, the active entry becomes the selection. The position test
            // above has already run for this entry, so its button is switched on by the next
            // refresh.
            if (selectedSnapshotPosition < 0)
                selectedSnapshotPosition = p;
            if (selectedSnapshotId < 0)
                selectedSnapshotId = entry->id;
        }
        else
        {
            button->setColour (InfoImageButton::textOffColourId, recallOff);
            button->setColour (InfoImageButton::textOnColourId, recallOn);
        }

        auto& properties = button->getProperties();
        properties.set ("Id", entry->id);
        properties.set ("Name", entry->name);
        properties.set ("Index", entry->index);
        properties.set ("Active", entry->active);
    }

    // Option toggles, each on while its scope's first attribute is recall-safe.
    const auto safe = users.getRecallSafeSettings();
    const std::pair<RscDrawableButton*, const char*> options[] = { { mixVolumeButton, "OutputLevel" },
                                                                   { stageModeButton, "Mode" },
                                                                   { channelVolumeButton, "ChannelGain" },
                                                                   { positionButton, "LocationX" },
                                                                   { muteSoloButton, "Solo" } };
    for (auto& [toggle, attribute] : options)
    {
        toggle->setToggleState (safe.contains (attribute), juce::dontSendNotification);
        toggle->setVisible (shown);
    }
    for (auto* b : { clearMixesButton, invertMixesButton, clearChannelsButton, invertChannelsButton })
        b->setVisible (shown);

    showCombo.setVisible (true);
    for (auto* b : { loadButton, saveButton, deleteButton, transferButton })
        b->setVisible (true);
    for (auto* b : { saveMixButton, loadMixButton })
        b->setVisible (mode >= 30);

    for (auto* b : { createButton, updateButton, deleteSnapshotButton, moveUpButton, moveDownButton, recallButton,
                     nextButton, firstButton, previousButton, renameButton, setValuesButton })
        b->setVisible (shown);
    snapshotViewport.setVisible (shown);
    channelViewport.setVisible (shown);
    updateButton->setColour (juce::DrawableButton::backgroundColourId, getErrorColour());
    recallButton->setColour (juce::DrawableButton::backgroundColourId, getOKColour());

    // Enabling by the first entry that is on.
    const int m = getFirstSelectedEntryIndex();
    const int id = getEntryId (m);
    const auto name = m >= 0 ? snapshotEntries[m]->getProperties()["Name"].toString() : juce::String();
    // The mark blocks updating and deleting, while recalling, moving and renaming stay possible;
    // renaming has to, because it is the way to remove the mark.
    const bool isProtected = name.startsWith ("!");
    const bool idle = ! snapshotCommandPending;
    const bool ready = id >= 0 && idle;
    const int n = snapshotEntries.size();
    const int total = getNumberOfSnapshots();

    createButton->setEnabled (idle);
    recallButton->setEnabled (ready);
    renameButton->setEnabled (ready);
    updateButton->setEnabled (ready && ! isProtected);
    deleteSnapshotButton->setEnabled (ready && ! isProtected);
    moveUpButton->setEnabled (ready && m != 0);
    moveDownButton->setEnabled (ready && m + 1 != n);
    firstButton->setEnabled (total >= 1 && idle);
    // With three entries, next is off at index 2 and previous is off at index 0. With no selection
    // m is -1, so neither end is reached and both stay available.
    nextButton->setEnabled (total >= 1 && idle && m + 1 != n);
    previousButton->setEnabled (total >= 1 && idle && m != 0);
    setValuesButton->setEnabled (true);
}

// Brings the channel and mix toggles in line with the recall-safe settings on each call. Icons and
// the enabled state are updated only with force, as they depend on the mix and its channels rather
// than on the settings.
void PresetScreen::refreshRecallSafeButtons (bool force, bool shown)
{
    auto* connection = sender.get();
    if (connection == nullptr)
        return;

    const int mode = userMode();
    const auto safe = connection->getUserList().getRecallSafeSettings();

    // One channel button per input of the processor, made anew when their number changes.
    const auto config = connection->getDeviceConfig();
    // Without a device config the count is 0, which removes the channel buttons.
    const int inputs = config != nullptr ? juce::jlimit (0, maxChannelButtons, config->getTotalNumberOfInputs()) : 0;
    if (inputs != channelButtons.size())
    {
        channelButtons.clear();
        for (int i = 1; i <= inputs; ++i)
        {
            auto* b = channelButtons.add (new RscDrawableButton ("ChannelSafe", juce::DrawableButton::ImageOnButtonBackground));
            b->setComponentID (juce::String (i));
            b->setButtonText (juce::String (i));
            b->setClickingTogglesState (true);
            b->textLayout = 2;
            b->setColour (juce::DrawableButton::textColourOnId, getVornaPurpleColour());
            b->setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::white);
            b->addListener (this);
            channelContent->addAndMakeVisible (b);
        }
        // The new buttons have no bounds until the page is laid out again.
        resized();
    }

    auto* mix = getUser();
    for (int i = 0; i < channelButtons.size(); ++i)
    {
        auto* b = channelButtons.getUnchecked (i);
        b->setToggleState (safe.contains (inputChannelPrefix + juce::String (i + 1)), juce::dontSendNotification);
        if (! force)
            continue;

        auto* channel = mix != nullptr ? mix->getChannelSettingsList().getChannelByNumber (i + 1) : nullptr;
        if (channel != nullptr)
        {
            showIcon (*b, channel->getIcon(), getTextColour().withAlpha (0.2f),
                      getBackgroundColour().withAlpha ((juce::uint8) 0x33));
            b->setEnabled (true);
            b->setVisible (shown);
        }
        else
        {
            // A button whose channel has no settings now keeps a real icon it showed before; only
            // one without such an icon gets the transparent image.
            const auto icon = b->getProperties()[iconProperty].toString();
            if (icon.isEmpty() || icon == transparentIcon)
            {
                showTransparent (*b);
                b->setVisible (shown);
            }
        }
    }

    const auto& mixPrefix = mode > personalMode ? userOutputPrefix : remoteUserOutputPrefix;
    for (int i = 0; i < mixButtons.size(); ++i)
    {
        auto* b = mixButtons.getUnchecked (i);
        b->setToggleState (safe.contains (mixPrefix + juce::String (i + 1)), juce::dontSendNotification);

        // Hiding takes effect on each refresh, but showing again waits for a forced one, because
        // it depends on the icon looked up below.
        if (! shown)
            b->setVisible (false);
        if (! force)
            continue;

        const auto icon = getMixIcon (i + 1);
        // A name shorter than two characters counts as no icon, and a mix without an icon is
        // hidden.
        if (icon.length() < 2)
        {
            showTransparent (*b);
            b->setVisible (false);
        }
        else
        {
            showIcon (*b, icon, getTextColour().withAlpha (0.2f), getBackgroundColour().withAlpha (0.2f));
            // Visibility follows the enabled state, so in Personal mode a forced refresh hides the
            // mix buttons.
            b->setEnabled (mode > personalMode);
            b->setVisible (b->isEnabled() && shown);
        }
    }
}
