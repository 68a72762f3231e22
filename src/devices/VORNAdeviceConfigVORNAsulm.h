#pragma once

#include "VORNAdeviceConfig.h"

// The small fixed-matrix processor: five users on 24 inputs at single rate, EQ always on.
class VORNAdeviceConfigVORNAsulm : public VORNAdeviceConfig
{
public:
    // Readers on other threads are done with it before any part of it goes.
    ~VORNAdeviceConfigVORNAsulm() override { withdrawFromUse(); }

    void runTest() override;

    int getMinimumRoutingResolution() override  { return 8; }
    int getNumberOfUsers() override             { return 5; }
    int getNumberOfInputs() override            { return 24; }
    bool isEQenabled() override                 { return true; }
    int getSRMode() override                    { return 1; }
    int setNumberOfUsers (int) override         { return getNumberOfUsers(); }
    int setSRMode (int) override                { return getSRMode(); }
    bool setEQenabled (bool) override           { return isEQenabled(); }
    int getDeviceType() override                { return VORNAdeviceType::sulm; }
    int getReservedLimitA() override            { return 10000; }
    int getReservedLimitB() override            { return 1000; }

    bool isValidSinkInterface (const juce::String& name) override;
    bool isValidSourceInterface (const juce::String& name) override;
    RoutingTable mapRoutingToHardware (const RoutingObject& routing) override;
    void createDefaultRouting() override;
    void applyFixedRoutings() override;
};
