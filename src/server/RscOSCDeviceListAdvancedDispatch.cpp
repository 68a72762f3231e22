/*
 * Takes each incoming OSC message from password hold-back to propagation. A message first finds
 * its client's record, or creates one within the limits for waiting clients, then goes to the
 * handler for its address, then to the record's own parser, and is propagated last. One
 * DispatchContext travels through these steps and carries the source, the rights, the record and
 * the flags that end a dispatch early. Changing a mode or moving a record to another address
 * depends on whether the sender speaks for the record, is local or has passed a password check.
 * Refused passwords are answered later, from a queue that later dispatches empty.
 */
#include "RscOSCDeviceListAdvancedDispatch.h"

#include "ClientIdentity.h"
#include "engine/BinauralMonitor.h"
#include "hardware/UnitConfiguration.h"
#include "hardware/UnitErrorCodes.h"
#include "messaging/OscAddresses.h"
#include "messaging/OscMessageHandler.h"
#include "messaging/RscLockGuards.h"
#include "messaging/RscReadWriteLock.h"
#include "messaging/VersionNumbers.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"
#include "model/RscUser.h"
#include "model/RscUserList.h"

namespace
{
    // Upper bound, in milliseconds, on the wait for the device list's read lock during admission.
    // When it runs out the message is dropped, yet still reported as handled.
    constexpr juce::uint32 admissionReadMs = 10000;
    constexpr int defaultPingReplyPort = 9110;
    // The level assumed when no password is stored, so that the test level >= requested passes for
    // any requested mode up to 1000.
    constexpr int noPasswordLevel = 1000;
    // A non-zero mix number below this that matches no user gets the client disconnected. Zero, or
    // a number from here up, can leave it connected without a user.
    constexpr int lowestUnusableMix = 9111;
    constexpr int defaultAutoLock = 2;
    constexpr size_t maxDelayedReplies = 1024;

    // Shortens "src/a/B.cpp" and 12 to "B.cpp:12" for the log. A path without a slash is kept
    // whole.
    juce::String sourceLocation (const char* file, int line)
    {
        return juce::String (file).fromLastOccurrenceOf ("/", false, false) + ":" + juce::String (line);
    }

    // The arguments of a message read front to back; reads past the end or of the wrong
    // type give nothing.
    struct ArgumentCursor
    {
        explicit ArgumentCursor (const oscpkt::Message& m) : args (m.getArguments()) {}

        bool nextIsInt() const   { return index < args.size() && (args[index].type == 'i' || args[index].type == 'h'); }
        bool nextIsString() const { return index < args.size() && (args[index].type == 's' || args[index].type == 'S'); }
        // The index is clamped to the size so that the unsigned subtraction cannot wrap.
        size_t remaining() const  { return args.size() - juce::jmin (index, args.size()); }

        // A mismatch returns the fallback and leaves the index where it is, so the same argument
        // can still be read as another type. Optional arguments in the middle of a message rely on
        // this. A 64-bit argument is narrowed to int.
        int takeInt (int fallback = 0)
        {
            return nextIsInt() ? (int) args[index++].intValue : fallback;
        }

        juce::String takeString()
        {
            return nextIsString() ? juce::String::fromUTF8 (args[index++].text.c_str()) : juce::String();
        }

        // Only a reference, so the message must outlive the cursor.
        const std::vector<oscpkt::Message::Argument>& args;
        size_t index = 0;
    };

}

//==============================================================================
bool RscOSCDeviceListAdvanced::handleOSC (const juce::String& source, const oscpkt::Message& message,
                                          const OscAddress& address, bool relayed)
{
    // A password attempt queued by queueOscPacket is taken from here on: held behind a check
    // under way, or dispatched (and checked) now.
    struct TakenAttempt
    {
        RscOSCDeviceListAdvanced& list;
        const juce::String& source;
        const bool attempt;
        // Runs on both ways out of handleOSC, after the message has been held or dispatched, so
        // the count of queued attempts goes down once per attempt.
        ~TakenAttempt() { if (attempt) list.noteTakenPasswordAttempt (source); }
    } taken { *this, source, isPasswordAttemptAddress (address.getText()) };

    if (holdBehindPasswordCheck (source, message, address, relayed))
        return true;

    return dispatchMessage (source, message, address, relayed, nullptr);
}

