/*
 * Carries messages between one MIDI port pair and the OSC translator this class inherits. On the
 * way in, handleIncomingMidiMessage drops other ports, answers a surface's connection query and
 * hands the result of translateMidi to the inherited handler. On the way out, sendMessage takes a
 * "/midi/..." address apart and sends through the output that selectMidiDevice opened. The query
 * also sets the model byte that later display messages carry. The selected name is read and
 * changed under nameLock, and the output is exchanged under the message manager lock.
 */
#include "RscMIDIRemoteDevice.h"

#include "ConsoleSocketNames.h"
#include "messaging/TimedFileLogger.h"
#include "messaging/VornaLog.h"

#include <cmath>

namespace
{
    constexpr int inputMapEntries = 57, outputMapEntries = 17;
    constexpr juce::uint8 stripCommand = 0x12;
    // One row is eight cells of seven characters, the length makeStripText returns. The second row
    // therefore begins at position 56, which is where "cleardisplay/1" and "display/1" write.
    constexpr int rowLength = 56;

    // The built-in rules, channel first in every address: "/midi/pc/<channel>/<program>",
    // "/midi/cc/<channel>/<controller>".
    const char* const builtInDictionary = R"xml(<OSCRemoteDevice>
  <Dictionaries>
    <Word Source="/midi/pc/0/1" Target="/Vg/co/recallFirst" SendToGorvel="1" SendToConsole="0" SendToApp="1"/>
    <Word Source="/midi/pc/2/1" Target="/Vg/co/recallPrev" SendToGorvel="1" SendToConsole="0" SendToApp="1"/>
    <Word Source="/midi/pc/3/1" Target="/Vg/co/recallNext" SendToGorvel="1" SendToConsole="0" SendToApp="1"/>
    <Word Source="/midi/cc/*/1" Target="/Vg/ui/(ad3)/gaindB" SendToGorvel="1" SendToConsole="0" SendToApp="1">
      <Arg Index="0" Name="(ar1)" Type="f" Offset="-127" Scale="1.0" Value=""/>
    </Word>
    <Word Source="/midi/note/1" Target="/Vg/co/recall" SendToGorvel="1" SendToConsole="0" SendToApp="1">
      <Arg Index="0" Name="(ar1)" Type="i" Offset="-35" Scale="1.0" Value=""/>
    </Word>
    <Word Source="/midi/note/2" Target="/VORNAgorvel/user/ChannelSolo" SendToGorvel="1" SendToConsole="0" SendToApp="1">
      <Arg Index="0" Name="(ar1)" Type="i" Offset="-34" Scale="1.0" Value=""/>
      <Arg Index="1" Name="(ar2)" Type="b" Offset="-126" Scale="-1.0" Value=""/>
    </Word>
    <Word Source="/midi/pc/*/2" Target="/Vq/screen/user" SendToGorvel="0" SendToConsole="1" SendToApp="1">
      <Arg Index="0" Name="(ad3)" Type="i" Offset="1" Scale="1.0" Value=""/>
    </Word>
    <Word Source="/midi/cc/*/2" Target="/VORNAgorvel/user/ChannelFader" SendToGorvel="1" SendToConsole="0" SendToApp="1">
      <Arg Index="0" Name="(ad3)" Type="i" Offset="0" Scale="1.0" Value=""/>
      <Arg Index="1" Name="(ar1)" Type="f" Offset="0" Scale="0.007874016" Value=""/>
    </Word>
  </Dictionaries>
</OSCRemoteDevice>)xml";

    int clampChannel (int channel) { return juce::jlimit (1, 16, channel); }

    juce::String firstWord (const juce::String& name) { return name.upToFirstOccurrenceOf (" ", false, false); }

    // Seven-bit characters only: anything else shows as "?".
    juce::String toSevenBit (const juce::String& text)
    {
        juce::String result;
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            // One character in gives one character out, so later lengths are byte counts too. No
            // byte reaches 0x80, which is not allowed inside SysEx data.
            const auto c = p.getAndAdvance();
            result += (c >= 0x20 && c < 0x7f) ? c : (juce::juce_wchar) '?';
        }
        return result;
    }

    // Reads the first argument through a fresh reader. When it has another type, value is left as
    // it was, so callers that ignore the result set it to 0 first.
    bool readInt (const oscpkt::Message& message, int& value)
    {
        auto args = message.arg();
        if (! args.isInt32())
            return false;
        juce::int32 v = 0;
        args.popInt32 (v);
        value = v;
        return args.isOk();
    }

    bool readBool (const oscpkt::Message& message, bool& value)
    {
        auto args = message.arg();
        if (! args.isBool())
            return false;
        args.popBool (value);
        return args.isOk();
    }

    bool readString (const oscpkt::Message& message, juce::String& value)
    {
        auto args = message.arg();
        if (! args.isStr())
            return false;
        std::string s;
        args.popStr (s);
        value = juce::String::fromUTF8 (s.c_str(), (int) juce::jmin<size_t> (s.size(), 4096));
        return args.isOk();
    }

    // The second argument of a note: its velocity as an int32.
    int readVelocity (const oscpkt::Message& message)
    {
        auto args = message.arg();
        if (! args.isBool())
            return 0;
        bool unused = false;
        args.popBool (unused);
        if (! args.isInt32())
            return 0;
        juce::int32 v = 0;
        args.popInt32 (v);
        // Only the low byte counts, and its upper half is held at 127: 300 is 0x12c and gives 44,
        // 200 gives 127, and so does -1.
        const int low = (int) ((juce::uint32) v & 0xffu);
        return low >= 128 ? 127 : low;
    }

    // A number of the address, as 64 bits so that no text overflows what it is used for.
    juce::int64 segmentNumber (const juce::StringArray& segments, int index)
    {
        return segments[index].trim().getLargeIntValue();
    }
}

