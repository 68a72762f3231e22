/*
 * Runs the status reporters of a processor unit and answers questions about its hardware. The
 * reporters are jobs of one pool and call back through the listener this object registers on them;
 * the engine's report belongs to the engine and is just lent to the pool. Engine, convolver and
 * router are held as atomic pointers that may be null, and the methods here answer with a default
 * then. The device configuration is shared state outside this object. Shutdown has a fixed order:
 * callbacks and jobs stop first, the configuration is saved next, and the remaining reporters go
 * last.
 */
#include "VornaGorvelHardwareControl.h"

#include "PllDevice.h"
#include "UnitConfiguration.h"
#include "VORNAdownloadReporter.h"
#include "VornaHardwareXmlReporterClock.h"
#include "HardwareCommandRights.h"
#include "VornaHardwareXmlReporterEngineB.h"
#include "VornaHardwareXmlReporterUnitStatus.h"
#include "devices/Router.h"
#include "devices/RoutingConnectionRules.h"
#include "devices/VORNAdeviceConfig.h"
#include "engine/BinauralMonitor.h"
#include "engine/Convolver.h"
#include "engine/HrtfCatalogue.h"
#include "messaging/AppSettings.h"
#include "messaging/IpAddressTexts.h"
#include "messaging/OscAddresses.h"
#include "messaging/OscMessageText.h"
#include "messaging/SerialNumbers.h"
#include "messaging/TimedFileLogger.h"
#include "messaging/VersionNumbers.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

namespace
{
    constexpr int idleTimeMs = 200;
    constexpr int stopAllJobsMs = 10000;
    constexpr int stopOneJobMs = 1000;
    constexpr int stopThreadMs = 1000;
    constexpr juce::uint32 routerAnswerMs = 1000;
    constexpr int releaseLogLevel = 2;
    constexpr int developmentLogLevel = 4;
    constexpr int largeModelEngineAType = 3000;
    constexpr float clockRateToleranceHz = 50.0f;

    // The first hardware address of the machine, as the unit's MAC address text.
    juce::String readMacAddressText()
    {
        const auto addresses = juce::MACAddress::getAllAddresses();
        return addresses.isEmpty() ? juce::String() : addresses.getFirst().toString();
    }

    // An address property of the configuration; 0.0.0.0 when missing or not an address.
    juce::IPAddress readAddressProperty (VORNAdeviceConfig* config, const char* key)
    {
        // The all-zero address doubles as "not set" for getIpMode and applyFixedIp, so a missing
        // configuration leads to the same answer as a missing entry.
        return config != nullptr ? parseIpv4Strictly (config->getValue (key)) : juce::IPAddress();
    }

    // The text of "~/vorna-version" with "_" read as "." and every "v" and line break gone.
    juce::String readHardwareVersionText()
    {
        // A file holding "v1_0" gives "1.0", which the constructor logs as 0. A missing file gives
        // an empty text and is logged as 1, like any other version.
        return juce::File ("~/vorna-version").loadFileAsString().replace ("_", ".").removeCharacters ("v\r\n");
    }
}

