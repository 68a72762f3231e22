// The entry of a client record's parser: the long form under "/VORNAgorvel" (sensor and
// user commands) and the short commands under "/Vg" that are not per-user parameters.

#include "RscOSCDeviceParsing.h"

#include "ClientIdentity.h"
#include "RscOSCDeviceListAdvanced.h"

#include "messaging/AppSettings.h"
#include "messaging/OscAddresses.h"
#include "messaging/RscLockGuards.h"
#include "messaging/SerialNumbers.h"
#include "messaging/UntrustedXml.h"
#include "messaging/VornaLog.h"
#include "model/FaderLaw.h"
#include "model/RscUserList.h"

#include <algorithm>

using namespace RscOSCDeviceParsing;

namespace
{
    constexpr juce::uint32 channelLockMs = 2000;
    // Used when the hold message carries no integer; the result is still capped by
    // maxDiagnosticHoldMs.
    constexpr int defaultDiagnosticHoldMs = 60000;
    constexpr int holdStepMs = 100;
    constexpr float groupFloorDb = -80.0f;

    bool is (const OscAddress& address, const OscAddress& constant)
    {
        return address == constant;
    }

    // OSC addresses are printable ASCII. Anything else is no address of the namespace, and
    // its echo (a query answer repeats the address) would hand broken UTF-8 to the sender.
    bool isPrintableAscii (const std::string& text)
    {
        // The lower bound also excludes the space. Bytes from 0x80 up fail whether char is signed
        // (negative) or unsigned (above 0x7f). An empty text passes.
        return std::all_of (text.begin(), text.end(), [] (char c) { return c > 0x20 && c < 0x7f; });
    }

    // The first "User" element of a document: the root itself or its first descendant.
    const juce::XmlElement* findUserElement (const juce::XmlElement& root)
    {
        // The search is depth first in document order, so a "User" nested inside the first child
        // wins over one that is the second child. The pointer belongs to the document and must not
        // be used after it is destroyed.
        if (root.hasTagName ("User"))
            return &root;

        for (auto* child : root.getChildIterator())
            if (auto* found = findUserElement (*child))
                return found;

        return nullptr;
    }
}

float RscOSCDeviceParsing::getDefaultGroupStepDb()
{
    return getGroupGainStepDb();
}

// Filters the address, pins the lists and hands the message to the long or short form. False does
// not mean failure: queries and connection settings are fully served and still return false, while
// true is for messages that act on the shared model.
bool RscOSCDevice::handleMessage (const juce::String& source, const oscpkt::Message& message,
                                  const OscAddress& address, bool relayed, RscOSCDeviceList* ownerList,
                                  MessageList* pendingMessages)
{
    // Parsed by the address it was dispatched under: a relayed copy keeps "/Relayed" at the
    // end of its own address, which the receive path has already taken off.
    const auto text = address.getText().toStdString();
    if (! isPrintableAscii (text))
        return false;

    // Every user and channel list that the parse reaches stays alive until it ends.
    const RscUserList::ClientChangeHold usersHold (userList);
    // Without the hold the lists could be replaced during the parse, so the message is dropped
    // before anything has been changed.
    if (! usersHold.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return false;
    }

    ParseContext context { source, message, address, relayed, ownerList, pendingMessages, text };

    if (oscpkt::partialPatternMatch (text, "/VORNAgorvel"))
        return handleLongForm (context);

    if (! oscpkt::partialPatternMatch (text, "/Vg"))
        return false;

    return handleShortForm (context);
}

