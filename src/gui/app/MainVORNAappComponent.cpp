/*
 * Builds and takes down one application window and offers the process-wide functions that find
 * such windows. The constructor first creates the connection, user and device records, then the
 * screens, and starts the receive server once the address prefixes are set; dialogs, timers and
 * the status tree follow. The destructor first cuts off what may still call in, waits for the
 * handler's running job, and then deletes what that job could have touched, with the connection
 * near the end. Windows share the last bound receive port, from which a further window derives its
 * own port and title.
 */
#include "MainVORNAappComponent.h"

#include "ConfirmationDialogComponent.h"
#include "ScreenSaver.h"
#include "VORNAappWindow.h"
#include "WindowTopBar.h"
#include "gui/mix/GroupLevels.h"
#include "gui/mix/LevelOverview.h"
#include "gui/mix/SliderGroup.h"
#include "gui/mix/StageLayout.h"
#include "gui/presets/DemoControl.h"
#include "gui/toolkit/MasterVolumeSlider.h"
#include "gui/toolkit/TutorialComponent.h"
#include "panel/controllerGUI.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/MainComponentRegistry.h"
#include "messaging/AppSettings.h"
#include "messaging/CodeTexts.h"
#include "messaging/RscLockGuards.h"
#include "messaging/SerialNumbers.h"
#include "messaging/TimedFileLogger.h"
#include "messaging/VornaLog.h"
#include "gui/config/UserMenu.h"
#include "gui/status/StatusScreen.h"
#include "messaging/VornaTime.h"
#include "messaging/DataFolders.h"
#include "messaging/VersionNumbers.h"
#include "gui/toolkit/UpdateInfo.h"
#include "server/RscOSCDevice.h"
#include "server/RscOSCDeviceListAdvanced.h"
#include "gui/toolkit/InfoImageButton.h"
#include "gui/toolkit/RscDrawableButton.h"
#include "model/RscUser.h"
#include "model/RscUserList.h"
#include "remote/RscOSCRemoteDevice.h"

#include <atomic>
#include <cmath>

namespace
{
    // Upper bound of the destructor's timer loop. A timer with a higher id would not be stopped
    // there, so this must follow the highest id in use.
    constexpr int highestTimerId = MainVORNAappComponent::knownMixRefreshTimer;
    constexpr int serverPriority = 10;
    constexpr int serverStopMs = 1200;
    constexpr int highestPort = 65535;
    constexpr int sendDrainWaitMs = 1000;

    // Starts one below the first port, so "last port + 1" gives 9111 even before a window has
    // bound one.
    std::atomic<int> lastReceivePort { MainVORNAappComponent::firstReceivePort - 1 };

    constexpr const char* localUserName = "Lostrepane";
    constexpr int localUserInputs = 6;
    constexpr const char* releaseNotesKey = "lastReleastNotesShownAtVersion";
    constexpr int releaseNotesVersion = 20865;

    // A positive finite number from the settings, else the default with a line.
    float readPositiveSetting (juce::PropertiesFile& settings, const char* key, float fallback)
    {
        // A missing key is the normal case and gives the default silently; the warning below is
        // for a value that is present but unusable.
        if (! settings.containsKey (key))
            return fallback;

        const auto text = settings.getValue (key).trim();
        const auto value = text.getDoubleValue();
        // getDoubleValue reads a leading number and ignores what follows, so "12abc" would pass as
        // 12 without the character check. "2.5e3" gives 2500, while "0", "-3" and an empty text
        // fail the test for a value above 0.
        if (text.containsOnly ("0123456789.-+eE") && std::isfinite (value) && value > 0.0)
            return (float) value;

        VornaLog::write ("WARNING: the setting " + juce::String (key) + " \"" + text + "\" is not a positive number; "
                         "using " + juce::String (fallback));
        return fallback;
    }

    MainVORNAappComponent::ConfirmationQuestion& getQuestionForTesting()
    {
        // One function for all windows, created at first use. While it is empty,
        // askForConfirmation shows the real dialog.
        static MainVORNAappComponent::ConfirmationQuestion question;
        return question;
    }
}