//==============================================================================
VornaGorvelHardwareControl::VornaGorvelHardwareControl()
    : OscMessageHandler ("HardwareControlOSC"),
      juce::Thread ("HardwareControl"),
      isReleaseBuild (isReleaseVersion())
{
    hardwareList.startCleanupTimer();
    statusPool = std::make_unique<VornaThreadPool> ("HardwareStatus", 1);

    auto* config = getDeviceConfigOfThisUnit();
    if (config != nullptr)
        config->saveIfNeeded();

    // The pool deletes this job itself; the reporters below are added with false, because the
    // unique_ptr members own them.
    statusPool->addJob (new VornaSetThreadName ("HardwareStatus"), true);

    idleReporter = std::make_unique<VornaHardwareXmlReporterIdle>();
    idleReporter->setIdleTime (idleTimeMs);
    settingsReporter = std::make_unique<VornaHardwareXmlReporterProperties> ("Settings", 0, config);
    stereoTypesReporter = std::make_unique<VornaHardwareXmlReporterAvailableOptions> ("StereoTypes");
    binauralTypesReporter = std::make_unique<VornaHardwareXmlReporterAvailableOptions> ("BinauralTypes");

    const auto settingsFile = config != nullptr ? config->getFile().getSiblingFile (AppSettingsFiles::fileName)
                                                : getAppSettingsFile();
    appSettingsMonitor = std::make_unique<VORNAppfFileMonitor> (settingsFile.getFullPathName());
    usbMonitor = std::make_unique<VORNAUSBMonitor>();

    for (VornaHardwareXmlReporter* reporter : { static_cast<VornaHardwareXmlReporter*> (idleReporter.get()),
                                                static_cast<VornaHardwareXmlReporter*> (settingsReporter.get()),
                                                static_cast<VornaHardwareXmlReporter*> (stereoTypesReporter.get()),
                                                static_cast<VornaHardwareXmlReporter*> (binauralTypesReporter.get()),
                                                static_cast<VornaHardwareXmlReporter*> (appSettingsMonitor.get()),
                                                static_cast<VornaHardwareXmlReporter*> (usbMonitor.get()) })
    {
        // Registered before the job is added, so that its first report is not missed.
        reporter->addListener (this);
        statusPool->addJob (reporter, false);
    }

    {
        const RscLockTryGuard guard (statusLock, 5000);
        statusTree = std::make_unique<juce::XmlElement> ("Status");
    }

    // A unit's platform supplies no clock driver in this system.
    if (! isApp())
        addUnitReporters (nullptr, getDeviceTypeFromSerial (getOwnSerial()) == largeModelEngineAType);

    if (auto* logger = getTimedFileLogger())
    {
        const int fallback = isReleaseBuild ? releaseLogLevel : developmentLogLevel;
        logger->setLogLevel (config != nullptr ? config->getIntValue ("LogLevel", fallback) : fallback);
    }

    if (config != nullptr && config->getFile().existsAsFile() && config->isFileUnreadable())
        VornaLog::write ("Error: Backup corrupted. Using defaults.");

    VornaLog::write ("DEBUG: HW: " + juce::String (readHardwareVersionText().equalsIgnoreCase ("1.0") ? 0 : 1));
    VornaLog::write ("CRITICAL: Built from UNKNOWN Branch ");

    setAddressPrefix ("/VORNAgorvel/Hardware");
    addAddressPrefix ("/VORNAgorvel/DSP");
    addAddressPrefix ("/Vg/Ping");
}

VornaGorvelHardwareControl::~VornaGorvelHardwareControl()
{
    VornaLog::write ("DEBUG: VornaGorvelHardwareControl-Destructor called!");

    // Nothing may call in while the members go.
    shutDownHandler();
    stopReporters();

    stopThread (stopThreadMs);

    // Saved before the shared pointer is cleared below, since getDeviceConfig() reads that pointer
    // and would give null afterwards.
    if (auto* config = getDeviceConfig())
    {
        const juce::ScopedLock sl (config->getLock());
        config->saveIfNeeded();
    }

    setDeviceConfigOfThisUnit (nullptr);

    {
        const RscLockTryGuard guard (statusLock, 5000);
        statusTree.reset();
    }

    {
        const juce::ScopedLock sl (childProcessLock);
        childProcesses.clear();
    }

    {
        const juce::ScopedLock sl (updateServerLock);
        updateServerProcess.reset();
    }

    // stopReporters has already joined the pool's thread, so none of these can be in the middle of
    // a run.
    appSettingsMonitor.reset();
    usbMonitor.reset();
    stereoTypesReporter.reset();
    binauralTypesReporter.reset();
}

