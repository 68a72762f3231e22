#include "DeviceTestHelpers.h"
#include "devices/DeviceConfigFactory.h"
#include "messaging/DeviceConfigFacts.h"

// What messaging reads of the device configuration comes from the configuration that is
// process-wide at the moment of the call.
class DeviceConfigFactsTests : public juce::UnitTest
{
public:
    DeviceConfigFactsTests() : juce::UnitTest ("Device configuration facts for messaging", "devices") {}

    void runTest() override
    {
        beginTest ("the facts follow the published configuration, model by model");
        {
            ScopedGlobalDeviceConfigRestore restore;
            for (const int type : { 1000, 3000, 5000 })
            {
                auto config = createDeviceConfig (type);
                if (config == nullptr)
                    continue;
                config->setValue ("EngineB_IP", "127.0.0." + juce::String (type / 1000 + 10));
                setGlobalDeviceConfig (config.get());

                int mixes = -1, inputs = -1;
                expect (DeviceConfigFacts::get().getMixAndInputCounts (mixes, inputs), juce::String (type));
                expectEquals (mixes, config->getTotalNumberOfUsers(), juce::String (type));
                expectEquals (inputs, config->getTotalNumberOfInputs(), juce::String (type));
                expectEquals (DeviceConfigFacts::get().getEngineBAddress(), config->getEngineBAddress());

                setGlobalDeviceConfig (nullptr);
                config.reset();
                // Withdrawn: the facts are the process's fallback configuration's, not the freed one's.
                expectEquals (DeviceConfigFacts::get().getEngineBAddress(), getGlobalDeviceConfig()->getEngineBAddress());
            }
        }
    }
};

static DeviceConfigFactsTests deviceConfigFactsTests;
