/*
 * Does the server's regular work toward its clients: delayed replies, meters, announcements of
 * this unit's mixes and the broadcasts that commands have scheduled. Each call of
 * sendPeriodicUpdates runs one cycle in that order. The announcements are built in advance into
 * userInfoMessages and sent from copies of that cache, and announcementPending records that
 * clients still have to be told of a change. Several threads may be at work, so the shared lists
 * have their own locks with time limits; a step that cannot get its lock logs this and gives up
 * instead of blocking the cycle.
 */
#include "RscOSCDeviceListAdvanced.h"

#include "ClientIdentity.h"
#include "engine/Convolver.h"
#include "hardware/UnitConfiguration.h"
#include "hardware/UnitErrorCodes.h"
#include "messaging/AppSettings.h"
#include "messaging/CodeTexts.h"
#include "messaging/OscAddresses.h"
#include "messaging/OscMsgSender.h"
#include "messaging/RscLockGuards.h"
#include "messaging/SerialNumbers.h"
#include "messaging/VersionNumbers.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"
#include "model/RscUser.h"
#include "model/RscUserList.h"

namespace
{
    // Limit for reading the announcement cache, the waiting devices and the local instances. The
    // rebuild of the cache waits only rebuildCacheLockMs.
    constexpr juce::uint32 cacheLockMs = 1000;
    constexpr juce::uint32 announceListReadMs = 1000;
    constexpr int ownAddressesLockMs = 2000;
    constexpr int rebuildCacheLockMs = 100;
    constexpr juce::uint32 broadcastReadMs = 100;
    constexpr juce::uint32 slowRecordStepMs = 500;
    constexpr juce::uint32 slowAllMessagesMs = 2000;
    // An instance has to register again within these ten seconds, or it is no longer announced.
    constexpr juce::int64 localAppInstanceLifetimeMs = 10000;
    // Compared with version / 1000 in whole numbers: 49999 gives 49 and is too old, 50000 gives 50
    // and is answered.
    constexpr int oldestAnsweredVersionThousands = 50;
    // Inclusive: with passwords stored, version 50300 gets the mismatch notice and 50301 gets the
    // list.
    constexpr int newestVersionWithoutPasswordPrompt = 50300;
    constexpr int allUserMessagesMode = 50;
    constexpr int allUserMessagesVersion = 30200;
    constexpr int localAppInstancesMode = 40;
    constexpr const char* notConnectedInstance = "NOT CONNECTED";
    constexpr const char* sensorUserAddress = "/ZQ/USRID";
    constexpr const char* defaultUnitName = "VORNA:gorvel";

    // A default-constructed address is the null address, which no client could use to reach this
    // unit.
    const juce::IPAddress anyAddress;
    const juce::IPAddress broadcastAll ("255.255.255.255");

    // Own addresses worth announcing to another computer.
    juce::Array<juce::IPAddress> getExternalOwnAddresses()
    {
        // Loopback is always dropped here, so the result may be empty. rebuildUserInfoMessages, in
        // contrast, keeps loopback when it is the only address.
        auto addresses = ClientIdentity::getOwnAddresses();
        addresses.removeAllInstancesOf (anyAddress);
        addresses.removeAllInstancesOf (juce::IPAddress::local());
        return addresses;
    }

    bool unitIsNamed (const juce::String& unitName)
    {
        // A name of one character counts as no name, just like an empty one.
        return unitName.length() > 1;
    }
}

//==============================================================================
namespace
{
    // The convolution host's readings as the meter packer reads them.
    struct ConvolverMeters : MeterPacker::Source
    {
        // Keeps a reference, so the adapter must not outlive the convolver.
        explicit ConvolverMeters (Convolver& c) : host (c) {}

        float getPeakInput (int i) override     { return host.GetPeakInput (i); }
        float getAverageInput (int i) override  { return host.GetAverageInput (i); }
        float getPeakUserLeft (int u) override  { return host.GetPeakUserLeft (u); }
        float getPeakUserRight (int u) override { return host.GetPeakUserRight (u); }
        float getRMSUserLeft (int u) override   { return host.GetRMSUserLeft (u); }
        float getRMSUserRight (int u) override  { return host.GetRMSUserRight (u); }

