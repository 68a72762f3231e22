#pragma once

#include "VORNAdeviceConfigZynq.h"

// The processor with a limit on the inputs that may be active at once in one mix: 12 users
// on 64 inputs, 24 to 64 active inputs ("+" in the model name above 24).
class VORNAdeviceConfigVORNAtirne : public VORNAdeviceConfigZynq
{
public:
    VORNAdeviceConfigVORNAtirne();
    // Readers on other threads are done with it before any part of it goes.
    ~VORNAdeviceConfigVORNAtirne() override { withdrawFromUse(); }

    void runTest() override;

    int getNumberOfUsers() override                { return 12; }
    int getNumberOfInputs() override               { return 64; }
    bool isEQenabled() override                    { return eqEnabled; }
    int getSRMode() override                       { return srMode; }
    int setNumberOfUsers (int) override            { return getNumberOfUsers(); }
    int setSRMode (int mode) override;
    bool setEQenabled (bool enabled) override;
    int getDeviceType() override                   { return VORNAdeviceType::tirne; }
    juce::String getModelNameSuffix() override     { return maxActiveChannels >= 25 ? "+" : ""; }
    int getMaxActiveChannels() override            { return maxActiveChannels; }
    int setMaxActiveChannels (int channels) override;
    void loadProperties (const juce::PropertySet& settings) override;

    bool isValidSinkInterface (const juce::String& name) override;
    bool isValidSourceInterface (const juce::String& name) override;
    int getNumberOfSinkChannels (const juce::String& name) override;
    int getNumberOfSourceChannels (const juce::String& name) override;
    RoutingTable mapRoutingToHardware (const RoutingObject& routing) override;
    void createDefaultRouting() override;

    static constexpr int minimumActiveChannels = 24;

protected:
    int srMode;
    bool eqEnabled;
    int maxActiveChannels = minimumActiveChannels;

private:
    // At double rate the MADI interface has half its channels.
    int halveMadiAtDoubleRate (const juce::String& name, int channels);
};
