#pragma once

#include "VORNAdeviceConfigZynq.h"

// The personal mixer: one user, six inputs of which the first four are its own; EQ is
// always on. It is only ever created in its Dante IP-core flavour (the subclass below).
class VORNAdeviceConfigVORNAlostrepane : public VORNAdeviceConfigZynq
{
public:
    VORNAdeviceConfigVORNAlostrepane();
    // Readers on other threads are done with it before any part of it goes.
    ~VORNAdeviceConfigVORNAlostrepane() override { withdrawFromUse(); }

    void runTest() override;

    int getMinimumRoutingResolution() override;
    int getNumberOfUsers() override                 { return 1; }
    int getNumberOfInputs() override                { return 6; }
    bool isEQenabled() override                     { return true; }
    int getSRMode() override                        { return srMode; }
    int setNumberOfUsers (int) override             { return getNumberOfUsers(); }
    int setSRMode (int mode) override;
    bool setEQenabled (bool enabled) override;
    int getDeviceType() override                    { return VORNAdeviceType::lostrepane; }
    float getDefaultStartupPhaseOffset() override   { return 0.7f; }
    juce::String getDefaultControllerFile() override { return "lostrepaneDEFAULT02.xml"; }
    bool isValidInput (int input) override;
    juce::String getDanteChipName() override        { return "UltimoX2"; }
    void loadProperties (const juce::PropertySet& settings) override;

    bool isValidSinkInterface (const juce::String& name) override;
    bool isValidSourceInterface (const juce::String& name) override;
    juce::StringArray getLocalInterfaceNames() override;
    int getNumberOfSinkChannels (const juce::String& name) override;
    int getNumberOfSourceChannels (const juce::String& name) override;

    // The mixer's own names become its signal processor's channels, then the common mapping.
    RoutingTable mapRoutingToHardware (const RoutingObject& routing) override;
    void createDefaultRouting() override;
    void applyFixedRoutings() override;

    // The microphone and digital boosts in dB, applied to the routings made afterwards.
    virtual bool setMicBoost (float boostDb);
    virtual void setDigitalBoost (float boostDb);

protected:
    // The highest of the mixer's own inputs.
    virtual int getNumberOfLocalInputs()            { return 4; }

    int srMode;
    bool eqEnabled;
};

// The personal mixer with a Dante IP core.
class VORNAdeviceConfigVORNAlostrepaneIPCore : public VORNAdeviceConfigVORNAlostrepane
{
public:
    // Readers on other threads are done with it before any part of it goes.
    ~VORNAdeviceConfigVORNAlostrepaneIPCore() override { withdrawFromUse(); }

    int getMinimumRoutingResolution() override      { return 2; }
    float getDefaultStartupPhaseOffset() override   { return 0.0f; }
    juce::String getDanteChipName() override        { return "IPCore"; }

    // Nothing reaches the router through this mapping.
    RoutingTable mapRoutingToHardware (const RoutingObject& routing) override;

protected:
    int getNumberOfLocalInputs() override           { return 2; }
};
