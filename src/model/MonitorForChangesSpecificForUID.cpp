/*
 * Keeps one atomic flag and one locked list of client identifiers. A change empties the list, and
 * a client's question puts its identifier back, so the list names the clients that are up to date.
 */
#include "MonitorForChangesSpecificForUID.h"

#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"

bool MonitorForChangesSpecificForUID::isChanged() const
{
    return changedFlag.load (std::memory_order_relaxed);
}

void MonitorForChangesSpecificForUID::setChanged (bool changed)
{
    // Relaxed order covers the flag alone; it does not publish other data written before it.
    changedFlag.store (changed, std::memory_order_relaxed);

    if (! changed)
        return;

    {
        // The shared lock suffices to see that nobody has fetched, so repeated changes rarely need
        // the exclusive one.
        const ReadLockTryGuard readGuard (fetchedLock, lockTimeoutMs);
        if (! readGuard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            return;
        }

        if (fetched.isEmpty())
            return;
    }

    const WriteLockTryGuard writeGuard (fetchedLock, lockTimeoutMs);
    if (! writeGuard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    fetched.clear();
}

void MonitorForChangesSpecificForUID::setChangedForUID (const juce::String& uid, bool changed)
{
    if (! changed)
    {
        // Called for its side effect of recording the client; the answer is not needed.
        hasChangedForUID (uid);
        return;
    }

    const WriteLockTryGuard writeGuard (fetchedLock, lockTimeoutMs);
    if (! writeGuard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    fetched.removeString (uid, false);
}

bool MonitorForChangesSpecificForUID::hasChangedForUID (const juce::String& uid)
{
    {
        const ReadLockTryGuard readGuard (fetchedLock, lockTimeoutMs);
        if (! readGuard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            return true;
        }

        if (fetched.contains (uid, false))
            return false;
    }

    const WriteLockTryGuard writeGuard (fetchedLock, lockTimeoutMs);
    if (! writeGuard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        // The client was not recorded, so its next question is answered with true again.
        return true;
    }

    // Another thread may have recorded it between the two holds.
    return fetched.addIfNotAlreadyThere (uid, false);
}
