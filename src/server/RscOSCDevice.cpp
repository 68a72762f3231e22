/*
 * Keeps the record of one OSC peer and sends to it. Outgoing messages pass a port, sender and
 * silence check before they reach the shared OscMsgSender. A command that must wait is queued
 * under its mix number and starts the timer, whose callback sends the queue to the engine's own
 * receive port, so that it comes in again like a new message. Shared state sits in atomics,
 * swapped shared pointers and a spin-locked address, so threads can read it during changes. Where
 * both queue locks are held, retryQueuesLock is taken first.
 */
#include "RscOSCDevice.h"

#include "devices/VORNAdeviceConfig.h"
#include "messaging/CodeTexts.h"
#include "messaging/OscMessageText.h"
#include "messaging/OwnIpAddresses.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"
#include "model/RscUserList.h"

namespace
{
    const char* const ensureConditionsTask = "EnsureDeviceConditions";
    const char* const sendMessagesTask = "SendMessages";
    const char* const controlUserInfoAddress = "/VORNAapp/control/UserInfo";
    const char* const noUserText = "*NO USER*";

    // The first engine's address as a second engine of the same unit sees it.
    const juce::IPAddress firstEngineAddress ("198.51.100.1");

    constexpr juce::uint32 retryQueueLockMs = 500;
    constexpr juce::uint32 retryPeriodMs = 2000;
    constexpr juce::uint32 conditionsPeriodMs = 1000;
    constexpr int maxQueuedBeforeSkippingMeters = 100;
    constexpr int versionLimit = 100000;
    constexpr int versionForTooHigh = 20200;
}

// A replyPort of 0 selects 9111. lastSeenMs starts at the current time, so a new record has a full
// time-out period before it counts as silent.
RscOSCDevice::RscOSCDevice (const juce::IPAddress& addr, int replyPort, const juce::String& deviceName,
                            const juce::String& type, RscUser* boundUser)
    : sender (OscMsgSender::getInstance()),
      port (replyPort == 0 ? defaultReplyPort : replyPort),
      user (boundUser),
      clientType (std::make_shared<const juce::String> (type)),
      name (deviceName),
      lastSeenMs (VornaTime::getMillisecondCounter()),
      brokenUserReason (std::make_shared<const juce::String>()),
      osName (std::make_shared<const juce::String>()),
      address (addr)
{
}

RscOSCDevice::~RscOSCDevice()
{
    // Stopped before the members go, because a callback during destruction would use the retry
    // queues and their locks.
    stopTimer();
}

//==============================================================================
void RscOSCDevice::storeText (std::shared_ptr<const juce::String>& slot, const juce::String& text)
{
    std::atomic_store (&slot, std::make_shared<const juce::String> (text));
}

juce::String RscOSCDevice::loadText (const std::shared_ptr<const juce::String>& slot)
{
    // The local pointer keeps the text alive while it is copied, even if storeText swaps the slot
    // in between.
    auto held = std::atomic_load (&slot);
    return held != nullptr ? *held : juce::String();
}

juce::uint32 RscOSCDevice::now() const
{
    // This approximate counter can trail the one that stamps lastSeenMs, so a fresh stamp may lie
    // ahead of it. Code that subtracts the two must check for that first.
    return VornaTime::getApproximateMillisecondCounter();
}

//==============================================================================
void RscOSCDevice::timerCallback()
{
    DeviceCheck();
}

bool RscOSCDevice::sendMessage (const oscpkt::Message& message, bool raw, bool forced)
{
    // The result is ignored. The call matters for its side effect: a lastSeenMs that lies ahead of
    // the clock is pulled back to now.
    isReadyForDeletion();

    const int target = port.load();
    if (target == 0 || target > highestUsablePort)
        return false;

    auto* out = getSender();
    if (out == nullptr)
        return false;

    // A silent peer still gets the message if the send is forced or its time-out is disabled. Such
    // sends are logged, except for UserInfo messages.
    if (hasTimedOut())
    {
        if (timeoutEnabled && ! forced)
            return false;

        if (message.addressPattern() != controlUserInfoAddress)
            VornaLog::write ("DEBUG: Sending " + juce::String (message.addressPattern()) + " though timed out, but"
                             + (timeoutEnabled ? "" : " timeout disabled for device") + (forced ? " forced send" : "")
                             + " to " + getDescription());
    }

    out->sendMessage (getIpAddress(), target, message, raw, true, 0, true);
    return true;
}