// checked is null for a message seen for the first time. When it is set, the password level has
// already been worked out and handleSwitchUser uses it instead of starting another check.
bool RscOSCDeviceListAdvanced::dispatchMessage (const juce::String& source, const oscpkt::Message& message,
                                                const OscAddress& address, bool relayed,
                                                const PasswordCheckQueue::Result* checked)
{
    auto* const userList = getUserList();
    // Refusal answers that have come due go out before this message is looked at, whichever client
    // it comes from.
    sendDelayedReplies();

    // The engine thread picks up whatever a message changed; a ping changes nothing.
    struct WakeEngine
    {
        const bool wake;
        // Being a destructor, this also wakes the engine on the early returns below, when a
        // message was dropped or refused.
        ~WakeEngine() { if (wake) signalEngineWakeUp(); }
    } wakeEngine { address.getText() != OscAddresses::shortPing.getText() };

    DispatchContext c (source, message, address, relayed, checked);

    // The flag is read and cleared in one call, so one change of the user list leads to one
    // broadcast here.
    if (userList != nullptr && userList->getAndClearUserListChanged())
    {
        announcementPending = true;
        scheduleUserListBroadcast (false, true, false, false);
    }

    // For a delegated source the rights come out of the source string itself. Later checks use
    // them in place of the record's mode and address.
    c.delegated = ClientIdentity::parseDelegatedSource (source, c.delegatedRights);
    c.sourceAddress = ClientIdentity::parseSourceAddress (source);
    // A source that does not survive the round trip through an address is only logged. The
    // dispatch goes on, and admitClient gives no record to a new client whose address is
    // unreadable.
    if (source != ClientIdentity::localSource && ! c.delegated && c.sourceAddress.toString() != source)
        VornaLog::write ("INFO: Strange IP: " + source);

    c.key = ClientIdentity::getClientKey (source, message);
    c.kind = ClientIdentity::getClientKind (message.addressPattern(), c.key);

    // Work done on a client's behalf creates no record: it is the asking client's, or nothing.
    if (! c.delegated && ! admitClient (c))
        return true;

    const bool isSwitchUser = c.is (OscAddresses::controlSwitchUser);

    // A waiting client that sends SwitchUser is moved into the device list before the lookup
    // below. It is then found as a listed record, and handleSwitchUser applies its address test to
    // it.
    if (isSwitchUser && ! hasDevice (c.key))
        if (auto waiting = takeWaitingDevice (c.key))
            addDevice (std::move (waiting));

    // Listed records win over waiting ones. recordIsWaiting is set only when the key was found
    // among the waiting clients alone.
    c.record = getDevice (c.key);
    if (c.record == nullptr)
    {
        c.record = findWaitingDevice (c.key);
        c.recordIsWaiting = c.record != nullptr;
    }

    // Reached when admission created nothing, for instance because the limits for waiting clients
    // refused the record. The message ends here and counts as handled.
    if (c.record == nullptr)
    {
        // Engine commands among them are judged by the engine's own handler.
        if (c.delegated)
            VornaLog::write ("DEBUG: Dropped " + juce::String (message.addressPattern()) + " from " + source
                             + ": client " + c.key + " is no longer connected");
        return true;
    }

    // The users (and their channel lists) that the commands, the record's parse and the
    // propagation reach stay alive to the end of the dispatch.
    const RscUserList::ClientChangeHold usersHold (userList);
    // Without the hold the users could go away in the middle of a command, so the message is given
    // up rather than run unprotected.
    if (! usersHold.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return true;
    }

    // A client's identifier from another computer's address does not act as the client: its
    // record moves only after a SwitchUser that passes the password check. A ConnectRequest
    // is answered there without changing the record, a ping answered to the record.
    const bool isConnectRequest = c.is (OscAddresses::controlConnectRequest);
    const bool isPing = c.is (OscAddresses::shortPing);
    if (! c.delegated && ! isSwitchUser && ! isConnectRequest && ! isPing && ! c.recordIsWaiting
        && ! speaksForRecord (c.record.get(), c.sourceAddress))
        return true;

    if (isSwitchUser)
    {
        // handledLocally needs both the parser's result and this flag, so clearing it makes
        // handledLocally false whatever the parser returns. The three branches below do the same.
        c.handledFlag = false;
        if (! handleSwitchUser (c))
            return true;
    }
    else if (isConnectRequest)
    {
        c.handledFlag = false;
        handleConnectRequest (c);
    }
    else if (c.is (OscAddresses::controlRelayToOthers))
    {
        c.handledFlag = false;
        handleLogTrackerAndTestCommands (c);
    }
    else if (isPing)
    {
        c.handledFlag = false;
        handlePing (c);
    }
    else
    {
        // Done before the command runs, so that an answer sent by the handler already goes to the
        // record's new address.
        followSourceAddress (c);

        if (c.isUnder ("/VORNAgorvel/control") || c.isUnder ("/Vg/co"))
            handleControlCommand (c);
        else
            handleTrackerAndSensorMessages (c);
    }

    // Set when a password check is pending or the switch was refused. Parsing or propagating such
    // a message would let it take effect without the password.
    if (c.ended)
        return true;

    bool parserResult = false;
    // parserAccepted means that admitClient already fed this message to the new record, and a
    // second parse would apply it twice. In that case parserResult stays false.
    if (! c.parserAccepted && ! c.record->isRemovedFromList())
        parserResult = c.record->handleMessage (source, message, address, relayed, this, &c.pendingMessages);

    c.handledLocally = parserResult && c.handledFlag;
    propagate (c);

    // The one place where the dispatch can return false: the record was taken off the list and
    // c.disconnected is not set.
    return c.disconnected || ! c.record->isRemovedFromList();
}

