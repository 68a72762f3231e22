#pragma once

#include "messaging/OscPacket.h"
#include "messaging/VornaTime.h"

#include <juce_core/juce_core.h>

// One message of the front panel's overlay: a text shown over the whole panel, its type
// (which decides its rank and how long it stays) and when it was made. The controller keeps
// them sorted by type, then age; the last one is the one shown.
struct OverlayMessage
{
    juce::String text;
    int type = 0;
    juce::int64 created = 0;

    static constexpr int numTypes = 14;
    static constexpr int darkType = 12;

    static juce::String getTypeName (int type)
    {
        static const char* const names[numTypes] = { "Default",     "Confirmation",     "Warning",         "possiblePeakdBV",
                                                      "possiblePeakdB", "possiblePeakdBV2", "possiblePeakdB2", "currentdBV",
                                                      "currentdB",   "currentdBV2",      "currentdB2",      "Error",
                                                      "DARK",        "LAST" };
        return juce::isPositiveAndBelow (type, numTypes) ? juce::String (names[type]) : juce::String();
    }

    /** Seconds until the message goes by itself; 0 for one that stays until removed. */
    static float getDurationSeconds (int type)
    {
        switch (type)
        {
            case 0: case 1: return 2.0f;
            case 2:         return 6.0f;
            case 7: case 8: return 10.0f;
            case 9: case 10: return 30.0f;
            default:        return 0.0f;
        }
    }

    float getDurationSeconds() const { return getDurationSeconds (type); }

    bool hasTimeOut() const { return getDurationSeconds() > 0.0f; }

    bool isSameAs (const OverlayMessage& other) const { return type == other.type && text == other.text; }

    /** Text from a first string argument, the type named by a second one (of types 0 to 12,
        else "Default"), made now. */
    static OverlayMessage fromOsc (const oscpkt::Message& message)
    {
        OverlayMessage m;
        m.created = VornaTime::currentTimeMillis();

        auto reader = message.arg();
        std::string text, typeName;
        if (reader.nbArgRemaining() == 0)
            return m;

        if (reader.isStr())
        {
            reader.popStr (text);
            m.text = juce::String::fromUTF8 (text.c_str());
        }
        else
        {
            reader.pop();
        }

        if (reader.nbArgRemaining() > 0 && reader.isStr())
        {
            reader.popStr (typeName);
            const auto name = juce::String::fromUTF8 (typeName.c_str());
            for (int t = 0; t <= darkType; ++t)
            {
                if (getTypeName (t) == name)
                {
                    m.type = t;
                    break;
                }
            }
        }
        return m;
    }
};
