/*
 * Keeps the registry of devices and outputs that announce themselves, and answers questions about
 * it. updateKnownUser takes an announcement, merges it into the record with the same serial and
 * output or inserts a new one, and then lets it affect the current connection, the remembered
 * device and the secondary devices. The list is shared under knownUsersLock, which is waited for
 * with a time limit; a query that cannot get it gives an empty or zero answer. Each list entry
 * pairs a shared record with cached copies of some values, and these follow the record when the
 * entry is refreshed. Sensors stand first and the rest follow in the order of a sort key, with
 * knownUsersSorted telling whether a full sort is due.
 */
#include "OscMsgSenderAdvanced.h"

#include "ConnectionSettings.h"
#include "KnownUserRecord.h"
#include "messaging/AppSettings.h"
#include "messaging/CodeTexts.h"
#include "messaging/IpAddressTexts.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VersionNumbers.h"
#include "messaging/VornaLog.h"

namespace K = KnownUserRecord;

namespace
{
    // The longest wait for the registry, in milliseconds. A caller that times out gets a fallback,
    // so an empty answer may also mean that the lock was busy.
    constexpr juce::uint32 registryLockMs = 1000;
    constexpr int maxAnnouncedKeys = 64;
    constexpr int maxSecondaryDevices = 64;

    // The address of a record's text; the null address for a text that is none, so that an
    // unparsable address equals no target.
    juce::IPAddress parseAddress (const juce::String& text)
    {
        return ipv4FromText (text.trim());
    }

    bool isZeroConfAddress (const juce::String& text)
    {
        return text.startsWith ("25.") || text.startsWith ("169.");
    }

    int compareValues (int a, int b)
    {
        // Comparing 3 with 7 gives 0 - 1 = -1. Subtracting the values themselves could overflow
        // for large numbers of opposite sign.
        return (a > b) - (a < b);
    }

    // The keys and values of a set, read under the set's own lock.
    juce::StringPairArray copyProperties (const juce::PropertySet& set)
    {
        const juce::ScopedLock sl (set.getLock());
        // The cast is needed because getAllProperties is not const; the set is merely read.
        // Returning by value makes the copy before the lock is released.
        return const_cast<juce::PropertySet&> (set).getAllProperties();
    }

    bool isSensor (const juce::PropertySet& record)
    {
        return record.getIntValue (K::deviceType, 0) == K::sensorDeviceType;
    }

    // A stable bottom-up merge sort that stays inside the list whatever the comparison
    // answers: the registry's order is not a strict weak ordering for every input, which the
    // standard sorts require.
    template <typename Item, typename Before>
    void guardedStableSort (std::vector<Item>& items, Before before)
    {
        const size_t n = items.size();
        bool sorted = true;

        // Looks for an item that belongs before its predecessor. A list already in order returns
        // below without a buffer being built.
        for (size_t i = 1; i < n && sorted; ++i)
            sorted = ! before (items[i], items[i - 1]);

        if (sorted)
            return;

        // The merge assigns to buffer elements by index, so the buffer has to hold n real items
        // first; reserved space alone would not do.
        std::vector<Item> buffer;
        buffer.reserve (n);
        for (auto& item : items)
            buffer.push_back (item);

        // Merges sorted runs of growing width. Five items become runs of 2, 2 and 1, then 4 and 1,
        // then 5.
        for (size_t width = 1; width < n; width *= 2)
        {
            for (size_t low = 0; low < n; low += 2 * width)
            {
                // Both ends are cut to n, so a last run that is short or has no partner is still
                // copied across.
                const size_t mid = std::min (low + width, n), high = std::min (low + 2 * width, n);
                size_t i = low, j = mid, k = low;

                // The right item goes first only when it is strictly before the left one, which
                // keeps equal items in their old order. The indices are bounded by mid and high,
                // not by what the comparison says.
                while (i < mid && j < high)
                    buffer[k++] = before (items[j], items[i]) ? std::move (items[j++]) : std::move (items[i++]);

                while (i < mid)
                    buffer[k++] = std::move (items[i++]);

                while (j < high)
                    buffer[k++] = std::move (items[j++]);
            }

            // The merged pass becomes the input of the next one, and the old storage, with its
            // moved-from items, becomes the next buffer.
            items.swap (buffer);
        }
    }

    void logTimeout (int line)
    {
        VornaLog::timeout ("INFO: ", "OscMsgSenderAdvanced", line);
    }

    // Runs a query under the registry's lock; on a time-out logs the line and gives the fallback.
    template <typename Result, typename Query>
    Result underLock (const RscCriticalSection& lock, int line, Result fallback, Query&& query)
    {
        const RscLockTryGuard guard (lock, registryLockMs);
        if (! guard.isEntered())
        {
            logTimeout (line);
            return fallback;
        }

        // The query runs while the guard is alive, so its result is complete before the lock is
        // released. A record pointer obtained this way still leads to the live, shared record.
        return query();
    }
}

//==============================================================================
OscMsgSenderAdvanced::Entry::Entry (std::shared_ptr<juce::PropertySet> set) : record (std::move (set))
{
    refresh();
}

