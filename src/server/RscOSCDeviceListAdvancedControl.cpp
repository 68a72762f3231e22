/*
 * Carries out the control commands that clients send to the server: passwords, mixes, client
 * records, default settings and snapshots. handleControlCommand passes a message along a chain of
 * handlers, and the first one that returns true ends the search. A handler compares the address,
 * checks the sender's rights where the command asks for them, reads the arguments by position and
 * then acts on the user list, the settings or the client records. Replies go straight to the
 * sender's record, while news for the other clients is scheduled with scheduleUserListBroadcast
 * and sent later. The context c carries the outcome back to the caller.
 */
#include "RscOSCDeviceListAdvancedDispatch.h"

#include "AccessRights.h"
#include "ClientIdentity.h"
#include "messaging/AppSettings.h"
#include "messaging/OscAddresses.h"
#include "messaging/OscMessageText.h"
#include "messaging/OscMsgSender.h"
#include "messaging/RscLockGuards.h"
#include "messaging/UntrustedXml.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"
#include "model/RscUser.h"
#include "model/RscUserList.h"
#include "messaging/ClientModes.h"

using namespace ClientModes;

using namespace DispatchArguments;

namespace
{
    // Granted modes that the commands need.

    constexpr int recallFlushThreshold = 500;
    // The limit for sending the snapshot list and for recalling the first or the previous
    // snapshot; slowStepMs is the limit for the relative recall step alone.
    constexpr juce::uint32 slowCommandMs = 2000;
    constexpr juce::uint32 slowStepMs = 1000;
    // Taking a snapshot reads this key and ChangeMaxSnapshots writes it, so both must go through
    // the same constant.
    constexpr const char* maxSnapshotsSetting = "MaxSnapshots";

    // Names the command in an error reply: /VORNAgorvel/control/AddUser gives AddUser.
    juce::String lastAddressElement (const oscpkt::Message& message)
    {
        return juce::String (message.addressPattern()).fromLastOccurrenceOf ("/", false, false);
    }

    // The recall options after the first argument: scopes (ints) and, where allowed,
    // attribute names after "RecallSafeOptions"; channels after "RecallScopeOptions".
    void applyRecallOptions (const oscpkt::Message& message, size_t first, RscUserList& users, bool withNames,
                             bool withScopeChannels)
    {
        // The index i runs on through both parts, so the scope part is looked for exactly where
        // the recall-safe part stopped. With first = 1 and the arguments 7, RecallSafeOptions, 2,
        // Index, the loop adds scope 2 and then, if withNames is set, the name Index.
        size_t i = first;
        if (stringAt (message, i) == "RecallSafeOptions")
        {
            // Clearing happens only when the keyword is present. A recall without it keeps the
            // settings that earlier commands made.
            users.clearRecallSafeSettings();
            ++i;
            for (; argumentAt (message, i) != nullptr; ++i)
            {
                // The first argument that fits neither case ends the list. RecallScopeOptions has
                // to end it as well, or it would be stored as an attribute name when names are
                // allowed.
                auto* a = argumentAt (message, i);
                if (isIntArgument (a))
                    users.addRecallSafeScope ((int) a->intValue);
                else if (withNames && isStringArgument (a) && a->text != "RecallScopeOptions")
                    users.addRecallSafeSetting (juce::String::fromUTF8 (a->text.c_str()));
                else
                    break;
            }
        }

        if (withScopeChannels && stringAt (message, i) == "RecallScopeOptions")
        {
            // The new channels replace the old ones. The keyword with no int behind it clears the
            // list and adds nothing.
            users.clearRecallSafeMixes();
            for (++i; isIntArgument (argumentAt (message, i)); ++i)
                users.addRecallSafeMix ((int) argumentAt (message, i)->intValue);
        }
    }
}

//==============================================================================
bool RscOSCDeviceListAdvanced::refuseWithoutRights (DispatchContext& c, int minimumMode)
{
    // True means refused, so callers put their action behind the negated call. They still return
    // true after a refusal, because the address was theirs and no later handler should look at the
    // message.
    if (hasRights (c, minimumMode))
        return false;

    // The reply is the common prefix followed by the command's own name, so a client with several
    // commands under way can tell which one failed.
    c.record->sendError (DispatchTexts::insufficientRightsPrefix + lastAddressElement (c.message));
    c.ended = true;
    return true;
}