// Ends in stages: ask the jobs to stop, wait up to 10 seconds, log the ones that are left, then
// delete the pool. Reporters may be deleted after that and not before, because the pool holds
// plain pointers to them.
void VornaGorvelHardwareControl::stopReporters()
{
    // Takes away the 200 ms pause, so that the idle job does not hold up the others on the pool's
    // thread.
    idleReporter->setIdleTime (0);
    idleReporter->signalJobShouldExit();

    {
        // The lock keeps the list still, since a job that ended between getNumJobs() and getJob()
        // would shift the indices.
        const VornaThreadPool::ScopedJobLock sl (statusPool->getJobLock());
        for (int i = 0; i < statusPool->getNumJobs(); ++i)
            if (auto* job = statusPool->getJob (i))
                job->signalJobShouldExit();
    }

    if (! statusPool->removeAllJobs (false, stopAllJobsMs))
    {
        juce::String text ("ERROR: Could not stop all jobs: ");
        for (int i = 0; i < statusPool->getNumJobs(); ++i)
            if (auto* job = statusPool->getJob (i))
                text << "\n" << job->getJobName();
        VornaLog::write (text);
    }

    for (VornaPoolJob* job : { static_cast<VornaPoolJob*> (idleReporter.get()),
                               static_cast<VornaPoolJob*> (settingsReporter.get()),
                               static_cast<VornaPoolJob*> (binauralTypesReporter.get()) })
        statusPool->removeJob (job, true, stopOneJobMs);

    // The engine's report job stays with the engine; it must not call this control again.
    if (auto* engine = binauralMonitor.load())
        static_cast<VornaHardwareXmlReporter*> (engine)->removeListener (this);

    // The pool goes before the reporters: a job it could not stop ends its turn on the
    // pool's thread, which is joined here, while every reporter still exists.
    statusPool.reset();

    settingsReporter.reset();
    idleReporter.reset();
}

void VornaGorvelHardwareControl::addUnitReporter (VornaHardwareXmlReporter* reporter)
{
    reporter->addListener (this);
    statusPool->addJob (reporter, false);
}

void VornaGorvelHardwareControl::addUnitReporters (ClockInterfaceDriver* clockDriver, bool withEngineB)
{
    // unitStatusReporter marks the work as done: a second call returns here and neither adds jobs
    // twice nor replaces reporters the pool still points to.
    if (unitStatusReporter != nullptr)
        return;

    unitStatusReporter = std::make_unique<VornaHardwareXmlReporterUnitStatus> (this, VornaVersion::versionText,
                                                                              readMacAddressText());
    clockReporter = std::make_unique<VornaHardwareXmlReporterClock> (clockDriver, this, clockRateToleranceHz);
    // No plain download reporter: nothing on a unit starts its download, so it would report
    // "ERROR!" for ever, and every desktop reads an "UpdateDownload" entry as an update in
    // progress.
    updateReporter = std::make_unique<CheckForUpdateReporter> (CheckForUpdateReporter::getConfiguredSources());

    for (VornaHardwareXmlReporter* reporter : { static_cast<VornaHardwareXmlReporter*> (unitStatusReporter.get()),
                                                static_cast<VornaHardwareXmlReporter*> (clockReporter.get()),
                                                static_cast<VornaHardwareXmlReporter*> (updateReporter.get()) })
        addUnitReporter (reporter);

    if (withEngineB)
    {
        engineBReporter = std::make_unique<VornaHardwareXmlReporterEngineB>();
        addUnitReporter (engineBReporter.get());
        addAddressPrefix (statusUpdateAddress);
    }
}

bool VornaGorvelHardwareControl::isUpdateServerRunning() const
{
    // The destructor resets the process under the same lock, so it cannot vanish between the null
    // test and isRunning().
    const juce::ScopedLock sl (updateServerLock);
    return updateServerProcess != nullptr && updateServerProcess->isRunning();
}