// Copies the values that searches, ordering and size checks read, so that those loops need not
// look them up in the property set. A change to the record shows in these fields after the next
// call of this method.
void OscMsgSenderAdvanced::Entry::refresh()
{
    deviceName = record->getValue (K::deviceName);
    serial = record->getValue (K::serial);
    address = record->getValue (K::address);
    output = record->getIntValue (K::output, 0);
    deviceType = record->getIntValue (K::deviceType, 0);
    lastHeard = K::parseStamp (record->getValue (K::lastResponse));
    errorBits = K::getErrorBits (record->getValue (K::errorCode));
    // The 1 is widened to 64 bits before the shift, so bit numbers above 31 work as well.
    addressError = (errorBits & ((juce::int64) 1 << addressErrorBit)) != 0;

    // What the texts hold, with a share for the set's own keeping of each.
    constexpr size_t perText = 32;
    // Keys and values come from one copy, so a change made meanwhile cannot mix two states in the
    // count.
    const auto all = copyProperties (*record);
    bytes = 0;
    for (int i = 0; i < all.size(); ++i)
        bytes += all.getAllKeys()[i].getNumBytesAsUTF8() + all.getAllValues()[i].getNumBytesAsUTF8() + 2 * perText;
}

size_t OscMsgSenderAdvanced::getKnownUserBytes() const
{
    // Adds up the cached sizes, so no record is read here. Zero means an empty registry or a lock
    // that was not obtained in time.
    return underLock (knownUsersLock, __LINE__, (size_t) 0, [&]
    {
        size_t total = 0;
        for (auto& entry : knownUsers)
            total += entry.bytes;
        return total;
    });
}

// Under the registry's lock: whether one more record, of that address, stays within the bounds.
bool OscMsgSenderAdvanced::hasRoomForRecord (const juce::String& address)
{
    // Counts what is already listed; the new record's own size is not included, so the byte total
    // may end above its bound by the last record accepted.
    size_t total = 0;
    int ofAddress = 0;
    for (auto& entry : knownUsers)
    {
        total += entry.bytes;
        if (entry.address == address)
            ++ofAddress;
    }

    juce::String bound;
    if ((int) knownUsers.size() >= maxKnownUsers)
        bound = juce::String (maxKnownUsers) + " known users are listed";
    else if (ofAddress >= maxKnownUsersPerAddress)
        bound = juce::String (maxKnownUsersPerAddress) + " known users are listed for one address";
    else if (total >= maxKnownUserBytes)
        bound = "the known users hold " + juce::String ((int) (maxKnownUserBytes >> 20)) + " MiB";
    else
        return true;

    // The exchange gives the earlier value, so a flood of refused announcements writes one line
    // instead of one for each.
    if (! registryFullLogged.exchange (true))
        VornaLog::write ("WARNING: " + bound + "; announcements of further mixes are dropped.");
    return false;
}

//==============================================================================
bool OscMsgSenderAdvanced::isAnnouncementAcceptable (const juce::PropertySet& announcement)
{
    const auto all = copyProperties (announcement);
    // Exactly 64 keys still pass. Both bounds are tested before the announcement can be stored,
    // and the loop stops at the first text that is too long.
    bool acceptable = all.size() <= maxAnnouncedKeys;

    for (int i = 0; i < all.size() && acceptable; ++i)
        acceptable = all.getAllKeys()[i].length() <= maxAnnouncedTextLength
                  && all.getAllValues()[i].length() <= maxAnnouncedTextLength;

    if (! acceptable && ! longTextLogged.exchange (true))
        VornaLog::write ("WARNING: Announcements with more than " + juce::String (maxAnnouncedKeys) + " values or texts longer than "
                         + juce::String (maxAnnouncedTextLength) + " characters are dropped.");

    return acceptable;
}