// Tries the handlers in a fixed order: passwords, then mixes and snapshots, then the log, tracker
// and test commands, whose result is returned as it is. A message that the second handler declines
// because there is no user list therefore still reaches the last one.
bool RscOSCDeviceListAdvanced::handleControlCommand (DispatchContext& c)
{
    // The throughput test keeps the message counted as handled here.
    if (c.isUnder ("/Vg/co/oscTest"))
        return handleLogTrackerAndTestCommands (c);

    // The test branch has to return above this line, because clearing the flag would undo its
    // count as a handled message.
    c.handledFlag = false;

    if (handlePasswordCommands (c) || handleUserAndSnapshotCommands (c))
        return true;

    return handleLogTrackerAndTestCommands (c);
}

//==============================================================================
bool RscOSCDeviceListAdvanced::handlePasswordCommands (DispatchContext& c)
{
    const auto& m = c.message;

    // Handled in two passes. While c.checked is null the password check is queued and the message
    // ends here; the part that changes anything runs only with a finished check in c.checked.
    if (c.isUnder ("/VORNAgorvel/control/setPW"))
    {
        if (c.checked == nullptr)
        {
            const auto current = stringAt (m, 0);
            const auto device = AccessRights::deviceIdentifier (c.key, c.sourceAddress.toString());
            const int version = c.record->getVersion();

            // The lambda holds copies of the password, the device and the version and does not
            // capture c, since it may run after this call has returned.
            checkPasswordLater (c, [this, current, device, version]
            {
                PasswordCheckQueue::Result result;
                // Both values start at adminMode, the mode this command needs, and are compared
                // with adminMode again once the result is back.
                result.granted = result.limit = adminMode;
                result.accepted = checkAccessRights (current, device, version, accessLevels, result.granted, result.limit);

                // With no password in the message the outcome keeps its default, so the attempt
                // counts as neither correct nor wrong.
                if (current.isNotEmpty())
                    result.outcome = result.accepted ? PasswordCheckQueue::Outcome::correct
                                                     : PasswordCheckQueue::Outcome::wrong;
                return result;
            });

            c.ended = true;
            return true;
        }

        // The password must have been accepted, and both the granted mode and the limit must reach
        // adminMode. An accepted password with a lower limit is still refused.
        if (! c.checked->accepted || c.checked->granted < adminMode || c.checked->limit < adminMode)
        {
            VornaLog::write ("Critical: Insufficient rights to reset PW.");
            c.record->sendError ("Insufficient rights to reset PW.");
            c.ended = true;
            return true;
        }

        // Argument 0 is the current password; from argument 1 on come pairs of level and new
        // password. The arguments current, 40, a, 50, b set level 40 at i = 1 and level 50 at i =
        // 3. The first pair without an int level ends the loop.
        for (size_t i = 1; isIntArgument (argumentAt (m, i)); i += 2)
        {
            const int level = intAt (m, i, 0);
            auto password = stringAt (m, i + 1);
            if (password == c.key)
                password = {};

            accessLevels.setValue (AccessRights::levelKey (level), password);
            VornaLog::write ("INFO: PW reset for rights: " + juce::String (level));

            for (auto& key : accessLevels.getAllProperties().getAllKeys())
                if (key.startsWith ("AllowDevice"))
                    accessLevels.removeValue (key);
        }

        getAppSettings()->saveIfNeeded();
        return true;
    }

    // From here on the commands concern the credentials store, not the access levels handled
    // above.
    const bool setPassword = c.isExactly ("/Vg/co/setPW");
    const bool removePasswords = c.isExactly ("/Vg/co/removePWs");
    if (! setPassword && ! removePasswords)
        return false;

    // The remote password needs remoteMode instead of adminMode. For setPW the kind in the message
    // decides; removePWs deletes every kind at once, so it needs remoteMode as soon as a remote
    // password is stored.
    const auto kind = stringAt (m, 0);
    const bool touchesRemote = setPassword ? kind == CredentialsStore::remoteKind
                                           : credentials->isSet (CredentialsStore::remoteKind);
    const int needed = touchesRemote ? remoteMode : adminMode;

    // The rights are checked before the kind, so a sender without rights gets this error for an
    // unknown kind too.
    if (! hasRights (c, needed))
    {
        c.record->sendError ("Insufficient rights to reset PW.");
        c.ended = true;
        return true;
    }

    if (setPassword)
    {
        // An unknown kind stores nothing and ends the message without a reply.
        if (! CredentialsStore::isKnownKind (kind))
        {
            c.ended = true;
            return true;
        }

        credentials->setPassword (kind, stringAt (m, 1));
        VornaLog::write ("CRITICAL: user access password set: PW-" + kind);
    }
    else
    {
        credentials->removeAll();
        VornaLog::write ("CRITICAL: user access password removed.");
    }

    // The change is stored either way. The confirmation tells the client that storing it has no
    // effect on access in an application that does not enforce passwords.
    if (! enforcesPasswords)
        c.record->sendConfirmation ("Passwords are stored, but this application's own engine does not ask for them.", 1);

    return true;
}

