#pragma once

#include <juce_core/juce_core.h>

// The keys of a known-user record (one property set per announced mix) and the small
// rules of its values.
namespace KnownUserRecord
{
    constexpr const char* name = "Name";
    constexpr const char* deviceName = "GorvelName";
    constexpr const char* serial = "Serial";
    constexpr const char* address = "GorvelIP";
    constexpr const char* output = "Output";
    constexpr const char* port = "GorvelPort";
    constexpr const char* deviceType = "GorvelDeviceType";
    constexpr const char* typeName = "GorvelType";
    constexpr const char* version = "GorvelVersion";
    constexpr const char* linkedOutput = "LinkedOutput";
    constexpr const char* errorCode = "ErrorCode";
    constexpr const char* hiddenForModeAndBelow = "IsHiddenForModeAndBelow";
    constexpr const char* lastResponse = "LastResponse";

    constexpr int defaultPort = 9110;
    constexpr int sensorDeviceType = 100;
    constexpr int applicationDeviceType = 200;
    constexpr int secondEngineDeviceType = 4000;
    constexpr int controlSurfaceDeviceType = 6000;

    // "ErrorCode" is the hexadecimal text of a bit set; empty reads 0.
    juce::int64 getErrorBits (const juce::String& errorCodeText);
    juce::String setErrorBit (const juce::String& errorCodeText, int bit);
    bool hasErrorBit (const juce::String& errorCodeText, int bit);

    // The framework's ISO 8601 text without separators, local time with its offset.
    juce::String makeStamp (juce::int64 millisSince1970);

    // The time of a stamp; 0 for a text that is none.
    juce::int64 parseStamp (const juce::String& stamp);

    // "d Mmm yyyy hh:mm:ss" in 24-hour or 12-hour form.
    juce::String formatDateTime (juce::int64 millisSince1970, bool twentyFourHour);

}
