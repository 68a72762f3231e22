// The window's own refresh (help mode, password prompt, console queue, snapshot label, idle
// screen saver, the screens, registered elements, console import, firmware progress) and
// the top-bar indicators that timer 3 sets twice a second.

#include "MainVORNAappComponent.h"

#include "client/ConnectionMessages.h"

#include "ClosedDialogs.h"
#include "ScreenSaver.h"
#include "WindowTopBar.h"
#include "gui/config/UserMenu.h"
#include "gui/mix/GroupLevels.h"
#include "gui/mix/LevelOverview.h"
#include "gui/mix/SliderGroup.h"
#include "gui/mix/StageLayout.h"
#include "gui/presets/DemoControl.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/MasterVolumeSlider.h"
#include "messaging/HardwareMessages.h"
#include "messaging/ProcessFigures.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"
#include "model/RscUser.h"
#include "model/RscUserList.h"
#include "panel/controllerGUI.h"
#include "remote/RscOSCRemoteDevice.h"
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    // Redraws the window from the connection's state and keeps the top-bar lights current.
    // updateFromState settles mode and password first, then the console queue and the choice of
    // screen, then refreshes the components under the message-manager lock, and ends with the
    // console import and firmware steps; it stops early during a resize or when that lock is
    // refused. updateIndicators works apart from it and fills light 0 for the network, 1 for the
    // clock and 2 for the console link. It holds the status lock while the device-list lock is
    // taken, the same order as in applyStatusUpdates.
    constexpr juce::uint32 statusLockMs = 2000;
    // Below this many pending jobs, a timer 7 set to more than 1000 ms is restarted at 1000, so
    // that it fires sooner.
    constexpr int quietTraffic = 100;

    const juce::String statusHelpText (
        "Connect and manage VORNA devices on the network. Once connected, VORNA:app remembers the device name and its "
        "last IP address and will try to reconnect. \n\n Click and hold for 3 seconds to change the app user mode.");
    const juce::String offlineEditorHelpText ("\n\n O=OFFLINE EDITOR");
    const juce::String clockAndNetworkHelpText (
        "\n\n C=CLOCK \n - Green: Clock sync is OK. \n - Red: Clock sync error. \n\n N=NETWORK:\n - Green: Good network "
        "connection to device. \n - Orange/yellow: Network ping time too long or lost packets. \n - Red: connection "
        "lost or too slow. Check network settings.");
    const juce::String externalControlHelpText (
        "\n\n No third icon=EXT CTRL > External Devices > Mode > OFF. \n D=DiGiCo console is Init Master \n Z=VORNA is "
        "Init Master.\n X=Stand-alone Console Integration with DiGiCo Init Master \n T=Temporarily Throttling network "
        "messages. \n - Blinking Green: EXT CTRL > External Devices > Mode: Setup. \n - Solid color: EXT CTRL > "
        "External Devices > Mode: Active. \n - Blinking Red: Mode > Active but NO Mix or NO channel mappings set. \n - "
        "Red: External Device not working / lost connection. \n - Yellow: Console Link connection issues, loosing "
        "connection. \n - Green: External Device connection OK.");

    const juce::String passwordTitle ("SHOW/ADMIN PASSWORD REQUIRED");
    const juce::String passwordMessage ("Please enter the Show/Admin password to connect to this VORNA device: ");

    juce::String formatFixed (double value, int decimals)
    {
        return juce::String (value, decimals);
    }
}

//==============================================================================
juce::String MainVORNAappComponent::makeStatusHelpText (bool offlineEditor, int userMode)
{
    // In the offline editor the first light shows O, so the legend for O takes the place of the
    // one for C and N.
    return statusHelpText + (offlineEditor ? offlineEditorHelpText : clockAndNetworkHelpText)
         + (userMode >= adminMode ? externalControlHelpText : juce::String());
}