        Convolver& host;
    };
}

void RscOSCDeviceListAdvanced::sendPeriodicUpdates (Convolver* convolver)
{
    // Without a convolver the cycle runs with whatever meterSource is already set.
    if (convolver == nullptr)
    {
        runPeriodicCycle();
        return;
    }

    ConvolverMeters source (*convolver);
    // The adapter lives on this stack frame, so the earlier pointer is put back after the cycle;
    // otherwise meterSource would point to a destroyed object.
    auto* previous = meterSource;
    meterSource = &source;
    runPeriodicCycle();
    meterSource = previous;
}

void RscOSCDeviceListAdvanced::runPeriodicCycle()
{
    auto* const userList = getUserList();
    // Runs before the test for a user list, so delayed replies go out even when there are no mixes
    // to report.
    sendDelayedReplies();

    if (userList == nullptr)
        return;

    if (userList->size() > 0)
        sendMeters (*userList);

    // The announcements come before the broadcast. If the broadcast sends user lists while an
    // announcement is pending, the announcement goes out in the next cycle.
    runAnnouncements();

    if (pendingBroadcast.isDue (VornaTime::getMillisecondCounter()))
        runUserListBroadcast();
}

void RscOSCDeviceListAdvanced::sendMeters (RscUserList& users)
{
    const int mixes = users.getNumMixes();
    const int inputs = users.getNumInputs();

    // The lambda tells the packer which mixes have a user. When the update is not due, nothing is
    // packed or sent.
    const bool due = meters.update (meterSource, mixes, inputs,
                                    [&users] (int mix) { return users.getUserForMix (mix, false) != nullptr; },
                                    VornaTime::getMillisecondCounter());
    if (! due)
        return;

    const bool empty = users.size() == 0;
    const auto outputMeters = empty ? MeterPacker::makeEmptyMessage (OscAddresses::userOutputMeters)
                                    : meters.makeOutputMetersMessage();
    const auto inputMeters = empty ? MeterPacker::makeEmptyMessage (OscAddresses::userInputMeters)
                                   : meters.makeInputMetersMessage();

    // Tried once without waiting. If the list is busy this round of meters is dropped, as newer
    // values follow soon.
    const ReadLockTryOnceGuard guard (lock);
    if (! guard.isLocked())
    {
        VORNA_LOG_TIMEOUT ("DEBUG: ");
        return;
    }

    // Meters go to records of the app kind that want updates; sensors and other kinds are passed
    // over.
    for (auto& entry : entries)
        if (auto* device = entry->device.get())
            if (device->wantsUpdates() && device->getClientType() == ClientIdentity::kindApp)
                device->sendMeters (outputMeters, inputMeters);
}

//==============================================================================
bool RscOSCDeviceListAdvanced::takeAnnouncementFlag()
{
    // Reading the model's flag clears it, so it is moved into announcementPending at once. That
    // one stays set when this method returns it; runAnnouncements clears it.
    auto* const userList = getUserList();
    // The mix model's flag is taken over here, so that reading it marks nothing changed.
    if (userList != nullptr && userList->getAndClearUserListChanged())
        announcementPending = true;

    return announcementPending.load();
}

void RscOSCDeviceListAdvanced::runAnnouncements()
{
    // The flag is taken before the rebuild, so that a change of the mixes flagged while the
    // cache is rebuilt and sent stays raised for the next cycle instead of being cleared
    // with this one; a step that could not run raises it again.
    takeAnnouncementFlag();
    // The exchange reads and clears in one step, so a flag raised by another thread in between
    // cannot get lost.
    const bool changed = announcementPending.exchange (false);

    // Called in unchanged cycles too, because a new own address or a new error code also makes the
    // cache out of date.
    const bool rebuilt = rebuildUserInfoMessages (changed);

    if (! changed)
        return;

    // The steps run from left to right and stop at the first failure. If the listed records were
    // served but the waiting ones could not be read, the flag goes up again and the next cycle
    // sends to both groups.
    if (! rebuilt || ! sendCacheToRecords (false) || ! sendCacheToRecords (true))
        announcementPending = true;
}

