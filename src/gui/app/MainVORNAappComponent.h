#pragma once

#include "AnnouncementGate.h"
#include "ConfirmationDialogComponent.h"
#include "DelayedResizer.h"
#include "IncomingControlHooks.h"
#include "IncomingControlTrust.h"
#include "ReceivedTransfers.h"
#include "SenderClass.h"
#include "UpdateCheck.h"
#include "gui/toolkit/InfoImageButton.h"
#include "gui/toolkit/OscGUIElement.h"
#include "gui/toolkit/RscDrawableButton.h"
#include "gui/toolkit/VORNALookAndFeel.h"
#include "messaging/OSCServer.h"
#include "messaging/OscMessageHandler.h"
#include "messaging/RscCriticalSection.h"
#include "messaging/RscReadWriteLock.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <limits>
#include <map>
#include <set>
#include <memory>
#include <vector>

class ConfirmationDialogComponent;
class InfoImageButton;
class RscDrawableButton;
class RscOSCDevice;
class RscOSCDeviceListAdvanced;
class DemoControl;
class GroupLevels;
class LevelOverview;
class MasterVolumeSlider;
class RoutingLayout;
class ScreenSaver;
class SliderGroup;
class StageLayout;
class TutorialComponent;
class controllerGUI;
struct WindowTopBar;
class RscOSCRemoteDevice;
class RscUser;
class TimedFileLogger;
class UserMenu;