void MainVORNAappComponent::showPasswordDialog()
{
    // updateFromState calls this on each pass that finds a request pending, so an open dialog is
    // kept together with what was typed into it.
    if (passwordDialog != nullptr)
        return;

    const auto address = connection->getTargetAddress().toString();
    auto deviceName = connection->getDeviceNameForAddress (address);
    if (deviceName.isEmpty())
        deviceName = connection->getUserName();

    auto d = std::make_unique<juce::AlertWindow> (passwordTitle, passwordMessage, juce::MessageBoxIconType::QuestionIcon, this);
    d->addTextEditor ("newProcessorIP", address);
    d->addTextEditor ("newProcessorName", deviceName);
    d->addTextEditor ("newProcessorUserID", juce::String (connection->getSelectedOutput()));
    d->addTextEditor ("Password", {}, {}, (juce::juce_wchar) 0x2022);

    for (auto* name : { "newProcessorIP", "newProcessorName", "newProcessorUserID" })
        if (auto* editor = d->getTextEditor (name))
            editor->setReadOnly (true);
    // Hidden from the user, yet its text still carries the selected output along with the dialog.
    if (auto* id = d->getTextEditor ("newProcessorUserID"))
        id->setVisible (false);

    d->addButton ("Cancel", passwordCancelResult);
    d->addButton ("Online Help", passwordHelpResult);
    d->addButton ("OK", passwordOkResult, juce::KeyPress (juce::KeyPress::returnKey));

    // Its buttons end in handleDialogButton; a dialog replaced meanwhile answers nothing.
    passwordDialog = std::move (d);
    // Weak pointers, because the answer may arrive after the window or the dialog has been
    // deleted.
    juce::Component::SafePointer<MainVORNAappComponent> self (this);
    juce::Component::SafePointer<juce::Component> shown (passwordDialog.get());
    showModalDialog (passwordDialog.get(), juce::ModalCallbackFunction::create ([self, shown] (int result)
    {
        if (self != nullptr && ! ClosedDialogs::isClosed (shown.getComponent()))
            self->handlePasswordDialogResult (result);
    }), nullptr);
}

void MainVORNAappComponent::handlePasswordDialogResult (int result)
{
    handleDialogButton (result);
}

void MainVORNAappComponent::closePasswordDialog()
{
    // Left set, the request would make the next updateFromState open the dialog again. The window
    // is enabled unless the main dialog is still up, the rule that updateFromState also applies.
    pendingPasswordRequest = 0;
    passwordDialog.reset();
    juce::Component::setEnabled (mainDialog == nullptr);
}

void MainVORNAappComponent::setSnapshotLabel()
{
    // Up to personalMode the name comes from the user list; when no snapshot has the active id,
    // the button keeps its former text.
    if (connection->getTechnicianMode() <= personalMode)
    {
        auto& users = connection->getUserList();
        const int index = users.indexOfSnapshotId (users.getActiveSnapshotId());
        if (index >= 0)
            if (auto snapshot = users.getSnapshot (index))
                topBar->snapshotNameButton.setButtonText ("#" + juce::String (index + 1) + ":"
                                                    + snapshot->getStringAttribute ("Name"));
        return;
    }

    // The other modes read the connection's snapshots. If several are active the last one wins,
    // and with none the label stays " #". Numbers shown start at 1, so entry 0 named Intro reads
    // "#1:Intro".
    juce::String label (" #");
    const int count = connection->getNumSnapshots();
    for (int i = 0; i < count; ++i)
        if (auto entry = connection->getSnapshot (i))
            if (entry->getBoolValue ("Active", false))
                label = "#" + juce::String (i + 1) + ":" + entry->getValue ("Name", {});

    topBar->snapshotNameButton.setButtonText (label);
}

