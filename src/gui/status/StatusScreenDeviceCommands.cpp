// The settings menu's commands for the connected unit: its network, names, diagnostics,
// access rules and fader limits, the confirmations before a reboot, an error-counter reset or
// a factory reset; and its firmware updates, update branch, USB drives, interface cards and
// MADI output. The control-surface and factory commands have files of their own.

#include "StatusScreen.h"

#include "SettingsMenuCommand.h"
#include "StatusDialogResult.h"

#include "client/OscMsgSenderAdvanced.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/app/WebPages.h"
#include "messaging/AppSettings.h"
#include "messaging/ControlMessages.h"
#include "messaging/HardwareMessages.h"
#include "messaging/IpAddressTexts.h"
#include "messaging/SerialNumbers.h"
#include "messaging/UserChannelMessages.h"

namespace DeviceCommandsDetail
{
    namespace Id = SettingsMenuCommand;
    namespace Result = StatusDialogResult;

    // The two levels the logging command switches between: a unit below 4 is set to 4, one at 4 or
    // above goes to 2.
    constexpr int verboseLogLevel = 4, normalLogLevel = 2;
    // The values the mix lock command sends to autoLockAddress.
    constexpr int lockedToMix = 3, notLockedToMix = 2;

    const juce::String autoLockAddress { "/Vg/co/AutoLockDevicesToMix" };
    const juce::String madiSmuxAddress { "/VORNAgorvel/Hardware/MadiOutUseSMUX" };

    // The text is in two parts because the address of the help page is inserted between the
    // brackets when the dialog is built.
    constexpr const char* danteNameMessageStart =
        "Dante Follow on :lostrepane relies on the Dante Device Name to match the VORNA processor device name. This "
        "can be done by setting the dante device name in Dante Controller (";
    constexpr const char* danteNameMessageEnd =
        ") manually, or by using a Custom Dante Device name that is stored on the VORNA processor and used by "
        ":lostrepanes (JQZ 5.5+ required)";

    constexpr const char* updateDialogTitle = "DEVICE JQZ UPDATE";
    constexpr const char* unknownUpdateSourceText = "ERROR: Unknown device type to update from.";
    constexpr const char* uploadHelpPath = "uploadkos";

    // The channel and master limits of the three "Max. Fader Gain" items.
    struct FaderLimits
    {
        // The menu command that selects this row.
        int id;
        // Both in dB, as the peak gain setters and messages that take them expect.
        float channel, master;
    };
    // An item sets both limits at once, and they need not be equal: FaderGain10 allows 10 dB on
    // channels but 0 dB on the master. A new item needs a row here as well as a case in
    // runDeviceCommand; with the case alone nothing would be sent.
    constexpr FaderLimits faderLimits[] = { { Id::FaderGain10, 10.0f, 0.0f },
                                            { Id::FaderGain6, 6.0f, 6.0f },
                                            { Id::FaderGain0, 0.0f, 0.0f } };

    // The source is placed in the sentence as it stands, so "USB" reads "available from USB".
    juce::String makeUpdateMessage (const juce::String& source)
    {
        return "Update to latest JQZ available from " + source + ". Update will take several minutes.";
    }
}

using namespace DeviceCommandsDetail;

