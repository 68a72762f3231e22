/*
 * Keeps a process-wide cache of the machine's IPv4 addresses and a list of broadcast targets
 * derived from it, and words the addresses for display. Readers go through getOwnIpAddresses,
 * which calls updateOwnIpAddresses when the cache is due; that reads the adapters, builds the own
 * list and, when it differs from the cached one, the broadcast list as well. Names and masks are
 * not cached: functions that need them read the adapters anew and match records by address.
 */
#include "OwnIpAddresses.h"

#include "AppSettings.h"
#include "IpAddressTexts.h"
#include "RscLockGuards.h"
#include "SerialNumbers.h"
#include "VornaLog.h"
#include "VornaTime.h"

#include <juce_events/juce_events.h>

namespace
{
    using Records = juce::Array<VornaPlatform::InterfaceAddress>;

    // A list with the timed lock of its holders and a short lock for each element access.
    struct AddressList
    {
        juce::Array<juce::IPAddress> copy() const
        {
            const juce::ScopedLock sl (elementLock);
            return addresses;
        }

        void set (const juce::Array<juce::IPAddress>& newAddresses)
        {
            const juce::ScopedLock sl (elementLock);
            addresses = newAddresses;
        }

        // Held across a whole refresh or a walk by index. It is re-entrant: getOwnIpAddresses
        // keeps it while updateOwnIpAddresses enters it again on the same thread.
        RscCriticalSection guard;
        // Held only while the array is copied, replaced or touched once. No other lock is taken
        // under it, so it can be entered with or without guard.
        juce::CriticalSection elementLock;
        juce::Array<juce::IPAddress> addresses;
    };

    struct AddressState
    {
        AddressList own, broadcast;
        // False until the first refresh, so that the initial 0 in lastRefresh is not taken for a
        // real time.
        bool refreshed = false;
        juce::uint32 lastRefresh = 0;

        juce::CriticalSection hookLock;
        std::function<void()> updateHook;
    };

    AddressState& getState()
    {
        static AddressState state;
        return state;
    }

    constexpr juce::uint32 refreshWhileEmptyMs = 2000;
    constexpr juce::uint32 refreshMs = 15000;
    constexpr juce::uint32 slowUpdateMs = 100;

    const juce::IPAddress loopback (127, 0, 0, 1);
    const juce::IPAddress allOnes (255, 255, 255, 255);
    const juce::IPAddress largeModelEngineA (198, 51, 100, 1);
    const juce::IPAddress largeModelEngineB (198, 51, 100, 2);
    const juce::IPAddress zeroConfBroadcast (169, 254, 255, 255);
    const juce::IPAddress network25Broadcast (25, 255, 255, 255);

    bool isNullIpv4 (const juce::IPAddress& a) { return ! a.isIPv6 && ipv4ToNumber (a) == 0; }
    bool isIpv6Loopback (const juce::IPAddress& a) { return a.isIPv6 && a == juce::IPAddress::local (true); }

    juce::String nameIn (const Records& records, const juce::IPAddress& a)
    {
        if (a == loopback)
            return "local(false)";
        if (isIpv6Loopback (a))
            return "local(true)";
        if (isNullIpv4 (a))
            return {};

        for (auto& r : records)
            if (r.address == a)
                return r.name;

        return {};
    }

    juce::IPAddress maskIn (const Records& records, const juce::IPAddress& a)
    {
        if (isNullIpv4 (a))
            return allOnes;
        if (a == loopback || isIpv6Loopback (a))
            return a;

        for (auto& r : records)
            if (r.address == a)
                return r.netmask;

        return {};
    }

    int prefixIn (const Records& records, const juce::IPAddress& a)
    {
        return netmaskToPrefixLength (maskIn (records, a));
    }

    // The own addresses with the names and masks of their adapters.
    Records describeOwn (const juce::Array<juce::IPAddress>& own, const Records& records)
    {
        Records result;
        // The broadcast field stays empty, because describeAddresses and listAddresses read only
        // name, address and mask.
        for (auto& a : own)
            result.add ({ nameIn (records, a), a, maskIn (records, a), {} });
        return result;
    }

