// The INFO page's device maintenance: the card-firmware, USB-format, name and sync dialogs,
// the card reset and the unit's log page; the reactions of their fields while the user types;
// and the results that rename units and this application, set serials, reboot, reset,
// switch the Dante chip, start firmware updates, format USB drives and update cards.

#include "StatusScreen.h"

#include "SettingsMenuCommand.h"
#include "StatusDialogResult.h"

#include "client/OscMsgSenderAdvanced.h"
#include "devices/VORNAdeviceConfig.h"
#include "engine/BinauralMonitor.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/app/WebPages.h"
#include "gui/config/UserMenu.h"
#include "gui/connect/ConnectScreen.h"
#include "gui/factory/FactoryProvisioning.h"
#include "gui/toolkit/IssueIcons.h"
#include "messaging/AppSettings.h"
#include "messaging/ControlMessages.h"
#include "messaging/HardwareMessages.h"
#include "messaging/IpAddressTexts.h"
#include "messaging/VornaLog.h"

namespace MaintenanceDetail
{
    namespace Id = SettingsMenuCommand;
    namespace Result = StatusDialogResult;

    // These names are the keys by which the field reactions and the results find the dialog's
    // parts.
    constexpr const char* nameField = "SHOWSETDEVICENAME::Name";
    constexpr const char* cascadeField = "SHOWSETDEVICENAME::Cascade";
    constexpr const char* finalNameField = "SHOWSETDEVICENAME::FinalName";
    // updateFinalName appends the prefix, and applyNameResult cuts the text at the marker. The
    // marker must therefore remain the beginning of the prefix.
    constexpr const char* danteNamePrefix = " | Dante Transmitter Name: ";
    constexpr const char* danteNameMarker = " | Dante Transmitter Name:";
    constexpr const char* noCascade = "NONE";
    // Limits the typed name alone; the cascade suffix is added on top of it.
    constexpr int maxNameLength = 12;
    constexpr int minCascadeEntries = 5;

    constexpr const char* appNameKey = "AppName";
    constexpr const char* danteFollowHelpPath = "dante-follow";

    // Each of these serves as both the label and the key of its box, so a new wording also changes
    // the lookup in applyMaintenanceResult.
    constexpr const char* slotChoice = "XJQ Slot";
    constexpr const char* targetChoice = "Target";
    constexpr const char* revisionChoice = "OverrideRevision";

    // The factory dialog creates its fields under these same texts, and the reaction to a typed
    // serial depends on the match.
    constexpr const char* serialField = "Serial:";
    constexpr const char* macField = "MAC:";
    constexpr const char* danteFollowNameField = "DanteFollowName";

    constexpr const char* cascadeHint =
        "For cascaded processors the aux merge input must use socket names VORNA(x) 1, VORNA(x) 2, etc with x being "
        "the cascade suffix used for the processor name, e.g. BAND(x).";
    constexpr const char* noValidIpText =
        "ERROR: The controlled processor reports no valid IP address to update from. Nothing was sent.";

    constexpr int maintenanceMode = 45, remoteMode = 90;
    // Waits on the message thread: the short one between naming the unit and its secondaries, the
    // long one before reconnecting.
    constexpr int afterNameMs = 100, afterRenameMs = 1000;
    constexpr int minimumLogLevelForAllSlots = 4;

    const juce::String updateFromAddress { "/VORNAgorvel/Hardware/UpdateFrom" };
    const juce::String formatUsbAddress { "/VORNAgorvel/Hardware/FormatUSB" };
    const juce::String cardPath { "/VORNAgorvel/Hardware/XJQ/" };

    juce::AlertWindow* dialogOf (juce::Component& field)
    {
        // The reactions work on the dialog that holds the field, so they do not depend on
        // serviceDialog being set. A field whose parent is no alert window gives null.
        return dynamic_cast<juce::AlertWindow*> (field.getParentComponent());
    }