void MainVORNAappComponent::refreshScreens (bool force)
{
    // A simulator takes the whole refresh for itself; none of the screens below is updated while
    // it exists.
    if (simulator != nullptr)
    {
        simulator->updateElement (true);
        return;
    }

    // Until the window is laid out, these elements are refreshed whichever screen is current. Some
    // may not exist yet, hence the null test.
    if (! laidOut)
    {
        for (OscGUIElement* e : { (OscGUIElement*) getStageLayout(), (OscGUIElement*) sliderGroup.get(),
                                  (OscGUIElement*) masterVolume.get(), (OscGUIElement*) demoControl.get() })
            if (e != nullptr)
                e->updateElement (true);
        userMenu->refreshState (true);
        return;
    }

    rebuildMixButtons();
    if (force)
        updateScreenVisibility (false);

    // Once laid out, just the elements of the current screen are refreshed, and after the switch
    // the master volume for whichever screen it is. A screen without a case of its own is treated
    // as the screen saver.
    switch (currentScreen)
    {
        case configScreen: userMenu->refreshState (true); break;
        case stageScreen:
            if (auto* stage = getStageLayout())
                stage->updateElement (true);
            demoControl->updateElement (true);
            break;
        case fadersScreen:
            sliderGroup->updateElement (true);
            demoControl->updateElement (true);
            break;
        case meterScreen: levelOverview->updateElement (true); break;
        case groupScreen: groupLevels->updateElement (true); break;
        default: screenSaver->updateElement (true); break;
    }

    masterVolume->updateElement (true);
}

void MainVORNAappComponent::runAutomaticConsoleImport()
{
    // State 8 starts timer 11 through scheduleDelayedRemap, so this test holds state 9 until that
    // timer has stopped; the next pass then ends the sequence at 0. States below 8 are left alone.
    if (isTimerRunning (21) || isTimerRunning (11))
        return;

    const auto logStep = [] (const juce::String& to) { VornaLog::write (" automaticDiGiCoImport going to " + to); };

    if (autoDiGiCoImportState == 8)
    {
        autoDiGiCoImportState = 9;
        logStep ("9");
        setDigiSyncMaster (2);
        scheduleDelayedRemap (500);
        connection->setTechnicianMode (remoteMode);
        connection->notify();
    }
    else if (autoDiGiCoImportState == 9)
    {
        logStep ("0");
        autoDiGiCoImportState = 0;
    }
    else if (autoDiGiCoImportState > 9)
    {
        VornaLog::write (" automaticDiGiCoImport this should not have happened! autoDiGiCoMapState:"
                         + juce::String (autoDiGiCoImportState));
    }
}

void MainVORNAappComponent::refreshFirmwareProgress()
{
    if (! connection->isConnected())
    {
        // With the bar at 100, the first connected pass goes to the finished branch below, where
        // progress texts left on the unit are cleared.
        updatePageProgress = 100.0;
        return;
    }

    // Two thirds of the bar belong to the steps before the download, the last third to it.
    const double d = getFirmwareDownloadProgress();
    double p = 0.0;
    if (d > 0.0)
    {
        // A download at 50 gives 82.67. Even 100 gives 99.33, below the 99.9 that counts as
        // finished, so the download figure alone does not end the update.
        p = 66.0 + d / 3.0;
        updatePageProgress = p;
    }

    const double w = updatePageProgress;
    const double unitProgress = getFirmwareUpdateProgress();

    if (w > 0.0)
    {
        if (w >= 99.9)
        {
            // The update is done: the next one reports from 0 again.
            lastFirmwareProgressSent = 0.0f;
            // Sent just while the unit still reports progress, so a finished update does not clear
            // the texts again on each pass.
            if (unitProgress > 0.001)
            {
                sendToUnit (makeHardwareSetPropertyTextMessage ("JQZUpdateProgress", {}));
                sendToUnit (makeHardwareSetPropertyTextMessage ("JQZUpdateTime", {}));
            }
            return;
        }

        // A bar that has moved back belongs to a new run. Without this reset its values would stay
        // below the old mark and not be sent.
        if (w < lastFirmwareProgressSent)
            lastFirmwareProgressSent = 0.0f;

        // Thins out the messages: after 70 was sent, 70.8 waits and 71.2 goes out, provided that
        // it is also more than 1 away from the unit's own figure.
        if (std::abs (w - unitProgress) > 1.0 && w > lastFirmwareProgressSent + 1.0)
        {
            lastFirmwareProgressSent = (float) w;
            sendToUnit (makeHardwareSetPropertyTextMessage ("JQZUpdateProgress", formatFixed (w, 2).toRawUTF8()));
            sendToUnit (makeHardwareSetPropertyTextMessage ("JQZUpdateTime", juce::Time::getCurrentTime().toString (true, true).toRawUTF8()));
        }
        return;
    }

    // Reached while this window's own bar stands at 0, so the notice shows the progress reported
    // by the unit. p is still 0 here, as a running download would have raised the bar and returned
    // above.
    if (isFirmwareUpdateRunning())
        showConfirmation ("<WARN> OTA Update in progress. " + formatFixed (juce::jmax (p, unitProgress), 1) + "%", false,
                          true);
}

