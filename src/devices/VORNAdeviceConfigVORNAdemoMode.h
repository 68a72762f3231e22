#pragma once

#include "VORNAdeviceConfig.h"

// The application's own unit: the in-process engine and the default configuration. Its
// capacities are fixed; the setters change nothing.
class VORNAdeviceConfigVORNAdemoMode : public VORNAdeviceConfig
{
public:
    // Readers on other threads are done with it before any part of it goes.
    ~VORNAdeviceConfigVORNAdemoMode() override { withdrawFromUse(); }

    int getMinimumRoutingResolution() override  { return 8; }
    int getNumberOfUsers() override             { return 1; }
    int getNumberOfInputs() override            { return 24; }
    bool isEQenabled() override                 { return true; }
    int getSRMode() override                    { return 1; }
    int setNumberOfUsers (int) override         { return getNumberOfUsers(); }
    int setSRMode (int) override                { return getSRMode(); }
    bool setEQenabled (bool) override           { return isEQenabled(); }
    int getDeviceType() override                { return VORNAdeviceType::demoMode; }
};
