// The replies of a client record: the user's state as UserInfo datagrams (segments of
// eight channels, cached per user and shared by every peer of that user, then the remote
// maps), the lock-state notices, errors, confirmations and progress.

#include "RscOSCDevice.h"
#include "UserInfoDatagrams.h"

#include "hardware/UnitConfiguration.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"
#include "model/RscUserList.h"

namespace
{
    const char* const settingsTag = "BinauralMonitorSettings";
    const char* const userListTag = "UserList";
    const char* const userTag = "User";
    // Change tracking of the segment cache: one identifier for every peer, so that a
    // segment is rebuilt once per change.
    const char* const segmentClientId = "1";

    // Shared by sendUserInfo and sendRemoteMaps. The wait is kept short because a caller that does
    // not get in leaves the sending to the thread that holds the lock.
    constexpr juce::uint32 userInfoLockMs = 20;
    // A peer waits longer while no block is stored yet, since the thread that holds the cache may
    // then be building every segment.
    constexpr juce::uint32 cacheLockWhenFilledMs = 200;
    constexpr juce::uint32 cacheLockWhenEmptyMs = 1000;
    constexpr juce::uint32 datagramStoreMs = 5000;
    constexpr juce::uint32 datagramSendMs = 1000;
    constexpr int lowestModeForMapsOnly = 40;
    constexpr int lowestVersionForCodedConfirmations = 20202;

    juce::String flagDigit (bool flag)
    {
        return flag ? "1" : "0";
    }
}

//==============================================================================
bool RscOSCDevice::writeUserInfoDatagram (const juce::XmlElement& document)
{
    // Without a sender nothing can be encoded, because the sender also decides whether the bytes
    // are compressed.
    auto* out = getSender();
    if (out == nullptr)
        return false;

    const auto bytes = UserInfoDatagrams::encode (document, out->isUsingCompression());
    if (bytes.getSize() == 0)
        return false;

    // Only a negative result of the socket write counts as a failure.
    return out->writeToSocket (getIpAddress().toString(), port, bytes.getData(), (int) bytes.getSize()) >= 0;
}