bool RscOSCDevice::sendMessageList (const LockedMessageList& list, bool raw, bool forced, int limit)
{
    // Copied under the list's lock, which is released before sending, so other threads can go on
    // filling the list while the batch goes out.
    MessageList copy;
    {
        const LockedMessageList::ScopedLockType sl (list.getLock());
        copy.assign (list.begin(), list.end());
    }

    return sendMessages (std::move (copy), raw, forced, limit);
}

bool RscOSCDevice::sendMessages (MessageList messages, bool raw, bool forced, int limit)
{
    isReadyForDeletion();

    const int target = port.load();
    if (target < 1 || target > highestUsablePort)
        return false;

    auto* out = getSender();
    if (out == nullptr)
        return false;

    if (hasTimedOut())
    {
        if (timeoutEnabled && ! forced)
            return false;

        VornaLog::write ("DEBUG: Sending bunch of messages though timed out to " + getDescription());
    }

    out->sendToMany (getIpAddress(), target, messages, raw, false, limit);
    return true;
}

void RscOSCDevice::DeviceCheck()
{
    // JUCE timers repeat, so stopping here makes each start a single run; later work has to start
    // the timer again.
    stopTimer();

    bool retriesPending = false;
    {
        // Released before the queue lock is taken. SendMessages takes the queue lock first, so
        // nesting the two the other way round here could make both methods wait for each other
        // until a time limit ends it.
        const RscLockTryGuard guard (pendingTasksLock, retryQueueLockMs);
        if (guard.isEntered())
        {
            pendingTasks.removeString (ensureConditionsTask);
            retriesPending = pendingTasks.contains (sendMessagesTask);
        }
    }

    if (! retriesPending)
        return;

    const RscLockTryGuard queueGuard (retryQueuesLock, retryQueueLockMs);
    if (! queueGuard.isEntered())
        return;

    if (userList != nullptr)
    {
        // begin() gives an empty range when the user list stays locked (and logs it).
        const int limit = getMaxActiveChannels();

        for (auto* u : *userList)
        {
            const int mix = u->getMixNumber();
            if (mix < 0 || mix >= retryQueues.size())
                continue;

            auto& queue = *retryQueues.getUnchecked (mix);
            // The queue goes to port 9110 of this computer, the engine's own input, and so through
            // normal parsing again. With a limit of 64, a mix with 63 listed channels gets its
            // retry and one with 64 does not.
            if (! queue.empty() && u->countListedChannels() < limit)
                if (auto* out = getSender())
                    out->sendToMany (juce::IPAddress::local(), engineReceivePort, queue, true, true, 0);

            // Cleared whether or not it was sent: a queued command gets one retry, and if it is
            // refused again it has to be queued anew.
            queue.clear();
        }
    }

    // The queue lock is still held, so SendMessages cannot add a command between the emptying and
    // this removal and then lose its mark.
    const RscLockTryGuard taskGuard (pendingTasksLock, retryQueueLockMs);
    if (taskGuard.isEntered())
        pendingTasks.removeString (sendMessagesTask);
}

void RscOSCDevice::EnsureDeviceConditions()
{
    // Shares the one timer with the retries, and a start resets the countdown: a retry queued just
    // before runs after one second instead of two.
    startTimer ((int) conditionsPeriodMs);

    const RscLockTryGuard guard (pendingTasksLock, retryQueueLockMs);
    if (guard.isEntered())
        pendingTasks.addIfNotAlreadyThere (ensureConditionsTask);
}

void RscOSCDevice::SendMessages (int mixNumber, const oscpkt::Message& message)
{
    if (mixNumber < 0)
        return;

    VornaLog::write ("INFO: I will retry command in two seconds: " + oscMessageToLogString (message));

    const RscLockTryGuard queueGuard (retryQueuesLock, retryQueueLockMs);
    if (! queueGuard.isEntered())
        return;

    // Fills the gaps up to the index: a first command for mix 5 creates queues 0 to 5.
    while (retryQueues.size() <= mixNumber)
        retryQueues.add (new MessageList());

    retryQueues.getUnchecked (mixNumber)->push_back (cloneOscMessage (message));

    {
        const RscLockTryGuard taskGuard (pendingTasksLock, retryQueueLockMs);
        if (taskGuard.isEntered())
            pendingTasks.addIfNotAlreadyThere (sendMessagesTask);
    }

    startTimer ((int) retryPeriodMs);
}

