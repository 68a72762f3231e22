/*
 * Keeps the list of known users current and derives the secondary devices from it. Records age
 * against the time of the last broadcast search: a silent one is first kept, then asked again at
 * its address, and finally erased. A full reset instead empties nearly the whole list and can
 * search the former addresses anew. The secondary devices are rebuilt from records whose device
 * name shares the own name's stem, and serve for address checks and for passing messages on. Where
 * a lock is tried and not entered, the work is skipped or the check answers false.
 */
#include "OscMsgSenderAdvanced.h"

#include "KnownUserRecord.h"
#include "messaging/IpAddressTexts.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"

namespace K = KnownUserRecord;

namespace
{
    constexpr juce::int64 keptMs = 60000, retriedMs = 120000, connectedSystemKeptMs = 180000;
    constexpr int secondaryLockMs = 1000;
    constexpr int rebuildLockMs = 100;
    constexpr int upkeepLockMs = 100, resetLockMs = 1000;
}

//==============================================================================
void OscMsgSenderAdvanced::cleanUpKnownUsers (bool removeAll, bool searchAgain)
{
    // The searchAgain flag counts only for a full removal; the stale pass decides by itself which
    // addresses to ask again.
    if (removeAll)
        removeAllKnownUsers (searchAgain);
    else
        removeStaleKnownUsers();
}

void OscMsgSenderAdvanced::removeAllKnownUsers (bool searchAgain)
{
    // Addresses are gathered under the lock but searched after its release, so the lock is not
    // held while sending. They must be read before the list is replaced, and an address shared by
    // several mixes is searched once.
    juce::StringArray addresses;

    {
        const RetryingTryLock lock (knownUsersLock, resetLockMs);
        if (! lock.isEntered())
            return;

        if (searchAgain)
            for (auto& entry : knownUsers)
                if (ipv4FromText (entry.address) != juce::IPAddress())
                    addresses.addIfNotAlreadyThere (entry.address);

        VornaLog::write ("INFO: Removing ALL known users " + juce::Time (now()).toString (false, true, true, true));

        // Mixes of a unit that could not be reached at its address stay, unless the same unit
        // was also seen directly: judged on the list as it was before the reset.
        RecordList kept;
        for (auto& entry : knownUsers)
            if (entry.addressError && ! hasKnownUserWithoutAddressError (entry.serial))
                kept.push_back (entry);

        knownUsers = std::move (kept);
        registryFullLogged = false;
        longTextLogged = false;
        reconnectElsewhereLogged = false;
    }

    for (auto& address : addresses)
        searchForServers (true, address, false);
}

// Asks the same addresses as a reset with searchAgain would, but leaves the records in place.
void OscMsgSenderAdvanced::searchKnownAddressesAgain()
{
    juce::StringArray addresses;

    {
        const RetryingTryLock lock (knownUsersLock, resetLockMs);
        if (! lock.isEntered())
            return;

        for (auto& entry : knownUsers)
            if (ipv4FromText (entry.address) != juce::IPAddress())
                addresses.addIfNotAlreadyThere (entry.address);
    }

    for (auto& address : addresses)
        searchForServers (true, address, false);
}

// Sorts each record by its last answer. With the previous search at 500000, an answer at 450000
// keeps the record and one at 400000 keeps it with a re-try. One at 350000 keeps it only while
// connected and on the target or a secondary device, and one at 310000 leads to removal.
void OscMsgSenderAdvanced::removeStaleKnownUsers()
{
    const RetryingTryLock lock (knownUsersLock, upkeepLockMs);
    if (! lock.isEntered())
        return;

    // Silence is measured from the previous broadcast search back to a record's last answer.
    const auto previousSearch = lastSearchTime.load();
    const auto targetText = getTargetText();
    const bool isNowConnected = connected.load();

    // The index moves only when a record stays: erasing shifts the next record into the same
    // position, and a step forward would skip it.
    for (size_t i = 0; i < knownUsers.size();)
    {
        // A copy, since erasing from the list would leave a reference pointing at another record
        // or past the end.
        const auto entry = knownUsers[i];

        // The failed-address record is redundant once the same serial is also listed without an
        // error, so it goes whatever its age.
        if (entry.addressError && hasKnownUserWithoutAddressError (entry.serial))
        {
            knownUsers.erase (knownUsers.begin() + (std::ptrdiff_t) i);
            continue;
        }

        const auto lastResponse = entry.lastHeard;

        // The current target's records stay however long they have been silent, as long as the
        // connection stands.
        if (lastResponse > previousSearch - keptMs || (entry.address == targetText && isNowConnected))
        {
            ++i;
            continue;
        }

        const auto name = entry.record->getValue (K::name);

        if (lastResponse > previousSearch - retriedMs)
        {
            // One re-try per device: the record of its first mix asks. Only an address can be
            // asked: with none, the search would be a broadcast, whose upkeep re-tries again.
            if (entry.output == 1 && ipv4FromText (entry.address) != juce::IPAddress())
            {
                // The search by address returns before any upkeep, so this loop is not entered
                // again from within.
                searchForServers (true, entry.address, false);
                VornaLog::write ("INFO: Re-Trying known user " + name + "@" + entry.address + " last seen on "
                                 + K::formatDateTime (lastResponse, true));
            }

            ++i;
            continue;
        }

        if (isNowConnected && isKnownUserOnTargetOrSecondary (*entry.record)
            && lastResponse > previousSearch - connectedSystemKeptMs)
        {
            ++i;
            continue;
        }

        VornaLog::write ("INFO: Removing known user " + name + "@" + entry.address + " last seen on "
                         + K::formatDateTime (lastResponse, true));
        knownUsers.erase (knownUsers.begin() + (std::ptrdiff_t) i);
    }
}