//==============================================================================
RscMIDIRemoteDevice::RscMIDIRemoteDevice (OscMessageHandler* creatorHandler, const juce::IPAddress& address,
                                          const juce::String& name, const juce::String& secondName)
    : RscOSCRemoteDevice (address, name, secondName), creator (creatorHandler)
{
    // Both maps start as the identity, so console channel 5 belongs to local input 5. The first
    // call already sizes the map; the other entries stay unmapped until their turn.
    for (int i = 0; i < inputMapEntries; ++i)
        setInputMapping (i, i, inputMapEntries - 1);
    for (int i = 0; i < outputMapEntries; ++i)
        setRemoteAux (i, i, outputMapEntries - 1);

    loadFromXmlText (builtInDictionary);
}

RscMIDIRemoteDevice::~RscMIDIRemoteDevice()
{
    // Nothing translates any more before the sender part goes: the handler's thread and the
    // timer rules both send through it.
    shutDownHandler();
    juce::MultiTimer::stopTimer (1);
    juce::MultiTimer::stopTimer (2);
    // The input goes before the output because a connection query arriving on it is answered
    // through the output.
    input.reset();

    const juce::MessageManagerLock mml;
    output.reset();
}

//==============================================================================
bool RscMIDIRemoteDevice::selectMidiDevice (int inputIndex)
{
    const juce::MessageManagerLock mml;

    const auto inputs = MidiPorts::getInputNames();
    input.reset();

    const auto name = inputs[inputIndex];
    {
        // The name is stored before the input opens, since handleIncomingMidiMessage drops what
        // does not come from the selected name and could otherwise lose the first messages. An
        // index out of range gives an empty name.
        const juce::ScopedLock sl (nameLock);
        selectedName = name;
    }
    input = MidiPorts::openInput (inputIndex, this);

    const auto outputs = MidiPorts::getOutputNames();
    auto openMatching = [&] (std::function<bool (const juce::String&)> matches)
    {
        // Runs through the outputs without stopping, so of several matching ports the last one
        // tried is kept. The old port is closed before the next opens; the assignment alone would
        // open the new one while the old was still held.
        for (int i = 0; i < outputs.size(); ++i)
            if (matches (outputs[i]))
            {
                output.reset();
                output = MidiPorts::openOutput (i);
            }
    };

    // Three passes from strict to loose, the later ones only while no output is open: equal names,
    // then "In" exchanged for "Out" ("Desk In" finds "Desk Out"), then equal first words ("Desk
    // Port A" finds "Desk Main").
    openMatching ([&] (const juce::String& o) { return o.equalsIgnoreCase (name); });

    if (output == nullptr)
    {
        const auto outName = ConsoleSocketNames::replaceIgnoringCase (name, "In", "Out");
        openMatching ([&] (const juce::String& o) { return o.equalsIgnoreCase (outName); });
    }

    if (output == nullptr)
        openMatching ([&] (const juce::String& o) { return firstWord (o).equalsIgnoreCase (firstWord (name)); });

    selectedIndex = inputIndex;
    return output != nullptr;
}

