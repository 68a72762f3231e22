/*
 * Keeps client records in a list behind a timed reader/writer lock; lookups, counts and sends give
 * up with an empty result, zero or -1 once their time limit passes. A record enters entries
 * through addDevice, moves to devicesToDelete when the timer's cleanUpDevice finds it finished,
 * and loses the queue's reference in purgeDeletionQueue after its deleteAt. Entries and queue have
 * a lock each, taken here one after the other and not nested. Callers receive shared pointers, so
 * a record can outlive both containers.
 */
#include "RscOSCDeviceList.h"

#include "messaging/CodeTexts.h"
#include "messaging/OscMsgSender.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"
#include "model/RscUser.h"
#include "platform/ThreadPriority.h"

#include <algorithm>

namespace
{
    constexpr juce::uint32 shortReadMs = 1000;
    constexpr juce::uint32 longReadMs = 2000;
    constexpr juce::uint32 writeMs = 1000;
    constexpr juce::uint32 deletionQueueMs = 2000;
    constexpr juce::uint32 purgeQueueMs = 1000;
    constexpr int highestUserMode = 1000;
    constexpr int modeCountingLocalClients = 50;

    const juce::IPAddress loopback = juce::IPAddress::local();

    // Wall-clock time that follows the test clock's advances too.
    juce::int64 nowMs()
    {
        return juce::Time::currentTimeMillis() + (juce::int64) VornaTime::getTestOffset();
    }
}

RscOSCDeviceList::RscOSCDeviceList (const juce::String& name)
    : OscMessageHandler (name),
      unitName (std::make_shared<const juce::String> ("VORNA:gorvel")),
      listName (name)
{
}

void RscOSCDeviceList::startCleanupTimer()
{
    // A repeated call must not restart a running timer: the interval would fall from 10000 back to
    // 9999 and the callback would settle its thread again.
    if (isTimerRunning())
        return;

    // One millisecond short of the wanted period, so that the first callback sees the
    // difference and settles the thread (name, priority) before going to the full period.
    startTimer (juce::jmax (1, cleanupInterval - 1));
}

RscOSCDeviceList::~RscOSCDeviceList()
{
    // The timer stops first because its callback walks the entries and the queue, which are
    // emptied below.
    stopTimer();
    shutDownHandler();

    {
        const juce::ScopedLock sl (devicesToDeleteLock);
        devicesToDelete.clear();
    }

    entries.clear();
}

void RscOSCDeviceList::clearDevices()
{
    const WriteLockTryGuard guard (lock, writeMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    // Handlers may still hold these records, and the flag tells them that the list has let go.
    // Records cleared here skip the deletion queue, so they do not show up as zombies.
    for (auto& entry : entries)
        if (entry->device != nullptr)
            entry->device->setRemovedFromList();

    entries.clear();
    entries.shrink_to_fit();
}

void RscOSCDeviceList::sendPeriodicUpdates (Convolver*)
{
}

//==============================================================================
int RscOSCDeviceList::countDevicesNamed (const juce::String& name) const
{
    // Zero can also mean that the lock was not obtained in time. Counts above one are possible,
    // since addDevice accepts a name that is already listed.
    const ReadLockTryGuard guard (lock, shortReadMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return 0;
    }

    return (int) std::count_if (entries.begin(), entries.end(), [&] (const EntryPtr& e) { return e->name == name; });
}

RscOSCDeviceList::EntryPtr RscOSCDeviceList::findEntry (const juce::String& name) const
{
    const ReadLockTryGuard guard (lock, shortReadMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        VORNA_LOG_TIMEOUT ("INFO: ");
        return {};
    }

    // addDevice appends, so the oldest of several equal names wins. The returned pointer keeps the
    // entry alive after the lock is released.
    for (auto& entry : entries)
        if (entry->name == name)
            return entry;

    return {};
}

bool RscOSCDeviceList::hasDevice (const juce::String& name) const
{
    const ReadLockTryGuard guard (lock, shortReadMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return false;
    }

    return std::any_of (entries.begin(), entries.end(), [&] (const EntryPtr& e) { return e->name == name; });
}

bool RscOSCDeviceList::hasSwitchedClientAt (const juce::IPAddress& address) const
{
    const ReadLockTryGuard guard (lock, shortReadMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return false;
    }

    return std::any_of (entries.begin(), entries.end(), [&] (const EntryPtr& e)
    {
        return e->device != nullptr && ! e->device->isRemovedFromList() && e->device->getIpAddress() == address
            && e->device->getUserOfDevice() != nullptr;
    });
}

RscOSCDeviceList::DevicePtr RscOSCDeviceList::getDevice (const juce::String& name) const
{
    const ReadLockTryGuard guard (lock, longReadMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return {};
    }

    // findEntry takes the read lock a second time with its own limit, so an empty result can mean
    // an unknown name or a timeout in either guard.
    if (auto entry = findEntry (name))
        return entry->device;

    return {};
}

bool RscOSCDeviceList::addDevice (DevicePtr device)
{
    if (device == nullptr)
        return false;

    const WriteLockTryGuard guard (lock, writeMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return false;
    }

    auto entry = std::make_shared<OscDevIdents>();
    // The name must be read before the next line moves the pointer away. Lookups compare this
    // stored copy, not the record's own name.
    entry->name = device->getName();
    entry->device = std::move (device);
    entry->deleteAt = nowMs() + entryLifetimeMs;
    entries.push_back (std::move (entry));
    return true;
}

juce::String RscOSCDeviceList::describeDevices() const
{
    juce::String text;

    {
        // The two blocks lock separately, so a timeout in one leaves out only that section. A
        // record that moves to the queue between them appears in both sections.
        const ReadLockTryGuard guard (lock, longReadMs);
        if (guard.isEntered())
        {
            for (auto& entry : entries)
                if (entry->device != nullptr)
                    text << "RemoteDevice in " << listName << ": " << entry->device->getDescription() << "\n";
        }
        else
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
        }
    }

    {
        const RscLockTryGuard guard (devicesToDeleteLock, deletionQueueMs);
        if (guard.isEntered())
            for (auto& entry : devicesToDelete)
                if (entry->device != nullptr)
                    text << "ZOMBIE RemoteDevice in " << listName << ": " << entry->device->getDescription()
                         << " will be deleted @ " << juce::Time (entry->deleteAt).formatted ("%H:%M:%S") << "\n";
    }

    text << "\n" << getIncomingOscStatistics() << "\n";
    text << getOutgoingOscStatistics() << "\n";
    return text;
}

