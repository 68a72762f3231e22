#include "ProcessMemory.h"

#if JUCE_LINUX
 #include <unistd.h>
#endif

juce::int64 VornaPlatform::getWorkingSetBytes()
{
   #if JUCE_LINUX
    // statm: total pages, then resident pages.
    const auto fields = juce::StringArray::fromTokens (juce::File ("/proc/self/statm").loadFileAsString(), " ", "");
    const auto pageSize = (juce::int64) sysconf (_SC_PAGESIZE);
    if (fields.size() < 2 || pageSize <= 0)
        return 0;

    return fields[1].getLargeIntValue() * pageSize;
   #else
    return 0;
   #endif
}