juce::String RscMIDIRemoteDevice::getMidiInputName() const
{
    const juce::ScopedLock sl (nameLock);
    return selectedName;
}

void RscMIDIRemoteDevice::setAppIdentity (const juce::String& text)
{
    const juce::ScopedLock sl (nameLock);
    appIdentity = text;
}

juce::String RscMIDIRemoteDevice::getAppIdentity() const
{
    const juce::ScopedLock sl (nameLock);
    return appIdentity;
}

//==============================================================================
// The host-connection response of the MCU protocol, as the Logic Control MIDI
// implementation gives it; the shift is bounded so that no challenge shifts out of range.
std::array<juce::uint8, 4> RscMIDIRemoteDevice::makeChallengeResponse (const juce::uint8* l)
{
    // For the challenge 1, 2, 3, 4 the shift gives 0 and the four bytes are 5, 5, 123 and 47. The
    // third is negative before masking (4 - 12 = -8, xor 3 = -5); the 0x7f mask turns such values
    // into valid seven-bit data.
    const int a = l[0], b = l[1], c = l[2], d = l[3];
    const int shifted = d < 8 ? (c >> d) : 0;
    return { (juce::uint8) (0x7f & (a + (b ^ 0xa) - d)), (juce::uint8) (0x7f & (shifted ^ (a + d))),
             (juce::uint8) (0x7f & ((d - (c << 2)) ^ (a | b))), (juce::uint8) (0x7f & (b - c + (0xf0 ^ (d << 4)))) };
}

bool RscMIDIRemoteDevice::answerConnectionQuery (const juce::MidiMessage& message)
{
    // The 16 bytes, without the SysEx start and end, are three ID bytes, the model, the command,
    // seven bytes that go back unchanged, and the challenge in the last four.
    if (message.getSysExDataSize() != 16)
        return false;

    const auto* data = message.getSysExData();
    if (data[0] != 0 || data[1] != 0 || data[2] != 0x66 || data[4] != 1)
        return false;

    displayModel = data[3];

    // The reply is the query with command 2 in place of 1 and the response over the challenge. The
    // result true says that the message was a query, not that a reply left.
    if (output != nullptr)
    {
        juce::uint8 reply[16];
        std::copy (data, data + 16, reply);
        reply[4] = 2;
        const auto response = makeChallengeResponse (data + 12);
        std::copy (response.begin(), response.end(), reply + 12);
        send (juce::MidiMessage::createSysExMessage (reply, 16));
    }
    return true;
}