//==============================================================================
bool RscOSCDevice::handleLongForm (ParseContext& context)
{
    const auto& address = context.address;

    if (is (address, OscAddresses::controlConnectRequest))
        return false;

    auto* bound = getAddressedUser (&context.message);

    // A client with no user can do just two things here: get bound through its tracker name, or
    // ask for user info. The orientation message that does the binding is not applied itself; its
    // values are taken from the next one on.
    if (bound == nullptr)
    {
        if (is (address, OscAddresses::quaselOrientation) && userList != nullptr)
            setUser (userList->getUserByTracker (name));
        else if (is (address, OscAddresses::userRequestUserInfo))
        {
            // The flag is raised only while the reply is sent, then returns to what the client had
            // chosen. Asking once therefore does not subscribe the client to updates.
            const bool wanted = wantsUpdatesFlag.exchange (true);
            sendUserInfo();
            wantsUpdatesFlag = wanted;
        }

        return false;
    }

    // Reached only by clients with a user. A status message has no other effect than this, as it
    // is turned away further down.
    markSeen();
    Arguments args (context.message);

    if (is (address, OscAddresses::quaselOrientation))
    {
        // The device keeps its own copy of the four values in any case; the user takes them over
        // only if this device is the assigned tracker or is named "local".
        for (auto& value : orientation)
            value = args.popFloat();

        if (bound->getTracker() == name || name == "local")
            bound->setTrackerOrientation (orientation[0], orientation[1], orientation[2], orientation[3]);

        return true;
    }

    if (is (address, OscAddresses::quaselIgnorePitchAndRoll))
    {
        bound->setIgnorePitchAndRoll (args.popBool());
        bound->setChanged (true);
        return true;
    }

    if (is (address, OscAddresses::quaselStatus))
        return false;

    if (! oscpkt::partialPatternMatch (context.addressText, "/VORNAgorvel/user"))
        return false;

    return handleUserCommand (context, *bound);
}