// Returns true when the list changed in a way worth showing: a record added, a name or linked
// output changed, or the cascade mode changed. A plain refresh gives false, just as a refusal
// does. The set is taken by value because address, stamp and error code are rewritten below before
// it is stored.
bool OscMsgSenderAdvanced::updateKnownUser (juce::PropertySet a)
{
    if (! isAnnouncementAcceptable (a))
        return false;

    const auto name = a.getValue (K::name);
    const auto deviceName = a.getValue (K::deviceName);
    const auto serial = a.getValue (K::serial);
    auto address = a.getValue (K::address);
    const int output = a.getIntValue (K::output, 0);
    const int port = a.getIntValue (K::port, K::defaultPort);
    const int type = a.getIntValue (K::deviceType, 0);

    // The tracker name is registered before the lock is taken, so it is noted even if the record
    // itself is later not stored. Second engines get no record here.
    if (type == K::sensorDeviceType)
        addActiveTrackerName (serial.replace ("ZQ", ""));
    else if (type == K::secondEngineDeviceType)
        return false;

    // An announcement from any of this machine's own addresses is filed under the loopback
    // address, so the machine is not listed under several.
    if (const auto parsed = parseAddress (address); parsed != juce::IPAddress() && isThisMachine (parsed))
    {
        address = juce::IPAddress::local().toString();
        a.setValue (K::address, address);
    }

    // Time of receipt replaces any stamp in the announcement, so the sender's clock has no
    // influence.
    const auto stampTime = now();
    a.setValue (K::lastResponse, K::makeStamp (stampTime));

    // Held until the method returns. The helpers called below read and change the list without
    // locking it themselves, apart from sortKnownUsers, which takes the same lock again.
    const RscLockTryGuard guard (knownUsersLock, registryLockMs);
    if (! guard.isEntered())
    {
        logTimeout (__LINE__);
        return false;
    }

    // Done before the merge or insertion, so that the mark set in the announcement reaches the
    // stored record.
    markDuplicateNames (a, deviceName, serial);

    const auto targetText = getTargetText();
    const int selected = selectedOutput.load();
    bool linkedChanged = false, nameChanged = false, added = false, cascadeChanged = false;
    std::shared_ptr<juce::PropertySet> match;

    // The connected mix refreshes the connection when it is met before the announced one.
    for (size_t i = 0; i < knownUsers.size(); ++i)
    {
        const auto& entry = knownUsers[i];

        // Serial and output together identify a record: outputs 1 and 2 of one device are two
        // records.
        if (entry.serial == serial && entry.output == output)
        {
            match = entry.record;
            break;
        }

        if (entry.address.equalsIgnoreCase (targetText) && entry.output == selected)
            refreshFromConnectedRecord (*entry.record);
    }

    if (match != nullptr)
    {
        auto& r = *match;

        // Has to be compared before the merge overwrites the old value. It counts just for
        // announcements from the address we are connected to.
        if (r.getIntValue (K::linkedOutput, 0) != a.getIntValue (K::linkedOutput, 0) && address.equalsIgnoreCase (targetText))
            linkedChanged = true;

        // A record never trades a routable address for a link-local or 25.x one; and while
        // connected through such an address, the routable one becomes the target.
        const auto recordAddress = r.getValue (K::address);

        if (isZeroConfAddress (address) && ! isZeroConfAddress (recordAddress))
        {
            address = recordAddress;
            a.setValue (K::address, address);
        }
        else if (! isZeroConfAddress (address) && getUserName() == deviceName && selected == output
                 && isZeroConfAddress (targetText) && parseAddress (address) != juce::IPAddress())
        {
            VornaLog::write ("CRITICAL: We were connected to " + targetText + " but will now connect to " + address);
            // Leaves before the merge, so the record stays as it was. A later announcement can be
            // merged once the target no longer reads as a 25. or 169. address.
            targetAddress.set (parseAddress (address));
            return false;
        }

        VornaLog::write ("DEBUG: Updating known user " + name + "@" + address + " last seen on "
                         + K::formatDateTime (stampTime, true));

        // Compared before the next line overwrites the old name. Values that the announcement does
        // not carry stay in the record.
        nameChanged = ! r.getValue (K::name).equalsIgnoreCase (name);
        r.addAllPropertiesFrom (a);
        r.setValue (K::lastResponse, K::makeStamp (now()));

        for (size_t i = 0; i < knownUsers.size(); ++i)
        {
            // The entry is found by identity of the record. Its cached fields are renewed first,
            // because the order test reads them; the full sort is asked for only if the entry no
            // longer fits between its neighbours.
            if (knownUsers[i].record == match)
            {
                knownUsers[i].refresh();
                if (! isInOrderAt (i))
                    knownUsersSorted = false;
            }
        }

        // Sent after the merge and the refresh, so whoever reacts reads the new values.
        if (linkedChanged)
            notifyConnectionChange (ConnectionChangeKind::CUEMODECHANGED);
        if (nameChanged)
            notifyConnectionChange (ConnectionChangeKind::KNOWNUSERRENAMED);
    }
    else
    {
        // Checked with the final address, after a local one has been rewritten, because the bound
        // for each address counts by that text.
        if (! hasRoomForRecord (address))
            return false;

        insertNewRecord (a, type, deviceName, cascadeChanged);
        added = true;

        notifyConnectionChange (ConnectionChangeKind::KNOWNUSERADDED);
        if (cascadeChanged)
            notifyConnectionChange (ConnectionChangeKind::CASCADEMODECHANGED);
    }

    // These steps run for known and new records alike, so an announcement from a device already
    // listed can still trigger the reconnection.
    reconnectToRememberedDevice (deviceName, address, port, output);
    addCascadeMembers (deviceName, serial, address, port, type);
    cleanUpKnownUsers (false, true);

    // A plain refresh that upset the order is not sorted here; the flag stays false and the next
    // change of this kind sorts the list.
    if (added || nameChanged || linkedChanged || cascadeChanged)
    {
        // A record inserted at its place keeps a sorted list sorted.
        if (! knownUsersSorted)
            sortKnownUsers (getDeviceSortKey());

        return true;
    }

    return false;
}

// Marks an announcement and the listed records when one device name comes with different serials.
// Outputs of one device share a serial and therefore do not count as duplicates. Needs the
// registry's lock.
void OscMsgSenderAdvanced::markDuplicateNames (juce::PropertySet& a, const juce::String& deviceName,
                                               const juce::String& serial)
{
    bool duplicate = false;

    for (auto& entry : knownUsers)
    {
        if (entry.deviceName != deviceName || entry.serial == serial)
            continue;

        duplicate = true;

        // Each record is marked once, so that a flood of one name costs one write per record.
        if ((entry.errorBits & ((juce::int64) 1 << duplicateNameErrorBit)) == 0)
        {
            entry.record->setValue (K::errorCode, K::setErrorBit (entry.record->getValue (K::errorCode), duplicateNameErrorBit));
            // Renews the cached error bits that the test above reads; without it the same record
            // would be written again at the next announcement.
            entry.refresh();
        }
    }

    if (duplicate)
        a.setValue (K::errorCode, K::setErrorBit (a.getValue (K::errorCode), duplicateNameErrorBit));
}