//==============================================================================
bool RscOSCDeviceListAdvanced::handleUserAndSnapshotCommands (DispatchContext& c)
{
    // May be null. The commands down to the snapshot list request are matched even without a user
    // list; the ones after the null check need it.
    auto* const userList = getUserList();
    const auto& m = c.message;
    auto* record = c.record.get();

    if (c.isUnder ("/VORNAgorvel/control/UpdateUserList"))
    {
        // Nothing is sent yet. The flag asks for the user list, and the periodic cycle sends it
        // once the broadcast is due.
        scheduleUserListBroadcast (false, true, false, false);
        return true;
    }

    if (c.isUnder ("/VORNAgorvel/control/AddUser"))
    {
        // The name is argument 0 and the two numbers are arguments 2 and 3; argument 1 is not
        // read. Without a user list the command is accepted and does nothing.
        if (! refuseWithoutRights (c, adminMode) && userList != nullptr)
            userList->addOrUpdateUserForOutputs (stringAt (m, 0), intAt (m, 2, 0), intAt (m, 3, 0));
        return true;
    }

    if (c.isUnder ("/VORNAgorvel/control/DeleteUser"))
    {
        if (! refuseWithoutRights (c, adminMode) && userList != nullptr)
            userList->removeUser (stringAt (m, 0));
        return true;
    }

    if (c.isUnder ("/VORNAgorvel/control/ListDevices") || c.isUnder ("/Vg/co/ListDevices"))
    {
        // The list of devices goes to the log, not back to the client.
        VornaLog::write ("CRITICAL: " + describeDevices());
        return true;
    }

    if (c.isUnder ("/VORNAgorvel/control/AddDevice"))
    {
        if (! refuseWithoutRights (c, adminMode))
            addDeviceCommand (c);
        return true;
    }

    if (c.isUnder ("/Vg/co/registerLocalAppInstance"))
    {
        if (! isLocalClient (c))
        {
            record->sendError (DispatchTexts::insufficientRightsPrefix + lastAddressElement (m));
            c.ended = true;
            return true;
        }

        // Only a true flag registers the instance. With a false or missing flag nothing changes,
        // yet the command is still taken as handled.
        auto* registerFlag = argumentAt (m, 0);
        if (isBoolArgument (registerFlag) && registerFlag->type == 'T')
            registerLocalAppInstance (intAt (m, 1, 0), stringAt (m, 2));
        return true;
    }

    if (c.isUnder ("/VORNAgorvel/control/SetDefaultSettings"))
    {
        if (! refuseWithoutRights (c, adminMode))
            storeDefaultSettings (c);
        return true;
    }

    if (c.is (OscAddresses::controlApplyXMLSettingsToAllUsers))
    {
        if (! refuseWithoutRights (c, showMode))
            applySettingsToAllUsers (c);
        return true;
    }

    if (c.is (OscAddresses::controlLoadDefaultSettings))
    {
        if (! refuseWithoutRights (c, adminMode))
            loadDefaultSettings (c);
        return true;
    }

    if (c.is (OscAddresses::controlRequestUserList))
    {
        sendUserListToDevice (record);
        return true;
    }

    if (c.isExactly (DispatchAddresses::controlDisconnect))
    {
        disconnectDevice (c);
        return true;
    }

    if (c.is (OscAddresses::controlRequestListOfSnapshots))
    {
        const auto started = VornaTime::getMillisecondCounter();
        sendSnapshotList (record);
        logIfSlow (started, slowCommandMs, __FILE__, __LINE__);
        return true;
    }

    // Everything below dereferences userList without testing it again, so a new command that uses
    // the list belongs after this line.
    if (userList == nullptr)
        return false;

    // The spelling Snaphot is part of the address. Correcting it here would leave messages sent
    // with that spelling unmatched.
    if (c.isExactly ("/VORNAgorvel/control/TakeSnaphot") || c.isExactly ("/Vg/co/takeSnapshot"))
    {
        if (refuseWithoutRights (c, showMode))
            return true;

        // The test runs before the snapshot is added, so with a limit of 20 the 20th can still be
        // taken and the 21st is refused.
        const int limit = getAppSettings()->getIntValue (maxSnapshotsSetting, defaultMaxSnapshots);
        if (userList->getNumSnapshots() >= limit)
        {
            record->sendError ("Maximum number of " + juce::String (limit) + " snapshots exceeded.");
            return true;
        }

        userList->takeSnapshot (stringAt (m, 0, "Snapshot"), intAt (m, 1, -1), false);
        sendSnapshotList (record);
        return true;
    }

    // Both spellings are accepted, in the long and in the short form of the address.
    for (auto* address : { "/VORNAgorvel/control/UpdateSnaphot", "/VORNAgorvel/control/UpdateSnapshot",
                           "/Vg/co/updateSnaphot", "/Vg/co/updateSnapshot" })
    {
        if (c.isUnder (address))
        {
            if (! refuseWithoutRights (c, showMode))
            {
                userList->updateSnapshot (intAt (m, 0, -1), false);
                sendSnapshotList (record);
            }
            return true;
        }
    }

    // The table pairs an address with its action, so the rights check and the reply are written
    // once below. The lambdas refer to the local variables of this call; a static table would keep
    // references to variables that no longer exist.
    struct SnapshotEdit { const char* address; std::function<void()> apply; };
    const SnapshotEdit edits[] = {
        { "/VORNAgorvel/control/DeleteSnaphotById", [&] { userList->deleteSnapshot (intAt (m, 0, -1)); } },
        { "/VORNAgorvel/control/DeleteSnapshotById", [&] { userList->deleteSnapshot (intAt (m, 0, -1)); } },
        { "/VORNAgorvel/control/MoveSnapshotUp", [&] { userList->moveSnapshotUp (intAt (m, 0, -1)); } },
        { "/VORNAgorvel/control/MoveSnapshotDown", [&] { userList->moveSnapshotDown (intAt (m, 0, -1)); } },
        { "/VORNAgorvel/control/RenameSnapshotById", [&] { userList->renameSnapshot (intAt (m, 0, -1), stringAt (m, 1)); } },
    };

    for (auto& edit : edits)
    {
        if (c.isUnder (edit.address))
        {
            if (! refuseWithoutRights (c, showMode))
            {
                // The list is sent after the edit, so the client sees the new order and names. A
                // missing id reaches the edit as -1.
                edit.apply();
                sendSnapshotList (record);
            }
            return true;
        }
    }

    if (c.is (OscAddresses::controlRecallSnapshotById) || c.isExactly ("/Vg/co/recall"))
    {
        // Recalls ask for mode 0, whereas editing snapshots asks for showMode.
        if (! refuseWithoutRights (c, 0))
            recallSnapshotCommand (c, 0);
        return true;
    }

    if (c.isUnder ("/VORNAgorvel/control/RecallSnapshotByIndex") || c.isExactly ("/Vg/co/recallInd"))
    {
        if (! refuseWithoutRights (c, 0))
            recallSnapshotCommand (c, 1);
        return true;
    }

    const std::pair<const char*, const char*> relativeRecalls[] = {
        { "/VORNAgorvel/control/RecallFirstSnapshot", "/Vg/co/recallFirst" },
        { "/VORNAgorvel/control/RecallNextSnapshot", "/Vg/co/recallNext" },
        { "/VORNAgorvel/control/RecallPreviousSnapshot", "/Vg/co/recallPrev" },
    };

    // The position in the table decides the kind: recallFirst gives 2, recallNext 3 and recallPrev
    // 4. Reordering the table would change what recallSnapshotCommand does.
    for (int kind = 0; kind < 3; ++kind)
    {
        if (c.isUnder (relativeRecalls[kind].first) || c.isUnder (relativeRecalls[kind].second))
        {
            if (! refuseWithoutRights (c, 0))
                recallSnapshotCommand (c, 2 + kind);
            return true;
        }
    }

    if (c.isUnder ("/VORNAgorvel/control/ChangeMaxSnapshots") || c.isUnder ("/Vg/co/changeMaxSnapshots"))
    {
        if (! refuseWithoutRights (c, adminMode))
        {
            // A lower limit removes no snapshots here. It is looked at when the next one is taken.
            const int limit = intAt (m, 0, defaultMaxSnapshots);
            getAppSettings()->setValue (maxSnapshotsSetting, limit);
            getAppSettings()->saveIfNeeded();
            record->sendConfirmation ("Maximum number of snapshots adjusted to " + juce::String (limit) + ".", 1);
        }
        return true;
    }

    if (c.is (OscAddresses::controlRecallSafeSettings))
    {
        if (refuseWithoutRights (c, showMode))
            return true;

        // This command replaces the recall-safe settings, whereas AddRecallSafeSettings adds to
        // them.
        userList->clearRecallSafeSettings();
        juce::StringArray names;
        for (size_t i = 0; argumentAt (m, i) != nullptr; ++i)
        {
            auto* a = argumentAt (m, i);
            if (isIntArgument (a))
                userList->addRecallSafeScope ((int) a->intValue);
            else if (isStringArgument (a))
                names.add (juce::String::fromUTF8 (a->text.c_str()));
            else
                break;
        }

        // One location name protects the whole position, as the same place is held in both polar
        // and Cartesian values. Location alone thus becomes Location plus the seven names added
        // here.
        if (names.contains ("LocationX") || names.contains ("Location"))
            names.addArray ({ "R", "Theta", "Phi", "WidthOffset", "LocationX", "LocationY", "LocationZ" });
        if (names.contains ("ChannelGain") || names.contains ("ChannelGaindB"))
            names.addArray ({ "ChannelGain", "ChannelGaindB" });

        // The groups above may repeat names that the client sent: ChannelGain alone becomes
        // ChannelGain, ChannelGain, ChannelGaindB and is reduced to two. The comparison is
        // case-sensitive.
        names.removeDuplicates (false);
        userList->addRecallSafeSettings (names);
        return true;
    }

    if (c.isUnder ("/VORNAgorvel/control/AddRecallSafeSettings"))
    {
        if (! refuseWithoutRights (c, showMode))
            for (size_t i = 0; argumentAt (m, i) != nullptr; ++i)
            {
                // Arguments that are neither int nor string are skipped here and do not end the
                // list, unlike in RecallSafeSettings.
                auto* a = argumentAt (m, i);
                if (isIntArgument (a))
                    userList->addRecallSafeScope ((int) a->intValue);
                else if (isStringArgument (a))
                    userList->addRecallSafeSetting (juce::String::fromUTF8 (a->text.c_str()));
            }
        return true;
    }

    if (c.isUnder ("/VORNAgorvel/control/RecallScopeSettings"))
    {
        if (! refuseWithoutRights (c, showMode))
        {
            userList->clearRecallSafeMixes();
            for (size_t i = 0; isIntArgument (argumentAt (m, i)); ++i)
                userList->addRecallSafeMix ((int) argumentAt (m, i)->intValue);
        }
        return true;
    }

    return false;
}

