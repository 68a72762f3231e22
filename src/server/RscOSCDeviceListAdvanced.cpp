/*
 * Extends the device list with records that wait outside it, password levels, several worker pools
 * and the relaying of commands between clients. Packets enter through queueOscPacket, which picks
 * a pool from the source. A record is either listed or waiting: findRecord searches both places,
 * and cleanUpDevice feeds both into the base's deletion queue. Waiting records have their own
 * lock, separate from the list's reader/writer lock. Sends to the apps walk the listed entries
 * only.
 */
#include "RscOSCDeviceListAdvanced.h"

#include "ClientIdentity.h"
#include "messaging/MaintenancePasswordStore.h"
#include "messaging/OscMessageHandler.h"
#include "messaging/OscMessageText.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VersionNumbers.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"
#include "model/RandomChannelSettings.h"
#include "model/RscUser.h"
#include "model/RscUserList.h"

#include <algorithm>

namespace
{
    constexpr juce::uint32 waitingLockMs = 1000;
    constexpr juce::uint32 listReadMs = 1000;
    constexpr juce::uint32 appsReadMs = 100;
    // Equal to the base's zombieDelayMs. The shared queue is purged from the front only, so a
    // longer delay here would hold back records queued behind this one.
    constexpr juce::uint32 waitingRecordDeleteDelayMs = 5000;
    const char* const relayedSuffix = "/Relayed";

    bool endsWithRelayed (const std::string& address)
    {
        const std::string suffix (relayedSuffix);
        // The length test must come first: for an address shorter than the eight characters of the
        // suffix, the unsigned subtraction would wrap to a huge position.
        return address.size() >= suffix.size()
               && address.compare (address.size() - suffix.size(), suffix.size(), suffix) == 0;
    }

    bool isAppRecord (const RscOSCDevice& device)
    {
        return device.getClientType() == ClientIdentity::kindApp;
    }
}

juce::int64 RscOSCDeviceListAdvanced::wallClockMs()
{
    // The same clock as in the base's code, test offset included, because deleteAt values from
    // both places are compared in one queue.
    return juce::Time::currentTimeMillis() + (juce::int64) VornaTime::getTestOffset();
}

void RscOSCDeviceListAdvanced::logIfSlow (juce::uint32 started, juce::uint32 budget, const char* file, int line)
{
    // Only times above the budget are logged; a time equal to it is not. The path is cut to its
    // last part, so "src/server/A.cpp" and 12 appear as "A.cpp:12".
    const auto took = VornaTime::getMillisecondCounter() - started;
    if (took > budget)
        VornaLog::write ("DEBUG: This took long. " + juce::String (took) + "ms. "
                         + juce::String (file).fromLastOccurrenceOf ("/", false, false) + ":" + juce::String (line));
}

RscOSCDeviceListAdvanced::RscOSCDeviceListAdvanced (int numWorkerThreads)
    : RscOSCDeviceListAdvanced (numWorkerThreads, CredentialsStore::getDefaultFile())
{
}

// The filter receives the inverse of enforcesPasswords and reads that member, so enforcesPasswords
// has to be declared before sourceFilter in the class.
RscOSCDeviceListAdvanced::RscOSCDeviceListAdvanced (int numWorkerThreads, const juce::File& credentialsFile)
    : RscOSCDeviceList (listNameText),
      credentials (std::make_unique<CredentialsStore> (credentialsFile)),
      enforcesPasswords (! isApp()),
      sourceFilter (std::make_shared<EngineSourceFilter> (! enforcesPasswords.load()))
{
    addAddressPrefix ("/VORNAgorvel");
    addAddressPrefix ("/VORNAapp");
    addAddressPrefix ("/Vg");

    // The installation's maintenance password is read (and, when written in the clear,
    // protected) at start, together with the access passwords.
    MaintenancePasswordStore::getInstance();

    // Index 0 is the base's own pool, and extraPools owns the others. With four worker threads
    // three pools are added; with one or fewer none is.
    workerPools.push_back (&getPool());

    for (int i = 1; i < numWorkerThreads; ++i)
    {
        extraPools.push_back (std::make_unique<VornaThreadPool> (listNameText));
        workerPools.push_back (extraPools.back().get());
    }
}

