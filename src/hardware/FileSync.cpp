#include "FileSync.h"

#include "messaging/VornaLog.h"

#include <atomic>

void syncFilesFromOtherUnit (const juce::String&, const juce::String&)
{
    static std::atomic<bool> logged { false };
    if (! logged.exchange (true))
        VornaLog::write ("DEBUG: HardwareControl funtion not implemented: syncFilesFromOtherUnit");
}
