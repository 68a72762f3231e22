#pragma once

#include "VORNAdeviceConfigZynq.h"
#include "messaging/RelaxedAtomic.h"

// The large processor: two engines of 16 users and 64 inputs each, 128 inputs in all. The
// first engine serves inputs 1 to 64; the second engine (device type 4000) is the same
// model offset by 64 inputs.
class VORNAdeviceConfigVORNAwemberast : public VORNAdeviceConfigZynq
{
public:
    VORNAdeviceConfigVORNAwemberast();
    // Readers on other threads are done with it before any part of it goes.
    ~VORNAdeviceConfigVORNAwemberast() override { withdrawFromUse(); }

    void runTest() override;

    int getNumberOfUsers() override                { return 16; }
    int getNumberOfInputs() override               { return 64; }
    bool isEQenabled() override                    { return eqEnabled; }
    int getSRMode() override                       { return srMode; }
    int setNumberOfUsers (int users) override;
    int incrementNumberOfUsers() override          { return setNumberOfUsers (numberOfUsers + 16); }
    int decrementNumberOfUsers() override          { return setNumberOfUsers (numberOfUsers - 16); }
    int setSRMode (int mode) override;
    bool setEQenabled (bool enabled) override;
    int getDeviceType() override                   { return VORNAdeviceType::wemberast; }
    int getTotalNumberOfUsers() override           { return numberOfUsers; }
    int getTotalNumberOfInputs() override;
    float getDefaultStartupPhaseOffset() override  { return 348.0f; }
    int getNumberOfXJQCards() override             { return 3; }
    bool isValidGlobalInput (int input) override;
    float getReservedFactorA() override            { return 1.0f; }
    float getReservedFactorB() override            { return 1.0f; }
    float getReservedFactorC() override            { return 1.0f; }
    void loadProperties (const juce::PropertySet& settings) override;

    bool isValidSinkInterface (const juce::String& name) override;
    bool isValidSourceInterface (const juce::String& name) override;
    int getNumberOfSinkChannels (const juce::String& name) override;
    int getNumberOfSourceChannels (const juce::String& name) override;

    // The two engines: inputs above 64 go to the second one, the users' mixes come from
    // both (merged at 16 users, split at 32).
    RoutingTable mapRoutingToHardware (const RoutingObject& routing) override;
    void createDefaultRouting() override;
    void applyFixedRoutings() override;

protected:
    // Read by the engine's threads (address ranges, routing) while a setting changes them.
    RelaxedAtomic<int> numberOfUsers;
    RelaxedAtomic<int> srMode;
    RelaxedAtomic<bool> eqEnabled;
};

// The second engine of the large processor.
class VORNAdeviceConfigVORNAwemberastEngineB : public VORNAdeviceConfigVORNAwemberast
{
public:
    // Readers on other threads are done with it before any part of it goes.
    ~VORNAdeviceConfigVORNAwemberastEngineB() override { withdrawFromUse(); }

    void runTest() override;

    int getSRMode() override                       { return 0; }
    int setSRMode (int mode) override;
    int getDeviceType() override                   { return VORNAdeviceType::wemberastEngineB; }
    int getInputOffset() override                  { return numberOfUsers == 16 ? 64 : 0; }
    int getUserOffset() override                   { return numberOfUsers == 32 ? 16 : 0; }

    bool isValidSinkInterface (const juce::String& name) override;
    bool isValidSourceInterface (const juce::String& name) override;
    bool isInterfaceSupported (const RoutingObject& routing) override;
    bool isInterfaceReported (const juce::String& name) override;
    bool isMasterClockAllowed (juce::String name) override;
    juce::IPAddress getEngineAAddress() override;
    RoutingTable mapRoutingToHardware (const RoutingObject& routing) override;
    void createDefaultRouting() override;
    void applyFixedRoutings() override;
    void setUserOutputOverlay (int sourceUser, int targetUser) override;

private:
    void applyLinkRoutings();
};
