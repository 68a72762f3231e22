// The settings menu's commands: the dispatcher (its callers, the broadcast keys, the status
// request and hold-off after every command) and the commands of the menu's application
// sections, for this application and for another one on the network.

#include "StatusScreen.h"

#include "SettingsMenuCommand.h"
#include "StatusDialogResult.h"

#include "gui/app/MainVORNAappComponent.h"
#include "gui/toolkit/platform/FileChoosers.h"
#include "messaging/AppSettings.h"
#include "messaging/ControlMessages.h"
#include "messaging/DataFolders.h"
#include "messaging/TimedFileLogger.h"

namespace
{
    // Compared with getUnitVersionNumber: 50504 is refused and 50505 accepted. The check applies
    // to a remote unit only.
    constexpr int remoteGainStepsVersion = 50505;

    // The same key names a value in the local settings, in the remote settings and in the property
    // messages, so changing one here changes all the uses in this code together.
    constexpr const char* exclusiveSoloKey = "ExclusiveSolo";
    constexpr const char* monoStereo3DKey = "MonoStereo3DAvailable";
    constexpr const char* demoModeKey = "DemoModeAvailable";
    constexpr const char* relativeGroupsKey = "RelativeGroupMixing";
    constexpr const char* muteSoloKey = "PvrxMuteSoloAvailable";
    constexpr const char* channelStepKey = "ChannelGainStepdB";
    constexpr const char* groupStepKey = "GroupGainStepdB";

    constexpr const char* gainStepsVersionText = "JQZ / :app version 5.5.5+ required";
    constexpr const char* gainStepsTitle = "GAIN STEPS on ";
    // The stored step is looked up by its exact text, so the decimals matter: "1.0" is found, "1"
    // is not.
    constexpr const char* gainStepsChoices[] = { "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7",
                                                 "0.8", "0.9", "1.0", "1.5", "2.0", "2.5", "3.0" };

    constexpr const char* deletedText = "All :app settings have been deleted. Restart :app NOW!";
    constexpr const char* settingsExportInsideText =
        "Settings were NOT deleted: the export folder must lie outside the :app settings folder. <ERROR>";
    constexpr const char* settingsExportFailedText = "Settings were NOT deleted: the export could not be completed. <ERROR>";

    // All three keys must be down at the moment of the call. The dispatcher asks once, at the
    // start of a command, and hands the answer on.
    bool isBroadcastHeld()
    {
        const auto mods = juce::ModifierKeys::currentModifiers;
        return mods.isShiftDown() && mods.isCtrlDown() && mods.isAltDown();
    }

    // Copies the folder into the export and checks the copy file by file (count and sizes).
    bool exportFolder (const juce::File& source, const juce::File& copy, juce::Array<juce::File>& collected)
    {
        // A folder that does not exist counts as exported: there is nothing to save, and nothing
        // is added to the list of files to delete.
        if (! source.isDirectory())
            return true;

        // Listed before the copy starts. deleteAppSettings later deletes only files from this
        // list, so one that appears during the copy is not deleted.
        const auto files = source.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no);
        if (! source.copyDirectoryTo (copy))
            return false;

        int copied = 0;
        for (auto& file : files)
        {
            const auto twin = copy.getChildFile (file.getRelativePathFrom (source));
            // Compares presence and size, not content.
            if (! twin.existsAsFile() || twin.getSize() != file.getSize())
                return false;
            ++copied;
        }

        // Catches files the source list does not have, such as leftovers of an earlier export in
        // the same folder: 12 listed files against 13 in the copy make the export fail.
        if (copied != copy.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no).size())
            return false;

        // Reached only when the checks have passed, so a folder whose export failed adds nothing
        // to the files to delete.
        collected.addArray (files);
        return true;
    }
}