// The content of one application window: its own connection to one processor, its own UDP
// receive server (port 9111 for the first window, the next ones above), its dispatcher of
// incoming OSC ("GUI-OSC"), its status tree, its confirmation overlay, its look-and-feel
// and its timers.
//
// It shows one screen at a time (CONFIG, STAGE, FADERS, METER) beside a side bar of screen
// buttons and under the mix-switch bar, with a bottom row of help, snapshot, zoom and
// display-mode buttons; it is built and taken down in a fixed order (see the constructor).
class MainVORNAappComponent : public juce::Component,
                              public juce::ComponentListener,
                              public OscMessageHandler,
                              public juce::Button::Listener,
                              public juce::MultiTimer,
                              public OscGUIElement,
                              public juce::KeyListener,
                              public juce::FileDragAndDropTarget,
                              public OscMsgSender::ConnectionChangeListener
{
public:
    MainVORNAappComponent (bool isFirstWindow, int receivePort);
    ~MainVORNAappComponent() override;

    //==============================================================================
    // Component
    void paint (juce::Graphics&) override;

    // Recomputes the layout units, hides the component and arms the delayed layout.
    void resized() override;
    void handleCommandMessage (int commandId) override;
    void componentVisibilityChanged (juce::Component&) override {}

    // The layout pass (MainVORNAappComponentLayout.cpp): places every child and stores the
    // metrics below; shows the component again.
    void layoutComponents();

    // The look-and-feel's units from the main component's size; re-centres open alerts.
    void updateLayoutUnits();

    bool isLaidOut() const noexcept { return laidOut; }
    bool isResizePending() const { return delayedResizer.isTimerRunning(); }
    int getNumLayoutPasses() const noexcept { return layoutPasses; }
    double getLastResizeTime() const noexcept { return lastResizeTime; }

    // The metrics of the last layout pass.
    struct LayoutMetrics
    {
        int sideBarWidth = 0, sideBarGap = 0, sideBarInset = 0, contentX = 0, contentWidth = 0, topBarHeight = 47,
            contentHeight = 0, sideButtonHeight = 0, buttonRowHeight = 1, layoutGap = 0;
        bool demoLayout = false;
    };

    const LayoutMetrics& getLayoutMetrics() const noexcept { return metrics; }

    // The help text of the shortcut button: the service list in mode 45, else the user list.
    static juce::String makeShortcutHelpText (int userMode);

    //==============================================================================
    // Element
    void updateFromState (bool force) override;
    void testModeStep() override;
    void requestUserInfoUpdate() override;

    //==============================================================================
    // Incoming OSC (the dispatcher)
    void handleIncomingMessage (const juce::String& source, const oscpkt::Message& message,
                                const juce::String& addressText, bool relayed) override;
    void queueOscPacket (HandleOSC::Ptr packet) override;
    void dismissOldestIncoming (bool log) override;
    bool handleOSC (const juce::String& source, const oscpkt::Message& message, const OscAddress& address,
                    bool relayed) override;

    // Jobs waiting on the handler's thread, the connection's outgoing messages and the jobs
    // waiting on the remote devices' threads.
    int getNumPendingOscJobs();

    // The received messages waiting for the message thread.
    int getNumQueuedConsoleMessages() const;
    juce::StringArray describeQueuedConsoleMessages() const;

    SenderClass classifySender (const juce::String& senderText) const;

    //==============================================================================
    // Messages and dialogs

    // Logs "CRITICAL: CONFIRMATION: " + text and shows it on the window's overlay; the
    // level follows the tags "<INFO>", "<WARN>" / "CRITICAL", " ERROR " / "<ERROR>", else
    // the flags.
    void showConfirmation (const juce::String& text, bool isError, bool isWarning);
    static void showConfirmationEverywhere (const juce::String& text);

    // The overlay item of a text by its tags, the text without its bracket tags.
    static ConfirmationDialogComponent::ConfirmationItem makeConfirmationItem (juce::String text, bool isError,
                                                                               bool isWarning);

    // Shows the alert window modally over the parent (default: this component's parent,
    // else this component), centred; it is deleted when dismissed unless one of the window's
    // holders or, with heldByCaller, the caller owns it.
    void showModalDialog (juce::AlertWindow* window, juce::ModalComponentManager::Callback* callback,
                          juce::Component* parent, bool heldByCaller = false);

    // Shows a longer text on the CONFIG page's text view, or an embedded text by its name.
    void showTextOnConfigPage (const juce::String& text);
    void showTextAsset (const juce::String& name);

    // Lets the "console detected" prompt appear again, unless a dialog is open or the
    // technician mode holds.
    void rearmConsoleDetection();

    // Ends the service, main and password dialogs (in this order) with 0 and deletes them.
    void closeServiceDialogs();
    juce::AlertWindow* getMainDialog() const noexcept { return mainDialog.get(); }
    juce::AlertWindow* getServiceDialog() const noexcept { return serviceDialog.get(); }
    void setMainDialog (std::unique_ptr<juce::AlertWindow> d) { mainDialog = std::move (d); }
    void setServiceDialog (std::unique_ptr<juce::AlertWindow> d) { serviceDialog = std::move (d); }
    void setPasswordDialog (std::unique_ptr<juce::AlertWindow> d) { passwordDialog = std::move (d); }

    // Shows an OK/Cancel question above the window; the answer arrives on the message
    // thread. Tests replace the dialog with a function of their own.
    using ConfirmationQuestion = std::function<void (const juce::String& title, const juce::String& message,
                                                     std::function<void (bool ok)> answer)>;
    void askForConfirmation (const juce::String& title, const juce::String& message,
                             std::function<void (bool ok)> answer);
    static void setConfirmationQuestionForTesting (ConfirmationQuestion question);

    // Opens a page of the maker's web site in the system browser, copies its address to the
    // clipboard and confirms it; does nothing while the automatic test mode runs.
    void openWebPage (const juce::String& path, const juce::String& parameterName, const juce::String& parameterValue);

    // The service and help dialogs (MainVORNAappComponentServiceDialogs.cpp): each goes into
    // its holder (replacing the dialog there) and ends in dialogFinished.
    void showQuickStartWizard();
    void showCustomReceivePortDialog();
    juce::AlertWindow* getQuickStartWizard() const noexcept;

    // The results of the dialogs (MainVORNAappComponentDialogResults.cpp): the buttons of the
    // wizard and the password prompt, and the modal callback of every held dialog.
    void handleDialogButton (int commandId);
    static void dialogFinished (int result, MainVORNAappComponent* component);

    // The user-mode wizard (CONFIG held) and the maintenance dialog (METER held in mode 40).
    void openUserModeWizard();
    void openMaintenanceDialog();
    int getNumWizardOpenings() const noexcept { return wizardOpenings; }
    int getNumMaintenanceDialogOpenings() const noexcept { return maintenanceDialogOpenings; }
    juce::Button* getWizardModeButton (int mode) const;
    void setStartUserMode (int mode) noexcept { startUserMode = mode; }

    // The 64-bit string hash of a password: h = h * 101 + each code point, wrapping.
    static juce::int64 hashPassword (const juce::String& password);

    //==============================================================================
    // Keys and files
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    using juce::Component::keyPressed;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    //==============================================================================
    void buttonClicked (juce::Button* button) override;
    void timerCallback (int timerId) override;

    //==============================================================================
    // Top-bar commands (MainVORNAappComponentButtons.cpp). The button states give the press
    // times that the long presses, the mix buttons and "2nd/alt" measure.
    void buttonStateChanged (juce::Button* button) override;

    // The stage button's pages from a display mode (0: the stage's mix's own mode).
    void updateStagePageCount (int displayMode);

    // Shows or hides the message history after the history button's state.
    void toggleConfirmationHistory();

    using OscGUIElement::timerCallback;

    // The window's timers (ids 0 to 22) beside the element's own timer.
    using juce::MultiTimer::startTimer;
    using juce::MultiTimer::stopTimer;
    using juce::MultiTimer::getTimerInterval;
    using juce::MultiTimer::isTimerRunning;
    using OscGUIElement::startTimer;
    using OscGUIElement::stopTimer;
    using OscGUIElement::getTimerInterval;
    using OscGUIElement::isTimerRunning;

    //==============================================================================
    // Deferred refreshes, user switches and load progress

    // Starts one deferred-refresh timer with 20 ms (13 force and element only, 14 force,
    // 15 element only, 16 neither), and timer 17 with relayout; a burst makes one refresh.
    void scheduleRefresh (bool force, bool relayout, bool elementOnly);

    // Clears the connection's user-switch flag (it notifies 5002) on the message thread;
    // posts command 1002 from any other thread.
    void finishUserSwitch();

    // Raises the load progress to percent / 100 (a smaller value is ignored) and (re)starts
    // timer 6. Any thread.
    void setLoadProgress (float percent);
    double getLoadProgress() const noexcept { return loadProgress.load(); }
    bool isProgressBarShown() const noexcept { return progressBar != nullptr; }

    // Hands the messages that the remote devices made for the window to its dispatcher.
    void deliverRemoteMessages();

    // The processor asks for a lower outgoing rate for a while (timer 7 applies the plan).
    void requestThrottle (int intervalMs, int packetLimit, int checkDepth);

    //==============================================================================
    // Console link and screens the window drives before they are built
    // Switches the console link (0 off with "defaultOFF", 1 map from the console, 2 set-up,
    // 3 map and go active); gives updateRemoteSetupTimer.
    bool setConsoleLinkState (int kind);
    int getAutoDiGiCoMapState() const noexcept { return autoDiGiCoMapState; }

    // The remote-setup rule: true while timer 12 runs.
    bool updateRemoteSetupTimer();
    void updateDemoArrow();
    void showReleaseNotes();
    void refreshConfirmation();
    UserMenu& getUserMenu() noexcept { return *userMenu; }
    // The configuration menu; null while the window has none (being made or going).
    UserMenu* findUserMenu() noexcept { return userMenu.get(); }

    //==============================================================================
    // Device state queued by the dispatcher for the message thread
    enum class StateQueue
    {
        statusUpdates,
        frontPanelStatus,
        userLists,
        localUserLists
    };

    // Takes the element into the queue and shortens timer 1; false when the queue's lock
    // stayed busy for timeoutMs or the queue is full.
    bool queueDeviceState (StateQueue queue, std::unique_ptr<juce::XmlElement> element, juce::uint32 timeoutMs = 2000);
    int getNumQueuedDeviceStates (StateQueue queue) const;

    // Timer 1's application of the queues, in their order; false after a lock time-out.
    bool applyQueuedDeviceState();

    // The window's local user record (the mix on output 1 of this machine's engine).
    RscUser& getLocalUser() noexcept { return *localUser; }

    static constexpr int maxQueuedDeviceStates = 1000;

    //==============================================================================
    // What the timers keep. Written by the dispatcher's thread where said, read on the
    // message thread; times are of the cached millisecond clock.
    struct TimerState
    {
        std::atomic<juce::uint32> lastMessageTime { 0 };   // dispatcher
        std::atomic<juce::uint32> lastMeterTime { 0 };     // dispatcher
        std::atomic<juce::uint32> lastPingAnswerTime { 0 }; // dispatcher
        juce::uint32 livenessWindow = 10000;
        juce::uint32 reconnectDelay = 2000, lastReconnectTime = 0;
        juce::uint32 userSwitchRetryDelay = 20000, lastUserSwitchCheck = 0;
        std::atomic<int> pingsSent { 0 }, pingsAnswered { 0 }; // both
        std::atomic<float> pingTime { 50.0f };                 // dispatcher
        std::atomic<float> lossRate { 1.0f };
        int previousConsoleTimeoutCount = 20;
        std::atomic<int> throttleInterval { 0 }, throttlePacketLimit { 0 }, throttleCheckDepth { 0 };
        float throttlingLinFactor = 100000.0f, throttlingExpFactor = 2.0f;
        bool firstRunWizardPending = false, releaseNotesPending = false;
        bool processorLive = false;
    };

    TimerState& getTimerState() noexcept { return timerState; }

    bool isDemoFlagSet() const noexcept { return demoFlag.load(); }
    int getDemoStep() const noexcept { return demoStep; }
    bool isInternalTracking() const noexcept { return internalTracking.load(); }
    juce::int64 getPendingPasswordRequest() const noexcept { return pendingPasswordRequest.load(); }
    bool hasFirstUserList() const noexcept { return firstUserList; }

    //==============================================================================
    // The meter store: the levels the processor streams, in dB, under one reader/writer
    // lock. Readers wait at most 10 ms; an unknown channel or a busy lock reads -120 dB.
    float getChannelLevel (int channel) const;
    // Every input level (channel N at N - 1) under one try of the meter lock, into a vector
    // the caller keeps (no allocation once it has the size); false, into unchanged, when the
    // lock stayed busy for the time-out.
    bool copyChannelLevels (std::vector<float>& into, juce::uint32 timeoutMs) const;
    float getChannelBarLevel (int channel) const;
    float getOutputLevel (int output) const;
    float getOutputBarLevel (int output) const;

    // The front panel's levels: the local input levels (its "AmbMic" strips, 1 to 4) and the
    // local output levels (its master meter, 1 and 2), index from 1; -120 dB when unknown or
    // when the lock stays busy for 10 ms.
    float getAmbMicLevel (int index) const;
    float getMasterMeterLevel (int index) const;

    // The dispatcher's side: one meter message's blocks (the second empty when the processor
    // sends one block only); false when the lock stayed busy for 50 ms.
    bool storeInputLevels (const std::vector<float>& first, const std::vector<float>& second);
    bool storeOutputLevels (const std::vector<float>& first, const std::vector<float>& second);
    void clearMeterLevels();
    const RscReadWriteLock& getMeterLock() const noexcept { return meterLock; }

    static constexpr float unknownLevelDb = -120.0f;
    static constexpr juce::uint32 meterReadTimeoutMs = 10, meterWriteTimeoutMs = 50;

    //==============================================================================
    // Log lines for the log window: queued from any thread while the window is open, moved
    // into it on the message thread.
    void logMessageAdded (const juce::String& line);
    void openLogWindow();
    void closeLogWindow();
    bool isLogWindowOpen() const noexcept { return logWindowOpen.load(); }
    int moveLogLinesToLogWindow();
    juce::StringArray getLogWindowLines() const;
    int getNumQueuedLogLines() const;

    //==============================================================================
    // Small operations
    void requestRemoteRestart (bool force);
    bool isConsoleDetectionArmed() const noexcept { return consoleDetectionArmed; }
    void setConsoleDetectionArmed (bool armed) noexcept { consoleDetectionArmed = armed; }
    void refreshLostrolLink();
    void showStageWithFocus (int input);

    // FADERS page 1 with the bank filtered to a group (or all channels) and scrolled to it.
    void showFadersAt (int group, bool filterToGroup);
    void showChannelEditor (int input);
    void updateScreenVisibility (bool force);

    void updateScreenButtons();

    // The screens register here when they are built; the window does not own them.
    void setStageLayout (StageLayout* stage);
    void setChannelListPage (RoutingLayout* page);
    RoutingLayout* getChannelListPage() const;
    void setExternalControlDialog (juce::Component* dialog) { externalControlDialog = dialog; }
    int getNumRegisteredElements() const noexcept { return (int) registeredElements.size(); }

    static constexpr int configScreen = 0, stageScreen = 2, fadersScreen = 3, meterScreen = 4, groupScreen = 5,
                         screenSaverScreen = 10, noScreen = 11;

    //==============================================================================
    // Connection changes and window-wide requests as command messages (any thread posts;
    // the reactions run on the message thread).
    void connectionChanged (int kind, bool async) override;

    // The screens: current and saved screen, the overlay, and which screen is allowed.
    void setCurrentScreen (int screen);
    // The DEMO MODE row's STAGE: the demo's connection is confirmed by the engine later, and a
    // refresh before that shows CONFIG (nothing is connected yet); STAGE then follows with the
    // confirmation, unless the user chose a screen meanwhile.
    void showStageWhenDemoConnects();
    bool isDemoStagePending() const noexcept { return demoStagePending; }
    int getSavedScreen() const noexcept { return savedScreen; }
    bool isScreenAllowed (int screen) const;
    void setOverlayComponent (juce::Component* component);
    juce::Component* getOverlayComponent() const { return overlayComponent.getComponent(); }

    // Closes open combo-box lists and pop-up menus and cancels every alert window below root.
    void dismissOpenPopups (juce::Component* root);

    //==============================================================================
    // Top bar: the indicators of timer 3, the mix buttons, the visibility rules.
    void updateIndicators();
    void rebuildMixButtons();
    void updateSoloStates();
    WindowTopBar& getTopBar() noexcept { return *topBar; }
    juce::Button& getScreenButton (int screen);
    static constexpr int mixButtonRadioGroup = 74;

    // The screens the window holds (stand-ins until their views are built).
    StageLayout* getStageLayout() const;
    SliderGroup& getSliderGroup() noexcept { return *sliderGroup; }
    LevelOverview& getLevelOverview() noexcept { return *levelOverview; }
    GroupLevels& getGroupLevels() noexcept { return *groupLevels; }
    MasterVolumeSlider& getMasterVolume() noexcept { return *masterVolume; }
    DemoControl& getDemoControl() noexcept { return *demoControl; }
    ScreenSaver& getScreenSaver() noexcept { return *screenSaver; }
    TutorialComponent* getTutorial() const noexcept { return tutorial.get(); }
    controllerGUI* getSimulator() const noexcept { return simulator.get(); }
    juce::AlertWindow* getPasswordDialog() const noexcept { return passwordDialog.get(); }
    void setPendingPasswordRequest (juce::int64 request) noexcept { pendingPasswordRequest = request; }
    void closePasswordDialog();
    void handlePasswordDialogResult (int result);
    static constexpr int passwordCancelResult = 200, passwordHelpResult = 201, passwordOkResult = 204;

    // The status button's help: the connection text, then the offline editor's or the clock
    // and network legend, then in modes 40 and above the external-control legend.
    static juce::String makeStatusHelpText (bool offlineEditor, int userMode);
    void setScreenSaverEnabled (bool enabled) noexcept { screenSaverEnabled = enabled; }
    void setTopBarMeasured (bool measured) noexcept { topBarMeasured = measured; }
    float getLastFirmwareProgressSent() const noexcept { return lastFirmwareProgressSent; }
    void setAutoDiGiCoImportState (int state) noexcept { autoDiGiCoImportState = state; }
    int getAutoDiGiCoImportState() const noexcept { return autoDiGiCoImportState; }
    int getLastExternalTimeout() const noexcept { return lastExternalTimeout; }

    // The update page's progress bar (the INFO page of CONFIG, a value here until it is built).
    void setUpdatePageProgress (double percent) noexcept { updatePageProgress = percent; }
    double getUpdatePageProgress() const noexcept { return updatePageProgress; }

    //==============================================================================
    // Deferred console-link steps, the extra receive port, cue-button rules.
    void scheduleDelayedRemap (int ms);
    // Stores firstAux as the start aux of the next console init request when above 0.
    void scheduleDelayedInit (int ms, int firstAux);
    void scheduleDelayedRemoteEnable (int ms);
    int getConsoleInitStartAux() const noexcept { return consoleInitStartAux; }

    // The console link's mapping and init operations, in this order.
    /** Offers auto mapping once per window (posts command 323 off the message thread). */
    virtual void showAutoMappingAvailableDialog();
    /** Selects auto mapping, restarts a running console link and schedules a remap. */
    virtual void switchToAutoMapping();
    /** The own unit's name starts its firmware update; another name tells that one is available. */
    virtual void offerFirmwareUpdate (const juce::String& userName);
    /** Asks the console for the send levels of every linked pair, from the start aux on. */
    virtual void sendConsoleInitRequest();
    /** Unlinks inputs and mixes linked beyond the console's reported sizes. */
    virtual void unmapBeyondConsoleSize();
    /** The CONFIG button's icon after the technician and user mode and the template. */
    virtual void updateConfigButtonIcon();
    int getCustomReceivePort() const;
    int getCustomReceivePortSetting() const;
    bool setCustomReceivePort (int port);
    void openCustomReceivePort (int port);
    bool areCueButtonsVisible();
    bool isCueModeButtonEnabled();
    bool isTecCueModeButtonEnabled();

    // The console link's own operations.
    void startRemoteDevices (bool force);
    void stopRemoteDevices();
    void startConsoleLink (bool force);
    void reinitRemoteDevices();
    void stampConsoleMessageTime (bool primary);
    int getConsoleLinkProgress() const noexcept { return consoleLinkProgress; }
    void check3DiemRouting();
    void autoMapFromConsole (bool updateOnly);

    // Dialogs the shortcuts open.
    void showSendCustomOscDialog();
    void showSetPropertyDialog();
    void showSendMessageDialog();
    void showAudioRoutingWizard();
    void showConsoleDetectedDialog();
    juce::AlertWindow* getCustomOscDialog() const noexcept { return serviceDialog.get(); }

    // The custom-OSC dialog's live preview ("VORNAoscStr").
    void updateCustomOscPreview();

    //==============================================================================
    // Cue: 0 none, 1 musician cue, 2 engineer cue; the link 0 none, -1 cue output, n mix n.
    void startMonitorLink();
    void stopMonitorLink();
    void setMusicianCue (bool on);
    void setEngineerCue (bool on);
    int getCueMode() const noexcept { return cueMode; }
    void setCueMode (int mode) noexcept { cueMode = mode; }
    int getMonitorLinkOutput() const noexcept { return monitorLinkOutput; }

    // The waits of the cue messages block the calling thread (tests shorten nothing).
    static constexpr int cueLinkWaitMs = 20, cueAssignWaitMs = 200;

    //==============================================================================
    // Service windows of the shortcuts: one slot for the log, statistics and device windows.
    juce::DocumentWindow* getServiceWindow() const noexcept { return serviceWindow.get(); }
    juce::CodeEditorComponent* getLogView() const noexcept { return logView.get(); }
    juce::Component* getStatisticsView() const noexcept { return statisticsView.get(); }
    juce::Component* getAudioTestComponent() const noexcept { return audioTest.get(); }
    int getWindowNumber() const noexcept { return getLastReceivePort() - windowNumberBase; }

    // Arranges the application windows in a grid over the area; k goes to column k % columns,
    // row k / columns, sized cell width by row height - 40.
    static juce::Array<juce::Rectangle<int>> arrangeGrid (int numWindows, juce::Rectangle<int> area);

    static constexpr int windowNumberBase = 9109;
    static constexpr int simulatorCommand = 6666;
    // The processor sent the window away: the first screen, chosen on the message thread.
    static constexpr int disconnectedCommand = 6667;

    //==============================================================================
    // Incoming control: the remote-control namespace, the console link, the tracker and
    // meter family, and the external-control remotes (commands 321 and 322 start them).
    // The hidden fields of the console-detected dialog that carry the announced values.
    static constexpr const char* consoleIpField = "consoleIP";
    static constexpr const char* consolePortField = "CustomOscRcvPort:";
    static constexpr const char* redundancyField = "RedundancyMode";

    // Whether one of the window's dialogs (service, main, password, external control) is open.
    bool hasOpenDialog() const;

    // The links' changes of maps and variables (any thread): records what was unmapped for
    // the next mapping pass, and re-runs or offers auto mapping on new socket names.
    void remoteDeviceChanged (int kind, const juce::String& key, const juce::String& oldValue,
                              const juce::String& newValue, RscOSCRemoteDevice* link);
    // The sizes of the recorded sets: 0 console channels, 1 local inputs, 2 console auxes.
    int getNumUnmapped (int set) const;
    bool wasAutoMappingOffered() const noexcept { return autoMappingOffered; }
    // The name the CONFIG button's icon was last made from, and how often it was asked for.
    juce::String getConfigButtonIconName() const;
    int getNumConfigIconUpdates() const noexcept { return configIconUpdates; }

    // The screens and operations the incoming control drives.
    IncomingControlHooks& getIncomingControlHooks() noexcept { return controlHooks; }

    // The console link's state of this window.
    struct ConsoleLinkFields
    {
        std::atomic<int> consoleLastSeen { -1 }; // approximate millisecond counter, -1 none since the link started
        bool consoleEnableEchoPending = false;
        // Raised by "/Vq/control/initRequest": the console init request covers at least these.
        struct InitLimits
        {
            int auxes = 0, channels = 0, groups = 0;
        } consoleInitLimits;
        juce::int64 activeAnnouncementStamp = 0, inactiveAnnouncementStamp = 0;
        int consoleDetectedPosts = 0;
    };

    ConsoleLinkFields& getConsoleLinkFields() noexcept { return consoleLink; }
    const juce::String& getAnnouncedConsoleIp() const noexcept { return announcedConsoleIp; }
    int getAnnouncedConsolePort() const noexcept { return announcedConsolePort; }
    int getAnnouncedConsoleRole() const noexcept { return announcedConsoleRole; }
    juce::int64 getConsoleDetectionTime() const noexcept { return consoleDetectionTime; }
    juce::Component* getExternalControlDialog() const noexcept { return externalControlDialog.getComponent(); }

    // The network-statistics samples ("/Vq/control/oscStats").
    juce::Array<float> getNetworkStatisticsSamples() const;

    // The local arrays of the in-process engine's meters.
    float getLocalChannelLevel (int channel) const;
    float getLocalOutputLevel (int output) const;

    // The window's own queue of console messages, as the decoding thread would fill it.
    static constexpr const char* screenshotFileName = "VqScreenshot.png";

    //==============================================================================
    // Further windows ("CMD + N"): refused while an external-control remote runs.
    juce::DocumentWindow* openFurtherWindow();
    int getNumFurtherWindows() const;
    int getNumFurtherComponents() const noexcept { return (int) furtherComponents.size(); }

    static constexpr const char* multipleWindowsRefusedText =
        "Multiple :app windows are not working while EXT CTRL > Console / OSC remote is running.";

    //==============================================================================
    OscMsgSenderAdvanced& getConnection() noexcept { return *connection; }
    OSCServer& getReceiveServer() noexcept { return *receiveServer; }
    int getReceivePort() const;
    bool isFirstWindow() const noexcept { return firstWindow; }
    RscOSCDeviceListAdvanced& getDeviceList() noexcept { return *deviceList; }
    TimedFileLogger* getLogger() const noexcept { return sharedLogger.get(); }
    RscOSCDevice& getLocalDeviceRecord() noexcept { return *localDeviceRecord; }
    bool isFirstRunWizardPending() const noexcept { return timerState.firstRunWizardPending; }
    bool isReleaseNotesPending() const noexcept { return timerState.releaseNotesPending; }
    int getStartUserMode() const noexcept { return startUserMode; }
    int getHighestDisplayModeUsed() const noexcept { return highestDisplayModeUsed; }
    static constexpr int buttonRepeatDelay = 700;

    // How long the teardown waits for a job still running on "GUI-OSC".
    static constexpr int handlerStopWaitMs = 2000;
    ConfirmationDialogComponent& getConfirmationDialog() noexcept { return *confirmationDialog; }
    VORNALookAndFeel& getVornaLookAndFeel() noexcept { return lookAndFeel; }
    juce::Button* getHelpButton() noexcept { return enableHelpButton.get(); }
    juce::XmlElement& getStatusTree() noexcept { return *ownedStatusXml; }
    int getCurrentScreen() const noexcept { return currentScreen; }

    // The receive port the most recently built window bound.
    static int getLastReceivePort() noexcept;

    // The address prefixes the window's handler accepts, in the order they are set.
    static juce::StringArray getInitialAddressPrefixes();

    static constexpr int firstReceivePort = 9111;

    UpdateCheck* getUpdateCheck() noexcept { return updateCheck.get(); }
    ReceivedTransfers* getReceivedTransfers() noexcept { return receivedTransfers.get(); }

    // Received messages that may wait for the message thread at most, and the bytes their
    // arguments may hold together.
    static constexpr int maxConsoleQueue = 20000;
    static constexpr size_t maxConsoleQueueBytes = 8u * 1024u * 1024u;
    size_t getConsoleQueueBytes() const noexcept { return consoleQueueBytes.load(); }

    // The announcements that anyone may send, judged on the receive thread before any work.
    AnnouncementGate& getAnnouncementGate() noexcept { return announcementGate; }

    // The id of the timer that refreshes what shows the known mixes, and its delay: the
    // connect page and the mix buttons follow the registry at this pace, never per announcement.
    static constexpr int knownMixRefreshTimer = 24;
    static constexpr int knownMixRefreshMs = 250;
    int getNumKnownMixRefreshes() const noexcept { return knownMixRefreshes; }

    // The INFO line of a lock that was not taken in time, naming the source line.
    static void logTimeout (int line);

private:
    // What a family of the dispatcher did with a message.
    enum class Dispatched
    {
        handOver, // go on with the hand-over to the remotes
        done      // nothing further
    };

    juce::String repairSender (const juce::String& source, const juce::String& addressText);
    Dispatched dispatchFamilies (const juce::String& source, const oscpkt::Message& message, const OscAddress& address,
                                 bool relayed);
    void handOverToRemotes (const juce::String& source, const oscpkt::Message& message,
                            const juce::String& addressText, bool relayed);
    bool addToConsoleQueue (HandleOSC::Ptr packet);
    void queueForMessageThread (const juce::String& source, const oscpkt::Message& message,
                                const OscAddress& address, bool relayed);
    void deliverConsoleQueue();
    void updateHelpMode();

    void createTopBarButtons();
    void createScreenButton (std::unique_ptr<RscDrawableButton>& button, const juce::String& text,
                             const juce::String& icon);
    void placeSideBar (int numButtons);
    void placeBottomRow (int numButtons);
    void placeMixSwitchBar (int h);
    void paintDemoTab (juce::Graphics& g);

    // Timer 10: one step of the update check.
    void runUpdateCheckStep();

    // Received files and the processor's preset and snapshot lists; false for other addresses.
    bool dispatchTransfers (const juce::String& source, const oscpkt::Message& message, const OscAddress& address,
                            bool relayed, Dispatched& result);

    // The processor's replies ("/VORNAapp") and status ("/VORNAGUI").
    Dispatched dispatchReplies (const juce::String& source, const oscpkt::Message& message, const OscAddress& address,
                                bool relayed);
    Dispatched dispatchStatus (const juce::String& source, const oscpkt::Message& message);
    bool dispatchAnyReply (const juce::String& source, SenderClass senderClass, const std::string& a,
                           const oscpkt::Message& message);
    bool dispatchProcessorReply (const juce::String& source, SenderClass senderClass, const std::string& a,
                                 const oscpkt::Message& message);
    bool dispatchConnectedReply (const juce::String& source, const OscAddress& address, const std::string& a,
                                 const oscpkt::Message& message, bool relayed);
    void dispatchOtherReply (const juce::String& source, SenderClass senderClass, const std::string& a,
                             const oscpkt::Message& message);
    void handleKnownMix (SenderClass senderClass, const juce::IPAddress& senderAddress, const oscpkt::Message& message);
    void handleSetProperty (const juce::String& source, SenderClass senderClass, const oscpkt::Message& message);
    void handleTrackerStatus (const oscpkt::Message& message);
    void handleRecallSafeSettings (const oscpkt::Message& message);
    void handleSwitchedUser (const oscpkt::Message& message);
    // A queued mix state carries the count of the window's own mix changes sent before it
    // arrived (`OscMsgSenderAdvanced::getMixChangesSent`) on its root, under this name.
    static constexpr const char* mixChangesSeenAttribute = "VornaAppMixChangesSeen";
    // And the count of the unit's messages that the window's device list had applied to the
    // bound mix before it arrived (`unitChangesFed`), under this name.
    static constexpr const char* unitChangesSeenAttribute = "VornaAppUnitChangesSeen";
    void queueUserList (StateQueue queue, const oscpkt::Message& message);
    void loadRemoteMapsFromUserInfo (const juce::IPAddress& senderAddress, const oscpkt::Message& message);

    // The minimal liveness of the processor's other families: its pings and its echoes.
    Dispatched dispatchPingAnswer (SenderClass senderClass, const oscpkt::Message& message);
    void noteProcessorMessage (SenderClass senderClass);

    // The application of each queue (timer 1).
    bool applyStatusUpdates();
    bool applyFrontPanelStatus();
    void applyUserLists();
    void applyLocalUserLists();
    void adjustFaderRanges();

    // The timers' steps.
    void runCommonSteps (int timerId, bool& returnEarly);
    void runWatchdog();
    bool runServerRefresh();
    bool runRegistrationAndPings();
    void runThrottling();
    void runDelayedRemap();
    void runDelayedInit();
    void runRemoteSetupStep();
    void runDelayedRemoteEnable();
    void runUserSwitchRetry();
    void placeProgressBar();
    int getFirstRemoteJobs();

    const bool firstWindow;
    std::unique_ptr<OscMsgSenderAdvanced> connection;
    VORNALookAndFeel lookAndFeel;
    std::unique_ptr<TimedFileLogger> logger;
    std::unique_ptr<OSCServer> receiveServer;
    std::unique_ptr<juce::XmlElement> ownedStatusXml;
    std::unique_ptr<ConfirmationDialogComponent> confirmationDialog;
    std::unique_ptr<RscDrawableButton> configButton, stageButton, fadersButton, meterButton;
    std::unique_ptr<InfoImageButton> enableHelpButton;
    std::unique_ptr<RscOSCDeviceListAdvanced> deviceList;
    std::shared_ptr<RscOSCDevice> localDeviceRecord;
    // The unit's changes of the mix that the window's device list applied. A mix state that
    // arrived before one of them was built without it and is not applied after it.
    std::atomic<juce::uint32> unitChangesFed { 0 };
    // The last mix state loaded into the connection's user list and the bound mix, with what
    // it was loaded against. The unit sends its state again and again unchanged: the same
    // state once more, for the same unit and output, with neither one of this window's
    // changes nor one of the unit's applied since, would load the same values again, so only
    // what follows a load is done for it.
    struct LoadedUserListState
    {
        std::unique_ptr<juce::XmlElement> state;
        juce::uint32 mixChangesSent = 0, unitChangesFed = 0;
        int output = 0;
        const RscUser* bound = nullptr;
        juce::IPAddress target;
    };
    LoadedUserListState loadedUserList;
    bool isLoadedUserListState (const juce::XmlElement& state, int output) const;
    std::shared_ptr<TimedFileLogger> sharedLogger;
    LayoutMetrics metrics;
    double lastResizeTime = std::numeric_limits<double>::max();
    int highestDisplayModeUsed = 2;
    int startUserMode = 0;
    juce::ReferenceCountedArray<HandleOSC, RscCriticalSection> consoleQueue;
    std::atomic<bool> consoleQueueFull { false };
    std::atomic<size_t> consoleQueueBytes { 0 };
    AnnouncementGate announcementGate;
    bool isAnnouncementAdmitted (const juce::String& source);
    bool isConsoleLinkTrafficAccepted (const juce::String& source, const juce::String& addressText);
    void requestKnownMixRefresh();
    void runKnownMixRefresh();
    std::atomic<bool> knownMixRefreshPending { false };
    int knownMixRefreshes = 0;
    SenderClassifier senderClassifier;
    DelayedResizer delayedResizer;
    std::unique_ptr<UpdateCheck> updateCheck;
    std::unique_ptr<ReceivedTransfers> receivedTransfers;

    // The further windows and their main components that this window opened; a window the
    // user closed deletes itself and reads as gone here.
    std::vector<juce::Component::SafePointer<juce::Component>> furtherWindows;
    std::vector<std::unique_ptr<MainVORNAappComponent>> furtherComponents;

    int currentScreen = 0;
    bool demoStagePending = false;
    bool laidOut = false;
    int layoutPasses = 0;

    // Console-link and dialog state that the later parts of the window read.
    juce::String announcedConsoleIp;
    int announcedConsolePort = -1, announcedConsoleRole = -1;
    juce::int64 consoleDetectionTime = 0;
    bool consoleDetectionArmed = true;
    std::atomic<juce::int64> pendingPasswordRequest { 0 };
    int cueMode = 0, monitorLinkOutput = 0;
    int autoDiGiCoMapState = 0;
    int consoleInitStartAux = 1; // the first aux of the next console init request
    int autoDiGiCoImportState = 0;

    std::unique_ptr<UserMenu> userMenu;
    std::unique_ptr<RscUser> localUser;

    // The queues of device state, each under its own lock.
    struct XmlQueue
    {
        juce::OwnedArray<juce::XmlElement> elements;
        RscCriticalSection lock;
        bool fullLogged = false;
    };

    XmlQueue& getQueue (StateQueue queue) noexcept;
    const XmlQueue& getQueue (StateQueue queue) const noexcept;
    XmlQueue statusUpdateQueue, frontPanelQueue, userListQueue, localUserListQueue;

    TimerState timerState;
    std::atomic<double> loadProgress { 0.0 };
    double progressBarValue = 0.0;
    std::unique_ptr<juce::ProgressBar> progressBar;
    std::atomic<bool> demoFlag { false }, internalTracking { false };
    int demoStep = 2;
    bool firstUserList = false;

    // Meter store and log queue.
    RscReadWriteLock meterLock;
    std::vector<float> inputLevels, inputBarLevels, outputLevels, outputBarLevels;
    struct LogForwarder;
    std::shared_ptr<LogForwarder> logForwarder; // shared: its type is known only where it is made
    std::atomic<bool> logWindowOpen { false };
    juce::StringArray logLines, logWindowLines;
    RscCriticalSection logLinesLock;

    // Screens and dialogs the later parts of the window register.
    juce::Component::SafePointer<StageLayout> stageLayout;
    juce::Component::SafePointer<RoutingLayout> channelListPage;
    juce::Component::SafePointer<juce::Component> externalControlDialog;
    std::vector<juce::WeakReference<OscGUIElement>> registeredElements;

    // Window behaviour.
    void createScreens();
    void createPresetPage();
    void mixSwitchSetUp();
    void connectMixViews();

    // Top-bar commands.
    bool handleDirectButton (juce::Button* button);
    void selectMix (juce::Button& button);
    void showCommandScreen (int screen);
    void setDisplayMode (int displayMode);
    juce::uint32 getPressDuration (const juce::Button* button) const;
    const juce::Button* pressedButton = nullptr; // compared only, never followed
    juce::uint32 pressTime = 0, releaseTime = 0, altPressTime = 0;
    int wizardOpenings = 0, maintenanceDialogOpenings = 0;
    void showPasswordDialog();
    void refreshScreens (bool force);
    void runAutomaticConsoleImport();
    void refreshFirmwareProgress();
    void setSnapshotLabel();
    void updateNetworkIndicator();
    void updateExternalIndicator (bool technician);
    void applyConnectedVisibility (bool blanked);
    void updateTutorial();
    void resetNetworkStatistics (float pingTimeMs);
    void refreshConnectPageAndFollowLink();
    void toggleSimulator();
    // Replaces the simulator (nullptr closes it) under its lock; the old one is freed after.
    void setSimulator (std::unique_ptr<controllerGUI> newSimulator);
    // Runs fn with the open simulator on the message thread (later, when called elsewhere).
    void withSimulatorOnMessageThread (std::function<void (controllerGUI&)> fn);
    void toggleLogWindow();
    void toggleStatisticsWindow();
    void toggleDeviceSettingsWindow();
    void toggleAudioTest();
    void placeInServiceSlot (juce::DocumentWindow* window);
    juce::DocumentWindow* makeServiceWindow (juce::Component* content);
    void clickNeighbourMix (int direction);
    void pressUntilFurtherWindows (int count);
    void arrangeWindows();
    bool handleShortcut (const juce::KeyPress& key);
    void startDemoSongOnLocalEngine();
    void sendCueMessage (const char* address, int value, bool toTarget, bool toSecondaries);
    void endCue (bool alwaysSwitchBack);

    // The connection's packet limit "ThrottlingLinFactor" x R ^ "ThrottlingExpFactor" while
    // connected (false and 5000 when not).
    bool applyPacketLimitForRoundTrip (float roundTripMs);

    std::unique_ptr<WindowTopBar> topBar;
    std::unique_ptr<StageLayout> ownStage;
    std::unique_ptr<SliderGroup> sliderGroup;
    std::unique_ptr<LevelOverview> levelOverview;
    std::unique_ptr<GroupLevels> groupLevels;
    std::unique_ptr<MasterVolumeSlider> masterVolume;
    std::unique_ptr<DemoControl> demoControl;
    std::unique_ptr<ScreenSaver> screenSaver;
    std::unique_ptr<TutorialComponent> tutorial;
    std::unique_ptr<controllerGUI> simulator;
    // Held across every change of the simulator pointer and across each hand-over of a key
    // from the OSC worker thread, so that closing the simulator never frees it under a key.
    juce::CriticalSection simulatorLock;
    std::unique_ptr<juce::AlertWindow> passwordDialog, mainDialog, serviceDialog;
    std::unique_ptr<OSCServer> customReceiveServer;
    std::unique_ptr<juce::DocumentWindow> serviceWindow;
    std::unique_ptr<juce::CodeEditorComponent> logView;
    juce::CodeDocument logDocument;
    std::unique_ptr<juce::Component> statisticsView, audioTest, deviceSelector;
    juce::Component::SafePointer<juce::Component> overlayComponent;
    int savedScreen = 0;
    int modeBeforeSimulator = 20;
    bool screenSaverEnabled = false;
    bool topBarMeasured = false;
    float lastFirmwareProgressSent = 0.0f;
    double updatePageProgress = 0.0;
    int lastExternalTimeout = 0;
    juce::uint32 mixSwitchClock = 0;
    int mixSwitchInterval = 30000;

    // Incoming control (MainVORNAappComponentRemote.cpp, ...Console.cpp, ...Tracker.cpp,
    // ...Remotes.cpp).
    bool dispatchIncomingControl (const juce::String& source, SenderClass senderClass, const oscpkt::Message& message,
                                  const OscAddress& address, bool relayed, Dispatched& result);
    Dispatched dispatchRemoteControl (const juce::String& source, SenderClass senderClass, const oscpkt::Message& message,
                                      const OscAddress& address, bool relayed);
    Dispatched dispatchConsoleLink (const juce::String& source, SenderClass senderClass, const oscpkt::Message& message,
                                    const OscAddress& address, bool relayed);
    Dispatched dispatchTrackerAndMeters (const juce::String& source, SenderClass senderClass,
                                         const oscpkt::Message& message, const std::string& a, bool relayed);
    bool isControlTrusted (const juce::String& source, SenderClass senderClass, const std::string& entry,
                           const oscpkt::Message& message);
    bool isCascadeUnit (const juce::String& deviceName, const juce::String& addressText) const;
    int getConsoleSoftwareVersion() const;
    void setConsoleSoftwareVersion (int version);
    void relayToFirstWindow (const juce::String& source, SenderClass senderClass, const oscpkt::Message& copy,
                             const juce::String& inner);
    void answerConsoleAnnouncement (const juce::String& source, const oscpkt::Message& message);
    void handleConsoleAnnouncement (const juce::String& source, SenderClass senderClass, const oscpkt::Message& message);
    void handleConsoleEnable (const juce::String& source, SenderClass senderClass, const oscpkt::Message& message);
    bool isReadyForConsoleDetection() const;
    bool mayDetectConsole();
    void detectConsole();
    bool updateConsoleFlags (const juce::String& source, const oscpkt::Message& message, const std::string& a);
    void handleAnnouncement (const juce::String& source, const oscpkt::Message& message);
    void handleMixSelection (const juce::String& source, const oscpkt::Message& message, const std::string& a);
    void handleAutoconnect (const oscpkt::Message& message);
    void handleSetConsole (const juce::String& source, SenderClass senderClass, const oscpkt::Message& message);
    void handleRemoteLoadsPreset (SenderClass senderClass, const oscpkt::Message& message);
    void handleThrottle (const oscpkt::Message& message);
    void restartConsoleLinkFromOsc();
    void takeScreenshot();
    bool decodeMeters (const oscpkt::Message& message, bool inputs, bool local);
    // Applies one of the unit's messages to the bound mix through the window's device list,
    // at once and in arrival order with the queued mix states (see `unitChangesFed`).
    void feedDeviceList (const oscpkt::Message& message, const std::string& a, bool relayed);
    RscOSCRemoteDevice* takeOrCreateRemote (int index, const juce::IPAddress& processorAddress);
    void startRemotesOnTechnicianRoad (bool force);
    void startRemotesOnConsoleRoad (bool force);
    void startRemotesOnMidiRoad();
    void registerRemotes();
    void stopAndClearRemotes (int callSite);
    void resetConsoleLinkProgress();
    int consoleLinkProgress = -1, consoleLinkProgressCount = 0;

    // Dialog holders and their results.
    juce::ModalComponentManager::Callback* makeDialogCallback (juce::Component& dialog);
    void showHeldDialog (std::unique_ptr<juce::AlertWindow>& holder, std::unique_ptr<juce::AlertWindow> dialog);
    void runDialogResult (int result);
    void sendCustomOscFromDialog();
    void sendMessageFromDialog();
    void setPropertyFromDialog();
    void setReceivePortFromDialog();
    void routeAudioFromWizard (int result);
    void enterMaintenanceFromDialog();
    void setUpConsoleLink (int result);
    void switchUserMode (int mode);
    // Hides a dialog taken from its holder and deletes it after the current callback.
    static void deleteDialogLater (std::unique_ptr<juce::AlertWindow> dialog);
    void answerPasswordDialog (int commandId);
    juce::OwnedArray<juce::TextButton> wizardModeButtons;

    IncomingControlHooks makeScreenHooks();
    IncomingControlHooks controlHooks { makeScreenHooks() };
    ConsoleLinkFields consoleLink;
    juce::Array<float> networkStatisticsSamples;
    mutable juce::CriticalSection networkStatisticsLock;
    std::vector<float> localInputLevels, localInputBarLevels, localOutputLevels, localOutputBarLevels;
    struct RemoteListener;
    std::shared_ptr<RemoteListener> remoteListener; // shared: its type is known only where it is made
    void detachRemoteListener();
    void sendDeactivations();

    // What the links' listener recorded as unmapped, for the next mapping pass: console
    // channels, local inputs, and console auxes with the local mix that was linked to each.
    juce::CriticalSection unmappedLock;
    std::set<int> unmappedConsoleChannels, unmappedLocalInputs;
    std::map<int, int> unmappedConsoleAuxes;
    bool autoMappingOffered = false;
    int configIconUpdates = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MainVORNAappComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainVORNAappComponent)
};

//==============================================================================
// The process-wide registry of main components, in creation order.
void addMainComponent (MainVORNAappComponent* component);
int removeMainComponent (MainVORNAappComponent* component);
int getNumMainComponents();
juce::Component::SafePointer<MainVORNAappComponent> getMainComponentAt (int index);
MainVORNAappComponent* toMainComponent (const juce::Component::SafePointer<MainVORNAappComponent>& reference);