//==============================================================================
bool RscOSCDeviceListAdvanced::admitClient (DispatchContext& c)
{
    // Returns false only when the read lock could not be had in time. A client that is refused a
    // record still gives true, and dispatchMessage then stops at the missing record.
    auto* const userList = getUserList();
    if (! tryEnterReadWithTimeout (lock, admissionReadMs))
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return false;
    }

    // Tracks whether this thread holds the lock, because it is given up and taken again around
    // addDevice. releaseRead can therefore be called twice without an unmatched exitRead.
    bool holdingRead = true;
    const auto releaseRead = [&]
    {
        if (holdingRead)
            lock.exitRead();
        holdingRead = false;
    };

    const bool isNew = ! hasDevice (c.key) && findWaitingDevice (c.key) == nullptr;
    DevicePtr created;
    const bool isConnectRequest = c.is (OscAddresses::controlConnectRequest);
    const bool ownAddress = ClientIdentity::isOwnAddress (c.sourceAddress);

    // A record of another computer waits; the bounds of the waiting clients decide before
    // its message is parsed or answered, so that a refused one costs nothing more.
    const auto admitted = [&] (const DevicePtr& device)
    {
        // For this computer's own addresses the waiting list is not touched at all; such a record
        // goes straight to addDevice further down.
        return ownAddress || addWaitingDevice (device, c.sourceAddress);
    };

    // A source that cannot be read gets no record: replies would have no address to go to.
    if (isNew && c.sourceAddress != ClientIdentity::unreadableAddress())
    {
        const bool isApp = c.kind == ClientIdentity::kindApp;

        // Covers everything except an app's ConnectRequest. With a user list present, an app that
        // opens with any other message gets no record, while other kinds of client are recorded
        // from their first message.
        if (! isApp || ! isConnectRequest)
        {
            if (userList != nullptr && ! isApp)
            {
                created = std::make_shared<RscOSCDevice> (c.sourceAddress, getDefaultClientPort(), c.key, c.kind, nullptr);
                created->setUserList (userList);
                created->markSeen();
                if (! admitted (created))
                    created = nullptr;
                else
                    c.parserAccepted = created->handleMessage (c.source, c.message, c.address, c.relayed, this,
                                                               &c.pendingMessages);
            }
            else if (userList == nullptr)
            {
                // Without a user list the new record shares the user of the first listed device.
                // With no entries at all, no record is made.
                RscUser* firstUser = nullptr;
                for (auto& entry : entries)
                {
                    if (entry->device != nullptr)
                    {
                        firstUser = entry->device->getUserOfDevice();
                        break;
                    }
                }

                if (! entries.empty())
                {
                    created = std::make_shared<RscOSCDevice> (c.sourceAddress, getDefaultClientPort(), c.key, c.kind,
                                                              firstUser);
                    created->markSeen();
                    if (! admitted (created))
                        created = nullptr;
                    else
                        created->handleMessage (c.source, c.message, c.address, c.relayed, this, &c.pendingMessages);
                }
            }
        }
        else
        {
            // The arguments come as port, version, mode and operating system name, each optional.
            // A missing one is skipped without losing the next, since the cursor advances only on
            // a matching type.
            ArgumentCursor args (c.message);
            const int port = args.takeInt();
            created = std::make_shared<RscOSCDevice> (c.sourceAddress, port, c.key, c.kind, nullptr);
            created->setUserList (userList);
            created->markSeen();
            if (port >= 1)
                created->setPort (port);

            if (args.nextIsInt())
                created->setVersion (args.takeInt());

            if (args.nextIsInt())
            {
                const int requested = args.takeInt();
                if (requested != created->getUserMode())
                {
                    // Must come before setUserMode, because the warning counts the remote clients
                    // that exist without this one.
                    if (requested == remoteMode)
                        warnAboutSecondRemoteClient (*created, "DCR01");

                    // A ConnectRequest is granted no more than the client may have without a
                    // password, and that value is stored both as mode and as level.
                    const int granted = getModeWithoutPassword (requested, isLocalClient (created.get(), c.sourceAddress));
                    created->setUserMode (granted, granted);
                }
            }

            // A single string left over is the client's identifier, not a system name. With "os",
            // "id7" two arguments remain and "os" is taken; with "id7" alone one remains and
            // nothing is.
            if (args.nextIsString() && args.remaining() > 1)
                created->setOsName (args.takeString());

            if (! admitted (created))
                created = nullptr;
            else if (ownAddress || mayAnswerWaiting (c.sourceAddress))
                sendUserListToDevice (created.get());
        }
    }

    if (created != nullptr)
    {
        if (ownAddress)
        {
            // Given up so that addDevice runs without this thread holding the read lock. If the
            // lock cannot be taken again, the device stays added but the message is dropped.
            releaseRead();
            addDevice (created);

            if (! tryEnterReadWithTimeout (lock, admissionReadMs))
            {
                VORNA_LOG_TIMEOUT ("CRITICAL: ");
                return false;
            }

            holdingRead = true;
        }

        updateRemoteModeErrorCode();
    }

    releaseRead();
    return true;
}

