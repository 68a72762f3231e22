/*
 * Passes the sender's calls on to the process-wide settings, address lists and memory figures, and
 * keeps no state of its own. settingsExist, isSettingsStore and saveSettingsIfNeeded allow for a
 * settings store that does not exist; readBool and readInt go straight to it.
 */
#include "SenderServices.h"

#include "AppSettings.h"
#include "OwnIpAddresses.h"
#include "ProcessFigures.h"
#include "RscLockGuards.h"
#include "VornaOscMeasure.h"

bool SenderServices::readBool (const juce::String& key, bool defaultValue)
{
    return getAppSettings()->getBoolValue (key, defaultValue);
}

int SenderServices::readInt (const juce::String& key, int defaultValue)
{
    return getAppSettings()->getIntValue (key, defaultValue);
}

bool SenderServices::settingsExist()
{
    return hasAppSettings();
}

bool SenderServices::isSettingsStore (juce::ChangeBroadcaster* source)
{
    return hasAppSettings() && source == getAppSettings();
}

void SenderServices::copySettingsToBackup()
{
    copyAppSettingsToBackup();
}

void SenderServices::saveSettingsIfNeeded()
{
    if (hasAppSettings())
        getAppSettings()->saveIfNeeded();
}

float SenderServices::getWorkingSetMegabytes()
{
    // The leading :: is needed: without it the name would find this namespace's own function,
    // which would call itself without end.
    return ::getWorkingSetMegabytes();
}

float SenderServices::getWorkingSetMegabytes (juce::uint32 now)
{
    return ::getWorkingSetMegabytes (now);
}

juce::Array<juce::IPAddress> SenderServices::getOwnAddresses()
{
    return getOwnIpAddresses();
}

void SenderServices::updateOwnAddresses()
{
    updateOwnIpAddresses();
}

// A negative time becomes 0 before the cast; unclamped, -1 would turn into a wait of 4294967295
// ms. The caller must ask isEntered before it relies on the lock.
SenderServices::BroadcastListLock::BroadcastListLock (int timeoutMs)
    : entered (getBroadcastListLock().tryEnterWithTimeout ((juce::uint32) juce::jmax (0, timeoutMs)))
{
}

SenderServices::BroadcastListLock::~BroadcastListLock()
{
    // As in RscLockTryGuard, a failed try leaves nothing to exit but still signals, so that a
    // sleeping waiter looks again.
    if (entered)
        getBroadcastListLock().exit();
    else
        getBroadcastListLock().signalRelease();
}

int SenderServices::getNumBroadcastAddresses()
{
    return ::getNumBroadcastAddresses();
}

juce::IPAddress SenderServices::getBroadcastAddress (int index)
{
    return ::getBroadcastAddress (index);
}

void SenderServices::removeBroadcastAddressAt (int index)
{
    ::removeBroadcastAddressAt (index);
}

void SenderServices::registerTestPacket (std::shared_ptr<VornaOscMeasure>& measurement, const oscpkt::Message& message)
{
    // The caller's pointer is filled on the first packet and reused afterwards. Nothing locks it
    // here, so calls that share one pointer must not overlap.
    if (measurement == nullptr)
        measurement = std::make_shared<VornaOscMeasure> ("OSC Sender");

    measurement->addTestPacket (message);
}
