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
#include "messaging/VornaTime.h"
#include "model/RscUser.h"
#include "model/RscUserList.h"
#include "remote/RscOSCRemoteDevice.h"
#include "server/RscOSCDevice.h"
#include "server/RscOSCDeviceListAdvanced.h"

#include <atomic>

namespace
{
    constexpr int highestTimerId = 22;
    constexpr int serverPriority = 10;
    constexpr int serverStopMs = 1200;

    std::atomic<int> lastReceivePort { MainVORNAappComponent::firstReceivePort - 1 };

    MainVORNAappComponent::ConfirmationQuestion& getQuestionForTesting()
    {
        static MainVORNAappComponent::ConfirmationQuestion question;
        return question;
    }
}

//==============================================================================
void addMainComponent (MainVORNAappComponent* component)
{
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
    return juce::Component::SafePointer<MainVORNAappComponent> (MainComponentRegistry::at (index));
}

MainVORNAappComponent* toMainComponent (const juce::Component::SafePointer<MainVORNAappComponent>& reference)
{
    return reference.getComponent();
}

//==============================================================================
juce::StringArray MainVORNAappComponent::getInitialAddressPrefixes()
{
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
    sender = connection.get();
    deviceList = std::make_unique<RscOSCDeviceListAdvanced> (1);
    addMainComponent (this);

    // The window's log file, unless the process already has a logger of its own.
    if (juce::Logger::getCurrentLogger() == nullptr)
    {
        logger = TimedFileLogger::createApplicationLogger (connection->getUuid());
        juce::Logger::setCurrentLogger (logger.get());
    }

    // No message that reaches the window is dropped as a repeat.
    setDismissSuperseded (false);

    setUser (connection->getUserList().addUser ("User 1"));

    addKeyListener (this);
    setLookAndFeel (&lookAndFeel);
    if (firstWindow)
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    createTopRow();

    updateCheck = std::make_unique<UpdateCheck> (*this, [this] (const juce::String& text) { showConfirmation (text, false, true); });
    receivedTransfers = std::make_unique<ReceivedTransfers> (
        *connection, senderClassifier,
        ReceivedTransfers::Hooks { [this] (const juce::String& text, bool isError) { showConfirmation (text, isError, false); },
                                   {}, {}, {}, {} });

    auto prefixes = getInitialAddressPrefixes();
    setAddressPrefix (prefixes[0]);
    for (int i = 1; i < prefixes.size(); ++i)
        addAddressPrefix (prefixes[i]);

    receiveServer = std::make_unique<OSCServer> (true);
    receiveServer->setPortAndAddHandler (this, receivePort);
    receiveServer->start (serverPriority);

    const auto boundPort = receiveServer->getPort();
    lastReceivePort = boundPort;

    deviceList->addDevice (std::make_shared<RscOSCDevice> (juce::IPAddress ("127.0.0.1"), boundPort, "local",
                                                           "VORNAgorvel", getUser()));
    connection->setReceivePort (boundPort);

    // A window on another port is a client of its own for the processors.
    if (boundPort != firstReceivePort)
        connection->createUuid();

    confirmationDialog = ConfirmationDialogComponent::createForWindow (connection.get());
    addChildComponent (*confirmationDialog);

    userMenu = std::make_unique<UserMenu>();
    addChildComponent (*userMenu);
    localUser = std::make_unique<RscUser> ("Local");
    std::atomic_store (&localDeviceRecord,
                       std::make_shared<RscOSCDevice> (juce::IPAddress ("127.0.0.1"), RscOSCDevice::engineReceivePort,
                                                       juce::String(), "VORNA:app", localUser.get()));
    userMenu->createConnectScreen (localUser.get(), connection.get());
    createScreens();
    createPresetPage();
    connection->addConnectionChangeListener (this);

    auto* settings = getAppSettings();
    timerState.lastMeterTime = VornaTime::getApproximateMillisecondCounter();
    timerState.throttlingLinFactor = (float) settings->getDoubleValue ("ThrottlingLinFactor", 100000.0);
    timerState.throttlingExpFactor = (float) settings->getDoubleValue ("ThrottlingExpFactor", 2.0);
    timerState.firstRunClick = settings->getBoolValue ("runningAppFirstTime", false)
                            && settings->getIntValue ("UserID", -1) == -1;
    timerState.releaseNotesPending = settings->getIntValue ("lastReleastNotesShownAtVersion", 0) < 20865;

    startTimer (1, 500);
    startTimer (3, 500);
    startTimer (2, 30000);
    startTimer (10, 1000);

    layoutComponents();
    noteUserActivity();

    connection->setConnectionState (false, true, {});

    ownedStatusXml = std::make_unique<juce::XmlElement> ("VORNA:gorvel");
    setStatusXml (ownedStatusXml.get());
    confirmationDialog->setStatusXml (ownedStatusXml.get());

    if (boundPort == firstReceivePort && getCustomReceivePortSetting() > 0)
        openCustomReceivePort (getCustomReceivePortSetting());

    updateFromState (true);

    VornaLog::write ("CRITICAL: VORNA:app running on " + getDeviceTypeName (getDeviceTypeFromSerial ({})) + " "
                     + getOwnSerial());
}