RscOSCDeviceListAdvanced::~RscOSCDeviceListAdvanced()
{
    // The base's clean-up timer calls this list's own clean-up: it stops before any of this
    // list goes (the base's destructor would stop it only after).
    stopTimer();

    // Its timer thread reads this list.
    stopOscStatistics();

    // The check thread hands results to the workers: it stops before they do.
    passwordChecks.stop();
    shutDownHandler();

    // The extra workers may still run a job of this list: they stop before anything goes.
    for (auto& pool : extraPools)
        pool->removeAllJobs (true, 10000);

    // workerPools holds plain pointers into extraPools, so it is emptied together with it.
    extraPools.clear();
    workerPools.clear();

    const juce::ScopedLock sl (waitingDevicesLock);
    waitingDevices.clear();
}

//==============================================================================
int RscOSCDeviceListAdvanced::getWorkerIndexForSource (const juce::String& source, int numWorkers)
{
    if (numWorkers < 2)
        return 0;

    // Only the last character decides: a source ending in '7' (code 55) goes to worker 3 of 4,
    // since 55 % 4 is 3. An empty source gives 0.
    juce::uint32 h = 0;
    if (source.isNotEmpty())
        h = h * 31u + (juce::uint32) source.getLastCharacter();

    return (int) (h % (juce::uint32) numWorkers);
}

void RscOSCDeviceListAdvanced::queueOscPacket (HandleOSC::Ptr packet)
{
    if (! isEnabled() || packet == nullptr)
        return;

    // From here a check of the source's password is on its way: the engine's commands of the
    // source that come after this one wait for it (deferBehindPasswordCheck).
    if (packet->message != nullptr && isPasswordAttemptAddress (juce::String (packet->message->addressPattern())))
        noteQueuedPasswordAttempt (packet->source);

    if (workerPools.size() < 2)
    {
        RscOSCDeviceList::queueOscPacket (packet);
        return;
    }

    // A source maps to the same pool each time. Choosing by load instead would scatter the
    // commands of one client over several pools.
    const auto index = getWorkerIndexForSource (packet->source, (int) workerPools.size());

    if (index == 0)
    {
        RscOSCDeviceList::queueOscPacket (packet);
        return;
    }

    workerPools[(size_t) index]->addJob (new OscJob (packet, this), true);
}

//==============================================================================
RscOSCDeviceList::DevicePtr RscOSCDeviceListAdvanced::findWaitingDevice (const juce::String& key) const
{
    const RscLockTryGuard guard (waitingDevicesLock, waitingLockMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return {};
    }

    return waitingDevices.find (key);
}

RscOSCDeviceList::DevicePtr RscOSCDeviceListAdvanced::findRecord (const juce::String& key, bool* listed) const
{
    // The list has priority over the waiting records. For a waiting record the result is set while
    // listed becomes false; a timeout on the list also leads to the second search.
    auto record = getDevice (key);
    if (listed != nullptr)
        *listed = record != nullptr;

    return record != nullptr ? record : findWaitingDevice (key);
}

RscOSCDeviceList::DevicePtr RscOSCDeviceListAdvanced::takeWaitingDevice (const juce::String& key)
{
    const RscLockTryGuard guard (waitingDevicesLock, waitingLockMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return {};
    }

    return waitingDevices.take (key);
}

bool RscOSCDeviceListAdvanced::addWaitingDevice (DevicePtr device, const juce::IPAddress& sourceAddress)
{
    if (device == nullptr)
        return false;

    const RscLockTryGuard guard (waitingDevicesLock, waitingLockMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return false;
    }

    // False covers an empty pointer, a timeout and a refusal by the container, so the caller
    // cannot assume that the record is kept.
    return waitingDevices.add (std::move (device), sourceAddress);
}

bool RscOSCDeviceListAdvanced::addWaitingDevice (DevicePtr device)
{
    // The address is read in a statement of its own because the order of argument evaluation is
    // unspecified: the move could otherwise empty the pointer first.
    const auto address = device != nullptr ? device->getIpAddress() : juce::IPAddress();
    return addWaitingDevice (std::move (device), address);
}

