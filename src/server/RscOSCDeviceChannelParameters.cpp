// The channel branch of the per-user namespace: "/Vg/ui/" + user + "/ch/" + channel + "/"
// + parameter sets or asks one parameter of one channel of a mix.

#include "RscOSCDeviceParsing.h"

#include "RscOSCDeviceList.h"
#include "messaging/OscMessageText.h"
#include "messaging/RscLockGuards.h"
#include "messaging/UserChannelMessages.h"
#include "messaging/VornaLog.h"
#include "model/RscUserList.h"
#include "messaging/ClientModes.h"

using namespace ClientModes;

using namespace RscOSCDeviceParsing;

namespace
{
    constexpr juce::uint32 channelLockMs = 2000;
    constexpr float epsilon = 1.0e-4f;
    constexpr float soloAndMuteThresholdDb = -80.0f;
    constexpr float silentGainDb = -130.0f;
    constexpr int lowestModeForAutoUnmute = 40;
    constexpr int hiddenByFlag = 90;
    const char* const consoleLinkText
        = "There is a device with activated Console Link. Stereo linking is unavailable to other devices.";

    bool near (float a, float b)
    {
        return std::abs (a - b) < epsilon;
    }

    // Scope of the "all users" forms of "name" and "stereo": 1 every user, 2 the users
    // whose output is mapped to a console channel, 3 those whose output is not.
    bool isInScope (RscUserList& list, RscUser& user, int scope)
    {
        // Entries at or above noRemoteLink mean no console channel. A scope other than 2 or 3 lets
        // each user through.
        const bool mapped = list.getOutputMapEntry (user.getMixNumber()) < RscUserList::noRemoteLink;
        return scope == 2 ? mapped : (scope == 3 ? ! mapped : true);
    }
}

// Finds the channel and its stereo partner, lets applyChannelParameter do the work and then brings
// the pair into line. A pair is controlled through its primary channel. The result tells whether
// the mix changed, so queries and refused changes return false.
bool RscOSCDevice::handleChannelParameter (ParseContext& context, RscUser& user, const juce::String& path)
{
    // path: "/ch/" + channel + "/" + parameter
    const auto tail = path.fromFirstOccurrenceOf ("/ch/", false, false);
    // Only the first slash ends the channel number, and later ones stay in the parameter:
    // "/ch/5/inputFilter/2" gives 5 and "inputFilter/2".
    const auto numberText = tail.upToFirstOccurrenceOf ("/", false, false);
    const auto parameter = tail.fromFirstOccurrenceOf ("/", false, false);
    const int number = numberText.containsOnly ("0123456789") ? numberText.getIntValue() : 0;

    auto& channels = user.getChannelSettingsList();
    RscUsersChannelSettings* channel = nullptr;

    // Held to the end: the channel and its partner outlive the change, and no other thread
    // reads them while it is made.
    const auto channelsHold = channels.holdChannelsForChange (channelLockMs);
    if (! channelsHold.isEntered())
    {
        // Nothing was changed, so nothing may be relayed as if it had been.
        VornaLog::write ("CRITICAL: I will need to skip processing " + oscMessageToLogString (context.message));
        return false;
    }

    if (numberText.isNotEmpty())
        channel = channels.getChannelByNumber (number);

    const auto& message = context.message;

    // Four parameters are answered as for a silent channel (-120 dB, blank name, muted, not
    // soloed), whether the message asked or set. Others get no answer.
    if (channel == nullptr)
    {
        if (parameter == "gaindB")
            replyAtQueryAddress (message, [] (oscpkt::Message& m) { m.pushFloat (-120.0f); });
        else if (parameter == "name")
            replyAtQueryAddress (message, [] (oscpkt::Message& m) { m.pushStr (" "); });
        else if (parameter == "mute")
            replyAtQueryAddress (message, [] (oscpkt::Message& m) { m.pushBool (true); });
        else if (parameter == "solo")
            replyAtQueryAddress (message, [] (oscpkt::Message& m) { m.pushBool (false); });

        return false;
    }

    const int partnerNumber = channel->getLinkedStereoChannel();
    // A link to itself or to a channel that is not found counts as having no partner, and a
    // channel without partner counts as primary.
    auto* partner = partnerNumber > 0 && partnerNumber != number ? channels.getChannelByNumber (partnerNumber) : nullptr;
    const bool primary = partner == nullptr || channel->isPrimaryOfPair();

    bool changed = false;
    // The other half of a pair takes only parameters that begin with "stereo", so its link can
    // still be asked for or changed; anything else sent to it is dropped without an answer. It
    // gets a null partner, since only the primary writes to both halves.
    if (primary || parameter.startsWith ("stereo"))
        changed = applyChannelParameter (context, user, *channel, primary ? partner : nullptr, parameter);

    if (partner != nullptr && primary)
        channel->copyStereoPartnerSettings (partner);

    return changed;
}

