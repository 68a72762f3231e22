/*
 * Converts the error bits and time stamps of a known-user record between stored text and numbers,
 * without keeping state.
 */
#include "KnownUserRecord.h"

namespace KnownUserRecord
{
    juce::int64 getErrorBits (const juce::String& errorCodeText)
    {
        return errorCodeText.trim().getHexValue64();
    }

    // Adds one bit and keeps the others: "20000" with bit 4 becomes "20010". The shifted 1 is 64
    // bits wide, so bits above 31 work too.
    juce::String setErrorBit (const juce::String& errorCodeText, int bit)
    {
        return juce::String::toHexString (getErrorBits (errorCodeText) | ((juce::int64) 1 << bit));
    }

    bool hasErrorBit (const juce::String& errorCodeText, int bit)
    {
        return (getErrorBits (errorCodeText) & ((juce::int64) 1 << bit)) != 0;
    }

    juce::String makeStamp (juce::int64 millisSince1970)
    {
        return juce::Time (millisSince1970).toISO8601 (false);
    }

    juce::int64 parseStamp (const juce::String& stamp)
    {
        return stamp.isEmpty() ? 0 : juce::Time::fromISO8601 (stamp).toMilliseconds();
    }

    juce::String formatDateTime (juce::int64 millisSince1970, bool twentyFourHour)
    {
        return juce::Time (millisSince1970).toString (true, true, true, twentyFourHour);
    }

}