    void moveToEnd (juce::Array<juce::IPAddress>& list, const juce::IPAddress& a)
    {
        // A target index of -1 means the end of the array in JUCE; an address that is not in the
        // list changes nothing.
        const int index = list.indexOf (a);
        if (index >= 0)
            list.move (index, -1);
    }

    void appendCustomBroadcast (juce::Array<juce::IPAddress>& list)
    {
        auto* settings = getAppSettings();
        if (! settings->containsKey (AppSettingsKeys::broadcast))
            return;

        const auto text = settings->getValue (AppSettingsKeys::broadcast, allOnes.toString());
        const auto custom = ipv4FromText (text);
        VornaLog::write ("CRITICAL: Custom Broadcast ist set to " + text + " which we interpreted as IPv4: "
                         + custom.toString());

        if (! isNullIpv4 (custom))
            list.add (custom);
    }

    juce::String joinWithBlanks (const juce::Array<juce::IPAddress>& list)
    {
        juce::String text;
        for (auto& a : list)
            text << a.toString() << " ";
        return text;
    }

    // Away from the message thread, or without a message manager, the hook is skipped and the
    // update goes on without it.
    void runUpdateHook()
    {
        if (! juce::MessageManager::existsAndIsCurrentThread())
            return;

        std::function<void()> hook;
        {
            auto& state = getState();
            const juce::ScopedLock sl (state.hookLock);
            // Calling a copy lets the hook run outside hookLock, so a slow hook does not block
            // setOwnAddressUpdateHook, and a replacement made meanwhile does not destroy the
            // function being run.
            hook = state.updateHook;
        }

        if (hook != nullptr)
            hook();
    }
}

juce::Array<juce::IPAddress> OwnIpAddresses::makeOwnAddressList (const juce::Array<juce::IPAddress>& found, int ownDeviceType)
{
    juce::Array<juce::IPAddress> list;

    for (auto& a : found)
    {
        if (a.isIPv6 || (a.address[0] >= 224 && a.address[0] <= 239))
            continue;
        if ((ownDeviceType == 3000 && a == largeModelEngineA) || a == loopback)
            continue;

        list.addIfNotAlreadyThere (a);
    }

    list.add (loopback);
    return list;
}

juce::Array<juce::IPAddress> OwnIpAddresses::makeBroadcastList (const Records& found, int ownDeviceType)
{
    juce::Array<juce::IPAddress> list;

    for (auto& r : found)
    {
        const auto& a = r.address;
        if (ownDeviceType == 3000 && (a == largeModelEngineA || a == largeModelEngineB))
            continue;

        const auto& b = r.broadcast;
        if (b != a && ! isNullIpv4 (b) && b != allOnes)
        {
            list.addIfNotAlreadyThere (b);
            continue;
        }

        if (a == loopback)
            continue;

        if (a.address[0] == 25)
            list.addIfNotAlreadyThere (network25Broadcast);

        list.addIfNotAlreadyThere (juce::IPAddress (a.address[0], a.address[1], 255, 255));
        list.addIfNotAlreadyThere (juce::IPAddress (a.address[0], a.address[1], a.address[2], 255));
    }

    moveToEnd (list, zeroConfBroadcast);
    moveToEnd (list, network25Broadcast);
    return list;
}