// The usual pattern of a branch: a message without a value is a query, answered at its own address
// and reported as no change; otherwise the value is taken and applied, and true reports a change.
// Some setters report true without comparing. partner is null unless channel is the primary of a
// pair; branches that write to it keep the two halves equal or mirrored.
bool RscOSCDevice::applyChannelParameter (ParseContext& context, RscUser& user, RscUsersChannelSettings& channel,
                                          RscUsersChannelSettings* partner, const juce::String& parameter)
{
    // The pops consume the arguments in the order in which the message carries them, so the order
    // of the pops below is part of the protocol.
    Arguments args (context.message);
    const auto& message = context.message;
    const int mix = user.getMixNumber();
    const int input = channel.getInputChannel();
    auto& channels = user.getChannelSettingsList();

    const auto answerFloat = [&] (float v) { replyAtQueryAddress (message, [v] (oscpkt::Message& m) { m.pushFloat (v); }); };
    const auto answerInt = [&] (int v) { replyAtQueryAddress (message, [v] (oscpkt::Message& m) { m.pushInt32 (v); }); };
    const auto answerBool = [&] (bool v) { replyAtQueryAddress (message, [v] (oscpkt::Message& m) { m.pushBool (v); }); };
    const auto answerText = [&] (const juce::String& v)
    {
        replyAtQueryAddress (message, [&v] (oscpkt::Message& m) { m.pushStr (v.toStdString()); });
    };
    // A change that the other peers learn from pendingMessages and this peer from its echo.
    const auto relayAndEcho = [&] (const oscpkt::Message& m)
    {
        context.addPending (m);
        sendMessage (m, false, false);
    };
    const auto popFlagOrToggle = [&] (bool current)
    {
        // -1 toggles, 1 and above switches on, other integers switch off. For a muted channel -1
        // and 0 both give off, while 1 leaves it muted.
        if (args.nextIsInt())
        {
            const int v = args.popInt();
            return v == -1 ? ! current : v >= 1;
        }
        return args.popBool();
    };

    if (parameter == "modeVisible")
    {
        if (args.isNumberQuery())
            return answerInt (channel.getEffectiveChannelMode()), false;

        const int mode = args.popInt();
        const bool visible = mode >= 1;
        bool changed = false;

        if (visible != channel.isVisible())
        {
            // The visibility change is fed back through handleMessage as a message of its own, so
            // it takes the same route, with the same source and pending list, as if the peer had
            // sent it. Mode 0 asks to hide, modes from 1 up ask to show.
            const auto visibleMessage = makeChannelVisibleMessage (mix, input, visible);
            changed = handleMessage (context.source, visibleMessage, OscAddress (visibleMessage.addressPattern()),
                                     context.relayed, context.ownerList, context.pending);
        }

        const int before = channel.getChannelMode();
        channel.setChannelMode (mode);
        return changed || before != channel.getChannelMode();
    }

    if (parameter == "hrtfStereoMix")
    {
        if (args.isNumberQuery())
            return answerFloat (channel.getHrtfStereoMix()), false;

        channel.setHrtfStereoMix (args.popFloat());
        return true;
    }

    if (parameter == "mode")
    {
        if (args.isNumberQuery())
            return answerInt (channel.getEffectiveChannelMode()), false;

        const int before = channel.getChannelMode();
        channel.setChannelMode (args.popInt());
        // Compared after the setter has run, so a value that leaves the stored mode as it was
        // counts as no change.
        if (before == channel.getChannelMode())
            return false;

        context.addPending (channel.makeVisibilityMessage (mix));
        context.addPending (channel.makeModeMessage (mix));
        return true;
    }

    if (parameter == "azi")
    {
        if (args.isNumberQuery())
            return answerFloat (channel.getAzimuthDegrees()), false;

        const float value = args.popFloat();
        const bool changed = ! near (value, channel.getAzimuthDegrees());

        // A pair in mode 2 pans in stereo from half a degree off centre: 0.4 switches this off,
        // -0.5 switches it on.
        if (partner != nullptr && channel.getChannelMode() == 2)
            channel.setStereoPanMode (std::abs (value) >= 0.5f);

        if (changed && channel.setAzimuthKeepingWidth (value))
        {
            // The azimuth goes back only when the channel stored something other than the value
            // asked for, as the peer would otherwise show a wrong position. The width is sent
            // whenever the setter reports success.
            if (! near (channel.getAzimuthDegrees(), value))
                relayAndEcho (channel.makeAzimuthMessage (mix));
            relayAndEcho (channel.makeWidthMessage (mix));
        }

        if (partner != nullptr)
        {
            // Copied even if the azimuth did not change, as the pan mode may just have been
            // switched above.
            partner->setStereoPanMode (channel.getStereoPanMode());

            if (changed)
            {
                // The halves share one azimuth and mirror the width: 30 on the primary becomes -30
                // on the partner.
                partner->setWidthDirect (-channel.getWidth());
                partner->setAzimuthDirect (channel.getAzimuthDegrees());
                context.addPending (partner->makeAzimuthMessage (mix));
                context.addPending (partner->makeWidthMessage (mix));
            }
        }

        return changed;
    }

    if (parameter == "ele")
    {
        if (args.isNumberQuery())
            return answerFloat (channel.getElevation()), false;

        const float value = args.popFloat();
        if (near (value, channel.getElevation()))
            return false;

        channel.setElevation (value);
        if (partner != nullptr)
            partner->setElevation (value);
        return true;
    }

    if (parameter == "width")
    {
        if (args.isNumberQuery())
            return answerFloat (partner != nullptr ? channel.getWidth() : 0.0f), false;

        const float value = args.popFloat();
        if (partner == nullptr && channel.getLinkedStereoChannel() <= 0)
            return false;

        const bool changed = ! near (value, channel.getWidth());
        if (changed)
        {
            const float azimuthBefore = channel.getAzimuthDegrees();
            channel.setWidth (value, std::abs (value) > 179.999f);

            // Setting the width can move the azimuth, and the stored width can differ from the
            // request. Each is sent on only in that case, so a plain change causes no echo.
            if (std::abs (channel.getAzimuthDegrees() - azimuthBefore) >= epsilon)
                relayAndEcho (channel.makeAzimuthMessage (mix));
            if (! near (channel.getWidth(), value))
                relayAndEcho (channel.makeWidthMessage (mix));
        }

        // Also corrects a partner whose width is no longer the mirror image, even when the
        // primary's own width stays the same.
        if (partner != nullptr && (changed || ! near (partner->getWidth(), -channel.getWidth())))
            partner->setWidthDirect (-channel.getWidth());

        return changed;
    }

    if (parameter == "tone")
    {
        if (args.isNumberQuery())
            return answerFloat (channel.getTone()), false;

        const float value = args.popFloat();
        channel.setTone (value);
        if (partner != nullptr)
            partner->setTone (value);
        return true;
    }

    if (parameter == "strip")
        return false;

    if (parameter == "remoteInput")
        return applyRemoteInput (context, user, channel);

    if (parameter == "gaindB")
    {
        if (args.isNumberQuery())
            return answerFloat (channel.getChannelGainDb()), false;

        const float beforeDb = channel.getChannelGainDb();
        const float gain = dbToGain (args.popFloat());
        if (gain == channel.getChannelGain())
            return false;

        channel.setChannelGain (gain);
        const float afterDb = channel.getChannelGainDb();

        // Crossing -80 dB undoes a flag that no longer fits the gain: going from -60 to -90 clears
        // solo, going from -90 to -20 clears mute. Both comparisons include -80 itself, so a gain
        // that stops exactly there has crossed.
        if (beforeDb >= soloAndMuteThresholdDb && afterDb <= soloAndMuteThresholdDb && channel.isSolo())
            relayAndEcho (channel.clearSolo (mix));
        else if (beforeDb <= soloAndMuteThresholdDb && afterDb >= soloAndMuteThresholdDb && channel.isMuted())
            relayAndEcho (channel.clearMute (mix));

        return true;
    }

    if (parameter == "incGaindB")
    {
        if (args.isNumberQuery())
            return false;

        const float before = channel.getChannelGain();
        // Adding decibels means multiplying the linear gain: a step of 6 roughly doubles it. A
        // gain of 0 stays 0 whatever the step.
        channel.setChannelGain (before * dbToGain (args.popFloat()));
        return before != channel.getChannelGain();
    }

    if (parameter == "gain")
    {
        if (args.isNumberQuery())
            return answerFloat (channel.getChannelGain()), false;

        const float before = channel.getChannelGain();
        channel.setChannelGain (args.popFloat());
        return before != channel.getChannelGain();
    }

    if (parameter == "mute" || parameter == "solo")
    {
        const bool isMute = parameter == "mute";
        const bool current = isMute ? channel.isMuted() : channel.isSolo();

        if (args.isNumberQuery())
            return answerBool (current), false;

        const bool on = popFlagOrToggle (current);
        if (isMute)
            channel.setMuteFlag (on);
        else
            channel.setSoloFlag (on);
        return on != current;
    }

    if (parameter == "hwChannelSwap")
    {
        if (args.isNumberQuery())
            return answerInt (input), false;

        const int other = args.popInt();
        const bool all = args.optionalBool (false);
        const auto swap = [input, other] (RscUser& u) { u.getChannelSettingsList().swapChannelNumbers (input, other); };

        // Swaps for this user alone unless forEachUser reports success. The two must not both run,
        // because a second swap of the same numbers would undo the first.
        if (! (all && forEachUser (swap)))
            swap (user);
        return true;
    }

    if (parameter == "grp")
    {
        if (args.isNumberQuery())
            return answerInt (channel.getGroup()), false;

        const int group = args.popInt();
        if (group == channel.getGroup() || group >= user.getGroupCount())
            return false;

        channels.moveChannelToGroup (input, group);
        return true;
    }

    if (parameter == "index")
    {
        if (args.isNumberQuery())
            return answerInt (channel.getIndex()), false;

        channels.setChannelIndexAndGroup (input, args.popInt(), -1);
        return true;
    }

    if (parameter == "visible")
    {
        if (args.isNumberQuery())
            return answerBool (channel.isVisible()), false;

        return applyChannelVisible (context, user, channel);
    }

    if (parameter == "hide")
    {
        if (args.isNumberQuery())
            return answerInt (channel.getHide()), false;

        // An integer is taken as the level itself; a boolean true stands for level 90 and false
        // for 0.
        const int level = args.nextIsInt() ? args.popInt() : (args.popBool() ? hiddenByFlag : 0);
        if (level == channel.getHide())
            return false;

        channel.setHide (level);
        return true;
    }

    if (parameter == "name")
    {
        // Here name is the member with this peer's own name, not the name of the channel.
        if (args.isTextQuery (name))
            return answerText (channel.getChannelName()), false;

        return applyChannelName (context, user, channel);
    }

    if (parameter == "icon" || parameter == "color")
    {
        const bool isIcon = parameter == "icon";
        const auto current = isIcon ? channel.getIcon() : channel.getColour();

        if (args.isTextQuery (name))
            return answerText (current), false;

        const auto text = args.popString();
        // An overlong text is refused and answered with the stored one, so the peer can show the
        // real value again.
        if (isTextTooLong (text))
            return answerText (current), false;

        if (text == current)
            return false;

        if (isIcon)
            channel.setIcon (text);
        else
            channel.setColour (text);
        return true;
    }

    if (parameter == "stereo")
        return applyChannelStereo (context, user, channel);

    // The band travels in the address ("inputFilter/" + band) and again as the first argument.
    if (parameter == "inputFilter" || parameter.startsWith ("inputFilter/"))
    {
        if (args.isNumberQuery() || userList == nullptr)
            return false;

        // Each value is popped in a declaration of its own because C++ does not fix the order in
        // which function arguments are evaluated; pops inside the call below could mix up the
        // values.
        const int band = args.popInt();
        const auto type = args.popString();
        const float c1 = args.popFloat(), c2 = args.popFloat(), c3 = args.popFloat();
        const int templateId = args.popInt();
        const float root = args.popFloat(), intensity = args.popFloat();

        userList->setChannelFilterBand (input, band, type, c1, c2, c3, templateId, root, intensity);
        if (partner != nullptr)
            userList->setChannelFilterBand (partner->getInputChannel(), band, type, c1, c2, c3, templateId, root,
                                            intensity);
        return true;
    }

    return false;
}

