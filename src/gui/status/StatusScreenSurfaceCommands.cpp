// The settings menu's commands for a personal-mixer control surface: the flags of the
// application it runs (what its user may reach), the access profiles, its headphone and
// boost settings, its lights, the default mix bank, the headphone volume warnings (set and
// exported), the Dante chip and the clone of its settings to every surface on the network.
// Shift, Ctrl and Alt held send most of them to every device instead of the connected one.

#include "StatusScreen.h"

#include "SettingsMenuCommand.h"
#include "StatusDialogResult.h"

#include "client/OscMsgSenderAdvanced.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/toolkit/platform/FileChoosers.h"
#include "messaging/ControlMessages.h"
#include "messaging/HardwareMessages.h"

namespace SurfaceCommandsDetail
{
    namespace Id = SettingsMenuCommand;
    namespace Result = StatusDialogResult;

    // Ties a menu command to the remote setting it toggles; byDefault goes to
    // toggleRemoteAppSetting along with the key.
    struct Flag
    {
        int id;
        const char* key;
        bool byDefault;
    };

    // runSurfaceCommand searches this table before its switch, so a plain on/off flag needs only a
    // row here, and an id listed here never reaches a case of the switch.
    constexpr Flag surfaceFlags[] = {
        { Id::DanteFollow, "DanteAutoConnect", false },
        { Id::AutoUnmute, "PvrxAutoUnmute", true },
        { Id::PvrxRelativeGroups, "PvrxRelativeGroups", true },
        { Id::ShowDecibels, "PvrxShowDecibels", true },
        { Id::ConfigMenu, "PvrxLocalConfigMenuAvailable", true },
        { Id::SaveLoadMenu, "PvrxSaveLoad", true },
        { Id::AmbAuxControl, "PvrxAmbAuxCtrl", true },
        { Id::ChannelConfig, "PvrxChannelConfigAvailable", true },
        { Id::DisplayDim, "PvrxDisplayDim", false },
        { Id::PvrxFactoryTest, "PvrxFactoryTest", false },
    };

    // These two flags are kept out of the table because they depend on each other: a surface
    // locked to the groups bank needs that bank available. Their own cases in runSurfaceCommand
    // send the companion flag first where the toggle would break this.
    constexpr const char* groupAvailableKey = "PvrxGroupAvailable";
    constexpr const char* groupLockKey = "PvrxGroupLock";

    // The access profiles: nine flags in this order, per profile.
    constexpr const char* profileKeys[] = { "PvrxGroupLock",      "PvrxChannelConfigAvailable", "PvrxLocalConfigMenuAvailable",
                                            "PvrxGroupAvailable", "PvrxShowDecibels",           "PvrxRelativeGroups",
                                            "PvrxMuteSoloAvailable", "PvrxAmbAuxCtrl",          "PvrxSaveLoad" };
    // A value belongs to the key at the same position in profileKeys, so reordering the keys means
    // reordering every row. The loop that sends a profile runs over the keys: adding a key also
    // means enlarging values and filling in each row, or the loop would read past its end.
    struct Profile
    {
        int id;
        bool values[9];
    };
    // Read against profileKeys, the first row turns on PvrxGroupLock, PvrxGroupAvailable and
    // PvrxRelativeGroups and turns the other six off. The last row turns on everything except the
    // lock.
    constexpr Profile profiles[] = {
        { Id::OnlyGroupMixing, { true, false, false, true, false, true, false, false, false } },
        { Id::ChannelMixing, { false, false, false, false, false, false, true, false, true } },
        { Id::FullMixingAccess, { false, true, true, true, true, true, true, true, true } },
    };

