#pragma once

#include <juce_core/juce_core.h>

// Every log line goes through the framework logger (the installed file logger when
// there is one) and begins with its level word.
namespace VornaLog
{
    inline void write (const juce::String& line)
    {
        juce::Logger::writeToLog (line);
    }

    // The one timeout line of a holder whose guard did not enter:
    // level + "Timeout: " + source file name + ":" + line.
    juce::String timeoutText (const char* level, const char* sourceFile, int line);
    void timeout (const char* level, const char* sourceFile, int line);
}

// Logs the timeout line of the calling site; level is "INFO: ", "CRITICAL: ", "ERROR: " or "DEBUG: ".
#define VORNA_LOG_TIMEOUT(level) VornaLog::timeout (level, __FILE__, __LINE__)
