/*
 * Feeds OSC messages to an RscOSCDevice and checks what follows: the return value, the state of
 * the engine's mixes, the log, and the answers that arrive at a UDP receiver. A peer may be bound
 * to one mix, and the user list lets it address mixes by number. Queries sent under /Vg/ are
 * answered under /Vq/, while a command changes the model and makes feed return true. False does
 * not rule out an effect, though: an orientation message binds a sensor to its mix and still
 * returns false. Later tests cover refused XML, a busy channel list and a long sweep of malformed
 * messages.
 */
#include "ServerTestSupport.h"
#include "messaging/OscAddresses.h"
#include "messaging/OscMessageText.h"
#include "model/FaderLaw.h"
#include "model/FilterMessages.h"
#include "model/ModelTestSupport.h"

#include <thread>

namespace
{
    // A message without arguments asks for a value at most addresses used here, but some commands
    // need none either, so this also builds /Vg/ui/3/ClearSolo and the group steps.
    oscpkt::Message query (const std::string& address)
    {
        return oscpkt::Message (address);
    }

    // Lets push add the arguments in order and returns the finished message. The callable runs
    // before the return, so it may capture the caller's locals by reference, as withText does.
    template <typename Push>
    oscpkt::Message with (const std::string& address, Push&& push)
    {
        oscpkt::Message m (address);
        push (m);
        return m;
    }

    // The helpers differ in the OSC type they send, and the type matters to the parser. At a mute
    // address a flag sets the state, the integer -1 toggles it, and a text is taken as a question.
    oscpkt::Message withFloat (const std::string& address, float v) { return with (address, [v] (auto& m) { m.pushFloat (v); }); }
    oscpkt::Message withInt (const std::string& address, int v) { return with (address, [v] (auto& m) { m.pushInt32 (v); }); }
    oscpkt::Message withBool (const std::string& address, bool v) { return with (address, [v] (auto& m) { m.pushBool (v); }); }
    oscpkt::Message withText (const std::string& address, const juce::String& v)
    {
        return with (address, [&v] (auto& m) { m.pushStr (v.toStdString()); });
    }

    // The one argument of the answer at an address, as text ("f:-120", "s: ", "T", "F", "i:3").
    juce::String answerAt (const std::vector<oscpkt::Message>& got, const std::string& address)
    {
        // A missing message and one without arguments both give "none", so a comparison with an
        // expected value fails in either case without reading past the end.
        const auto* m = findAddress (got, address);
        if (m == nullptr || m->getArguments().empty())
            return "none";

        const auto& a = m->getArguments()[0];
        // Floats are written with two decimals, so -6 becomes "f:-6.00". OSC booleans carry their
        // value in the type tag and have no data, which is why the default branch returns the tag
        // itself as "T" or "F".
        switch (a.type)
        {
            case 'f': return "f:" + juce::String (a.floatValue, 2);
            case 'i': return "i:" + juce::String ((int) a.intValue);
            case 's': return "s:" + juce::String (a.text);
            default:  return juce::String::charToString ((juce::juce_wchar) a.type);
        }
    }
}

class RscOSCDeviceParserTests : public juce::UnitTest
{
public:
    RscOSCDeviceParserTests() : juce::UnitTest ("RscOSCDevice parser", "server") {}