MainVORNAappComponent::~MainVORNAappComponent()
{
    if (cueMode != 0)
        stopMonitorLink();

    removeMainComponent (this);
    closeLogWindow();

    for (int id = 0; id <= highestTimerId; ++id)
        stopTimer (id);

    delayedResizer.stopTimer();

    // Nothing may call in any more: the sockets, then the handler's own thread.
    if (customReceiveServer != nullptr)
        customReceiveServer->stop (serverStopMs);
    receiveServer->stop (serverStopMs);
    if (remoteListener != nullptr)
        stopRemoteDevices();
    OscMessageHandler::setEnabled (false);
    shutDownHandler();

    for (auto& window : furtherWindows)
        delete window.getComponent();

    furtherWindows.clear();
    furtherComponents.clear();

    consoleQueue.clear();
    removeKeyListener (this);
    localDeviceRecord.reset();
    deviceList->clearDevices();

    if (progressBar != nullptr)
        removeChildComponent (progressBar.get());
    progressBar.reset();

    // Service windows and dialogs first, then the screens and the top bar.
    serviceWindow.reset();
    logView.reset();
    statisticsView.reset();
    deviceSelector.reset();
    audioTest.reset();
    passwordDialog.reset();
    secondDialog.reset();
    customOscDialog.reset();
    customReceiveServer.reset();
    tutorial.reset();
    simulator.reset();
    screenSaver.reset();
    demoControl.reset();
    masterVolume.reset();
    groupLevels.reset();
    levelOverview.reset();
    sliderGroup.reset();
    ownStage.reset();
    topBar.reset();
    userMenu.reset();

    confirmationDialog.reset();
    configButton.reset();
    stageButton.reset();
    fadersButton.reset();
    meterButton.reset();
    enableHelpButton.reset();

    setStatusXml (nullptr);
    ownedStatusXml.reset();

    if (logger != nullptr && juce::Logger::getCurrentLogger() == logger.get())
        juce::Logger::setCurrentLogger (nullptr);

    logger.reset();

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
void MainVORNAappComponent::createTopRow()
{
    auto make = [this] (std::unique_ptr<juce::TextButton>& button, const juce::String& name)
    {
        button = std::make_unique<juce::TextButton> (name);
        button->setComponentID (name);
        button->addListener (this);
        addAndMakeVisible (*button);
    };

    make (configButton, "CONFIG");
    make (stageButton, "STAGE");
    make (fadersButton, "FADERS");
    make (meterButton, "METER");

    for (auto* b : { configButton.get(), stageButton.get(), fadersButton.get(), meterButton.get() })
        b->setClickingTogglesState (false);

    make (enableHelpButton, "enableHelpButton");
    enableHelpButton->setButtonText ("HELP");
    enableHelpButton->setClickingTogglesState (true);
    setHelpTooltip (*enableHelpButton, "Help mode: click a control to read what it does. Click here again to leave.",
                    {}, 0.0f);
}

StageLayout* MainVORNAappComponent::getStageLayout() const
{
    return stageLayout.getComponent();
}

void MainVORNAappComponent::createScreens()
{
    topBar = std::make_unique<WindowTopBar>();
    for (auto* c : topBar->getControls())
        addChildComponent (c);
    topBar->statusButton.setVisible (true);
    topBar->mixStateButton.setVisible (true);

    for (auto* b : { &topBar->cueModeButton, &topBar->tecCueModeButton })
        b->addListener (this);

    ownStage = std::make_unique<StageLayout> (getUser(), connection.get());
    stageLayout = ownStage.get();
    sliderGroup = std::make_unique<SliderGroup> (getUser(), connection.get());
    levelOverview = std::make_unique<LevelOverview> (connection.get());
    groupLevels = std::make_unique<GroupLevels> (getUser(), connection.get());
    masterVolume = std::make_unique<MasterVolumeSlider> (getUser(), connection.get());
    demoControl = std::make_unique<DemoControl> (getUser(), connection.get());

    for (juce::Component* c : { (juce::Component*) ownStage.get(), (juce::Component*) sliderGroup.get(),
                                (juce::Component*) levelOverview.get(), (juce::Component*) groupLevels.get(),
                                (juce::Component*) masterVolume.get(), (juce::Component*) demoControl.get() })
        addChildComponent (c);

    screenSaver = std::make_unique<ScreenSaver> (connection.get());
    screenSaver->setComponentID ("ScreenSaver");
    addChildComponent (*screenSaver);
    screenSaverEnabled = screenSaver->isEnabled();
}

void MainVORNAappComponent::paint (juce::Graphics& g)
{
    lookAndFeel.setWindowSize (getWidth(), getHeight());
    g.fillAll (getBackgroundColour());
}

void MainVORNAappComponent::resized()
{
    updateLayoutUnits();
    setVisible (false);
    delayedResizer.trigger (200);
}

void MainVORNAappComponent::updateLayoutUnits()
{
    if (auto* top = getTopLevelComponent())
        if (auto* lf = dynamic_cast<VORNALookAndFeel*> (&top->getLookAndFeel()))
            lf->setWindowSize (top->getWidth(), top->getHeight());

    if (auto* parent = getParentComponent())
    {
        for (auto* child : parent->getChildren())
        {
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (child))
            {
                alert->setCentreRelative (0.5f, 0.5f);
                juce::Component relayout;
                alert->addCustomComponent (&relayout);
                alert->removeCustomComponent (alert->getNumCustomComponents() - 1);
            }
        }
    }
}

