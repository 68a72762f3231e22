#pragma once

#include "RoutingObject.h"

#include <juce_core/juce_core.h>
#include <memory>

// The description and persistent settings of one processor model.
//
// This is the part of the device configuration that the messaging core and the mix
// model use; the processor models, their routing and the property file fill it in.
class VORNAdeviceConfig
{
public:
    VORNAdeviceConfig (int deviceType = 200, int numberOfUsers = 16, int numberOfInputs = 16);
    virtual ~VORNAdeviceConfig();

    int getDeviceType() const noexcept { return deviceType; }

    // The mixes and inputs of the whole system (both engines of the large model).
    virtual int getTotalNumberOfUsers() const;
    virtual int getTotalNumberOfInputs() const;

    // The input channels that may be listed at once in one mix.
    virtual int getMaxActiveChannels() const;

    // Logs the request with the reason; the log itself is sent by the hardware layer.
    void requestLogViaEmail (const juce::String& reason);

    // The configuration's own settings store, read and written under its lock.
    juce::String getProperty (const juce::String& key, const juce::String& defaultValue = {}) const;
    int getIntProperty (const juce::String& key, int defaultValue) const;
    void setProperty (const juce::String& key, const juce::var& value);

    juce::String getUnitName() const;
    juce::String getEngineBAddress() const;

protected:
    int deviceType;
    int numberOfUsers, numberOfInputs;

    juce::PropertySet properties;
    juce::CriticalSection propertiesLock;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (VORNAdeviceConfig)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VORNAdeviceConfig)
};

// The process-wide configuration, or none. The holder owns it; callers never do.
VORNAdeviceConfig* getGlobalDeviceConfig();
void setGlobalDeviceConfig (std::unique_ptr<VORNAdeviceConfig> config);
