/*
 * Turns OSC messages into one line of text, reads such lines back into messages, and copies or
 * moves messages for code that must keep them. Both text forms go through toText and differ in
 * whether values are masked. The clone, the copy under a new address and the fallback of
 * takeOscMessage share copyWithAddress, so they agree on which arguments survive. The parser
 * accepts the punctuation that toText writes, but also plainer typed input. Nothing is kept
 * between calls.
 */
#include "OscMessageText.h"

#include "OscAddresses.h"
#include "VornaLog.h"

#include <algorithm>
#include <cstdio>

namespace
{
    // The general number format: six significant digits, exponent form for large and
    // small magnitudes.
    juce::String generalNumber (double value)
    {
        // The longest "%g" results, such as "-1.23457e+308", fit easily. Six digits also mean that
        // reading the text back may give a slightly different number: 1234567 is written as
        // 1.23457e+06.
        char buffer[64];
        std::snprintf (buffer, sizeof (buffer), "%g", value);
        return buffer;
    }

    constexpr const char* maskedValue = "***";

    // With mask set, strings and 64-bit numbers (the forms a password or its hash takes)
    // are written as "***".
    juce::String toText (const oscpkt::Message& message, bool mask)
    {
        juce::String text (juce::CharPointer_UTF8 (message.addressPattern().c_str()));

        for (auto& a : message.getArguments())
        {
            switch (a.type)
            {
                case 'f': text << " f: " << generalNumber (a.floatValue) << ";"; break;
                case 'i': text << " i: " << juce::String (a.intValue) << ";"; break;
                case 'h': text << " i64: " << (mask ? juce::String (maskedValue) : juce::String (a.intValue)) << ";"; break;
                case 's':
                    text << " s: \"" << (mask ? juce::String (maskedValue)
                                              : juce::String (juce::CharPointer_UTF8 (a.text.c_str())))
                         << "\";";
                    break;
                case 'b': text << " blob: ;"; break;
                case 'T': text << " b: true;"; break;
                case 'F': text << " b: false;"; break;
                default:  text << " (unknown): ;"; break;
            }
        }

        return text;
    }

    // Copying and taking both rely on this one list: a type missing here ends a copy early and
    // also stops takeOscMessage from moving the message.
    bool isCopiedType (char t)
    {
        return t == 'b' || t == 'T' || t == 'F' || t == 'i' || t == 'h' || t == 'f' || t == 'd' || t == 's';
    }

    oscpkt::Message copyWithAddress (const std::string& address, const oscpkt::Message& source)
    {
        oscpkt::Message copy;
        copy.reserve (200);
        copy.init (address, source.timeTag());

        for (auto& a : source.getArguments())
        {
            // Stops instead of skipping, so the arguments kept hold their positions. With types i,
            // x, s the copy has just the i.
            if (! isCopiedType (a.type))
                break;

            copy.pushArgument (a);
        }

        return copy;
    }

    // Only one is dropped: "a;;" becomes "a;", so an unquoted value that is to end in a semicolon
    // needs two.
    juce::String withoutOneTrailingSemicolon (const juce::String& value)
    {
        return value.endsWithChar (';') ? value.dropLastCharacters (1) : value;
    }
}

juce::String oscMessageToString (const oscpkt::Message* message)
{
    return message != nullptr ? toText (*message, false) : juce::String();
}

juce::String oscMessageToString (const oscpkt::Message& message)
{
    return toText (message, false);
}

bool isPasswordCarryingAddress (const juce::String& address)
{
    return OscAddresses::isPasswordCarrying (address);
}

juce::String oscMessageToLogString (const oscpkt::Message& message)
{
    // The address alone decides on masking. Floats, 32-bit integers and booleans stay readable
    // even then, while oscMessageToString shows every string in full.
    return toText (message, isPasswordCarryingAddress (juce::String (juce::CharPointer_UTF8 (message.addressPattern().c_str()))));
}

oscpkt::Message cloneOscMessage (const oscpkt::Message& message)
{
    return copyWithAddress (message.addressPattern(), message);
}

oscpkt::Message takeOscMessage (oscpkt::Message& message)
{
    // This refers into the message itself, so it must not be used after the move below.
    const auto& args = message.getArguments();
    const bool whole = message.isOk() && std::all_of (args.begin(), args.end(),
                                                      [] (const oscpkt::Message::Argument& a) { return isCopiedType (a.type); });
    if (! whole)
        return cloneOscMessage (message);

    auto taken = std::move (message);
    // A moved-from object's content is not guaranteed. The datagram decoder recognises a taken
    // message by its empty address, so it is reset explicitly.
    message = oscpkt::Message();
    return taken;
}

oscpkt::Message copyOscMessageWithAddress (const juce::String& address, const oscpkt::Message& message)
{
    return copyWithAddress (address.toStdString(), message);
}

oscpkt::Message parseOscMessageFromText (const juce::String& text)
{
    juce::StringArray tokens;
    if (text.isNotEmpty())
        tokens.addTokens (text, " ", "\"");

    if (tokens.isEmpty())
    {
        VornaLog::write ("ERROR: Not enough input: " + text);
        return {};
    }

    oscpkt::Message message;
    message.init (tokens[0].toStdString());

    if (tokens[0].isEmpty() || ! tokens[0].startsWithChar ('/'))
    {
        VornaLog::write ("ERROR: Invalid OSC address: " + text);
        // The message returned here has the rejected address but no arguments.
        return message;
    }

    // Tokens pair up as type and value: "/a i: 5; s: "x y";" gives (i:, 5;) and (s:, "x y";). A
    // last type without a value gets an empty one, so a closing "i" adds 0. An unknown type is
    // logged and its value skipped, and the later pairs are still read.
    for (int i = 1; i < tokens.size(); i += 2)
    {
        const auto type = tokens[i].removeCharacters (":");
        // The text form ends every value with ";": one is dropped so that it reads back.
        const auto value = withoutOneTrailingSemicolon (i + 1 < tokens.size() ? tokens[i + 1] : juce::String());

        if (type == "i")
            message.pushInt32 (value.getIntValue());
        else if (type == "i64")
            message.pushInt64 (value.getLargeIntValue());
        else if (type == "f")
            message.pushFloat (value.getFloatValue());
        else if (type == "b")
            message.pushBool (value.getIntValue() != 0
                              || value.trim().equalsIgnoreCase ("true")
                              || value.trim().equalsIgnoreCase ("yes"));
        else if (type == "s")
            message.pushStr ((value.length() >= 2 && value.startsWithChar ('"') && value.endsWithChar ('"')
                                  ? value.substring (1, value.length() - 1)
                                  : value).toStdString());
        else
            VornaLog::write ("ERROR: Unknown or unsupported type: " + type);
    }

    if (! message.isOk())
        VornaLog::write ("ERROR: Invalid argument found: " + text);

    return message;
}
