// The window's multi-timer (ids 0 to 22): every periodic and deferred step of the window
// runs here, on the message thread: the connection watchdog and reconnect, the keep-alive,
// the local registration, pings and loss, throttling, the application of queued device
// state, load progress, deferred refreshes and the console-link steps.

#include "MainVORNAappComponent.h"

#include "ConfirmationDialogComponent.h"
#include "WindowTopBar.h"
#include "engine/BinauralMonitor.h"
#include "gui/config/UserMenu.h"
#include "gui/status/StatusScreen.h"
#include "gui/toolkit/ColourTheme.h"
#include "messaging/AppSettings.h"
#include "messaging/OSCServer.h"
#include "messaging/RscLockGuards.h"
#include "messaging/TimedFileLogger.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"
#include "model/RscUser.h"
#include "remote/RscOSCRemoteDevice.h"

#include <cmath>
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    // While the connected device has this type, the watchdog keeps timer 5 running, which sends a
    // connect request every second.
    constexpr int sensorDeviceType = 100;
    // Up to this number each ping raises the sent count; beyond it the answered count is lowered
    // instead, so the loss rate follows recent pings and not the whole session.
    constexpr int maxCountedPings = 200;
    // Shared limit for "too much waiting": it decides on liveness, the end of throttling, the init
    // after a flush and the start of the remote.
    constexpr int busyJobs = 100;
    constexpr int busyRemoteJobs = 1000;
    constexpr int quietHandlerJobs = 10;
    constexpr juce::uint32 reconnectStepMs = 500;
    // The wait before the first reconnect. Each attempt adds reconnectStepMs, and hearing the
    // processor or having no target sets the wait back to this value.
    constexpr juce::uint32 reconnectDelayStartMs = 2000;
    constexpr juce::uint32 giveUpDelayMs = 5000;
    constexpr juce::uint32 userSwitchStepMs = 2000;
    constexpr juce::uint32 pingSilenceMs = 3000;
    constexpr juce::uint32 meterSilenceMs = 5000;
    constexpr juce::uint32 meterRetryMs = 10000;
    constexpr juce::uint32 statusLockMs = 2000;
    constexpr int packetLimitMax = 20000000;

    oscpkt::Message makeKeepMePosted (int receivePort)
    {
        // Built in one place because runServerRefresh sends it both to the connected unit and to
        // the engine on this machine.
        oscpkt::Message m ("/VORNAgorvel/Hardware/KeepMePosted");
        m.pushBool (true);
        m.pushInt32 (receivePort);
        m.pushInt32 (OscMsgSenderAdvanced::getAppVersionNumber());
        return m;
    }
}

//==============================================================================
void MainVORNAappComponent::scheduleRefresh (bool force, bool relayout, bool elementOnly)
{
    // The four ids separate forced from unforced and element from whole window; scheduleRefresh
    // (true, true, false) starts 14 and 17. Starting a running timer restarts its countdown, so a
    // burst of requests less than 20 ms apart ends in one refresh.
    const int id = force ? (elementOnly ? 13 : 14) : (elementOnly ? 15 : 16);
    startTimer (id, 20);

    if (relayout)
        startTimer (17, 20);
}

void MainVORNAappComponent::finishUserSwitch()
{
    // The flag is cleared on the message thread; a call from another thread hands itself over as a
    // command message and returns before anything has changed.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        postCommandMessage (1002);
        return;
    }

    // Clearing this flag is what ends the repeated reconnects in runUserSwitchRetry.
    if (connection->isMixChosenByUser())
        connection->setMixChosenByUser (false);
}

void MainVORNAappComponent::setLoadProgress (float percent)
{
    // Infinity would beat every later value in the loop below, and NaN cannot be compared, so
    // neither is let in.
    if (! std::isfinite (percent))
        return;

    const double value = percent / 100.0;
    // Progress can only rise, even when several threads report at once: a failed exchange reloads
    // current and the comparison is made again. After 40 percent, a late report of 30 leaves the
    // value at 0.4. The return to 0 happens in runCommonSteps once the value reaches 1.
    auto current = loadProgress.load();
    while (value > current && ! loadProgress.compare_exchange_weak (current, value))
    {
    }

    // Each report restarts the 15 seconds. If none follows in that time, timer 6 reports 101
    // percent itself, so a load that stops reporting does not leave the bar up for good.
    startTimer (6, 15000);
}

