// Command messages: the connection's change reports (5001-5012) and the window-wide
// requests (1, 321, 322, 323, 1001-1003, 5555, 6666), posted from any thread and handled
// on the message thread.

#include "MainVORNAappComponent.h"

#include "ScreenSaver.h"
#include "ShortcutKeys.h"
#include "WindowTopBar.h"
#include "devices/VORNAdeviceConfig.h"
#include "client/ConnectionChangeKind.h"
#include "gui/config/UserMenu.h"
#include "gui/mix/LevelOverview.h"
#include "gui/mix/StageLayout.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

namespace
{
    namespace K = ConnectionChangeKind;

    // Longest waits for the message queues and the status tree, and below for the meter levels.
    // The message thread stands still meanwhile, so the waits need a limit.
    constexpr juce::uint32 queueLockMs = 2000;
    constexpr juce::uint32 meterClearLockMs = 100;

    void logConnectionChange (int code, const char* name)
    {
        VornaLog::write ("INFO: Connection changed: " + juce::String (code) + name);
    }

    oscpkt::Message makeKeepMePostedMessage (int receivePort)
    {
        oscpkt::Message m ("/VORNAgorvel/Hardware/KeepMePosted");
        m.pushBool (true);
        m.pushInt32 (receivePort);
        m.pushInt32 (OscMsgSenderAdvanced::getAppVersionNumber());
        return m;
    }
}

// With async false the handler runs at once on the caller's thread, so only the message thread may
// pass false. The two registry kinds go to the refresh whatever async says.
void MainVORNAappComponent::connectionChanged (int kind, bool async)
{
    // Never touches the window here: the reaction runs on the message thread. The registry's
    // changes, which announcements make at any pace, are followed at the refresh's pace.
    if (kind == K::KNOWNUSERADDED || kind == K::KNOWNUSERRENAMED)
        requestKnownMixRefresh();
    else if (async)
        postCommandMessage (kind);
    else
        handleCommandMessage (kind);
}

void MainVORNAappComponent::resetNetworkStatistics (float pingTimeMs)
{
    // Starting at 100 of 100 instead of 0 of 0 agrees with the loss rate of 0 and keeps a ratio of
    // the two defined.
    timerState.pingsSent = 100;
    timerState.pingsAnswered = 100;
    timerState.lossRate = 0.0f;
    timerState.pingTime = pingTimeMs;

    // The bar leaves the window before it is destroyed. The reset below does nothing when there is
    // no bar.
    if (progressBar != nullptr)
        removeChildComponent (progressBar.get());
    progressBar.reset();
}

void MainVORNAappComponent::refreshConnectPageAndFollowLink()
{
    connection->applyLostrepaneToLostrol();

    // The page's timer is needed only for a target that has a name but no address yet. With no
    // name, or an address already found, nothing is started.
    if (userMenu->hasConnectPage() && connection->getLostrolTargetName().isNotEmpty()
        && connection->resolveLostrolTargetAddress().isEmpty())
        userMenu->startConnectPageTimer (1000);
}