    // The name dialog's final name follows the typed name and the cascade choice.
    void updateFinalName (juce::AlertWindow& dialog)
    {
        // Another dialog that lacks these two parts is left untouched.
        auto* cascade = dialog.getComboBoxComponent (cascadeField);
        auto* finalName = dialog.getTextEditor (finalNameField);
        if (cascade == nullptr || finalName == nullptr)
            return;

        // Nothing chosen (no unit connected) adds no suffix, as "NONE" does; nor does the hidden
        // choice of a device without a cascade, whose user cannot see it.
        const auto choice = cascade->getText();
        const bool none = choice.isEmpty() || choice == noCascade || ! cascade->isVisible();
        // The name "BAND" with choice 2 gives "BAND(2)", and the Dante name after the prefix drops
        // brackets and underscores, giving "BAND2". With "NONE" both are "BAND".
        const auto suffix = none ? juce::String() : "(" + choice + ")";
        const auto name = dialog.getTextEditorContents (nameField) + suffix;
        finalName->setText (name + danteNamePrefix + name.removeCharacters ("()_"), true);
    }

    juce::String toUpdateSourceText (int result, const juce::String& ip, const juce::String& url)
    {
        // Turns the chosen way of updating into the source text for the unit. The update from this
        // application has no entry here, because applyUpdateResult handles it before asking for a
        // source.
        switch (result)
        {
            case Result::UpdateFromUnitSet:   return "ftp://" + ip + ":55";
            case Result::UpdateFromWebSet:    return url;
            case Result::UpdateFromUsbSet:    return "USB";
            case Result::UpdateFromUploadSet: return "INTERNAL";
            default:                          return {};
        }
    }

    juce::String toCardUpdateTarget (const juce::String& choice)
    {
        // An empty or unknown choice gives an empty target, which applyMaintenanceResult leaves
        // out of the message.
        if (choice.equalsIgnoreCase ("Firmware only"))
            return "TIVA";
        if (choice.equalsIgnoreCase ("FPGA only"))
            return "FPGA";
        if (choice.equalsIgnoreCase ("Firmware and FPGA"))
            return "both";
        return {};
    }
}

using namespace MaintenanceDetail;

//==============================================================================
// Dialogs

void StatusScreen::showCardFirmwareDialog()
{
    auto dialog = makeServiceDialog ("XJQ FIRMWARE UPDATE", {});
    auto* connection = sender.get();
    const auto config = connection != nullptr ? connection->getDeviceConfig() : nullptr;
    // Without a connection or a device configuration there are no slots. The list then stays
    // empty, and a press on UPDATE sends nothing.
    const int slots = config != nullptr ? config->getNumberOfXJQCards() : 0;
    const bool mode45 = connection != nullptr && connection->getTechnicianMode() == maintenanceMode;
    const bool verbose = getUnitLogLevel() >= minimumLogLevelForAllSlots;

    juce::StringArray entries;
    for (int slot = 1; slot <= slots; ++slot)
    {
        const auto card = getInterfaceCardType (slot);
        // A card whose type contains "vorna" is never offered. A slot reporting "none" appears
        // only with a high log level or in maintenance mode.
        if (! card.containsIgnoreCase ("vorna") && (verbose || mode45 || ! card.containsIgnoreCase ("none")))
            entries.add ("XJQ" + juce::String (slot) + " | " + card);
    }

    dialog->addComboBox (slotChoice, entries, slotChoice);
    dialog->addComboBox (targetChoice, { "Firmware and FPGA", "Firmware only", "FPGA only" }, targetChoice);
    // Outside maintenance mode this box does not exist, its text reads as empty, and no revision
    // is sent.
    if (mode45)
        dialog->addComboBox (revisionChoice,
                             { "0 No", "1 (Default for all XJQ card types, except XJQ-Dante64@96)",
                               "2 (XJQ-Dante64@96 with green HC module | old revision)",
                               "3 (XJQ-Dante64@96 with black VORNTE module | latest revision)" },
                             revisionChoice);

    // Selects the first entry of each box that exists and has entries. No notification is needed,
    // since nothing reacts to these choices.
    for (auto* name : { slotChoice, targetChoice, revisionChoice })
        if (auto* box = dialog->getComboBoxComponent (name); box != nullptr && box->getNumItems() > 0)
            box->setSelectedItemIndex (0, juce::dontSendNotification);

    dialog->addTextBlock ("* Manually restart the device after update is complete!");
    dialog->addButton ("Cancel", Result::Cancel);
    dialog->addButton ("UPDATE", Result::CardFirmwareUpdate, juce::KeyPress (juce::KeyPress::returnKey));
    showServiceDialog (std::move (dialog));
}