void MainVORNAappComponent::requestThrottle (int intervalMs, int packetLimit, int checkDepth)
{
    // The values are stored before the timer starts, because runThrottling reads them on its first
    // tick. The lower bound of 1 keeps the interval a valid one.
    timerState.throttleInterval = juce::jmax (1, intervalMs);
    timerState.throttlePacketLimit = packetLimit;
    timerState.throttleCheckDepth = checkDepth;
    startTimer (7, 1);
}

void MainVORNAappComponent::deliverRemoteMessages()
{
    if (RemoteDeviceList::size() == 0)
        return;

    // A timeout of 0 means one try without waiting. This runs on many timer ticks and must not
    // stall the message thread; the messages stay queued and a later tick gets them.
    const ReadLockTryGuard guard (RemoteDeviceList::getLock(), 0);
    if (! guard.isEntered())
        return;

    const auto target = connection->getTargetAddress();
    const bool upToAdmin = connection->getTechnicianMode() <= 40;

    for (int i = 0; i < RemoteDeviceList::size(); ++i)
    {
        auto* device = getRemoteDevice (i);
        if (device == nullptr)
            continue;

        // The queue is swapped out under its lock and worked through afterwards, so the device can
        // go on adding messages while handleOSC runs, and handleOSC is not called with the queue
        // locked.
        RscOSCRemoteDevice::MessageQueue taken;
        {
            auto& queue = device->getMessagesForApp();
            const juce::GenericScopedLock<RscCriticalSection> sl (queue.getLock());
            taken.swapWith (queue);
        }

        const bool ownProcessor = device->getDeviceAddress() == target;

        for (auto& message : taken)
        {
            const juce::String address (message.addressPattern());
            // Messages from a device other than the target pass if they start with "/Vq/" or if
            // the mode is 40 or lower. The others are dropped for good, as they have already left
            // the queue.
            if (! ownProcessor && ! address.startsWith ("/Vq/") && ! upToAdmin)
                continue;

            if (getOscDebugLevel() > 2)
                VornaLog::write ("OSC: Internal OSC " + address);

            handleOSC (SenderClassifier::remoteSender, message, OscAddress (address), true);
        }
    }
}

//==============================================================================

void MainVORNAappComponent::refreshConfirmation()
{
    // A close of the overlay also ends the history.
    auto& history = topBar->confirmationHistoryButton;
    // The close request is consumed even when the history is not showing, so it must stay first in
    // the condition; otherwise an old request could close a history opened later.
    if (confirmationDialog->consumeCloseRequest() && history.getToggleState())
    {
        // Without a notification the button's listeners do not run, so the visibility is updated
        // by hand on the next line.
        history.setToggleState (false, juce::dontSendNotification);
        updateScreenVisibility (false);
    }

    confirmationDialog->refresh (history.getToggleState());
    confirmationDialog->layoutInWindow (getLocalBounds(), userMenu->getBounds(), history.getToggleState());
}