    // What CloneSettingsToAll copies from the connected surface: the nine profile keys plus
    // dimming, auto-unmute, start bank, the two gain steps and DanteAutoConnect. PvrxFactoryTest
    // is a flag in surfaceFlags but is left out, so cloning does not spread it.
    constexpr const char* cloneKeys[] = { "PvrxGroupLock",     "PvrxChannelConfigAvailable", "PvrxLocalConfigMenuAvailable",
                                          "PvrxGroupAvailable", "PvrxShowDecibels",          "PvrxRelativeGroups",
                                          "PvrxMuteSoloAvailable", "PvrxDisplayDim",         "PvrxAutoUnmute",
                                          "PvrxAmbAuxCtrl",    "PvrxSaveLoad",               "PvrxStartMixBank",
                                          "GroupGainStepdB",   "ChannelGainStepdB",          "DanteAutoConnect" };
    constexpr const char* clonedText =
        "All restrictions, dimming, headphone gain, mic boost and DanteFollow settings from this :lostrepane have been "
        "broadcasted to ALL :lostrepanes on the network.";
    constexpr int digitalBoostVersion = 50329;

    // The stored PvrxStartMixBank is looked up among these texts, so they are values as well as
    // labels: rewording one would stop a setting saved under the old text from being found.
    constexpr const char* mixBanks[] = { "LAST", "GROUPS", "CH1-8", "CH9-16", "CH17-24", "AMB/AUX" };

    constexpr const char* exportTitle = "Where do you want to save the Limits-Preset?";
    constexpr const char* exportHint =
        "Connect to another :lostrepane. Then drag *.VORNAthreshold file on VORNA:app to transfer volume warnings.";
    constexpr const char* exportFailedText = "The volume warnings could not be written to ";

    constexpr float boostDb = 12.0f, micBoostDb = 20.0f;

    // Compares the whole text, ignoring case: "+12DB" is on, while "+12 dB", "0dB" and an empty
    // text are off.
    bool isBoostOn (const juce::String& text) { return text.equalsIgnoreCase ("+12dB"); }
}

using namespace SurfaceCommandsDetail;