void StatusScreen::resetCardSettings()
{
    // No confirmation: the card's settings come back from the processor's defaults.
    sendToUnit (makeAddressMessage (cardPath + "InitDefaultSettings"));
}

void StatusScreen::showUsbFormatDialog()
{
    auto dialog = makeServiceDialog ("USB FORMAT",
                                     "Re-partition and format USB drive (FAT32) and copy this device's JQZ Update for 2nd "
                                     "generation VORNA products.\n\n"
                                     "EVERYTHING on the drive will be deleted! This might take up to a minute.\n\n"
                                     "Copy JQZ files stored on the connect VORNA hardware directly to the USB drive to "
                                     "update other devices with the same JQZ version.");
    // Both format buttons lead to the same message; they differ only in the flag that asks for the
    // copy.
    dialog->addButton ("Cancel", Result::Cancel);
    dialog->addButton ("FORMAT", Result::UsbFormat);
    dialog->addButton ("FORMAT & COPY JQZ", Result::UsbFormatCopy, juce::KeyPress (juce::KeyPress::returnKey));
    showServiceDialog (std::move (dialog));
}

// With app set, the dialog edits this application's own stored name, otherwise the name of the
// connected device. The result codes of Revert and SET follow the same flag.
void StatusScreen::showNameDialog (bool app)
{
    auto* connection = sender.get();
    const int type = connection != nullptr ? connection->getDeviceType() : 0;
    // A control surface or a connected application has no cascade number. Without a connection the
    // type is 0 and the cascade choice is shown.
    const bool cascade = type != Id::controlSurfaceType && type != Id::appType;

    juce::String message;
    if (type == Id::controlSurfaceType)
        message = "Enter new name for this :lostrepane.\nThis will also adjust :lostrepane's Dante Name automatically.";
    else if (type == Id::appType)
        message = "Enter new name for connected VORNA:app";
    else if (app)
        message = "Enter new name for THIS VORNA:app";
    else
        message = "Enter new device name for this VORNA processor. \n\nFor Dante Follow, manually set the exact name "
                  "without braces e.g. VORNA2 in Dante Controller. See: "
                + WebPages::getPageAddress (danteFollowHelpPath) + "\n";

    auto dialog = makeServiceDialog ("SET DEVICE NAME", message);

    const auto targetName = connection != nullptr ? connection->getUserName() : juce::String();
    const auto baseName = connection != nullptr ? connection->getUserBaseName() : juce::String();
    // A device's field starts with the base name, without the cascade suffix, because
    // updateFinalName adds the suffix again.
    dialog->addTextEditor (nameField, app ? getAppSettings()->getValue (appNameKey) : baseName,
                           app ? "App Name:" : "Device Name:");
    auto* name = dialog->getTextEditor (nameField);
    name->setInputRestrictions (maxNameLength);
    // Each edit now goes through reactToMaintenanceField to updateFinalName.
    name->addListener (this);

    const int number = getUnitNameNumber();
    juce::StringArray entries { noCascade };
    // The list reaches at least 5 and further if the unit's number is higher, so number 7 gives 1
    // to 7. With "NONE" at the front, an entry's index equals its number.
    for (int i = 1; i <= juce::jmax (minCascadeEntries, number); ++i)
        entries.add (juce::String (i));
    dialog->addComboBox (cascadeField, entries, cascade ? "Cascade Index:" : "");
    dialog->addTextEditor (finalNameField, targetName);

    auto* choice = dialog->getComboBoxComponent (cascadeField);
    auto* finalName = dialog->getTextEditor (finalNameField);
    // The final name is worked out, not typed, so its field is for display.
    finalName->setEnabled (false);
    // The two parts are hidden, not left out, because SET reads the device name from the final
    // name field even when there is no cascade.
    choice->setVisible (cascade);
    finalName->setVisible (cascade);
    choice->addListener (this);
    // Number 0 selects "NONE" and 3 selects "3". A negative number leaves the box unselected,
    // which adds no suffix. The notification is delivered later, when the dialog is complete.
    if (number >= 0)
        choice->setSelectedItemIndex (number, juce::sendNotificationAsync);

    dialog->addButton ("Cancel", Result::Cancel);
    if (cascade)
        dialog->addButton ("Online Help", Result::DeviceNameHelp);
    dialog->addButton ("Revert", app ? Result::AppNameRevert : Result::DeviceNameRevert);
    dialog->addButton ("SET", app ? Result::AppNameSet : Result::DeviceNameSet, juce::KeyPress (juce::KeyPress::returnKey));
    showServiceDialog (std::move (dialog));
}