juce::String OwnIpAddresses::describeAddresses (const Records& own, int receivePort, bool verbose)
{
    if (own.isEmpty())
        return "UNKNOWN !";

    juce::Array<bool> conflicting;
    conflicting.insertMultiple (0, false, own.size());

    // Starting j at i + 1 tests each pair once, and a hit marks both entries. The loopback takes
    // no part; maskIn gives it its own address as mask.
    for (int i = 0; i < own.size(); ++i)
        for (int j = i + 1; j < own.size(); ++j)
            if (own[i].address != loopback && own[j].address != loopback
                && isInSubnetRange (own[i].address, netmaskToPrefixLength (own[i].netmask),
                                    own[j].address, netmaskToPrefixLength (own[j].netmask)))
            {
                conflicting.set (i, true);
                conflicting.set (j, true);
            }

    juce::String text;

    for (int i = 0; i < own.size(); ++i)
    {
        const auto& entry = own.getReference (i);
        // The loopback is shown only when it is the sole entry.
        if (entry.address == loopback && own.size() > 1)
            continue;

        const int p = netmaskToPrefixLength (entry.netmask);

        if (verbose)
            text << entry.address.toString() << "/" << p << " (" << entry.name << ");";
        else
            text << (conflicting[i] ? entry.name + ":" : juce::String()) << entry.address.toString()
                 << (p != 0 ? "/" + juce::String (p) : juce::String()) << (conflicting[i] ? "! " : "") << " | ";
    }

    if (verbose)
        return text.upToLastOccurrenceOf (";", false, false);

    text = (own.size() == 1 ? "App IP: " : "App IPs: ") + text.upToLastOccurrenceOf (" | ", false, false);

    // Only a port other than 9111 is shown: 9200 ends the text with ":9200!".
    if (receivePort != 9111)
        text << ":" << receivePort << "!";

    return text;
}

juce::StringArray OwnIpAddresses::listAddresses (const Records& own)
{
    juce::StringArray list;

    for (auto& entry : own)
        if (! entry.address.toString().contains ("127.0.0.1"))
            list.add (entry.name + ": " + entry.address.toString() + "/" + juce::String (netmaskToPrefixLength (entry.netmask)));

    list.sort (false);
    return list;
}

void OwnIpAddresses::clearForTesting()
{
    auto& state = getState();
    state.own.set ({});
    state.broadcast.set ({});
    // Otherwise getOwnIpAddresses could hand out the emptied list until the interval had passed.
    state.refreshed = false;
}

juce::Array<juce::IPAddress> getOwnIpAddresses()
{
    auto& state = getState();
    const RscLockTryGuard guard (state.own.guard, 5000);

    // An empty result here means that the addresses are unknown for now; isInOwnSubnet then
    // answers false, and isOwnIpAddress recognises only 127.0.0.1.
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return {};
    }

    // Each stored result contains the loopback, so the short interval applies only while no update
    // has stored one.
    const auto interval = state.own.copy().isEmpty() ? refreshWhileEmptyMs : refreshMs;
    const auto now = VornaTime::getMillisecondCounter();

    // The unsigned difference stays right when the counter wraps: a refresh at 4294966296 and a
    // now of 1000 are 2000 ms apart.
    if (! state.refreshed || now - state.lastRefresh > interval)
    {
        updateOwnIpAddresses();
        state.lastRefresh = now;
        state.refreshed = true;
    }

    return state.own.copy();
}

juce::Array<juce::IPAddress> updateOwnIpAddresses()
{
    auto& state = getState();
    const auto started = juce::Time::getMillisecondCounter();

    // Runs before this function takes either lock, but a call from getOwnIpAddresses already holds
    // the own list's lock at this point.
    runUpdateHook();

    const RscLockTryGuard ownGuard (state.own.guard, 2000);
    if (! ownGuard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return state.own.copy();
    }

    // Both locks are kept to the end, so whoever walks the broadcast list under its lock does not
    // see it replaced midway. A timeout on either one leaves both lists as they were.
    const RscLockTryGuard broadcastGuard (state.broadcast.guard, 2000);
    if (! broadcastGuard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return state.own.copy();
    }

    const auto records = VornaPlatform::getIpv4InterfaceAddresses();
    juce::Array<juce::IPAddress> found;
    for (auto& r : records)
        found.add (r.address);

    const int ownDeviceType = getDeviceTypeFromSerial ({});
    const auto previous = state.own.copy();
    const auto current = OwnIpAddresses::makeOwnAddressList (found, ownDeviceType);
    state.own.set (current);

    // The comparison includes the order, so the same addresses in another order count as a change.
    // Entries taken out by removeBroadcastAddressAt stay out until the next change.
    if (current != previous)
    {
        juce::String newText;
        for (auto& a : current)
            newText << nameIn (records, a) << ":" << a.toString() << " (" << maskIn (records, a).toString() << ") ";

        VornaLog::write ("CRITICAL: IP changed from " + (previous.isEmpty() ? juce::String ("[EMPTY]") : joinWithBlanks (previous))
                         + " to " + newText);

        auto broadcasts = OwnIpAddresses::makeBroadcastList (records, ownDeviceType);
        appendCustomBroadcast (broadcasts);
        state.broadcast.set (broadcasts);
        VornaLog::write ("INFO: Broadcasts changed to " + joinWithBlanks (broadcasts));
    }

    const auto took = juce::Time::getMillisecondCounter() - started;
    // The time includes the hook and the waits for both locks.
    if (took > slowUpdateMs)
        VornaLog::write ("CRITICAL: IP update took " + juce::String (took));

    return current;
}

