/*
 * Finds engines by sending connect requests, and asks the current target for its lists and
 * details. A search reaches one address, the hosts of a subnet, or the whole network by broadcast,
 * and the broadcast form first ages the list of known users. Broadcast searches and user list
 * requests each keep the time of their last run, and unforced calls that follow too soon are
 * dropped. Replies are not handled here.
 */
#include "OscMsgSenderAdvanced.h"

#include "ConnectionMessages.h"
#include "ConnectionSettings.h"
#include "KnownUserRecord.h"
#include "messaging/AppSettings.h"
#include "messaging/IpAddressTexts.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

namespace
{
    constexpr int searchPort = 9110;
    constexpr juce::int64 searchIntervalMs = 20000;
    constexpr juce::uint32 userListIntervalMs = 2000;
}

//==============================================================================
void OscMsgSenderAdvanced::searchForServers (bool force, const juce::String& address, bool alsoGlobalBroadcast)
{
    if (! force)
    {
        const auto current = now();
        const auto last = lastSearchTime.load();

        // A stamp in the future means the clock was set back. It is pulled to the present, or
        // unforced searches would stay blocked until the clock caught up. This call still returns
        // below, because last keeps the old value.
        if (last > current)
            lastSearchTime = current;

        // With current at 120000, a search at 100000 still blocks this one, and a search at 99999
        // lets it through.
        if (last >= current - searchIntervalMs)
            return;
    }

    const auto request = makeConnectRequestMessage();

    // A search of one address ends in this branch: it runs no upkeep and leaves lastSearchTime
    // alone, so removeStaleKnownUsers can call it while walking the list.
    if (address.isNotEmpty())
    {
        const auto one = ipv4FromText (address.trim());
        if (one != juce::IPAddress())
            sendMessage (one, searchPort, request, false, true, 0, true);

        return;
    }

    VornaLog::write ("DEBUG: Broadcasting Search for Servers." + KnownUserRecord::formatDateTime (now(), false));

    // The upkeep measures silence against the previous search, so it runs first.
    cleanUpKnownUsers (false, true);
    lastSearchTime = now();

    broadcastMessage (request);

    if (alsoGlobalBroadcast)
        sendMessage (juce::IPAddress::broadcast(), searchPort, request, false, true, 0, true);

    if (offlineEditorStarted.load() || isDemoMode())
        sendMessage (juce::IPAddress::local(), searchPort, request, false, true, 0, true);

    // Without a connection the stored address is asked as well, since it may lie where the
    // broadcast does not reach.
    if (! connected.load())
    {
        const auto stored = ipv4FromText (getAppSettings()->getValue (ConnectionSettings::ipAddress).trim());
        if (stored != juce::IPAddress())
            sendMessage (stored, searchPort, request, false, true, 0, true);
    }
}

oscpkt::Message OscMsgSenderAdvanced::makeConnectRequestMessage() const
{
    return ConnectionMessages::makeConnectRequestMessage (getReceivePort(), getAppVersionNumber(), getTechnicianMode(),
                                                          juce::SystemStats::getOperatingSystemName());
}

void OscMsgSenderAdvanced::sendConnectRequest (const juce::IPAddress& address, int port)
{
    sendMessage (address, port, makeConnectRequestMessage(), false, true, 0, true);
}

// True means the text was accepted, not that a request went out: a text without a slash that
// yields no address sends nothing and still gives true.
bool OscMsgSenderAdvanced::searchSubnet (const juce::String& text)
{
    if (! text.containsChar ('/'))
    {
        const auto address = ipv4FromText (text.trim());
        if (address != juce::IPAddress())
            sendConnectRequest (address, searchPort);

        return true;
    }

    // One datagram per host: a short prefix would flood the network (a /1 is 2^31 hosts).
    const int prefix = getPrefixLengthFromCidr (text);
    if (prefix < shortestSearchedPrefix)
    {
        VornaLog::write ("WARNING: Subnet search refused for " + text + ": prefixes shorter than /"
                         + juce::String (shortestSearchedPrefix) + " are not searched host by host.");
        return false;
    }

    for (auto& host : getSubnetHostAddresses (text, false))
        sendConnectRequest (ipv4FromText (host), searchPort);
    return true;
}

//==============================================================================
void OscMsgSenderAdvanced::requestUserList (bool force)
{
    const auto counter = VornaTime::getMillisecondCounter();

    if (! force)
    {
        const auto last = lastUserListRequest.load();

        // The 32-bit counter starts again from 0 after about 49.7 days. The stamp then restarts
        // too, and the request waits for a later call.
        if (counter < last)
        {
            lastUserListRequest = counter;
            return;
        }

        if (counter - last <= userListIntervalMs)
            return;
    }

    if (getTargetPort() < 12000 && getTargetAddress() != juce::IPAddress())
    {
        sendToTarget (ConnectionMessages::makeRequestUserListMessage());

        if (getTechnicianMode() >= 40)
            sendToTarget (ConnectionMessages::makeRequestListOfTrackersMessage());
    }

    // The stamp moves even when the target did not qualify and nothing was sent.
    lastUserListRequest = counter;
}

void OscMsgSenderAdvanced::requestListOfSnapshots()
{
    sendToTarget (ConnectionMessages::makeRequestListOfSnapshotsMessage());
}

void OscMsgSenderAdvanced::requestUserInfo (bool)
{
    // Noted before the request leaves, so that a mix change counted later shows as a difference
    // between the two counters.
    mixChangesAtRequest = mixChangesSent.load();
    sendToTarget (ConnectionMessages::makeRequestUserInfoMessage (multicastArriving.load()));
}

void OscMsgSenderAdvanced::sendCurrentTime (bool flag)
{
    if (getTechnicianMode() < 30 || (! isDemoMode() && deviceType.load() == KnownUserRecord::controlSurfaceDeviceType))
        return;

    const auto message = ConnectionMessages::makeCurrentTimeMessage (juce::Time (now()), flag);
    sendToTarget (message);
    broadcastMessage (message);
}
