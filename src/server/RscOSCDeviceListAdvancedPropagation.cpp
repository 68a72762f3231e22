/*
 * Works out what an incoming message means for the other clients and sends them the results. The
 * numbered steps run in order and share state through the DispatchContext: the first can only
 * clear handledLocally, the third can lower relayModeLimit, and the final relay reads both. In
 * between, messages are derived from the user model, so they carry the values in force after
 * parsing and not the sender's arguments. Relayed copies cause no derived gain, mute, solo or
 * position messages and are not passed on again. A lock timeout in the whole-user branch ends the
 * function early, so the later steps do not run.
 */
#include "RscOSCDeviceListAdvancedDispatch.h"

#include "ClientIdentity.h"
#include "messaging/OscAddresses.h"
#include "messaging/RscLockGuards.h"
#include "messaging/UserChannelMessages.h"
#include "messaging/VornaLog.h"
#include "model/RscUser.h"
#include "model/RscUserList.h"

namespace
{
    // Longest wait for the list lock in the whole-user branch. It is kept short because the
    // dispatching thread waits here.
    constexpr juce::uint32 wholeUserReadMs = 100;
    constexpr int anyVersionBound = 1000000000;
    constexpr int derivedGainVersionBound = 50111;
    // Together with highModes this selects who gets derived gain, mute and solo values: modes from
    // 50 up at any version, lower modes only within this version bound.
    constexpr int oldPositionVersionBound = 30200;
    constexpr int newPositionLowestVersion = 30199;
    constexpr int highModes = 50;
    constexpr int modeBound = 1000;
    constexpr int wholeUserLowestMode = 41;
    constexpr int wholeUserLowestVersion = 30200;

    // The number between the last two "/" of an address ("/Vg/ui/1/ch/3/azi" gives 3).
    int numberBeforeLastElement (const juce::String& address)
    {
        // For the example, the first cut leaves "/Vg/ui/1/ch/3" and the second leaves "3". Text
        // without leading digits converts to 0.
        const auto head = address.upToLastOccurrenceOf ("/", false, false);
        return head.fromLastOccurrenceOf ("/", false, false).getIntValue();
    }

    bool containsAny (const juce::String& text, std::initializer_list<const char*> parts)
    {
        for (auto* p : parts)
            if (text.contains (p))
                return true;
        return false;
    }
}