// Compares the address with one command after another and reads that command's arguments from a
// shared cursor. Each pop moves the cursor, so the order of the pops is the order of the arguments
// in the message. Commands that name an unknown channel mostly return false without a change.
bool RscOSCDevice::handleUserCommand (ParseContext& context, RscUser& bound)
{
    const auto& address = context.address;
    auto& channels = bound.getChannelSettingsList();
    Arguments args (context.message);

    // The channel named by the first argument, and its partner when that has the higher number.
    const auto channelArgument = [&]() -> RscUsersChannelSettings* { return channels.getChannelByNumber (args.popInt()); };
    // Copies run only from the lower to the higher number. With 3 and 4 linked, a change to 3 is
    // copied to 4, but a change to 4 stays there, so the pair can be offset by moving the higher
    // one.
    const auto copyToHigherPartner = [&] (RscUsersChannelSettings& channel)
    {
        const int partner = channel.getLinkedStereoChannel();
        if (partner > channel.getInputChannel())
            channel.copyStereoPartnerSettings (channels.getChannelByNumber (partner));
    };

    if (is (address, OscAddresses::userMasterSlider))
    {
        const float position = args.popFloat();
        // Must be worked out before the setter runs, or the old level is lost. A repeated position
        // returns false.
        const bool changed = position != gainToFaderPosition (bound.getOutputLevel());
        bound.setOutputFaderPosition (position);
        return changed;
    }

    if (is (address, OscAddresses::userChannelFader))
    {
        auto* channel = channelArgument();
        const float position = args.popFloat();
        if (channel == nullptr)
            return false;

        // Compares the stored position before and after, not the argument, so a request that the
        // channel does not follow returns false.
        const float before = channel->getFaderPosition();
        channel->setFaderPosition (position);
        copyToHigherPartner (*channel);
        return before != channel->getFaderPosition();
    }

    if (is (address, OscAddresses::userChannelPosition) || is (address, OscAddresses::userRawChannelPosition))
    {
        auto* channel = channelArgument();
        // Declarators in one statement are initialised from left to right. Pops written directly
        // as function arguments would have no fixed order and could swap the coordinates.
        const float a = args.popFloat(), b = args.popFloat(), c = args.popFloat();
        if (channel == nullptr)
            return false;

        // The XY form is tied to the user's current head orientation. The raw form uses the
        // identity quaternion, so its coordinates are stored without any rotation.
        if (is (address, OscAddresses::userChannelPosition))
        {
            channel->setListenerOrientation (bound.getTrackerOrientation());
            channel->setPositionFromXY (a, b, c);
        }
        else
        {
            channel->setListenerOrientation (makeIdentityQuaternion());
            channel->setLocation (a, b, c);
        }

        return true;
    }

    if (is (address, OscAddresses::userGroupLevelUp) || is (address, OscAddresses::userGroupLevelDown))
    {
        const int group = args.popInt();
        const float step = args.popFloat();
        const float ceiling = args.optionalFloat (1.0f);

        // Both commands send a step that is taken as positive for its direction: a step of 3 is
        // passed as 3 for up and as -3 for down. The ceiling is 1 dB unless a third argument gives
        // another; only the upward call takes the -80 dB floor.
        if (is (address, OscAddresses::userGroupLevelUp))
            channels.stepGroupGainDb (group, step, ceiling, groupFloorDb);
        else
            channels.adjustGroupGainDb (group, -step, ceiling, true);

        return true;
    }

    if (is (address, OscAddresses::userGroupSolo) || is (address, OscAddresses::userGroupMute))
    {
        const int group = args.popInt();
        const bool on = args.popBool();

        if (is (address, OscAddresses::userGroupSolo))
            channels.setGroupSolo (group, on);
        else
            channels.setGroupMute (group, on);

        return true;
    }

    if (is (address, OscAddresses::userClearSolo))
    {
        bound.clearAllSolo();
        return true;
    }

    if (is (address, OscAddresses::userWantsMeterUpdates))
    {
        // A setting of this connection and not of the mix, so the result is false.
        wantsUpdatesFlag = args.popBool();
        return false;
    }

    if (is (address, OscAddresses::userKeepMeAlive))
    {
        sendUserInfo();
        return false;
    }

    if (is (address, OscAddresses::userRequestUserInfo))
    {
        const bool wanted = wantsUpdatesFlag.exchange (true);
        sendUserInfo();
        wantsUpdatesFlag = wanted;
        return false;
    }

    if (is (address, OscAddresses::userChannelSettingsXML))
    {
        // The channel number has to be popped before the XML text, which is the second argument.
        // Both are read before either is tested.
        auto* channel = channelArgument();
        const auto xml = parseUntrustedXml (args.popString(), "Channel XML");
        if (channel == nullptr || xml == nullptr)
            return false;

        {
            // The inner block releases the read lock before sortByIndex() changes the order of the
            // list.
            const ReadLockTryGuard guard (channels.getListLock(), channelLockMs);
            if (! guard.isEntered())
            {
                VORNA_LOG_TIMEOUT ("CRITICAL: ");
                return false;
            }

            // A root with child elements is treated as a wrapper and its first child is loaded; a
            // root without any is loaded itself.
            const auto* first = xml->getFirstChildElement() != nullptr ? xml->getFirstChildElement() : xml.get();
            channel->loadFromXml (first, {}, userList);
        }

        channels.sortByIndex();
        return true;
    }

    if (is (address, OscAddresses::userUserXML))
    {
        const auto xml = parseUntrustedXml (args.popString(), "User XML");
        const bool recallSafe = args.optionalBool (false);
        const bool confirm = args.optionalBool (false);

        // These names are excluded from every XML a client sends. The client can add further names
        // but has no means of removing one.
        juce::StringArray exclusions { "ChannelPeakGaindB", "MasterPeakGaindB", RscUser::fromClientWord };
        // The strings after the marker word are all taken as exclusions, up to the first argument
        // that is not a string. With any other word in its place the rest is ignored.
        if (args.nextIsString() && args.popString() == "RecallSafeOptions")
            while (args.nextIsString())
                exclusions.add (args.popString());

        // The element points into xml, which therefore has to live until loadFromXml() has
        // returned.
        const auto* element = xml != nullptr ? findUserElement (*xml) : nullptr;
        if (element == nullptr)
            return false;

        bound.loadFromXml (element, exclusions, userList);

        // For mix 3 the entry reads "UserOutput:3".
        if (recallSafe && userList != nullptr)
            userList->addRecallSafeSetting ("UserOutput:" + juce::String (bound.getMixNumber()));

        if (confirm)
            sendConfirmation ("Mix settings applied this THIS mix.", 1);

        return true;
    }

    if (is (address, OscAddresses::userDeviceWantsRelayedMessages))
    {
        wantsRelayedMessagesFlag = args.popBool();
        return false;
    }

    if (is (address, OscAddresses::userChannelMute) || is (address, OscAddresses::userChannelSolo)
        || is (address, OscAddresses::userChannelVisible))
    {
        // Mute, solo and visible share one layout, channel number then flag, which is why they are
        // read together and told apart afterwards.
        auto* channel = channelArgument();
        const bool on = args.popBool();
        if (channel == nullptr)
            return false;

        if (is (address, OscAddresses::userChannelMute))
            channel->setMuteFlag (on);
        else if (is (address, OscAddresses::userChannelSolo))
            channel->setSoloFlag (on);
        else
            channel->setVisible (on);

        copyToHigherPartner (*channel);
        return true;
    }

    if (is (address, OscAddresses::userChannelFilter))
    {
        const int channel = args.popInt(), band = args.popInt();
        const auto type = args.popString();
        const float c1 = args.popFloat(), c2 = args.popFloat(), c3 = args.popFloat();
        const int templateId = args.popInt();
        const float root = args.popFloat(), intensity = args.popFloat();

        if (userList == nullptr)
            return false;

        // The band is set through the user list and no mix number is passed, unlike the output
        // filter below, which belongs to the bound user.
        userList->setChannelFilterBand (channel, band, type, c1, c2, c3, templateId, root, intensity);
        return true;
    }

    if (is (address, OscAddresses::userOutputFilter))
    {
        const int band = args.popInt();
        const auto type = args.popString();
        const float c1 = args.popFloat(), c2 = args.popFloat(), c3 = args.popFloat();
        const int templateId = args.popInt();
        const float root = args.popFloat(), intensity = args.popFloat();
        bound.setUserFilterBand (band, type, c1, c2, c3, templateId, root, intensity);
        return true;
    }

    if (is (address, OscAddresses::userChannelPhaseInvert))
    {
        auto* channel = channelArgument();
        // A message without the flag means "invert".
        const bool on = args.optionalBool (true);
        if (channel == nullptr)
            return false;

        channel->setPhaseInvert (on);
        VornaLog::write ("DEBUG: Phase invert for User " + juce::String (bound.getMixNumber()) + " Channel "
                         + juce::String (channel->getInputChannel()) + " : " + (on ? "1" : "0"));
        copyToHigherPartner (*channel);
        return true;
    }

    if (is (address, OscAddresses::userOutputPhaseInvert))
    {
        const bool on = args.optionalBool (true);
        bound.setPhaseInvert (on);
        VornaLog::write ("DEBUG: Phase invert for Output " + juce::String (bound.getMixNumber()) + " "
                         + (on ? "1" : "0"));
        return true;
    }

    if (is (address, OscAddresses::userChannelStereoMode))
    {
        auto* channel = channelArgument();
        const bool linked = args.popBool();
        // The partner number is required even for unlinking, though its value is then not used to
        // find the other side.
        if (channel == nullptr || ! args.nextIsInt())
            return false;

        const int partner = args.popInt();
        // Read before the link is changed, because unlinking needs the old partner. If 3 is linked
        // to 4 and the message is "3, false, 0", channel 4 is found through this value and
        // released too.
        const int previous = channel->getLinkedStereoChannel();
        channel->setLinkedStereoChannel (linked, partner, &channels);

        if (auto* other = channels.getChannelByNumber (linked ? partner : previous))
        {
            // Guards against a channel named as its own partner. On linking, the named channel is
            // the source of the copy, even if it has the higher number, so this differs from
            // copyToHigherPartner.
            if (other != channel)
            {
                other->setLinkedStereoChannel (linked, channel->getInputChannel(), &channels);
                if (linked)
                    channel->copyStereoPartnerSettings (other);
            }
        }

        return true;
    }

    if (is (address, OscAddresses::userMode))
    {
        bound.setMode (args.popInt());
        return true;
    }

    if (is (address, OscAddresses::userChangeHRTF))
    {
        bound.setBinauralType (args.popString());
        return true;
    }

    if (is (address, OscAddresses::userSwitchChannelOrder))
    {
        const int channel = args.popInt(), index = args.popInt();
        // Without a third argument the group is passed as -1.
        channels.setChannelIndexAndGroup (channel, index, args.optionalInt (-1));
        return true;
    }

    if (is (address, OscAddresses::userAppendChannelToGroup))
    {
        const int channel = args.popInt(), group = args.popInt();
        channels.moveChannelToGroup (channel, group);
        channels.sortByIndex();
        return true;
    }

    if (is (address, OscAddresses::userUpdateChannelOrder))
    {
        // Reads records of four integers. With nine integers, two records are applied and the
        // ninth is left unread.
        while (args.nextIsInt() && args.remaining() >= 4)
        {
            const int number = args.popInt(), index = args.popInt(), group = args.popInt(), partner = args.popInt();
            // All four values are popped before the lookup, so an unknown channel does not shift
            // the records after it. A partner of 0 or less unlinks the channel.
            if (auto* channel = channels.getChannelByNumber (number))
            {
                channel->setIndex (index);
                channel->setGroup (group);
                channel->setLinkedStereoChannel (partner > 0, partner, &channels);
            }
        }

        // Sorted once at the end, since indexes may be duplicated while only some of the channels
        // have their new one.
        channels.sortByIndex();
        return true;
    }

    if (is (address, OscAddresses::userChangeHardwareChannel))
    {
        auto* a = channelArgument();
        auto* b = channelArgument();
        if (a == nullptr || b == nullptr)
            return false;

        // Both numbers are saved before either is written; otherwise the second channel would get
        // its own number back. Channels on inputs 2 and 5 end up on 5 and 2 and keep their other
        // settings.
        const int inputA = a->getInputChannel(), inputB = b->getInputChannel();
        a->setInputChannel (inputB);
        b->setInputChannel (inputA);
        return true;
    }

    if (is (address, OscAddresses::userChangeGroupID))
    {
        auto* channel = channelArgument();
        const int group = args.popInt();
        if (channel == nullptr)
            return false;

        channel->setGroup (group);
        return true;
    }

    if (is (address, OscAddresses::userIconSelect))
    {
        const auto icon = args.popString();
        // Choosing the same icon again returns false and does not mark the user list as changed.
        if (icon == bound.getIcon())
            return false;

        bound.setIcon (icon);
        if (userList != nullptr)
            userList->setUserListChanged (true);
        return true;
    }

    if (is (address, OscAddresses::userGroupSettings))
    {
        const int group = args.popInt();
        const auto groupName = args.popString(), icon = args.popString(), colour = args.popString();
        bound.setGroupName (group, groupName);
        bound.setGroupIcon (group, icon);
        bound.setGroupColour (group, colour);
        return true;
    }

    if (is (address, OscAddresses::userLinkMonitorOutput))
        return applyLinkMonitorOutput (bound, args.popInt());

    return false;
}