void MainVORNAappComponent::updateFromState (bool force)
{
    // A pending password request or demo stage keeps its flag through the resize and is served by
    // a later pass.
    if (delayedResizer.isTimerRunning())
        return;

    updateHelpMode();

    if (force)
        setHelpTooltip (topBar->statusButton, makeStatusHelpText (connection->isOfflineEditor(), connection->getTechnicianMode()),
                        {}, 0.0f);

    // Lowered before the screens are refreshed, so that they are drawn for the mode that now
    // holds.
    if (connection->getTechnicianMode() > adminMode && isTechnicianModeRefreshed (false))
        connection->setTechnicianMode (adminMode);

    if (pendingPasswordRequest.load() != 0)
    {
        // Off the message thread, a component may be built just under this lock. It is refused
        // when the calling thread is asked to stop; the request then stays pending and the rest of
        // the pass is skipped.
        const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());
        if (! mml.lockWasGained())
            return;
        showPasswordDialog();
    }

    deliverConsoleQueue();

    if (demoStagePending && connection->isConnected())
    {
        // The first connection settles the request either way: a demo leads to the stage, a real
        // unit leaves the screen as it is.
        demoStagePending = false;
        if (connection->isDemoMode())
            setCurrentScreen (stageScreen);
    }

    // Catches the stage still being shown when a control surface connects, which isScreenAllowed
    // refuses.
    if (! isScreenAllowed (currentScreen))
        setCurrentScreen (configScreen);
    updateSoloStates();
    updateScreenButtons();
    juce::Component::setEnabled (passwordDialog == nullptr && mainDialog == nullptr);

    {
        const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());
        if (! mml.lockWasGained())
            return;

        if (connection->isConnected())
        {
            setSnapshotLabel();

            if (isUserIdle() && screenSaverEnabled)
            {
                // The saver's own screen must not be stored, or the screen to return to would be
                // lost on the second idle pass. currentScreen is set directly, because
                // setCurrentScreen would start another refresh from inside this one.
                if (currentScreen != screenSaverScreen)
                    savedScreen = currentScreen;
                currentScreen = screenSaverScreen;
                screenSaver->setVisible (true);
                screenSaver->toFront (false);
            }

            refreshScreens (force);
        }
        else
        {
            userMenu->refreshState (true);
            updateScreenVisibility (false);
            if (simulator != nullptr)
                simulator->updateElement (true);
        }

        if (force)
            updateConfigButtonIcon();

        for (auto& element : registeredElements)
            if (auto* e = element.get())
                e->updateElement (true);

        // Elements deleted since they registered read as null. They are erased after the loop, as
        // erasing within it would invalidate its iterators.
        registeredElements.erase (std::remove_if (registeredElements.begin(), registeredElements.end(),
                                                  [] (const juce::WeakReference<OscGUIElement>& e) { return e.get() == nullptr; }),
                                  registeredElements.end());
    }

    runAutomaticConsoleImport();
    refreshFirmwareProgress();
}