void StatusScreen::showSyncDialog()
{
    auto dialog = makeServiceDialog ("SYNC SETTINGS FROM OTHER VORNA DEVICE",
                                     "Enter IP address of the device to sync all settings from. WARNING: disconnect the "
                                     "original device from the network afterswards as fixed IP address and/or device "
                                     "name will be copied as well.");
    dialog->addTextEditor ("IP:", {}, "IP Address:");
    dialog->addButton ("Cancel", Result::Cancel);
    dialog->addButton ("Online Help", Result::SyncHelp);
    dialog->addButton ("SYNC", Result::SyncSet, juce::KeyPress (juce::KeyPress::returnKey));
    showServiceDialog (std::move (dialog));
}

void StatusScreen::openLogDownloadPage()
{
    // The address comes from the connection's target alone, never from a text of the unit's.
    const auto address = parseIpv4Strictly (getUnitIPAddress().toString());
    // A text that is not a strict IPv4 address parses to the null address, and no page is opened.
    if (! address.isNull())
        WebPages::openWebAddress ("http://" + address.toString() + "/cgi-bin/log.py");
}

//==============================================================================
// Dialog parts

std::unique_ptr<VornaAlertWindow> StatusScreen::makeServiceDialog (const juce::String& title, const juce::String& message)
{
    // The caller owns the new dialog, adds its fields and buttons, and passes it to
    // showServiceDialog, which gives it to the page.
    return std::make_unique<VornaAlertWindow> (title, message, juce::MessageBoxIconType::NoIcon, getMainComponent());
}

void StatusScreen::addSafetyField (VornaAlertWindow& dialog)
{
    dialog.addTextEditor (safetyCheckField, {}, "Type YES in the field below to proceed:");
    auto* field = dialog.getTextEditor (safetyCheckField);
    // Lets Return and Escape through to the dialog, so its button shortcuts also work while the
    // cursor is in this field.
    field->setEscapeAndReturnKeysConsumed (false);
    field->addListener (this);
}

