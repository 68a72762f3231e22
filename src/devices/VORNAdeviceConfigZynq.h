#pragma once

#include "VORNAdeviceConfig.h"

// The common base of the second-generation models that share one hardware platform: they
// route in single channels and describe their interfaces alike.
class VORNAdeviceConfigZynq : public VORNAdeviceConfig
{
public:
    int getMinimumRoutingResolution() override { return 1; }
};
