/*
 * Creates, configures and tears down the process's single mixing engine, and holds the
 * process-wide values that remain when no engine exists. A lock and two flags control the instance
 * pointer, while the atomics for port, sample rate and filter reset, and the wake-up event, are
 * reached through free functions. Set-up builds new parts first and exchanges them under
 * cycleLock, which the engine thread holds during a cycle, so a cycle does not see half of a
 * change. Tear-down runs the other way: threads end and links between objects are cut before the
 * objects are deleted.
 */
#include "BinauralMonitor.h"

#include "devices/VORNAdeviceConfig.h"
#include "hardware/UnitConfiguration.h"
#include "hardware/VornaGorvelHardwareControl.h"
#include "messaging/CodeTexts.h"
#include "messaging/DataFolders.h"
#include "messaging/RscLockGuards.h"
#include "messaging/SerialNumbers.h"
#include "messaging/VersionNumbers.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"
#include "server/RscOSCDeviceListAdvanced.h"

namespace
{
    // Atomic so that getInstance and noteSampleRateChange can read it without creationLock; the
    // functions that create or remove the engine change it while they hold the lock.
    std::atomic<BinauralMonitor*> instance { nullptr };
    juce::CriticalSection creationLock;
    // Guarded by creationLock. It stays true after the engine is gone, which is what keeps a late
    // getInstance during shut-down from building a second one.
    bool createdOnce = false;
    bool creating = false;

    // These three live outside the engine, so the free functions at the end work before it is
    // built and after it is deleted.
    std::atomic<int> engineSampleRate { 48000 };
    std::atomic<int> enginePort { OSCServer::enginePort };
    std::atomic<bool> filterResetRequested { false };

    // A function-local static is constructed on first use, so a caller in another source file
    // cannot meet it before its construction. The false selects auto-reset: one successful wait
    // consumes the signal.
    juce::WaitableEvent& getWakeUpEvent()
    {
        static juce::WaitableEvent event { false };
        return event;
    }

    constexpr int applicationDeviceType = VORNAdeviceType::demoMode;

    // The longest a queued save may take to finish when the engine stops.
    constexpr int queuedSavesLimitMs = 10000;

    // "FilterLength" outside this range is clamped: the direction filters always write the
    // model's 64 taps, so the buffers must never be shorter than that.
    constexpr int minimumFilterLength = DummyDirectionDependentFilter::defaultFilterLength;
    constexpr int maximumFilterLength = 8192;

    int getOwnDeviceType()
    {
        return getDeviceTypeFromSerial (getOwnSerial());
    }

    // Polls every 5 ms until the pool is empty or 10 s have passed. It returns in both cases
    // without telling which, so a caller must still deal with jobs that are left.
    void waitForQueuedSaves (VornaThreadPool& pool)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) queuedSavesLimitMs;

        while (pool.getNumJobs() > 0 && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (5);
    }
}

//==============================================================================
BinauralMonitor* BinauralMonitor::getInstance()
{
    // Fast path: once the engine is published, callers skip the lock.
    if (auto* engine = instance.load())
        return engine;

    const juce::ScopedLock sl (creationLock);

    // Checked again under the lock, because another thread may have finished the construction
    // while this one waited.
    if (instance.load() == nullptr && ! createdOnce)
    {
        // Set before the constructor runs. The lock is re-entrant, so a call to getInstance from
        // inside the constructor gets this far on the same thread, finds the flag set and returns
        // null instead of constructing again. Other threads wait at the lock and then receive the
        // finished engine.
        createdOnce = true;
        if (! creating)
        {
            creating = true;
            instance = new BinauralMonitor();
            creating = false;
        }
    }

    return instance.load();
}

bool BinauralMonitor::withExistingInstance (const std::function<void (BinauralMonitor&)>& fn)
{
    const juce::ScopedLock sl (creationLock);

    auto* engine = instance.load();
    if (engine == nullptr || creating)
        return false;

    // Runs with creationLock held, so a slow fn delays creation and deletion by other threads. fn
    // may itself call these static functions, since the lock is re-entrant for its own thread.
    fn (*engine);
    return true;
}

BinauralMonitor* BinauralMonitor::releaseInstance()
{
    const juce::ScopedLock sl (creationLock);
    createdOnce = true;
    // From here on the caller alone holds the pointer; nothing in the process-wide state will
    // delete the engine.
    return instance.exchange (nullptr);
}

