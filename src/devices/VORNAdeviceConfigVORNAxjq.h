/*
 * Describes a model whose size is fixed: the user count, input count and rate mode are constants,
 * and only the EQ switch varies. Setters for the fixed values accept any request and return the
 * value in force, so callers should use the result and not their own argument. Source channel
 * counts come from the shared Zynq base, while sink counts are the model's own.
 */
#pragma once

#include "VORNAdeviceConfigZynq.h"

// The mixing-interface card model: 16 users on 64 inputs, no sample-rate modes.
class VORNAdeviceConfigVORNAxjq : public VORNAdeviceConfigZynq
{
public:
    VORNAdeviceConfigVORNAxjq();
    // Readers on other threads are done with it before any part of it goes.
    ~VORNAdeviceConfigVORNAxjq() override { withdrawFromUse(); }

    void runTest() override;

    int getNumberOfUsers() override                { return 16; }
    int getNumberOfInputs() override               { return 64; }
    bool isEQenabled() override                    { return eqEnabled; }
    int getSRMode() override                       { return 0; }
    int setNumberOfUsers (int) override            { return getNumberOfUsers(); }
    int setSRMode (int mode) override;
    bool setEQenabled (bool enabled) override;
    int getDeviceType() override                   { return VORNAdeviceType::xjq; }
    float getDefaultStartupPhaseOffset() override  { return 7.0f; }
    int getNumberOfXJQCards() override             { return 2; }

    bool isValidSinkInterface (const juce::String& name) override;
    bool isValidSourceInterface (const juce::String& name) override;
    int getNumberOfSinkChannels (const juce::String& name) override;
    void createDefaultRouting() override;
    void applyFixedRoutings() override;

protected:
    // Mirrors the "EQenabled" setting: read once by the constructor, then changed together with it
    // in setEQenabled.
    bool eqEnabled;

private:
    void applyCardRoutings();
};