void MainVORNAappComponent::layoutComponents()
{
    setVisible (true);
    lookAndFeel.setWindowSize (getWidth(), getHeight());
    updateLayoutUnits();

    const auto unit = lookAndFeel.getBaseUnit();
    const auto spacing = lookAndFeel.getSpacing();
    const auto rowHeight = juce::jmax (20, unit / 2);
    auto row = getLocalBounds().removeFromTop (rowHeight + 2 * spacing).reduced (spacing);

    for (auto* b : { configButton.get(), stageButton.get(), fadersButton.get(), meterButton.get() })
        b->setBounds (row.removeFromLeft (2 * unit).reduced (spacing / 2, 0));

    enableHelpButton->setBounds (row.removeFromRight (unit).reduced (spacing / 2, 0));

    auto& bar = *topBar;
    for (auto* b : { (juce::Component*) &bar.keyboardShortcutButton, (juce::Component*) &bar.confirmationHistoryButton,
                     (juce::Component*) &bar.statusButton, (juce::Component*) &bar.mixStateButton,
                     (juce::Component*) &bar.cueModeButton, (juce::Component*) &bar.tecCueModeButton })
        b->setBounds (row.removeFromRight (unit).reduced (spacing / 2, 0));

    for (auto* b : bar.getSnapshotControls())
        b->setBounds (row.removeFromLeft (unit).reduced (spacing / 2, 0));
    for (auto* b : bar.getProcessingButtons())
        b->setBounds (row.removeFromLeft (unit).reduced (spacing / 2, 0));
    for (auto* b : { &bar.zoomOut, &bar.zoomIn, &bar.relativeGroupMixing, &bar.secondFunctionButton })
        b->setBounds (row.removeFromLeft (unit).reduced (spacing / 2, 0));

    bar.mixViewport.setBounds (row);
    int x = 0;
    for (auto* b : bar.mixButtons)
    {
        b->setBounds (x, 0, 2 * unit, row.getHeight());
        x += 2 * unit;
    }
    bar.mixContent.setSize (juce::jmax (x, row.getWidth()), row.getHeight());
    topBarMeasured = true;

    const auto screenArea = getLocalBounds().withTrimmedTop (rowHeight + 2 * spacing);
    for (juce::Component* c : { (juce::Component*) userMenu.get(), (juce::Component*) ownStage.get(),
                                (juce::Component*) sliderGroup.get(), (juce::Component*) levelOverview.get(),
                                (juce::Component*) groupLevels.get() })
        c->setBounds (screenArea);
    masterVolume->setBounds (screenArea.withTrimmedLeft (screenArea.getWidth() - unit));
    demoControl->setBarHeight (unit);
    demoControl->setBounds (screenArea.withTrimmedTop (screenArea.getHeight() - unit));
    bar.demoArrow.setBounds (screenArea.getX() + unit, screenArea.getY(), unit, unit);
    confirmationDialog->layoutInWindow (getLocalBounds(), screenArea, false);

    for (juce::Component* c : { (juce::Component*) simulator.get(), (juce::Component*) tutorial.get(),
                                (juce::Component*) screenSaver.get() })
        if (c != nullptr)
        {
            c->setBounds (getLocalBounds());
            c->toFront (false);
        }

    laidOut = true;
    ++layoutPasses;
    repaint();
}

