// The MIDI remote device through the fake ports: MIDI in as "/midi/..." through the
// built-in rules, OSC out as MIDI (scribble strips included), the connection query of an
// MCU-protocol surface, and the choice of the output; one test with the system's virtual
// ports where a sequencer exists.

#include "TestHelpers.h"
#include "remote/RscMIDIRemoteDevice.h"

namespace
{
    // The fake ports are shared static state. The destructor empties them even if a test block is
    // left early, so the next block starts without them. Declared ahead of the device, this object
    // is destroyed after it, and the ports exist for the device's whole life.
    struct FakeMidi
    {
        FakeMidi (const juce::StringArray& inputs, const juce::StringArray& outputs)
        {
            MidiPorts::setFakePortsForTesting (inputs, outputs);
        }
        ~FakeMidi() { MidiPorts::setFakePortsForTesting ({}, {}); }
    };

    // Group size 0 leaves out the spaces between bytes, so a message is one unbroken run of
    // lower-case hex digits.
    juce::String hex (const juce::MemoryBlock& block)
    {
        return juce::String::toHexString (block.getData(), (int) block.getSize(), 0);
    }

    // Takes ints so that the tests can write sums and divisions without casts. A value above 255
    // would lose its upper bits here.
    juce::String hexOf (std::initializer_list<int> bytes)
    {
        juce::MemoryBlock block;
        for (int b : bytes)
        {
            const auto byte = (juce::uint8) b;
            block.append (&byte, 1);
        }
        return hex (block);
    }

    // Gives readable strip text the same form as hex(), so that expected messages can be put
    // together from header, text and end byte.
    juce::String stripBytes (const juce::String& text)
    {
        return juce::String::toHexString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8(), 0);
    }

    // One entry per message, which keeps two short messages distinct from one long one.
    juce::StringArray sentHex (const juce::String& output)
    {
        juce::StringArray texts;
        for (auto& m : MidiPorts::getFakeOutputMessages (output))
            texts.add (hex (m));
        return texts;
    }

    // The space marks where one message ends, as the hex itself contains none. No messages give an
    // empty string, which the tests use to say that nothing was sent.
    juce::String joined (const juce::StringArray& texts) { return texts.joinIntoString (" "); }

    // The messages the device hands to the application (its SendToApp rules).
    bool waitForAppMessage (RscOSCRemoteDevice& device, const std::string& address, oscpkt::Message& found)
    {
        // Polls until the address shows up or waitUntil gives up. The lock is held for the whole
        // search, and the match is copied out before it is released. The message stays in the
        // queue, so a second wait for the same address would find the old one again.
        return waitUntil ([&]
        {
            auto& queue = device.getMessagesForApp();
            const juce::GenericScopedLock<RscCriticalSection> sl (queue.getLock());
            for (auto& m : queue)
                if (m.addressPattern() == address)
                {
                    found = m;
                    return true;
                }
            return false;
        });
    }

    oscpkt::Message midiAddress (const juce::String& address)
    {
        return oscpkt::Message (address.toStdString());
    }
}

class RscMIDIRemoteDeviceTests : public juce::UnitTest
{
public:
    RscMIDIRemoteDeviceTests() : juce::UnitTest ("MIDI remote device", "remote") {}