// Brings this sender's name, device type and version in line with the record it is connected to,
// and remembers the connection in the settings. Called under the registry's lock for records at
// the target address with the selected output.
void OscMsgSenderAdvanced::refreshFromConnectedRecord (const juce::PropertySet& record)
{
    const auto connectedName = record.getValue (K::deviceName);
    setUserName (connectedName);

    const int type = record.getIntValue (K::deviceType, 0);
    // Set on a difference alone, so repeated announcements do not report a changed server each
    // time.
    if (type != deviceType.load())
    {
        setDeviceType (type);
        notifyConnectionChange (ConnectionChangeKind::SERVERCHANGED);
    }

    const auto versionText = record.getValue (K::version);
    const auto known = unitVersion.get();
    const auto knownMajorMinor = known.size() >= 3 ? juce::String (known[0]) + "." + juce::String (known[1]) : juce::String();

    // Compares major and minor: "3.2.1" is cut to "3.2", so a known version 3.2.0 counts as equal
    // and is left alone.
    if (known.size() < 3 || knownMajorMinor != versionText.upToLastOccurrenceOf (".", false, false))
    {
        const auto parts = juce::StringArray::fromTokens (versionText, ".", "");
        // A text with fewer than two parts is ignored. A missing third part becomes 0, so "4.1"
        // sets 4, 1 and 0.
        if (parts.size() >= 2)
            setUnitVersion (parts[0].getIntValue(), parts[1].getIntValue(), parts.size() > 2 ? parts[2].getIntValue() : 0);
    }

    // Stored while connected, so the settings describe a connection that worked.
    // reconnectToRememberedDevice later compares announcements with this name, output and address.
    if (connected.load())
    {
        auto* settings = getAppSettings();
        settings->setValue (ConnectionSettings::ipAddress, getTargetText());
        settings->setValue (ConnectionSettings::deviceName, connectedName);
        settings->setValue (ConnectionSettings::port, getTargetPort());
        settings->setValue (ConnectionSettings::userName, record.getValue (K::name));
        settings->setValue (ConnectionSettings::deviceTypeName, getDeviceTypeName (type));
        settings->setValue (ConnectionSettings::deviceTypeId, type);
        settings->setValue (ConnectionSettings::userId, selectedOutput.load());
    }
}

// Puts a copy of the announcement into the list at the place its order asks for. Runs under the
// registry's lock and after hasRoomForRecord has agreed.
void OscMsgSenderAdvanced::insertNewRecord (const juce::PropertySet& a, int type, const juce::String& deviceName,
                                            bool& cascadeChanged)
{
    Entry entry (std::make_shared<juce::PropertySet> (a));
    const auto name = a.getValue (K::name);
    const auto address = a.getValue (K::address);
    // Read now because the entry is moved into the list below and must not be used afterwards.
    const auto heard = K::formatDateTime (entry.lastHeard, true);
    const auto current = now();
    size_t position = 0;

    if (type == K::sensorDeviceType)
    {
        // Sensors form the head of the list, ordered by name. With A and C listed, B stops at
        // position 1; a new sensor with an equal name goes before the one already there.
        while (position < knownUsers.size() && knownUsers[position].deviceType == K::sensorDeviceType
               && knownUsers[position].deviceName.compare (deviceName) < 0)
            ++position;

        knownUsers.insert (knownUsers.begin() + (std::ptrdiff_t) position, std::move (entry));
        // The flag can be kept here but not gained: one well-placed record says nothing about a
        // list that was already out of order.
        knownUsersSorted = knownUsersSorted && isInOrderAt (position);
        VornaLog::write ("INFO: Adding known user " + name + "@" + address + " last seen on " + heard
                         + K::formatDateTime (current, false));
        return;
    }

    VornaLog::write ("DEBUG: Adding known user " + name + "@" + address + " last seen on " + heard + " - "
                     + K::formatDateTime (current, false));

    // The binary search expects a sorted list. In an unsorted one it still gives a valid index,
    // and the flag makes the caller sort afterwards.
    position = (size_t) insertIndexFor (getDeviceSortKey(), *entry.record);
    knownUsers.insert (knownUsers.begin() + (std::ptrdiff_t) position, std::move (entry));
    knownUsersSorted = knownUsersSorted && isInOrderAt (position);

    const auto ownName = getUserName();
    if (deviceName.upToFirstOccurrenceOf ("(", true, false) == ownName.upToFirstOccurrenceOf ("(", true, false)
        && deviceName.endsWith (")") != ownName.endsWith (")"))
        cascadeChanged = true;
}