//==============================================================================
void MainVORNAappComponent::updateHelpMode()
{
    const bool help = isHelpFlagSet();

    // In help mode a click reaches the window, which shows the help of what was clicked.
    setInterceptsMouseClicks (! help, ! help);
    enableHelpButton->setToggleState (help, juce::dontSendNotification);
}

void MainVORNAappComponent::requestUserInfoUpdate()
{
    startTimer (19, 100);
}


//==============================================================================
void MainVORNAappComponent::buttonClicked (juce::Button* button)
{
    handleButtonClick (button);

    if (button == enableHelpButton.get())
    {
        setHelpFlag (enableHelpButton->getToggleState());
        updateHelpMode();
        layoutComponents();
    }
    else if (button == &topBar->cueModeButton)
    {
        setMusicianCue (button->getToggleState());
    }
    else if (button == &topBar->tecCueModeButton)
    {
        setEngineerCue (button->getToggleState());
    }
    else if (auto* mix = dynamic_cast<InfoImageButton*> (button); mix != nullptr && topBar->mixButtons.contains (mix))
    {
        connection->switchUser (mix->getIntValue ("Output", 0), false);
    }
    else if (button == stageButton.get() || button == fadersButton.get() || button == meterButton.get()
             || button == configButton.get())
    {
        setCurrentScreen (button == stageButton.get() ? stageScreen
                          : button == fadersButton.get() ? fadersScreen
                          : button == meterButton.get() ? meterScreen : configScreen);
    }
}

//==============================================================================
void MainVORNAappComponent::showConfirmation (const juce::String& text, bool isError, bool isWarning)
{
    confirmationDialog->showConfirmation (text, isError, isWarning);
}

void MainVORNAappComponent::showConfirmationEverywhere (const juce::String& text)
{
    VornaLog::write ("CRITICAL: CONFIRMATION to all instances: " + text);
    MainComponentRegistry::forEach ([&] (MainVORNAappComponent& main) { main.showConfirmation (text, false, false); });
}

void MainVORNAappComponent::setConfirmationQuestionForTesting (ConfirmationQuestion question)
{
    getQuestionForTesting() = std::move (question);
}

void MainVORNAappComponent::askForConfirmation (const juce::String& title, const juce::String& message,
                                                std::function<void (bool)> answer)
{
    if (auto& question = getQuestionForTesting())
    {
        question (title, message, std::move (answer));
        return;
    }

    lookAndFeel.setWindowSize (getWidth(), getHeight());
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
    if (RemoteDeviceList::size() > 0)
    {
        showConfirmation (multipleWindowsRefusedText, false, true);
        return nullptr;
    }

    toFront (true);

    const auto lastPort = lastReceivePort.load();
    auto* window = new VORNAappWindow ("VORNA:app " + juce::String (lastPort - windowNumberBase), juce::Colours::black);

    auto content = std::make_unique<MainVORNAappComponent> (false, lastPort + 1);
    window->setContentNonOwned (content.get(), false);
    furtherComponents.push_back (std::move (content));

    auto size = juce::Rectangle<int> (0, 0, 300, 400);
    if (auto* active = juce::TopLevelWindow::getActiveTopLevelWindow())
        size = active->getLocalBounds();

    auto area = juce::Rectangle<int> (0, 0, 1024, 768);
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        area = display->userArea;

    area = area.reduced (20);
    window->setBounds (area.getX(), area.getY(), size.getWidth(), size.getHeight());
    window->setResizable (true, false);
    window->setUsingNativeTitleBar (true);
    window->setVisible (true);

    furtherWindows.emplace_back (window);
    return window;
}

int MainVORNAappComponent::getNumFurtherWindows() const
{
    int n = 0;
    for (auto& w : furtherWindows)
        if (w != nullptr)
            ++n;
    return n;
}