// Shows or hides a channel within the limit on listed channels. Only showing a hidden channel can
// be refused; hiding one, or showing one that is already visible, passes even when the mix is
// full.
bool RscOSCDevice::applyChannelVisible (ParseContext& context, RscUser& user, RscUsersChannelSettings& channel)
{
    Arguments args (context.message);
    const bool visible = args.popBoolLike();
    const int mix = user.getMixNumber();

    if (userList != nullptr && visible && ! channel.isVisible()
        && user.countListedChannels() >= getMaxActiveChannels())
    {
        // The model is full: the peer's view goes back to the channel's state, and the
        // request is tried again in two seconds.
        sendMessages ({ channel.makeVisibilityMessage (mix), channel.makeModeMessage (mix),
                        channel.makeSoloMessage (mix) },
                      false, false, 0);
        // DeviceCheck sends the request back to the engine only if a place is free by then;
        // otherwise it is dropped.
        SendMessages (mix, context.message);
        return false;
    }

    const bool before = channel.isVisible();
    channel.setVisible (visible);
    const bool after = channel.isVisible();

    // A channel that has just appeared, muted and at -130 dB or below, is unmuted for a peer whose
    // mode is above 40: mode 41 does it, mode 40 does not. This peer gets the message directly,
    // the others through the pending list.
    if (! before && after && channel.isMuted() && channel.getChannelGainDb() <= silentGainDb
        && userMode > lowestModeForAutoUnmute)
    {
        const auto unmute = channel.clearMute (mix);
        context.addPending (unmute);
        sendMessage (unmute, false, false);
    }

    if (before == after)
        return false;

    context.addPending (channel.makeModeMessage (mix));
    return true;
}