// Puts the YES field and the buttons on a dialog and keeps the action button disabled until
// reactToMaintenanceField sees the right text.
void StatusScreen::showSafetyDialog (std::unique_ptr<VornaAlertWindow> dialog, const juce::String& button, int result)
{
    addSafetyField (*dialog);
    dialog->addButton ("Cancel", Result::Cancel);
    dialog->addButton (button, result, juce::KeyPress (juce::KeyPress::returnKey));

    // JUCE's alert window stores a button's result as its command id, so the action button is
    // found by comparing that id with the result.
    for (auto* child : dialog->getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getCommandID() == result)
        {
            // Disabled here directly, because setSafetyButtonsEnabled does nothing until the page
            // holds a dialog.
            b->setEnabled (false);
            safetyButtons.add (b);
        }

    showServiceDialog (std::move (dialog));
    // Repeated now that the dialog is the open one, so the button starts disabled whatever
    // happened while it was being shown.
    setSafetyButtonsEnabled (false);
}

void StatusScreen::showSimpleDialog (const juce::String& title, const juce::String& message, const juce::String& button,
                                     int result)
{
    auto dialog = makeServiceDialog (title, message);
    dialog->addButton ("Cancel", Result::Cancel);
    dialog->addButton (button, result, juce::KeyPress (juce::KeyPress::returnKey));
    showServiceDialog (std::move (dialog));
}

juce::String StatusScreen::getOpenDialogText (const char* field) const
{
    // Text fields are searched before choice boxes. A missing dialog or field gives an empty
    // string, which callers take as no value.
    if (serviceDialog == nullptr)
        return {};
    if (auto* editor = serviceDialog->getTextEditor (field))
        return editor->getText();
    if (auto* box = serviceDialog->getComboBoxComponent (field))
        return box->getText();
    return {};
}

//==============================================================================
// Field reactions

bool StatusScreen::reactToMaintenanceField (juce::TextEditor& editor)
{
    // Returning true ends the handling in textEditorTextChanged; false passes the field on to the
    // other dialogs' reactions.
    const auto name = editor.getName();
    auto* dialog = dialogOf (editor);
    if (dialog == nullptr)
        return false;

    if (name == serialField)
    {
        const auto serial = editor.getText();
        // Only a complete serial of eight characters is looked up. The result replaces any MAC
        // address typed before, and shorter or longer texts leave the field alone.
        if (serial.length() == 8)
            if (auto* mac = dialog->getTextEditor (macField))
                mac->setText (getMacAddressForSerial (*this, serial), true);
    }
    else if (name == nameField)
    {
        updateFinalName (*dialog);
    }
    else if (name == safetyCheckField)
    {
        // Case and white space are removed before the comparison, so "Y E S" counts as well.
        const auto typed = editor.getText().toLowerCase().removeCharacters (" \t\r\n");
        setSafetyButtonsEnabled (typed == "yes" || typed == "zes");
    }
    else
    {
        return false;
    }
    return true;
}

bool StatusScreen::reactToMaintenanceChoice (juce::ComboBox* box)
{
    // False tells the caller that the box is not the cascade choice and may belong to another
    // reaction.
    if (box == nullptr || box->getName() != cascadeField)
        return false;

    if (auto* dialog = dialogOf (*box))
        updateFinalName (*dialog);
    return true;
}

//==============================================================================
// Results