//==============================================================================
void MainVORNAappComponent::timerCallback (int timerId)
{
    // Deferred refreshes: stop first, then only this.
    if (timerId >= 13 && timerId <= 19)
    {
        // Stopping before the work matters: if an update schedules the same refresh again, the new
        // timer survives. Stopped afterwards, that request would be lost.
        stopTimer (timerId);

        switch (timerId)
        {
            case 13: updateElement (true); break;
            case 14: updateFromState (true); break;
            case 15: updateElement (false); break;
            case 16: updateFromState (false); break;
            case 17: layoutComponents(); break;
            case 18: repaint(); break;
            // Within the range checked above, this is id 19.
            default: connection->requestUserInfo (false); break;
        }
        return;
    }

    if (timerId == 10)
    {
        runUpdateCheckStep();
        return;
    }

    if (timerId == knownMixRefreshTimer)
    {
        stopTimer (knownMixRefreshTimer);
        runKnownMixRefresh();
        return;
    }

    // While the window is being resized the remaining timers skip their work. They are not
    // stopped, so the work is made up on a later tick; the refreshes above still run.
    if (delayedResizer.isTimerRunning())
        return;

    // Comes before the work of the individual timers, so that they see the state including what
    // the remote devices have sent.
    deliverRemoteMessages();

    if (timerId == 7)
    {
        runThrottling();
        return;
    }

    // These steps do not end the tick: the common steps and the check for a pending user switch
    // still follow.
    switch (timerId)
    {
        case 9:
            connection->cleanUpKnownUsers (true, true);
            userMenu->setKnownDevicesChanged();
            stopTimer (9);
            break;
        case 11: runDelayedRemap(); break;
        case 21: runDelayedInit(); break;
        case 12: runRemoteSetupStep(); break;
        case 22: runDelayedRemoteEnable(); break;
        default: break;
    }

    bool returnEarly = false;
    // Has to come before the watchdog, which relies on the processorLive value worked out here.
    // returnEarly is set when the progress bar could not be created for lack of the message lock.
    runCommonSteps (timerId, returnEarly);
    if (returnEarly)
        return;

    switch (timerId)
    {
        case 1:
            // If the queued state could not be applied, the tick ends before the update and before
            // the timer is slowed down, so the next try comes at the same interval.
            runWatchdog();
            if (! applyQueuedDeviceState())
                return;
            updateElement (false);

            // A refresh held for the next user list does not run, so it would not hand over
            // the console queue where that user list waits off the worker thread.
            if (isRefreshHeldForUserInfo())
                deliverConsoleQueue();
            {
                // The timer slows itself down step by step: started at 10 ms it goes to 25, then
                // 100, then 500 and stays there. It becomes quick again when other code starts it
                // with a short interval.
                const int interval = getTimerInterval (1);
                if (interval < 25)
                    startTimer (1, 25);
                else if (interval < 100)
                    startTimer (1, 100);
                else if (interval < 500)
                    startTimer (1, 500);
            }
            break;

        // Nothing to do for the statistics timer itself; its ticks matter for the shared steps
        // before and after this switch.
        case 8:
            break;

        case 6:
            // 101 percent gives 1.01, which is past the limit of 1.0 in runCommonSteps, so the
            // next tick there removes the bar and stops timer 6.
            setLoadProgress (101.0f);
            confirmationDialog->close();
            break;

        case 20:
            stopTimer (20);
            break;

        case 3:
            if (! runRegistrationAndPings())
                return;
            updateIndicators();
            break;

        case 5:
        {
            oscpkt::Message request ("/VORNAgorvel/control/ConnectRequest");
            request.pushInt32 (getReceivePort());
            request.pushInt32 (OscMsgSenderAdvanced::getAppVersionNumber());
            sendToUnit (request);
            break;
        }

        case 2:
            if (! runServerRefresh())
                return;
            break;

        case 0:
        {
            const int interval = getTimerInterval (0);
            // The fast rate of 10 ms is kept just while all three conditions hold; otherwise the
            // timer falls back to 2 seconds. It is restarted only when the interval has to change,
            // since a restart begins the countdown anew.
            if (timerState.processorLive && connection->isTrackerThisApp() && monitorLinkOutput == 0)
            {
                if (interval > 10)
                    startTimer (0, 10);
            }
            else if (interval < 2000)
            {
                startTimer (0, 2000);
            }
            break;
        }

        default:
            break;
    }

    runUserSwitchRetry();
}

