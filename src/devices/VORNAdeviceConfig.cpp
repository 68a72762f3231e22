#include "VORNAdeviceConfig.h"

#include "messaging/VornaLog.h"

namespace
{
    struct GlobalConfigHolder
    {
        juce::CriticalSection lock;
        std::unique_ptr<VORNAdeviceConfig> config;
    };

    GlobalConfigHolder& getHolder()
    {
        static GlobalConfigHolder holder;
        return holder;
    }
}

VORNAdeviceConfig::VORNAdeviceConfig (int type, int users, int inputs)
    : deviceType (type), numberOfUsers (users), numberOfInputs (inputs)
{
}

VORNAdeviceConfig::~VORNAdeviceConfig() = default;

int VORNAdeviceConfig::getTotalNumberOfUsers() const
{
    return numberOfUsers;
}

int VORNAdeviceConfig::getTotalNumberOfInputs() const
{
    return numberOfInputs;
}

int VORNAdeviceConfig::getMaxActiveChannels() const
{
    if (deviceType == 5000)
        return getIntProperty ("MaxActiveChannels", getTotalNumberOfInputs());

    return getTotalNumberOfInputs();
}

void VORNAdeviceConfig::requestLogViaEmail (const juce::String& reason)
{
    if (deviceType == 4000)
        return;

    VornaLog::write ("CRITICAL: Log via Email requested because " + reason + ". ");
}

juce::String VORNAdeviceConfig::getProperty (const juce::String& key, const juce::String& defaultValue) const
{
    const juce::ScopedLock sl (propertiesLock);
    return properties.getValue (key, defaultValue);
}

int VORNAdeviceConfig::getIntProperty (const juce::String& key, int defaultValue) const
{
    const juce::ScopedLock sl (propertiesLock);
    return properties.getIntValue (key, defaultValue);
}

void VORNAdeviceConfig::setProperty (const juce::String& key, const juce::var& value)
{
    const juce::ScopedLock sl (propertiesLock);
    properties.setValue (key, value);
}

juce::String VORNAdeviceConfig::getUnitName() const
{
    return getProperty ("UnitName");
}

juce::String VORNAdeviceConfig::getEngineBAddress() const
{
    return getProperty ("EngineB_IP", "198.51.100.2");
}

VORNAdeviceConfig* getGlobalDeviceConfig()
{
    auto& holder = getHolder();
    const juce::ScopedLock sl (holder.lock);
    return holder.config.get();
}

void setGlobalDeviceConfig (std::unique_ptr<VORNAdeviceConfig> config)
{
    auto& holder = getHolder();
    std::unique_ptr<VORNAdeviceConfig> old;

    {
        const juce::ScopedLock sl (holder.lock);
        old = std::move (holder.config);
        holder.config = std::move (config);
    }
}
