/*
 * Asks the operating system for the host name, through gethostname on Linux and macOS.
 */
#include "HostName.h"

#if JUCE_LINUX || JUCE_MAC
 #include <unistd.h>
#endif

juce::String VornaPlatform::getHostName()
{
   #if JUCE_LINUX || JUCE_MAC
    char name[256] = {};
    // The byte held back keeps the name zero-terminated even when it is cut.
    if (gethostname (name, sizeof (name) - 1) != 0)
        return {};

    return juce::String::fromUTF8 (name);
   #else
    return juce::SystemStats::getComputerName();
   #endif
}