    void runTest() override
    {
        beginTest ("the built-in dictionary holds the eight rules in order");
        {
            // No port is selected here, so what the XML shows are the rules the device brings
            // along by itself.
            RscMIDIRemoteDevice device (nullptr, {}, {}, {});
            const char* expected[][2] = {
                { "/midi/pc/0/1", "/Vg/co/recallFirst" },   { "/midi/pc/2/1", "/Vg/co/recallPrev" },
                { "/midi/pc/3/1", "/Vg/co/recallNext" },    { "/midi/cc/*/1", "/Vg/ui/(ad3)/gaindB" },
                { "/midi/note/1", "/Vg/co/recall" },        { "/midi/note/2", "/VORNAgorvel/user/ChannelSolo" },
                { "/midi/pc/*/2", "/Vq/screen/user" },      { "/midi/cc/*/2", "/VORNAgorvel/user/ChannelFader" },
            };
            auto xml = device.createXml();
            auto* rules = xml != nullptr ? xml->getChildByName ("Dictionaries") : nullptr;
            expect (rules != nullptr && rules->getNumChildElements() == 8);
            // The smaller count keeps the loop within the existing children when there are fewer
            // than eight, and the expectation above has then already failed.
            if (rules != nullptr)
                for (int i = 0; i < juce::jmin (8, rules->getNumChildElements()); ++i)
                {
                    expectEquals (rules->getChildElement (i)->getStringAttribute ("Source"), juce::String (expected[i][0]));
                    expectEquals (rules->getChildElement (i)->getStringAttribute ("Target"), juce::String (expected[i][1]));
                }
            // Without stored mappings a number maps to itself: input 56 stays 56 and aux 16 stays
            // 16.
            expectEquals (device.getInputMapping (56), 56);
            expectEquals (device.getRemoteAux (16), 16);
            // This is the value before a surface has asked for a connection. The query test below
            // shows it being replaced.
            expectEquals ((int) device.getDisplayModelByte(), 0x14);
        }

        beginTest ("MIDI in: the address table, the RPN/NRPN detector and a note on with velocity 0");
        {
            RscMIDIRemoteDevice device (nullptr, {}, {}, {});
            struct Row { juce::MidiMessage message; const char* address; const char* types; };
            // Channel comes first in the address, then the number. A note carries a boolean and
            // its velocity, and a note on with velocity 0 counts as off, hence "F". Program
            // changes need no argument because the program is part of the address. Channel
            // pressure isn't in the table and yields the bare "/midi/". The casts to uint8 select
            // JUCE's overload for integer velocities.
            const Row rows[] = {
                { juce::MidiMessage::programChange (2, 1), "/midi/pc/2/1", "" },
                { juce::MidiMessage::controllerEvent (3, 2, 127), "/midi/cc/3/2", "i" },
                { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), "/midi/note/1/60", "Fi" },
                { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), "/midi/note/1/60", "Ti" },
                { juce::MidiMessage::pitchWheel (16, 8192), "/midi/wheel/16", "i" },
                { juce::MidiMessage::channelPressureChange (1, 3), "/midi/", "" },
            };
            for (auto& row : rows)
            {
                const auto osc = device.translateMidi (row.message);
                expectEquals (juce::String (osc.addressPattern()), juce::String (row.address));
                expectEquals (juce::String (osc.typeTags()), juce::String (row.types), row.address);
            }

            // Returns -1 when the message holds no integer, a value that none of the expected
            // results has.
            const auto value = [] (const oscpkt::Message& m) { juce::int32 v = -1; m.arg().popInt32 (v); return (int) v; };

            // The detector keeps its state between calls, so the order of these messages is part
            // of the test. Controllers 99 and 98 choose the parameter: 1 * 128 + 2 = 130. They are
            // still reported as ordinary controllers.
            expectEquals (juce::String (device.translateMidi (juce::MidiMessage::controllerEvent (5, 99, 1)).addressPattern()),
                          juce::String ("/midi/cc/5/99"));
            expectEquals (juce::String (device.translateMidi (juce::MidiMessage::controllerEvent (5, 98, 2)).addressPattern()),
                          juce::String ("/midi/cc/5/98"));
            // Controller 6 completes the message and changes its address from cc to nrpn. No LSB
            // came before it, so the value is the plain 3 and not 3 * 128.
            auto nrpn = device.translateMidi (juce::MidiMessage::controllerEvent (5, 6, 3));
            expectEquals (juce::String (nrpn.addressPattern()), juce::String ("/midi/nrpn/5/130"));
            expectEquals (value (nrpn), 3, "the value MSB alone");