// Connects without the user's help when the device of the last connection announces itself, with
// the same output and address. It acts while unconnected and while autoReconnect is set.
void OscMsgSenderAdvanced::reconnectToRememberedDevice (const juce::String& deviceName, const juce::String& address,
                                                        int port, int output)
{
    auto* settings = getAppSettings();
    const auto storedName = settings->getValue (ConnectionSettings::deviceName);
    const int storedOutput = settings->getIntValue (ConnectionSettings::userId, 0);

    // Only a remembered device: without a stored name nothing is remembered.
    if (connected.load() || ! autoReconnect.load() || storedName.isEmpty() || storedOutput != output
        || ! storedName.equalsIgnoreCase (deviceName))
        return;

    // The stored password goes by itself only to the address where the connection last
    // succeeded: anyone may announce the remembered name, and a device of that name at
    // another address (or while no address is stored) is a row of the connect page for the
    // user to choose.
    const auto announced = parseAddress (address);
    // The null address is ruled out first, because an unparsable announcement and an empty setting
    // would otherwise compare as equal.
    if (announced == juce::IPAddress() || announced != parseAddress (settings->getValue (ConnectionSettings::ipAddress)))
    {
        // Devices repeat their announcements, so the first such case is logged and the others stay
        // silent.
        if (! reconnectElsewhereLogged.exchange (true))
            VornaLog::write ("INFO: " + deviceName + " announces itself at " + address
                             + ", not where it was connected last: it is offered on the connect page");
        return;
    }

    // Connects first and then selects the stored output on that connection. Clearing the flag
    // keeps later announcements from starting this again.
    connectToDevice (announced, port, storedOutput, readStoredPassword());
    switchUser (storedOutput, false);
    autoReconnect = false;
}

// Adds the announced device to the secondary devices when its name belongs to the same group as
// the connected or the remembered one.
void OscMsgSenderAdvanced::addCascadeMembers (const juce::String& deviceName, const juce::String& serial,
                                              const juce::String& address, int port, int type)
{
    const auto ownName = getUserName();
    const auto storedName = getAppSettings()->getValue (ConnectionSettings::deviceName);

    if (! ownName.endsWith (")") && ! storedName.endsWith (")"))
        return;

    // The stem runs up to and including the last "(": "Desk (A)" and "Desk (B)" both give "Desk ("
    // and so belong together.
    const auto stem = deviceName.upToLastOccurrenceOf ("(", true, false);
    if (stem != ownName.upToLastOccurrenceOf ("(", true, false) && stem != storedName.upToLastOccurrenceOf ("(", true, false))
        return;

    const auto memberAddress = parseAddress (address);
    // A text that is no address gives nothing to send to, and a full list stops names from the
    // network from making it grow further.
    if (memberAddress == juce::IPAddress() || getSecondaryDeviceList().size() >= maxSecondaryDevices)
        return;

    addSecondaryDevice (deviceName, serial, memberAddress, port, type);

    // When the announcement came from another unit of the group, the connected unit is listed too,
    // so that both are among the secondary devices. Its name also serves as its serial.
    if (! address.equalsIgnoreCase (getTargetText()) && connected.load())
        addSecondaryDevice (ownName, ownName, getTargetAddress(), getTargetPort(), getDeviceType());
}

//==============================================================================
int OscMsgSenderAdvanced::compareKnownUsers (const juce::String& key, const juce::PropertySet& a, const juce::PropertySet& b)
{
    const auto valueA = a.getValue (key), valueB = b.getValue (key);
    // The differing defaults put a before b when both lack the value, whichever way round they are
    // passed. That is one reason why the order is not strict and guardedStableSort is used.
    const auto nameA = a.getValue (K::deviceName, "a"), nameB = b.getValue (K::deviceName, "b");
    const auto addressA = a.getValue (K::address, "a"), addressB = b.getValue (K::address, "b");
    const int outputA = a.getIntValue (K::output, 1), outputB = b.getIntValue (K::output, 2);

    int r = valueA.compareNatural (valueB);
    bool namesDecide = false;

    if (key == K::typeName)
    {
        // Devices named after the application's placeholder serial go last, control surfaces
        // after processors.
        const auto surface = getDeviceTypeName (K::controlSurfaceDeviceType);

        // The second name is tested first, so two placeholder names give -1 in either order;
        // namesDecide below settles that case.
        if (nameB.startsWith ("ZJED"))
            r = -1;
        else if (nameA.startsWith ("ZJED"))
            r = 1;
        else if (valueA == surface && valueB == surface)
            r = 0;
        else if (valueB == surface)
            r = -1;
        else if (valueA == surface)
            r = 1;

        namesDecide = nameA.substring (0, 3) == nameB.substring (0, 3) && nameA.startsWith ("ZJED");
    }

    if (r == 0 || namesDecide)
    {
        // Ties go to name, then address, then output. Natural comparison puts "Mix 2" before "Mix
        // 10".
        r = nameA.compareNatural (nameB);
        if (r == 0)
            r = addressA.compareNatural (addressB);
        if (r == 0)
            r = compareValues (outputA, outputB);
    }

    // Overrides everything above so that a record goes after any sensor. Two sensors also give 1,
    // which is why their own order is made by name elsewhere.
    if (isSensor (b))
        r = 1;

    return r;
}