// Connection changes and window requests share this one switch, so a new command needs a number
// that neither group uses. Unknown numbers are ignored.
void MainVORNAappComponent::handleCommandMessage (int commandId)
{
    switch (commandId)
    {
        case ScreenSaver::dismissCommand:
            screenSaver->setVisible (false);
            noteUserActivity();
            // The screen from before the saver must be back in place before the refresh, which is
            // not told which screen to show.
            currentScreen = savedScreen;
            updateFromState (true);
            break;

        case 321:
        case 322:
            // 321 passes false and 322 passes true.
            startRemoteDevices (commandId == 322);
            break;

        case 323:
            showAutoMappingAvailableDialog();
            break;

        case 1001:
            // While this is set and an output above 0 is selected, selectMix ignores clicks, so a
            // second switch cannot start on top of the first.
            connection->setMixChosenByUser (true);
            break;

        case 1002:
            finishUserSwitch();
            break;

        case 1003:
            rebuildMixButtons();
            break;

        case K::SERVERCHANGED:
        {
            logConnectionChange (commandId, " SERVERCHANGED");
            sendStatusUpdateRequest();
            topBar->snapshotNameButton.setButtonText (" #");
            // Cleared before the request, so that the answer does not meet the previous
            // processor's snapshots.
            connection->clearSnapshots();
            connection->requestListOfSnapshots();
            firstUserList = false;
            rebuildMixButtons();
            scheduleRefresh (true, false, false);
            updateScreenVisibility (false);
            // Timer 18 at 10 ms. A change of server, of user or of demo mode starts it again.
            startTimer (18, 10);
            resetNetworkStatistics (10.0f);
            startConsoleLink (false);
            refreshConnectPageAndFollowLink();

            {
                // If the lock is not free in time, the old levels simply stay and the rest goes
                // on. The inner block gives the lock back before the overview is reset.
                const WriteLockTryGuard guard (meterLock, meterClearLockMs);
                if (guard.isEntered())
                    for (auto* levels : { &inputLevels, &inputBarLevels, &outputLevels, &outputBarLevels })
                        levels->clear();
            }

            levelOverview->resetLevels();
            break;
        }

        case K::USERCHANGED:
        {
            // Read once so that the three clocks agree; selectMix sets the same three at the
            // click.
            const auto t = VornaTime::getApproximateMillisecondCounter();
            timerState.lastReconnectTime = t;
            timerState.lastUserSwitchCheck = t;
            mixSwitchClock = t;
            logConnectionChange (commandId, " USERCHANGED");
            if (auto* stage = getStageLayout())
                stage->rebuildInstruments();
            startTimer (18, 10);
            refreshConnectPageAndFollowLink();
            break;
        }

        case K::DEMOMODECHANGED:
            logConnectionChange (commandId, " DEMOMODECHANGED");
            // The click is only posted, so it reaches buttonClicked after the layout below is
            // done.
            if (connection->isDemoMode())
                stageButton->triggerClick();
            layoutComponents();
            startTimer (18, 10);
            break;

        case K::KNOWNUSERADDED:
            scheduleRefresh (false, false, false);
            break;

        case K::CUEMODECHANGED:
            logConnectionChange (commandId, " CUEMODECHANGED");
            rebuildMixButtons();
            break;

        case K::KNOWNUSERRENAMED:
            rebuildMixButtons();
            break;

        case K::CONNECTIONSTATECHANGED:
        {
            // Read once, so that the log line and the branch taken cannot disagree.
            const bool connectedNow = connection->isConnected();
            logConnectionChange (commandId, connectedNow ? " CONNECTIONSTATECHANGED to CONNECTED"
                                                         : " CONNECTIONSTATECHANGED to DISCONNECTED");
            if (connectedNow)
            {
                connection->rebuildSecondaryDevices();
                if (monitorLinkOutput != 0)
                    startMonitorLink();
                sendToUnit (makeKeepMePostedMessage (getReceivePort()));
                sendStatusUpdateRequest();
                refreshConnectPageAndFollowLink();
            }
            else
            {
                // The root element stays and only its children go, so the pointer remains valid.
                // If the lock cannot be had, the old status is left as it is.
                const WriteLockTryGuard guard (getStatusLock(), queueLockMs);
                if (guard.isEntered() && ownedStatusXml != nullptr)
                    ownedStatusXml->deleteAllChildElements();
            }

            resetNetworkStatistics (5.0f);
            break;
        }

        case K::SECONDARYADDED:
        case K::CASCADEMODECHANGED:
            logConnectionChange (commandId, commandId == K::SECONDARYADDED ? " SECONDARYADDED" : " CASCADEMODECHANGED");
            connection->clearSnapshots();
            firstUserList = false;
            scheduleRefresh (true, false, false);
            // Both kinds drop the snapshots and refresh, but only a changed cascade mode builds
            // the secondary devices anew.
            if (commandId == K::CASCADEMODECHANGED)
                connection->rebuildSecondaryDevices();
            break;

        case K::REMOTESETTINGSCHANGED:
            VornaLog::write ("INFO: Remote changed: " + juce::String (commandId) + " REMOTESETTINGSCHANGED");
            startConsoleLink (false);
            break;

        case K::USERMODECHANGED:
            connection->requestUserList (false);
            connection->searchForServers (false, {}, false);
            startConsoleLink (false);
            stopMonitorLink();
            cueMode = 0;
            break;

        case K::PREPARINGUSERSWITCH:
        {
            logConnectionChange (commandId, " PREPARINGUSERSWITCH");

            // Nothing of the old processor is applied or shown after the switch.
            for (auto* queue : { &statusUpdateQueue, &frontPanelQueue, &userListQueue, &localUserListQueue })
            {
                const RscLockTryGuard guard (queue->lock, queueLockMs);
                if (! guard.isEntered())
                {
                    logTimeout (__LINE__);
                    continue;
                }
                queue->elements.clear();
            }

            // Held to the end of the case, so that the device configuration and the status tree
            // are emptied under one lock. On a timeout neither is touched.
            const WriteLockTryGuard guard (getStatusLock(), queueLockMs);
            if (! guard.isEntered())
            {
                logTimeout (__LINE__);
                break;
            }

            if (auto config = connection->getDeviceConfig())
                config->clear();
            if (ownedStatusXml != nullptr)
                ownedStatusXml->deleteAllChildElements();
            break;
        }

        case 5555:
            showConsoleDetectedDialog();
            break;

        case simulatorCommand:
            // Takes the same path as the keyboard shortcut, which buttonClicked also uses to close
            // the simulator.
            keyPressed (ShortcutKeys::forDescription ("SHIFT + CMD + CTL + ALT + C"), this);
            break;

        case disconnectedCommand:
            // Only the field changes; no refresh is asked for here.
            currentScreen = 0;
            break;

        default:
            break;
    }
}