bool RscOSCDeviceListAdvanced::sendCacheToRecords (bool waiting)
{
    // The records are collected under the lock and served after it is released, so slow sending
    // holds up nobody who needs the lists. The shared pointers keep a record alive even if it is
    // removed meanwhile.
    std::vector<DevicePtr> targets;

    if (waiting)
    {
        const RetryingTryLock guard (waitingDevicesLock, (int) cacheLockMs);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            return false;
        }

        targets = waitingDevices.getAll();
    }
    else
    {
        const ReadLockTryGuard guard (lock, announceListReadMs);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            return false;
        }

        for (auto& entry : entries)
            if (entry->device != nullptr)
                targets.push_back (entry->device);
    }

    for (auto& device : targets)
        sendUserInfoMessagesTo (device->getIpAddress(), device->getPort());

    return true;
}

UserInfoAnnouncements::Unit RscOSCDeviceListAdvanced::describeUnit() const
{
    auto* const userList = getUserList();
    UserInfoAnnouncements::Unit unit;
    auto* sender = OscMsgSender::getInstance();
    // Without a sender the serial is made from an empty id.
    unit.serial = getOwnSerial (sender != nullptr ? sender->getUuid() : juce::String());
    unit.port = getOwnPort();

    // Without a configuration the device type and its names keep the defaults of Unit.
    if (auto* config = getDeviceConfigOfThisUnit())
    {
        unit.deviceType = config->getDeviceType();
        unit.typeNameWithoutSuffix = getDeviceTypeName (unit.deviceType);
        unit.typeName = unit.typeNameWithoutSuffix + config->getModelNameSuffix();
    }

    unit.instanceDeviceType = 200;
    unit.instanceTypeName = getDeviceTypeName (unit.instanceDeviceType);
    unit.appName = getAppSettings()->getValue ("AppName", getShortComputerName());
    unit.unitName = getUnitName();
    unit.wantsPassword = credentials->hasEntries();

    // The number of inputs comes from the device configuration if the list has one, otherwise from
    // the list itself. The missing configuration is an error on a real unit and just a debug note
    // in the application.
    if (userList != nullptr)
    {
        if (auto* config = userList->getDeviceConfig())
        {
            unit.numInputs = config->getMaxActiveChannels();
        }
        else
        {
            // The application's engine has none until the offline editor or the demo starts.
            VornaLog::write (juce::String (isApplicationUnit() ? "DEBUG: " : "ERROR: ") + "DeviceConfig is not available. "
                             + juce::String (__FILE__).fromLastOccurrenceOf ("/", false, false) + ":" + juce::String (__LINE__));
            unit.numInputs = userList->getNumInputs();
        }

        unit.numOutputs = userList->getNumMixes();
    }

    return unit;
}

void RscOSCDeviceListAdvanced::rebuildUserInfoMessages()
{
    // Looks at the flag without clearing it, so the next runAnnouncements still sends the rebuilt
    // cache.
    rebuildUserInfoMessages (takeAnnouncementFlag());
}