void BinauralMonitor::deleteInstance()
{
    const juce::ScopedLock sl (creationLock);
    createdOnce = true;
    // The pointer is cleared before the destructor starts, so code that runs during the
    // destruction and asks for the instance finds none.
    delete instance.exchange (nullptr);
}

void BinauralMonitor::allowNewInstanceForTesting()
{
    const juce::ScopedLock sl (creationLock);

    // Has no effect while an engine exists; otherwise a second one could be built beside it.
    if (instance.load() == nullptr)
        createdOnce = false;
}

// With the default 64 taps each buffer holds 2 * 64 + 2 = 130 floats. The other four take their
// size from chosenFirst, so it must stay the first one declared in the struct.
BinauralMonitor::FilterBuffers::FilterBuffers (int length)
    : chosenFirst ((size_t) (2 * length + 2), 0.0f),
      chosenSecond (chosenFirst.size(), 0.0f),
      defaultFirst (chosenFirst.size(), 0.0f),
      defaultSecond (chosenFirst.size(), 0.0f),
      zeros (chosenFirst.size(), 0.0f)
{
}

// The meter updater receives the raw device list pointer, so deviceList must stay declared before
// meterUpdater in the class: members are initialised in declaration order, not in the order
// written here.
BinauralMonitor::BinauralMonitor()
    : juce::Thread ("BinauralMonitor"),
      OscMessageHandler ("BinauralMonitorOSC"),
      juce::UnitTest ("BinauralMonitor", {}),
      VornaHardwareXmlReporter ("BinMon", 1000),
      deviceList (std::make_unique<RscOSCDeviceListAdvanced> (3)),
      lastAutosaveTime (VornaTime::getMillisecondCounter()),
      heartbeatTime (VornaTime::getMillisecondCounter()),
      meterUpdater (deviceList.get(), 75),
      autoSaver (this, 30000)
{
    deviceList->startCleanupTimer();
    userListBroadcast.setDeviceList (deviceList.get());
    deviceList->setUserList (&userList);

    for (auto* prefix : { "/VORNAgorvel/control/", "/VORNAgorvel/convolver/", "/Vg/co/" })
        addAddressPrefix (prefix);

    VornaLog::write ("DEBUG: Meter updates at " + juce::String (meterInterval.load()) + " ms");

    receiveServer.setMessageFilter (deviceList->getSourceFilter());
    receiveServer.setPortAndAddHandler (deviceList.get(), OSCServer::enginePort);
    receiveServer.registerHandler (this);

    // No channels or mixes until initialise sets the real counts from the configuration.
    userList.setChannelAndMixCount (0, 0);

    // Read back from the server rather than copied from the constant, so getEnginePort reports
    // what the server itself holds.
    enginePort = receiveServer.getPort();
    VornaLog::write ("DEBUG: BinauralMonitor listening on Port " + juce::String (enginePort.load()));

    deviceList->setHardwareStatusSource (true, {});

    // On this device type the hardware layer exists from construction on, so its status can be
    // requested before initialise. On the others initialise creates it.
    if (getOwnDeviceType() == applicationDeviceType)
    {
        hardwareControl = std::make_unique<VornaGorvelHardwareControl>();
        hardwareControl->enable();
        receiveServer.registerHandler (hardwareControl.get());
        publishHardwareStatus();
    }
}

void BinauralMonitor::publishHardwareStatus()
{
    if (deviceList == nullptr)
        return;

    if (hardwareControl == nullptr)
        deviceList->setHardwareStatusSource (true, {});
    else
        deviceList->setHardwareStatusSource (true, [this] { return hardwareControl->getStatusXmlCopy(); });
}