//==============================================================================
void StatusScreen::handleSettingsMenuCommand (int id, StatusScreen* screen)
{
    // An id of 0 is what a popup menu returns when it is closed without a choice.
    if (screen == nullptr || id == 0)
        return;

    const bool broadcast = isBroadcastHeld();
    auto* connection = screen->sender.get();
    const int type = connection != nullptr ? connection->getDeviceType() : 0;
    // Decides whose settings the solo and panning commands change: those of a connected control
    // surface or application, otherwise this application's own.
    const bool local = type != SettingsMenuCommand::controlSurfaceType && type != SettingsMenuCommand::appType;
    // Set by commands that stop without having started anything on the unit; it then suppresses
    // the status request and the hold-off at the end.
    bool endedEarly = false;

    switch (id)
    {
        case SettingsMenuCommand::DeleteAppSettings:
            screen->deleteAppSettings();
            break;

        case SettingsMenuCommand::CustomReceivePort:
            if (auto* main = screen->getMainComponent())
                main->showCustomReceivePortDialog();
            break;

        case SettingsMenuCommand::ShowDemoMode:
        {
            // The new state is worked out once, so the broadcast and the local setting carry the
            // same value. Receivers are told the state itself, not to flip their own.
            const bool on = ! screen->isDemoModeAvailable();
            if (broadcast && connection != nullptr)
                connection->sendToBroadcastAddresses (appPort, makeAppSetPropertyByteMessage (demoModeKey, on ? 1 : 0));
            screen->setDemoModeAvailable (on);
            break;
        }

        case SettingsMenuCommand::RelativeGroupMixing:
        {
            const bool on = ! screen->isRelativeGroupMixing();
            if (broadcast && connection != nullptr)
                connection->sendToBroadcastAddresses (connection->getTargetPort() + 1,
                                                      makeAppSetPropertyByteMessage (relativeGroupsKey, on ? 1 : 0));
            screen->setRelativeGroupMixing (on);
            break;
        }

        case SettingsMenuCommand::GainSteps:
            // False means the unit's version was too old and no dialog was opened.
            endedEarly = ! screen->showGainStepsDialog();
            break;

        case SettingsMenuCommand::ExclusiveSolo:
        case SettingsMenuCommand::PanningModeButton:
        {
            const char* key = id == SettingsMenuCommand::ExclusiveSolo ? exclusiveSoloKey : monoStereo3DKey;
            // The value assumed while the key is not stored. The first toggle therefore switches
            // exclusive solo on but the panning mode button off.
            const bool byDefault = id == SettingsMenuCommand::PanningModeButton;

            if (local)
            {
                auto* settings = getAppSettings();
                settings->setValue (key, ! settings->getBoolValue (key, byDefault));
                // Writes the settings file now instead of leaving the change in memory.
                settings->saveIfNeeded();
            }
            else
            {
                // The new state is the opposite of the one in the remote settings as this
                // application currently has them, and it is sent as an absolute value.
                const bool on = ! screen->getRemoteAppSettings().getBoolValue (key, byDefault);
                screen->sendToUnitAppPort (makeAppSetPropertyMessage (key, on ? "1" : "0"));
            }
            break;
        }

        case SettingsMenuCommand::ConfigureOptocore: screen->showXjqOptoDialog (-1); break;
        case SettingsMenuCommand::XjqAvbNetworkMode: screen->showXjqAvbDialog(); break;

        case SettingsMenuCommand::ReleaseNotes:
            if (auto* main = screen->getMainComponent())
                main->showReleaseNotes();
            break;

        // These four count as on while the remote settings lack the key, so the first use sends
        // "0".
        case SettingsMenuCommand::RemoteShowDemoMode:        screen->toggleRemoteAppSetting (demoModeKey, true, broadcast); break;
        case SettingsMenuCommand::RemoteRelativeGroupMixing: screen->toggleRemoteAppSetting (relativeGroupsKey, true, broadcast); break;
        case SettingsMenuCommand::MuteSoloControl:           screen->toggleRemoteAppSetting (muteSoloKey, true, broadcast); break;
        case SettingsMenuCommand::MonoStereo3D:              screen->toggleRemoteAppSetting (monoStereo3DKey, true, broadcast); break;

        default:
            // showNetworkOrMixDialog is asked first and reports whether the id was its own. Only
            // the ids it declines reach runDeviceCommand, which may set endedEarly through the
            // reference.
            if (! screen->showNetworkOrMixDialog (id))
                screen->runDeviceCommand (id, broadcast, endedEarly);
            break;
    }

    if (endedEarly)
        return;

    screen->sendStatusUpdateRequest();
    screen->setMenuHoldOff (juce::RelativeTime::seconds (2.0));
}