//==============================================================================
void RscOSCDeviceListAdvanced::disconnectDevice (DispatchContext& c)
{
    // The record goes as a silent one would, without waiting for its time-out.
    {
        // The write lock covers both finding and erasing the entry. If it cannot be had within a
        // second the record stays in the list and c.disconnected is not set.
        const WriteLockTryGuard guard (lock, 1000);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            return;
        }

        const auto it = std::find_if (entries.begin(), entries.end(),
                                      [&] (const EntryPtr& e) { return e->device == c.record; });
        if (it == entries.end())
            return;

        // Copied before the erase, which invalidates the iterator. The copy keeps the entry alive
        // until it moves to devicesToDelete.
        auto entry = *it;
        entries.erase (it);
        entry->device->setRemovedFromList();
        entry->deleteAt = juce::Time::currentTimeMillis() + (juce::int64) VornaTime::getTestOffset() + zombieDelayMs;

        // Taken while the list lock is still held. Code that needs both locks must keep this
        // order, or two threads could block each other.
        const juce::ScopedLock sl (devicesToDeleteLock);
        devicesToDelete.push_back (std::move (entry));
    }

    c.disconnected = true;
}

void RscOSCDeviceListAdvanced::addDeviceCommand (DispatchContext& c)
{
    auto* const userList = getUserList();
    const auto& m = c.message;
    // Argument 1 is the address, argument 2 the port and argument 0 the name. Without a port the
    // default client port is used.
    const juce::IPAddress target (stringAt (m, 1));
    const int port = intAt (m, 2, getDefaultClientPort());

    auto* firstUser = userList != nullptr ? userList->getUser (0) : nullptr;
    auto device = std::make_shared<RscOSCDevice> (target, port, stringAt (m, 0), ClientIdentity::kindApp, firstUser);
    device->setUserList (userList);
    device->setWantsRelayedMessages (true);

    // Only the local application may add a client that never times out.
    device->setTimeoutEnabled (! isLocalClient (c));
    addDevice (std::move (device));
}