// Also covers an engine that was never stopped: it calls stop itself, forced autosave included.
// Each step below removes a user of something that a later step deletes, so keep the order when
// adding members.
BinauralMonitor::~BinauralMonitor()
{
    auto* self = this;
    // Clears the process-wide pointer only if it still refers to this object; an engine that was
    // already taken out, or a different one in its place, is left alone.
    instance.compare_exchange_strong (self, nullptr);

    shutDownHandler();

    // Everything the threads use stays alive until they have ended; stop saves first.
    stop();
    userListBroadcast.setDeviceList (nullptr);

    // Queued saves get up to 10 s to finish; what remains after that is removed from the pool.
    waitForQueuedSaves (loadSavePool);
    loadSavePool.removeAllJobs (true, 1000);

    // Whatever can still reach the users (the receive server, the device list's handler,
    // worker pool and timers, and its records) has ended before they go.
    receiveServer.stop (2000);
    receiveServer.closeSocket();
    deviceList.reset();
    userList.clearWithLock();

    filterCatalogue.reset();
    filterBuffers.reset();

    // The host keeps a pointer to the hardware layer, so the link is cut before the layer is
    // deleted.
    if (convolver != nullptr)
        convolver->setHardwareControl (nullptr);

    hardwareControl.reset();
    convolver.reset();

    // The raw pointer may refer to the owned configuration, so it is cleared first.
    deviceConfig = nullptr;
    ownedDeviceConfig.reset();
}

//==============================================================================
juce::File BinauralMonitor::getEngineDataFolder()
{
    const auto root = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    const auto earlier = root.getChildFile ("Application Support").getChildFile ("VORNAworks");

   #if JUCE_LINUX
    // On Linux the application-data folder is the configuration folder itself: the engine's
    // files lie beside the application's, where earlier versions' files are moved once.
    const auto folder = root.getChildFile ("VORNAworks");
    moveEarlierAutosaves (earlier, folder);
    return folder;
   #else
    return earlier;
   #endif
}

