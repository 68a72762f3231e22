#include "VornaGorvelHardwareControl.h"

#include "PllDevice.h"
#include "UnitConfiguration.h"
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
#include "messaging/TimedFileLogger.h"
#include "messaging/VersionNumbers.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"
#include "server/EngineCommandRights.h"

namespace
{
    constexpr int idleTimeMs = 200;
    constexpr int stopAllJobsMs = 10000;
    constexpr int stopOneJobMs = 1000;
    constexpr int stopThreadMs = 1000;
    constexpr juce::uint32 routerAnswerMs = 1000;
    constexpr int releaseLogLevel = 2;
    constexpr int developmentLogLevel = 4;

    // An address property of the configuration; 0.0.0.0 when missing or not an address.
    juce::IPAddress readAddressProperty (VORNAdeviceConfig* config, const char* key)
    {
        return config != nullptr ? parseIpv4Strictly (config->getValue (key)) : juce::IPAddress();
    }

    // The text of "~/vorna-version" with "_" read as "." and every "v" and line break gone.
    juce::String readHardwareVersionText()
    {
        return juce::File ("~/vorna-version").loadFileAsString().replace ("_", ".").removeCharacters ("v\r\n");
    }
}

//==============================================================================
VornaGorvelHardwareControl::VornaGorvelHardwareControl()
    : OscMessageHandler ("HardwareControlOSC"),
      juce::Thread ("HardwareControl"),
      isReleaseBuild (isReleaseVersion())
{
    statusPool = std::make_unique<VornaThreadPool> ("HardwareStatus", 1);

    auto* config = getDeviceConfigOfThisUnit();
    if (config != nullptr)
        config->saveIfNeeded();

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
        reporter->addListener (this);
        statusPool->addJob (reporter, false);
    }

    {
        const RscLockTryGuard guard (statusLock, 5000);
        statusTree = std::make_unique<juce::XmlElement> ("Status");
    }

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

    appSettingsMonitor.reset();
    usbMonitor.reset();
    stereoTypesReporter.reset();
    binauralTypesReporter.reset();
}

