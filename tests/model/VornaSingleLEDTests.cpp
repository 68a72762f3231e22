/*
 * Checks that an LED's stored brightness is set again on restore, using a small LED that keeps its
 * value in memory.
 */
#include "TestHelpers.h"
#include "model/VornaSingleLED.h"

namespace
{
    struct TestLED : public VornaSingleLED
    {
        void setBrightness (float value) override { brightness = value; ++sets; }
        float getBrightness() const override { return brightness; }

        float brightness = 0.0f;
        // Counts calls, so a restore that sets an unchanged value is still seen.
        int sets = 0;
    };
}

class VornaSingleLEDTests : public juce::UnitTest
{
public:
    VornaSingleLEDTests() : juce::UnitTest ("Single LED", "model") {}

    void runTest() override
    {
        beginTest ("a stored brightness comes back");
        {
            TestLED led;
            led.restoreBrightness();
            expectEquals (led.brightness, 0.0f, "nothing stored: 0");

            led.setBrightness (0.7f);
            led.storeBrightness();
            led.setBrightness (0.1f);
            led.restoreBrightness();
            expectEquals (led.brightness, 0.7f);
            // Restore to 0, 0.7, 0.1, restore to 0.7: storing sets nothing.
            expectEquals (led.sets, 4);
        }
    }
};

static VornaSingleLEDTests vornaSingleLEDTests;
