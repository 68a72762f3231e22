/*
 * Reads the six meter getters of one RandomMetersConvolver through a table of names and lambdas,
 * and checks each level that comes back. The static object at the end registers the test with
 * JUCE's runner at program start.
 */
#include "TestHelpers.h"
#include "engine/RandomMetersConvolver.h"

#include <cmath>
#include <functional>
#include <set>

class RandomMetersConvolverTests : public juce::UnitTest
{
public:
    RandomMetersConvolverTests() : juce::UnitTest ("RandomMetersConvolver", "engine") {}

    void runTest() override
    {
        beginTest ("every meter of every user, input and side gives whole dB from -80 to -1, drawn anew");

        RandomMetersConvolver meters;
        expect (meters.getProcessor() == nullptr, "no signal processor behind it");

        const std::pair<const char*, std::function<float (int)>> readers[] {
            { "average input", [&] (int i) { return meters.GetAverageInput (i); } },
            { "peak user left", [&] (int u) { return meters.GetPeakUserLeft (u); } },
            { "peak input", [&] (int i) { return meters.GetPeakInput (i); } },
            { "peak user right", [&] (int u) { return meters.GetPeakUserRight (u); } },
            { "rms user right", [&] (int u) { return meters.GetRMSUserRight (u); } },
            { "rms user left", [&] (int u) { return meters.GetRMSUserLeft (u); } },
        };

        for (const auto& [what, read] : readers)
        {
            std::set<int> seen;
            for (int n = 0; n < 4000; ++n)
            {
                // The index runs from -3 to 66, so zero and negative channel numbers have to give
                // a valid level as well.
                const auto level = read (n % 70 - 3);
                expect (level >= -80.0f && level <= -1.0f && level == std::floor (level), what);
                seen.insert ((int) level);
            }

            // If the 80 values are drawn evenly, 4000 reads leave one of them out with a chance of
            // about 1e-20.
            expectEquals ((int) seen.size(), 80, juce::String (what) + ": the whole range comes up");
        }
    }
};

static RandomMetersConvolverTests randomMetersConvolverTests;
