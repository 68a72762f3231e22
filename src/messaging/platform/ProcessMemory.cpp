/*
 * Reads this process's memory use from the proc file system on Linux, afresh on each call; other
 * platforms report 0.
 */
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

    // The field counts pages: 500 pages of 4096 bytes give 2048000.
    return fields[1].getLargeIntValue() * pageSize;
   #else
    return 0;
   #endif
}

juce::int64 VornaPlatform::getPeakWorkingSetBytes()
{
   #if JUCE_LINUX
    // status: "VmHWM:" followed by the peak resident size in kB.
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/status").loadFileAsString());

    // The number is read up to the unit behind it, so "VmHWM: 2048 kB" gives 2048 * 1024 =
    // 2097152.
    for (auto& line : lines)
        if (line.startsWith ("VmHWM:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;

    return 0;
   #else
    return 0;
   #endif
}
