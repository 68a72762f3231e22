#include "VornaGorvelHardwareControl.h"

#include "devices/VORNAdeviceConfig.h"
#include "engine/BinauralMonitor.h"
#include "engine/HrtfCatalogue.h"
#include "hardware/UnitConfiguration.h"
#include "messaging/SerialNumbers.h"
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

bool VornaGorvelHardwareControl::handleOSC (const juce::String&, const oscpkt::Message&, const OscAddress&, bool)
{
    return false;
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