void MainVORNAappComponent::runCommonSteps (int, bool& returnEarly)
{
    auto& s = timerState;
    const auto t = VornaTime::getApproximateMillisecondCounter();

    // Covers a last message time that lies ahead of the clock. It is mirrored around t: with t =
    // 1000 and a stored 1500 it becomes 500, so the age is 500 ms and the subtraction below does
    // not go below zero.
    if (s.lastMessageTime.load() > t)
        s.lastMessageTime = 2 * t - s.lastMessageTime.load();

    // Silence alone does not mean the processor is gone: with more than 100 jobs waiting its
    // messages may just not have been handled yet, and during a load it may be too busy to send.
    s.processorLive = t - s.lastMessageTime.load() < s.livenessWindow || getNumPendingOscJobs() > busyJobs
                   || progressBar != nullptr;
    // Renewed for as long as the bar is up, so that the full liveness window begins when the load
    // ends.
    if (progressBar != nullptr)
        s.lastMessageTime = t;

    if (s.firstRunWizardPending)
        s.firstRunWizardPending = false;

    if (s.releaseNotesPending)
        showReleaseNotes();

    // The end of a load. The value must go back to 0, as setLoadProgress can only raise it and a
    // following load would otherwise not show.
    if (loadProgress.load() >= 1.0)
    {
        if (progressBar != nullptr)
        {
            removeChildComponent (progressBar.get());
            progressBar.reset();
        }
        loadProgress = 0.0;
        progressBarValue = 0.0;
        stopTimer (6);
    }
    else if (loadProgress.load() > 0.0)
    {
        // The bar holds a reference to progressBarValue and reads it by itself, so this assignment
        // is enough to move it; the member has to outlive the bar.
        progressBarValue = loadProgress.load();

        if (progressBar == nullptr)
        {
            const juce::MessageManagerLock mml (connection.get());
            if (! mml.lockWasGained())
            {
                // loadProgress is left as it is, so the next tick tries again to create the bar.
                returnEarly = true;
                return;
            }

            progressBar = std::make_unique<juce::ProgressBar> (progressBarValue);
            progressBar->setComponentID ("LoadProgress");
            progressBar->setColour (juce::ProgressBar::backgroundColourId, getBackgroundColour());
            progressBar->setColour (juce::ProgressBar::foregroundColourId, getWarningColour());
            addAndMakeVisible (*progressBar);
        }
    }
}

void MainVORNAappComponent::runWatchdog()
{
    auto& s = timerState;
    const auto t = VornaTime::getApproximateMillisecondCounter();
    // Remembered before anything is sent, so that a message arriving during this tick can be told
    // apart from the older ones.
    const auto heardBefore = s.lastMessageTime.load();

    isTechnicianModeRefreshed (true);

    bool live = s.processorLive;
    if (live && ! connection->hasConnectionTarget())
        live = false;

    if (! s.processorLive)
    {
        if (connection->hasConnectionTarget())
        {
            // Attempts are spaced by a growing delay, so a processor that stays away is asked less
            // and less often.
            if (t - s.lastReconnectTime > s.reconnectDelay)
            {
                s.reconnectDelay += reconnectStepMs;
                connection->reconnect (false);
                s.lastReconnectTime = t;
                userMenu->refreshState (true);
                userMenu->setKnownDevicesChanged();
                userMenu->repaint();
                startTimer (18, 10);
            }

            // The processor's answer to the attempt just sent can come in before the tick ends:
            // the state that a message heard meanwhile set stands (the next tick finds the
            // processor live).
            const auto heardMeanwhile = [&s, heardBefore] { return s.lastMessageTime.load() != heardBefore; };

            // Starting from 2000 and adding 500 per attempt, the delay is exactly 5000 after the
            // sixth attempt and 5500 after the seventh, which is the first to pass this limit.
            // From then on this branch runs on each watchdog tick until the delay is reset.
            if (s.reconnectDelay > giveUpDelayMs)
            {
                if (connection->getTechnicianMode() == musicianMode)
                {
                    currentScreen = 0;
                    userMenu->refreshState (true);
                    updateFromState (true);
                    startTimer (18, 10);
                }

                if (! heardMeanwhile())
                    connection->setConnectionState (false, false, "5 sek timeout");
                // Ends a pending switch too, so that runUserSwitchRetry does not go on
                // reconnecting on its behalf.
                finishUserSwitch();
            }

            if (! heardMeanwhile())
            {
                connection->setConnectionState (false, false, " I did not get a message in a long time.");
                updateFromState (false);
            }
        }
        else
        {
            connection->setConnectionState (false, false, " I did just get a message.");
            s.reconnectDelay = reconnectDelayStartMs;
        }
    }
    else if (connection->hasConnectionTarget())
    {
        // Asked before setConnectionState below, so that it sees the state from before this tick
        // and the demo moves on when the connection comes up.
        if (! connection->isConnected() && demoFlag.load())
        {
            demoStep = 2;
            updateDemoArrow();
        }

        connection->setConnectionState (live, false, " I did just get a message.");
        s.reconnectDelay = reconnectDelayStartMs;
    }
    else
    {
        // The processor can look live through a backlog or a running load alone. Without a target
        // that does not count, and the steps later in this tick must see it as not live.
        s.processorLive = false;
    }

    // Init after flush: once the flood that made the handler drop traffic is gone.
    if (isDismissing())
    {
        const int datagrams = HandleUDP::getNumLive();
        const int messages = HandleOSC::getNumLive();
        const int waiting = connection->getNumQueued(), batch = connection->getNumBeingSent();

        // All four backlogs count together: 40 + 30 + 20 + 9 = 99 lets the init go ahead, while
        // 100 waits for a later tick.
        if (datagrams + messages + waiting + batch < busyJobs)
        {
            const ReadLockTryGuard guard (RemoteDeviceList::getLock(), statusLockMs);
            if (guard.isEntered())
            {
                if (auto* first = getRemoteDevice (0))
                {
                    VornaLog::write ("CRITICAL: Init After Flush " + juce::String (datagrams) + " " + juce::String (messages)
                                     + " " + juce::String (waiting) + " " + juce::String (batch));
                    first->handleIncomingMessage (SenderClassifier::remoteSender, oscpkt::Message ("/initAfterFlush"),
                                                  "/initAfterFlush", false);
                }
            }
            // Cleared whether or not the lock was gained and a device found, so the init is
            // attempted once per flush and the watchdog does not wait for the lock on every tick.
            clearDismissing();
        }
    }

    placeProgressBar();
    refreshConfirmation();

    if (connection->getDeviceType() == sensorDeviceType)
    {
        // Started only when it is not running. The watchdog ticks more often than once a second,
        // and a restart on each tick would begin the 1000 ms anew every time, so timer 5 would not
        // fire.
        if (! isTimerRunning (5))
            startTimer (5, 1000);
    }
    else if (isTimerRunning (5))
    {
        stopTimer (5);
    }
}