//==============================================================================
void MainVORNAappComponent::updateNetworkIndicator()
{
    auto& status = topBar->statusButton;
    auto& s = timerState;

    if (isOfflineEditor())
    {
        status.setIndicatorValue (0, getOfflineEditorColour(), false);
        status.setIndicatorText (0, "O", false);
        return;
    }

    // Read once, so that the colour, the log line and the packet limit rest on the same figures.
    const float L = s.lossRate.load(), R = s.pingTime.load();
    const auto describe = [&] (const char* prefix)
    {
        VornaLog::write (juce::String (prefix) + "Loss rate is " + juce::String (L) + " roundTrip is " + juce::String (R)
                         + " backlog is " + juce::String (getNumPendingOscJobs()));
    };

    // Both figures must lie under a step's limits. A loss of 30 with a round trip of 200 gets the
    // info colour, a loss of 10 with 1500 the warning colour, and a loss of 80 the error colour
    // however quick the round trip is.
    if (L < 25.0f && R < 500.0f)
    {
        status.setIndicatorValue (0, getLockedColour(), false);
    }
    else if (R < 1000.0f && L < 50.0f)
    {
        status.setIndicatorValue (0, getInfoColour(), false);
        describe ("INFO: ");
    }
    else if (R < 3000.0f && L < 75.0f)
    {
        status.setIndicatorValue (0, getWarningColour(), false);
        describe ("CRITICAL: ");
    }
    else
    {
        status.setIndicatorValue (0, getErrorColour(), false);
        describe ("ERROR: ");
    }

    // While timer 7 runs, the light shows T and the packet limit is not recalculated, as the
    // return below skips that step.
    if (isTimerRunning (7))
    {
        status.setIndicatorText (0, "T", false);

        // The pending jobs count the connection's outgoing queues and every remote's jobs.
        if (getNumPendingOscJobs() < quietTraffic && getTimerInterval (7) > 1000)
            startTimer (7, 1000);
        return;
    }

    if (applyPacketLimitForRoundTrip (R))
        status.setIndicatorText (0, "N", false);
    else
        status.setIndicatorText (0, {}, false);
}