//==============================================================================
void StatusScreen::sendAppPropertyToUnit (const juce::String& key, const juce::String& value, bool broadcast)
{
    // Without a connection nothing is sent, not even as a broadcast, because the broadcast goes
    // through the connection as well.
    auto* connection = sender.get();
    if (connection == nullptr)
        return;

    // Both ways use appPort, not the connection's target port. They differ only in the address.
    const auto message = makeAppSetPropertyMessage (key, value);
    if (broadcast)
        connection->sendToBroadcastAddresses (appPort, message);
    else
        connection->sendMessage (connection->getTargetAddress(), appPort, message);
}

// Flags travel as the texts "1" and "0".
void StatusScreen::sendAppFlagToUnit (const juce::String& key, bool value, bool broadcast)
{
    sendAppPropertyToUnit (key, value ? "1" : "0", broadcast);
}

// Inverts the value in the remote settings, or the default if the key is missing. With broadcast
// set, the receivers are all sent this one result, so they end up alike whatever they had before.
void StatusScreen::toggleRemoteAppSetting (const juce::String& key, bool defaultValue, bool broadcast)
{
    sendAppFlagToUnit (key, ! getRemoteAppSettings().getBoolValue (key, defaultValue), broadcast);
}

// Passes on the stored text unchanged and always as a broadcast. A key missing from the settings
// is sent with an empty value.
void StatusScreen::broadcastAppSettingValue (const juce::String& key, const juce::PropertySet& settings)
{
    sendAppPropertyToUnit (key, settings.getValue (key, {}), true);
}

//==============================================================================
bool StatusScreen::showGainStepsDialog()
{
    auto* connection = sender.get();
    const int type = connection != nullptr ? connection->getDeviceType() : 0;
    const bool local = type != SettingsMenuCommand::controlSurfaceType && type != SettingsMenuCommand::appType;
    auto* main = getMainComponent();

    // Returning false makes the dispatcher skip its status request and hold-off.
    if (! local && getUnitVersionNumber() < remoteGainStepsVersion)
    {
        if (main != nullptr)
            main->showConfirmation (gainStepsVersionText, false, true);
        return false;
    }

    const juce::String where = local ? "THIS :app" : (type == SettingsMenuCommand::controlSurfaceType ? ":lostrepane" : "remote :app");
    auto dialog = std::make_unique<VornaAlertWindow> (gainStepsTitle + where, juce::String(),
                                                      juce::MessageBoxIconType::NoIcon, main);

    juce::StringArray choices;
    for (auto* choice : gainStepsChoices)
        choices.add (choice);

    juce::String channelStep, groupStep;
    if (local)
    {
        channelStep = getAppSettings()->getValue (channelStepKey, "0.5");
        groupStep = getAppSettings()->getValue (groupStepKey, "0.5");
    }
    else
    {
        const auto remote = getRemoteAppSettings();
        channelStep = remote.getValue (channelStepKey, "0.5");
        // The group step falls back to 0.2 on a control surface and 0.5 on another application;
        // the channel step falls back to 0.5 on both.
        groupStep = remote.getValue (groupStepKey, type == SettingsMenuCommand::controlSurfaceType ? "0.2" : "0.5");
    }

    dialog->addComboBox ("ChannelGainStep:", choices, "Channel +/- Gain Steps in dB:");
    dialog->addComboBox ("GroupGainStep:", choices, "Group +/- Gain Steps in dB:");

    // These names must match the ones given to addComboBox above, colon included, or the lookup
    // gives null and the box is skipped.
    const std::pair<const char*, juce::String> selections[] = { { "ChannelGainStep:", channelStep },
                                                                { "GroupGainStep:", groupStep } };
    for (auto& [name, value] : selections)
        if (auto* box = dialog->getComboBoxComponent (name))
        {
            // Clears the first item, which an alert window selects by itself. Otherwise a stored
            // step missing from the list, say "0.25", would show as 0.1; now the box stays empty.
            // "0.5" is found at index 4.
            box->setSelectedId (0, juce::dontSendNotification);
            const int index = choices.indexOf (value);
            if (index >= 0)
                box->setSelectedItemIndex (index, juce::sendNotificationAsync);
        }

    dialog->addButton ("Cancel", StatusDialogResult::Cancel);
    dialog->addButton ("Revert", StatusDialogResult::GainStepsRevert);
    dialog->addButton ("SET", StatusDialogResult::GainStepsSet, juce::KeyPress (juce::KeyPress::returnKey));
    showServiceDialog (std::move (dialog));
    return true;
}