void MainVORNAappComponent::placeProgressBar()
{
    if (progressBar == nullptr)
        return;

    // The bar reaches down to the lower edge of the config button. Before that button has a size,
    // 5 percent of the window height is used: 40 pixels for a height of 800.
    const int height = configButton != nullptr && configButton->getHeight() > 0
                           ? configButton->getBottom()
                           : juce::roundToInt (getHeight() * 0.05);
    progressBar->setBounds (0, 0, getWidth(), height);
    progressBar->toFront (false);
}

bool MainVORNAappComponent::runServerRefresh()
{
    if (isTechnicianModeRefreshed (false) && connection->userNameEndsWithBracket())
        showConfirmation ("Cascade and Ext Ctrl on Processor at the same time will show unexpected behaviour. Please "
                          "deactive Cascade or run Ext Ctrl with external VORNA:app.",
                          true, true);

    VornaLog::write ("DEBUG: I am still here (ServerRefresh).");

    // Held until the method returns, since the status is read here while runRegistrationAndPings
    // changes it under the write lock. The wait can block the message thread for up to 2 seconds;
    // after that the round is given up.
    const ReadLockTryGuard statusGuard (getStatusLock(), statusLockMs);
    if (! statusGuard.isEntered())
    {
        logTimeout (__LINE__);
        return false;
    }

    StatusScreen::checkPowerSupplyStatus (ownedStatusXml.get(), getConnectedDeviceType());

    if (connection->isConnected())
    {
        connection->requestUserInfo (false);
        sendToUnit (makeKeepMePosted (getReceivePort()));
    }

    // Sent to the engine on this machine whether or not this window is connected to a unit.
    if (auto* processWide = OscMsgSender::getInstance())
    {
        const auto local = juce::IPAddress::local();
        processWide->sendAndDestroy (local, OSCServer::enginePort, makeKeepMePosted (getReceivePort()));
        processWide->sendAndDestroy (local, OSCServer::enginePort, oscpkt::Message ("/VORNAgorvel/user/KeepMeAlive"));
        oscpkt::Message request ("/VORNAgorvel/user/RequestUserInfo");
        request.pushBool (false);
        processWide->sendAndDestroy (local, OSCServer::enginePort, request);
    }

    if (! isTimerRunning (20))
        startTimer (20, 5000);

    // The log follows a lower level the unit reports; 0 (no status, or no level in it) would
    // silence the application's log altogether.
    if (auto* fileLogger = dynamic_cast<TimedFileLogger*> (juce::Logger::getCurrentLogger()))
    {
        const int unitLevel = getUnitLogLevel();
        // The level is only ever lowered here: with a unit at 2 a log at 4 goes to 2, while with a
        // unit at 5 it stays at 4.
        if (unitLevel >= 1 && fileLogger->getLogLevel() > unitLevel)
            fileLogger->setLogLevel (unitLevel);
    }

    return true;
}

