#pragma once

#include "messaging/RscReadWriteLock.h"

#include <juce_core/juce_core.h>

#include <atomic>

// Change tracking of one object of the mix model, in two ways at once: a changed flag
// that the engine reads and clears on each pass, and the identifiers of the clients that
// have fetched the current state since the last change, so that each client is sent a
// state only when something changed since it last got one.
class MonitorForChangesSpecificForUID
{
public:
    MonitorForChangesSpecificForUID() = default;
    virtual ~MonitorForChangesSpecificForUID() = default;

    virtual bool isChanged() const;

    // true: flags the change and makes every client see it again; false: clears the flag
    // only (the fetched clients stay fetched).
    virtual void setChanged (bool changed);

    // true: this one client sees a change again; false: records it as having fetched.
    virtual void setChangedForUID (const juce::String& uid, bool changed);

    // Test and record in one step: true the first time a client asks after a change.
    // A lock timeout answers true, so a client may get one state too many but never
    // misses one.
    virtual bool hasChangedForUID (const juce::String& uid);

    static constexpr juce::uint32 lockTimeoutMs = 3000;

private:
    std::atomic<bool> changedFlag { true };
    juce::StringArray fetched;
    RscReadWriteLock fetchedLock;

    JUCE_DECLARE_NON_COPYABLE (MonitorForChangesSpecificForUID)
};