            // Controllers 101 and 100 select RPN 0 * 128 + 7 = 7 and replace the NRPN chosen
            // before on the same channel.
            device.translateMidi (juce::MidiMessage::controllerEvent (5, 101, 0));
            device.translateMidi (juce::MidiMessage::controllerEvent (5, 100, 7));
            // The LSB has to arrive ahead of controller 6, which triggers the combined message. It
            // is remembered until then, so the value becomes 2 * 128 + 9 = 265.
            const auto lsb = device.translateMidi (juce::MidiMessage::controllerEvent (5, 38, 9));
            expectEquals (juce::String (lsb.addressPattern()), juce::String ("/midi/cc/5/38"), "the LSB arrives as cc too");
            auto rpn = device.translateMidi (juce::MidiMessage::controllerEvent (5, 6, 2));
            expectEquals (juce::String (rpn.addressPattern()), juce::String ("/midi/rpn/5/7"));
            expectEquals (value (rpn), 2 * 128 + 9);
        }

        beginTest ("MIDI in through the fake input: program 1 on channel 2 recalls the previous snapshot; the fader rule");
        {
            // The two names differ in "In" and "Out", and that is how the device finds the output
            // belonging to the chosen input.
            FakeMidi ports ({ "Box In" }, { "Box Out" });
            RscMIDIRemoteDevice device (nullptr, {}, {}, {});
            device.addAddressPrefix ("/");
            expect (device.selectMidiDevice (0), "\"In\" replaced by \"Out\" pairs the output");
            expectEquals (device.getMidiOutputName(), juce::String ("Box Out"));

            expect (MidiPorts::feedFakeInput ("Box In", juce::MidiMessage::programChange (2, 1)));
            oscpkt::Message found;
            // Channel 2, program 1 becomes "/midi/pc/2/1", which the second built-in rule turns
            // into recallPrev. The wait is needed because the test must not assume that the
            // message is in the queue as soon as the feed returns.
            expect (waitForAppMessage (device, "/Vg/co/recallPrev", found));

            MidiPorts::feedFakeInput ("Box In", juce::MidiMessage::controllerEvent (3, 2, 127));
            expect (waitForAppMessage (device, "/VORNAgorvel/user/ChannelFader", found));
            juce::int32 channel = 0;
            float level = 0.0f;
            expect (found.arg().popInt32 (channel).popFloat (level).isOk());
            expectEquals ((int) channel, 3);
            expectWithinAbsoluteError (level, 1.0f, 1.0e-6f);

            // Another input's messages are not this device's.
            RscMIDIRemoteDevice other (nullptr, {}, {}, {});
            // The feed reports false because no device has opened an input of that name; the
            // second device hasn't selected one at all.
            expect (! MidiPorts::feedFakeInput ("Other In", juce::MidiMessage::programChange (3, 1)));
        }

        beginTest ("OSC out: display strips, the empty system-exclusive message after the kinds that send their own");
        {
            // Input and output share one name here, and that also counts as a pair.
            FakeMidi ports ({ "Surface" }, { "Surface" });
            RscMIDIRemoteDevice device (nullptr, {}, {}, {});
            expect (device.selectMidiDevice (0));
            const juce::String empty ("f0f7");

            // Clears the fake output first, so the returned text holds the bytes of this one
            // message. They can be read straight after sendMessage, without waiting.
            auto send = [&] (oscpkt::Message m)
            {
                MidiPorts::clearFakeOutputMessages();
                device.sendMessage ({}, 0, m);
                return joined (sentHex ("Surface"));
            };

            // A strip is seven characters wide: six for the text and a closing "|". "Kick In L" is
            // shortened to "KckIn" and padded with a space. The byte before the text is the
            // position, 49 + 7 * strip, here 56 or 0x38, and 0x14 is the model byte.
            auto display = midiAddress ("/midi/display/1");
            display.pushStr ("Kick In L");
            expectEquals (send (display), "f0000066141238" + stripBytes ("KckIn |") + "f7 " + empty);

            // Text shorter than six characters is filled with spaces, which also wipes what a
            // longer name left on the strip.
            auto bass = midiAddress ("/midi/display/1");
            bass.pushStr ("Bass");
            expectEquals (send (bass), "f0000066141238" + stripBytes ("Bass  |") + "f7 " + empty);

            // 49 + 7 * 12 = 133, more than a MIDI data byte can hold (127). The strip is left out,
            // but the empty message still follows.
            auto far = midiAddress ("/midi/display/12");
            far.pushStr ("Far");
            expectEquals (send (far), empty, "position 133 is beyond seven bits: no strip");

            // The umlaut takes two bytes in UTF-8 but becomes one "?", so the strip keeps its
            // width and its bytes stay below 128. The position is 49 + 14 = 63, or 0x3f.
            auto umlaut = midiAddress ("/midi/display/2");
            umlaut.pushStr (juce::String (juce::CharPointer_UTF8 ("K\xc3\xbc")).toStdString());
            expectEquals (send (umlaut), "f000006614123f" + stripBytes ("K?    |") + "f7 " + empty);

            // 8191.5 is rounded to 8192, which is 64 * 128 + 0: low byte 0x00, high byte 0x40.
            // Channel 16 gives the status 0xef. No empty message follows, unlike after the display
            // and NRPN kinds.
            auto wheel = midiAddress ("/midi/wheel/16");
            wheel.pushFloat (8191.5f);
            expectEquals (send (wheel), hexOf ({ 0xef, 0x00, 0x40 }));

            // An out-of-range channel drops the wheel message entirely, whereas the note further
            // down clamps its channel.
            auto wheel17 = midiAddress ("/midi/wheel/17");
            wheel17.pushFloat (1.0f);
            expectEquals (send (wheel17), juce::String(), "channel 17 sends nothing");

            // A controller value is expected as an integer. The float isn't converted, and the
            // message goes out with value 0 instead of 99.
            auto ccFloat = midiAddress ("/midi/cc/1/7");
            ccFloat.pushFloat (99.0f);
            expectEquals (send (ccFloat), hexOf ({ 0xb0, 7, 0 }));

            // Parameter 300 is 2 * 128 + 44, so controller 98 gets 44 and 99 gets 2. The value LSB
            // (38) goes out before the MSB (6), the same order in which this device's own detector
            // expects to receive them.
            auto nrpn = midiAddress ("/midi/nrpn/2/300");
            nrpn.pushInt32 (100000);
            expectEquals (send (nrpn), joined ({ hexOf ({ 0xb1, 98, 300 % 128 }), hexOf ({ 0xb1, 99, 300 / 128 }),
                                                 hexOf ({ 0xb1, 38, 16383 % 128 }), hexOf ({ 0xb1, 6, 16383 / 128 }), empty }),
                          "the value clamps to 16383");

            // Channel 20 becomes 16, hence the status 0x9f. The velocity isn't clamped but cut to
            // its low byte: 300 - 256 = 44.
            auto note = midiAddress ("/midi/note/20/60");
            note.pushBool (true).pushInt32 (300);
            expectEquals (send (note), hexOf ({ 0x9f, 60, 44 }), "channel clamps; low byte 44");

            expectEquals (send (midiAddress ("/Vg/co/recallPrev")), juce::String(), "no /midi, nothing");
        }

        beginTest ("the connection query: answered with 02 and the response; later displays carry its model byte");
        {
            // These names carry "IN" and "OUT" in capitals inside a longer word, so the pairing
            // can't depend on exact case or on a separate word.
            FakeMidi ports ({ "MIDIIN2 (Surface)" }, { "MIDIOUT2 (Surface)" });
            RscMIDIRemoteDevice device (nullptr, {}, {}, {});
            expect (device.selectMidiDevice (0), "the In/Out pair of the Part");

            // The first three bytes are the header, then come the model byte 0x15 and the message
            // kind 0x01. Seven more bytes follow, and the last four are the challenge, starting at
            // index 12. createSysExMessage adds the bytes f0 and f7 around them.
            const juce::uint8 query[] = { 0, 0, 0x66, 0x15, 0x01, 1, 2, 3, 4, 5, 6, 7, 0x10, 0x20, 0x30, 0x40 };
            MidiPorts::feedFakeInput ("MIDIIN2 (Surface)", juce::MidiMessage::createSysExMessage (query, 16));
            const auto sent = MidiPorts::getFakeOutputMessages ("MIDIOUT2 (Surface)");
            expectEquals ((int) sent.size(), 1);
            // Guards the access to the first message if no answer was sent.
            if (! sent.empty())
            {
                // The leading f0 moves the positions by one against the query: the model is at 4,
                // the kind at 5 and the response at 13 to 16. With the closing f7 that makes 18
                // bytes.
                const auto* reply = static_cast<const juce::uint8*> (sent[0].getData());
                expectEquals ((int) sent[0].getSize(), 18);
                expectEquals ((int) reply[5], 2);
                expectEquals ((int) reply[4], 0x15);
                // The four expected bytes come from the device's own function, so this part checks
                // where the response sits in the reply and that it was formed from the challenge.
                const auto response = RscMIDIRemoteDevice::makeChallengeResponse (query + 12);
                for (int i = 0; i < 4; ++i)
                    expectEquals ((int) reply[13 + i], (int) response[(size_t) i]);
            }
            // The device takes over the model byte from the query, replacing the 0x14 it started
            // with.
            expectEquals ((int) device.getDisplayModelByte(), 0x15);

            MidiPorts::clearFakeOutputMessages();
            auto display = midiAddress ("/midi/display/0");
            display.pushStr ("Vox");
            device.sendMessage ({}, 0, display);
            // Fourteen hex digits are the first seven bytes: the header, now with 0x15, and the
            // position 0x31, which is 49 for strip 0.
            expectEquals (sentHex ("MIDIOUT2 (Surface)")[0].substring (0, 14), juce::String ("f0000066151231"));
        }

        beginTest ("without an output nothing is sent and the query is not answered; input still arrives");
        {
            FakeMidi ports ({ "Keys" }, { "Lights" });
            RscMIDIRemoteDevice device (nullptr, {}, {}, {});
            device.addAddressPrefix ("/");
            // "Keys" has no matching output, so the result is false. The input is opened all the
            // same, as the end of this test shows: false means that no output was found, not that
            // the device is unusable.
            expect (! device.selectMidiDevice (0));
            // Has to exist before the message is sent to catch its log lines. The count of 0 shows
            // that the message isn't logged as converted when there is no output.
            LogCapture log;
            auto cc = midiAddress ("/midi/cc/1/1");
            cc.pushInt32 (5);
            device.sendMessage ({}, 0, cc);
            expect (MidiPorts::getFakeOutputMessages ("Lights").empty());
            expectEquals (log.countContaining ("OSCtoMIDI"), 0);

            MidiPorts::feedFakeInput ("Keys", juce::MidiMessage::programChange (2, 1));
            oscpkt::Message found;
            expect (waitForAppMessage (device, "/Vg/co/recallPrev", found));
        }

        beginTest ("random MIDI bytes and random /midi messages never crash");
        {
            FakeMidi ports ({ "Fuzz" }, { "Fuzz" });
            RscMIDIRemoteDevice device (nullptr, {}, {}, {});
            expect (device.selectMidiDevice (0));
            // A fixed seed repeats the same sequence on each run, so a failure can be reproduced.
            juce::Random random (70);
            const char* kinds[] = { "note", "cc", "nrpn", "rpn", "pc", "testDisplay", "cleardisplay", "display", "wheel", "x" };
            for (int i = 0; i < 3000; ++i)
            {
                // 0x80 combined with 0 to 0x6f gives status bytes from 0x80 to 0xef, the channel
                // messages. System messages from 0xf0 up are left out, since their length doesn't
                // follow the same pattern.
                juce::uint8 bytes[3] = { (juce::uint8) (0x80 | random.nextInt (0x70)), (juce::uint8) random.nextInt (128),
                                         (juce::uint8) random.nextInt (128) };
                // Passes as many bytes as the status calls for, for instance two for a program
                // change and three for a note.
                device.translateMidi (juce::MidiMessage (bytes, juce::MidiMessage::getMessageLengthFromFirstByte (bytes[0])));

                // The 64-bit number can be negative or too large for an int, which puts pressure
                // on the parsing of channels and numbers. The kind "x" stands for an unknown one.
                auto m = midiAddress ("/midi/" + juce::String (kinds[random.nextInt (10)]) + "/"
                                      + juce::String (random.nextInt64()) + "/" + juce::String (random.nextInt()));
                switch (random.nextInt (4))
                {
                    case 0: m.pushInt32 (random.nextInt()); break;
                    case 1: m.pushFloat ((float) random.nextDouble() * 1.0e9f); break;
                    case 2: m.pushStr (juce::String::repeatedString ("x", random.nextInt (200)).toStdString()); break;
                    // A quarter of the messages go out without an argument, so reading a missing
                    // value is covered too.
                    default: break;
                }
                // Keeps the recorded output from piling up over 3000 rounds.
                MidiPorts::clearFakeOutputMessages();
                device.sendMessage ({}, 0, m);
            }
            // The loop itself states no expectation. Reaching this line is the result, and the
            // call records it as a pass.
            expect (true);
        }

        beginTest ("virtual ports of the system's sequencer");
        {
            // This device node belongs to the ALSA sequencer of Linux. Build machines and other
            // systems may lack it, so the test is skipped there instead of failing.
            if (! juce::File ("/dev/snd/seq").exists())
            {
                logMessage ("skipped: no /dev/snd/seq");
            }
            else
            {
                // A virtual output appears to other clients as an input. The port must therefore
                // be created before the input names are read, and it has to stay alive while the
                // device listens to it.
                auto port = juce::MidiOutput::createNewDevice ("VornaTestPort");
                const auto inputs = MidiPorts::getInputNames();
                const int index = inputs.indexOf ("VornaTestPort");
                if (port == nullptr || index < 0)
                    logMessage ("skipped: the sequencer made no virtual port");
                else
                {
                    RscMIDIRemoteDevice device (nullptr, {}, {}, {});
                    device.addAddressPrefix ("/");
                    // The result isn't checked, because whether an output pairs with this port
                    // depends on the system. Input works without one.
                    device.selectMidiDevice (index);
                    port->sendMessageNow (juce::MidiMessage::programChange (2, 1));
                    oscpkt::Message found;
                    expect (waitForAppMessage (device, "/Vg/co/recallPrev", found));
                }
            }
        }
    }
};

// Registers the test with JUCE when the program starts.
static RscMIDIRemoteDeviceTests rscMidiRemoteDeviceTests;
