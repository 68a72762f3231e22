#pragma once

#include "OscPacket.h"

#include <juce_events/juce_events.h>

#include <memory>

class VornaOscMeasure;

// What the sender uses of the process services: the settings store, the identity, the
// own and broadcast address lists, the working set and the order measurement. Each is a
// thin forward to the service that owns it.
namespace SenderServices
{
    bool readBool (const juce::String& key, bool defaultValue);
    int readInt (const juce::String& key, int defaultValue);
    bool settingsExist();
    bool isSettingsStore (juce::ChangeBroadcaster* source);
    void copySettingsToBackup();
    void saveSettingsIfNeeded();

    float getWorkingSetMegabytes();
    float getWorkingSetMegabytes (juce::uint32 now); // now: a reading of the program clock

    juce::Array<juce::IPAddress> getOwnAddresses();
    void updateOwnAddresses();

    // Holds the broadcast list's lock for a scope (timed).
    class BroadcastListLock
    {
    public:
        explicit BroadcastListLock (int timeoutMs);
        ~BroadcastListLock();
        bool isEntered() const noexcept { return entered; }

    private:
        bool entered = false;
    };

    int getNumBroadcastAddresses();
    juce::IPAddress getBroadcastAddress (int index);
    void removeBroadcastAddressAt (int index);

    void registerTestPacket (std::shared_ptr<VornaOscMeasure>& measurement, const oscpkt::Message& message);
}