// Mix 0 undoes the link on both sides, the user's own mix number clears only its own link, and
// another number makes that mix follow this one. For user 2, a value of 5 sets the link of mix 5
// to 2 and leaves the link of mix 2 as it is.
bool RscOSCDevice::applyLinkMonitorOutput (RscUser& bound, int mix)
{
    if (userList == nullptr)
    {
        VornaLog::write ("DEBUG: No userlist!");
        return false;
    }

    // Both users are marked and refreshed before the channel filters, which are refreshed once for
    // the pair. The lambda uses userList without a test, so it must stay below the null check.
    const auto resetFilters = [this] (RscUser& a, RscUser* b)
    {
        a.setChangedRecursive (true);
        a.refreshUserFilters();

        if (b != nullptr)
        {
            b->setChangedRecursive (true);
            b->refreshUserFilters();
        }

        userList->refreshChannelFilters();
    };

    const int own = bound.getMixNumber();

    if (mix == 0 || mix == own)
    {
        RscUser* other = nullptr;

        if (mix == 0)
        {
            if (bound.hasLinkedMix())
                other = userList->getUserForMix (bound.getLinkedMix(), false, {});

            // A user that follows this one takes precedence over the one this user is linked to.
            // Both lookups need the links as they were, so they come before the links are cleared.
            if (auto* follower = userList->getUserLinkedToMix (own))
                other = follower;

            if (other != nullptr && other != &bound)
                other->setLinkedMix (0);
        }

        bound.setLinkedMix (0);
        // A user linked to itself is passed once, so that it is not refreshed twice.
        resetFilters (bound, other != &bound ? other : nullptr);
    }
    else if (auto* target = userList->getUserForMix (mix, false, {}))
    {
        target->setLinkedMix (own);
        resetFilters (bound, target);
    }

    userList->setUserListChanged (true);
    return true;
}