void StatusScreen::applyMaintenanceResult (int result)
{
    // Runs from dialogFinished while the dialog is still held, since the cases below read its
    // fields. Codes of other dialogs end in the default case.
    if (serviceDialog == nullptr)
        return;

    auto* connection = sender.get();
    auto* main = getMainComponent();
    // Shows a notice if there is a main component; the action itself does not depend on it.
    const auto warn = [main] (const juce::String& text)
    {
        if (main != nullptr)
            main->showConfirmation (text, false, true);
    };

    switch (result)
    {
        case Result::DeviceNameSet:
        case Result::DeviceNameRevert:
        case Result::AppNameSet:
        case Result::AppNameRevert:
        case Result::DanteFollowNameSet:
        case Result::DanteFollowNameRevert:
        case Result::SerialSet:
            applyNameResult (result);
            break;

        case Result::UpdateFromUnitSet:
        case Result::UpdateFromWebSet:
        case Result::UpdateFromAppSet:
        case Result::UpdateFromUsbSet:
        case Result::UpdateFromUploadSet:
            applyUpdateResult (result);
            break;

        case Result::SerialMacSet:
        case Result::SerialMacRevealCsv:
            applyProvisioningResult (result);
            break;

        case Result::RebootSet:
            // Needs no typed YES, unlike the factory reset and the chip change below.
            sendToUnit (makeRestartMessage (true, {}));
            warn ("Device will reboot now.");
            break;

        case Result::ResetCountersSet:
            sendToUnit (makeResetCountersMessage());
            break;

        case Result::FactoryResetSet:
            // When the check fails, confirmSafetyCheck has already told the user. Nothing is sent,
            // and the dialog closes as after any other result.
            if (! confirmSafetyCheck())
                break;
            warn ("Device will restart and all its settings will be reverted to factory defaults.");
            sendToUnit (makeFactoryResetMessage (getUnitSerialNumber(), isConnectedDeviceType (Id::trackerType)));
            break;

        case Result::DanteChipChange:
            if (! confirmSafetyCheck())
                break;
            sendToUnit (makeSetIpCoreMessage (isFirstGenControlSurface() ? 1 : 0));
            warn ("Device will restart itself in about 30 seconds.");
            break;

        case Result::UsbFormat:
        case Result::UsbFormatCopy:
            // The flag is true for "FORMAT & COPY JQZ" and false for the plain format.
            if (connection != nullptr)
                connection->sendAndDestroy (connection->getTargetAddress(), connection->getTargetPort(),
                                            makeAddressBoolMessage (formatUsbAddress, result == Result::UsbFormatCopy));
            break;

        case Result::CardFirmwareUpdate:
        {
            // The entry "XJQ2 | Dante" becomes "2 | Dante" and then "2", so the message goes to
            // the card path followed by "2/Update". An empty choice sends nothing.
            const auto slot = getOpenDialogText (slotChoice).replace ("XJQ", {}).upToFirstOccurrenceOf (" ", false, false);
            if (slot.isEmpty())
                break;

            oscpkt::Message m ((cardPath + slot + "/Update").toStdString());
            // The target is pushed before the revision, and the unit receives them in this order.
            const auto target = toCardUpdateTarget (getOpenDialogText (targetChoice));
            if (target.isNotEmpty())
                m.pushStr (target.toStdString());
            // Only the leading number of the entry is sent, as text: "0 No" gives "0".
            const auto revision = getOpenDialogText (revisionChoice).upToFirstOccurrenceOf (" ", false, false);
            if (revision.isNotEmpty())
                m.pushStr (revision.toStdString());
            sendToUnit (m);
            break;
        }

        default:
            break;
    }
}