//==============================================================================
void addMainComponent (MainVORNAappComponent* component)
{
    // The connection is dereferenced here, so it must already exist; the constructor creates it in
    // its initialiser list, before it registers the window.
    if (component != nullptr)
        MainComponentRegistry::add (*component, *component, &component->getConnection());
}

int removeMainComponent (MainVORNAappComponent* component)
{
    return component != nullptr ? MainComponentRegistry::remove (*component) : 0;
}

int getNumMainComponents()
{
    return MainComponentRegistry::size();
}

juce::Component::SafePointer<MainVORNAappComponent> getMainComponentAt (int index)
{
    // The safe pointer turns null when the window is deleted, so a caller may keep it but has to
    // test it before each use.
    return juce::Component::SafePointer<MainVORNAappComponent> (MainComponentRegistry::at (index));
}

MainVORNAappComponent* toMainComponent (const juce::Component::SafePointer<MainVORNAappComponent>& reference)
{
    return reference.getComponent();
}

//==============================================================================
juce::StringArray MainVORNAappComponent::getInitialAddressPrefixes()
{
    // The order counts: the constructor sets the first entry as the handler's prefix and adds the
    // others to it.
    return { "/VORNAapp", "/VORNAgorvel", "/Vg", "/VORNAGUI", "/Vq", "/dev/input", "/ZX/console", "/ZX/enable",
             "/ZX/session/load", "/ZX/session/!", "/Snapshots" };
}

int MainVORNAappComponent::getLastReceivePort() noexcept
{
    return lastReceivePort.load();
}