void RscOSCDeviceListAdvanced::storeDefaultSettings (DispatchContext& c)
{
    auto* const userList = getUserList();
    if (userList == nullptr)
        return;

    // An int selects the mix by number and a string goes through the deprecated lookup by name.
    // With any other argument user stays null and the stored defaults are left alone.
    RscUser* user = nullptr;
    if (isIntArgument (argumentAt (c.message, 0)))
    {
        user = userList->getUserForMix (intAt (c.message, 0, 0), false);
    }
    else if (isStringArgument (argumentAt (c.message, 0)))
    {
        VornaLog::write ("WARNING: Depreceated call " + juce::String (__FILE__).fromLastOccurrenceOf ("/", false, false)
                         + ":" + juce::String (__LINE__));
        user = userList->getUserDeprecated (stringAt (c.message, 0), true);
    }

    if (user == nullptr)
        return;

    // loadDefaultSettings looks for the child elements written here, ChannelSettingsList and
    // Groups, so the names have to match on both sides.
    juce::XmlElement defaults ("DefaultSettings");
    user->getChannelSettingsList().writeToXml (&defaults, 100, 0, 0);
    user->writeGroupsToXml (&defaults, 100, "Groups", 0, 0);
    userList->setDefaultUserSettings (defaults);
}

void RscOSCDeviceListAdvanced::applySettingsToAllUsers (DispatchContext& c)
{
    auto* const userList = getUserList();
    const auto& m = c.message;
    // Argument 0 is the XML text. An optional bool at position 1 is stepped over, so the
    // recall-safe keyword may stand at position 1 or 2.
    size_t i = 1;
    if (isBoolArgument (argumentAt (m, i)))
        ++i;

    juce::StringArray recallSafe;
    if (stringAt (m, i) == "RecallSafeOptions")
        for (++i; isStringArgument (argumentAt (m, i)); ++i)
            recallSafe.add (stringAt (m, i));

    auto element = parseUntrustedXml (stringAt (m, 0), "Settings XML");
    if (element == nullptr)
        element = std::make_unique<juce::XmlElement> ("User");

    // Checked once for all mixes; a client's element is held to a client's counts.
    if (! RscUser::checkUserElementCounts (*element, recallSafe, "Settings XML"))
        return;

    // The extra word goes into a copy, so recallSafe still holds just what the client named when
    // the confirmation text is chosen below.
    auto exclusions = recallSafe;
    exclusions.add (RscUser::fromClientWord);

    // The outputs are counted from 1 and the users from 0: UserOutput:3 leaves getUser (2)
    // untouched.
    for (int p = 1; p <= userList->size(); ++p)
        if (! recallSafe.contains ("UserOutput:" + juce::String (p)))
            if (auto* user = userList->getUser (p - 1))
                user->loadFromXml (element.get(), exclusions, userList);

    userList->unlinkSecondStereoChannels();
    scheduleUserListBroadcast (true, false, false, true);

    // The mixes are changed by now. A sender that has no record in the list simply gets no
    // confirmation.
    if (! hasDevice (c.key))
        return;

    // Index together with PhaseInvert is reported as a META data change, Index alone as a change
    // with recall safes, and anything else as a plain one.
    juce::String text ("Mix settings applied to ALL mixes.");
    if (recallSafe.contains ("Index"))
        text = recallSafe.contains ("PhaseInvert") ? "META data applied to ALL mixes."
                                                   : "Mix settings applied to ALL mixes with Recall Safes.";
    c.record->sendConfirmation (text, 1);
}