void MainVORNAappComponent::updateExternalIndicator (bool technician)
{
    auto& status = topBar->statusButton;
    const int mode = connection->getTechnicianMode();

    // Without a console link to report on, the light is taken away altogether; a later call adds
    // it again below.
    if (mode < adminMode || getNumRemoteControlledDevices() == 0 || isMidiRemoteActive())
    {
        status.removeThirdIndicator();
        return;
    }

    if (status.getNumIndicators() < 3)
    {
        status.setIndicatorValue (2, getErrorColour(), true);
        status.setIndicatorText (2, {}, true);
    }

    if (RemoteDeviceList::size() == 0)
    {
        status.setIndicatorValue (2, getErrorColour(), false);
        status.setIndicatorText (2, "D", false);
        return;
    }

    const ReadLockTryGuard guard (RemoteDeviceList::getLock(), statusLockMs);
    if (! guard.isEntered())
        return;

    const int n = RemoteDeviceList::size();
    auto col = getErrorColour();

    if (! technician)
    {
        // The freshest contact counts, so t is the largest of the console's counter and those of
        // the devices.
        int t = getConsoleTimeoutCounter();
        for (int i = 0; i < n; ++i)
            if (auto* r = getRemoteDevice (i))
                t = juce::jmax (t, r->getTimeoutCounter());

        // A counter of 30 gives the locked colour, 10 the info colour, 6 the warning colour and 4
        // the error colour.
        col = t > 24 ? getLockedColour() : t > 8 ? getInfoColour() : t > 4 ? getWarningColour() : getErrorColour();
        if (t == 0)
            setConsoleTimeoutCounter (-1);

        // A call that finds 26 leaves 24 in each device, and the value stops at -1. New contact
        // has to raise the counters again.
        const int next = juce::jmax (t - 2, -1);
        for (int i = 0; i < n; ++i)
            if (auto* r = getRemoteDevice (i))
            {
                r->setVariable ("TimeoutCounter", juce::String (next));
                r->setConsoleActivityCounter (next);
                // Stored because the technician branch does no counting of its own and shows the
                // LEDColor it finds in the first device.
                r->setVariable ("LEDColor", col.toString());
            }

        // Contact after a silent spell: the previous pass had 0 or less and this one has more than
        // 12. lastExternalTimeout takes the new value right after, so the devices are initialised
        // once per return and not on each pass.
        if (lastExternalTimeout <= 0 && t > 12)
        {
            col = getTextColour();
            reinitRemoteDevices();
        }
        lastExternalTimeout = t;
    }
    else if (auto* first = getRemoteDevice (0))
    {
        const auto led = first->getVariable ("LEDColor", {});
        if (led.isNotEmpty())
            col = juce::Colour::fromString (led);
    }

    const int direction = getDigiSyncDirection();
    // Blinks by comparing with what is shown: a colour already up is swapped for grey, and the
    // next pass, finding grey, puts the colour back.
    if (direction == 1 && status.getIndicatorColour (2) == col)
        col = juce::Colour (0xff808080);

    const bool lite = getOscTemplate().contains ("lite");
    for (int i = 0; i < n; ++i)
        if (auto* r = getRemoteDevice (i))
        {
            const int inputs = r->countMappedInputs(), outputs = r->countMappedOutputs();
            // The same alternation, here with the error colour, for a device without input
            // mappings, or without output mappings unless the template is a lite one. While the
            // underlying colour holds steady, the log line comes on every second pass.
            if ((inputs == 0 || (outputs == 0 && ! lite)) && status.getIndicatorColour (2) == col)
            {
                if (direction >= 2)
                    VornaLog::write ("CRITICAL: RemoteControl active but blinking. ID: " + juce::String (i + 1)
                                     + ". Sync Mode: " + juce::String (direction) + ". Active Input Mappings: "
                                     + juce::String (inputs) + ". Active OutputMappings: " + juce::String (outputs));
                col = getErrorColour();
            }
            r->setVariable ("ActiveInputMappings", juce::String (inputs));
            r->setVariable ("ActiveOutputMappings", juce::String (outputs));
        }

    // The technician case is tested first, so X hides Z and D. R remains for any other sync
    // master.
    juce::String text ("R");
    if (technician)
        text = "X";
    else if (getDigiSyncMaster() == 1)
        text = "Z";
    else if (getDigiSyncMaster() == 2)
        text = "D";

    // A translator that has heard nothing of its processor's maps asks again, at most every 2 s.
    const auto nowMs = VornaTime::currentTimeMillis();
    for (int i = 0; i < n; ++i)
        if (auto* r = getRemoteDevice (i))
        {
            // applyUserLists fills ReceivedSomething once a user-list state with RemoteSettings
            // comes in. After that, maps loaded 2 seconds ago or earlier are due again, except in
            // mapping mode 2.
            const bool due = r->getVariable ("ReceivedSomething", {}).isEmpty()
                             || (nowMs - r->getMapLoadTime() >= 2000 && getDigiMappingMode() != 2);
            if (! due || nowMs - r->getVariable ("MapRetry", "0").getLargeIntValue() <= 2000)
                continue;

            // Noted before the requests go out, so the next passes skip this device for 2 seconds.
            // The default of "0" lets the very first request through.
            r->setVariable ("MapRetry", juce::String (nowMs));
            const auto processor = r->getDeviceAddress();
            connection->searchForServers (true, processor.toString(), false);
            connection->sendMessage (processor, r->getDevicePort() > 0 ? r->getDevicePort() : RscOSCDevice::engineReceivePort,
                                     ConnectionMessages::makeRequestUserInfoMessage (connection->isUsingCompression()));
            connection->requestUserInfo (true);
        }

    // A translator whose first timer stopped is started again.
    if (! technician && ! isMidiRemoteActive())
        for (int i = 0; i < n; ++i)
            if (auto* r = getRemoteDevice (i); r != nullptr && ! r->juce::MultiTimer::isTimerRunning (1))
            {
                // A device with at least two timer intervals is initialised by itself; with fewer,
                // the whole link is started again.
                if (r->getNumTimerIntervals() >= 2)
                    r->runInit();
                else
                    startConsoleLink (true);
            }

    status.setIndicatorValue (2, col, false);
    status.setIndicatorText (2, text, false);
}

