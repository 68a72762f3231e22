/*
 * Checks how the configuration of this unit is handed out: created on the first request, returned
 * unchanged afterwards, swapped by a setter and made anew once the set one is gone. The blocks
 * share one process-wide configuration, so each leaves it usable for the next.
 */
#include "TestHelpers.h"
#include "devices/VORNAdeviceConfigVORNAgorvel.h"
#include "devices/VORNAenums.h"
#include "hardware/UnitConfiguration.h"
#include "messaging/SerialNumbers.h"

class UnitConfigurationTests : public juce::UnitTest
{
public:
    UnitConfigurationTests() : juce::UnitTest ("UnitConfiguration", "hardware") {}

    void runTest() override
    {
        beginTest ("the application's unit gets one configuration of its own type, kept between calls");
        {
            auto* first = getDeviceConfigOfThisUnit();
            expect (first != nullptr);
            expectEquals (first->getDeviceType(), VORNAdeviceType::demoMode);
            expect (getDeviceConfigOfThisUnit() == first);
        }

        beginTest ("inside the application a configuration of another type stays in place");
        {
            VORNAdeviceConfigVORNAgorvel other;
            setDeviceConfigOfThisUnit (&other);
            LogCapture log;
            expect (getDeviceConfigOfThisUnit() == &other);
            expectEquals (log.countContaining ("DeviceType changed"), 0);
            // The configuration lives on this block's stack, so it is withdrawn before it goes out
            // of scope.
            setDeviceConfigOfThisUnit (nullptr);
        }

        beginTest ("a withdrawn or deleted configuration is replaced by a new one of the own type");
        {
            {
                // The inner scope destroys the configuration while it is still set; the next
                // request must not return the dead pointer.
                VORNAdeviceConfigVORNAgorvel gone;
                setDeviceConfigOfThisUnit (&gone);
            }
            auto* made = getDeviceConfigOfThisUnit();
            expect (made != nullptr);
            expectEquals (made->getDeviceType(), VORNAdeviceType::demoMode);
        }

        beginTest ("the unit name is the configuration's, else the own serial");
        {
            auto* config = getDeviceConfigOfThisUnit();
            const auto previous = config->getValue ("UnitName");
            // Kept apart from the value, so that a key that was absent is removed again at the end
            // instead of staying behind with an empty text.
            const bool had = config->containsKey ("UnitName");

            config->removeValue ("UnitName");
            expectEquals (getOwnUnitName(), getOwnSerial());
            config->setValue ("UnitName", "Stage Left");
            expectEquals (getOwnUnitName(), juce::String ("Stage Left"));

            if (had)
                config->setValue ("UnitName", previous);
            else
                config->removeValue ("UnitName");
        }
    }
};

static UnitConfigurationTests unitConfigurationTests;