//==============================================================================
void StatusScreen::deleteAppSettings()
{
    // The order protects the data: choose a target, check where it lies, copy and check all the
    // folders, and only then delete. Each return before the deletion leaves the source files in
    // place.
    auto* main = getMainComponent();
    const auto appData = getAppDataFolder();

    FileChoosers::Request request;
    request.title = "Save everything to ...";
    request.initialFile = getDocumentsFolder().getChildFile ("VORNAapp.export");
    request.patterns = "*.export";
    request.saving = true;
    const auto target = FileChoosers::chooseFileToSave (request, this);
    // An empty File means the chooser was cancelled.
    if (target == juce::File())
        return;

    // The folders that are exported and then emptied of their files, each with the name of its
    // subfolder in the export, which keeps equal file names apart.
    const std::pair<juce::File, const char*> sources[] = { { appData, "VORNAWORKS" },
                                                           { getProcessorSettingsFile().getParentDirectory(), "altVTfolder" },
                                                           { getLogFile ({}).getParentDirectory(), "LOGs" } };

    // An export inside a folder that is to be deleted would go with it.
    for (auto& [folder, name] : sources)
    {
        juce::ignoreUnused (name);
        // Also matches a target several levels down. The check covers the whole list before
        // anything is touched on disk.
        if (target == folder || target.isAChildOf (folder))
        {
            if (main != nullptr)
                main->showConfirmation (settingsExportInsideText, true, false);
            return;
        }
    }

    // The chosen name becomes a folder, which cannot be created while a file of that name exists.
    if (target.existsAsFile())
        target.deleteFile();

    // Gathers the files of all the folders, so that deletion starts after the last export has
    // succeeded. If the second folder fails, the first one is still complete at its source.
    juce::Array<juce::File> collected;
    for (auto& [folder, name] : sources)
    {
        if (! exportFolder (folder, target.getChildFile (name), collected))
        {
            if (main != nullptr)
                main->showConfirmation (settingsExportFailedText, true, false);
            // Whatever has been copied so far stays in the target folder.
            return;
        }
    }

    // The log file can only go once nothing writes it.
    if (auto* logger = getTimedFileLogger())
        logger->stopWritingFile();

    // Goes through files only; the emptied folders remain.
    for (auto& file : collected)
    {
        juce::Logger::outputDebugString ("CRITICAL: ccx2  " + file.getFullPathName());
        file.deleteFile();
    }

    if (main != nullptr)
        main->showConfirmation (deletedText, true, false);

    // Asks the application to quit through its own quit handling rather than ending the process
    // here.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