bool RscOSCDeviceListAdvanced::rebuildUserInfoMessages (bool announcementFlag)
{
    auto* const userList = getUserList();
    // No user list means nothing to rebuild. It counts as done, so the caller does not raise the
    // flag for another try.
    if (userList == nullptr)
        return true;

    auto current = ClientIdentity::getOwnAddresses();

    const RscLockTryGuard addressGuard (ownAddressesLock, ownAddressesLockMs);
    if (! addressGuard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return false;
    }

    // A change of the active error codes is reason enough for a rebuild, because each announcement
    // carries them.
    const auto errorCodes = getActiveErrorCodesHex();
    const bool errorsChanged = errorCodes != lastErrorCodes;
    lastErrorCodes = errorCodes;

    // Compared and stored before any address is filtered out. Storing the filtered list would make
    // the next comparison differ although nothing had changed.
    if (current != ownAddresses)
    {
        VornaLog::write ("INFO: UserList updated as IPs changed.");
        ownAddresses = current;
    }
    else if (! announcementFlag && ! errorsChanged)
    {
        if (userList->size() == 0)
            VornaLog::write ("INFO: UserList empty!");
        return true;
    }

    VornaLog::write ("DEBUG: UserList changed.");
    current.removeAllInstancesOf (anyAddress);
    // Loopback is dropped only while another address remains, so a computer without a network can
    // still announce itself to its own clients.
    if (current.size() > 1)
        current.removeAllInstancesOf (juce::IPAddress::local());

    // Taken while ownAddressesLock is held. Code that needs both locks has to take them in the
    // same order.
    const RetryingTryLock cacheGuard (userInfoMessagesLock, rebuildCacheLockMs);
    if (! cacheGuard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return false;
    }

    // Cleared before the early return below, so a unit without a name or without mixes announces
    // nothing rather than its old state.
    userInfoMessages.clear();

    if (current.isEmpty())
        VornaLog::write ("CRITICAL: LocalIP missing!");

    const auto unit = describeUnit();
    auto* config = getDeviceConfigOfThisUnit();
    const auto machineId = config != nullptr ? config->getValue ("MachineID") : juce::String();

    if (! unitIsNamed (unit.unitName) || userList->size() == 0)
        return true;

    // One message is made for each pair of address and mix. Two addresses and three mixes give six
    // messages, and the first mix of each address is marked as first.
    for (auto& address : current)
    {
        bool first = true;
        const RscUserList::UsersHold usersHold (userList);
        if (! usersHold.isEntered())
            break;

        for (int i = 0; i < userList->size(); ++i)
        {
            auto* user = userList->getUser (i);
            if (user == nullptr)
                continue;

            // The right output channel is halved in whole numbers: channel 6 gives 3.
            UserInfoAnnouncements::Mix mix { user->getName(), user->getIcon(), user->getOutChannelRight() / 2,
                                             user->getLinkedMix(), user->getMixHide() };
            userInfoMessages.push_back (UserInfoAnnouncements::makeMixAnnouncement (unit, mix, address.toString(), first,
                                                                                    errorCodes, machineId));
            first = false;
        }
    }

    return true;
}

void RscOSCDeviceListAdvanced::sendToBroadcast (int port, const oscpkt::Message& message)
{
    // A broadcastSender that has been set takes the place of OscMsgSender altogether.
    if (broadcastSender)
    {
        broadcastSender (port, message);
        return;
    }

    if (auto* sender = OscMsgSender::getInstance())
        sender->sendToBroadcastAddresses (port, message);
}

void RscOSCDeviceListAdvanced::sendUserInfoMessagesTo (const juce::IPAddress& address, int port)
{
    // The cache is copied under the lock and sent after its release, since a rebuild waits only
    // 100 ms for this lock and would fail during a long send.
    std::vector<oscpkt::Message> cached;
    {
        const RscLockTryGuard guard (userInfoMessagesLock, cacheLockMs);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            VornaLog::write ("CRITICAL: Failed to aquire userlist lock.");
            return;
        }

        cached = userInfoMessages;
    }

    auto* sender = OscMsgSender::getInstance();

    for (auto& message : cached)
    {
        // The general broadcast address goes through sendToBroadcast; any other address gets the
        // message directly, provided there is a sender.
        if (address == broadcastAll)
            sendToBroadcast (port, message);
        else if (sender != nullptr)
            sender->sendMessage (address, port, message, false, true, 0, true);
    }
}

int RscOSCDeviceListAdvanced::getNumCachedAnnouncements() const
{
    // A result of 0 can mean an empty cache as well as a lock that could not be had in time.
    const RscLockTryGuard guard (userInfoMessagesLock, cacheLockMs);
    return guard.isEntered() ? (int) userInfoMessages.size() : 0;
}

std::vector<oscpkt::Message> RscOSCDeviceListAdvanced::getCachedAnnouncements() const
{
    const RscLockTryGuard guard (userInfoMessagesLock, cacheLockMs);
    return guard.isEntered() ? userInfoMessages : std::vector<oscpkt::Message>();
}