void RscOSCDeviceListAdvanced::propagate (DispatchContext& c)
{
    auto* const userList = getUserList();
    const juce::String addressText (c.message.addressPattern());

    // 1. Handled here, and not a hardware command.
    c.handledLocally = c.handledLocally && ! c.relayed && ! c.isUnder ("/VORNAgorvel/Hardware");

    // 2. A channel name given to every mix.
    if (! c.relayed && oscpkt::fullPatternMatch ("/Vg/ui/*/ch/*/name", c.message.addressPattern())
        && userList != nullptr)
    {
        // The leading "/" produces an empty first token, so "/Vg/ui/2/ch/5/name" splits into "",
        // "Vg", "ui", "2", "ch", "5", "name". The mix is therefore at index 3 and the channel at
        // index 5.
        juce::StringArray pieces;
        pieces.addTokens (addressText, "/", {});
        const int userNumber = pieces[3].getIntValue();
        const int channel = pieces[5].getIntValue();

        std::string name;
        bool allMixes = false;
        // A missing or non-boolean second argument leaves allMixes false, and the name then stays
        // with the one mix in the address.
        c.message.arg().popStr (name).popBool (allMixes);

        // With four mixes and a message for mix 2, copies go to mixes 1, 3 and 4. The addressed
        // mix is left to the general relay in step 5.
        if (allMixes)
            for (int mix = 1; mix <= userList->getNumMixes(); ++mix)
                if (mix != userNumber)
                    relayMessage (makeChannelNameMessage (mix, channel, juce::String::fromUTF8 (name.c_str()), false),
                                  c.key, userList->getUserForMix (mix, false), -1, std::numeric_limits<int>::max(), 0,
                                  modeBound);
    }

    // 3. Consequences of gain, mute and solo changes that the sender cannot know.
    if (c.isUnder ("/Vg/ui") || containsAny (addressText, { "/user/Group", "/user/ClearSolo", "/grp/", "/incGaindB" }))
    {
        if (auto* user = findAddressedUser (c.message, c.key))
        {
            // The limits are applied for relayed messages too; only the derived messages are held
            // back for those. A plain fader move that runs into a limit counts as a gain change,
            // because the value the sender asked for is no longer the one in force.
            const bool limited = user->applyPeakGainLimits();
            const bool gainsChanged = ! c.relayed && (limited || containsAny (addressText, { "GroupLevel", "/grp/", "/incGaindB" }));
            const bool muteChanged = ! c.relayed && addressText.contains ("GroupMute");
            const bool soloChanged = ! c.relayed && containsAny (addressText, { "GroupSolo", "ClearSolo" });

            if (gainsChanged || muteChanged || soloChanged)
            {
                // Clients above this mode limit get the derived values below instead of the
                // original message, which steps 5 and 6 relay with the lowered limit. Taking the
                // minimum keeps a stricter limit that was already set.
                c.relayModeLimit = juce::jmin (c.relayModeLimit, highModes);
                const int mix = user->getMixNumber();

                // The first call covers modes 50 to 1000 at any version, the second modes 0 to 50
                // up to version bound 50111. Newer low-mode clients get only the original message.
                const auto relayTwice = [&] (const oscpkt::Message& m)
                {
                    relayMessage (m, c.key, user, -1, anyVersionBound, highModes, modeBound);
                    relayMessage (m, c.key, user, -1, derivedGainVersionBound, 0, highModes);
                };

                if (gainsChanged)
                    relayTwice (makeUserGaindBMessage (mix, user->getOutputLevelDb()));

                auto& channels = user->getChannelSettingsList();
                for (int number = 1; number <= channels.size(); ++number)
                {
                    // Channel numbers start at 1, and a number without a channel is skipped.
                    auto* channel = channels.getChannelByNumber (number);
                    if (channel == nullptr)
                        continue;

                    if (gainsChanged) relayTwice (channel->makeGainMessage (mix));
                    if (soloChanged)  relayTwice (channel->makeSoloMessage (mix));
                    if (muteChanged)  relayTwice (channel->makeMuteMessage (mix));
                }
            }
        }
    }

    // 4. Old and new position forms, and whole-user messages.
    if (! c.relayed && c.isUnder ("/Vg/ui") && containsAny (addressText, { "azi", "ele", "width", "mode" }))
    {
        if (auto* user = c.record->getAddressedUser (&c.message))
        {
            // Reads the location back from the channel after parsing, so clients that only know
            // the raw form receive x, y and z whichever single parameter was changed.
            const auto sendOldForm = [&] (RscUsersChannelSettings* channel)
            {
                if (channel == nullptr)
                    return;

                const auto location = channel->getLocation();
                oscpkt::Message raw (OscAddresses::userRawChannelPosition.getText().toStdString());
                raw.pushInt32 (channel->getInputChannel()).pushFloat (location.x).pushFloat (location.y).pushFloat (location.z);
                relayMessage (raw, {}, user, 0, oldPositionVersionBound, 0, modeBound);
            };

            auto* channel = user->getChannelSettingsList().getChannelByNumber (numberBeforeLastElement (addressText));
            sendOldForm (channel);

            // The linked partner is sent as well, whichever of the two has the higher number. A
            // partner number that finds no channel is dropped by the null test in sendOldForm.
            if (channel != nullptr && channel->getLinkedStereoChannel() >= 1)
                sendOldForm (user->getChannelSettingsList().getChannelByNumber (channel->getLinkedStereoChannel()));
        }
    }
    else if (! c.relayed && (c.isUnder ("/VORNAgorvel/user/RawChannelPosition") || c.isUnder ("/VORNAgorvel/user/ChannelPosition")))
    {
        if (auto* user = c.record->getAddressedUser (&c.message))
        {
            // The long form names the channel as its first argument.
            std::int32_t number = 0;
            // The number stays 0 if the first argument is not an integer.
            c.message.arg().popInt32 (number);

            if (auto* channel = user->getChannelSettingsList().getChannelByNumber (number))
            {
                const int mix = user->getMixNumber();
                // The reverse of the case above: one long-form position becomes three separate
                // parameters for clients that use the newer addresses.
                for (auto& m : { channel->makeAzimuthMessage (mix), channel->makeElevationMessage (mix),
                                 channel->makeWidthMessage (mix) })
                    relayMessage (m, {}, user, newPositionLowestVersion, std::numeric_limits<int>::max(), 0, modeBound);
            }
        }
    }
    else if (c.is (OscAddresses::userChannelSettingsXML) || c.is (OscAddresses::userUserXML))
    {
        // The guard lives until the end of this branch, so entries cannot be changed by a writer
        // while the loop below walks through it.
        const ReadLockTryGuard guard (lock, wholeUserReadMs);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            return;
        }

        if (auto* user = c.record->getAddressedUser (&c.message))
        {
            // The batch is built once and the same messages go to each device that meets both
            // minimums, mode 41 and version 30200.
            RscUser::MessageList messages;
            user->appendAllMessages (messages);

            for (auto& entry : entries)
                if (auto* device = entry->device.get())
                    if (device->getUserMode() >= wholeUserLowestMode && device->getVersion() >= wholeUserLowestVersion)
                        device->sendMessages (messages, false, false, 0);
        }

        if (userList != nullptr)
            userList->setUserListChanged (true);

        scheduleUserListBroadcast (false, true, false, false);
        // Overrides step 1, so step 5 passes the XML message on even if the parser did not accept
        // it.
        c.handledLocally = true;
    }

    // 5. and 6. The message itself and what the parser left for the other clients.
    const bool mayRelay = ! c.relayed && c.source != ClientIdentity::localSource
                          && c.address.getText() != DispatchAddresses::userInfoReply
                          && ! c.is (OscAddresses::userRequestUserInfo)
                          && c.record->getClientType() != "VORNAgorvel";

    if (mayRelay)
    {
        auto* user = c.record->getAddressedUser (&c.message);

        if (c.handledLocally || c.parserAccepted)
            relayMessage (c.message, c.key, user, -1, std::numeric_limits<int>::max(), 0, c.relayModeLimit);

        // Pending messages go out even when the original does not, since the parser queued them as
        // results of their own.
        for (auto& pending : c.pendingMessages)
            relayMessage (pending, c.key, user, -1, std::numeric_limits<int>::max(), 0, c.relayModeLimit);
    }

    // 7. The wake-up of the engine thread follows when the dispatcher returns.

    // 8.
    if (userList != nullptr && userList->getAndClearSnapshotsChanged())
        scheduleUserListBroadcast (true, false, false, false);
}