bool RscOSCDeviceListAdvanced::mayAnswerWaiting (const juce::IPAddress& sourceAddress)
{
    const RscLockTryGuard guard (waitingDevicesLock, waitingLockMs);
    // Without the lock the container is not asked, and the answer is no.
    return guard.isEntered() && waitingDevices.mayAnswer (sourceAddress);
}

std::vector<RscOSCDeviceList::DevicePtr> RscOSCDeviceListAdvanced::getWaitingDevices() const
{
    const RscLockTryGuard guard (waitingDevicesLock, waitingLockMs);
    // The caller gets its own vector of shared pointers and can walk it without the lock. An empty
    // one may also mean a timeout.
    return guard.isEntered() ? waitingDevices.getAll() : std::vector<DevicePtr>();
}

int RscOSCDeviceListAdvanced::getNumWaitingDevices() const
{
    const RscLockTryGuard guard (waitingDevicesLock, waitingLockMs);
    return guard.isEntered() ? waitingDevices.size() : 0;
}

bool RscOSCDeviceListAdvanced::cleanUpDevice (const RscOSCDevice* spare)
{
    // The base's step goes first, so waiting records are considered only when it took nothing out.
    // At most one record leaves per call, which keeps the timer's step count meaningful.
    if (RscOSCDeviceList::cleanUpDevice (spare))
        return true;

    DevicePtr removed;
    {
        // A limit of 0 keeps the clean-up from waiting for message handling. Returning false ends
        // the current pass, and a later one tries again.
        const RscLockTryGuard guard (waitingDevicesLock, 0);
        if (! guard.isEntered())
            return false;

        removed = waitingDevices.takeReadyForDeletion (spare);
    }

    if (removed == nullptr)
        return false;

    removed->setRemovedFromList();
    VornaLog::write ("DEBUG: Marking " + removed->getDescription() + " for Deletion.");

    // The entry's name stays empty, as this record comes from the waiting container; in the queue
    // it is recognised by its description.
    auto entry = std::make_shared<OscDevIdents>();
    entry->device = std::move (removed);
    entry->deleteAt = wallClockMs() + (juce::int64) waitingRecordDeleteDelayMs;

    const juce::ScopedLock sl (devicesToDeleteLock);
    devicesToDelete.push_back (std::move (entry));
    return true;
}

//==============================================================================
RscUser* RscOSCDeviceListAdvanced::findAddressedUser (const oscpkt::Message& message, const juce::String& senderKey) const
{
    auto* const userList = getUserList();
    const auto& address = message.addressPattern();
    const bool underUserNamespace = oscpkt::partialPatternMatch (address, "/Vg/ui");

    // In this namespace the address itself names the user, so the result is final even when it is
    // null and the sender's own user is not tried.
    if (underUserNamespace && userList != nullptr)
        return userList->getUserForMix (parseUiUserNumber (juce::String (address)), false);

    if (auto entry = findEntry (senderKey))
        if (entry->device != nullptr)
            if (auto* user = entry->device->getAddressedUser (&message))
                return user;

    if (userList == nullptr)
        return nullptr;

    // Last resort, reached when the sender has no record or its record yields no user: the number
    // parsed from the address decides.
    return userList->getUserForMix (parseUiUserNumber (juce::String (address)), false);
}

void RscOSCDeviceListAdvanced::relayMessage (const oscpkt::Message& message, const juce::String& senderKey,
                                             RscUser* user, int lowestVersion, int versionBound, int lowestMode,
                                             int modeBound)
{
    // Refusing addresses that already carry the suffix prevents loops: "/Vg/x" goes out as
    // "/Vg/x/Relayed" and is not relayed again if it comes back.
    if (user == nullptr || endsWithRelayed (message.addressPattern()))
        return;

    const auto copy = copyOscMessageWithAddress (juce::String (message.addressPattern() + relayedSuffix), message);

    const ReadLockTryGuard guard (lock, listReadMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return;
    }

    for (auto& entry : entries)
    {
        auto* device = entry->device.get();
        if (device == nullptr || entry->name == senderKey)
            continue;

        const int mode = device->getUserMode();
        const int version = device->getVersion();
        // Modes above 40 receive relays for every user, lower ones only for the user they are
        // bound to. A client in mode 20 bound to another user gets nothing.
        const bool showsMix = mode > 40 || device->getUserOfDevice() == user;

        // Lower limits are inclusive and upper ones exclusive: lowestMode 10 with modeBound 50
        // admits 10 to 49. Mode 0 and below never receive relays, whatever the limits.
        if (showsMix && mode > 0 && isAppRecord (*device) && device->wantsRelayedMessages()
            && mode >= lowestMode && mode < modeBound && version >= lowestVersion && version < versionBound)
            device->sendMessage (copy, true, false);
    }
}

