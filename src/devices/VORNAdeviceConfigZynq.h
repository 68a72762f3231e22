#pragma once

#include "VORNAdeviceConfig.h"

// The common base of the second-generation models that share one hardware platform: they
// route in single channels and describe their interfaces alike.
class VORNAdeviceConfigZynq : public VORNAdeviceConfig
{
public:
    // Readers on other threads are done with it before any part of it goes.
    ~VORNAdeviceConfigZynq() override { withdrawFromUse(); }

    int getMinimumRoutingResolution() override { return 1; }

    bool isInterfaceSupported (const RoutingObject& routing) override;
    juce::StringArray getLocalInterfaceNames() override;
    int getNumberOfSinkChannels (const juce::String& name) override;
    int getNumberOfSourceChannels (const juce::String& name) override;
    RoutingTable mapRoutingToHardware (const RoutingObject& routing) override;

protected:
    // The common mapping: "3Zizo" becomes "HRTF", the cue output and input pass through to
    // what the stored routings connect to them.
    RoutingTable mapThroughZynq (const RoutingObject& routing);

    // The cue interfaces' fixed channel counts; -1 for any other name.
    static int getCueChannels (const juce::String& name, bool asSink);
};