// Returns true when the id belongs to one of the commands, even if a missing connection or main
// component kept it from doing anything. endedEarly is only ever set to true on the way, so the
// caller must start it at false.
bool StatusScreen::runDeviceCommand (int id, bool broadcast, bool& endedEarly)
{
    auto* connection = sender.get();
    auto* main = getMainComponent();

    switch (id)
    {
        case Id::SetDeviceName:
            // The flag picks which name the shared dialog edits: false for the device, true for
            // the application.
            showNameDialog (false);
            return true;

        case Id::SetAppName:
            showNameDialog (true);
            return true;

        case Id::CustomDanteName:
        {
            auto dialog = makeServiceDialog ("CUSTOM TRANSMITTER DANTE DEVICE NAME",
                                             danteNameMessageStart + WebPages::getPageAddress ("dante-follow")
                                                 + danteNameMessageEnd);
            // The editor and the unit setting share the name DanteFollowName. The field starts
            // with the stored name, or empty if there is none.
            dialog->addTextEditor ("DanteFollowName", getUnitSettings().getValue ("DanteFollowName", {}),
                                   "Transmitter Dante Device Name:");
            dialog->addButton ("Cancel", Result::Cancel);
            dialog->addButton ("Online Help", Result::DanteFollowHelp);
            dialog->addButton ("Revert", Result::DanteFollowNameRevert);
            dialog->addButton ("SET", Result::DanteFollowNameSet, juce::KeyPress (juce::KeyPress::returnKey));
            showServiceDialog (std::move (dialog));
            return true;
        }

        case Id::DisableMulticasts:
            // A toggle: it sends the opposite of the state currently known for the unit.
            sendToUnit (makeAllowMulticastsMessage (! isAllowMulticasts()));
            // The connection's mark is cleared whichever way the setting was switched.
            if (connection != nullptr)
                connection->setMulticastArriving (false);
            return true;

        case Id::VerboseLogging:
            // For example, level 2 becomes 4, while 4 and anything higher becomes 2.
            sendToUnit (makeLogLevelMessage (getUnitLogLevel() < verboseLogLevel ? verboseLogLevel : normalLogLevel));
            return true;

        case Id::OpenLogServer:
            openLogDownloadPage();
            return true;

        case Id::ForceDateTime:
            // Only asks. The time is not sent here; the button closes the dialog with
            // ForceDateTimeSet, and the work belongs to the handling of that result.
            showSimpleDialog ("FORCE DATE/TIME SYNC",
                              "This will set the date and time on ALL VORNA processors on the network to be in sync "
                              "with this :app. Processors might restart automatically and audio might be interrupted.",
                              "SET", Result::ForceDateTimeSet);
            return true;

        case Id::MulticastTesting:
        {
            auto dialog = makeServiceDialog ("IGMP MULTICAST SNOOPING TESTING",
                                             "Join a Multicast group address and then identify the device (displays/LEDs "
                                             "will blink) for IGMP troubleshooting. Leave the multicast group when done. "
                                             "Settings are not permanent and will be lost when restarting the device.");
            dialog->addTextEditor ("Multicast", getMulticastGroupText());
            // Lets Escape and Return typed in the field pass on to the dialog; the editor would
            // otherwise keep them.
            dialog->getTextEditor ("Multicast")->setEscapeAndReturnKeysConsumed (false);
            dialog->addButton ("Cancel", Result::Cancel);
            dialog->addButton ("Join", Result::MulticastJoin);
            dialog->addButton ("Identify", Result::MulticastIdentify);
            dialog->addButton ("Leave", Result::MulticastLeave);
            showServiceDialog (std::move (dialog));
            return true;
        }

        case Id::SendCustomOsc:
            if (main != nullptr)
                main->showSendCustomOscDialog();
            return true;

        case Id::SendOverlay:
            if (main != nullptr)
                main->showSendMessageDialog();
            return true;

        case Id::CustomSetProperty:
            if (main != nullptr)
                main->showSetPropertyDialog();
            return true;

        case Id::FaderGain10:
        case Id::FaderGain6:
        case Id::FaderGain0:
            // At most the row with this id acts, and without a connection none does. FaderGain6,
            // for example, sets 6 dB for channels and master on the connection, sends both to the
            // unit and then saves the settings.
            for (auto& limits : faderLimits)
                if (limits.id == id && connection != nullptr)
                {
                    connection->setChannelPeakGainDb (limits.channel);
                    connection->setMasterPeakGainDb (limits.master);
                    sendToUnit (makePeakMasterGaindBMessage (limits.master), false, true);
                    sendToUnit (makePeakChannelGaindBMessage (limits.channel), false, true);
                    getAppSettings()->saveIfNeeded();
                }
            return true;

        case Id::ProtectMixNames:
            setProtectMixNamesInPersonalMode (! isProtectMixNamesInPersonalMode());
            return true;

        case Id::MusicianMixLock:
            // Any value other than 3 becomes 3, and 3 becomes 2, so an unexpected state ends up
            // locked.
            sendToUnit (makeAddressIntMessage (autoLockAddress,
                                               getAutoLockDevicesToMix() != lockedToMix ? lockedToMix : notLockedToMix));
            // The lock message has to go out before the connection is renewed, so the order
            // matters.
            if (connection != nullptr)
                connection->reconnect (false);
            return true;

        case Id::ResetErrorCounters:
            // Counter reset and reboot share the same pattern: a dialog with a warning, and a
            // result id that stands for the confirmed action. Nothing reaches the unit from here.
            showSimpleDialog ("RESET ERROR COUNTERS", "Device will automatically reboot and audio will drop.", "RESET",
                              Result::ResetCountersSet);
            return true;

        case Id::RebootDevice:
            showSimpleDialog ("REBOOT DEVICE", "Device will automatically reboot and audio will be interrupted.", "REBOOT",
                              Result::RebootSet);
            return true;

        case Id::FactoryReset:
            // Goes through showSafetyDialog, as the firmware updates do, and not through the
            // simple dialog used for a reboot.
            showSafetyDialog (makeServiceDialog ("FACTORY RESET", "Revert this device to its factory defaults."), "SET",
                              Result::FactoryResetSet);
            return true;

        default:
            break;
    }

    // The groups are tried in this order, and the first to return true ends the search, so an id
    // handled in two of them would only reach the earlier one. An id unknown to all three gives
    // false.
    return runSurfaceCommand (id, broadcast) || runFirmwareCommand (id, endedEarly) || runFactoryCommand (id);
}

//==============================================================================
void StatusScreen::showUpdateDialog (int id, const juce::String& message)
{
    // The id is the dialog result that confirms the update, not the menu command that opened it.
    showSafetyDialog (makeServiceDialog (updateDialogTitle, message), "UPDATE", id);
}