//==============================================================================
bool RscOSCDeviceListAdvanced::isLocalClient (const DispatchContext& c) const
{
    // The asking client's rights count here, not those of the address the delegated message
    // arrived from.
    if (c.delegated)
        return c.delegatedRights.localApplication;

    return isLocalClient (c.record.get(), c.sourceAddress);
}

bool RscOSCDeviceListAdvanced::hasRights (const DispatchContext& c, int minimumMode) const
{
    // A delegated request is decided entirely by the rights it carries; the record's own mode is
    // not consulted.
    if (c.delegated)
    {
        const auto& rights = c.delegatedRights;
        if (rights.localApplication || rights.mode >= minimumMode)
            return true;

        VornaLog::write ("Warning: Refused " + juce::String (c.message.addressPattern()) + " from " + c.source
                         + " (client " + rights.clientId + ")");
        return false;
    }

    if (isLocalClient (c))
        return true;

    // The mode counts only if the sender speaks for the record and the client is listed. A waiting
    // client is refused whatever mode its record holds.
    return c.record != nullptr && speaksForRecord (c.record.get(), c.sourceAddress)
           && c.record->getUserMode() >= minimumMode && hasDevice (c.key);
}

//==============================================================================
void RscOSCDeviceListAdvanced::warnAboutSecondRemoteClient (RscOSCDevice& device, const char* warningCode)
{
    // The new device is not in remote mode yet, so one existing remote client is enough for a
    // conflict. updateRemoteModeErrorCode runs after the mode is set and therefore compares with
    // 2.
    if (countRemoteClientsOfUser (remoteMode) < 1)
        return;

    VornaLog::write ("CRITICAL: Two devices in remote Mode (" + juce::String (warningCode) + "): "
                     + sourceLocation (__FILE__, __LINE__) + "\n New device: " + device.getDescription()
                     + "\n Current devices:\n " + describeDevices());
    device.sendConfirmation ("WARNING! There is already another device in Remote-Mode.\nThis might lead to unexpected "
                             "behaviour. " + juce::String (warningCode), 1);
}

