#pragma once

#include "devices/VORNAdeviceConfig.h"

// Puts the process-wide device configuration back as it was when the scope began.
class ScopedGlobalDeviceConfigRestore
{
public:
    ScopedGlobalDeviceConfigRestore() : previous (getGlobalDeviceConfig()) {}
    ~ScopedGlobalDeviceConfigRestore() { setGlobalDeviceConfig (previous.get()); }

private:
    juce::WeakReference<VORNAdeviceConfig> previous;
};
