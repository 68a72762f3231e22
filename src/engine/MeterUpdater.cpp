/*
 * Sends periodic meter updates from a background thread. Each round of run waits for the interval,
 * then hands the device list the real or the random meter source.
 */
#include "MeterUpdater.h"

#include "RandomMetersConvolver.h"
#include "messaging/ThreadStop.h"
#include "messaging/VornaLog.h"
#include "server/RscOSCDeviceListAdvanced.h"

MeterUpdater::MeterUpdater (RscOSCDeviceListAdvanced* list, int intervalMs)
    : juce::Thread ("MeterUpdates"), deviceList (list), interval (juce::jmax (1, intervalMs))
{
}

MeterUpdater::~MeterUpdater()
{
    // The thread uses this object's members, so it has to end before they are destroyed.
    stop();
}

void MeterUpdater::start (int intervalMs)
{
    VornaLog::write ("INFO: Meter Updates will start now @ " + juce::String (intervalMs) + " ms.");
    // A running thread picks the new interval up at its next wait, without a restart.
    setInterval (intervalMs);

    if (isThreadRunning())
        setPriority (juce::Thread::Priority::background);
    else
        startThread (juce::Thread::Priority::background);
}

void MeterUpdater::stop()
{
    if (! isThreadRunning())
        return;

    if (! stopThreadWithoutKilling (*this, 1000))
        VornaLog::write ("ERROR: Stopping Meters timed out. Used force.");
}

Convolver* MeterUpdater::getPassMeterSource()
{
    if (! randomMeters.load())
        return meterSource.load();

    // The random source is made on first use and kept for later rounds.
    if (randomSource == nullptr)
        randomSource = std::make_unique<RandomMetersConvolver>();

    return randomSource.get();
}

void MeterUpdater::run()
{
    setPriority (juce::Thread::Priority::background);

    while (! threadShouldExit())
    {
        wait (interval.load());

        // A stop request can end the wait early, and this check prevents one more update after it.
        if (threadShouldExit())
            break;

        if (auto* list = deviceList.load())
            list->sendPeriodicUpdates (getPassMeterSource());
    }
}
