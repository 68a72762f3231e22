#pragma once

#include "devices/VORNAdeviceConfigVORNAdemoMode.h"

// Publishes a device configuration with chosen totals of users and inputs for a scope,
// and the configuration that was published before it afterwards.
class ScopedTestDeviceConfig
{
public:
    ScopedTestDeviceConfig (int users, int inputs) : previous (getGlobalDeviceConfig()), config (users, inputs)
    {
        setGlobalDeviceConfig (&config);
    }

    ~ScopedTestDeviceConfig() { setGlobalDeviceConfig (previous); }

    VORNAdeviceConfig& get() noexcept { return config; }

private:
    struct TestConfig : public VORNAdeviceConfigVORNAdemoMode
    {
        TestConfig (int u, int i) : users (u), inputs (i) {}
        ~TestConfig() override { withdrawFromUse(); }
        int getTotalNumberOfUsers() override { return users; }
        int getTotalNumberOfInputs() override { return inputs; }
        const int users, inputs;
    };

    VORNAdeviceConfig* const previous;
    TestConfig config;
};
