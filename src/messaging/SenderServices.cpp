#include "SenderServices.h"

#include "AppSettings.h"
#include "ProcessFigures.h"

// Interim forwards: the identity and the address lists are being built as their own
// services; until they land these answer with the defaults.

namespace
{
    juce::CriticalSection broadcastLock;
    juce::Array<juce::IPAddress> broadcastAddresses;
}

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

juce::String SenderServices::getIdentityText()
{
    static const juce::String id = juce::Uuid().toString().getLastCharacters (4);
    return id;
}

float SenderServices::getWorkingSetMegabytes()
{
    return ::getWorkingSetMegabytes();
}

juce::Array<juce::IPAddress> SenderServices::getOwnAddresses()
{
    return { juce::IPAddress ("127.0.0.1") };
}

void SenderServices::updateOwnAddresses() {}

SenderServices::BroadcastListLock::BroadcastListLock (int timeoutMs)
    : entered (broadcastLock.tryEnter() || (juce::Thread::sleep (juce::jmin (timeoutMs, 10)), broadcastLock.tryEnter()))
{
}

SenderServices::BroadcastListLock::~BroadcastListLock()
{
    if (entered)
        broadcastLock.exit();
}

int SenderServices::getNumBroadcastAddresses()
{
    const juce::ScopedLock sl (broadcastLock);
    return broadcastAddresses.size();
}

juce::IPAddress SenderServices::getBroadcastAddress (int index)
{
    const juce::ScopedLock sl (broadcastLock);
    return broadcastAddresses[index];
}

void SenderServices::removeBroadcastAddressAt (int index)
{
    const juce::ScopedLock sl (broadcastLock);
    if (juce::isPositiveAndBelow (index, broadcastAddresses.size()))
        broadcastAddresses.remove (index);
}

void SenderServices::registerTestPacket (std::shared_ptr<VornaOscMeasure>&, const oscpkt::Message&) {}