//==============================================================================
void RscOSCDeviceListAdvanced::sendUserListToDevice (RscOSCDevice* device)
{
    auto* const userList = getUserList();
    if (userList == nullptr)
    {
        VornaLog::write ("CRITICAL: UserList is empty.");
        return;
    }

    if (device == nullptr)
        return;

    // Version 0 is not treated as too old, but it does count as unable to ask for a password once
    // any is stored. Without stored passwords such a record gets past the check and is merely left
    // out of the announcements below.
    const int version = device->getVersion();
    const bool tooOld = version > 0 && version / 1000 < oldestAnsweredVersionThousands;
    const bool cannotAskPassword = version <= newestVersionWithoutPasswordPrompt && credentials->hasEntries();

    if (tooOld || cannotAskPassword)
    {
        VornaLog::write ("DEBUG: Sending Version Mismatch to " + device->getDescription());
        sendVersionMismatch (device);
        return;
    }

    auto* config = getDeviceConfigOfThisUnit();
    // Sent in addition to the unit's own announcements, not in place of them.
    if (config != nullptr && config->getDeviceType() == 200 && device->getUserMode() >= localAppInstancesMode)
        sendLocalAppInstances (device);

    if (version > 0)
        sendUserInfoMessagesTo (device->getIpAddress(), device->getPort());

    if (auto* user = device->getUserOfDevice())
    {
        // A sensor is told the name of the mix user it belongs to; other kinds of client do not
        // get this message.
        if (device->getClientType() == ClientIdentity::kindSensor)
        {
            oscpkt::Message message (sensorUserAddress);
            message.pushStr (user->getName().toStdString());
            device->sendMessage (message, false, false);
        }
    }
}

void RscOSCDeviceListAdvanced::sendLocalAppInstances (RscOSCDevice* device)
{
    // A client on this computer is left out, as the instances are announced under external
    // addresses.
    if (device == nullptr || ClientIdentity::isOwnAddress (device->getIpAddress()))
        return;

    const auto unit = describeUnit();
    if (! unitIsNamed (unit.unitName))
        return;

    // The same clock that registerLocalAppInstance uses for validUntil; the two must not be
    // changed separately.
    const auto now = wallClockMs();
    const auto instances = getLocalAppInstances();

    for (auto& address : getExternalOwnAddresses())
    {
        for (auto& instance : instances)
        {
            // Expired instances stay in the list and are passed over here.
            if (instance.validUntil <= now)
                continue;

            // Set before the message is built, because the active error codes are read for it. The
            // code thus fits the instance being announced: on for the not connected one, off for a
            // named one.
            setErrorCodeActive (instanceNotConnectedErrorCode, instance.name == notConnectedInstance);
            device->sendMessage (UserInfoAnnouncements::makeInstanceAnnouncement (unit, instance.name, instance.key,
                                                                                  address.toString(),
                                                                                  getActiveErrorCodesHex()),
                                 false, true);
        }
    }
}

void RscOSCDeviceListAdvanced::sendVersionMismatch (RscOSCDevice* device)
{
    if (device == nullptr)
        return;

    const auto unit = describeUnit();
    // No notice is sent while the unit is unnamed or still has the default name, whatever its
    // upper or lower case.
    if (! unitIsNamed (unit.unitName) || unit.unitName.equalsIgnoreCase (defaultUnitName))
        return;

    for (auto& address : getExternalOwnAddresses())
        device->sendMessage (UserInfoAnnouncements::makeVersionMismatchNotice (unit, address.toString()), false, true);
}

void RscOSCDeviceListAdvanced::sendSnapshotList (RscOSCDevice* device)
{
    auto* const userList = getUserList();
    // Calls without a record or without a user list are ignored, so callers need not check either.
    if (device != nullptr && userList != nullptr)
        device->sendMessages (userList->makeSnapshotListMessages(), false, false, 0);
}

//==============================================================================
void RscOSCDeviceListAdvanced::registerLocalAppInstance (int key, const juce::String& name)
{
    bool changed = false;
    {
        const RscLockTryGuard guard (localAppInstancesLock, cacheLockMs);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            return;
        }

        const auto validUntil = wallClockMs() + localAppInstanceLifetimeMs;
        // The list is kept sorted by key. The binary search relies on that, and inserting at the
        // position found preserves it.
        auto it = std::lower_bound (localAppInstances.begin(), localAppInstances.end(), key,
                                    [] (const LocalAppInstance& i, int k) { return i.key < k; });

        if (it == localAppInstances.end() || it->key != key)
        {
            localAppInstances.insert (it, LocalAppInstance { key, name, validUntil });
            changed = true;
        }
        else
        {
            // Registering again with the same name only extends the time. A new key or a new name
            // counts as a change and is broadcast.
            changed = it->name != name;
            it->name = name;
            it->validUntil = validUntil;
        }
    }

    // Scheduled after the inner block has released the lock.
    if (changed)
        scheduleUserListBroadcast (false, true, false, false);
}