bool MainVORNAappComponent::runRegistrationAndPings()
{
    auto& s = timerState;
    const auto t = VornaTime::getApproximateMillisecondCounter();

    // Just the window with the first receive port registers, so several windows do not register
    // the application several times.
    if (getReceivePort() == firstReceivePort)
    {
        juce::String text ("NOT CONNECTED");
        if (connection->isConnected())
        {
            // A connected window may have no user yet; the text then shows mix 0 and an empty name
            // before the @.
            auto* bound = getUser();
            text = "Mix:" + juce::String (bound != nullptr ? bound->getMixNumber() : 0) + " | "
                 + (bound != nullptr ? bound->getName() : juce::String()) + "@" + connection->getUserName();
        }

        oscpkt::Message registration ("/Vg/co/registerLocalAppInstance");
        registration.pushBool (true);
        registration.pushInt32 (getReceivePort());
        registration.pushStr (text.toStdString());
        sendToAddress (registration, juce::IPAddress::local(), OSCServer::enginePort, false, false, 0);
    }

    auto sendPing = [this, t]
    {
        oscpkt::Message ping ("/Vg/Ping");
        ping.pushInt32 (getReceivePort());
        ping.pushInt32 ((std::int32_t) t);
        sendToUnit (ping);
        connection->notify();
    };

    if (connection->isConnected() && progressBar == nullptr)
    {
        // Missing meter data leads to a reconnect only if the receiver has little waiting and an
        // output is selected. With a backlog of ten or more, the meter data may have arrived and
        // just not been read.
        if (s.lastMeterTime.load() + meterSilenceMs < t && receiveServer->getIncomingBacklog() < 10
            && connection->getSelectedOutput() > 0)
        {
            if (getConnectedDeviceType() != applicationType)
                connection->reconnect (false);
            s.lastMeterTime = t + meterRetryMs;
        }
        else if (s.lastMeterTime.load() > t)
        {
            s.lastMeterTime = t;
        }

        sendPing();

        // At 200 the sent count stays put and each new ping takes one off the answered count,
        // which an answer has to make good. With 200 sent and 200 answered it drops to 199, and
        // the + 1 further down still gives no loss.
        if (s.pingsSent.load() < maxCountedPings)
            ++s.pingsSent;
        else
            --s.pingsAnswered;

        if (s.lastPingAnswerTime.load() > t)
            s.lastPingAnswerTime = t;

        const auto silence = t - s.lastPingAnswerTime.load();
        // Silence counts as loss only while the handler pool is nearly idle, because otherwise the
        // answer may be waiting there. The 100 set here enters the smoothing below as the old
        // value: with a current loss of 0 the result is 25.
        if (silence > pingSilenceMs && getPool().getNumJobs() < quietHandlerJobs)
        {
            VornaLog::write ("Last Ping received from " + connection->getTargetAddress().toString() + " was "
                             + juce::String (silence) + " ms ago.");
            s.lossRate = 100.0f;
        }

        const int sent = s.pingsSent.load();
        // Keeps the division below from dividing by zero and starts the counts level, at no loss.
        if (sent == 0)
        {
            s.pingsSent = 100;
            s.pingsAnswered = 100;
        }
        else
        {
            // The + 1 allows for the ping just sent, whose answer cannot be in yet. With 100 sent
            // and 89 answered, m is 90 and the current loss 10 percent; with an old rate of 2 the
            // new one is 0.75 * 10 + 0.25 * 2 = 8.
            const int m = juce::jmin (sent, s.pingsAnswered.load() + 1);
            const float current = std::abs ((float) (sent - m) / (float) sent * 100.0f);
            s.lossRate = 0.75f * current + 0.25f * s.lossRate.load();
        }

        // A quarter of the old rate goes into each new one, so a single NaN or infinity would stay
        // in the value for good if it were not replaced.
        if (! std::isfinite (s.lossRate.load()))
        {
            VornaLog::write ("Lossrate is INF or NAN");
            s.lossRate = 50.0f;
        }
    }
    else if (connection->isConnected())
    {
        // During a load pings still go out but are not counted, and the clock is kept current, so
        // the load does not show up as loss afterwards.
        sendPing();
        s.lastPingAnswerTime = t;
        s.lossRate = 0.0f;
    }
    else
    {
        if (getConnectedDeviceType() == applicationType)
            connection->switchUser (connection->getSelectedOutput(), true);

        // Without a connection the clock moves along, so a new connection does not begin with an
        // old silence.
        s.lastPingAnswerTime = t;
        s.lossRate = 0.0f;
    }

    // The attributes change the shared status, hence the write lock. If it is not gained in time,
    // the caller also skips the indicators for this tick.
    const WriteLockTryGuard statusGuard (getStatusLock(), statusLockMs);
    if (! statusGuard.isEntered())
    {
        logTimeout (__LINE__);
        return false;
    }

    if (ownedStatusXml != nullptr)
    {
        ownedStatusXml->setAttribute ("NetworkOscPingTime", (double) s.pingTime.load());
        ownedStatusXml->setAttribute ("NetworkOscPingLossRate", (double) s.lossRate.load());
    }

    return true;
}