void BinauralMonitor::moveEarlierAutosaves (const juce::File& from, const juce::File& to)
{
    // The usual exit once an earlier call has moved everything and removed the old folder, which
    // makes repeated calls cheap.
    if (! from.isDirectory())
        return;

    bool moved = false;
    for (auto* sub : { "Autosave1", "Autosave2" })
    {
        const auto source = from.getChildFile (sub);
        if (! source.isDirectory())
            continue;

        const auto target = to.getChildFile (sub);
        target.createDirectory();
        for (const auto& file : source.findChildFiles (juce::File::findFiles, false, "autosave*"))
        {
            // A file already in the new place is the newer one: the old one stays.
            const auto destination = target.getChildFile (file.getFileName());
            // The check comes first because JUCE's moveFileTo replaces an existing destination.
            if (! destination.exists() && file.moveFileTo (destination))
                moved = true;
        }
        // A folder goes only when it is empty. A file that was kept, could not be moved or does
        // not start with "autosave" holds its folder in place, and the next call looks through it
        // again.
        if (source.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
            source.deleteFile();
    }

    if (from.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
        from.deleteFile();
    if (from.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
        from.getParentDirectory().deleteFile();

    if (moved)
        VornaLog::write ("INFO: Engine autosaves moved from " + from.getFullPathName() + " to " + to.getFullPathName());
}

void BinauralMonitor::initialise (bool offline)
{
    // Each early return below leaves the flag false, so a failed set-up can be tried again.
    if (initialised)
        return;

    offlineEditor = offline;

    const auto supportFolder = getEngineDataFolder();
    autosaveFile = supportFolder.getChildFile ("Autosave1").getChildFile ("autosave.xml");
    backupFile = supportFolder.getChildFile ("Autosave2").getChildFile ("autosave1.xml");

    // Saves that a killed process never finished leave their partial files; none is a show.
    for (const auto& folder : { autosaveFile.getParentDirectory(), backupFile.getParentDirectory(), getPresetsFolder() })
        ShowFile::removePartialFiles (folder);

    // A configuration handed over earlier through setDeviceConfig has priority over the unit's
    // own.
    if (deviceConfig.load() == nullptr)
        deviceConfig = getDeviceConfigOfThisUnit();

    auto* config = deviceConfig.load();
    if (config == nullptr)
    {
        VornaLog::write ("ERROR: No device configuration to initialise the engine with.");
        return;
    }

    if (hardwareControl != nullptr)
        hardwareControl->setDeviceConfig (config);

    const int requestedLength = config->getIntValue ("FilterLength", 64);
    // For example, a value of 32 becomes 64 and 10000 becomes 8192, each with a warning; 512
    // passes unchanged.
    const int length = juce::jlimit (minimumFilterLength, maximumFilterLength, requestedLength);
    if (length != requestedLength)
        VornaLog::write ("Warning: FilterLength " + juce::String (requestedLength) + " is not supported, using "
                         + juce::String (length) + ".");

    const int dspFirmware = config->getIntValue ("DSPFirmware", 1);
    const int users = config->getTotalNumberOfUsers();
    const int inputs = config->getTotalNumberOfInputs();
    const int srMode = config->getSRMode();
    const bool eqEnabled = config->isEQenabled();
    const int deviceType = config->getDeviceType();

    VornaLog::write (getDeviceTypeName (deviceType) + " " + juce::String (deviceType) + " - " + juce::String (dspFirmware)
                     + " with " + juce::String (users) + " user with " + juce::String (inputs) + " inputs at "
                     + juce::String (srMode) + "x SR with " + (eqEnabled ? "enabled" : "disabled") + " EQs.");

    // Writes the values back under their keys, so code that reads the keys directly sees the same
    // numbers as the getters gave here.
    config->setValue ("NumberOfUsers", users);
    config->setValue ("NumberOfInputs", inputs);
    config->setValue ("EQenabled", eqEnabled);
    config->setValue ("SRMode", srMode);

    // At least 1 ms, even if the configuration says 0 or less. Without an entry the present pause
    // stays.
    pause = juce::jmax (1, config->getIntValue ("BinauralMonitorMinPause", pause.load()));

    // The new catalogue and buffers are built first and handed to the engine thread
    // between two cycles; the old ones go only once no cycle can use them any more.
    auto newBuffers = std::make_unique<FilterBuffers> (length);

    VornaLog::write ("DEBUG: Initializing HRTF list");
    auto newCatalogue = std::make_unique<HrtfCatalogue>();
    newCatalogue->setSampleRateKHz (48);

    {
        const RscLockTryGuard cycle (cycleLock, 10000);
        // If a cycle does not end within 10 s, the new buffers and catalogue are discarded with
        // their locals and the engine keeps its old ones.
        if (! cycle.isEntered())
        {
            VORNA_LOG_TIMEOUT ("ERROR: ");
            return;
        }

        filterLength = length;
        // After the swaps the locals hold the old objects. They are declared outside this block,
        // so the deletion happens after cycleLock has been released.
        std::swap (filterBuffers, newBuffers);
        std::swap (filterCatalogue, newCatalogue);

        deviceList->setUserList (&userList);
        userList.setDeviceConfig (config);
        userList.setChannelAndMixCount (inputs, users);

        // Takes at most eight characters of the computer name: "STUDIOPC01" gives "DEMO-STUDIOPC".
        setUnitName ("DEMO-" + getShortComputerName().substring (0, 8));

        // A host from an earlier initialisation is kept and only set up again below; an offline
        // engine does not create one.
        if (convolver == nullptr && ! offline)
            convolver = std::make_unique<Convolver>();

        if (convolver != nullptr)
        {
            VornaLog::write ("DEBUG: Initializing convolver");
            const int logLevel = config->getIntValue ("LogLevel", isReleaseVersion() ? 2 : 5);
            convolver->initialise (config->getFilterLength(), config->getNumberOfUsers(), config->getNumberOfInputs(), logLevel);
            VornaLog::write ("DEBUG: Done - Initializing convolver ");
        }

        if (hardwareControl == nullptr)
        {
            const int ownType = getOwnDeviceType();
            if (deviceType != applicationDeviceType)
                VornaLog::write ("CRITICAL: I Am unsure about this device! Serial is " + getOwnSerial() + " which would be a "
                                 + getDeviceTypeName (ownType) + " but I was reported a " + getDeviceTypeName (deviceType));

            hardwareControl = std::make_unique<VornaGorvelHardwareControl>();
        }

        bindHardwareLayer();
    }

    initialised = true;
    meterUpdater.setConvolver (convolver.get());
}

// Needs an existing hardwareControl, which it uses unchecked. The layer gets its configuration,
// convolver and engine before it is enabled, and messages and status requests are routed to it
// last. The convolver may be null in an offline engine.
void BinauralMonitor::bindHardwareLayer()
{
    hardwareControl->setDeviceConfig (deviceConfig.load());

    if (convolver != nullptr)
        convolver->setHardwareControl (hardwareControl.get());

    hardwareControl->setConvolver (convolver.get());
    hardwareControl->setBinauralMonitor (this);
    hardwareControl->enable();
    receiveServer.registerHandler (hardwareControl.get());
    publishHardwareStatus();
}

void BinauralMonitor::setDeviceConfig (std::unique_ptr<VORNAdeviceConfig> config)
{
    // A null configuration is ignored, so this call cannot take the present one away.
    if (config == nullptr)
        return;

    // Declared outside the locked block so that the old configuration is deleted only after the
    // lock is released, when its users already point to the new one.
    std::unique_ptr<VORNAdeviceConfig> previous;

    {
        const RscLockTryGuard cycle (cycleLock, 10000);
        // On a time-out the old configuration stays in force, and the new one is deleted with the
        // parameter.
        if (! cycle.isEntered())
        {
            VORNA_LOG_TIMEOUT ("ERROR: ");
            return;
        }

        // Everything that refers to the old configuration moves to the new one first.
        deviceConfig = config.get();

        if (hardwareControl != nullptr)
            hardwareControl->setDeviceConfig (config.get());
        else
            setGlobalDeviceConfig (config.get());

        userList.setDeviceConfig (config.get());

        previous = std::move (ownedDeviceConfig);
        ownedDeviceConfig = std::move (config);
    }
}

//==============================================================================
void BinauralMonitor::start()
{
    deviceList->setUserList (&userList);

    if (getOwnDeviceType() != applicationDeviceType)
        loadStartupShow();

    // Sets the heartbeat stamp 300000 ms, which is five minutes, ahead of the present time.
    heartbeatTime = VornaTime::getMillisecondCounter() + 300000;

    // Guards against starting the thread twice when start is called again; stopThreads clears the
    // flag.
    if (! threadStarted)
    {
        startThread();
        threadStarted = true;
    }

    if (! receiveServer.isServerRunning())
        receiveServer.start (9);

    meterUpdater.start (meterInterval);
    autoSaver.start (autosaveInterval);
}

void BinauralMonitor::stop()
{
    // The last state is saved while the engine thread still runs, which the autosave needs;
    // the autosave thread ends first, so that this is the only save being built.
    autoSaver.stop();
    autosave (true);
    stopThreads();
}

void BinauralMonitor::stopWithoutSaving()
{
    autoSaver.stop();
    stopThreads();
}

void BinauralMonitor::stopThreads()
{
    // The exit flag is set before the wake-up, so a thread roused from its wait already finds it.
    // The other way round it could go back to sleep for another interval.
    signalThreadShouldExit();
    signalEngineWakeUp();

    if (threadStarted)
        stopThread (2000);

    {
        // The engine thread may still be inside a cycle when its stop timed out.
        const RscLockTryGuard cycle (cycleLock, 10000);
        if (! cycle.isEntered())
            VORNA_LOG_TIMEOUT ("ERROR: ");

        if (hardwareControl != nullptr)
        {
            // The layer's own thread ends first, then the convolver and the device list let go of
            // the layer, and only then is it deleted. The status source calls into hardwareControl
            // through this engine, so it must not outlive the layer.
            hardwareControl->stopThread (10000);

            if (convolver != nullptr)
                convolver->setHardwareControl (nullptr);

            // The device list's log requests read the layer: they stop before it goes.
            if (deviceList != nullptr)
                deviceList->setHardwareStatusSource (true, {});

            hardwareControl.reset();
        }
    }

    // The threads that could queue more saves from a cycle have been told to end by now, so the
    // pool can run empty.
    waitForQueuedSaves (loadSavePool);

    meterUpdater.stop();
    receiveServer.stop (2000);
    receiveServer.closeSocket();
    threadStarted = false;
}

//==============================================================================
bool BinauralMonitor::updateReport()
{
    // The client list is described outside the working report's lock; it takes its own.
    std::unique_ptr<juce::XmlElement> devices;
    {
        const WorkingReport working (*this);
        if (auto* existing = working->getChildByName ("Devices"))
            devices = std::make_unique<juce::XmlElement> (*existing);
    }

    if (deviceList != nullptr)
    {
        if (devices == nullptr)
            devices = std::make_unique<juce::XmlElement> ("Devices");

        deviceList->writeDevicesToXml (*devices);
    }

    const WorkingReport working (*this);

    if (devices != nullptr)
    {
        // release hands the element to the report, which deletes the one it replaces.
        if (auto* existing = working->getChildByName ("Devices"))
            working->replaceChildElement (existing, devices.release());
        else
            working->addChildElement (devices.release());
    }

    working->setAttribute ("IsOfflineEditor", offlineEditor ? 1 : 0);

    // The hash covers the whole report text, client list and offline flag included. The first call
    // returns true because no hash is valid yet; a later call with identical text returns false.
    const int documentHash = working->toString().hashCode();
    if (reportHashValid && documentHash == reportHash)
        return false;

    reportHash = documentHash;
    reportHashValid = true;
    return true;
}

// The name is stored under its lock, but the device list is told after the lock is released, so
// getUnitName does not have to wait for the broadcast. An unchanged name causes no broadcast.
void BinauralMonitor::setUnitName (const juce::String& name)
{
    {
        const juce::ScopedLock sl (unitNameLock);
        if (name == unitName)
            return;

        unitName = name;
    }

    if (deviceList != nullptr)
    {
        deviceList->setUnitName (name);
        userList.setUserListChanged (true);
        deviceList->scheduleUserListBroadcast (true, true, true, true);
    }
}

juce::String BinauralMonitor::getUnitName() const
{
    const juce::ScopedLock sl (unitNameLock);
    return unitName;
}

// Computes nothing itself; it only marks channels and users as changed for the engine thread to
// pick up.
void BinauralMonitor::resetAllFilters()
{
    userList.refreshChannelFilters();

    for (int i = 0; i < userList.size(); ++i)
    {
        // Checked for null because the list may have changed since size was read.
        if (auto* user = userList.getUser (i))
        {
            user->refreshUserFilters();
            user->setChangedRecursive (true);
        }
    }
}

void BinauralMonitor::setCatalogueRateKHz (int kHz)
{
    // Waits at most 2 s for the running cycle; on a time-out the catalogue keeps its present rate.
    const RscLockTryGuard cycle (cycleLock, 2000);
    if (! cycle.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    if (filterCatalogue != nullptr)
        filterCatalogue->setSampleRateKHz (kHz);
}

void BinauralMonitorNotifications::notify (const juce::String& name, const juce::var& value)
{
    VornaLog::write ("DEBUG: Notification " + name + ": " + value.toString());
}

// A null host is allowed and leaves the engine without a convolver; the hardware layer and the
// meter then receive null too. The previous host is deleted by the assignment, under cycleLock, so
// no cycle is using it.
void BinauralMonitor::setConvolverForTesting (std::unique_ptr<Convolver> host)
{
    const RscLockTryGuard cycle (cycleLock, 10000);
    if (! cycle.isEntered())
        return;

    convolver = std::move (host);

    if (hardwareControl != nullptr)
    {
        if (convolver != nullptr)
            convolver->setHardwareControl (hardwareControl.get());

        hardwareControl->setConvolver (convolver.get());
    }

    meterUpdater.setConvolver (convolver.get());
}

//==============================================================================
int getEnginePort()
{
    return enginePort;
}

int getEngineSampleRate()
{
    return engineSampleRate;
}

void noteSampleRateChange (int hz)
{
    // Repeated reports of the same rate end here, without a log line or a catalogue change.
    if (hz == engineSampleRate)
        return;

    VornaLog::write ("INFO: Seems SR changed to " + juce::String (hz));
    engineSampleRate = hz;

    // Reads the pointer directly, since getInstance would create an engine just to report a rate.
    // The rate is rounded to whole kHz: 44100 Hz gives 44 and 48000 Hz gives 48.
    if (auto* engine = instance.load())
        engine->setCatalogueRateKHz (juce::roundToInt (hz / 1000.0));
}

// The request is a flag, not a counter: several requests before the next clear count as one, and
// reading it does not clear it.
void requestFilterReset() noexcept { filterResetRequested = true; }
bool isFilterResetRequested() noexcept { return filterResetRequested.load(); }
void clearFilterResetRequest() noexcept { filterResetRequested = false; }

// A signal sent while nobody waits is kept for the next wait, and several such signals merge into
// one wake-up. The wait returns false when the time runs out.
void signalEngineWakeUp() noexcept { getWakeUpEvent().signal(); }
bool waitForEngineWakeUp (int timeoutMs) noexcept { return getWakeUpEvent().wait (timeoutMs); }