void RscOSCDeviceListAdvanced::updateRemoteModeErrorCode()
{
    // Passing the comparison itself lets the same call switch the error on and off, so it has to
    // run after each change of mode.
    setErrorCodeActive (remoteModeErrorCode, countRemoteClientsOfUser (remoteMode) >= 2);
}

//==============================================================================
bool RscOSCDeviceListAdvanced::handleSwitchUser (DispatchContext& c)
{
    // True lets the dispatch go on to the parser and propagation. False always comes with c.ended
    // set, either because a check is pending or because the switch was refused.
    auto* const userList = getUserList();
    auto& record = *c.record;

    // A copy made inside this process never moves a client of another computer here,
    // where it would count as the local application.
    const bool copyOfRemoteClient = ClientIdentity::isLocalApplicationAddress (c.sourceAddress)
                                    && ! ClientIdentity::isLocalApplicationAddress (record.getIpAddress());
    const bool takesSourceAddress = ClientIdentity::isRoutableSource (c.sourceAddress) && ! copyOfRemoteClient;

    // With no user list there is neither a user to find nor a password to check; only the client's
    // kind and address are updated.
    if (userList == nullptr)
    {
        record.setClientType (c.kind);
        if (takesSourceAddress)
            record.setIpAddress (c.sourceAddress, false);
        return true;
    }

    ArgumentCursor args (c.message);
    RscUser* user = nullptr;
    juce::String userName, password;
    int mix = 0;
    int requested = defaultRequestedMode;

    // Two forms are understood: name and password, or mix, password and mode. The first leaves the
    // requested mode at its default.
    if (args.nextIsString())
    {
        VornaLog::write ("WARNING: Depreceated call " + sourceLocation (__FILE__, __LINE__));
        userName = args.takeString();
        password = args.takeString();
        user = userList->getUserByName (userName);
    }
    else if (args.nextIsInt())
    {
        mix = args.takeInt();
        // If an integer follows the mix, this returns an empty string and consumes nothing.
        // Arguments 3, 2 therefore mean mix 3, no password, mode 2.
        password = args.takeString();
        if (args.nextIsInt())
            requested = args.takeInt();
        user = userList->getUserForMix (mix, false);
    }
    else
    {
        VornaLog::write ("I dont know that SwitchUser-Command");
    }

    // A switch without a password: what was read is the trailing identifier.
    if (args.remaining() == 0 && password == getTrailingIdArgument (c.message) && password.isNotEmpty())
        password = {};

    const bool protectedByPasswords = credentials->hasEntries();
    int level = noPasswordLevel;

    // The level comes from the finished check, from a check started now, from a direct lookup, or
    // stays at noPasswordLevel when no password is stored.
    if (c.checked != nullptr)
    {
        level = c.checked->level;
    }
    else if (protectedByPasswords && enforcesPasswords)
    {
        // The password is captured by value and c is not captured, because c lives only as long as
        // this dispatch.
        checkPasswordLater (c, [this, password]
        {
            PasswordCheckQueue::Result result;
            // A password counts as correct only if it lifts the level above what an empty one
            // gives. An empty password is not an attempt, so the outcome keeps its default.
            result.level = getLevelForPassword (password);

            if (password.isNotEmpty())
                result.outcome = result.level > getLevelForPassword ({}) ? PasswordCheckQueue::Outcome::correct
                                                                          : PasswordCheckQueue::Outcome::wrong;
            return result;
        });

        c.ended = true;
        return false;
    }
    else if (protectedByPasswords)
    {
        level = getLevelForPassword (password);
    }

    // A local client may switch even when its level is too low, but the mode it is granted is
    // still capped further down.
    const bool allowed = level >= requested || isLocalClient (c);

    // A client of another computer that claims a listed record's identifier from elsewhere
    // takes the record over only with the password its mode needs (none when no password is
    // set); until then it is answered as nobody.
    const bool foreign = ! c.recordIsWaiting && ! speaksForRecord (c.record.get(), c.sourceAddress);
    // The record's current mode counts as well as the requested one. With a record in mode 3, a
    // request for mode 1 and a level of 2, the comparison is 2 < 3 and the takeover is refused,
    // although 2 would be enough for mode 1.
    if (foreign && protectedByPasswords && level < juce::jmax (requested, record.getUserMode()))
    {
        VornaLog::write ("Warning: Refused " + juce::String (c.message.addressPattern()) + " from " + c.source
                         + " (client " + c.key + ")");
        c.ended = true;
        return false;
    }

    if (! allowed)
    {
        // Nothing in the record has changed up to here, so a refused client keeps its previous
        // address, mode and user.
        answerRefusedPassword (c);
        c.ended = true;
        return false;
    }

    record.setClientType (c.kind);
    if (takesSourceAddress)
        record.setIpAddress (c.sourceAddress, false);

    // Successes and refusals are both noted under the address without its port, so a client that
    // changes ports keeps the same entry.
    if (protectedByPasswords)
        refusalBackoff.noteSuccess (ClientIdentity::withoutPort (c.source));

    // Matters for local clients, which get here with any level: a request for mode 3 at level 1 is
    // granted mode 1.
    const int granted = juce::jmin (requested, level);
    // When the requested mode equals the current one, mode and level are left untouched.
    if (requested != record.getUserMode())
    {
        if (requested == remoteMode)
            warnAboutSecondRemoteClient (record, "DCR02");

        record.setUserMode (granted, level);
        updateRemoteModeErrorCode();
    }

    // The reply reports the granted mode and the level, so the client learns if it received less
    // than it asked for.
    if (user != nullptr)
    {
        record.markSeen();
        record.setUser (user);
        record.setWantsUpdates (true);

        oscpkt::Message switched (DispatchAddresses::switchedUser);
        switched.pushBool (true).pushInt32 (granted).pushInt32 (level);
        record.sendMessage (switched, false, false);
        record.setBrokenUserReason ({});

        auto* config = getDeviceConfigOfThisUnit();
        record.sendLockState (config != nullptr ? config->getIntValue ("AutoLockDevicesToMix", defaultAutoLock)
                                                : defaultAutoLock);
    }
    else if (userName != DispatchAddresses::guiUserName)
    {
        // An unknown mix 12 is disconnected. Mix 0 or 9111 goes to the branch below when isApp()
        // is true, and the client stays connected without a user.
        if ((mix != 0 && mix < lowestUnusableMix) || ! isApp())
        {
            record.setUser (nullptr);
            sendUserListToDevice (&record);
            VornaLog::write ("CRITICAL: Unknown user " + userName + ", " + juce::String (mix));
            record.markSeen();
            record.sendMessage (oscpkt::Message (DispatchAddresses::disconnect), false, false);
            record.setBrokenUserReason (userName.isNotEmpty() ? userName : juce::String (mix));
        }
        else
        {
            record.setUser (nullptr);
            record.setWantsUpdates (true);
            oscpkt::Message switched (DispatchAddresses::switchedUser);
            switched.pushBool (true);
            record.sendMessage (switched, false, true);
            record.setBrokenUserReason ({});
        }
    }
    else
    {
        record.setUser (nullptr);
        record.setWantsUpdates (true);
        VornaLog::write ("GUI registered!");
        oscpkt::Message switched (DispatchAddresses::switchedUser);
        switched.pushBool (true);
        record.sendMessage (switched, false, false);
        record.setBrokenUserReason ({});
    }

    record.sendUserInfo();
    return true;
}