// Finds the place after the last record that is not greater, so equals keep their order of
// arrival. With four records and a place after the second, mid 2 sets high to 2, mid 1 sets low to
// 2, and the answer is 2. Sensors at the head push the search to the right. Needs the registry's
// lock.
int OscMsgSenderAdvanced::insertIndexFor (const juce::String& sortKey, const juce::PropertySet& record) const
{
    int low = 0, high = (int) knownUsers.size();
    while (low < high)
    {
        const int mid = low + (high - low) / 2;
        if (compareKnownUsers (sortKey, record, *knownUsers[(size_t) mid].record) < 0)
            high = mid;
        else
            low = mid + 1;
    }

    return low;
}

// The locking form for callers that do not hold the registry. The index describes the list at that
// moment and may be outdated once the lock is released; a time-out gives 0, which is also a valid
// place.
int OscMsgSenderAdvanced::findKnownUserInsertIndex (const juce::String& sortKey, const juce::PropertySet& record) const
{
    const RscLockTryGuard guard (knownUsersLock, registryLockMs);
    if (! guard.isEntered())
    {
        logTimeout (__LINE__);
        return 0;
    }

    return insertIndexFor (sortKey, record);
}

// updateKnownUser calls this while it holds the lock, so the lock has to let its owner enter
// again.
void OscMsgSenderAdvanced::sortKnownUsers (const juce::String& sortKey)
{
    const RscLockTryGuard guard (knownUsersLock, registryLockMs);
    if (! guard.isEntered())
    {
        logTimeout (__LINE__);
        return;
    }

    // Sensor devices first, by name; then the rest in the registry's order.
    RecordList sensors, others;
    // Splitting first keeps sensors out of compareKnownUsers, which gives no usable order between
    // two of them.
    for (auto& entry : knownUsers)
        (entry.deviceType == K::sensorDeviceType ? sensors : others).push_back (entry);

    guardedStableSort (sensors, [] (const Entry& x, const Entry& y) { return x.deviceName.compare (y.deviceName) < 0; });
    guardedStableSort (others, [&sortKey] (const Entry& x, const Entry& y)
                       { return compareKnownUsers (sortKey, *x.record, *y.record) < 0; });

    knownUsers = std::move (sensors);
    knownUsers.insert (knownUsers.end(), others.begin(), others.end());
    // Insertion and the neighbour test use the device sort key, so a list sorted by another key
    // counts as unsorted and is sorted back at the next change.
    knownUsersSorted = sortKey == getDeviceSortKey();
}

// Has to agree with the order that sortKnownUsers makes. If the two differed, records in their
// right place would be reported as misplaced and sorted again and again.
bool OscMsgSenderAdvanced::isBefore (const Entry& x, const Entry& y) const
{
    const bool xSensor = x.deviceType == K::sensorDeviceType, ySensor = y.deviceType == K::sensorDeviceType;

    if (xSensor != ySensor)
        return xSensor;

    if (xSensor)
        return x.deviceName.compare (y.deviceName) < 0;

    return compareKnownUsers (getDeviceSortKey(), *x.record, *y.record) < 0;
}

bool OscMsgSenderAdvanced::isInOrderAt (size_t index) const
{
    // Two neighbours are enough when one entry changed in a list that was sorted. Equal neighbours
    // count as in order, and a missing neighbour at either end is skipped.
    return (index == 0 || ! isBefore (knownUsers[index], knownUsers[index - 1]))
        && (index + 1 >= knownUsers.size() || ! isBefore (knownUsers[index + 1], knownUsers[index]));
}

//==============================================================================
bool OscMsgSenderAdvanced::isKnownUserVisibleForMode (const juce::PropertySet* record, int mode)
{
    // A record with the value 10 is hidden in modes up to 10 and shows from 11. Without the value
    // it counts as 0 and shows from mode 1.
    return record != nullptr && record->getIntValue (K::hiddenForModeAndBelow, 0) < mode;
}

bool OscMsgSenderAdvanced::recordMatches (const juce::PropertySet& record, const juce::String& filter, int mode) const
{
    // The pattern has to match the whole text of joined values, ignoring case, so a word inside it
    // needs wildcards around it, as in "*desk*".
    if (filter.isNotEmpty()
        && ! copyProperties (record).getAllValues().joinIntoString (" ").matchesWildcard (filter, true))
        return false;

    // Modes from 1000 up see hidden records too.
    return mode >= 1000 || isKnownUserVisibleForMode (&record, mode);
}

// The index counts the records that match the filter and mode, not positions in the whole list.
// The result is the live record, and the shared pointer keeps it alive even if it leaves the
// registry.
OscMsgSenderAdvanced::KnownUser OscMsgSenderAdvanced::getKnownUser (int index, const juce::String& filter, int mode) const
{
    const RetryingTryLock lock (knownUsersLock, (int) registryLockMs);
    if (! lock.isEntered() || index < 0)
        return {};

    if (filter.isEmpty() && mode == 0)
        return juce::isPositiveAndBelow (index, (int) knownUsers.size()) ? knownUsers[(size_t) index].record : KnownUser();

    for (auto& entry : knownUsers)
        if (recordMatches (*entry.record, filter, mode) && index-- == 0)
            return entry.record;

    return {};
}