void StatusScreen::applyNameResult (int result)
{
    auto* connection = sender.get();
    if (connection == nullptr)
        return;

    // Reconnects and has the connect screen, if there is one, reload its list so that the new name
    // shows up.
    const auto refresh = [this, connection]
    {
        connection->reconnect (false);
        if (auto* main = getMainComponent())
            if (auto* connect = main->getUserMenu().getConnectScreen())
                connect->refreshDeviceList();
    };

    // The unit alone: the sender's cascade copies would give the secondaries the unit's own name.
    const auto sendToTargetOnly = [connection] (const oscpkt::Message& m)
    {
        connection->sendMessage (connection->getTargetAddress(), connection->getTargetPort(), m, false, true, 0, false);
    };

    const bool tracker = isConnectedDeviceType (Id::trackerType);

    switch (result)
    {
        case Result::DeviceNameSet:
        case Result::DeviceNameRevert:
        {
            const bool set = result == Result::DeviceNameSet;
            // Cuts "BAND(2) | Dante Transmitter Name: BAND2" back to "BAND(2)". A revert sends an
            // empty name.
            const auto name = set ? getOpenDialogText (finalNameField).upToFirstOccurrenceOf (danteNameMarker, false, false)
                                  : juce::String();

            // A connected application takes its name through a message of its own and has no
            // secondaries to rename.
            if (isConnectedDeviceType (Id::appType))
            {
                sendToTargetOnly (makeAppNameMessage (name));
            }
            else
            {
                sendToTargetOnly (makeUnitNameMessage (name, tracker));
                if (set)
                {
                    juce::Thread::sleep (afterNameMs);
                    // The secondaries get the name with an underscore inside the bracket:
                    // "BAND(2)" becomes "BAND(2_)". This keeps their names apart from the unit's
                    // own. A revert does not send them anything.
                    const auto cascadeName = name.upToLastOccurrenceOf (")", false, false) + "_)";
                    connection->sendToSecondaryDevices (makeUnitNameMessage (cascadeName, tracker), false, 3);
                }
            }

            // Gives the device a second to take the new name before the connection is built up
            // again. The window does not respond meanwhile.
            juce::Thread::sleep (afterRenameMs);
            refresh();

            // The socket name hint matters only for a name with a cascade suffix, and it is shown
            // only in remote mode.
            if (set && name.containsChar ('(') && connection->getTechnicianMode() == remoteMode)
                if (auto* main = getMainComponent())
                    main->showConfirmation (cascadeHint, false, true);
            break;
        }

        case Result::AppNameSet:
        case Result::AppNameRevert:
            // Only the local setting changes here and nothing goes to the unit. A set name is
            // trimmed, and a revert stores an empty one.
            getAppSettings()->setValue (appNameKey, result == Result::AppNameSet ? getOpenDialogText (nameField).trim()
                                                                                 : juce::String());
            // The in-process engine (offline editor, demo, local monitor) announces its mixes
            // under this application's name: it announces them again.
            BinauralMonitor::withExistingInstance ([] (BinauralMonitor& engine)
                                                   { engine.getUserList().setUserListChanged (true); });
            break;

        case Result::DanteFollowNameSet:
        case Result::DanteFollowNameRevert:
            sendToUnit (makeHardwareSetPropertyMessage (danteFollowNameField, result == Result::DanteFollowNameSet
                                                                                  ? getOpenDialogText (danteFollowNameField)
                                                                                  : juce::String()));
            break;

        case Result::SerialSet:
            sendToUnit (makeSerialMessage (getOpenDialogText (serialField)));
            // As after a rename, the unit gets a second before the reconnect; the device list is
            // not reloaded here.
            juce::Thread::sleep (afterRenameMs);
            connection->reconnect (false);
            break;

        default:
            break;
    }
}

void StatusScreen::applyUpdateResult (int result)
{
    auto* connection = sender.get();
    if (connection == nullptr)
        return;

    // The upload from this application has its own path and needs no source text, so it leaves
    // before the check and the address.
    if (result == Result::UpdateFromAppSet)
    {
        startJqzUpload (true);
        return;
    }

    if (! confirmSafetyCheck())
        return;

    // The controlled processor's address goes into the source only as an IPv4 address.
    const auto ip = getRemoteAppSettings().getValue ("IP", {});
    // The address matters only when updating from the controlled processor. The web, USB and
    // upload sources go ahead without one.
    if (result == Result::UpdateFromUnitSet && parseIpv4Strictly (ip).isNull())
    {
        if (auto* main = getMainComponent())
            main->showConfirmation (noValidIpText, true, true);
        return;
    }

    // The address is written out again from its parsed form, so no other text from the setting can
    // get into the source. The address and the web address are both passed in, and the result code
    // decides which is used.
    const auto source = toUpdateSourceText (result, parseIpv4Strictly (ip).toString(), getFirmwareUpdateUrl (false));
    // The request goes to the connection's current target address and port.
    connection->sendAndDestroy (connection->getTargetAddress(), connection->getTargetPort(),
                                makeAddressStringMessage (updateFromAddress, source));
    VornaLog::write ("CRITICAL: Asking to update from " + source);
}