void RscOSCDeviceListAdvanced::loadDefaultSettings (DispatchContext& c)
{
    auto* const userList = getUserList();
    if (userList == nullptr)
        return;

    // The defaults are stored under another root, so their two parts are copied below a new User
    // element. They must be copies, because addChildElement takes ownership of what it is given.
    juce::XmlElement element ("User");
    if (auto* defaults = userList->getDefaultSettings())
        for (auto* tag : { "ChannelSettingsList", "Groups" })
            if (auto* child = defaults->getChildByName (tag))
                element.addChildElement (new juce::XmlElement (*child));

    if (auto* user = c.record->getUserOfDevice())
        user->loadFromXml (&element, {}, userList);

    // The sender gets its new values by running its own message again as a user info request; the
    // other clients are served by the scheduled broadcast.
    auto request = copyOscMessageWithAddress (OscAddresses::userRequestUserInfo.getText(), c.message);
    handleOSC (c.source, request, OscAddresses::userRequestUserInfo, c.relayed);
    scheduleUserListBroadcast (true, false, false, true);
}

void RscOSCDeviceListAdvanced::recallSnapshotCommand (DispatchContext& c, int kind)
{
    auto* const userList = getUserList();
    const auto& m = c.message;
    const auto started = VornaTime::getMillisecondCounter();

    // Kinds: 0 by id, 1 by index, 2 first, 3 next, 4 previous. The options are applied before the
    // recall, which is meant to respect them. For kinds 0 and 1 they start at argument 1, behind
    // the id or index; the others have no such argument and start at 0.
    switch (kind)
    {
        case 0:
            applyRecallOptions (m, 1, *userList, true, false);
            VornaLog::write ("DEBUG: Recalling Snapshot with id: " + juce::String (intAt (m, 0, -1)));
            userList->recallSnapshotById (intAt (m, 0, -1));
            break;

        case 1:
            applyRecallOptions (m, 1, *userList, true, false);
            VornaLog::write ("DEBUG: Recalling Snapshot with index: " + juce::String (intAt (m, 0, -1)));
            userList->recallSnapshot (intAt (m, 0, -1), false);
            break;

        case 2:
            applyRecallOptions (m, 0, *userList, false, true);
            userList->recallSnapshot (0, false);
            // The first snapshot schedules its own broadcast and returns, so it does not pass
            // through afterRecall and its flush.
            scheduleUserListBroadcast (true, false, true, true);
            logIfSlow (started, slowCommandMs, __FILE__, __LINE__);
            return;

        default:
            applyRecallOptions (m, 0, *userList, false, true);
            // Kind 3 steps by 1 and kind 4 by -1.
            userList->recallSnapshotRelative (kind == 3 ? 1 : -1, false);
            logIfSlow (started, slowStepMs, __FILE__, __LINE__);
            break;
    }

    afterRecall (c);

    // Only the previous recall is measured a second time, now including afterRecall and against
    // the longer limit.
    if (kind == 4)
        logIfSlow (started, slowCommandMs, __FILE__, __LINE__);
}

void RscOSCDeviceListAdvanced::afterRecall (DispatchContext&)
{
    // The broadcast that follows carries the complete new state.
    if (auto* sender = OscMsgSender::getInstance())
        if (sender->getNumQueued() > recallFlushThreshold)
            sender->flushOutgoingMessages();

    // Scheduled, not sent, so the messages of this broadcast are not in the queue when the flush
    // above looks at it. A queue of exactly 500 is left alone; 501 is flushed.
    scheduleUserListBroadcast (true, false, true, true);
}
