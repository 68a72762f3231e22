#include "DeviceConfigFacts.h"

#include <atomic>

namespace
{
    // Answers as if no configuration were published.
    struct NoDeviceConfigFacts final : DeviceConfigFacts
    {
        juce::String getEngineBAddress() override { return {}; }
        bool getMixAndInputCounts (int&, int&) override { return false; }
        void requestLogViaEmail (const juce::String&) override {}
    };

    // Constant-initialised, so a provider installed during static initialisation stays.
    std::atomic<DeviceConfigFacts*> installedProvider { nullptr };
}

void DeviceConfigFacts::install (DeviceConfigFacts* provider) noexcept
{
    installedProvider.store (provider);
}

DeviceConfigFacts& DeviceConfigFacts::get() noexcept
{
    static NoDeviceConfigFacts none;
    auto* provider = installedProvider.load();
    return provider != nullptr ? *provider : none;
}