// Copies pointers, so the caller can walk the list without the lock while the records themselves
// stay shared. On a time-out the result is false and the caller's vector is untouched, which tells
// it apart from an empty registry.
bool OscMsgSenderAdvanced::copyKnownUsers (std::vector<KnownUser>& records, juce::uint32 timeoutMs) const
{
    const RscLockTryGuard guard (knownUsersLock, timeoutMs);
    if (! guard.isEntered())
        return false;

    records.clear();
    records.reserve (knownUsers.size());
    for (auto& entry : knownUsers)
        records.push_back (entry.record);

    return true;
}

int OscMsgSenderAdvanced::getNumKnownUsers (const juce::String& filter, int mode) const
{
    const RetryingTryLock lock (knownUsersLock, (int) registryLockMs);
    if (! lock.isEntered())
        return 0;

    // Without a filter these modes take in the whole registry, so no record needs to be read.
    if (filter.isEmpty() && (mode == 0 || mode >= 1000))
        return (int) knownUsers.size();

    int n = 0;
    for (auto& entry : knownUsers)
        if (recordMatches (*entry.record, filter, mode))
            ++n;

    return n;
}

// Counts the outputs that can be chosen on the connected device and, if asked for, on its
// secondary units. Without a connection, or when connected to an application outside demo mode,
// there is nothing to choose.
int OscMsgSenderAdvanced::getNumSelectableUsers (const juce::String& filter, int mode, bool includeSecondaries) const
{
    if (! connected.load() || (! isDemoMode() && deviceType.load() == K::applicationDeviceType))
        return 0;

    const RscLockTryGuard guard (knownUsersLock, registryLockMs);
    if (! guard.isEntered())
    {
        logTimeout (__LINE__);
        return 0;
    }

    const auto targetText = getTargetText();
    int n = 0;

    for (auto& entry : knownUsers)
    {
        if (! recordMatches (*entry.record, filter, mode))
            continue;

        // The second test runs only if the first fails, so a record that meets both counts once.
        if (entry.address == targetText && entry.deviceType != K::applicationDeviceType)
            ++n;
        else if (includeSecondaries && isKnownUserOnConnectedUnit (*entry.record))
            ++n;
    }

    return n;
}

int OscMsgSenderAdvanced::getNumSelectableUsersForMusician (const juce::String& filter) const
{
    // Mode 10 leaves out the records hidden for mode 10 or higher.
    return getNumSelectableUsers (filter, 10, false);
}

int OscMsgSenderAdvanced::getNumSelectableUsersWithSecondaries (const juce::String& filter, int mode) const
{
    return getNumSelectableUsers (filter, mode, true);
}

//==============================================================================
OscMsgSenderAdvanced::KnownUser OscMsgSenderAdvanced::getCurrentKnownUser() const
{
    return underLock (knownUsersLock, __LINE__, KnownUser(), [&]() -> KnownUser
    {
        const auto targetText = getTargetText();
        // Outputs are compared as text: a record without an output gives an empty text and cannot
        // match, whereas its cached number would be 0.
        const auto outputText = juce::String (selectedOutput.load());

        for (auto& entry : knownUsers)
            if (entry.address == targetText && entry.record->getValue (K::output) == outputText)
                return entry.record;

        return {};
    });
}

// For callers that want to keep or change values without touching the registry. The set is empty
// when no record matches.
juce::PropertySet OscMsgSenderAdvanced::copyCurrentKnownUser() const
{
    if (const auto record = getCurrentKnownUser())
        return *record;

    return {};
}

// True means that the current record was found, even if it did not hold the key.
bool OscMsgSenderAdvanced::removeCurrentKnownUserValue (const juce::String& key)
{
    return underLock (knownUsersLock, __LINE__, false, [&]
    {
        const auto targetText = getTargetText();
        const auto outputText = juce::String (selectedOutput.load());

        for (auto& entry : knownUsers)
        {
            if (entry.address == targetText && entry.record->getValue (K::output) == outputText)
            {
                entry.record->removeValue (key);
                return true;
            }
        }

        return false;
    });
}

int OscMsgSenderAdvanced::findEntryIndex (int output, const juce::String& text) const
{
    // By the exact device name, then by a name that the text ends with, then by the serial
    // (less its two-letter prefix) that the text ends with. An empty name or serial matches
    // no text.
    const std::function<bool (const Entry&)> passes[] = {
        [&] (const Entry& e) { return e.deviceName == text; },
        [&] (const Entry& e) { return e.deviceName.isNotEmpty() && text.endsWith (e.deviceName); },
        [&] (const Entry& e)
        {
            // "ZQ1234" is compared as "1234". A serial of two characters or fewer becomes empty
            // and is skipped below.
            const auto s = e.serial.substring (2);
            return s.isNotEmpty() && text.endsWith (s);
        }
    };

    // A whole pass over the list comes before the next, weaker test. For "Studio Desk" an exact
    // entry late in the list wins over an earlier one named "Desk".
    for (auto& pass : passes)
        for (size_t i = 0; i < knownUsers.size(); ++i)
            if (knownUsers[i].output == output && pass (knownUsers[i]))
                return (int) i;

    return -1;
}