void RscOSCDeviceListAdvanced::sendToAllApps (const oscpkt::Message& message)
{
    // After 100 ms without the lock the message is dropped for all apps, without a log line.
    const ReadLockTryGuard guard (lock, appsReadMs);
    if (! guard.isEntered())
        return;

    for (auto& entry : entries)
        if (auto* device = entry->device.get())
            if (isAppRecord (*device) && device->wantsRelayedMessages())
                device->sendMessage (message, false, false);
}

void RscOSCDeviceListAdvanced::sendProgressToAllApps (float progress)
{
    VornaLog::write ("INFO: Progress: " + juce::String (progress));

    const ReadLockTryGuard guard (lock, appsReadMs);
    if (! guard.isEntered())
        return;

    for (auto& entry : entries)
        if (auto* device = entry->device.get())
            if (isAppRecord (*device) && device->wantsRelayedMessages())
                device->sendProgress (progress);
}

void RscOSCDeviceListAdvanced::randomiseUsers()
{
    auto* const userList = getUserList();
    if (userList == nullptr)
        return;

    juce::Random random;
    random.setSeedRandomly();

    for (int index = 0; index < userList->size(); ++index)
    {
        auto* user = userList->getUser (index);
        // The walk ends at the first missing user, so users behind a gap keep their settings.
        if (user == nullptr)
            break;

        user->setOutputLevel (random.nextFloat());
        // nextInt (3) yields 0 to 2, so the mode is 1, 2 or 3. The level above lies from 0 up to,
        // but not including, 1.
        user->setMode (1 + random.nextInt (3));
        user->setChanged (true);

        randomiseChannelSettings (user->getChannelSettingsList(), random);
    }
}

//==============================================================================
int RscOSCDeviceListAdvanced::getLevelForPassword (const juce::String& password) const
{
    // Without enforcement the password is not looked at, and any input gets remoteMode.
    if (! enforcesPasswords)
        return remoteMode;

    return credentials->getLevelForPassword (password);
}

juce::int64 RscOSCDeviceListAdvanced::getShowPasswordHash() const
{
    return credentials->getShowPasswordHash();
}

bool RscOSCDeviceListAdvanced::isLocalClient (const RscOSCDevice* device, const juce::IPAddress& sourceAddress)
{
    if (! ClientIdentity::isLocalApplicationAddress (sourceAddress))
        return false;

    // Both ends must be local: a local sender that names a record with a remote address does not
    // count. Without a record the sender's address alone decides.
    return device == nullptr || ClientIdentity::isLocalApplicationAddress (device->getIpAddress());
}

bool RscOSCDeviceListAdvanced::speaksForRecord (const RscOSCDevice* device, const juce::IPAddress& sourceAddress)
{
    // A local application may speak for any existing record, other senders only for one with their
    // own address. Unlike in isLocalClient, a missing record gives false.
    return device != nullptr
           && (device->getIpAddress() == sourceAddress || ClientIdentity::isLocalApplicationAddress (sourceAddress));
}

int RscOSCDeviceListAdvanced::getModeWithoutPassword (int requestedMode, bool localApplication) const
{
    if (! credentials->hasEntries() || localApplication)
        return requestedMode;

    // The level for an empty password is a ceiling, not a replacement: with level 20 a request for
    // 40 becomes 20, while a request for 10 stays 10.
    return juce::jmin (requestedMode, getLevelForPassword ({}));
}