//==============================================================================
void OscMsgSenderAdvanced::rebuildSecondaryDevices()
{
    const RscLockTryGuard secondaries (getSecondaryDeviceLock(), rebuildLockMs);
    if (! secondaries.isEntered())
        return;

    clearSecondaryDevices();

    const RscLockTryGuard known (knownUsersLock, rebuildLockMs);
    if (! known.isEntered())
        return;

    const auto ownName = getUserName();

    // Only an own name ending in a bracket has partners. "Stage (2)" gives the stem "Stage (",
    // which matches "Stage (1)" and "Stage (3)" but not plain "Stage", whose stem is the whole
    // name.
    if (ownName.endsWith (")"))
    {
        const auto stem = ownName.upToLastOccurrenceOf ("(", true, false);

        for (auto& entry : knownUsers)
        {
            if (entry.deviceName.upToLastOccurrenceOf ("(", true, false) != stem)
                continue;

            const auto address = ipv4FromText (entry.address);
            if (address != juce::IPAddress())
                addSecondaryDevice (entry.deviceName, entry.serial, address,
                                    entry.record->getIntValue (K::port, K::defaultPort), entry.deviceType);
        }
    }

    // The target is added even when the name has no bracket or no record matched; the own name
    // stands in for its serial too.
    if (getTargetAddress() != juce::IPAddress())
        addSecondaryDevice (ownName, ownName, getTargetAddress(), getTargetPort(), getDeviceType());
}

// Of the secondary devices only those of kind 2 count here, whereas isKnownUserOnTargetOrSecondary
// takes any kind. A record of the application's own device type never counts, even at the target's
// address. False can also mean that the lock was not entered.
bool OscMsgSenderAdvanced::isKnownUserOnConnectedUnit (const juce::PropertySet& record) const
{
    if (record.getIntValue (K::deviceType, 0) == K::applicationDeviceType)
        return false;

    const auto address = record.getValue (K::address);
    if (address == getTargetText())
        return true;

    const RscLockTryGuard guard (getSecondaryDeviceLock(), secondaryLockMs);
    if (! guard.isEntered())
        return false;

    for (auto& device : getSecondaryDeviceList())
        if (device.kind == 2 && device.address.toString() == address)
            return true;

    return false;
}

bool OscMsgSenderAdvanced::isKnownUserOnTargetOrSecondary (const juce::PropertySet& record) const
{
    if (record.getIntValue (K::deviceType, 0) == K::applicationDeviceType)
        return false;

    const auto address = record.getValue (K::address);
    if (address == getTargetText())
        return true;

    for (auto& device : getSecondaryDeviceList())
        if (device.address.toString() == address)
            return true;

    return false;
}

// The address counterpart of isKnownUserOnConnectedUnit, without the test of the device type.
bool OscMsgSenderAdvanced::isTargetOrPlainSecondaryAddress (const juce::IPAddress& address) const
{
    if (address == getTargetAddress())
        return true;

    const RscLockTryGuard guard (getSecondaryDeviceLock(), secondaryLockMs);
    if (! guard.isEntered())
        return false;

    for (auto& device : getSecondaryDeviceList())
        if (device.kind == 2 && device.address == address)
            return true;

    return false;
}

bool OscMsgSenderAdvanced::isTargetOrSecondaryAddress (const juce::IPAddress& address) const
{
    if (address == getTargetAddress())
        return true;

    for (auto& device : getSecondaryDeviceList())
        if (device.address == address)
            return true;

    return false;
}

void OscMsgSenderAdvanced::sendToSecondaryDevices (const oscpkt::Message& message, bool withoutId, int kind)
{
    const auto target = getTargetAddress();
    const int port = getTargetPort();

    // Each unit gets its copy here, so the sender makes no further copies: those would reach
    // the target (which a cascade lists too) and every other unit a second time.
    for (auto& device : getSecondaryDeviceList())
    {
        // Address and port must both match for a device to be skipped as the target: another port
        // at the same address still gets its copy.
        if (device.address == juce::IPAddress() || (device.address == target && device.port == port))
            continue;

        // Kind 0 selects devices of every kind.
        if (kind == 0 || device.kind == kind)
            sendMessage (device.address, device.port, message, withoutId, true, 0, false);
    }
}
