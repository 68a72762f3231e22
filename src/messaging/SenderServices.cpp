#include "SenderServices.h"

// Interim forwards: the settings store, identity and address lists are being built as
// their own services; until they land these answer with the defaults.

namespace
{
    juce::CriticalSection broadcastLock;
    juce::Array<juce::IPAddress> broadcastAddresses;
}

bool SenderServices::readBool (const juce::String&, bool defaultValue) { return defaultValue; }
int SenderServices::readInt (const juce::String&, int defaultValue) { return defaultValue; }
bool SenderServices::settingsExist() { return false; }
bool SenderServices::isSettingsStore (juce::ChangeBroadcaster*) { return false; }
void SenderServices::copySettingsToBackup() {}
void SenderServices::saveSettingsIfNeeded() {}

juce::String SenderServices::getIdentityText()
{
    static const juce::String id = juce::Uuid().toString().getLastCharacters (4);
    return id;
}

float SenderServices::getWorkingSetMegabytes() { return 0.0f; }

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
