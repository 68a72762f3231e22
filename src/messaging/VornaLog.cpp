/*
 * Builds the timeout line from the bare file name, cutting after either kind of path separator; a
 * path without one stays whole.
 */
#include "VornaLog.h"

juce::String VornaLog::timeoutText (const char* level, const char* sourceFile, int line)
{
    return juce::String (level) + "Timeout: "
         + juce::String (sourceFile).fromLastOccurrenceOf ("/", false, false)
                                    .fromLastOccurrenceOf ("\\", false, false)
         + ":" + juce::String (line);
}

void VornaLog::timeout (const char* level, const char* sourceFile, int line)
{
    write (timeoutText (level, sourceFile, line));
}