oscpkt::Message RscMIDIRemoteDevice::translateMidi (const juce::MidiMessage& message)
{
    juce::String address ("/midi/");
    oscpkt::Message osc;
    const int channel = message.getChannel();

    auto numbers = [&] (const char* kind, int first, int second)
    {
        address << kind << juce::String (first);
        if (second >= 0)
            address << "/" << juce::String (second);
    };

    // Held back as functions because init empties the message before it sets the address, and the
    // address is complete only after the kind has been worked out.
    std::vector<std::function<void (oscpkt::Message&)>> args;

    if (message.isProgramChange())
    {
        numbers ("pc/", channel, message.getProgramChangeNumber());
    }
    else if (message.isController())
    {
        const int controller = message.getControllerNumber(), value = message.getControllerValue();
        bool completed = false;

        if (channel >= 1 && channel <= 16 && controller < 128 && value < 128)
        {
            auto& state = parameters[(size_t) channel - 1];
            // Controllers 99/98 and 101/100 choose a parameter for this channel, 38 holds the low
            // part of its value and 6 completes the change. On channel 2, 99=1, 98=5, 38=3, 6=10
            // gives "/midi/nrpn/2/133" with 10 * 128 + 3 = 1283; without the 38 the value is 10.
            // Choosing a parameter clears the low part, so that it cannot end up in another
            // parameter's value.
            switch (controller)
            {
                case 99: state.msb = value; state.nrpn = true; state.valueLsb = -1; break;
                case 98: state.lsb = value; state.nrpn = true; state.valueLsb = -1; break;
                case 101: state.msb = value; state.nrpn = false; state.valueLsb = -1; break;
                case 100: state.lsb = value; state.nrpn = false; state.valueLsb = -1; break;
                case 38: state.valueLsb = value; break;
                case 6:
                    if (state.msb >= 0 && state.lsb >= 0)
                    {
                        const int parameter = state.msb * 128 + state.lsb;
                        const int full = state.valueLsb >= 0 ? value * 128 + state.valueLsb : value;
                        numbers (state.nrpn ? "nrpn/" : "rpn/", channel, parameter);
                        args.push_back ([full] (oscpkt::Message& m) { m.pushInt32 (full); });
                        completed = true;
                    }
                    break;
                default: break;
            }
        }

        // The controllers that only prepare a parameter are delivered as plain control changes
        // too, and so is 6 while the channel has no full parameter number.
        if (! completed)
        {
            numbers ("cc/", channel, controller);
            args.push_back ([value] (oscpkt::Message& m) { m.pushInt32 (value); });
        }
    }
    else if (message.isNoteOnOrOff())
    {
        numbers ("note/", channel, message.getNoteNumber());
        const bool on = message.isNoteOn();
        const int velocity = message.getVelocity();
        args.push_back ([on, velocity] (oscpkt::Message& m) { m.pushBool (on); m.pushInt32 (velocity); });
    }
    else if (message.isPitchWheel())
    {
        numbers ("wheel/", channel, -1);
        const auto* raw = message.getRawData();
        // The low seven bits come first in the message: 0 and then 64 give 64 * 128 = 8192, the
        // centre.
        const int value = raw[2] * 128 + raw[1];
        args.push_back ([value] (oscpkt::Message& m) { m.pushInt32 (value); });
    }

    osc.init (address.toStdString());
    for (auto& push : args)
        push (osc);
    return osc;
}

void RscMIDIRemoteDevice::handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message)
{
    if (MidiPorts::getSourceName (source) != getMidiInputName())
        return;

    if (message.isSysEx())
        answerConnectionQuery (message);

    const auto osc = translateMidi (message);
    handleIncomingMessage ("127.0.0.1", osc, juce::String (osc.addressPattern()), false);
}

//==============================================================================
juce::String RscMIDIRemoteDevice::makeStripText (const juce::String& original)
{
    // Shortening goes in steps, each only while the text still has seven characters or more. "Lead
    // Vocal L" loses its side mark, then small vowels and spaces, which leaves "LdVcl"; capital
    // vowels go only if that was not enough.
    auto text = toSevenBit (original);

    if (text.length() >= 7)
    {
        if (text.endsWith (" L") || text.endsWith (" R"))
            text = text.upToLastOccurrenceOf (" ", false, false);
        if (text.length() >= 7)
            text = text.removeCharacters ("aeiou ");
        if (text.length() >= 7)
            text = text.removeCharacters ("AEIOU");
    }

    // Padding first guarantees six characters to cut, so the result has seven whatever the input:
    // "Guitar" becomes "Guitar|".
    text = text.paddedRight (' ', 7);
    return text.substring (0, 6) + "|";
}

void RscMIDIRemoteDevice::send (const juce::MidiMessage& message)
{
    if (output != nullptr)
        output->send (message);
}

void RscMIDIRemoteDevice::sendDisplay (int position, const juce::String& characters)
{
    juce::MemoryBlock data;
    const juce::uint8 header[] = { 0, 0, 0x66, displayModel.load(), stripCommand, (juce::uint8) position };
    data.append (header, sizeof (header));
    const auto text = toSevenBit (characters).toStdString();
    data.append (text.data(), text.size());
    send (juce::MidiMessage::createSysExMessage (data.getData(), (int) data.getSize()));
}