// The index holds for the list as it was under the lock. findKnownUser gives the record itself,
// which stays valid when the list changes.
int OscMsgSenderAdvanced::findKnownUserIndex (int output, const juce::String& text) const
{
    return underLock (knownUsersLock, __LINE__, -1, [&]
    {
        return findEntryIndex (output, text);
    });
}

OscMsgSenderAdvanced::KnownUser OscMsgSenderAdvanced::findKnownUser (int output, const juce::String& text) const
{
    return underLock (knownUsersLock, __LINE__, KnownUser(), [&]
    {
        const int index = findEntryIndex (output, text);
        return index >= 0 ? knownUsers[(size_t) index].record : KnownUser();
    });
}

bool OscMsgSenderAdvanced::findKnownUserByName (const juce::String& deviceName) const
{
    return underLock (knownUsersLock, __LINE__, false, [&]
    {
        for (auto& entry : knownUsers)
            if (entry.deviceName.equalsIgnoreCase (deviceName))
                return true;

        return false;
    });
}

// Gives the address of the first record with that name, ignoring case. An empty answer makes
// resolveLostrolTargetAddress use its stored address.
juce::String OscMsgSenderAdvanced::getAddressForDeviceName (const juce::String& deviceName) const
{
    return underLock (knownUsersLock, __LINE__, juce::String(), [&]() -> juce::String
    {
        for (auto& entry : knownUsers)
            if (entry.deviceName.equalsIgnoreCase (deviceName))
                return entry.address;

        return {};
    });
}

juce::String OscMsgSenderAdvanced::getDeviceNameForAddress (const juce::String& address) const
{
    return underLock (knownUsersLock, __LINE__, juce::String(), [&]() -> juce::String
    {
        for (auto& entry : knownUsers)
            if (entry.address.equalsIgnoreCase (address))
                return entry.deviceName;

        return {};
    });
}

// The name must match exactly, case included. 0 stands for an unknown name, for a record without a
// type and for a time-out.
int OscMsgSenderAdvanced::getDeviceTypeForName (const juce::String& deviceName) const
{
    return underLock (knownUsersLock, __LINE__, 0, [&]
    {
        for (auto& entry : knownUsers)
            if (entry.deviceName == deviceName)
                return entry.deviceType;

        return 0;
    });
}

juce::String OscMsgSenderAdvanced::getDeviceSerialForName (const juce::String& deviceName) const
{
    return underLock (knownUsersLock, __LINE__, juce::String(), [&]() -> juce::String
    {
        for (auto& entry : knownUsers)
            if (entry.deviceName == deviceName)
                return entry.serial;

        return {};
    });
}

int OscMsgSenderAdvanced::getDeviceVersionNumberForName (const juce::String& deviceName) const
{
    return underLock (knownUsersLock, __LINE__, 0, [&]
    {
        for (auto& entry : knownUsers)
            if (entry.deviceName == deviceName)
                return juce::jmax (0, versionStringToNumber (entry.record->getValue (K::version)));

        return 0;
    });
}

bool OscMsgSenderAdvanced::isKnownAddress (const juce::String& address) const
{
    // This machine counts as known whether or not a record lists it, and the answer does not need
    // the lock.
    if (const auto parsed = parseAddress (address); parsed != juce::IPAddress() && isThisMachine (parsed))
        return true;

    return underLock (knownUsersLock, __LINE__, false, [&]
    {
        for (auto& entry : knownUsers)
            if (entry.address == address)
                return true;

        return false;
    });
}

juce::StringArray OscMsgSenderAdvanced::getRemoteDeviceAddresses() const
{
    // Only texts that are addresses: callers build requests to them.
    return underLock (knownUsersLock, __LINE__, juce::StringArray(), [&]
    {
        juce::StringArray addresses;
        for (auto& entry : knownUsers)
        {
            const auto parsed = parseAddress (entry.address);
            // A device with several outputs has several records but adds one address. Adding the
            // parsed form makes different spellings of an address one entry.
            if (parsed != juce::IPAddress() && ! isThisMachine (parsed))
                addresses.addIfNotAlreadyThere (parsed.toString());
        }

        return addresses;
    });
}

juce::StringArray OscMsgSenderAdvanced::getKnownUserNames() const
{
    return underLock (knownUsersLock, __LINE__, juce::StringArray(), [&]
    {
        juce::StringArray names;
        // One name for each record, in list order and with duplicates kept, so positions match the
        // indices of the list at that moment.
        for (auto& entry : knownUsers)
            names.add (entry.record->getValue (K::name));

        return names;
    });
}

// An index outside the list is ignored. The remaining entries keep their order, so the sorted flag
// needs no change, and a record still held elsewhere lives on. The returned true merely gives
// underLock a result type.
void OscMsgSenderAdvanced::removeKnownUser (int index)
{
    underLock (knownUsersLock, __LINE__, false, [&]
    {
        if (juce::isPositiveAndBelow (index, (int) knownUsers.size()))
            knownUsers.erase (knownUsers.begin() + index);

        return true;
    });
}

bool OscMsgSenderAdvanced::hasKnownUserWithoutAddressError (const juce::String& serial) const
{
    return underLock (knownUsersLock, __LINE__, false, [&]
    {
        for (auto& entry : knownUsers)
            if (entry.serial == serial && ! entry.addressError)
                return true;

        return false;
    });
}
