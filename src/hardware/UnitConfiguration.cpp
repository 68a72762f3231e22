/*
 * Holds the process's current device configuration behind one lock. getDeviceConfigOfThisUnit
 * returns it, or makes and loads one when it is gone or of the wrong type; the name functions and
 * isApplicationUnit go through it and so may create one as well. setDeviceConfigOfThisUnit swaps
 * in an object owned elsewhere, which only the weak reference tracks.
 */
#include "UnitConfiguration.h"

#include "devices/DeviceConfigFactory.h"
#include "devices/VORNAenums.h"
#include "messaging/SerialNumbers.h"
#include "messaging/VornaLog.h"

#include <memory>
#include <vector>

namespace
{
    struct UnitConfigurationState
    {
        juce::CriticalSection lock;
        juce::WeakReference<VORNAdeviceConfig> current;

        // Configurations made here live until the process ends: callers keep the raw
        // pointers they were given, and a replaced one may still be in use on another thread.
        std::vector<std::unique_ptr<VORNAdeviceConfig>> made;
    };

    UnitConfigurationState& getState()
    {
        static UnitConfigurationState state;
        return state;
    }

    // Creates the configuration of a type and loads its settings; null when the type has none.
    VORNAdeviceConfig* makeConfiguration (UnitConfigurationState& state, int deviceType)
    {
        // Called with the state's lock held, since it appends to the list of made configurations.
        auto config = createDeviceConfig (deviceType);

        if (config == nullptr)
            return nullptr;

        // The settings are loaded before the configuration is published, so no caller receives one
        // still at its defaults.
        config->reload (true);
        state.made.push_back (std::move (config));
        return state.made.back().get();
    }
}

VORNAdeviceConfig* getDeviceConfigOfThisUnit()
{
    const int ownType = getDeviceTypeFromSerial (getOwnSerial());
    auto& state = getState();
    const juce::ScopedLock sl (state.lock);

    // The weak reference reads as null once an outside owner has deleted its configuration, and a
    // new one is then made below.
    if (auto* config = state.current.get())
    {
        if (config->getDeviceType() == ownType || ownType == VORNAdeviceType::demoMode)
            return config;

        VornaLog::write ("Oh my, DeviceType changed!. Why?");
    }

    // When none can be made, the reference becomes null and the next call tries again.
    state.current = makeConfiguration (state, ownType);
    return state.current.get();
}

juce::WeakReference<VORNAdeviceConfig> getDeviceConfigReferenceOfThisUnit()
{
    auto& state = getState();
    const juce::ScopedLock sl (state.lock);
    return state.current;
}

void setDeviceConfigOfThisUnit (VORNAdeviceConfig* config)
{
    auto& state = getState();
    const juce::ScopedLock sl (state.lock);
    // No ownership is taken. After null, the next getDeviceConfigOfThisUnit makes a configuration
    // of the own type.
    state.current = config;
}

bool isApplicationUnit()
{
    auto* config = getDeviceConfigOfThisUnit();
    return config != nullptr && config->getDeviceType() == VORNAdeviceType::demoMode;
}

juce::String getOwnUnitName()
{
    if (auto* config = getDeviceConfigOfThisUnit())
        return config->getUnitName();

    return getOwnSerial();
}

void setOwnUnitName (const juce::String& name)
{
    if (auto* config = getDeviceConfigOfThisUnit())
        config->setValue ("UnitName", name.isNotEmpty() ? name : getOwnSerial());
}