// Renames the channel in this mix or, with the second argument true, in the mixes that the third
// argument selects. Parsing starts again at the first argument, since the caller has only tested
// for a query.
bool RscOSCDevice::applyChannelName (ParseContext& context, RscUser& user, RscUsersChannelSettings& channel)
{
    Arguments args (context.message);
    const auto newName = args.popString();
    const bool all = args.optionalBool (false);
    const int scope = args.optionalInt (everyUserScope);

    if (isTextTooLong (newName))
    {
        const auto current = channel.getChannelName();
        replyAtQueryAddress (context.message, [&current] (oscpkt::Message& m) { m.pushStr (current.toStdString()); });
        return false;
    }

    if (! all || userList == nullptr)
    {
        if (newName == channel.getChannelName())
            return false;

        channel.setChannelName (newName);
        return true;
    }

    const int number = channel.getInputChannel();
    forEachUser ([&] (RscUser& u)
    {
        if (! isInScope (*userList, u, scope))
            return;

        auto& list = u.getChannelSettingsList();
        // Each list gets its own wait of 200 ms, so a busy mix is skipped and logged while the
        // others are still renamed.
        const ReadLockTryGuard guard (list.getListLock(), 200);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            return;
        }

        if (auto* c = list.getChannelByNumber (number))
            c->setChannelName (newName);
    });

    return true;
}