void RscOSCDeviceListAdvanced::answerRefusedPassword (DispatchContext& c)
{
    oscpkt::Message ask (OscAddresses::appAskForPW.getText().toStdString());
    ask.pushInt64 (getShowPasswordHash());

    DelayedReply reply;
    // The refusal is noted even if the reply is discarded below as a duplicate, so repeated
    // attempts still count towards the delay.
    reply.dueMs = VornaTime::getMillisecondCounter() + refusalBackoff.noteRefusal (ClientIdentity::withoutPort (c.source));
    reply.device = c.record;
    reply.messages.push_back (std::move (ask));
    reply.errorText = DispatchTexts::passwordNecessary;

    const juce::ScopedLock sl (delayedRepliesLock);

    // A client waiting for its answer gets one answer, however often it asks meanwhile, and
    // a flood of sources cannot grow the queue without end.
    for (auto& waiting : delayedReplies)
        if (waiting.device.lock() == c.record)
            return;

    // At 1024 entries the one queued longest is dropped to make room.
    if (delayedReplies.size() >= maxDelayedReplies)
        delayedReplies.erase (delayedReplies.begin());

    delayedReplies.push_back (std::move (reply));
}

void RscOSCDeviceListAdvanced::sendDelayedReplies()
{
    // Due replies are moved here under the lock and sent after it is released, so sending does not
    // block a thread that is queueing a refusal.
    std::vector<DelayedReply> due;
    {
        // If another thread holds the lock this call does nothing, and the replies wait for a
        // later dispatch.
        const juce::ScopedTryLock sl (delayedRepliesLock);
        if (! sl.isLocked() || delayedReplies.empty())
            return;

        const auto now = VornaTime::getMillisecondCounter();
        for (auto it = delayedReplies.begin(); it != delayedReplies.end();)
        {
            // The signed difference stays right when the 32-bit counter wraps. With dueMs at
            // 4294967291 and now at 5 it is 10, so the reply is due, whereas a plain now >= dueMs
            // would hold it back.
            if ((juce::int32) (now - it->dueMs) >= 0)
            {
                due.push_back (std::move (*it));
                it = delayedReplies.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }

    for (auto& reply : due)
    {
        // The queue does not keep a record alive; if the client has gone in the meantime, its
        // reply is dropped.
        if (auto device = reply.device.lock())
        {
            for (auto& message : reply.messages)
                device->sendMessage (message, false, true);

            if (reply.errorText.isNotEmpty())
                device->sendError (reply.errorText);
        }
    }
}

//==============================================================================
void RscOSCDeviceListAdvanced::handleConnectRequest (DispatchContext& c)
{
    auto& record = *c.record;
    ArgumentCursor args (c.message);

    // The identifier of a listed client from another address: answered there, the record
    // left as it is (its port, version and mode belong to the client that earned them).
    const bool foreign = ! c.recordIsWaiting && ! speaksForRecord (c.record.get(), c.sourceAddress);
    if (foreign)
    {
        // No answer is sent if the source cannot be replied to or has used up its rate of answers.
        if (! ClientIdentity::isRoutableSource (c.sourceAddress) || ! mayAnswerWaiting (c.sourceAddress))
            return;

        const auto previous = record.getIpAddress();
        // The address is swapped only for this one call, so that the list reaches the asker.
        // Without restoring it, the listed client's later messages would go to the other computer.
        record.setIpAddress (c.sourceAddress, false);
        sendUserListToDevice (&record);
        record.setIpAddress (previous, false);
        return;
    }

    // A missing port reads as 0 and leaves the stored one in place.
    const int port = args.takeInt();
    if (port >= 1)
        record.setPort (port);

    if (args.nextIsInt())
        record.setVersion (args.takeInt());

    if (args.nextIsInt())
    {
        const int requested = args.takeInt();
        if (requested != record.getUserMode())
        {
            if (requested == remoteMode)
                warnAboutSecondRemoteClient (record, "DCR03");

            const int granted = getModeWithoutPassword (requested, isLocalClient (c));
            record.setUserMode (granted, granted);
            updateRemoteModeErrorCode();
        }
    }

    if (args.nextIsString() && args.remaining() >= 2)
        record.setOsName (args.takeString());

    // Port, version and mode have already been taken over at this point; the rate limit below can
    // withhold only the answer and the change of address.
    const auto previous = record.getIpAddress();
    const bool moved = ClientIdentity::isRoutableSource (c.sourceAddress) && previous != c.sourceAddress;

    // The answers to waiting records go out at a bounded rate per source address: each is
    // the whole set of announcements, and their keys cost a peer nothing.
    if (c.recordIsWaiting && ! mayAnswerWaiting (c.sourceAddress))
        return;

    // A waiting record keeps the new address, while a listed one in the next branch uses it for
    // this answer only and then gets its old address back.
    if (c.recordIsWaiting && moved)
    {
        record.setIpAddress (c.sourceAddress, false);
        sendUserListToDevice (&record);
    }
    else if (moved)
    {
        record.setIpAddress (c.sourceAddress, false);
        sendUserListToDevice (&record);
        record.setIpAddress (previous, false);
    }
    else
    {
        sendUserListToDevice (&record);
    }
}

void RscOSCDeviceListAdvanced::followSourceAddress (DispatchContext& c)
{
    // Only a record of this computer follows its messages to another of this computer's
    // addresses; a client of another computer moves by a SwitchUser that passes the check.
    auto& record = *c.record;
    const auto previous = record.getIpAddress();

    // Both the old and the new address must belong to the local application. If either is on
    // another computer the record stays where it is.
    if (previous == c.sourceAddress || ! ClientIdentity::isRoutableSource (c.sourceAddress)
        || ! ClientIdentity::isLocalApplicationAddress (previous) || ! ClientIdentity::isLocalApplicationAddress (c.sourceAddress))
        return;

    record.setIpAddress (c.sourceAddress, true);
}

void RscOSCDeviceListAdvanced::handlePing (DispatchContext& c)
{
    auto& record = *c.record;
    ArgumentCursor args (c.message);
    // Without a port argument the reply goes to 9110 and the sequence number reads as 0.
    const int port = args.nextIsInt() ? args.takeInt() : defaultPingReplyPort;
    const int sequence = args.takeInt();
    const bool fromRecord = c.sourceAddress == record.getIpAddress();

    if (! fromRecord && ClientIdentity::isRoutableSource (c.sourceAddress))
        VornaLog::write ("INFO: Received ping from " + c.source + " but device is registered with "
                         + record.getIpAddress().toString());

    // Another computer's ping under the client's identifier changes nothing of the client.
    if (! speaksForRecord (c.record.get(), c.sourceAddress))
        return;

    // Port and address are settled before the reply is sent, because sendMessage goes to whatever
    // the record holds at that moment.
    record.setPort (port);

    // A ping from the registered address marks the client as seen; one from elsewhere can only
    // move the record, under the rules of followSourceAddress.
    if (fromRecord)
        record.markSeen();
    else
        followSourceAddress (c);

    record.setShortTimeouts();

    oscpkt::Message reply (DispatchAddresses::pingReply);
    // The sequence number is echoed unchanged, so the client can match the reply to its ping.
    reply.pushInt32 (sequence);
    record.sendMessage (reply, false, false);
}
