/*
 * Tracks the active codes as bits of one big integer, with a parallel array of start times indexed
 * by code. setErrorCodeActive changes both under the registry's lock and logs only real changes;
 * the queries take the same lock and use the helpers ending in "Locked", which expect it to be
 * held already.
 */
#include "UnitErrorCodes.h"

#include "messaging/CodeTexts.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

namespace
{
    struct ErrorCodeRegistry
    {
        juce::CriticalSection lock;
        juce::BigInteger activeErrorCodes;
        juce::Array<juce::uint32> errorActiveSince;
    };

    ErrorCodeRegistry& getRegistry()
    {
        static ErrorCodeRegistry registry;
        return registry;
    }

    bool isActiveLocked (const ErrorCodeRegistry& registry, int code)
    {
        // The highest bit is -1 while no code is active, so each code is then rejected by the
        // range check.
        return code >= 0 && code <= registry.activeErrorCodes.getHighestBit() && registry.activeErrorCodes[code];
    }

    juce::uint32 getActiveMsLocked (const ErrorCodeRegistry& registry, int code)
    {
        const auto now = VornaTime::getMillisecondCounter();

        if (! isActiveLocked (registry, code))
            return 0;

        if (code >= registry.errorActiveSince.size())
            return now;

        // The unsigned difference stays right when the counter wraps: active since 4294967290 and
        // read at 10 gives 16 ms.
        return now - registry.errorActiveSince.getUnchecked (code);
    }

    const char* stateWord (bool active) { return active ? "ERROR" : "OK"; }
}

void setErrorCodeActive (int code, bool active)
{
    if (code < 0)
        return;

    auto& registry = getRegistry();
    juce::String line;

    {
        const juce::ScopedLock sl (registry.lock);
        const bool wasActive = isActiveLocked (registry, code);

        // Fills the array up to this index, so that set below replaces an entry: code 5 on an
        // empty array makes six entries.
        while (registry.errorActiveSince.size() <= code)
            registry.errorActiveSince.add (0);

        // Setting an active code again keeps its first start time.
        if (active == wasActive)
            return;

        juce::String suffix;
        // The duration has to be read before the start time and the bit are cleared below.
        if (! active)
            suffix << ". Error state was active for " << juce::String (getActiveMsLocked (registry, code)) << "ms.";

        line << "CRITICAL: ErrorCode changed. Code \"" << getStatusCodeText (code) << "\" (ID " << code
             << ") changed from " << stateWord (wasActive) << " to " << stateWord (active) << suffix;

        registry.errorActiveSince.set (code, active ? VornaTime::getMillisecondCounter() : 0);
        registry.activeErrorCodes.setBit (code, active);
    }

    // Written after the lock is released, so that a slow log does not hold up other threads that
    // use the registry.
    VornaLog::write (line);
}

juce::uint32 getErrorCodeActiveMs (int code)
{
    auto& registry = getRegistry();
    const juce::ScopedLock sl (registry.lock);
    return getActiveMsLocked (registry, code);
}

bool isErrorCodeActive (int code)
{
    auto& registry = getRegistry();
    const juce::ScopedLock sl (registry.lock);
    return isActiveLocked (registry, code);
}

juce::String getActiveErrorCodesHex()
{
    auto& registry = getRegistry();
    const juce::ScopedLock sl (registry.lock);
    // Codes 0 and 5 active, for example, give 1 + 32 = 33, which is "21".
    return registry.activeErrorCodes.toString (16);
}