// Links the channel with a partner, or unlinks it when the number is negative. A message whose
// first argument is no integer is a query. With the second argument true, the other mixes in scope
// get the same link.
bool RscOSCDevice::applyChannelStereo (ParseContext& context, RscUser& user, RscUsersChannelSettings& channel)
{
    Arguments args (context.message);
    const auto& message = context.message;
    const int current = channel.getLinkedStereoChannel();
    const auto answerPartner = [&]
    {
        replyAtQueryAddress (message, [current] (oscpkt::Message& m) { m.pushInt32 (current); });
    };

    if (! args.nextIsInt())
        return answerPartner(), false;

    const int partner = args.popInt();
    const bool all = args.optionalBool (false);
    const int scope = args.optionalInt (everyUserScope);

    // With all set the request goes on even if this mix already has the link, as other mixes may
    // differ.
    if (partner == current && ! all)
        return false;

    // Refused for a peer below remoteMode while at least one remote client is counted and both
    // this input and this mix's output are mapped to console channels; with either side unmapped
    // the link is allowed. The peer gets the current partner back, so its view can return to it,
    // and then the explanation.
    if (userMode < remoteMode && context.ownerList != nullptr && userList != nullptr
        && context.ownerList->countRemoteClientsOfUser (remoteMode) > 0
        && userList->getInputMapEntry (channel.getInputChannel()) < RscUserList::noRemoteLink
        && userList->getOutputMapEntry (user.getMixNumber()) < RscUserList::noRemoteLink)
    {
        answerPartner();
        sendConfirmation (consoleLinkText, 1);
        return false;
    }

    channel.setLinkedStereoChannel (partner >= 0, partner, &user.getChannelSettingsList());

    if (all && userList != nullptr)
    {
        const int number = channel.getInputChannel();
        MessageList echoes;

        forEachUser ([&] (RscUser& u)
        {
            if (&u == &user || ! isInScope (*userList, u, scope))
                return;

            auto& list = u.getChannelSettingsList();
            if (auto* c = list.getChannelByNumber (number))
            {
                c->setLinkedStereoChannel (partner >= 0, partner, &list);
                echoes.push_back (c->makeStereoLinkMessage (u.getMixNumber(), false));
                if (auto* p = list.getChannelByNumber (partner))
                    echoes.push_back (p->makeStereoLinkMessage (u.getMixNumber(), false));
            }
        });

        if (! echoes.empty())
            sendMessages (std::move (echoes), false, false, 0);
    }

    return true;
}