    void runTest() override
    {
        beginTest ("queries without arguments are answered at the /Vq/ address");
        {
            UdpTestReceiver receiver (10490);
            // Eight channels and three mixes, so channel 50 and user 7 in the table below do not
            // exist.
            EngineMix engine (8, 3, 64);
            auto& mix3 = engine.mix (3);
            mix3.setOutputLevelDb (-6.0f);
            mix3.setMaxGroups (5);
            channelOf (mix3, 5).setChannelGainDb (-12.0f);
            channelOf (mix3, 5).setMuteFlag (true);
            // Bound to mix 3, which is what makes the "crnt" address give the same -6 dB as the
            // address with the number 3.
            auto peer = makePeer (receiver, engine, 3);

            // A null answer means that the value is not fixed by the test, and just the arrival of
            // a reply is checked.
            struct Case { const char* address; const char* reply; const char* answer; };
            const Case cases[] = {
                { "/Vg/ui/3/gaindB", "/Vq/ui/3/gaindB", "f:-6.00" },
                { "/Vg/ui/crnt/gaindB", "/Vq/ui/crnt/gaindB", "f:-6.00" },
                { "/Vg/ui/3/maxNumberOfGroups", "/Vq/ui/3/maxNumberOfGroups", "i:5" },
                { "/Vg/ui/3/numberOfInputs", "/Vq/ui/3/numberOfInputs", "i:8" },
                { "/Vg/ui/3/name", "/Vq/ui/3/name", "s:Mix 3" },
                { "/Vg/ui/3/ch/5/gaindB", "/Vq/ui/3/ch/5/gaindB", "f:-12.00" },
                { "/Vg/ui/3/ch/5/mute", "/Vq/ui/3/ch/5/mute", "T" },
                { "/Vg/ui/3/ch/5/name", "/Vq/ui/3/ch/5/name", "s:Ch5" },
                // a channel that does not exist: the fixed answers
                { "/Vg/ui/3/ch/50/gaindB", "/Vq/ui/3/ch/50/gaindB", "f:-120.00" },
                { "/Vg/ui/3/ch/50/name", "/Vq/ui/3/ch/50/name", "s: " },
                { "/Vg/ui/3/ch/50/mute", "/Vq/ui/3/ch/50/mute", "T" },
                { "/Vg/ui/3/ch/50/solo", "/Vq/ui/3/ch/50/solo", "F" },
                // the access question, for an existing and a missing user
                { "/Vg/ui/3", "/Vq/ui/3", "T" },
                { "/Vg/ui/7", "/Vq/ui/7", "F" },
                { "/Vg/serial", "/Vq/serial", nullptr },
            };

            // All questions go out before any reply is read. A query changes nothing, so feed has
            // to return false for every one of them.
            for (auto& c : cases)
                expect (! feed (*peer, query (c.address)), c.address);

            // One reply is expected for each case. They are looked up by address afterwards, so
            // the order of arrival does not matter.
            const auto got = waitForMessages (receiver, std::size (cases));
            for (auto& c : cases)
            {
                if (c.answer != nullptr)
                    expectEquals (answerAt (got, c.reply), juce::String (c.answer), c.address);
                else
                    expect (findAddress (got, c.reply) != nullptr, c.address);
            }

            // Nothing is answered for a missing channel's other parameters or a missing user's.
            expect (findAddress (settleAndDecode (receiver), "/Vq/ui/3/ch/50/azi") == nullptr);
            feed (*peer, query ("/Vg/ui/3/ch/50/azi"));
            feed (*peer, query ("/Vg/ui/7/gaindB"));
            // No reply is due, so there is no count to wait for; the receiver is given time to
            // settle before the two addresses are searched.
            const auto later = settleAndDecode (receiver);
            expect (findAddress (later, "/Vq/ui/3/ch/50/azi") == nullptr);
            expect (findAddress (later, "/Vq/ui/7/gaindB") == nullptr);
        }

        beginTest ("a channel gain from a client reaches the engine's mix and is marked for every other client");
        {
            EngineMix engine (4, 2, 64);
            auto& channel = channelOf (engine.mix (1), 3);
            // Asked once before the command, with the result dropped, so that the true answer
            // further down can be put down to the gain sent in between.
            channel.hasChangedForUID ("other");
            RscOSCDevice peer (juce::IPAddress::local(), 10499, "ab12", "vorna:app", &engine.mix (1));
            peer.setUserList (&engine.users);

            expect (feed (peer, withFloat ("/Vg/ui/1/ch/3/gaindB", -10.0f)));
            expectWithinAbsoluteError (channel.getChannelGainDb(), -10.0f, 0.01f);
            expect (channel.hasChangedForUID ("other"));
            // The same channel number in the other mix keeps its 0 dB: a channel gain belongs to
            // one mix and not to the input as a whole.
            expectWithinAbsoluteError (channelOf (engine.mix (2), 3).getChannelGainDb(), 0.0f, 0.01f);

            // The same value again is no change.
            expect (! feed (peer, withFloat ("/Vg/ui/1/ch/3/gaindB", -10.0f)));
        }

        beginTest ("a relayed copy, its own address still ending in \"/Relayed\", is parsed by the address it was "
                   "dispatched under (a window's record of itself, bound to its mix, without a user list)");
        {
            EngineMix engine (4, 2, 64);
            auto& mix = engine.mix (1);
            auto& channel = channelOf (mix, 3);
            channel.setChannelMode (3);
            // No user list is set here, so the number 1 in the addresses has to be resolved
            // through the mix the record is bound to.
            RscOSCDevice self (juce::IPAddress::local(), 10498, "local", "VORNAgorvel", &mix);

            struct Case
            {
                const char* what;
                oscpkt::Message message;
                // Looks at the model and not at the return value, so each case proves that the
                // value arrived where it belongs.
                std::function<bool()> taken;
            };
            const Case cases[] = {
                { "gain", withFloat ("/Vg/ui/1/ch/3/gaindB", -12.5f),
                  [&] { return std::abs (channel.getChannelGainDb() + 12.5f) < 0.01f; } },
                { "mute", withBool ("/Vg/ui/1/ch/3/mute", true), [&] { return channel.isMuted(); } },
                { "azimuth", withFloat ("/Vg/ui/1/ch/3/azi", 60.0f), [&] { return std::abs (channel.getAzimuth() - 60.0f) < 0.5f; } },
                { "elevation", withFloat ("/Vg/ui/1/ch/3/ele", 20.0f),
                  [&] { return std::abs (channel.getElevation() - 20.0f) < 0.5f; } },
                { "name", withText ("/Vg/ui/1/ch/3/name", "Peer"), [&] { return channel.getChannelName() == "Peer"; } },
                { "mix gain", withFloat ("/Vg/ui/1/gaindB", -6.0f), [&] { return std::abs (mix.getOutputLevelDb() + 6.0f) < 0.01f; } },
                { "display mode", withInt ("/VORNAgorvel/user/mode", 3), [&] { return mix.getMode() == 3; } },
            };

            for (auto& c : cases)
            {
                // For the mix gain the copy calls itself "/Vg/ui/1/gaindB/Relayed" while the
                // address handed over is "/Vg/ui/1/gaindB". Parsing the copy's own address would
                // take "Relayed" for a part of the path.
                auto copy = copyOscMessageWithAddress (juce::String (c.message.addressPattern()) + "/Relayed", c.message);
                // The added text follows the real arguments and must not disturb them: in the name
                // case the copy holds "Peer" and then "pyPeer", and the first one is the name.
                copy.pushStr ("pyPeer");
                // Called directly because the address to parse by is a separate argument here and
                // differs from the one in the message.
                self.handleMessage ("local", copy, OscAddress (juce::String (c.message.addressPattern())), true, nullptr, nullptr);
                expect (c.taken(), c.what);
            }
        }

        beginTest ("an EQ band sent under \"/inputFilter/\" and its number is applied to the channel");
        {
            EngineMix engine (4, 2, 64);
            RscOSCDevice peer (juce::IPAddress::local(), 10499, "ab12", "vorna:app", &engine.mix (1));
            peer.setUserList (&engine.users);
            // Template 18, root 0.5 and intensity 1.2 go in here and must come back unchanged from
            // the stored band, after a trip through the message format.
            const auto bands = makeFilterTemplateMessages ("Input", 3, 18, 0.5f, 1.2f);
            expect (! bands.empty() && juce::String (bands[0].addressPattern()) == "/Vg/ui/1/ch/3/inputFilter/0");
            for (auto& band : bands)
                feed (peer, band);
            // Read from the user list, so the check covers what was stored and not just what the
            // messages contained.
            const auto stored = engine.users.getChannelFilterBand (3, 1);
            expect (stored.has_value());
            // A failed expect does not end a JUCE test, so the optional needs its own guard before
            // it is read.
            if (stored)
            {
                expectEquals (stored->templateId, 18);
                expectWithinAbsoluteError (stored->root, 0.5f, 0.001f);
                expectWithinAbsoluteError (stored->intensity, 1.2f, 0.001f);
            }
        }

        beginTest ("mute and solo: -1 toggles, a text is answered like a query");
        {
            UdpTestReceiver receiver (10491);
            EngineMix engine (4, 1, 64);
            auto peer = makePeer (receiver, engine, 1);
            auto& channel = channelOf (engine.mix (1), 2);

            // The toggle goes by the present state: the channel starts unmuted, the first -1 mutes
            // it and the second opens it again.
            expect (feed (*peer, withInt ("/Vg/ui/1/ch/2/mute", -1)));
            expect (channel.isMuted());
            expect (feed (*peer, withInt ("/Vg/ui/1/ch/2/mute", -1)));
            expect (! channel.isMuted());
            // A 3 is neither a toggle nor a plain 0 or 1, and it mutes. The channel was open just
            // before, so this is a real change and feed returns true.
            expect (feed (*peer, withInt ("/Vg/ui/1/ch/2/mute", 3)));
            expect (channel.isMuted());

            // The text leaves the mute as it is. The reply then reports the current state, which
            // is "T" after the 3 above.
            expect (! feed (*peer, withText ("/Vg/ui/1/ch/2/mute", "ab12")));
            expect (channel.isMuted());
            expectEquals (answerAt (waitForMessages (receiver, 1), "/Vq/ui/1/ch/2/mute"), juce::String ("T"));
        }

        beginTest ("names, icons and colours of 31 bytes or more are refused and answered with the current value");
        {
            UdpTestReceiver receiver (10492);
            EngineMix engine (4, 1, 64);
            auto peer = makePeer (receiver, engine, 1);
            auto& channel = channelOf (engine.mix (1), 1);

            // The limit counts bytes and not characters. 28 letters plus one umlaut, which takes
            // two bytes in UTF-8, make 30 bytes in 29 characters, and the added "b" makes 31 bytes
            // in 30 characters. A check by character count would let the longer text through.
            const juce::String thirty = juce::String::repeatedString ("a", 28) + juce::String (juce::CharPointer_UTF8 ("\xc3\xa4"));
            const juce::String thirtyOne = thirty + "b";
            // Guards the sum above, since the tests on both sides of the limit mean nothing if
            // this text has another length.
            expectEquals ((int) thirty.getNumBytesAsUTF8(), 30);

            expect (! feed (*peer, withText ("/Vg/ui/1/ch/1/name", thirtyOne)));
            // The refusal is answered with the name still in force, so a client that already shows
            // its new text can go back to the real one.
            expectEquals (answerAt (waitForMessages (receiver, 1), "/Vq/ui/1/ch/1/name"), juce::String ("s:Ch1"));
            expect (feed (*peer, withText ("/Vg/ui/1/ch/1/name", thirty)));
            expect (channel.getChannelName() != "Ch1");

            const auto icon = channel.getIcon();
            // The same limit holds for the icon, and the refused text must leave the old icon in
            // place.
            expect (! feed (*peer, withText ("/Vg/ui/1/ch/1/icon", thirtyOne)));
            expectEquals (channel.getIcon(), icon);
            expect (feed (*peer, withText ("/Vg/ui/1/ch/1/color", "ff00ff00")));
            expectEquals (channel.getColour(), juce::String ("ff00ff00"));
        }

        beginTest ("a text parameter carrying only the client's identifier is a query, not a rename");
        {
            UdpTestReceiver receiver (10496);
            EngineMix engine (4, 1, 64);
            auto& channel = channelOf (engine.mix (1), 2);
            auto& mix = engine.mix (1);
            const auto mixName = mix.getName();

            // Keyed by its identifier "ab12": the identifier alone asks, a name before it sets.
            auto peer = makePeer (receiver, engine, 1);
            expect (! feed (*peer, withText ("/Vg/ui/1/ch/2/name", "ab12")));
            expectEquals (answerAt (waitForMessages (receiver, 1), "/Vq/ui/1/ch/2/name"), juce::String ("s:Ch2"));
            expectEquals (channel.getChannelName(), juce::String ("Ch2"));
            // The rule holds for the name of the mix as well as for channel names, so the
            // identifier alone must not rename it.
            expect (! feed (*peer, withText ("/Vg/ui/1/name", "ab12")));
            expectEquals (mix.getName(), mixName);

            // With two texts the first is the value and the second is the identifier, so the
            // channel becomes "Kick" and not "ab12".
            expect (feed (*peer, with ("/Vg/ui/1/ch/2/name", [] (auto& m) { m.pushStr ("Kick"); m.pushStr ("ab12"); })));
            expectEquals (channel.getChannelName(), juce::String ("Kick"));

            // A peer without identifier (keyed by its address) sets a four-letter name.
            auto plain = makePeer (receiver, engine, 1, "127.0.0.1");
            // "Snar" is as long as the identifier "ab12". Length alone must therefore not mark a
            // text as an identifier, or a peer without one could not set such a name.
            expect (feed (*plain, withText ("/Vg/ui/1/ch/2/name", "Snar")));
            expectEquals (channel.getChannelName(), juce::String ("Snar"));
        }

        beginTest ("making a channel visible beyond the active-channel limit is answered, queued and retried");
        {
            UdpTestReceiver receiver (10493);
            // The last argument is the limit of active channels. With four channels and a limit of
            // three, one has to be hidden before the mix is just full.
            EngineMix engine (4, 1, 3);
            auto& mix = engine.mix (1);
            channelOf (mix, 4).setVisible (false);
            const int listed = mix.countListedChannels();
            // Confirms the starting point: exactly at the limit, so showing one more channel would
            // exceed it.
            expectEquals (listed, 3);
            auto peer = makePeer (receiver, engine, 1);

            LogCapture log;
            // The request is not applied now, so feed returns false and the channel stays hidden
            // until a retry finds room.
            expect (! feed (*peer, withBool ("/Vg/ui/1/ch/4/visible", true)));
            expect (! channelOf (mix, 4).isVisible());
            expectEquals (log.countStartingWith ("INFO: I will retry command in two seconds: /Vg/ui/1/ch/4/visible"), 1);
            // The retry hangs on the peer's own timer, so a running timer shows that the command
            // was queued and not dropped.
            expect (peer->isTimerRunning());
            const auto got = waitForMessages (receiver, 3);
            // This reply comes back under the request's own /Vg/ address and not under /Vq/ as the
            // answer to a query does.
            expect (findAddress (got, "/Vg/ui/1/ch/4/visible") != nullptr);
            // Without this the queued retry could show channel 4 by itself once there is room, and
            // the check below would no longer prove that the new request did it.
            peer->stopTimer();

            // Below the limit the same request is applied.
            channelOf (mix, 1).setVisible (false);
            // Hiding channel 1 leaves two of three places taken, so the same message now succeeds
            // at once and returns true.
            expect (feed (*peer, withBool ("/Vg/ui/1/ch/4/visible", true)));
            expect (channelOf (mix, 4).isVisible());
        }

        beginTest ("the second channel of a stereo pair takes only stereo commands; the primary copies to it");
        {
            EngineMix engine (4, 1, 64);
            auto& mix = engine.mix (1);
            auto& list = mix.getChannelSettingsList();
            // Makes channel 1 the primary and channel 2 its partner. The list is passed along so
            // that the primary can reach the other channel.
            channelOf (mix, 1).setLinkedStereoChannel (true, 2, &list);
            RscOSCDevice peer (juce::IPAddress::local(), 10499, "ab12", "vorna:app", &mix);
            peer.setUserList (&engine.users);

            const float before = channelOf (mix, 2).getChannelGainDb();
            // A gain sent straight to the partner is dropped, since applying it would let the two
            // sides of the pair drift apart.
            expect (! feed (peer, withFloat ("/Vg/ui/1/ch/2/gaindB", -20.0f)));
            expectWithinAbsoluteError (channelOf (mix, 2).getChannelGainDb(), before, 0.01f);

            // Sent to the primary, the same value has to arrive at channel 2, which is where the
            // next check reads it.
            expect (feed (peer, withFloat ("/Vg/ui/1/ch/1/gaindB", -20.0f)));
            expectWithinAbsoluteError (channelOf (mix, 2).getChannelGainDb(), -20.0f, 0.01f);
        }

        beginTest ("user parameters: crnt, hide as a flag, group steps, clear solo");
        {
            // Fixes the step for group commands at 3 dB for this block, so the result does not
            // depend on the settings of the machine that runs the test.
            ScopedAppSetting step ("GroupGainStepdB", 3.0);
            EngineMix engine (4, 3, 64);
            auto& mix3 = engine.mix (3);
            RscOSCDevice peer (juce::IPAddress::local(), 10499, "ab12", "vorna:app", &mix3);
            peer.setUserList (&engine.users);

            // "crnt" stands for the mix the peer is bound to, here mix 3, so the gain must show up
            // there.
            expect (feed (peer, withFloat ("/Vg/ui/crnt/gaindB", -3.0f)));
            expectWithinAbsoluteError (mix3.getOutputLevelDb(), -3.0f, 0.01f);

            // A maximum below one is taken as one, so the group count still has a value to settle on.
            expect (feed (peer, withInt ("/Vg/ui/3/maxNumberOfGroups", -5)));
            expectEquals (mix3.getMaxGroups(), 1);
            // Three groups are asked for while the maximum is 1, so the count settles at 1. A
            // maximum of zero or less would leave no valid count to fall back on.
            feed (peer, withInt ("/Vg/ui/3/numberOfGroups", 3));
            expectEquals (mix3.getGroupCount(), 1);
            // The upper end is limited as well: two thousand million is cut to 256, and feed still
            // reports a change, because the maximum moves from 1.
            expect (feed (peer, withInt ("/Vg/ui/3/maxNumberOfGroups", 2000000000)));
            expectEquals (mix3.getMaxGroups(), 256, "the limit every reader of a user's XML holds to");
            // Raises the maximum from the extreme values to an ordinary one, so that the two
            // groups needed below fit.
            feed (peer, withInt ("/Vg/ui/3/maxNumberOfGroups", 16));

            expect (feed (peer, withBool ("/Vg/ui/3/hide", true)));
            // The setting is kept as a number and not as a flag, and a true from the client is
            // stored as 90.
            expectEquals (mix3.getMixHide(), 90);

            mix3.setNumberOfGroups (2, true);
            // All four channels join the group with index 1, so the group's level has members to
            // act on.
            for (int c = 1; c <= 4; ++c)
                channelOf (mix3, c).setGroup (1);
            const float groupBefore = mix3.getChannelSettingsList().getGroupLevelDb (1);
            // Groups count from one in the address and from zero in the model, so "grp/2" is the
            // group with index 1. One step down takes the configured 3 dB off its level.
            expect (feed (peer, query ("/Vg/ui/3/grp/2/dec")));
            expectWithinAbsoluteError (mix3.getChannelSettingsList().getGroupLevelDb (1), groupBefore - 3.0f, 0.05f);
            // There are two groups, so group 9 does not exist; the command has no effect and
            // returns false.
            expect (! feed (peer, query ("/Vg/ui/3/grp/9/inc")));

            channelOf (mix3, 1).setSoloFlag (true);
            expect (feed (peer, query ("/Vg/ui/3/ClearSolo")));
            expect (! channelOf (mix3, 1).isSolo());
        }

        beginTest ("long form: unbound peers change nothing, sensors bind by tracker name");
        {
            EngineMix engine (4, 2, 64);
            // Gives the second mix the name the sensor reports, so binding by name can be told
            // from simply taking the first mix.
            engine.mix (2).setTracker ("q123");
            RscOSCDevice sensor (juce::IPAddress::local(), 10499, "q123", "vorna:quasel", nullptr);
            sensor.setUserList (&engine.users);

            // The sensor has a user list but no mix yet, and this address names no user, so there
            // is no mix to mute. The next line makes sure that neither mix was picked by default.
            expect (! feed (sensor, with ("/VORNAgorvel/user/ChannelMute", [] (auto& m) { m.pushInt32 (1).pushBool (true); })));
            expect (! channelOf (engine.mix (1), 1).isMuted() && ! channelOf (engine.mix (2), 1).isMuted());

            // The name q123 matches the tracker of mix 2, so this message binds the sensor to that
            // mix. The return value is still false, so the caller cannot learn about the binding
            // from it.
            expect (! feed (sensor, with ("/VORNAgorvel/quasel/Orientation",
                                          [] (auto& m) { m.pushFloat (0.0f).pushFloat (1.0f).pushFloat (0.0f).pushFloat (0.0f); })));
            expect (sensor.getUserOfDevice() == &engine.mix (2));

            // The message that did nothing before the binding now mutes channel 1 of mix 2; the
            // binding is the one thing that changed.
            expect (feed (sensor, with ("/VORNAgorvel/user/ChannelMute", [] (auto& m) { m.pushInt32 (1).pushBool (true); })));
            expect (channelOf (engine.mix (2), 1).isMuted());

            // The position is computed from the level the mix already has, so sending it back is
            // no change and returns false. This also needs the conversion to agree in both
            // directions.
            const float position = gainToFaderPosition (engine.mix (2).getOutputLevel());
            expect (! feed (sensor, withFloat ("/VORNAgorvel/user/MasterSlider", position)));
        }

        beginTest ("/Vg/Q with two arguments applies the identity and makes the peer a sensor device");
        {
            EngineMix engine (2, 1, 64);
            auto& mix = engine.mix (1);
            mix.setIgnorePitchAndRoll (false);
            mix.setTracker ("q9");
            // Starts with w at 0, so the identity, with w at 1, is a visible change.
            mix.setTrackerOrientation (0.0f, 1.0f, 0.0f, 0.0f);
            // Starts unbound and with an unknown client type, so both the link to the mix and the
            // type have to come from the message.
            RscOSCDevice sensor (juce::IPAddress::local(), 10499, "q9", "Unknown", nullptr);
            sensor.setUserList (&engine.users);

            // A full orientation needs four numbers. With two, the values are not used, and the
            // mix whose tracker is "q9" gets the identity: w becomes 1.0 and not 0.5.
            feed (sensor, with ("/Vg/Q", [] (auto& m) { m.pushFloat (0.5f).pushFloat (0.5f); }));
            expectEquals (mix.getTrackerOrientation().w, 1.0f);
            // The message itself turns the unknown peer into a sensor. The list's clean-up test
            // uses the same type for a device whose loss resets an orientation.
            expectEquals (sensor.getClientType(), juce::String ("vorna:quasel"));
            expect (sensor.isSendingOrientation());
        }

        beginTest ("UserXML never applies the peak gains of the document");
        {
            EngineMix engine (2, 1, 64);
            auto& mix = engine.mix (1);
            // The document below asks for 6 dB, so a peak gain still at 0 shows that the attribute
            // was left out.
            mix.setChannelPeakGainDb (0.0f);
            RscOSCDevice peer (juce::IPAddress::local(), 10499, "ab12", "vorna:app", &mix);
            peer.setUserList (&engine.users);

            juce::XmlElement user ("User");
            user.setAttribute ("OutChannelLeft", 1);
            user.setAttribute ("ChannelPeakGaindB", 6.0);
            user.setAttribute ("Icon", "drums");
            expect (feed (peer, withText ("/VORNAgorvel/user/UserXML", user.toString())));
            expectEquals (mix.getChannelPeakGainDb(), 0.0f);
            // The icon from the same document has arrived, which proves that it was read and
            // accepted and that the peak gain alone was skipped.
            expectEquals (mix.getIcon(), juce::String ("drums"));
        }

        beginTest ("client XML the parser cannot take safely is refused with a log line and changes nothing");
        {
            EngineMix engine (2, 1, 64);
            auto& mix = engine.mix (1);
            mix.setIcon ("keys");
            RscOSCDevice peer (juce::IPAddress::local(), 10499, "ab12", "vorna:app", &mix);
            peer.setUserList (&engine.users);

            // A processing instruction followed by text makes the framework's parser loop for
            // ever; deep nesting overflows its stack; entities expand without bound.
            const juce::String hostile[] {
                "<User Icon=\"drums\"><?pi x?>text</User>",
                juce::String::repeatedString ("<User>", 100000),
                "<!DOCTYPE u [<!ENTITY a \"aaaaaaaaaa\">]><User Icon=\"&a;\"/>",
            };
            for (const auto& text : hostile)
            {
                // A new capture for each text keeps the counts at one refusal for the user XML and
                // one for the channel XML.
                LogCapture log;
                expect (! feed (peer, withText ("/VORNAgorvel/user/UserXML", text)));
                expect (! feed (peer, with ("/VORNAgorvel/user/ChannelSettingsXML", [&text] (auto& m)
                {
                    // The channel number comes before the text here, unlike the user form, where
                    // the XML is the first argument.
                    m.pushInt32 (1);
                    m.pushStr (text.toStdString());
                })));
                // Two of the texts carry an Icon attribute, so an icon still at "keys" shows that
                // no part of a refused document was applied.
                expectEquals (mix.getIcon(), juce::String ("keys"));
                expectEquals (log.countStartingWith ("WARNING: User XML refused: "), 1);
                expectEquals (log.countStartingWith ("WARNING: Channel XML refused: "), 1);
            }
        }

        beginTest ("a busy channel list skips the command and reports no change");
        {
            EngineMix engine (2, 1, 64);
            auto& list = engine.mix (1).getChannelSettingsList();
            RscOSCDevice peer (juce::IPAddress::local(), 10499, "ab12", "vorna:app", &engine.mix (1));
            peer.setUserList (&engine.users);

            juce::WaitableEvent held, release;
            // The lock is taken on another thread so that the peer, which runs on this one, finds
            // the list busy as it would during a change made elsewhere.
            std::thread writer ([&]
            {
                list.getListLock().enterWrite();
                held.signal();
                release.wait (generousWaitMs);
                list.getListLock().exitWrite();
            });
            // Waits until the lock is really taken; without this the command could get in first
            // and be applied.
            held.wait (generousWaitMs);

            LogCapture log;
            std::vector<oscpkt::Message> pending;
            // The gain is not applied and feed returns false, so the caller has no reason to tell
            // other clients about a value that was not stored.
            expect (! feed (peer, withFloat ("/Vg/ui/1/ch/1/gaindB", -30.0f), &pending));
            expectEquals (log.countStartingWith ("CRITICAL: I will need to skip processing /Vg/ui/1/ch/1/gaindB"), 1);
            // The command is dropped and not kept for later, so a client has to send it again to
            // have it applied.
            expect (pending.empty());
            // The lock is freed after the checks, and the thread is joined before the block ends,
            // because it still uses the channel list that belongs to the engine.
            release.signal();
            writer.join();
        }

        beginTest ("the diagnostic hold serves only this computer and is bounded");
        {
            RscOSCDevice remote (juce::IPAddress ("192.0.2.1"), 10499, "ab12", "vorna:app", nullptr);
            LogCapture log;
            // Measured with JUCE's own clock, because this test is about time that really passes
            // and not about the program's clock, which tests can move.
            const auto t0 = juce::Time::getMillisecondCounter();
            feed (remote, withInt ("/Vg/ui/deadLock", 60000));
            // A hold of 60000 ms was asked for and the maximum is 10000 ms. Staying below half the
            // maximum shows that the request was ignored, since a hold merely cut to the maximum
            // would take twice as long.
            expect (juce::Time::getMillisecondCounter() - t0 < RscOSCDevice::maxDiagnosticHoldMs / 2, "not held");
            expectEquals (log.countStartingWith ("WARNING: Ignoring diagnostic hold from 192.0.2.1"), 1);

            RscOSCDevice local (juce::IPAddress::local(), 10499, "cd34", "vorna:app", nullptr);
            const auto t1 = juce::Time::getMillisecondCounter();
            feed (local, withInt ("/Vg/ui/deadLock", 300));
            // The hold of 300 ms is short enough to be served in full; the 10 ms of slack allow
            // for the coarseness of timers and of a millisecond counter.
            expect (juce::Time::getMillisecondCounter() - t1 >= 290);
            expect (RscOSCDevice::maxDiagnosticHoldMs == 10000);

            // The local window's identifier sent from another computer holds nothing either.
            const auto hold = withInt ("/Vg/ui/deadLock", 60000);
            const auto t2 = juce::Time::getMillisecondCounter();
            // The record itself has the local address, but the sender passed in is another one.
            // The hold must go by where the message came from and not by the record it was matched
            // to.
            local.handleMessage ("127.0.0.2", hold, OscAddress (juce::String (hold.addressPattern())), false, nullptr, nullptr);
            expect (juce::Time::getMillisecondCounter() - t2 < RscOSCDevice::maxDiagnosticHoldMs / 2, "not held");
            // The shorter prefix fits both warnings of this block, the one for the remote record
            // and the one just caused, hence two.
            expectEquals (log.countStartingWith ("WARNING: Ignoring diagnostic hold from "), 2);
        }

        beginTest ("every parameter with wrong, missing or extra arguments and unknown targets is survived");
        {
            UdpTestReceiver receiver (10494);
            EngineMix engine (4, 2, 64);
            auto peer = makePeer (receiver, engine, 1);
            // Has neither a mix nor a user list, so it covers the paths where a command finds
            // nothing to act on.
            RscOSCDevice unbound (juce::IPAddress::local(), receiver.getPort(), "zz00", "vorna:app", nullptr);

            // Besides the real parameters there are an empty path, groups out of range or not a
            // number, a group path cut short and an unknown name.
            const char* const userPaths[] = { "", "/gaindB", "/incGaindB", "/gain", "/mode", "/numberOfGroups",
                                              "/maxNumberOfGroups", "/outputFilter", "/hrtf", "/stereoType", "/remoteAux",
                                              "/numberOfInputs", "/name", "/hide", "/peakChGaindB", "/peakMasterGaindB",
                                              "/tempMute", "/ClearSolo", "/grp/1/swap", "/grp/0/inc", "/grp/x/set",
                                              "/grp/1/dec", "/grp/", "/bogus" };
            const char* const channelParameters[] = { "modeVisible", "hrtfStereoMix", "mode", "azi", "ele", "width",
                                                      "tone", "strip", "remoteInput", "gaindB", "incGaindB", "gain",
                                                      "mute", "solo", "hwChannelSwap", "grp", "index", "visible", "hide",
                                                      "name", "icon", "color", "stereo", "inputFilter", "" };
            // The engine has two mixes, so "1", "2" and "crnt" lead to one, while the others stand
            // for a number out of range, a negative one, a word and an empty part.
            const char* const users[] = { "1", "2", "9", "crnt", "-1", "x", "" };
            // Channels 1 and 4 are the first and last of the four; the rest miss the range or are
            // not numbers.
            const char* const channels[] = { "1", "4", "99", "-2", "", "a" };

            // Each set goes to every address: no arguments, extreme and non-finite floats, the
            // smallest int, an overlong text, wrong types in the first place, and the 64-bit
            // types. The smallest int is written as a subtraction because 2147483648 does not fit
            // an int before the minus sign is applied.
            const std::function<void (oscpkt::Message&)> argumentSets[] = {
                [] (oscpkt::Message&) {},
                [] (oscpkt::Message& m) { m.pushFloat (-1.0e30f); },
                [] (oscpkt::Message& m) { m.pushInt32 (-2147483647 - 1).pushStr ("x").pushFloat (NAN); },
                [] (oscpkt::Message& m) { m.pushStr (std::string (200, 'n')).pushBool (true).pushInt32 (3); },
                [] (oscpkt::Message& m) { m.pushInt32 (2).pushStr ("PEAK").pushFloat (1e9f).pushFloat (0).pushFloat (-1)
                                              .pushInt32 (99).pushFloat (INFINITY).pushFloat (2); },
                [] (oscpkt::Message& m) { m.pushBool (true).pushInt32 (1000000).pushBool (false); },
                [] (oscpkt::Message& m) { m.pushInt64 (5).pushDouble (2.0); },
            };

            // One set of arguments makes 7 * 24 user messages, 7 * 6 * 25 channel messages and 16
            // others, 1234 in all; the seven sets together come to 8638.
            int fed = 0;
            for (auto& args : argumentSets)
            {
                for (auto* u : users)
                {
                    for (auto* p : userPaths)
                    {
                        // The parts are joined as they are, so an empty user with "/gaindB" gives
                        // "/Vg/ui//gaindB", a path with an empty section that the parser has to
                        // cope with.
                        auto m = with ("/Vg/ui/" + std::string (u) + p, args);
                        std::vector<oscpkt::Message> pending;
                        // Nothing is compared in these loops. The results are open, and the test
                        // is that every call returns and leaves the program running.
                        feed (*peer, m, &pending);
                        feed (unbound, m);
                        ++fed;
                    }

                    for (auto* c : channels)
                        for (auto* p : channelParameters)
                        {
                            // An empty channel and an empty parameter give an address ending in
                            // "/ch//", so the parser meets missing parts at the end as well as in
                            // the middle.
                            auto m = with ("/Vg/ui/" + std::string (u) + "/ch/" + c + "/" + p, args);
                            std::vector<oscpkt::Message> pending;
                            feed (*peer, m, &pending);
                            ++fed;
                        }
                }

                // The long addresses get the same arguments, followed by some that stop early or
                // merely begin like a known one, such as "/Vgx".
                for (auto* address : { "/VORNAgorvel/user/ChannelFader", "/VORNAgorvel/user/ChannelSettingsXML",
                                       "/VORNAgorvel/user/UserXML", "/VORNAgorvel/user/updateChannelOrder",
                                       "/VORNAgorvel/user/changeHardwareChannel", "/VORNAgorvel/user/ChannelStereoMode",
                                       "/VORNAgorvel/user/LinkMonitorOutput", "/VORNAgorvel/user/GroupSettings",
                                       "/VORNAgorvel/user/ChannelFilter", "/VORNAgorvel/quasel/Orientation", "/Vg/Q",
                                       "/Vg/scribbleAllMappedChOn", "/Vg/requestAll", "/Vg", "/Vgx", "/" })
                {
                    std::vector<oscpkt::Message> pending;
                    feed (*peer, with (address, args), &pending);
                    feed (unbound, with (address, args));
                    ++fed;
                }
            }

            // An address that is not printable ASCII is not answered (its echo would carry broken text).
            expect (! feed (*peer, query ("/Vg/ui/\xf0\x9f")));
            expect (findAddress (settleAndDecode (receiver), "/Vq/ui/\xf0\x9f") == nullptr);

            // A name that is not valid UTF-8 is no text: it is answered like a query, and the name stays.
            const auto before = channelOf (engine.mix (1), 1).getChannelName();
            // The two bytes after "ab" begin a four-byte UTF-8 character that is cut off, so the
            // text cannot be decoded.
            expect (! feed (*peer, with ("/Vg/ui/1/ch/1/name", [] (auto& m) { m.pushStr ("ab\xf0\x9f"); })));
            expectEquals (channelOf (engine.mix (1), 1).getChannelName(), before);

            // The sweep includes requests to show channels, which can leave a retry waiting; the
            // timer is stopped so that none fires while the block is being torn down.
            peer->stopTimer();
            // Far below the real count, this catches a table or loop that has become empty and
            // would let the test pass without feeding much.
            expect (fed > 1000);
            // Messages for unknown users such as 9 or -1 must not have added a mix, and none may
            // have removed one.
            expect (engine.users.size() == 2);
        }
    }
};

// Its constructor is what registers the parser tests with the runner, so it must stay although
// nothing refers to it.
static RscOSCDeviceParserTests rscOSCDeviceParserTests;