//==============================================================================
void RscOSCDevice::holdForDiagnostics (const ParseContext& context)
{
    // Only the local application may stall a worker thread.
    if (! RscOSCDeviceListAdvanced::isLocalClient (this, ClientIdentity::parseSourceAddress (context.source)))
    {
        VornaLog::write ("WARNING: Ignoring diagnostic hold from " + getIpAddress().toString());
        return;
    }

    Arguments args (context.message);
    const int wanted = args.nextIsInt() ? args.popInt() : defaultDiagnosticHoldMs;
    // Negative requests become 0, and the loop below then does not sleep at all.
    const int holdMs = juce::jlimit (0, maxDiagnosticHoldMs, wanted);

    // Sleeps in slices of at most 100 ms; a hold of 250 ms is 100, 100 and 50.
    for (int held = 0; held < holdMs; held += holdStepMs)
        juce::Thread::sleep (juce::jmin (holdStepMs, holdMs - held));
}

bool RscOSCDevice::handleShortForm (ParseContext& context)
{
    const auto& address = context.address;
    const auto& text = context.addressText;
    Arguments args (context.message);

    // Has to come before the "/Vg/ui" prefix test, which would also match this address and send it
    // to handleUserNamespace().
    if (text == "/Vg/ui/deadLock")
    {
        holdForDiagnostics (context);
        return false;
    }

    if (oscpkt::partialPatternMatch (text, "/Vg/ui"))
        return handleUserNamespace (context);

    if (is (address, OscAddresses::shortQ))
    {
        sendsOrientation = true;
        // The identity quaternion, meaning no rotation, stays in place when fewer than three
        // arguments arrive.
        float q[4] = { 1.0f, 0.0f, 0.0f, 0.0f };

        if (args.size() >= 3)
            for (auto& value : q)
                value = args.popFloat();

        if (userList != nullptr)
        {
            // Reaches each user whose tracker is this device, so one tracker can serve several
            // mixes and the device needs no user of its own.
            for (int i = 0, n = userList->size(); i < n; ++i)
                if (auto* u = userList->getUser (i))
                    if (u->getTracker() == name)
                        u->setTrackerOrientation (q[0], q[1], q[2], q[3]);
        }

        setClientType ("vorna:quasel");
        return false;
    }

    if (text == "/Vg/serial")
    {
        oscpkt::Message answer (toQueryAddress (text));
        answer.pushStr (getOwnSerial().toStdString());
        sendMessage (answer, false, false);
        return false;
    }

    if (is (address, OscAddresses::shortRequestAll))
    {
        oscpkt::Message serial ("/Vq/serial");
        serial.pushStr (getOwnSerial().toStdString());
        sendMessage (serial, false, false);

        if (userList != nullptr)
        {
            // The messages of all users are gathered first and sent as one batch, after the serial
            // number.
            MessageList batch;
            for (int i = 0, n = userList->size(); i < n; ++i)
                if (auto* u = userList->getUser (i))
                    u->appendNameAndChannelMessages (batch);

            sendMessages (std::move (batch), false, false, 0);
        }

        return false;
    }

    if (is (address, OscAddresses::shortScribbleAllMappedChOn))
    {
        const bool on = args.popBool();
        const int mix = args.popInt();

        if (userList == nullptr)
            return false;

        // Any negative mix is passed as -1.
        auto messages = userList->applyRemoteChannelVisibility (on, mix >= 0 ? mix : -1);

        if (context.pending != nullptr)
        {
            // The client gets the resulting messages directly, and the same ones are queued for
            // the others. They are passed without std::move because the loop still needs them.
            sendMessages (messages, false, false, 0);
            for (auto& m : messages)
                context.addPending (m);
        }

        return ! messages.empty();
    }

    return false;
}