void RscMIDIRemoteDevice::sendMessage (const juce::IPAddress&, int, const oscpkt::Message& message, bool, bool, int,
                                       bool)
{
    const juce::String address (message.addressPattern());
    if (! address.startsWith ("/midi"))
        return;

    juce::StringArray segments;
    segments.addTokens (address.fromFirstOccurrenceOf ("/midi/", false, false), "/", {});
    const auto kind = segments[0];

    // The number is brought into -1 to 99 while it still has 64 bits, so narrowing cannot wrap a
    // huge one into a valid channel. After the clamp 0 becomes 1 and 40 becomes 16.
    auto channelAt = [&] (int index) { return clampChannel ((int) juce::jlimit<juce::int64> (-1, 99, segmentNumber (segments, index))); };
    auto sevenBits = [&] (int index) { return (int) (segmentNumber (segments, index) & 0x7f); };

    // What is sent at the end unless a branch replaces it: a SysEx without data. The nrpn, rpn and
    // display kinds send their own messages before it.
    juce::MidiMessage prepared = juce::MidiMessage::createSysExMessage (nullptr, 0);
    const bool open = output != nullptr;

    if (kind == "note")
    {
        bool on = false;
        const bool hasBool = readBool (message, on);
        const int velocity = hasBool ? readVelocity (message) : 0;
        prepared = on ? juce::MidiMessage::noteOn (channelAt (1), sevenBits (2), (juce::uint8) velocity)
                      : juce::MidiMessage::noteOff (channelAt (1), sevenBits (2), (juce::uint8) velocity);
    }
    else if (kind == "cc")
    {
        int value = 0;
        readInt (message, value);
        prepared = juce::MidiMessage::controllerEvent (channelAt (1), sevenBits (2), value & 0x7f);
    }
    else if (kind == "nrpn" || kind == "rpn")
    {
        int value = 0;
        readInt (message, value);
        value = juce::jlimit (0, 16383, value);
        const int channel = channelAt (1);
        const int parameter = (int) juce::jlimit<juce::int64> (0, 16383, segmentNumber (segments, 2));
        const bool nrpn = kind == "nrpn";
        if (open)
        {
            // The parameter goes first and the high part of the value last, since controller 6 is
            // what completes the change, as in translateMidi. Parameter 300 with value 1000 goes
            // out as 44, 2, 104, 7.
            send (juce::MidiMessage::controllerEvent (channel, nrpn ? 98 : 100, parameter % 128));
            send (juce::MidiMessage::controllerEvent (channel, nrpn ? 99 : 101, parameter / 128));
            send (juce::MidiMessage::controllerEvent (channel, 38, value % 128));
            send (juce::MidiMessage::controllerEvent (channel, 6, value / 128));
        }
    }
    else if (kind == "pc")
    {
        prepared = juce::MidiMessage::programChange (channelAt (1), sevenBits (2));
    }
    else if (kind == "testDisplay")
    {
    }
    else if (kind == "cleardisplay")
    {
        const auto n = segmentNumber (segments, 1);
        if (open && n == 1)
            sendDisplay (rowLength, juce::String::repeatedString (" ", rowLength));
        else if (open && n == 2)
        {
            juce::String text;
            readString (message, text);
            auto row = "------- " + toSevenBit (text).substring (0, 7) + " ";
            row = row.paddedRight ('-', rowLength).substring (0, rowLength);
            sendDisplay (0, row);
        }
    }
    else if (kind == "display")
    {
        const auto n = segmentNumber (segments, 1);
        // Strips are seven characters apart, with strip 1 at 56: strip 8 gives 105, while strip 12
        // gives 133 and is refused below. The limit on n keeps the multiplication from
        // overflowing.
        const auto position = (7 * (juce::jlimit<juce::int64> (-(1LL << 40), 1LL << 40, n) + 7)) % 256;
        juce::String text;
        readString (message, text);
        // A position beyond the surface's seven-bit range is no strip.
        if (open && position >= 0 && position <= 127)
            sendDisplay ((int) position, makeStripText (text));
    }
    else if (kind == "wheel")
    {
        const auto channel = segmentNumber (segments, 1);
        // A wrong channel drops the whole message here, while the other kinds with a channel clamp
        // theirs.
        if (channel < 1 || channel > 16)
            return;

        int value = 0;
        auto args = message.arg();
        if (args.isInt32())
            readInt (message, value);
        else if (args.isFloat())
        {
            float f = 0.0f;
            args.popFloat (f);
            // Infinity and NaN become 0, and large floats are limited first, since converting one
            // outside the int range is undefined.
            value = std::isfinite (f) ? (int) juce::jlimit (-1.0e6f, 1.0e6f, std::nearbyint (f)) : 0;
        }
        prepared = juce::MidiMessage::pitchWheel ((int) channel, juce::jlimit (0, 16383, value));
    }

    if (! open)
        return;

    send (prepared);

    if (auto* logger = getTimedFileLogger(); logger != nullptr && logger->getLogLevel() > 2)
        VornaLog::write ("OSCtoMIDI: " + address);
}
