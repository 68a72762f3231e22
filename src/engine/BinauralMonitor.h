#pragma once

#include "AutoSaver.h"
#include "Convolver.h"
#include "HrtfCatalogue.h"
#include "MeterUpdater.h"
#include "PostLoadCommands.h"
#include "PresetTransfer.h"
#include "ShowFile.h"
#include "devices/VORNANotify.h"
#include "hardware/VornaHardwareXmlReporter.h"
#include "messaging/OSCServer.h"
#include "messaging/OscMessageHandler.h"
#include "messaging/RscCriticalSection.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaThreadPool.h"
#include "messaging/VornaUnitTestRunner.h"
#include "model/IIRParams.h"
#include "model/RscUserList.h"
#include "server/VORNASendUserListBroadcast.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class RscOSCDevice;
class RscOSCDeviceListAdvanced;
class VORNAdeviceConfig;
class VornaGorvelHardwareControl;

// The engine's own receiver of configuration changes, which only logs them. It stands beside
// the receiver of the engine's status report (which makes the report due), so that each
// keeps its own behaviour.
class BinauralMonitorNotifications : public VORNANotify
{
public:
    void notify (const juce::String& name, const juce::var& value) override;
};

// The mixing engine, one per process (getInstance). It owns the engine's mix model, its
// client list with the receive server on UDP port 9110, the hardware layer, the
// convolution host, the filter catalogue, the meter, autosave and load/save workers, and
// the engine thread whose cycle turns mix changes into filters for the signal processor.
//
// Life cycle: constructed (socket bound, nothing running), initialise (catalogue, filter
// buffers, convolution host unless offline, hardware layer), start (threads), stop, deleted.
class BinauralMonitor : public juce::Thread,
                        public OscMessageHandler,
                        private UnitTestListLockBeforeBase,
                        public juce::UnitTest,
                        private UnitTestListLockAfterBase,
                        public VornaHardwareXmlReporter,
                        public BinauralMonitorNotifications
{
public:
    //==============================================================================
    // Creation and life cycle.

    // Created on the first call; none while it is being constructed and after it was deleted.
    static BinauralMonitor* getInstance();

    // Once the engine has been deleted, lets the next getInstance create one again (tests
    // that delete the process's engine restore the state of before with it).
    static void allowNewInstanceForTesting();

    // Calls fn with the engine, when there is one, while the instance lock keeps it from
    // being deleted; false when there is none. It never creates the engine.
    static bool withExistingInstance (const std::function<void (BinauralMonitor&)>& fn);

    // Under the instance lock: takes the engine out of the process-wide pointer and deletes
    // it (the application's shut-down), or only takes it out (the test mode, which leaves
    // it for the end of the process). No later getInstance creates another.
    static void deleteInstance();
    static BinauralMonitor* releaseInstance();

    // What the engine's unit-test command runs: the application's built-in test run,
    // registered by the application shell (the engine sits below it). Without one the
    // command logs that it has nothing to run.
    using UnitTestRun = std::function<void (bool assertOnFailure)>;
    static void setUnitTestRun (UnitTestRun run);

    BinauralMonitor();
    ~BinauralMonitor() override;

    // Set-up from the device configuration; runs only while the engine is not initialised.
    // A repeated initialisation (after clearInitialised) builds a new catalogue and new
    // filter buffers and hands them to the engine thread between two cycles.
    void initialise (bool offlineEditor);
    bool isInitialised() const noexcept { return initialised.load(); }
    void clearInitialised() noexcept { initialised = false; }
    bool isOfflineEditor() const noexcept { return offlineEditor.load(); }
    void setOfflineEditor (bool offline) noexcept { offlineEditor = offline; }

    // Threads, receive server, meter and autosave threads.
    void start();

    // Forced autosave while the engine thread still runs, then the engine thread, the
    // hardware layer and the receive server stop; queued saves may finish (up to 10 s).
    void stop();

    // The same without the forced autosave: for an engine that the process leaves undeleted
    // at its end (the test mode), whose threads must not outlive the process's statics.
    void stopWithoutSaving();

    bool isThreadStarted() const noexcept { return threadStarted.load(); }

    //==============================================================================
    // Device configuration. The engine keeps the unit's own configuration without owning
    // it and owns those handed to it; the hardware layer and the user list are bound to a
    // new configuration before an old owned one is deleted.
    VORNAdeviceConfig* getDeviceConfig() const noexcept { return deviceConfig.load(); }
    void setDeviceConfig (std::unique_ptr<VORNAdeviceConfig> ownedConfig);

    //==============================================================================
    // Status and small operations.
    bool updateReport() override;

    void setUnitName (const juce::String& name);
    juce::String getUnitName() const;

    // Makes the next cycle recompute and resend every equaliser and filter.
    void resetAllFilters();

    // The catalogue's rate (44 or 48 kHz by the catalogue's rule), set between cycles.
    void setCatalogueRateKHz (int kHz);

    // notify() on the engine wakes its thread; the two notification receivers are reached
    // through their bases.
    using juce::Thread::notify;

    //==============================================================================
    // Accessors.
    OSCServer& getOscServer() noexcept { return receiveServer; }
    RscUserList& getUserList() noexcept { return userList; }
    RscOSCDeviceListAdvanced* getDeviceList() const noexcept { return deviceList.get(); }
    HrtfCatalogue* getHrtfCatalogue() const noexcept { return filterCatalogue.get(); }
    Convolver* getConvolver() const noexcept { return convolver.get(); }
    VornaGorvelHardwareControl* getHardwareControl() const noexcept { return hardwareControl.get(); }
    MeterUpdater& getMeterUpdater() noexcept { return meterUpdater; }
    AutoSaver& getAutoSaver() noexcept { return autoSaver; }
    VornaThreadPool& getLoadSavePool() noexcept { return loadSavePool; }
    RscCriticalSection& getStateLock() noexcept { return stateLock; }
    const juce::File& getAutosaveFile() const noexcept { return autosaveFile; }
    const juce::File& getBackupFile() const noexcept { return backupFile; }

    juce::uint32 getHeartbeatTime() const noexcept { return heartbeatTime.load(); }
    int getProgressPosition() const noexcept { return progressPosition.load(); }
    bool isShowLoaded() const noexcept { return showLoaded.load(); }
    void setShowLoaded (bool loaded) noexcept { showLoaded = loaded; }
    int getPause() const noexcept { return pause.load(); }
    int getFilterLength() const noexcept { return filterLength; }
    int getMeterInterval() const noexcept { return meterInterval.load(); }
    void setMeterInterval (int ms) noexcept { meterInterval = ms; }
    int getAutosaveInterval() const noexcept { return autosaveInterval.load(); }
    juce::uint32 getLastAutosaveTime() const noexcept { return lastAutosaveTime.load(); }
    void setLastAutosaveTime (juce::uint32 ms) noexcept { lastAutosaveTime = ms; }
    bool isTimingDiagnosticsOn() const noexcept { return timingDiagnostics.load(); }
    void setTimingDiagnostics (bool on) noexcept { timingDiagnostics = on; }

    // Replaces the convolution host (tests put a recording one in its place).
    void setConvolverForTesting (std::unique_ptr<Convolver> host);

    //==============================================================================
    // The filter update cycle (engine thread).

    // Pairs of (position number, ms since the start of the cycle) while diagnostics are on.
    using TimingList = std::vector<std::pair<juce::int32, juce::int32>>;

    void run() override;

    // Recomputes and hands over one user's filters; false when a hand-over failed or the
    // signal processor or the catalogue is missing.
    bool updateUserFilters (RscUser* user, HrtfCatalogue* catalogue, bool diagnostics, TimingList& timings,
                            juce::uint32 cycleStart);

    // The equaliser rate for an engine rate: clamped to 30000..100000 Hz, halved above
    // 60000 (for the input equalisers not on device type 6000), then 44100 below 46000,
    // else 48000.
    static int getEqualiserRate (int engineRate, bool inputEqualisers, int deviceType);

    // The six-float record (a0 = 1, a1, a2, b0, b1, b2) of a band at a rate.
    static std::array<float, 6> makeCoefficientRecord (const IIRParams& band, int sampleRate);

    // Runs the tone shelf of a channel over a filter pair (filterLength taps are filtered,
    // bufferSize values are scaled). Tone 0 leaves the pair alone.
    static void applyTone (float tone, int sampleRate, float* first, float* second, int filterLength, int bufferSize);

    // Failed cycles since the last signal-processor reset.
    int getFailureCount() const noexcept { return failureCounter.load(); }

    //==============================================================================
    // Engine commands and self-test.
    bool handleOSC (const juce::String& source, const oscpkt::Message& message,
                    const OscAddress& address, bool relayed) override;
    void runTest() override;

    //==============================================================================
    // Show file and background jobs (BinauralMonitorShow.cpp; the document code is ShowFile,
    // the jobs SaveThread and LoadThread on the load/save pool).

    // Fills root ("BinauralMonitorSettings") at the detail level under the state lock.
    bool buildSettingsXml (int detailLevel, juce::XmlElement* root);
    // Writes a built text plain or compressed; progress to the applications when a device
    // list is given, the outcome to the requesting client when there is one.
    static bool writeShowFile (juce::MemoryOutputStream* document, const juce::File& file, bool compress,
                               RscOSCDevice* requestingClient, RscOSCDeviceListAdvanced* deviceList);
    // Reads an embedded show or a file and applies it; the show stays as it was on failure.
    bool readShowFile (const juce::String& name, const juce::StringArray& recallSafe, RscOSCDevice* requestingClient,
                       RscOSCDeviceListAdvanced* deviceList);
    bool applySettingsXml (const juce::XmlElement* root, const juce::StringArray& recallSafe);
    void clearUnprotectedSettings (const juce::StringArray& recallSafe);
    juce::String getShowName() const { return showFile.getShowName(); }
    void setShowName (const juce::String& name) { showFile.setShowName (name); }
    ShowFile& getShowFile() noexcept { return showFile; }

private:
    // The configuration a show is read and applied for.
    juce::WeakReference<VORNAdeviceConfig> getShowDeviceConfig() const;

    // The self-test's set-up hook shares the name of the engine's set-up; it stays the
    // runner's, so that a call without arguments cannot pick it by mistake.
    using juce::UnitTest::initialise;

    // A read restarts the autosave interval.
    void noteShowRead();
    // Declared before the user list and the state lock, whose references it only keeps.
    ShowFile showFile { userList, stateLock, [this] { noteShowRead(); } };

public:

    //==============================================================================
    // Presets, start-up, autosave and control messages.

    // Loads the preset a client or the engine names (found by findPresetFile among the
    // built-in shows, the application's folder and the presets folder), as a load job or
    // at once; names beginning "default" reset the mix instead unless defaultAsFile. quiet
    // leaves out the progress steps and the reset to "defaultOFF" before a file. The
    // options' commands run with the rights of the requester (the engine's own by default).
    bool loadPreset (const juce::String& name, const juce::StringArray& options, RscOSCDevice* client, bool quiet,
                     bool asJob, bool defaultAsFile,
                     const ClientIdentity::DelegatedRights& requesterRights = PostLoadCommands::engineItself());

    // The start-up choice: the start preset after a cold reset, else the newer autosave
    // file with its snapshots, else the older one, else the built-in default show.
    void loadStartupShow();

    // Saves the show into the first autosave file when due (or forced) and something
    // changed, then exchanges the pair of files.
    void autosave (bool force);

    // The self-test's random mix: levels, modes, channel settings, and the channel EQs
    // of the second mix.
    void randomiseMixForSelfTest();

    PresetTransferList& getPresetTransfers() noexcept { return presetTransfers; }

    // The show name that clients see as the active preset.
    juce::String getActivePresetName() const;
    void setActivePresetName (const juce::String& name);

private:
    // One received engine command as the dispatcher hands it over.
    struct ControlMessage
    {
        const juce::String& source;
        const oscpkt::Message& message;
        const OscAddress& address;
        bool relayed;
    };

    // The engine thread, the hardware layer, the meter thread and the receive server end.
    void stopThreads();

    std::shared_ptr<RscOSCDevice> findSender (const oscpkt::Message& message) const;
    void sendProgress (float value) const;

    bool selectPresetCommand (const ControlMessage&);
    bool randomMetersCommand (const ControlMessage&);
    bool hardwareStatusLogCommand (const ControlMessage&);
    bool copyLogToUsbCommand (const ControlMessage&);
    bool listPresetsCommand (const ControlMessage&);
    bool deletePresetCommand (const ControlMessage&);
    bool copyPresetToUsbCommand (const ControlMessage&);
    bool receivePresetCommand (const ControlMessage&);
    bool receivePresetSegmentCommand (const ControlMessage&);
    bool copyPresetToInternalCommand (const ControlMessage&);
    bool savePresetCommand (const ControlMessage&);
    bool meterRateCommand (const ControlMessage&);
    bool currentTimeCommand (const ControlMessage&);
    bool countsCommand (const ControlMessage&);
    bool unitTestsCommand (const ControlMessage&);
    bool offlineEditorCommand (const ControlMessage&);
    bool stopOfflineEditorCommand (const ControlMessage&);
    bool autosaveCommand (const ControlMessage&);
    bool filterTimesCommand (const ControlMessage&);
    bool convolverCommand (const ControlMessage&);

    // Sends a preset file to one client, whole or in segments by its version; false when
    // the file cannot be opened for segments.
    bool sendPresetFile (RscOSCDevice* client, const juce::File& file);
    void labelChannelsFromAudioFiles (const juce::String& name);
    void handleOwnControlMessage (const oscpkt::Message& message);
    void waitForLoadSaveJobs();

    // Where the commands meet the show document, its load and save jobs and the client
    // records (BinauralMonitorControlBridges.cpp).
    bool buildShowDocument (int detailLevel, juce::XmlElement& root);
    // The text of the document buildShowDocument builds into an empty root; null when the
    // state lock cannot be had.
    std::unique_ptr<juce::MemoryOutputStream> writeShowText (int detailLevel);
    bool readShow (const juce::String& name, const juce::StringArray& options, RscOSCDevice* client, bool withProgress);
    bool applyShow (const juce::XmlElement& root, const juce::StringArray& options);
    void emptyChannelEqs();
    void queueShowSave (const juce::XmlElement& root, const juce::File& file, bool compress, RscOSCDevice* client,
                        bool withProgress, bool sendBackup);
    void queueShowSave (std::unique_ptr<juce::MemoryOutputStream> text, const juce::File& file, bool compress,
                        RscOSCDevice* client, bool withProgress, bool sendBackup);
    void queueShowLoad (const juce::String& source, const juce::StringArray& options, RscOSCDevice* client, bool notify,
                        const ClientIdentity::DelegatedRights& requesterRights);
    void setRandomMeters (bool on);
    static juce::String clientIdOf (const RscOSCDevice* client);
    static int versionOf (const RscOSCDevice* client);
    static void confirmTo (RscOSCDevice* client, const juce::String& text, int code);
    static void errorTo (RscOSCDevice* client, const juce::String& text);
    static void messageTo (RscOSCDevice* client, const oscpkt::Message& message, bool raw, bool forced);
    static void messagesTo (RscOSCDevice* client, std::vector<oscpkt::Message> messages, bool forced);

    static constexpr juce::uint32 deviceListLockMs = 1000;

    // The device list's read side (1000 ms) for the time a command finds and answers its
    // sender; on a time-out it logs "CRITICAL: Timeout: " with the caller's location.
    class SenderHold
    {
    public:
        SenderHold (const RscOSCDeviceListAdvanced& list, const char* sourceFile, int line);
        bool isEntered() const noexcept { return guard.isEntered(); }

    private:
        const ReadLockTryGuard guard;
    };
    static constexpr const char* showRootTag = "BinauralMonitorSettings";

    PresetTransferList presetTransfers;
    std::unique_ptr<juce::XmlElement> autosaveDocument;
    bool snapshotsChangedPreviously = false;
    bool filtersChangedPreviously = false;
    bool snapshotsSavePending = false;
    juce::CriticalSection autosaveLock;

public:

private:
    // The five buffers of the direction filters, each 2 * length + 2 floats: the chosen
    // filter's two impulse responses, the default filter's two, and zeros.
    struct FilterBuffers
    {
        explicit FilterBuffers (int length);

        int size() const noexcept { return (int) zeros.size(); }

        std::vector<float> chosenFirst, chosenSecond, defaultFirst, defaultSecond, zeros;
    };

    struct CycleState;

    void runCycle (CycleState& state);
    void updateInputEqualisers (CycleState& state, juce::uint32 now);
    void runUsersPass (CycleState& state, juce::uint32 cycleStart);
    void writeChannelFilters (RscUser& user, RscUsersChannelSettings& channel, int mix, bool audible, HrtfCatalogue& catalogue,
                              FilterBuffers& buffers, bool diagnostics, TimingList& timings, juce::uint32 cycleStart,
                              bool& result, bool& wroteFilters);
    void setPosition (int position) noexcept { progressPosition.store (position, std::memory_order_relaxed); }
    void bindHardwareLayer();

    std::atomic<bool> showLoaded { false };
    std::atomic<int> progressPosition { 0 };
    juce::File autosaveFile, backupFile;
    VornaThreadPool loadSavePool { "BMLoadSave", 1 };
    std::unique_ptr<FilterBuffers> filterBuffers;
    std::atomic<int> pause { 5 };
    std::unique_ptr<Convolver> convolver;
    std::unique_ptr<VornaGorvelHardwareControl> hardwareControl;
    std::atomic<bool> threadStarted { false };
    std::atomic<bool> offlineEditor { false };
    RscUserList userList;
    std::unique_ptr<RscOSCDeviceListAdvanced> deviceList;
    std::unique_ptr<HrtfCatalogue> filterCatalogue;
    std::array<float, 6> coefficientRecord {};
    OSCServer receiveServer;
    std::atomic<juce::uint32> lastAutosaveTime;
    std::atomic<int> meterInterval { 75 };
    std::atomic<int> autosaveInterval { 30000 };
    std::atomic<juce::uint32> heartbeatTime;
    juce::uint32 lastInputEqualiserMajorUpdate = 0;
    std::atomic<bool> timingDiagnostics { false };
    RscCriticalSection stateLock;
    bool hardwareReady = false;
    int hardwareCheckCountdown = 0;
    juce::String unitName;
    mutable juce::CriticalSection unitNameLock;
    std::atomic<bool> initialised { false };
    int filterLength = 64;
    std::atomic<VORNAdeviceConfig*> deviceConfig { nullptr };
    std::unique_ptr<VORNAdeviceConfig> ownedDeviceConfig;
    MeterUpdater meterUpdater;
    AutoSaver autoSaver;
    int majorUpdatePeriod = 5000;
    int includeEqualisers = 1;
    VORNASendUserListBroadcast userListBroadcast;

    // Held by the engine thread while a cycle uses the catalogue, the filter buffers, the
    // convolution host and the configuration; initialise and the configuration swap take it.
    RscCriticalSection cycleLock;
    IIRParams neutralBand;
    std::atomic<int> failureCounter { 0 };
    int reportHash = 0;
    bool reportHashValid = false;

    // Gives the device list's log requests the hardware layer's status tree, or none.
    void publishHardwareStatus();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BinauralMonitor)
};

// The engine's receive port (9110 once the engine was constructed).
int getEnginePort();

// The engine's audio rate in Hz: 48000 at program start, changed by noteSampleRateChange.
int getEngineSampleRate();

// Called when the rate of the unit's audio becomes known: stores it, logs the change and
// sets the engine's filter catalogue to 44 or 48 kHz.
void noteSampleRateChange (int hz);

// The process-wide filter-reset request: set when the shared audio device changes, so that
// the engine's next filter cycle recomputes and resends every filter and equaliser.
void requestFilterReset() noexcept;
bool isFilterResetRequested() noexcept;
void clearFilterResetRequest() noexcept;

// The engine thread's wake-up event (auto-reset): every handled engine message except
// "/Vg/Ping" signals it, so that the next cycle starts at once.
void signalEngineWakeUp() noexcept;
bool waitForEngineWakeUp (int timeoutMs) noexcept;