void MainVORNAappComponent::updateIndicators()
{
    auto& status = topBar->statusButton;

    if (! connection->isConnected())
    {
        status.setIndicatorValue (0, getErrorColour(), false);
        return;
    }

    // While a progress bar exists, the lights stay as they were last set.
    if (progressBar != nullptr)
        return;

    // Done before the status lock is asked for, so the network light is updated even when that
    // lock times out.
    updateNetworkIndicator();

    const ReadLockTryGuard guard (getStatusLock(), statusLockMs);
    if (! guard.isEntered())
    {
        logTimeout (__LINE__);
        return;
    }

    const auto* statusChild = ownedStatusXml != nullptr ? ownedStatusXml->getChildByName ("Status") : nullptr;
    // Without a Router entry the status counts as incomplete, so each pass asks for an update
    // until one brings it.
    if (statusChild == nullptr || statusChild->getChildByAttribute ("Name", "Router") == nullptr)
        sendStatusUpdateRequest();

    if (isClockStatusShown())
    {
        if (isClockLocked() || connection->isDemoMode())
        {
            status.setIndicatorValue (1, getLockedColour(), false);
        }
        else
        {
            // Read before the light is set, so the notice goes with the change to red and not with
            // each pass that stays red. None is shown within 5 seconds of a clock selection.
            const bool wasRed = status.getIndicatorColour (1) == getErrorColour();
            status.setIndicatorValue (1, getErrorColour(), false);
            if (! wasRed && connection->getTechnicianMode() >= 30
                && VornaTime::currentTimeMillis() - getLastClockSelectionTime() > 5000)
                showConfirmation ("CLOCK ERROR: " + getClockStatusText() + "\nCheck CONFIG > ROUTING for details.", true,
                                  false);
        }
    }
    else
    {
        status.setIndicatorValue (1, juce::Colours::transparentBlack, false);
    }

    auto* bound = getUser();
    bool muted = false;
    if (bound != nullptr)
    {
        auto& list = bound->getChannelSettingsList();
        // A muted channel counts just when it is also visible. Without a bound mix, muted stays
        // false and both lights below turn transparent.
        for (int i = 0; i < list.size(); ++i)
            if (auto* c = list.getChannel (i))
                muted = muted || (c->isMuted() && c->isVisible());
    }
    topBar->mixStateButton.setIndicatorValue (0, bound != nullptr && bound->isSoloActive() ? getSoloColour()
                                                                                           : juce::Colours::transparentBlack, false);
    topBar->mixStateButton.setIndicatorValue (1, muted ? getMuteColour() : juce::Colours::transparentBlack, false);

    const bool technician = isTechnicianModeRefreshed (false);
    // The running devices do not match the configured number. With none configured and a mode
    // above adminMode, the link is stopped and the mode falls back to adminMode; otherwise the
    // link is started again.
    if (RemoteDeviceList::size() != getNumRemoteControlledDevices())
    {
        if (getNumRemoteControlledDevices() == 0 && connection->getTechnicianMode() > adminMode)
        {
            if (RemoteDeviceList::size() > 0)
                VornaLog::write ("INFO: STOPPING REMOTE: MainVORNAappComponent:" + juce::String (__LINE__));
            stopRemoteDevices();
            connection->setTechnicianMode (adminMode);
        }
        else
        {
            VornaLog::write ("CRITICAL: Restarting Remote: " + juce::String (RemoteDeviceList::size()) + " vs "
                             + juce::String (connection->getNumSecondaryDevices()));
            startConsoleLink (false);
        }
    }

    // Comes after the correction above, so that the third light is worked out from the devices
    // running now.
    updateExternalIndicator (technician);
    status.setTooltip ("OK");
}
