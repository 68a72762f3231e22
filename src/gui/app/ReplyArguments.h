#pragma once

#include "messaging/OscPacket.h"

#include <juce_core/juce_core.h>

// Reads a processor reply's arguments by type: each read takes the next argument only when
// it has the asked type, else it leaves it and gives the default. The last argument of a
// reply is the sender's identity text, so optional texts are taken only while at least two
// arguments remain.
class ReplyArguments
{
public:
    explicit ReplyArguments (const oscpkt::Message& message) : reader (message.arg()) {}

    int remaining() const { return (int) reader.nbArgRemaining(); }
    bool nextIsString() const { return reader.isStr(); }
    bool nextIsInt() const { return reader.isInt32(); }
    bool nextIsBool() const { return reader.isBool(); }
    bool nextIsFloat() const { return reader.isFloat(); }

    bool readString (juce::String& value)
    {
        if (! reader.isStr())
            return false;

        std::string text;
        reader.popStr (text);
        value = juce::String::fromUTF8 (text.c_str(), (int) text.size());
        return true;
    }

    // A text that leaves the identity behind it.
    bool readOptionalString (juce::String& value)
    {
        return remaining() >= 2 && readString (value);
    }

    bool readInt (int& value)
    {
        if (! reader.isInt32())
            return false;

        std::int32_t v = 0;
        reader.popInt32 (v);
        value = (int) v;
        return true;
    }

    bool readInt64 (juce::int64& value)
    {
        if (! reader.isInt64())
            return false;

        std::int64_t v = 0;
        reader.popInt64 (v);
        value = (juce::int64) v;
        return true;
    }

    bool readBool (bool& value)
    {
        if (! reader.isBool())
            return false;

        reader.popBool (value);
        return true;
    }

    bool readFloat (float& value)
    {
        if (! reader.isFloat())
            return false;

        reader.popFloat (value);
        return true;
    }

    void skip()
    {
        if (remaining() > 0)
            reader.pop();
    }

private:
    oscpkt::Message::ArgReader reader;
};
