#include "VornaGorvelHardwareControl.h"

#include "devices/RoutingConnectionRules.h"
#include "devices/VORNAdeviceConfig.h"
#include "engine/BinauralMonitor.h"
#include "engine/HrtfCatalogue.h"
#include "hardware/UnitConfiguration.h"
#include "messaging/OscAddresses.h"
#include "messaging/SerialNumbers.h"
#include "messaging/OscMessageText.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

namespace
{
    void logNotImplementedOnce (std::atomic<bool>& logged, const char* name)
    {
        if (! logged.exchange (true))
            VornaLog::write ("DEBUG: HardwareControl funtion not implemented: " + juce::String (name));
    }
}

VornaGorvelHardwareControl::VornaGorvelHardwareControl()
    : juce::Thread ("HardwareControl"), OscMessageHandler ("HardwareControlOSC")
{
    addAddressPrefix ("/VORNAgorvel/Hardware/");
}

VornaGorvelHardwareControl::~VornaGorvelHardwareControl()
{
    shutDownHandler();
    stopThread (10000);

    // The reporters belong to their owners: take them off the pool, waiting for a running one.
    statusPool.removeAllJobs (true, 5000);

    if (getDeviceConfig() != nullptr)
        setDeviceConfigOfThisUnit (nullptr);
}

void VornaGorvelHardwareControl::activate()
{
    active = true;
    lastCheckTime = VornaTime::getMillisecondCounter() - 50000;

    if (auto* config = getDeviceConfig())
        config->removeValue ("ZeroLatencyAvailable");
}

void VornaGorvelHardwareControl::setDeviceConfig (VORNAdeviceConfig* config)
{
    {
        const juce::ScopedLock sl (configLock);
        deviceConfig = config;
    }

    if (config != nullptr)
    {
        setGlobalDeviceConfig (config);
        setDeviceConfigOfThisUnit (config);
    }
}

VORNAdeviceConfig* VornaGorvelHardwareControl::getDeviceConfig() const
{
    const juce::ScopedLock sl (configLock);
    return deviceConfig.get();
}

void VornaGorvelHardwareControl::setEngine (BinauralMonitor* newEngine)
{
    engine = newEngine;

    if (newEngine == nullptr)
        return;

    if (! statusPool.contains (newEngine))
        statusPool.addJob (newEngine, false);

    newEngine->setUnitName (getOwnUnitName());

    if (auto* catalogue = newEngine->getHrtfCatalogue())
        availableOptions.setOptions (catalogue->getStereoLawList(), catalogue->getHrtfList());
}

bool VornaGorvelHardwareControl::isAudioReady()
{
    return true;
}

void VornaGorvelHardwareControl::routeCueOutToInternalDSP (int)
{
    logNotImplementedOnce (internalCueLogged, "routeCueOutToInternalDSP");
}

void VornaGorvelHardwareControl::routeCueOutToExternalCue (int)
{
    logNotImplementedOnce (externalCueLogged, "routeCueOutToExternalCue");
}

bool VornaGorvelHardwareControl::checkEngineAlive()
{
    auto* monitor = engine.load();
    if (monitor == nullptr)
        return true;

    const auto heartbeat = monitor->getHeartbeatTime();
    const auto approximate = VornaTime::getApproximateMillisecondCounter();
    const auto exact = VornaTime::getMillisecondCounter();

    // Signed difference: a heartbeat set into the future (the start-up grace) is alive.
    if ((int) (exact - heartbeat) <= (int) engineSilenceLimitMs)
        return true;

    VornaLog::write ("ERROR: Binaural Monitor not responding. Last seen on Line " + juce::String (monitor->getProgressPosition())
                         + ". At timestamp " + juce::String (heartbeat) + " now we are at approx timestamp "
                         + juce::String (approximate) + " or to be exact: " + juce::String (exact));
    return false;
}

void VornaGorvelHardwareControl::prepareRestart (const juce::String& reason)
{
    if (auto* monitor = engine.load())
        monitor->autosave (true);

    if (auto* config = getGlobalDeviceConfig())
        config->saveIfNeeded();

    VornaLog::write ("Critical: Restart because " + reason);
    juce::Logger::setCurrentLogger (nullptr);
}

juce::XmlElement* VornaGorvelHardwareControl::getStatus()
{
    const juce::ScopedLock sl (statusLock);

    if (status == nullptr)
        status = std::make_unique<juce::XmlElement> ("Status");

    return status.get();
}

bool VornaGorvelHardwareControl::handleOSC (const juce::String&, const oscpkt::Message& message, const OscAddress& address, bool)
{
    if (address == OscAddresses::hardwareRoute)
        handleRoute (message);
    else if (address == OscAddresses::hardwareConnectSinkToSource)
        handleConnectSinkToSource (message);
    else if (address == OscAddresses::hardwareRouteEnableBatchMode)
        handleBatchMode (message);
    else
        return false;

    return true;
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
        VornaLog::write ("ERROR: Routing message malformed: " + oscMessageToString (message));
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

    juce::String text = "INFO: Routing received: " + routing.toString();
    for (auto& hardwareRouting : config->mapRoutingToHardware (routing))
        text << "\n" << hardwareRouting.toString();
    VornaLog::write (text);

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        if (routingLock.tryEnter())
        {
            const bool store = ! batchMode;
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
    if (auto* monitor = engine.load())
        if (auto* own = monitor->getDeviceConfig())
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
    batchMode = on;
    config->mergeAllRoutings();
    config->storeRouting();
    config->setValue ("BatchRouting", on);
}

void VornaGorvelHardwareControl::run()
{
    while (! threadShouldExit())
    {
        wait (1000);

        if (threadShouldExit())
            break;

        checkEngineAlive();
    }
}