bool isOwnIpAddress (const juce::IPAddress& address)
{
    // Testing the loopback first spares it the lock and a possible refresh.
    return address == loopback || getOwnIpAddresses().contains (address);
}

bool isInOwnSubnet (const juce::IPAddress& address)
{
    const auto records = VornaPlatform::getIpv4InterfaceAddresses();

    for (auto& own : getOwnIpAddresses())
    {
        // The own adapter's prefix serves for both sides, as the mask of the other address is not
        // known here.
        const int p = prefixIn (records, own);
        if (isInSubnetRange (address, p, own, p))
            return true;
    }

    return false;
}

juce::StringArray getOwnIpAddressList()
{
    return OwnIpAddresses::listAddresses (describeOwn (getOwnIpAddresses(), VornaPlatform::getIpv4InterfaceAddresses()));
}

juce::String describeOwnIpAddresses (int receivePort, bool verbose)
{
    const auto own = describeOwn (getOwnIpAddresses(), VornaPlatform::getIpv4InterfaceAddresses());
    return OwnIpAddresses::describeAddresses (own, receivePort, verbose);
}

juce::String getFirstHostAddressText (const juce::IPAddress& address)
{
    return getFirstHostAddress (address, prefixIn (VornaPlatform::getIpv4InterfaceAddresses(), address)).toString();
}

juce::String getInterfaceName (const juce::IPAddress& address)
{
    return nameIn (VornaPlatform::getIpv4InterfaceAddresses(), address);
}

juce::IPAddress getInterfaceSubnetMask (const juce::IPAddress& address)
{
    return maskIn (VornaPlatform::getIpv4InterfaceAddresses(), address);
}

const RscCriticalSection& getBroadcastListLock()
{
    return getState().broadcast.guard;
}

juce::Array<juce::IPAddress> getBroadcastAddresses()
{
    return getState().broadcast.copy();
}

int getNumBroadcastAddresses()
{
    auto& list = getState().broadcast;
    const juce::ScopedLock sl (list.elementLock);
    return list.addresses.size();
}

juce::IPAddress getBroadcastAddress (int index)
{
    auto& list = getState().broadcast;
    const juce::ScopedLock sl (list.elementLock);
    // An index out of range gives a null address, since JUCE's Array returns a default-built
    // element there; the list may have shrunk since the caller read its size.
    return list.addresses[index];
}

void removeBroadcastAddressAt (int index)
{
    auto& list = getState().broadcast;
    const juce::ScopedLock sl (list.elementLock);
    if (juce::isPositiveAndBelow (index, list.addresses.size()))
        list.addresses.remove (index);
}

std::function<void()> setOwnAddressUpdateHook (std::function<void()> hook)
{
    auto& state = getState();
    const juce::ScopedLock sl (state.hookLock);
    // After the swap the parameter holds the former hook, which the caller can pass in again later
    // to restore it.
    std::swap (state.updateHook, hook);
    return hook;
}
