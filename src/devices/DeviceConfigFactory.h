#pragma once

#include "VORNAdeviceConfig.h"

#include <memory>
#include <vector>

// Creates the model of a device-type code (200, 400, 1000, 2000, 3000, 4000, 5000, 6000)
// and publishes it as the process-wide configuration; the caller owns it. An unknown code
// logs an error and gives null: nothing is created and nothing changes.
std::unique_ptr<VORNAdeviceConfig> createDeviceConfig (int deviceType);

// The model of a device-type code for its caller alone (a tool working out a unit's counts):
// not published, so the process-wide configuration and its readers never see it. Null for
// an unknown code, without a log line.
std::unique_ptr<VORNAdeviceConfig> createPrivateDeviceConfig (int deviceType);

// One configuration of every model, in the order the built-in self-tests run them.
std::vector<std::unique_ptr<VORNAdeviceConfig>> createDeviceConfigsForSelfTest();