//==============================================================================
void VornaGorvelHardwareControl::reportNotImplemented (const juce::String& name, const char* level)
{
    {
        // The name is tested and added under one lock, so two threads asking at once give a single
        // line. The lock is released before the log is written, so a slow log does not hold up
        // other callers here.
        const juce::ScopedLock sl (notImplementedLock);
        if (notImplementedNames.contains (name))
            return;

        notImplementedNames.add (name);
    }

    VornaLog::write (juce::String (level) + "HardwareControl funtion not implemented: " + name);
}

void VornaGorvelHardwareControl::enable()
{
    messagesEnabled = true;

    if (auto* config = getDeviceConfig())
        config->removeValue ("ZeroLatencyAvailable");
}

VORNAdeviceConfig* VornaGorvelHardwareControl::getDeviceConfig() const
{
    return getDeviceConfigOfThisUnit();
}

void VornaGorvelHardwareControl::setDeviceConfig (VORNAdeviceConfig* config)
{
    // Null reaches the settings reporter but leaves the shared pointers as they are; clearing the
    // unit's configuration is left to the destructor.
    settingsReporter->setDeviceConfig (config);

    if (config != nullptr)
    {
        setGlobalDeviceConfig (config);
        setDeviceConfigOfThisUnit (config);
    }
}

void VornaGorvelHardwareControl::setBinauralMonitor (BinauralMonitor* engine)
{
    auto* previous = binauralMonitor.exchange (engine);

    // Setting the same engine again must not take its job out. For a different one the job is
    // removed before the listener, and the old engine has to stay alive until that is done.
    if (previous != nullptr && previous != engine)
    {
        auto* previousReport = static_cast<VornaHardwareXmlReporter*> (previous);
        statusPool->removeJob (previousReport, true, stopOneJobMs);
        previousReport->removeListener (this);
    }

    if (engine == nullptr)
        return;

    auto* report = static_cast<VornaHardwareXmlReporter*> (engine);
    // The engine may be handed over again while its report is already in the pool; a second entry
    // would run it twice per round.
    if (! statusPool->contains (report))
        statusPool->addJob (report, false);
    report->addListener (this);

    if (getDeviceConfig() != nullptr)
        engine->setUnitName (getOwnUnitName());

    // The choices come from the engine's catalogue and are merged into the two reporters that
    // publish them; without a catalogue they stay as they are.
    if (auto* catalogue = engine->getHrtfCatalogue())
    {
        stereoTypesReporter->mergeOptions (catalogue->getStereoLawList());
        binauralTypesReporter->mergeOptions (catalogue->getHrtfList());
    }
}

void VornaGorvelHardwareControl::setConvolver (Convolver* host)
{
    convolver = host;

    // The host gets a pointer back to this object, so it must not use that pointer once this
    // control is deleted.
    if (host != nullptr)
        host->setHardwareControl (this);
}

Convolver* VornaGorvelHardwareControl::getConvolver()          { return convolver.load(); }
Convolver* VornaGorvelHardwareControl::getDspEngine()          { return convolver.load(); }
Router* VornaGorvelHardwareControl::getRouter()                { return router.load(); }
BinauralMonitor* VornaGorvelHardwareControl::getBinauralMonitor() { return binauralMonitor.load(); }
bool VornaGorvelHardwareControl::isBatchRouting()              { return batchRouting.load(); }
int VornaGorvelHardwareControl::isRunning()                    { return running.load(); }
// Fixed answers from here down to setFixedIp: no device is asked, the argument of getPllRatio is
// ignored, and unmute and setFixedIp do nothing.
double VornaGorvelHardwareControl::getPllRatio (float)         { return 512.0; }
bool VornaGorvelHardwareControl::isMadiAvailable()             { return false; }
juce::String VornaGorvelHardwareControl::getNetworkInterfaceName() { return "eth0"; }
void VornaGorvelHardwareControl::unmute() {}
void VornaGorvelHardwareControl::setFixedIp (const juce::IPAddress&, const juce::IPAddress&, const juce::IPAddress&) {}