void VornaGorvelHardwareControl::stopReporters()
{
    idleReporter->setIdleTime (0);
    idleReporter->signalJobShouldExit();

    {
        const juce::ScopedLock sl (statusPool->getJobLock());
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

//==============================================================================
void VornaGorvelHardwareControl::reportNotImplemented (const juce::String& name, const char* level)
{
    {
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

    if (previous != nullptr && previous != engine)
    {
        auto* previousReport = static_cast<VornaHardwareXmlReporter*> (previous);
        statusPool->removeJob (previousReport, true, stopOneJobMs);
        previousReport->removeListener (this);
    }

    if (engine == nullptr)
        return;

    auto* report = static_cast<VornaHardwareXmlReporter*> (engine);
    if (! statusPool->contains (report))
        statusPool->addJob (report, false);
    report->addListener (this);

    if (getDeviceConfig() != nullptr)
        engine->setUnitName (getOwnUnitName());

    if (auto* catalogue = engine->getHrtfCatalogue())
    {
        stereoTypesReporter->mergeOptions (catalogue->getStereoLawList());
        binauralTypesReporter->mergeOptions (catalogue->getHrtfList());
    }
}

void VornaGorvelHardwareControl::setConvolver (Convolver* host)
{
    convolver = host;

    if (host != nullptr)
        host->setHardwareControl (this);
}

Convolver* VornaGorvelHardwareControl::getConvolver()          { return convolver.load(); }
Convolver* VornaGorvelHardwareControl::getDspEngine()          { return convolver.load(); }
Router* VornaGorvelHardwareControl::getRouter()                { return router.load(); }
BinauralMonitor* VornaGorvelHardwareControl::getBinauralMonitor() { return binauralMonitor.load(); }
bool VornaGorvelHardwareControl::isBatchRouting()              { return batchRouting.load(); }
int VornaGorvelHardwareControl::isRunning()                    { return running.load(); }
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

        const int channels = factor == 2 ? 32 : factor == 4 ? 16 : 64;
        const int mode = factor == 4 ? 4 : 1;
        unitRouter->setMadiChannelCount (channels);
        unitRouter->setMadiMode (0, mode);
    }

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
    const auto until = VornaTime::getApproximateMillisecondCounter() + (juce::uint32) milliseconds;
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

    if (now >= stamp && now - stamp <= routerAnswerMs)
        return clockLockedCache.load();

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

    if (stamp != 0 && now >= stamp && now - stamp <= routerAnswerMs)
        return audioReadyCache.load();

    audioReadyTime = now;
    const bool ready = unitRouter->isReady();
    audioReadyCache = ready;
    return ready;
}

void VornaGorvelHardwareControl::restart (const juce::String& reason, bool)
{
    if (auto* engine = binauralMonitor.load())
        engine->autosave (true);

    if (auto* config = getDeviceConfig())
        config->saveIfNeeded();

    VornaLog::write ("Critical: Restart because " + reason);

    juce::Logger::setCurrentLogger (nullptr);

    running = 0;
}

void VornaGorvelHardwareControl::countDown (int n)
{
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
    if (auto* config = getDeviceConfig())
        return config->setClockSource (name, store);

    return ClockResult::noRouter;
}

//==============================================================================
bool VornaGorvelHardwareControl::handleOSC (const juce::String& source, const oscpkt::Message& message,
                                            const OscAddress& address, bool relayed)
{
    if (! messagesEnabled)
        return true;

    hardwareList.handleIncomingMessage (source, message, address.getText(), relayed);

    if (address == OscAddresses::hardwareStatusUpdate)
        // The asker's key in the hardware list, so that a status request reaches only its
        // sender, also when it has no identifier.
        sendStatusUpdate (true, RscOscDeviceListHardware::getClientKey (source, message));
    else if (isRoutingCommand (address) && ! mayChangeRouting (source, message))
        return true;
    else if (address == OscAddresses::hardwareRoute)
        handleRoute (message);
    else if (address == OscAddresses::hardwareConnectSinkToSource)
        handleConnectSinkToSource (message);
    else if (address == OscAddresses::hardwareRouteEnableBatchMode)
        handleBatchMode (message);

    return true;
}

bool VornaGorvelHardwareControl::isRoutingCommand (const OscAddress& address)
{
    return address == OscAddresses::hardwareRoute || address == OscAddresses::hardwareConnectSinkToSource
           || address == OscAddresses::hardwareRouteEnableBatchMode;
}

bool VornaGorvelHardwareControl::mayChangeRouting (const juce::String& source, const oscpkt::Message& message) const
{
    // The routing commands change the unit's audio: Admin mode or the local application.
    auto* monitor = binauralMonitor.load();
    return isEngineCommandAllowed (EngineCommandKind::admin, message, source,
                                   monitor != nullptr ? monitor->getDeviceList() : nullptr);
}

void VornaGorvelHardwareControl::handleRoute (const oscpkt::Message& message)
{
    auto* config = getDeviceConfig();
    if (config == nullptr)
        return;

    std::string sink, source, merge;
    std::int32_t sinkChannel = 0, sourceChannel = 0, count = 0, mergeChannel = -1;
    float pad = 0.0f;
    bool overlay = false;

    auto args = message.arg();
    args.popStr (sink).popInt32 (sinkChannel).popStr (source).popInt32 (sourceChannel).popInt32 (count).popFloat (pad);
    if (! args.isOk())
    {
        VornaLog::write (RoutingObject::malformedText + oscMessageToString (message));
        return;
    }

    if (args.nbArgRemaining() > 0 && args.isBool())
        args.popBool (overlay);
    if (args.nbArgRemaining() > 0 && args.isStr())
        args.popStr (merge);
    if (args.nbArgRemaining() > 0 && args.isInt32())
        args.popInt32 (mergeChannel);

    RoutingObject routing (config->getMinimumRoutingResolution());
    routing.Snk = juce::String (sink);
    routing.SnkCh = sinkChannel;
    routing.Src = juce::String (source);
    routing.SrcCh = sourceChannel;
    routing.nCh = count;
    routing.PaddB = pad;
    routing.Overlay = overlay;

    if (! merge.empty() && mergeChannel >= 0)
        routing.setMerge (juce::String (merge), mergeChannel);

    if (! routing.hasValidChannelNumbers (false))
    {
        VornaLog::write (RoutingObject::malformedText + oscMessageToString (message));
        return;
    }

    juce::String text = "INFO: Routing received: " + routing.toString();
    for (auto& hardwareRouting : config->mapRoutingToHardware (routing))
        text << "\n" << hardwareRouting.toString();
    VornaLog::write (text);

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        if (routingLock.tryEnter())
        {
            const bool store = ! batchRouting;
            config->connectSinkToSource (routing, store, store);
            routingLock.exit();
            return;
        }

        juce::Thread::sleep (10);
    }

    VornaLog::write ("ERROR: Routing FAILED. [TO001]! " + routing.toString());
}

void VornaGorvelHardwareControl::handleConnectSinkToSource (const oscpkt::Message& message)
{
    auto* config = getDeviceConfig();
    if (config == nullptr)
        return;

    std::int32_t sink = 0, source = 0;
    std::string word;
    auto args = message.arg();
    args.popInt32 (sink).popInt32 (source);
    if (! args.isOk())
        return;

    if (args.nbArgRemaining() > 0 && args.isStr())
        args.popStr (word);

    auto* engineConfig = config;
    if (auto* engine = binauralMonitor.load())
        if (auto* own = engine->getDeviceConfig())
            engineConfig = own;

    const int inputs = engineConfig->getTotalNumberOfInputs();
    const int users = engineConfig->getTotalNumberOfUsers();

    VornaLog::write ("INFO: OSC ConnectSinkToSource-" + juce::String (sink) + "-" + juce::String (source) + " @ "
                     + juce::String (inputs) + " Inputs and " + juce::String (users) + " Users.");

    // The application's layer has no MADI hardware.
    if (! isRoutingConnectionAllowed (source, sink, config->getDeviceType(), inputs, users, false, false,
                                      config->getIntValue ("SRMode", 1), juce::String (word)))
        return;

    if (config->connectSinkToSourcePorts (source, sink) != 0)
        config->setValue ("ConnectSinkToSource-" + juce::String (sink), (int) source);
}

void VornaGorvelHardwareControl::handleBatchMode (const oscpkt::Message& message)
{
    auto* config = getDeviceConfig();
    bool on = false;
    if (config == nullptr || ! message.arg().isBool())
        return;

    message.arg().popBool (on);
    batchRouting = on;
    config->mergeAllRoutings();
    config->storeRouting();
    config->setValue ("BatchRouting", on);
}