std::vector<RscOSCDeviceListAdvanced::LocalAppInstance> RscOSCDeviceListAdvanced::getLocalAppInstances() const
{
    const RscLockTryGuard guard (localAppInstancesLock, cacheLockMs);
    // Returns a copy, so the caller can go through it without the lock. On a time-out it is empty.
    return guard.isEntered() ? localAppInstances : std::vector<LocalAppInstance>();
}

//==============================================================================
void RscOSCDeviceListAdvanced::scheduleUserListBroadcast (bool sendUserInfo, bool sendUserList, bool sendSnapshotList,
                                                          bool sendAllUserMessages)
{
    // Only notes what to send. runPeriodicCycle carries it out through runUserListBroadcast once
    // it is due.
    pendingBroadcast.schedule ({ sendUserInfo, sendUserList, sendSnapshotList, sendAllUserMessages },
                               VornaTime::getMillisecondCounter());
}

void RscOSCDeviceListAdvanced::runUserListBroadcast()
{
    auto* const userList = getUserList();
    const auto flags = pendingBroadcast.take();
    if (! flags.any() || userList == nullptr)
        return;

    const bool announcementFlag = takeAnnouncementFlag();

    const auto waitStarted = VornaTime::getMillisecondCounter();
    // This read lock is held to the end of the method, including the sending, so a command that
    // needs the write lock, such as a disconnect, waits for the whole broadcast.
    const ReadLockTryGuard guard (lock, broadcastReadMs);
    logIfSlow (waitStarted, broadcastReadMs, __FILE__, __LINE__);
    if (! guard.isEntered())
    {
        if (announcementFlag)
            announcementPending = true;
        return;
    }

    for (auto& entry : entries)
    {
        auto* device = entry->device.get();
        if (device == nullptr || ! device->wantsUpdates())
            continue;

        // The clock is started anew before each step, so a slow one is logged by itself.
        auto started = VornaTime::getMillisecondCounter();
        if (flags.sendUserInfo)
        {
            device->sendUserInfo();
            logIfSlow (started, slowRecordStepMs, __FILE__, __LINE__);
        }

        started = VornaTime::getMillisecondCounter();
        if (flags.sendUserList)
        {
            if (announcementFlag)
                announcementPending = true;
            // Takes the cache lock while the list lock is held, and may wait up to cacheLockMs for
            // each record.
            sendUserListToDevice (device);
            logIfSlow (started, slowRecordStepMs, __FILE__, __LINE__);
        }

        started = VornaTime::getMillisecondCounter();
        if (flags.sendSnapshotList)
        {
            sendSnapshotList (device);
            logIfSlow (started, slowRecordStepMs, __FILE__, __LINE__);
        }
    }

    if (! flags.sendAllUserMessages)
        return;

    const auto started = VornaTime::getMillisecondCounter();
    // Keeps the users in place while their messages are collected, and is taken inside the list
    // lock.
    const RscUserList::UsersHold usersHold (userList);
    if (! usersHold.isEntered())
        return;

    for (int i = 0; i < userList->size(); ++i)
    {
        auto* user = userList->getUser (i);
        if (user == nullptr)
            continue;

        // The messages of a mix are built once and then sent to each matching record, which saves
        // building them again for every client. A record needs at least mode 50 and version 30200:
        // 30199 gets none.
        RscUser::MessageList messages;
        user->appendAllMessages (messages);

        for (auto& entry : entries)
            if (auto* device = entry->device.get())
                if (device->wantsUpdates() && device->getUserMode() >= allUserMessagesMode
                    && device->getVersion() >= allUserMessagesVersion)
                    device->sendMessages (messages, false, false, 0);
    }

    logIfSlow (started, slowAllMessagesMs, __FILE__, __LINE__);
}
