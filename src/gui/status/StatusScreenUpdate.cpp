// The INFO page's firmware-update entry points: the update button, the start of the update
// thread (with or without a download from the update server first) and its progress.

#include "StatusScreen.h"

#include "SettingsMenuCommand.h"

#include "gui/app/MainVORNAappComponent.h"
#include "gui/factory/JQZUpdateDownloadAndUpload.h"
#include "messaging/SerialNumbers.h"

namespace
{
    constexpr const char* updateRunningText = "Update is already running.";
    constexpr const char* firstGenUpdatePage = "update/jqz/1st-gen";

    // A run that has just been started reads at most this; a finished one 100 or more.
    constexpr float justStartedProgress = 0.99f;
}

void StatusScreen::startJqzUpdate()
{
    if (isFirmwareUpdateAvailable())
    {
        if (getDeviceGeneration (getConnectedDeviceType()) >= 2)
            handleSettingsMenuCommand (SettingsMenuCommand::UpdateViaApp, this);
        else if (auto* main = getMainComponent())
            main->openWebPage (firstGenUpdatePage, {}, {});
        return;
    }

    if (isRemoteUpdateAvailable())
        handleSettingsMenuCommand (SettingsMenuCommand::UpdateToMatch, this);
}

void StatusScreen::startJqzUpload (bool fromWeb)
{
    auto* main = getMainComponent();
    const auto refuse = [main]
    {
        if (main != nullptr)
            main->showConfirmation (updateRunningText, true, true);
    };

    if (isFirmwareUpdateRunning() || (updateTask != nullptr && updateTask->getProgressPercent() <= justStartedProgress))
    {
        refuse();
        return;
    }

    if (updateTask == nullptr)
        updateTask = std::make_unique<JQZUpdateDownloadAndUpload> (main != nullptr ? static_cast<juce::Component*> (main) : this);

    if (updateTask->isThreadRunning())
    {
        refuse();
        return;
    }

    updateTask->setProgressPercent (0.0, true);

    const auto address = getUnitIPAddress().toString();
    const auto source = fromWeb ? juce::URL (getFirmwareUpdateUrl (false)) : juce::URL();
    updateTask->setUpdateSource (source, address);
    updateTask->launchThread (juce::Thread::Priority::normal);
}

float StatusScreen::getUpdateProgress() const
{
    return updateTask != nullptr ? updateTask->getProgressPercent() : -1.0f;
}