// Brings the cached segments of this user up to date, then sends all of them and the remote maps
// to this peer. The caller must hold the users of the list, since bound is used throughout, and
// must have checked userList, which is used here without a null test. False means a lock timed
// out; true does not prove that the datagrams were written.
bool RscOSCDevice::sendUserInfoSegments (RscUser& bound)
{
    auto& documents = bound.getSegmentElements();
    auto& datagrams = bound.getSegmentBlocks();
    auto& revisions = bound.getSegmentNumbers();
    auto& channels = bound.getChannelSettingsList();

    // The document array's lock is the cache's lock: rebuilds and sends of one user take
    // turns, and every peer of the user is served from the same bytes.
    const RscLockTryGuard cacheGuard (documents.getLock(), datagrams.isEmpty() ? cacheLockWhenEmptyMs
                                                                               : cacheLockWhenFilledMs);
    if (! cacheGuard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("DEBUG: ");
        return false;
    }

    const int numChannels = channels.size();
    const int mix = bound.getMixNumber();

    // With 20 channels and eight per segment this runs for 0 to 8, 8 to 16 and 16 to 24, so the
    // upper bound can lie beyond the last channel.
    for (int segment = 0, from = 0; from < numChannels; ++segment, from += UserInfoDatagrams::channelsPerSegment)
    {
        const int to = from + UserInfoDatagrams::channelsPerSegment;

        // A new segment starts at revision 0, which the filter step below treats as not written
        // yet.
        while (revisions.size() <= segment)
            revisions.add (0);

        const int currentRevision = userList->getChannelFiltersXmlHash (from);
        const bool userChanged = bound.hasChangedForUID (segmentClientId);
        const bool filtersChanged = currentRevision != revisions[segment];
        const bool channelsChanged = channels.hasAnyChangeForUIDInIndexRange (from, to, segmentClientId);
        // An index beyond the end of the block array reads as null, so a segment that was never
        // built counts as missing too.
        const bool missing = datagrams[segment] == nullptr;

        if (! (userChanged || filtersChanged || channelsChanged || missing))
            continue;

        // The four digits follow the order user, filters, channels, missing: "0010" means that
        // only a channel change caused the rebuild.
        VornaLog::write ("DEBUG: I will rebuild segment " + juce::String (segment) + " for user " + juce::String (mix)
                         + ":" + flagDigit (userChanged) + flagDigit (filtersChanged) + flagDigit (channelsChanged)
                         + flagDigit (missing));

        while (documents.size() <= segment)
            documents.add (nullptr);

        // The document stays in the cache between rebuilds, and later rebuilds write into the same
        // elements.
        auto* document = documents[segment];
        if (document == nullptr)
            document = documents.set (segment, new juce::XmlElement (settingsTag));

        auto* list = document->getChildByName (userListTag);
        if (list == nullptr)
            list = document->createNewChildElement (userListTag);

        if (auto* previous = list->getChildByName (userTag))
        {
            if (previous->getIntAttribute ("OutChannelLeft") != bound.getOutChannelLeft())
            {
                document->deleteAllChildElements();
                // The old list element was deleted with the other children, so the pointer must be
                // taken afresh before writeToXml uses it.
                list = document->createNewChildElement (userListTag);
            }
        }

        bound.writeToXml (list, 200, from, to);

        // The test for 0 makes the filters get written the first time even if the current hash
        // happens to be 0 as well.
        if (revisions[segment] != currentRevision || revisions[segment] == 0)
            revisions.set (segment, userList->writeChannelFiltersToXml (document, from, to));

        auto bytes = UserInfoDatagrams::encode (*document, getSender() != nullptr && getSender()->isUsingCompression());

        // Taken only after encoding, so that the block array is locked just for the exchange. The
        // order is documents first, then blocks; taking them the other way round elsewhere could
        // deadlock until a time-out.
        const RscLockTryGuard storeGuard (datagrams.getLock(), datagramStoreMs);
        if (! storeGuard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            return false;
        }

        while (datagrams.size() <= segment)
            datagrams.add (nullptr);

        // The array owns its blocks and deletes the one replaced here, which is why the sending
        // loop below must hold the same lock.
        datagrams.set (segment, new juce::MemoryBlock (std::move (bytes)));
    }

    {
        const RscLockTryGuard sendGuard (datagrams.getLock(), datagramSendMs);
        if (! sendGuard.isEntered())
        {
            VornaLog::write (VornaLog::timeoutText ("CRITICAL: UserSwitch Might have taken long! ", __FILE__, __LINE__));
            return false;
        }

        auto* out = getSender();
        const auto target = getIpAddress().toString();

        // Blocks that were not rebuilt go out as well: the change flags are shared by all peers,
        // so an unchanged segment may still be new to this one.
        for (auto* block : datagrams)
            if (block != nullptr && out != nullptr)
                out->writeToSocket (target, port, block->getData(), (int) block->getSize());
    }

    sendRemoteMaps();
    return true;
}