int RscOSCDevice::getMaxActiveChannels() const
{
    // The engine may replace and delete either configuration meanwhile: each is used held.
    if (userList != nullptr)
        if (const DeviceConfigUse config (userList->getDeviceConfigReference()); config)
            return config->getMaxActiveChannels();

    // Used when the user list gives no configuration. If this one is empty too, the limit is 0 and
    // DeviceCheck sends no retries, since no count is below it.
    const DeviceConfigUse config;
    return config ? config->getMaxActiveChannels() : 0;
}

//==============================================================================
OscMsgSender* RscOSCDevice::getSender()
{
    if (sender.get() == nullptr)
        sender = OscMsgSender::getInstance();

    return sender.get();
}

RscUser* RscOSCDevice::getUserOfDevice() const
{
    return user.get();
}

void RscOSCDevice::setUser (RscUser* newUser)
{
    auto* previous = user.get();
    if (previous == newUser && previous != nullptr)
        return;

    user = newUser;

    if (previous != nullptr)
        VornaLog::write ("INFO: Device changed user: " + getDescription());
}

RscUser* RscOSCDevice::getAddressedUser (const oscpkt::Message* message) const
{
    if (message == nullptr || ! oscpkt::partialPatternMatch (message->addressPattern(), "/Vg")
        || ! oscpkt::partialPatternMatch (message->addressPattern(), "/Vg/ui"))
        return user.get();

    const int number = parseUiUserNumber (juce::String (message->addressPattern()));

    // The user list's own timed read lock guards the search (and logs its time-out).
    if (userList != nullptr)
        return userList->getUserForMix (number, false, {});

    auto* bound = user.get();
    // With no list to search, only the bound user can match: for a peer bound to mix 5, a message
    // for mix 3 gives null.
    return bound != nullptr && bound->getMixNumber() == number ? bound : nullptr;
}

//==============================================================================
juce::String RscOSCDevice::getClientType() const
{
    return loadText (clientType);
}

// Known types are matched without regard to case and also set the peer's wishes; any other text
// leaves type and flags as they were.
void RscOSCDevice::setClientType (const juce::String& type)
{
    if (type.equalsIgnoreCase ("vorna:app"))
    {
        storeText (clientType, type);
        wantsUpdatesFlag = true;
    }
    else if (type.equalsIgnoreCase ("vorna:quasel"))
    {
        storeText (clientType, type);
        wantsUpdatesFlag = false;
        timeoutMs = 30000;
        removeAfterMs = 60000;
        timeoutEnabled = true;
    }
    else if (type.equalsIgnoreCase ("unkown"))
    {
        storeText (clientType, type);
        wantsUpdatesFlag = false;
    }
}

void RscOSCDevice::setVersion (int newVersion)
{
    // 100000 is kept as it is, 100001 becomes 20200.
    version = newVersion > versionLimit ? versionForTooHigh : newVersion;
}

void RscOSCDevice::setUserMode (int mode, int limit)
{
    const int oldMode = userMode.load(), oldLimit = userModeLimit.load();

    // Logged before the new values are stored, so the description at the end of the line still
    // shows the old mode.
    if ((mode != oldMode || limit != oldLimit) && user.get() != nullptr)
        VornaLog::write ("INFO: Device changed usermode from " + juce::String (oldMode) + " to " + juce::String (mode)
                         + " with Limit from " + juce::String (oldLimit) + " to " + juce::String (limit) + "  "
                         + getDescription());

    userMode = mode;
    userModeLimit = limit;
}

juce::String RscOSCDevice::getOsName() const
{
    return loadText (osName);
}

void RscOSCDevice::setOsName (const juce::String& text)
{
    storeText (osName, text);
}

juce::IPAddress RscOSCDevice::getIpAddress() const
{
    const juce::SpinLock::ScopedLockType sl (addressLock);
    return address;
}

bool RscOSCDevice::isLocalAddress (const juce::IPAddress& candidate) const
{
    return candidate == firstEngineAddress || getOwnIpAddresses().contains (candidate);
}

void RscOSCDevice::setIpAddress (const juce::IPAddress& newAddress, bool countChange)
{
    const auto current = getIpAddress();

    if (current == juce::IPAddress::local() && isLocalAddress (newAddress))
        return;

    {
        const juce::SpinLock::ScopedLockType sl (addressLock);
        address = newAddress;
    }

    if (newAddress != current && newAddress != juce::IPAddress::local() && countChange)
        ++addressChangeCount;
}

void RscOSCDevice::setPort (int newPort)
{
    if (newPort < 1 || newPort >= highestUsablePort)
    {
        VornaLog::write ("DEBUG: Dismissing strange port: " + juce::String (newPort));
        return;
    }

    port = newPort;
}

