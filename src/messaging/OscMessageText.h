#pragma once

#include "OscPacket.h"

#include <juce_core/juce_core.h>

// One-line text forms of a message, copies, and the parser of typed command lines.

// An address or a string argument of a message as the framework's text, read as UTF-8.
inline juce::String oscString (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// address, then " " + type + ": " + value + ";" per argument; empty for a missing message.
juce::String oscMessageToString (const oscpkt::Message* message);
juce::String oscMessageToString (const oscpkt::Message& message);

// The text form for log lines: the same, but the string and 64-bit number arguments of
// the messages that carry passwords (OscAddresses::getPasswordCarrying) are written as "***".
juce::String oscMessageToLogString (const oscpkt::Message& message);
bool isPasswordCarryingAddress (const juce::String& address);

oscpkt::Message cloneOscMessage (const oscpkt::Message& message);

// What cloneOscMessage makes of the message: moved out of it, which is left empty, when
// the copy would keep all of it; else copied, the message left as it is.
oscpkt::Message takeOscMessage (oscpkt::Message& message);
oscpkt::Message copyOscMessageWithAddress (const juce::String& address, const oscpkt::Message& message);

// Builds a message from "address type value type value ..."; errors are logged and the
// message is returned as far as it was built.
oscpkt::Message parseOscMessageFromText (const juce::String& text);