void MainVORNAappComponent::runThrottling()
{
    auto& s = timerState;
    const int desired = s.throttleInterval.load();

    // The differing interval marks a new request. After requestThrottle (200, ...) the tick at 1
    // ms sets the limits and changes the interval to 200; the next tick finds both equal and goes
    // on to check whether the backlog has gone.
    if (getTimerInterval (7) != desired)
    {
        connection->setPacketLimit (juce::jlimit (0, packetLimitMax, s.throttlePacketLimit.load()));
        connection->setNumberToCheck (s.throttleCheckDepth.load());
        startTimer (7, juce::jmax (1, desired));
        return;
    }

    // At 100 jobs or fewer the throttling ends and the limit goes back to 0. With more, the limits
    // stay and the check is repeated every second.
    if (getNumPendingOscJobs() <= busyJobs)
    {
        stopTimer (7);
        connection->updateDoubleMessageCheckCount();
        connection->setPacketLimit (0);
    }
    else
    {
        s.throttleInterval = 1000;
        startTimer (7, 1000);
    }
}

//==============================================================================
int MainVORNAappComponent::getFirstRemoteJobs()
{
    // The result is 0 both when there is no device and when the lock was not gained in time, so
    // callers cannot tell these cases from an idle device.
    const ReadLockTryGuard guard (RemoteDeviceList::getLock(), statusLockMs);
    if (guard.isEntered())
        if (auto* first = getRemoteDevice (0))
            return first->getNumQueuedJobs();

    return 0;
}

void MainVORNAappComponent::runDelayedRemap()
{
    if (RemoteDeviceList::size() == 0)
    {
        VornaLog::write ("INFO: DELAYED REMAP aborted! As remote is not running right now");
        stopTimer (11);
        return;
    }

    const int remoteJobs = getFirstRemoteJobs();
    const juce::String things (getPool().getNumJobs() + remoteJobs);

    // The remap waits until no load is shown and both queues are below 1000 jobs; a queue of
    // exactly 1000 still holds it back.
    if (progressBar == nullptr && getPool().getNumJobs() < busyRemoteJobs && remoteJobs < busyRemoteJobs)
    {
        VornaLog::write ("INFO: DELAYED REMAP FIRING HERE!");
        setConsoleLinkState (1);
        stopTimer (11);
        updateRemoteSetupTimer();
        return;
    }

    // A long first delay is shortened to 500 ms once it has run out, so the remap follows soon
    // after the work is done. A shorter interval is left alone.
    if (getTimerInterval (11) > 500)
        startTimer (11, 500);

    VornaLog::write ("INFO: DELAYED REMAP further delayed! There are still " + things + " things " + " to do first.");
}