// Maps the input to a console channel and can, in the same step, clear names and links and hide
// the channel. The map is held by the user list, not by one mix, so the follow-up work runs for
// the users that forEachUser visits and not just for the addressed one.
bool RscOSCDevice::applyRemoteInput (ParseContext& context, RscUser&, RscUsersChannelSettings& channel)
{
    Arguments args (context.message);
    if (args.isNumberQuery() || userList == nullptr)
        return false;

    const int requested = args.popInt();
    const bool clearNames = args.optionalBool (false);
    const bool hide = args.optionalBool (false);
    // 0 and negative numbers mean no console channel; 12 means console channel 12.
    const int consoleChannel = requested < 1 ? RscUserList::noRemoteLink : requested;
    const int input = channel.getInputChannel();

    if (userList->getInputMapEntry (input) != consoleChannel)
        userList->setInputMapEntry (input, consoleChannel, userList->getNumInputs());

    // Read back from the map and not taken from the request, so names are cleared only if the
    // input really has no console channel now.
    const bool unmapped = userList->getInputMapEntry (input) >= RscUserList::noRemoteLink;
    MessageList batch;

    forEachUser ([&] (RscUser& u)
    {
        auto& list = u.getChannelSettingsList();
        auto* c = list.getChannelByNumber (input);
        if (c == nullptr)
            return;

        const int mix = u.getMixNumber();
        // Looked up before the link is removed below; afterwards the channel's link number would
        // no longer lead to the partner.
        auto* p = c->getLinkedStereoChannel() > 0 ? list.getChannelByNumber (c->getLinkedStereoChannel()) : nullptr;

        if (clearNames && unmapped)
        {
            c->setChannelName ({});
            c->setLinkedStereoChannel (false, -1, &list);

            if (p != nullptr)
            {
                p->setChannelName ({});
                if (hide)
                    p->setHidden (true);
            }
        }

        if (hide)
            c->setHidden (true);

        // Link, name and visibility are reported whether or not they changed, so the peer's view
        // matches the model afterwards. A single channel adds three messages to the batch, a pair
        // six.
        for (auto* each : { c, p })
        {
            if (each == nullptr)
                continue;

            batch.push_back (each->makeStereoLinkMessage (mix, false));
            batch.push_back (each->makeNameMessage (mix, false));
            batch.push_back (each->makeVisibilityMessage (mix));
        }
    });

    if (! batch.empty())
        sendMessages (std::move (batch), false, false, 0);

    return true;
}