//==============================================================================
void VornaGorvelHardwareControl::initRouter()
{
    auto* unitRouter = router.load();
    if (unitRouter == nullptr)
    {
        VornaLog::write ("I Dont have a VORNAmix here!");
        return;
    }

    const int factor = sampleRateFactor.load();

    // A router that is ready already is not opened again, and keeps its sample rate factor.
    if (! unitRouter->isReady())
    {
        unitRouter->open();
        unitRouter->setSampleRateFactor (factor);
        unitRouter->isReady();
    }

    if (isMadiAvailable())
    {
        VornaLog::write ("INFO: MADI enabled.");
        unitRouter->enableMadi();

        // Channels halve as the rate factor doubles: 64 at factor 1, 32 at 2 and 16 at 4. Any
        // other factor, such as 3, is treated like 1.
        const int channels = factor == 2 ? 32 : factor == 4 ? 16 : 64;
        const int mode = factor == 4 ? 4 : 1;
        unitRouter->setMadiChannelCount (channels);
        unitRouter->setMadiMode (0, mode);
    }

    // The input count comes from the convolver, so setConvolver has to be called before
    // initRouter; without it the directions are not set here.
    if (auto* host = convolver.load())
        unitRouter->setDirections (host->getNumberOfInputs());
    else
        VornaLog::write ("ERROR: SetDirections not available here!");

    if (auto* config = getDeviceConfig())
        config->reloadRouting();
}

void VornaGorvelHardwareControl::clearVornaMixConnections()
{
    reportNotImplemented ("clearVornaMixConnections");
}

juce::IPAddress VornaGorvelHardwareControl::getFixedIp()      { return readAddressProperty (getDeviceConfig(), "FixedIP"); }
juce::IPAddress VornaGorvelHardwareControl::getFixedGateway() { return readAddressProperty (getDeviceConfig(), "FixedGateway"); }

void VornaGorvelHardwareControl::applyFixedIp()
{
    auto* config = getDeviceConfig();
    const auto address = readAddressProperty (config, "FixedIP");
    const auto subnet = readAddressProperty (config, "FixedSubnet");
    const auto gateway = readAddressProperty (config, "FixedGateway");

    if (address != juce::IPAddress (0, 0, 0, 0))
        setFixedIp (address, subnet, gateway);
}

int VornaGorvelHardwareControl::getIpMode()
{
    return getFixedIp() != juce::IPAddress (0, 0, 0, 0) ? 2 : 1;
}

juce::uint32 VornaGorvelHardwareControl::muteFor (int milliseconds)
{
    // With the counter at 10000, muteFor (500) gives 10500. A later call replaces the end time
    // instead of extending it, so a shorter one can bring the end forward. The sum wraps like the
    // 32-bit counter itself, which starts again after about 49.7 days.
    const auto until = VornaTime::getMillisecondCounter() + (juce::uint32) milliseconds;
    muteUntil = until;
    return until;
}

int VornaGorvelHardwareControl::getDSPFirmware()
{
    reportNotImplemented ("getDSPFirmware");
    return 1;
}

juce::String VornaGorvelHardwareControl::getMixVersion()
{
    auto* unitRouter = router.load();
    if (unitRouter == nullptr)
    {
        VornaLog::write ("CRITICAL: VORNAMIX not set yet.");
        return "-1.0";
    }

    if (unitRouter->isReady())
    {
        const juce::ScopedLock sl (mixVersionLock);
        // Asked from the router once, then kept. Major 2 and minor 15 give "2" and 15 / 1000.0 =
        // "0.015"; cut from the point on, that is ".015", so the text is "2.015". The "-1.0" of an
        // unready router is not kept, so a later call can still get the version.
        if (mixVersionText.isEmpty())
            mixVersionText = juce::String (unitRouter->getMajorVersion())
                             + juce::String (unitRouter->getMinorVersion() / 1000.0, 3).fromFirstOccurrenceOf (".", true, false);
        return mixVersionText;
    }

    // A router that became ready meanwhile is asked again next time.
    if (! unitRouter->isReady())
        VornaLog::write ("CRITICAL: VORNAMIX not ready yet.");

    return "-1.0";
}