MainVORNAappComponent::MainVORNAappComponent (bool isFirstWindow, int receivePort)
    : OscMessageHandler ("GUI-OSC"),
      firstWindow (isFirstWindow),
      connection (std::make_unique<OscMsgSenderAdvanced>()),
      senderClassifier (connection.get()),
      delayedResizer ([this] { layoutComponents(); })
{
    // A second, non-owning pointer to the connection. The destructor clears it just before it
    // deletes the connection.
    sender = connection.get();

    // A translator's broken dictionary rule is shown in every window, on the message thread.
    RscOSCRemoteDevice::setConfirmationHook ([] (const juce::String& text)
    {
        // The text is captured by value because the call runs later. Neither lambda captures the
        // window, so the hook stays valid after this window is gone.
        juce::MessageManager::callAsync ([text] { showConfirmationEverywhere (text); });
    });

    currentScreen = configScreen;
    deviceList = std::make_unique<RscOSCDeviceListAdvanced> (1);
    deviceList->startCleanupTimer();
    receiveServer = std::make_unique<OSCServer> (true);

    // Collected logs of an earlier run are not sent again.
    {
        // If the folder is a symbolic link, the link itself is removed and its target keeps its
        // files. In a real folder the false argument keeps the deletion from following links
        // inside it.
        const auto collected = getCollectedLogsFolder();
        if (collected.isSymbolicLink())
            collected.deleteFile();
        else
            collected.deleteRecursively (false);
        collected.createDirectory();
    }

    // The window is in the registry from here on, while its screens, top bar and dialogs are still
    // null. Code that walks the registry during construction has to expect that.
    addMainComponent (this);

    if (getUpdateInfoFile().existsAsFile())
        getUpdateInfo()->removeValue (UpdateInfoKeys::lastOnline);

    // One log for the process: the first window creates it, further ones add their line.
    sharedLogger = TimedFileLogger::acquireApplicationLogger (connection->getUuid());

    // No message that reaches the window is dropped as a repeat.
    setDismissSuperseded (false);

    // The user has to exist before createScreens and addDevice, which both pass getUser() on.
    setUser (connection->getUserList().addUser ("User 1"));

    // The device record keeps a plain pointer to this user, so the user is made first, and the
    // destructor drops the record before the user. The atomic store lets a thread that loads the
    // record atomically see either the old or the new one, never a half-written pointer.
    localUser = std::make_unique<RscUser> (localUserName);
    localUser->getChannelSettingsList().setNumberOfInputs (localUserInputs);
    std::atomic_store (&localDeviceRecord,
                       std::make_shared<RscOSCDevice> (juce::IPAddress ("127.0.0.1"), RscOSCDevice::engineReceivePort,
                                                       juce::String(), "VORNA:app", localUser.get()));

    addKeyListener (this);
    OscGUIElement::setGuiTestModeActive (false);
    connection->addConnectionChangeListener (this);
    connection->getUuid();

    setLookAndFeel (&lookAndFeel);
    // The first window's look also becomes the default, which reaches components outside any
    // window's hierarchy. A further window must not replace it, since its look-and-feel dies with
    // it.
    if (firstWindow)
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    // Needed before createScreens, which uses the bar's mix-switch viewport and arrow hint.
    topBar = std::make_unique<WindowTopBar> (connection.get());
    createScreens();

    auto prefixes = getInitialAddressPrefixes();
    setAddressPrefix (prefixes[0]);
    for (int i = 1; i < prefixes.size(); ++i)
        addAddressPrefix (prefixes[i]);

    // Messages can arrive as soon as the server runs, so it starts after the user, the screens and
    // the full prefix list are in place.
    receiveServer->setPortAndAddHandler (this, receivePort);
    receiveServer->start (serverPriority);

    // Read back from the server and not taken from the argument, so the device list, the
    // connection and the next window's port follow what the server reports.
    const auto boundPort = receiveServer->getPort();
    lastReceivePort = boundPort;

    deviceList->addDevice (std::make_shared<RscOSCDevice> (juce::IPAddress ("127.0.0.1"), boundPort, "local",
                                                           "VORNAgorvel", getUser()));
    connection->setReceivePort (boundPort);

    // The first window on its own port may open the configured extra port; a window on any
    // other port is a client of its own for the processors.
    if (boundPort == firstReceivePort)
    {
        // 0 means that no extra port is configured and passes silently. 1 to 65535 is opened; a
        // value such as -1 or 70000 is logged and ignored.
        const int custom = getCustomReceivePortSetting();
        if (custom > 0 && custom <= highestPort)
            openCustomReceivePort (custom);
        else if (custom != 0)
            VornaLog::write ("WARNING: the setting customReceivePort " + juce::String (custom)
                             + " is not a port; no extra receive port is opened");
    }
    else
    {
        connection->createUuid();
    }

    updateCheck = std::make_unique<UpdateCheck> (*this, [this] (const juce::String& text) { showConfirmation (text, false, true); });
    receivedTransfers = std::make_unique<ReceivedTransfers> (
        *connection, senderClassifier,
        ReceivedTransfers::Hooks { [this] (const juce::String& text, bool isError) { showConfirmation (text, isError, false); },
                                   // Read on the handler's thread: the INFO page keeps the flag.
                                   [this]
                                   {
                                       // Without a user menu or its status screen the page counts
                                       // as not showing.
                                       auto* page = userMenu != nullptr ? userMenu->getStatusScreen() : nullptr;
                                       return page != nullptr && page->isPageShowing();
                                   },
                                   {}, {}, {} });
    // The preset page is reached by the show-list answers: it is wired once their receiver exists.
    createPresetPage();

    createTopBarButtons();
    topBar->keyboardShortcutButton.getProperties().set ("Tooltip", makeShortcutHelpText (connection->getTechnicianMode()));

    confirmationDialog = ConfirmationDialogComponent::createForWindow (connection.get());
    addAndMakeVisible (*confirmationDialog);
    confirmationDialog->setVisible (false);

    // Timer 1 applies the queued device states, timer 3 updates the top bar's indicators and timer
    // 10 steps the update check. Their callbacks come through the message loop, so they find the
    // window's members built.
    startTimer (1, 500);
    startTimer (3, 500);
    startTimer (2, 30000);
    startTimer (10, 1000);

    // The age of the last meter message counts from now; the initial 0 would look like a very old
    // message.
    timerState.lastMeterTime = VornaTime::getApproximateMillisecondCounter();
    layoutComponents();
    screenSaverEnabled = screenSaver->isEnabled();
    noteUserActivity();

    userMenu->setVisible (false);
    // The toFront calls from here on build the stacking order: the stage, above it the demo
    // control, then the screen saver and last the arrow hint. False leaves the keyboard focus
    // where it is.
    if (auto* stage = getStageLayout())
    {
        stage->setVisible (true);
        stage->toFront (false);
    }
    demoControl->toFront (false);

    connection->setConnectionState (false, true, {});

    // Set after the layout pass above, so these two values replace what that pass stored until the
    // next one runs.
    metrics.topBarHeight = 47;
    metrics.buttonRowHeight = 1;
    screenSaver->toFront (false);
    OscGUIElement::setMainWindowCreated (true);

    // One tree per window, owned here and lent as a plain pointer to the screen saver, the overlay
    // and the menu. It therefore has to outlive them, and the destructor frees it after they are
    // gone.
    ownedStatusXml = std::make_unique<juce::XmlElement> ("VORNA:gorvel");
    setStatusXml (ownedStatusXml.get());
    screenSaver->setStatusXml (ownedStatusXml.get());
    confirmationDialog->setStatusXml (ownedStatusXml.get());
    userMenu->setStatusXml (ownedStatusXml.get());

    updateScreenButtons();
    updateFromState (true);
    connection->setConnectionState (false, true, {});

    topBar->arrowHint.setFill (getTextColour());
    topBar->arrowHint.toFront (false);
    toFront (true);
    connectMixViews();

    VornaLog::write ("CRITICAL: VORNA:app running on " + getDeviceTypeName (getDeviceTypeFromSerial ({})) + " "
                     + getOwnSerial());

    auto* settings = getAppSettings();
    timerState.throttlingLinFactor = readPositiveSetting (*settings, "ThrottlingLinFactor", 100000.0f);
    timerState.throttlingExpFactor = readPositiveSetting (*settings, "ThrottlingExpFactor", 2.0f);

    // A first run, with no UserID stored, gets the wizard. Storing the running version as already
    // shown also keeps the release notes from following it, provided that version is at least
    // releaseNotesVersion.
    if (settings->getBoolValue ("runningAppFirstTime", true) && settings->getIntValue ("UserID", -1) == -1)
    {
        settings->setValue (releaseNotesKey, VornaVersion::versionNumber);
        timerState.firstRunWizardPending = true;
    }
    // A missing entry counts as 0. A stored 20864 makes the notes pending, 20865 does not.
    timerState.releaseNotesPending = settings->getIntValue (releaseNotesKey, 0) < releaseNotesVersion;

    startUserMode = connection->getTechnicianMode();
    settings->setValue ("AllowRemoteAdmin", true);

    // The largest int is a delay of almost 25 days, which in practice keeps tooltips from
    // appearing by themselves.
    if (auto* tooltips = getTooltipWindow())
        tooltips->setMillisecondsBeforeTipAppears (std::numeric_limits<int>::max());
}

