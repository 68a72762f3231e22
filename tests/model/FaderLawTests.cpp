/*
 * Checks the fader law in both directions, position to gain and gain to position, against levels
 * worked out separately in decibels. A table pins known points, a sweep feeds one function into
 * the other, and a last check looks for a jump where the linear and decibel segments meet.
 */
#include "TestHelpers.h"
#include "model/FaderLaw.h"

#include <cmath>

class FaderLawTests : public juce::UnitTest
{
public:
    FaderLawTests() : juce::UnitTest ("Fader law", "model") {}

    void runTest() override
    {
        const auto dbToGain = [] (double dB) { return (float) std::pow (10.0, dB / 20.0); };

        beginTest ("positions and gains");
        {
            // 1.0 is 0 dB, one unit spans 30 dB above 0.3 (-21 dB), linear below.
            struct Case { float position; float gain; };
            // At 0.5 the level is (0.5 - 1.0) * 30 = -15 dB; at 0.03, below the knee, the gain is
            // 0.03 / 0.3 = 0.1 of the knee gain.
            const Case cases[] = {
                { 1.2f, dbToGain (6.0) },   { 1.0f, 1.0f },              { 0.9f, dbToGain (-3.0) },
                { 0.5f, dbToGain (-15.0) }, { 0.3f, dbToGain (-21.0) },  { 0.15f, dbToGain (-21.0) * 0.5f },
                { 0.03f, dbToGain (-21.0) * 0.1f }, { 0.0f, 0.0f },
            };

            for (const auto& c : cases)
            {
                // The tolerance scales with the gain, and the added 1e-9 keeps it above zero for
                // the silent row.
                expectWithinAbsoluteError (faderPositionToGain (c.position), c.gain, c.gain * 1e-5f + 1e-9f,
                                           "gain at " + juce::String (c.position));
                expectWithinAbsoluteError (gainToFaderPosition (c.gain), c.position, 1e-5f,
                                           "position of " + juce::String (c.gain));
            }

            expectEquals (gainToFaderPosition (1.0f), 1.0f);
            expectWithinAbsoluteError (gainToFaderPosition ((float) std::pow (10.0, -1.05)), 0.3f, 1e-6f);
            expectEquals (gainToFaderPosition (0.0f), 0.0f);
            expectWithinAbsoluteError (faderPositionToGain (1.2f), 1.995f, 0.001f);
        }

        beginTest ("round trip and continuity at the knee");
        {
            // The sweep goes on past 1.2, so a clamp there in either direction would break the
            // round trip.
            for (float p = 0.0f; p <= 1.5f; p += 0.01f)
                expectWithinAbsoluteError (gainToFaderPosition (faderPositionToGain (p)), p, 2e-6f, juce::String (p));

            const auto below = faderPositionToGain (0.3f);
            // The next float above 0.3 lands just past the knee.
            const auto above = faderPositionToGain (std::nextafter (0.3f, 1.0f));
            expectWithinAbsoluteError (above, below, 1e-6f);
        }
    }
};

static FaderLawTests faderLawTests;
