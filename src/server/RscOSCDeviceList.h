#pragma once

#include "RscOSCDevice.h"
#include "messaging/RscReadWriteLock.h"

#include <juce_core/juce_core.h>

#include <memory>

// The engine's list of known clients, each entry a name, its record and an expiry time.
// This holds the entries and their lock; the rest of the list comes with the engine's
// client handling.
class RscOSCDeviceList
{
public:
    struct OscDevIdents
    {
        juce::String name;
        std::unique_ptr<RscOSCDevice> device;
        juce::uint32 expiryTime = 0;
    };

    RscOSCDeviceList() = default;
    virtual ~RscOSCDeviceList() = default;

    // Whether an entry has exactly this name; false when the lock cannot be had in time.
    bool hasDevice (const juce::String& name) const;

    void addDevice (const juce::String& name, std::unique_ptr<RscOSCDevice> device, juce::uint32 expiryTime);

    const RscReadWriteLock& getLock() const noexcept { return lock; }

private:
    juce::OwnedArray<OscDevIdents> devices;
    RscReadWriteLock lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RscOSCDeviceList)
};