// Tries the flag table, then the profiles, then the single commands. True means that the id
// belongs here, even if a missing connection kept anything from being sent; false means that the
// id is unknown here and nothing was done. The clone and the dialogs do not look at broadcast.
bool StatusScreen::runSurfaceCommand (int id, bool broadcast)
{
    auto* connection = sender.get();
    auto* main = getMainComponent();
    const auto remote = getRemoteAppSettings();

    // A hardware setting: to the unit, or with the keys to every unit on the network.
    const auto sendHardware = [this, connection, broadcast] (const oscpkt::Message& m)
    {
        // A broadcast without a connection sends nothing; it does not fall back to the single
        // unit.
        if (broadcast && connection != nullptr)
            connection->sendToBroadcastAddresses (unitPort, m);
        else if (! broadcast)
            sendToUnit (m);
    };

    for (auto& flag : surfaceFlags)
        if (flag.id == id)
        {
            toggleRemoteAppSetting (flag.key, flag.byDefault, broadcast);
            return true;
        }

    for (auto& profile : profiles)
        if (profile.id == id)
        {
            // A profile sends fixed values instead of toggling, so choosing the same one twice
            // leaves the same flags.
            for (int i = 0; i < juce::numElementsInArray (profileKeys); ++i)
                sendAppFlagToUnit (profileKeys[i], profile.values[i], broadcast);
            return true;
        }

    switch (id)
    {
        // A bank that is available is about to be switched off, hence the unlock goes out ahead of
        // the toggle. Switching it on leaves the lock alone.
        case Id::GroupsBank:
            // Switching the groups bank off also releases the lock to it.
            if (remote.getBoolValue (groupAvailableKey, false))
                sendAppFlagToUnit (groupLockKey, false, broadcast);
            toggleRemoteAppSetting (groupAvailableKey, true, broadcast);
            return true;

        // With lock and bank both off, the bank is made available first and the lock toggled after
        // it. Unlocking sends the lock alone, so the bank stays available.
        case Id::LockToGroupsBank:
            // Locking to the groups bank also makes it available.
            if (! remote.getBoolValue (groupLockKey, false))
                sendAppFlagToUnit (groupAvailableKey, true, broadcast);
            toggleRemoteAppSetting (groupLockKey, false, broadcast);
            return true;

        case Id::HeadphoneGainIem:     sendHardware (makeHeadphoneGainSelectMessage ("-12")); return true;
        case Id::HeadphoneGainRegular: sendHardware (makeHeadphoneGainSelectMessage ("0")); return true;
        case Id::HeadphoneGainLoud:    sendHardware (makeHeadphoneGainSelectMessage ("+12")); return true;

        case Id::DigitalMixBoost:
            // The new value is worked out from the connected unit: "+12dB" there sends 0, any
            // other text sends 12. A broadcast carries that one value, so the other units are set
            // to it and do not each flip their own state.
            sendHardware (makeDigitalBoostMessage (isBoostOn (getDigitalBoostText()) ? 0.0f : boostDb));
            return true;

        case Id::AmbMicBoost:
            // A reading of 0 or below sends 20 dB; any positive reading, 10 as much as 20, sends
            // 0.
            sendHardware (makeMicBoostMessage (getMicBoost() <= 0.0f ? micBoostDb : 0.0f));
            return true;

        case Id::DarkUntilTouched:
        case Id::LightsOn:
        {
            // Both commands must name the same overlay, since LightsOn works by removing what
            // DarkUntilTouched put up.
            const auto m = id == Id::DarkUntilTouched ? makeOverlayMessage ("DARK", "DARK") : makeRemoveOverlayMessage ("DARK", "DARK");
            // These messages go to appPort, not unitPort, so they cannot use sendHardware and need
            // their own check for a connection.
            if (connection == nullptr)
                return true;
            if (broadcast)
                connection->sendToBroadcastAddresses (appPort, m);
            else
                connection->sendAndDestroy (connection->getTargetAddress(), appPort, m);
            return true;
        }

        case Id::CloneSettingsToAll:
        {
            for (auto* key : cloneKeys)
                broadcastAppSettingValue (key, remote);

            if (connection != nullptr)
            {
                // Gain and boosts are not among the settings in cloneKeys; they are read through
                // their getters and sent to unitPort. Here the present state is repeated, not
                // toggled: a digital boost that is on goes out as 12.
                connection->sendToBroadcastAddresses (unitPort, makeHeadphoneGainSelectMessage (getHeadphoneGain()));
                // The connected unit's version decides, and the bound itself is excluded: 50329
                // sends no digital boost, 50330 does.
                if (getUnitVersionNumber() > digitalBoostVersion)
                    connection->sendToBroadcastAddresses (unitPort,
                                                          makeDigitalBoostMessage (isBoostOn (getDigitalBoostText()) ? boostDb : 0.0f));
                connection->sendToBroadcastAddresses (unitPort, makeMicBoostMessage (getMicBoost()));
            }

            if (main != nullptr)
                main->showConfirmation (clonedText, false, false);
            return true;
        }

        case Id::DefaultMixBank:
        {
            auto dialog = makeServiceDialog ("DEFAULT MIX BANK", "Default mix bank when :lostrepane is started.");
            juce::StringArray banks;
            for (auto* bank : mixBanks)
                banks.add (bank);
            dialog->addComboBox ("StartPvrxMixBank:", banks);
            auto* box = dialog->getComboBoxComponent ("StartPvrxMixBank:");
            // Id 0 is JUCE's "nothing selected". A stored bank that is not in the list therefore
            // leaves the box empty instead of showing a choice that was never made.
            box->setSelectedId (0, juce::dontSendNotification);
            // For example "CH1-8" gives 2, while a missing or unknown value gives -1 and selects
            // nothing.
            const int index = banks.indexOf (remote.getValue ("PvrxStartMixBank", {}));
            if (index >= 0)
                box->setSelectedItemIndex (index, juce::sendNotificationAsync);

            dialog->addButton ("Cancel", Result::Cancel);
            dialog->addButton ("Revert", Result::StartMixBankRevert);
            dialog->addButton ("SET", Result::StartMixBankSet, juce::KeyPress (juce::KeyPress::returnKey));
            showServiceDialog (std::move (dialog));
            return true;
        }

        case Id::HeadphoneVolumeWarning:
        {
            auto dialog = makeServiceDialog ("HEADPHONE VOLUME WARNING",
                                             "Warn if headphone volume or ampflifier output voltage exceeds certain limits.");
            // The entry for a new warning takes index 0, so the stored names follow from index 1.
            juce::StringArray warnings { "Create NEW Warning" };
            warnings.addArray (getThresholdNames());
            juce::StringArray criteria;
            for (auto* criterion : headphoneCriteria)
                criteria.add (criterion);

            dialog->addComboBox ("idLevelWarning", warnings);
            dialog->addTextEditor ("idWarningName", "NAME", "Warning Name");
            dialog->addTextEditor ("idWarningMessage", "NEW", "Warning Message");
            dialog->addComboBox ("idMonitoringCriteria", criteria, "Monitoring Criteria");
            dialog->addTextEditor ("idThresholdLevel", {}, "Threshold Level (dB or dBV)");
            dialog->addTextEditor ("idMessagePreview", {}, "Message shown on :lostrepane displays");
            dialog->addComboBox ("tncs", { "No", "Yes" }, "I have read and understood the terms and conditions");
            dialog->getTextEditor ("idMessagePreview")->setEnabled (false);
            for (auto* field : { "idWarningName", "idWarningMessage" })
                dialog->getTextEditor (field)->addListener (this);

            dialog->addButton ("Delete", Result::VolumeWarningDelete);
            dialog->addButton ("Cancel", Result::Cancel);
            dialog->addButton ("SET", Result::VolumeWarningSet, juce::KeyPress (juce::KeyPress::returnKey));
            dialog->addButton ("SET ALL on net", Result::VolumeWarningSetAll);
            dialog->addButton ("Terms", Result::VolumeTerms);

            // SET and SET ALL are found by their result numbers, which the buttons carry as
            // command ids. They start disabled and are kept in safetyButtons; Delete, Cancel and
            // Terms stay usable.
            for (auto* child : dialog->getChildren())
                if (auto* b = dynamic_cast<juce::TextButton*> (child))
                    if (b->getCommandID() == Result::VolumeWarningSet || b->getCommandID() == Result::VolumeWarningSetAll)
                    {
                        b->setEnabled (false);
                        safetyButtons.add (b);
                    }

            // Taken before the move, which leaves the unique_ptr empty; the boxes are still needed
            // once the dialog is shown.
            auto* shown = dialog.get();
            showServiceDialog (std::move (dialog));
            setSafetyButtonsEnabled (false);
            for (auto* name : { "idLevelWarning", "idMonitoringCriteria", "tncs" })
                shown->getComboBoxComponent (name)->addListener (this);
            // The boxes got their first choices before the screen listened to them, so the handler
            // is called by hand to bring the dialog in line with those choices.
            comboBoxChanged (shown->getComboBoxComponent ("tncs"));
            comboBoxChanged (shown->getComboBoxComponent ("idLevelWarning"));
            return true;
        }

        case Id::ExportVolumeWarning:
        {
            const auto temporary = juce::File::createTempFile (".VORNAthresholds");
            // Written as UTF-8 without a byte order mark and with Windows line ends on every
            // platform.
            temporary.replaceWithText (getThresholdsText(), false, false, "\r\n");

            FileChoosers::Request request;
            request.title = exportTitle;
            request.initialFile = temporary;
            request.patterns = "*.VORNAthresholds";
            request.saving = true;
            const auto chosen = FileChoosers::chooseFileToSave (request, this);

            // The copy itself happens inside this condition. The main window is tested last, so
            // that without one the file is still written and only the message is dropped. A
            // cancelled chooser, or the temporary file chosen as it is, needs no copy.
            if (chosen != juce::File() && chosen != temporary
                && ! (chosen.create().wasOk() && temporary.copyFileTo (chosen)) && main != nullptr)
                main->showConfirmation (exportFailedText + chosen.getFullPathName() + " <ERROR>", true, false);

            MainVORNAappComponent::showConfirmationEverywhere (exportHint);
            // The temporary file was offered as the starting choice; if it was accepted, it is the
            // export itself and must stay. Otherwise it is removed, also after a cancel.
            if (chosen != temporary)
                temporary.deleteFile();
            return true;
        }

        case Id::DanteChip:
            showSafetyDialog (makeServiceDialog ("DANTE IPcore vs. ULTIMO", "Wrong selection might break device."), "CHANGE",
                              Result::DanteChipChange);
            return true;

        default:
            return false;
    }
}