int RscOSCDeviceList::countRemoteClientsOfUser (int userMode) const
{
    const ReadLockTryGuard guard (lock, longReadMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return -1;
    }

    int count = 0;

    for (auto& entry : entries)
    {
        auto& d = entry->device;
        if (d == nullptr || d->hasTimedOut())
            continue;

        if (userMode != anyUserMode && d->getUserMode() != userMode)
            continue;

        // Loopback clients count only when the requested mode is 50 or more: 20 skips them, while
        // 90 and anyUserMode (10000) include them.
        if (d->getIpAddress() == loopback && userMode < modeCountingLocalClients)
            continue;

        if (! d->getOsName().equalsIgnoreCase ("Linux"))
            ++count;
    }

    return count;
}

int RscOSCDeviceList::countLinuxClients (const juce::String& osName) const
{
    const ReadLockTryGuard guard (lock, longReadMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return -1;
    }

    return (int) std::count_if (entries.begin(), entries.end(), [&] (const EntryPtr& e)
    {
        auto& d = e->device;
        return d != nullptr && ! d->hasTimedOut() && d->getIpAddress() != loopback && d->getOsName() == osName;
    });
}

void RscOSCDeviceList::sendToDevices (const oscpkt::Message& message, const juce::String& nameFilter, bool forced,
                                      int versionBound, int lowestMode) const
{
    const ReadLockTryGuard guard (lock, shortReadMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    for (auto& entry : entries)
    {
        auto& d = entry->device;
        if (d == nullptr || (nameFilter.isNotEmpty() && entry->name != nameFilter))
            continue;

        // Both ranges exclude their upper end: with versionBound 5 the versions -1 to 4 pass, and
        // modes run from lowestMode to 999.
        const int mode = d->getUserMode(), version = d->getVersion();
        if (mode >= lowestMode && mode < highestUserMode && version >= -1 && version < versionBound)
            d->sendMessage (message, false, forced);
    }
}

void RscOSCDeviceList::writeDevicesToXml (juce::XmlElement& element) const
{
    // Each count takes the read lock by itself, before the long read below. A count that times out
    // is written as -1.
    for (int mode : { 0, 10, 20, 30, 40, 90 })
        element.setAttribute (technicianModeToString (mode, true), countRemoteClientsOfUser (mode));

    element.setAttribute ("Lostrepane", countLinuxClients ("Linux"));

    const ReadLockTryGuard guard (lock, longReadMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    const auto isListed = [this] (const juce::String& uid)
    {
        return std::any_of (entries.begin(), entries.end(), [&] (const EntryPtr& e) { return e->name == uid; });
    };

    for (auto* child : element.getChildWithTagNameIterator ("Device"))
    {
        if (! isListed (child->getStringAttribute ("UID")))
        {
            // Removing the child invalidates the iterator, so the loop ends here. One call drops
            // at most one stale element; three of them need three calls.
            element.removeChildElement (child, true);
            break;
        }
    }

    for (auto& entry : entries)
    {
        if (entry->device == nullptr)
            continue;

        auto* child = element.getChildByAttribute ("UID", entry->name);
        if (child == nullptr || ! child->hasTagName ("Device"))
            child = element.createNewChildElement ("Device");

        entry->device->writeInfoToXml (*child);
    }
}

//==============================================================================
void RscOSCDeviceList::setUnitName (const juce::String& name)
{
    // The string is replaced as a whole and not edited in place, so a concurrent getUnitName
    // copies either the old or the new name, never a mixture.
    std::atomic_store (&unitName, std::make_shared<const juce::String> (name));
}

juce::String RscOSCDeviceList::getUnitName() const
{
    return *std::atomic_load (&unitName);
}

int RscOSCDeviceList::getNumQueuedForDeletion() const
{
    const juce::ScopedLock sl (devicesToDeleteLock);
    return (int) devicesToDelete.size();
}

//==============================================================================
void RscOSCDeviceList::hiResTimerCallback()
{
    // True on the first callback, when the interval is still 9999. Name and priority apply to the
    // calling thread, so they have to be set from inside the callback.
    if (getTimerInterval() != cleanupInterval)
    {
        juce::Thread::setCurrentThreadName ("DeviceCleanup");
        startTimer (juce::jmax (1, cleanupInterval));
        VornaPlatform::setCallingThreadToLowestPriority();
    }

    if (! cleanUpDevice (nullptr))
        return;

    // With the step above, one callback takes out at most 21 records. The loop goes on only while
    // steps succeed, so an idle pass costs a single step.
    for (int i = 0; i < maxExtraCleanUpSteps; ++i)
    {
        if (juce::Thread::currentThreadShouldExit() || ! cleanUpDevice (nullptr))
            break;
    }
}

bool RscOSCDeviceList::cleanUpDevice (const RscOSCDevice* spare)
{
    EntryPtr removed;

    {
        // Both guards try once without waiting, so the clean-up does not queue up behind message
        // handlers. If either fails, the record stays listed for a later pass.
        const ReadLockTryOnceGuard readGuard (lock);
        if (! readGuard.isLocked())
        {
            VORNA_LOG_TIMEOUT ("DEBUG: ");
        }
        else
        {
            auto found = std::find_if (entries.begin(), entries.end(), [spare] (const EntryPtr& e)
            {
                return e->device != nullptr && e->device.get() != spare && e->device->isReadyForDeletion();
            });

            if (found != entries.end())
            {
                // The write lock is taken on top of the read lock so that the iterator stays
                // valid. Releasing the read lock first would let another thread change entries in
                // between.
                const WriteLockTryOnceGuard writeGuard (lock);
                if (writeGuard.isLocked())
                {
                    removed = *found;
                    entries.erase (found);
                }
                else
                {
                    VORNA_LOG_TIMEOUT ("DEBUG: ");
                }
            }
        }
    }

    // Nothing was taken out, either because no record was ready or because a lock was busy. Such a
    // step purges the queue instead and ends the caller's loop.
    if (removed == nullptr)
    {
        purgeDeletionQueue();
        return false;
    }

    auto& device = *removed->device;
    device.setRemovedFromList();

    if (auto* bound = device.getUserOfDevice())
    {
        // The orientation is reset only if this very device was the user's tracker; otherwise a
        // stale record would disturb the tracker now in use.
        if (device.getClientType().equalsIgnoreCase ("vorna:quasel") && bound->getTracker() == device.getName())
        {
            bound->resetTrackerOrientation();
            VornaLog::write ("INFO: Quasel timed out. Resetting quaternion");
        }

        VornaLog::write ("INFO: Removing device from list " + listName + " " + removed->name + " "
                         + device.getDescription());
    }

    removed->deleteAt = nowMs() + zombieDelayMs;

    const juce::ScopedLock sl (devicesToDeleteLock);
    devicesToDelete.push_back (std::move (removed));
    return true;
}

void RscOSCDeviceList::purgeDeletionQueue()
{
    std::vector<EntryPtr> due;

    {
        const RscLockTryGuard guard (devicesToDeleteLock, purgeQueueMs);
        if (! guard.isEntered())
            return;

        const auto t = nowMs();
        // Only the front is examined, which works because entries are queued in order of deleteAt.
        // A record removed at 100000 is due once the clock passes 105000.
        while (! devicesToDelete.empty() && devicesToDelete.front()->deleteAt < t)
        {
            auto& entry = devicesToDelete.front();
            if (entry->device != nullptr && entry->device->getUserOfDevice() != nullptr)
                VornaLog::write ("CRITICAL: Deleting device from list " + listName + " " + entry->name + " "
                                 + entry->device->getDescription());

            // The reference named entry points into the vector, so it must not be used after the
            // erase. Moving the pointer to due first delays the record's destruction until the
            // lock is released.
            due.push_back (std::move (entry));
            devicesToDelete.erase (devicesToDelete.begin());
        }
    }

    // The queue's references go here, outside its lock; a handler that still holds a
    // record keeps it alive until it lets go.
    due.clear();
}