// Sends the whole state to this client: segments, maps and lock state for a bound user, or only
// the maps for a client without one whose mode is high enough. A failed lock or a time-out is
// logged first and acted on further down, so one call can log several reasons.
void RscOSCDevice::sendUserInfo()
{
    const RscLockTryGuard guard (userInfoLock, userInfoLockMs);
    if (! guard.isEntered())
        VornaLog::write ("INFO: Not sending user info as someone else is going to do it!");

    const bool timedOut = hasTimedOut();
    if (timedOut)
        VornaLog::write ("INFO: Not sending user info as device is timed out.");

    if (! wantsUpdatesFlag)
    {
        VornaLog::write ("INFO: Not sending user info as device does not want updates.");
        return;
    }

    if (timedOut || ! guard.isEntered())
        return;

    // The bound user is only weakly referenced: the list must not delete it (a show load,
    // the offline editor's stop) while its segments are built and sent.
    const RscUserList::UsersHold usersHold (userList);
    if (! usersHold.isEntered())
    {
        VORNA_LOG_TIMEOUT ("DEBUG: ");
        return;
    }

    auto* bound = getAddressedUser (nullptr);

    const auto reason = getBrokenUserReason();
    if (reason.isNotEmpty())
    {
        VornaLog::write ("INFO: Broken user for device " + name + " : " + reason);
        return;
    }

    if (bound != nullptr && userList != nullptr)
    {
        // The lock state follows only after the segments were handled without a lock time-out.
        if (sendUserInfoSegments (*bound))
            sendLockState (readAutoLockSetting());

        return;
    }

    // The mode must be above 40, so 41 is the first that gets the maps without a user. They travel
    // as text in an ordinary OSC message here, not as an encoded datagram.
    if (bound == nullptr && userMode > lowestModeForMapsOnly && userList != nullptr)
    {
        juce::XmlElement document (settingsTag);
        userList->writeRemoteMapsToXml (&document);

        oscpkt::Message message (UserInfoDatagrams::address);
        message.pushStr (UserInfoDatagrams::toText (document).toStdString());
        sendMessage (message, false, false);
    }
}

void RscOSCDevice::sendRemoteMaps()
{
    // sendUserInfo already holds this lock when it gets here through sendUserInfoSegments, so the
    // lock must allow the same thread to enter again. It also protects the document kept below.
    const RscLockTryGuard guard (userInfoLock, userInfoLockMs);
    if (! guard.isEntered())
        return;

    if (remoteMapsDocument == nullptr)
        remoteMapsDocument = std::make_unique<juce::XmlElement> (settingsTag);

    if (userList != nullptr)
        userList->writeRemoteMapsToXml (remoteMapsDocument.get());

    writeUserInfoDatagram (*remoteMapsDocument);
}

// The setting reads as 2 both without a configuration and without the entry.
int RscOSCDevice::readAutoLockSetting()
{
    auto* config = getDeviceConfigOfThisUnit();
    return config != nullptr ? config->getIntValue ("AutoLockDevicesToMix", 2) : 2;
}

// The level decides the value and the order: 1 sends LockToMix false and then AllowRemoteAdmin, 2
// sends AllowRemoteAdmin first and then LockToMix false, 3 sends AllowRemoteAdmin first and then
// LockToMix true.
void RscOSCDevice::sendLockState (int autoLock)
{
    oscpkt::Message allowAdmin ("/VORNAapp/control/AllowRemoteAdmin");
    allowAdmin.pushBool (true);
    oscpkt::Message lockToMix ("/VORNAapp/control/LockToMix");
    lockToMix.pushBool (autoLock >= 3);

    if (autoLock < 2)
    {
        sendMessage (lockToMix, false, false);
        sendMessage (allowAdmin, false, false);
    }
    else
    {
        sendMessage (allowAdmin, false, false);
        sendMessage (lockToMix, false, false);
    }
}

void RscOSCDevice::sendError (const juce::String& text)
{
    oscpkt::Message message ("/VORNAapp/error");
    message.pushStr (text.toStdString()).pushInt32 (1);
    sendMessage (message, false, true);
}

void RscOSCDevice::sendConfirmation (const juce::String& text, int code)
{
    // Code 1 goes to every version. Code 2, for example, is dropped for version 20201 and sent
    // from 20202 on.
    if (code != 1 && version < lowestVersionForCodedConfirmations)
    {
        VornaLog::write ("DEBUG: Dismissing confirmation " + juce::String (code) + " because device works with version "
                         + juce::String (version.load()));
        return;
    }

    oscpkt::Message message ("/VORNAapp/confirmation");
    message.pushStr (text.toStdString()).pushInt32 (code);
    sendMessage (message, false, false);
}

void RscOSCDevice::sendProgress (float value)
{
    oscpkt::Message message ("/VORNAapp/progress");
    message.pushFloat (value).pushInt32 (1);
    sendMessage (message, false, false);
}
