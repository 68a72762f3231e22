/*
 * Turns a device type number into the matching configuration object, which the caller owns. All
 * creation goes through one switch; the entry points differ in whether they also publish the
 * result as the process-wide configuration. Publishing passes a plain pointer, so ownership stays
 * with the returned object.
 */
#include "DeviceConfigFactory.h"

#include "VORNAdeviceConfigVORNAdemoMode.h"
#include "VORNAdeviceConfigVORNAgorvel.h"
#include "VORNAdeviceConfigVORNAlostrepane.h"
#include "VORNAdeviceConfigVORNAsulm.h"
#include "VORNAdeviceConfigVORNAtirne.h"
#include "VORNAdeviceConfigVORNAwemberast.h"
#include "VORNAdeviceConfigVORNAxjq.h"
#include "messaging/VornaLog.h"

namespace
{
    std::unique_ptr<VORNAdeviceConfig> createModel (int deviceType)
    {
        switch (deviceType)
        {
            case VORNAdeviceType::demoMode:          return std::make_unique<VORNAdeviceConfigVORNAdemoMode>();
            case VORNAdeviceType::sulm:              return std::make_unique<VORNAdeviceConfigVORNAsulm>();
            case VORNAdeviceType::gorvel:            return std::make_unique<VORNAdeviceConfigVORNAgorvel>();
            case VORNAdeviceType::xjq:               return std::make_unique<VORNAdeviceConfigVORNAxjq>();
            case VORNAdeviceType::wemberast:         return std::make_unique<VORNAdeviceConfigVORNAwemberast>();
            case VORNAdeviceType::wemberastEngineB:  return std::make_unique<VORNAdeviceConfigVORNAwemberastEngineB>();
            case VORNAdeviceType::tirne:             return std::make_unique<VORNAdeviceConfigVORNAtirne>();

            case VORNAdeviceType::lostrepane:
                VornaLog::write ("CRITICAL: Using VORNAlostrepane Ultimo Flavour.");
                return std::make_unique<VORNAdeviceConfigVORNAlostrepaneIPCore>();

            default:
                // An unknown type gives null without a log entry; createDeviceConfig adds the
                // error message, and private callers must check for themselves.
                return {};
        }
    }
}

std::unique_ptr<VORNAdeviceConfig> createDeviceConfig (int deviceType)
{
    auto config = createModel (deviceType);

    if (config == nullptr)
    {
        VornaLog::write ("ERROR: Config for unkown device requested");
        return {};
    }

    // Reached only with a valid object, so a request for an unknown type leaves the published
    // configuration as it was.
    setGlobalDeviceConfig (config.get());
    return config;
}

std::unique_ptr<VORNAdeviceConfig> createPrivateDeviceConfig (int deviceType)
{
    return createModel (deviceType);
}

std::vector<std::unique_ptr<VORNAdeviceConfig>> createDeviceConfigsForSelfTest()
{
    std::vector<std::unique_ptr<VORNAdeviceConfig>> configs;

    // Each pass publishes its configuration in place of the one before, so the demo mode one, last
    // in the list, is published at the end. The types listed are the same ones the switch knows,
    // so no entry is null.
    for (const int type : { VORNAdeviceType::sulm, VORNAdeviceType::gorvel, VORNAdeviceType::xjq,
                            VORNAdeviceType::lostrepane, VORNAdeviceType::wemberast,
                            VORNAdeviceType::wemberastEngineB, VORNAdeviceType::tirne, VORNAdeviceType::demoMode })
        configs.push_back (createDeviceConfig (type));

    return configs;
}