void MainVORNAappComponent::runDelayedInit()
{
    if (RemoteDeviceList::size() == 0)
    {
        VornaLog::write ("DEBUG: DELAYED INIT aborted: no console link");
        stopTimer (21);
        return;
    }

    const int remoteJobs = getFirstRemoteJobs();
    const juce::String things (getPool().getNumJobs() + remoteJobs);

    // A running timer 11 means that a remap is still due. The init waits for it, so the two are
    // carried out in that order.
    const bool remapRunning = isTimerRunning (11);
    const bool active = connection->getDigiSyncDirection() == 4;

    if (! remapRunning && progressBar == nullptr && getPool().getNumJobs() < busyRemoteJobs
        && remoteJobs < busyRemoteJobs && active)
    {
        VornaLog::write ("INFO: DELAYED INIT FIRING HERE!");
        stopTimer (21);
        sendConsoleInitRequest();
        return;
    }

    if (getTimerInterval (21) > 500)
        startTimer (21, 500);

    VornaLog::write ("INFO: DELAYED INIT further delayed! There are still " + things + " things "
                     + (remapRunning ? " and a remap " : "") + (active ? "" : " and a switch to active ")
                     + (progressBar != nullptr ? " and a preset load " : "") + " to do first.");
}

void MainVORNAappComponent::runRemoteSetupStep()
{
    if (updateRemoteSetupTimer())
        setConsoleLinkState (3);
}

void MainVORNAappComponent::runDelayedRemoteEnable()
{
    const int jobs = getPool().getNumJobs();
    // Tried again every 50 ms until fewer than 100 jobs are left, a much lower limit than the 1000
    // used for the remap and the init.
    if (jobs >= busyJobs)
    {
        VornaLog::write ("INFO: DELAYED REMOTE START further delayed! There are still " + juce::String (jobs)
                         + " things to do first.");
        startTimer (22, 50);
        return;
    }

    if (RemoteDeviceList::size() > 0)
        VornaLog::write ("ERROR: THERE IS ALREADY A REMOTE RUNNING! " + juce::String ("MainVORNAappComponent:")
                         + juce::String (__LINE__));

    VornaLog::write ("INFO: DELAYED DELAYED_REMOTE_ENABLE FIRING HERE!");
    stopTimer (22);
    // The mode is set before the command is handled. The command is called directly and not
    // posted, so it has returned by the time the link state changes to 2.
    connection->setTechnicianMode (remoteMode);
    handleCommandMessage (321);
    setConsoleLinkState (2);
}

void MainVORNAappComponent::runUserSwitchRetry()
{
    auto& s = timerState;
    const auto t = VornaTime::getApproximateMillisecondCounter();

    // A switch is pending until the unit confirms it; on the in-process engine a window that
    // is not connected has no confirmed switch either (one the engine took before it listed
    // the window was dropped), so it switches again as well.
    const bool localUnconfirmed = (connection->isOfflineEditor() || connection->isDemoMode())
                                  && ! connection->isConnected() && connection->getSelectedOutput() > 0;

    if (connection->isMixChosenByUser() || localUnconfirmed)
    {
        // The in-process engine answers at once: no need to wait longer each time.
        if (t - s.lastUserSwitchCheck > (localUnconfirmed ? userSwitchStepMs : s.userSwitchRetryDelay))
        {
            s.userSwitchRetryDelay += userSwitchStepMs;
            connection->reconnect (false);
            s.lastUserSwitchCheck = t;
        }
        return;
    }

    // With nothing pending the clock moves along, so a new switch gets its full waiting time
    // before the first retry. The delay falls back to 2 seconds just while the processor is live.
    s.lastUserSwitchCheck = t;
    if (s.processorLive)
        s.userSwitchRetryDelay = userSwitchStepMs;
}