// Returns true for ids it handles and false for the rest, which lets runDeviceCommand go on to the
// factory commands. endedEarly is set where no update dialog could be offered.
bool StatusScreen::runFirmwareCommand (int id, bool& endedEarly)
{
    auto* connection = sender.get();
    auto* main = getMainComponent();

    // To the connection's target as it stands.
    const auto sendToTarget = [connection] (oscpkt::Message m)
    {
        // Without a connection the message is dropped silently. It is moved into the call, so the
        // lambda must not use it afterwards.
        if (connection != nullptr)
            connection->sendAndDestroy (connection->getTargetAddress(), connection->getTargetPort(), std::move (m));
    };

    // The unit's upload page; the address comes from the connection's target alone.
    const auto openUploadPage = [this]
    {
        // The page address is rebuilt from the parsed number and not from the original text. If
        // parsing gives a null address, no page is opened.
        const auto address = parseIpv4Strictly (getUnitIPAddress().toString());
        if (! address.isNull())
            WebPages::openWebAddress ("http://" + address.toString() + "/cgi-bin/file_upload.py");
    };

    switch (id)
    {
        case Id::UsePreviewOta:
        case Id::UseReleaseOta:
            // Both commands write the same property and differ only in its value; the restart
            // below follows for either.
            sendToTarget (makeHardwareSetPropertyTextMessage ("OTA_branch", id == Id::UsePreviewOta ? "preview" : ""));
            if (main != nullptr)
                main->showConfirmation ("Device will automatically reboot now!", false, true);
            // Has to stay behind the branch property: a unit that restarted first could miss the
            // change.
            sendToUnit (makeRestartMessage (true, {}));
            return true;

        case Id::UpdateToMatch:
        {
            // The generation comes from the TypeID in the remote settings, with 0 standing in for
            // a missing one. It decides which instructions are shown; generation 1 also needs a
            // USB pen with the update files.
            const int generation = getDeviceGeneration (getRemoteAppSettings().getIntValue ("TypeID", 0));
            if (generation == 2)
                showUpdateDialog (Result::UpdateFromUnitSet, "Update to the JQZ version running on the connected VORNA "
                                                             "processor. Update will take several minutes.");
            else if (generation == 1)
                showUpdateDialog (Result::UpdateFromUnitSet,
                                  "Update to the JQZ version from the controlled VORNA processor.\n\nMake sure "
                                  "VORNA:gorvel/sulm has a USB pen with the :lostrepane update files. Update will take "
                                  "several minutes.");
            else
            {
                MainVORNAappComponent::showConfirmationEverywhere (unknownUpdateSourceText);
                // No dialog was opened, so the dispatcher should send no status request and set no
                // hold-off.
                endedEarly = true;
            }
            return true;
        }

        // These commands differ only in the source named in the text and in the result id, which
        // tells the later handling where the update comes from.
        case Id::UpdateFromWeb:    showUpdateDialog (Result::UpdateFromWebSet, makeUpdateMessage ("web")); return true;
        case Id::UpdateViaApp:     showUpdateDialog (Result::UpdateFromAppSet, makeUpdateMessage ("APP")); return true;
        case Id::UpdateFromUsb:    showUpdateDialog (Result::UpdateFromUsbSet, makeUpdateMessage ("USB")); return true;

        case Id::UpdateFromUpload:
        case Id::UpdateFromUploadedZip:
            // With the archive already present the upload page is not needed, and UpdateFromUpload
            // can ask for confirmation at once.
            if (isInternalUpdateZipPresent())
            {
                if (id == Id::UpdateFromUpload)
                    showUpdateDialog (Result::UpdateFromUploadSet, makeUpdateMessage ("upload"));
                return true;
            }

            // Without the archive the user has to upload it first. UpdateFromUpload then ends
            // early, since its update cannot start yet, while UpdateFromUploadedZip also opens the
            // help page if there is a main component.
            openUploadPage();
            if (id == Id::UpdateFromUpload)
                endedEarly = true;
            else if (main != nullptr)
                main->openWebPage (uploadHelpPath, {}, {});
            return true;

        case Id::AutoUpdateControlSurfaces:
            // The setting has more than two values but is switched between two: 0 and 1 become
            // "2", and 2 or more becomes "0".
            sendToTarget (makeHardwareSetPropertyMessage ("AutoUpdateLostrepanes",
                                                          juce::String (getAutoUpdateControlSurfaces() < 2 ? "2" : "0")));
            return true;

        case Id::FormatUsb:            showUsbFormatDialog(); return true;
        case Id::UpdateCardFirmware:   showCardFirmwareDialog(); return true;
        case Id::ResetCard:            resetCardSettings(); return true;

        case Id::AutoUpdateCardFirmware:
            // Sends the opposite of the current state, as the text "0" or "1".
            sendToTarget (makeHardwareSetPropertyMessage ("AutoUpdateXJQCards",
                                                          juce::String (isAutoUpdateInterfaceCards() ? "0" : "1")));
            return true;

        case Id::ForceMadiSmux:
        case Id::DefaultMadiHiSpeed:
            // One address serves both commands: true for ForceMadiSmux, false for
            // DefaultMadiHiSpeed.
            sendToTarget (makeAddressBoolMessage (madiSmuxAddress, id == Id::ForceMadiSmux));
            return true;

        default:
            return false;
    }
}