MainVORNAappComponent::~MainVORNAappComponent()
{
    // 1-4: nothing calls in any more: registry, timers, remotes, receive thread, handler.
    removeMainComponent (this);
    closeLogWindow();
    if (connection != nullptr)
        connection->removeConnectionChangeListener (this);

    // Ids 0 to 24 inclusive; stopping a timer that never ran does nothing. The delayed resizer is
    // a separate timer whose callback captures this window, so it is stopped as well.
    for (int id = 0; id <= highestTimerId; ++id)
        stopTimer (id);
    delayedResizer.stopTimer();

    // The links may still report on their threads: the listener forgets the window first.
    detachRemoteListener();
    if (remoteListener != nullptr)
        stopRemoteDevices();

    // This is just the request to end. The servers are stopped further down, so their threads can
    // wind down while the steps between run.
    receiveServer->signalThreadShouldExit();
    if (customReceiveServer != nullptr)
        customReceiveServer->signalThreadShouldExit();
    // The qualified name is needed because juce::Component has a setEnabled too, which would
    // merely disable the window's controls. The handler is closed first and its oldest waiting job
    // dismissed after that.
    OscMessageHandler::setEnabled (false);
    dismissOldestIncoming (false);

    // Has to happen while the connection still sends; the message goes out during the bounded wait
    // further down.
    if (cueMode != 0)
        stopMonitorLink();

    removeKeyListener (this);
    removeComponentListener (this);

    // A job still running on "GUI-OSC" may reach the local mix, the screens and the users
    // deleted below: nothing of those goes before it has ended (a wait of its for the
    // message-manager lock gives up at once).
    while (! stopRunningJob (handlerStopWaitMs))
        VornaLog::write ("ERROR: GUI-OSC still runs a job at teardown");

    // The record points to localUser, so it is cleared before the user is deleted.
    std::atomic_store (&localDeviceRecord, std::shared_ptr<RscOSCDevice>());
    localUser.reset();

    // The windows go before their components, which they show but do not own. An entry whose
    // window the user has already closed is null, and deleting null does nothing. Clearing the
    // components then runs this same destructor for each of them.
    for (auto& window : furtherWindows)
        delete window.getComponent();
    furtherWindows.clear();
    furtherComponents.clear();

    consoleQueue.clear();

    if (progressBar != nullptr)
        removeChildComponent (progressBar.get());
    progressBar.reset();

    // 7: screens and buttons.
    ownStage.reset();
    sliderGroup.reset();
    masterVolume.reset();
    demoControl.reset();
    userMenu.reset();
    confirmationDialog.reset();
    screenSaver.reset();
    levelOverview.reset();
    configButton.reset();
    stageButton.reset();
    fadersButton.reset();
    meterButton.reset();
    groupLevels.reset();

    // 8: queued XML, the window's device list, the remaining owned components.
    for (auto q : { StateQueue::statusUpdates, StateQueue::frontPanelStatus, StateQueue::userLists,
                    StateQueue::localUserLists })
    {
        auto& queue = getQueue (q);
        const RscLockTryGuard guard (queue.lock, 2000);
        queue.elements.clear();
    }
    // The devices refer to this window's users, so they are dropped before the user list is
    // cleared below. The list object itself goes at the very end.
    deviceList->clearDevices();
    topBar.reset();
    enableHelpButton.reset();
    tutorial.reset();
    // Goes through the setter and not a plain reset, because the setter swaps the pointer under
    // the simulator's lock, which key hand-overs from the OSC worker thread also hold.
    setSimulator (nullptr);

    // 9: the users, then the send thread, once what is queued (such as the cue's end) has
    // gone out or a bounded time has passed.
    if (connection != nullptr)
    {
        // The unsigned subtraction stays right when the millisecond counter wraps: from 4294967290
        // to 10 is 16 ms. Messages still queued and those just being sent both count, and after
        // 1000 ms the teardown goes on regardless.
        const auto drainStart = juce::Time::getMillisecondCounter();
        while ((connection->getNumQueued() > 0 || connection->getNumBeingSent() > 0)
               && (int) (juce::Time::getMillisecondCounter() - drainStart) < sendDrainWaitMs)
            juce::Thread::sleep (5);

        connection->getUserList().clear();
        // The flag is set before the notify, so a send thread woken from its wait finds it and
        // ends.
        connection->signalThreadShouldExit();
        connection->notify();
    }

    // 10: dialogs and service windows.
    serviceWindow.reset();
    // The views are owned by this window and go after the service window above, which may be
    // showing one of them.
    logView.reset();
    statisticsView.reset();
    deviceSelector.reset();
    audioTest.reset();
    passwordDialog.reset();
    mainDialog.reset();
    serviceDialog.reset();
    wizardModeButtons.clear();

    // 11: the receive servers.
    if (customReceiveServer != nullptr)
        customReceiveServer->stop (serverStopMs);
    // The servers deliver to this object as their handler, so they are stopped, with 1200 ms
    // allowed for each, before the handler itself shuts down.
    receiveServer->stop (serverStopMs);
    shutDownHandler();
    customReceiveServer.reset();

    setStatusXml (nullptr);
    if (userMenu != nullptr)
        if (auto* info = userMenu->getStatusScreen())
            info->setStatusXml (nullptr);
    ownedStatusXml.reset();

    // 12-13: each window saves the settings; the last one lets go of the log and settings.
    sharedLogger.reset();
    // This window left the registry at the start of the destructor, so 0 means that it was the
    // last one.
    if (getNumMainComponents() == 0)
        saveAppSettingsAtShutdown();
    else
        getAppSettings()->saveIfNeeded();

    // JUCE requires that nothing uses a look-and-feel when it is destroyed, and this one is a
    // member. The process default is reset only while it is still this window's.
    setLookAndFeel (nullptr);
    if (firstWindow && &juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    sender = nullptr;
    connection.reset();
    deviceList.reset();
}

int MainVORNAappComponent::getReceivePort() const
{
    return receiveServer != nullptr ? receiveServer->getPort() : 0;
}

//==============================================================================
void MainVORNAappComponent::logTimeout (int line)
{
    VornaLog::timeout ("INFO: ", "MainVORNAappComponent", line);
}

StageLayout* MainVORNAappComponent::getStageLayout() const
{
    // Null once the stage is deleted, so callers have to test the result.
    return stageLayout.getComponent();
}

// Needs the user, the connection and the top bar. The screens are added with addChildComponent,
// which leaves them hidden; the stage is the one made visible here.
void MainVORNAappComponent::createScreens()
{
    mixSwitchSetUp();

    userMenu = std::make_unique<UserMenu> (getUser(), connection.get());
    userMenu->setComponentID ("userMenu");
    userMenu->addComponentListener (this);
    addChildComponent (*userMenu);
    setChannelListPage (userMenu->getRoutingLayout());

    ownStage = std::make_unique<StageLayout> (getUser(), connection.get());
    stageLayout = ownStage.get();
    sliderGroup = std::make_unique<SliderGroup> (getUser(), connection.get());
    masterVolume = std::make_unique<MasterVolumeSlider> (getUser(), connection.get());
    demoControl = std::make_unique<DemoControl> (getUser(), connection.get());
    groupLevels = std::make_unique<GroupLevels> (getUser(), connection.get());
    levelOverview = std::make_unique<LevelOverview> (connection.get());

    // The casts give the list one element type; the pointers are of different classes, and the
    // list's type could not be deduced without them.
    for (juce::Component* c : { (juce::Component*) ownStage.get(), (juce::Component*) sliderGroup.get(),
                                (juce::Component*) masterVolume.get(), (juce::Component*) demoControl.get(),
                                (juce::Component*) groupLevels.get(), (juce::Component*) levelOverview.get() })
        addChildComponent (c);
    ownStage->setVisible (true);

    addChildComponent (topBar->arrowHint);

    screenSaver = std::make_unique<ScreenSaver> (connection.get());
    screenSaver->setComponentID ("ScreenSaver");
    screenSaver->addComponentListener (this);
    addChildComponent (*screenSaver);
    addComponentListener (this);

    // A component starts with width 0 and the constructor sets no size before this, so the width
    // here is a placeholder until the layout pass.
    demoControl->setBounds (0, 0, getWidth(), 40);
}

void MainVORNAappComponent::mixSwitchSetUp()
{
    // The scroll bars are one pixel thick and sit at the left and top, so the mixes are moved by
    // dragging. The mode "all" accepts mouse drags as well as touch.
    auto& viewport = topBar->mixSwitchViewport;
    addAndMakeVisible (viewport);
    viewport.setScrollBarThickness (1);
    viewport.setScrollBarPosition (false, false);
    viewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
}

//==============================================================================
void MainVORNAappComponent::updateHelpMode()
{
    // With both arguments false, neither this component nor its children take the click, so it
    // falls through to the window around them. The button's state is set without notification, or
    // its listeners would treat it as a click.
    const bool help = isHelpFlagSet();

    // In help mode a click reaches the window, which shows the help of what was clicked.
    setInterceptsMouseClicks (! help, ! help);
    enableHelpButton->setToggleState (help, juce::dontSendNotification);
}

void MainVORNAappComponent::requestUserInfoUpdate()
{
    // Restarting a running timer begins its 100 ms again, so a burst of requests leads to one
    // update, 100 ms after the last of them.
    startTimer (19, 100);
}


//==============================================================================
void MainVORNAappComponent::setConfirmationQuestionForTesting (ConfirmationQuestion question)
{
    getQuestionForTesting() = std::move (question);
}

void MainVORNAappComponent::askForConfirmation (const juce::String& title, const juce::String& message,
                                                std::function<void (bool)> answer)
{
    // The replacement receives the answer function itself and decides when to call it, if at all.
    // No dialog is shown then.
    if (auto& question = getQuestionForTesting())
    {
        question (title, message, std::move (answer));
        return;
    }

    lookAndFeel.setWindowSize (getWidth(), getHeight());
    // With a callback the box returns at once and the result comes later, so the lambda keeps its
    // own copy of the answer. OK gives 1 and becomes true; Cancel gives 0 and becomes false.
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, title, message, "OK", "Cancel", this,
                                        juce::ModalCallbackFunction::create ([answer] (int result)
                                        {
                                            if (answer)
                                                answer (result != 0);
                                        }));
}