//==============================================================================
void RscOSCDevice::markSeen()
{
    lastSeenMs = VornaTime::getMillisecondCounter();
}

juce::uint32 RscOSCDevice::getMsSinceLastMessage() const
{
    const auto t = now();
    const auto seen = lastSeenMs.load();
    // The unsigned subtraction would wrap: a stamp 5 ms ahead would read as 4294967291 ms of
    // silence.
    return seen > t ? 0u : t - seen;
}

bool RscOSCDevice::hasTimedOut() const
{
    const auto t = now();
    const auto seen = lastSeenMs.load();

    if (seen > t || t - seen < timeoutMs.load())
        return false;

    return ! isLoopbackPeer();
}

bool RscOSCDevice::isLoopbackPeer() const
{
    return getIpAddress() == juce::IPAddress::local();
}

bool RscOSCDevice::isReadyForDeletion()
{
    const auto t = now();
    auto seen = lastSeenMs.load();

    // The stamp can be ahead because of the two counters or after the 32-bit count has wrapped.
    // Without the correction the difference would become a huge silence and the record could count
    // as ready for deletion at once.
    if (seen > t)
    {
        lastSeenMs = t;
        seen = t;
    }

    // A client of this computer is kept as it is never timed out: the window's record stays
    // bound to its mix through any silence.
    return t - seen > removeAfterMs.load() && name != "local" && timeoutEnabled.load() && ! isLoopbackPeer();
}

void RscOSCDevice::setShortTimeouts()
{
    // Removal stays later than the time-out: sends stop after 5 seconds of silence, and the record
    // may go only after more than 30.
    if (timeoutMs.load() != 5000)
    {
        timeoutMs = 5000;
        removeAfterMs = 30000;
    }
}

bool RscOSCDevice::isSendingOrientation() const
{
    return sendsOrientation && ! hasTimedOut();
}

void RscOSCDevice::setBrokenUserReason (const juce::String& reason)
{
    storeText (brokenUserReason, reason);
}

juce::String RscOSCDevice::getBrokenUserReason() const
{
    return loadText (brokenUserReason);
}

//==============================================================================
juce::String RscOSCDevice::getDescription() const
{
    auto* bound = user.get();

    auto text = getClientType() + ", V" + juce::String (version.load()) + ", " + name + ", "
                + getIpAddress().toString() + ":" + juce::String (port.load()) + ", "
                + (bound != nullptr ? bound->getName() : juce::String (noUserText)) + ", Mode: "
                + technicianModeToString (userMode, false) + "(" + juce::String (userMode.load()) + ")"
                + ", LastMessage: " + juce::String (getMsSinceLastMessage()) + " ms ago. On OS: " + getOsName();

    if (hasTimedOut())
        text << " TIMEOUT!";

    return text;
}

void RscOSCDevice::writeInfoToXml (juce::XmlElement& element) const
{
    auto* bound = user.get();

    element.setAttribute ("UID", name);
    element.setAttribute ("Type", getClientType());
    element.setAttribute ("V", version.load());
    element.setAttribute ("IP", getIpAddress().toString());
    element.setAttribute ("Port", port.load());
    element.setAttribute ("User", bound != nullptr ? bound->getName() : juce::String (noUserText));
    element.setAttribute ("Output", bound != nullptr ? bound->getMixNumber() : -1);
    element.setAttribute ("Mode", userMode.load());
    element.setAttribute ("OS", getOsName());
    element.setAttribute ("TimedOut", hasTimedOut() ? "1" : "0");
}

bool RscOSCDevice::sendMeters (const oscpkt::Message& outputMeters, const oscpkt::Message& inputMeters)
{
    // With more than 100 messages waiting the meters are left out, but true is returned, so the
    // caller does not see a failed send.
    if (auto* out = sender.get())
        if (out->getNumQueued() > maxQueuedBeforeSkippingMeters)
            return true;

    const auto type = getClientType();
    const bool isApp = type == "vorna:app" && user.get() != nullptr;

    if (! wantsUpdatesFlag || ! (isApp || type == "VORNAgorvelGUI"))
        return false;

    // Both sends run before their results are combined, so a failure of the first does not
    // suppress the second.
    const bool second = sendMessage (inputMeters, true, false);
    const bool first = sendMessage (outputMeters, true, false);
    lastMeterSendMs = VornaTime::getMillisecondCounter();
    return first && second;
}
