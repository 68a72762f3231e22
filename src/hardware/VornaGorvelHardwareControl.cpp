#include "VornaGorvelHardwareControl.h"

#include "messaging/VornaLog.h"

namespace
{
    void logNotImplementedOnce (std::atomic<bool>& logged, const char* name)
    {
        if (! logged.exchange (true))
            VornaLog::write ("DEBUG: HardwareControl funtion not implemented: " + juce::String (name));
    }
}

void VornaGorvelHardwareControl::routeCueOutToInternalDSP (int)
{
    logNotImplementedOnce (internalCueLogged, "routeCueOutToInternalDSP");
}

void VornaGorvelHardwareControl::routeCueOutToExternalCue (int)
{
    logNotImplementedOnce (externalCueLogged, "routeCueOutToExternalCue");
}