//==============================================================================
juce::DocumentWindow* MainVORNAappComponent::openFurtherWindow()
{
    // A running remote refuses the new window: the user sees the reason and the caller gets null.
    if (RemoteDeviceList::size() > 0)
    {
        showConfirmation (multipleWindowsRefusedText, false, true);
        return nullptr;
    }

    toFront (true);

    // Read before the content is built, because the content's constructor overwrites the shared
    // port. With 9111 as the last port the title becomes "VORNA:app 2" (9111 - 9109) and the
    // content asks for port 9112.
    const auto lastPort = lastReceivePort.load();
    auto* window = new VORNAappWindow ("VORNA:app " + juce::String (lastPort - windowNumberBase), juce::Colours::black);

    // The window does not own its content, so closing it leaves the component alive in
    // furtherComponents. False keeps the window from taking the content's size.
    auto content = std::make_unique<MainVORNAappComponent> (false, lastPort + 1);
    window->setContentNonOwned (content.get(), false);
    furtherComponents.push_back (std::move (content));

    auto size = juce::Rectangle<int> (0, 0, 300, 400);
    if (auto* active = juce::TopLevelWindow::getActiveTopLevelWindow())
        size = active->getLocalBounds();

    auto area = juce::Rectangle<int> (0, 0, 1024, 768);
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        area = display->userArea;

    // Only the position comes from this area; the size is that of the active window, or 300 x 400
    // without one. With the fallback area of 1024 x 768 the window opens at 20, 20.
    area = area.reduced (20);
    window->setBounds (area.getX(), area.getY(), size.getWidth(), size.getHeight());
    window->setResizable (true, false);
    window->setUsingNativeTitleBar (true);
    window->setVisible (true);

    // Held as a safe pointer because the window may delete itself when closed; one still open is
    // deleted by the destructor.
    furtherWindows.emplace_back (window);
    return window;
}

int MainVORNAappComponent::getNumFurtherWindows() const
{
    // Entries of closed windows stay in the list as null, so the list's size would count too many.
    int n = 0;
    for (auto& w : furtherWindows)
        if (w != nullptr)
            ++n;
    return n;
}