bool VornaGorvelHardwareControl::isClockLocked()
{
    const auto now = VornaTime::getApproximateMillisecondCounter();
    const auto stamp = clockLockedTime.load();

    // An answer serves for 1000 ms: with a stamp of 5000, a call at 5900 gets the cached value and
    // one at 6001 asks the router. now >= stamp guards the unsigned subtraction when the counter
    // has wrapped to a lower value.
    if (now >= stamp && now - stamp <= routerAnswerMs)
        return clockLockedCache.load();

    // Stamped before the question, so that calls on other threads use the old answer meanwhile
    // instead of asking too. A unit without a router counts as locked.
    clockLockedTime = now;
    const bool locked = router.load() == nullptr || router.load()->isCurrentClockSourceLocked();
    clockLockedCache = locked;
    return locked;
}

bool VornaGorvelHardwareControl::isAudioReady()
{
    auto* unitRouter = router.load();
    if (unitRouter == nullptr)
        return true;

    const auto now = VornaTime::getApproximateMillisecondCounter();
    const auto stamp = audioReadyTime.load();

    // A stamp of 0 means never asked. Without that test a call in the first second after the
    // machine's start would return a cache that was never filled.
    if (stamp != 0 && now >= stamp && now - stamp <= routerAnswerMs)
        return audioReadyCache.load();

    audioReadyTime = now;
    const bool ready = unitRouter->isReady();
    audioReadyCache = ready;
    return ready;
}

void VornaGorvelHardwareControl::restart (const juce::String& reason, bool)
{
    // Engine state and configuration are saved first, because whoever polls isRunning() may end
    // the process as soon as running is 0. The bool argument is not used.
    if (auto* engine = binauralMonitor.load())
        engine->autosave (true);

    if (auto* config = getDeviceConfig())
        config->saveIfNeeded();

    // Has to be written before the logger is detached below.
    VornaLog::write ("Critical: Restart because " + reason);

    // A unit's process ends after this; the desktop application's simulated unit restarts
    // inside a process that goes on and keeps writing its log.
    if (! HardwareCommandRights::isDesktopUnit())
        juce::Logger::setCurrentLogger (nullptr);

    running = 0;
}

void VornaGorvelHardwareControl::countDown (int n)
{
    // A positive n sets the counter; zero or less takes one off whatever its size, so after
    // countDown (3) three calls of countDown (0) reach 0. Nothing here stops it at 0.
    if (n > 0)
        countdown = n;
    else
        --countdown;
}

void VornaGorvelHardwareControl::routeCueOutToInternalDSP (int)
{
    reportNotImplemented ("routeCueOutToInternalDSP");
}

void VornaGorvelHardwareControl::routeCueOutToExternalCue (int)
{
    reportNotImplemented ("routeCueOutToExternalCue");
}

juce::String VornaGorvelHardwareControl::getInterfaceAlias (int n)
{
    return getNetworkInterfaceName() + ":" + juce::String (n);
}

void VornaGorvelHardwareControl::logStatusChange (const juce::String& name, const juce::var& value)
{
    VornaLog::write ("DEBUG: Status changed " + name + " to " + value.toString());
}

int VornaGorvelHardwareControl::setClockSource (const juce::String& name, bool store)
{
    // Without a configuration the setting has nowhere to go, which is told as noRouter.
    if (auto* config = getDeviceConfig())
        return config->setClockSource (name, store);

    return ClockResult::noRouter;
}
