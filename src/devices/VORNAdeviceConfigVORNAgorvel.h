#pragma once

#include "VORNAdeviceConfig.h"

// The main fixed-matrix processor: 1 to 16 users, single or double rate; the inputs it can
// serve depend on the users, the rate and whether channel EQs are on.
class VORNAdeviceConfigVORNAgorvel : public VORNAdeviceConfig
{
public:
    VORNAdeviceConfigVORNAgorvel();
    // Readers on other threads are done with it before any part of it goes.
    ~VORNAdeviceConfigVORNAgorvel() override { withdrawFromUse(); }

    void runTest() override;

    int getMinimumRoutingResolution() override  { return 8; }
    int getNumberOfUsers() override             { return numberOfUsers; }
    int getNumberOfInputs() override;
    bool isEQenabled() override                 { return srMode < 2 && eqEnabled; }
    int getSRMode() override                    { return srMode; }
    int setNumberOfUsers (int users) override;
    int incrementNumberOfUsers() override       { return setNumberOfUsers (numberOfUsers + 1); }
    int decrementNumberOfUsers() override       { return setNumberOfUsers (numberOfUsers - 1); }
    bool hasAdjustableNumberOfUsers() override  { return true; }
    int setSRMode (int mode) override;
    bool setEQenabled (bool enabled) override;
    int getDeviceType() override                { return VORNAdeviceType::gorvel; }
    bool hasReservedFeature() override          { return true; }
    int getReservedLimitA() override            { return 10000; }
    int getReservedLimitB() override            { return 1000; }

    bool isValidSinkInterface (const juce::String& name) override;
    bool isValidSourceInterface (const juce::String& name) override;
    int getNumberOfSourceChannels (const juce::String& name) override;
    RoutingTable mapRoutingToHardware (const RoutingObject& routing) override;
    void createDefaultRouting() override;

    // The largest number of inputs the engine serves.
    static constexpr int maxInputs = 56;

protected:
    int srMode;
    bool eqEnabled;
    int numberOfUsers;
};
