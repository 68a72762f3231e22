#pragma once

#include "messaging/OscPacket.h"

#include <juce_core/juce_core.h>

// The readers of the two replies the production test collects from a unit: its status XML
// and its log file. Both take whatever a peer sends: a reply of another shape is malformed,
// a text that is not UTF-8 has its broken bytes replaced.
namespace UnitReplyReaders
{
    // An inflated log file larger than this is refused.
    constexpr size_t maxLogFileBytes = (size_t) 64 * 1024 * 1024;

    // "/VORNAGUI/StatusUpdate": the first argument as text; false when it is not one.
    bool readStatusText (const oscpkt::Message& reply, juce::String& text);

    enum class LogFileResult
    {
        malformed, // not a string, an int32 and a blob
        read,
        refused    // the blob is not a complete zlib stream, or inflates past the limit
    };

    // "/VORNAapp/control/LogFile": a string, an int32 and a blob holding the log as a zlib
    // stream. On refusal, problem tells why.
    LogFileResult readLogFile (const oscpkt::Message& reply, size_t limit, juce::String& text, juce::String& problem);

    // The bytes as UTF-8 text: a byte that does not begin a complete, strict sequence (no
    // overlong form, no surrogate) becomes "?", and the text ends at the first zero byte.
    juce::String toSafeText (const char* data, size_t size);
}
