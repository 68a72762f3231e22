/*
 * Checks three independent helpers with numbers worked out by hand: a meter value that approaches
 * its target according to elapsed time, conversions between RGB and HSV, and small process and
 * text functions. The meter tests depend on a frozen clock and on the order of the updates, since
 * each one starts from the value and time the last one left. The colour tests run through tables
 * of cases and then convert there and back.
 */
#include "TestHelpers.h"
#include "devices/VornaMeterValue.h"
#include "devices/VornaUtilities.h"
#include "messaging/VornaTime.h"

#include <cmath>

class VornaUtilitiesTests : public juce::UnitTest
{
public:
    VornaUtilitiesTests() : juce::UnitTest ("Meter values and colour conversions", "devices") {}

    void runTest() override
    {
        beginTest ("meter value: defaults, smoothing by elapsed time, clamping, invalid input");
        {
            // No timed lock waits here, so the clock may stand still: the time between two
            // updates is then only what the test moves it by.
            ScopedFrozenClock clock;

            const VornaMeterValue fresh;
            expect (fresh.lastElapsed == 0 && fresh.lastCoefficient == 0.0f && fresh.value == -90.0f);

            VornaMeterValue peak;
            expectEquals (peak.update (1.0f), 1.0f);   // a rise shows at once
            expect (peak.update (-30.0f) > -30.0f);    // a fall is smoothed

            VornaMeterValue smooth;
            // Without this a rise would show at once, as for the default meter above, and the
            // steps below could not be observed.
            smooth.smoothRise = true;
            smooth.timeConstant = 100.0f;
            smooth.minimum = 40000.0f;
            smooth.maximum = 104000.0f;
            smooth.value = 40000.0f;
            // Starts the meter at the present, so that no time has passed at the first update.
            // Such an update counts as 1 ms.
            smooth.lastTime = VornaTime::getMillisecondCounter();

            // 1 ms of 100 gives a coefficient of 0.01: 40000 + 0.01 x 40000 = 40400. The clock
            // still stands at the next update, which adds 0.01 x 39600 = 396 and reaches 40796.
            expectWithinAbsoluteError (smooth.update (80000.0f), 40400.0f, 0.5f);
            expect (smooth.lastElapsed == 1);
            expectWithinAbsoluteError (smooth.lastCoefficient, 0.01f, 1e-6f);
            expectWithinAbsoluteError (smooth.update (80000.0f), 40796.0f, 0.5f);

            clock.advance (50);
            expectWithinAbsoluteError (smooth.update (80000.0f), 40796.0f + 0.5f * (80000.0f - 40796.0f), 1.0f);

            // 150 ms exceed the time constant, so the coefficient is limited to 1 and the value
            // lands exactly on the target instead of passing it.
            clock.advance (150);
            expectEquals (smooth.update (80000.0f), 80000.0f);
            expectEquals (smooth.lastCoefficient, 1.0f);

            clock.advance (500);
            // The target of 0 lies below the minimum, which must hold even after 500 ms.
            expect (smooth.update (0.0f) >= 40000.0f);

            const auto lastTime = smooth.lastTime;
            // Input that is not a finite number lowers the value by 0.1 and leaves the time stamp
            // alone. The tolerance covers rounding, since floats of this size are up to 1/128
            // apart.
            for (const float invalid : { std::nanf (""), INFINITY, -INFINITY })
            {
                const float before = smooth.value;
                expectWithinAbsoluteError (smooth.update (invalid), before - 0.1f, 0.01f);
            }
            expect (smooth.lastTime == lastTime);
        }

        beginTest ("rgb to hsv, with inputs limited to 0..1");
        {
            struct Case { double r, g, b, h, s, v; };
            // In { 1, 0, 0.5 } red is largest and blue leads green by half the range, so the hue
            // is -30 degrees, which wraps to 330.
            const Case cases[] = {
                { 1, 0, 0, 0, 1, 1 },
                { 0, 1, 0, 120, 1, 1 },
                { 0, 0, 1, 240, 1, 1 },
                { 1, 0, 1, 300, 1, 1 },
                { 1, 0, 0.5, 330, 1, 1 },
                { 0.5, 0.5, 0.5, 0, 0, 0.5 },
                { 0, 0, 0, 0, 0, 0 },
                { -1, -0.5, -2, 0, 0, 0 },     // negative components count as 0: no NaN hue
                { -1, 0.5, 0, 120, 1, 0.5 },
                { 2, 0, 0, 0, 1, 1 },          // above 1 counts as 1
            };

            for (auto& c : cases)
            {
                // Start values outside the valid results, so an output that is never written fails
                // the check.
                double h = -1, s = -1, v = -1;
                rgbToHsv (c.r, c.g, c.b, h, s, v);
                expect (! std::isnan (h));
                expectWithinAbsoluteError (h, c.h, 1e-9);
                expectWithinAbsoluteError (s, c.s, 1e-9);
                expectWithinAbsoluteError (v, c.v, 1e-9);
            }
        }

        beginTest ("hsv to rgb: sectors, hue 360 as 0, grey without saturation; round trip");
        {
            struct Case { double h, s, v, r, g, b; };
            // Hue 270 is 270 / 60 = 4.5 sectors, halfway from blue to magenta: red 0.5, green 0,
            // blue 1. In the last case a negative saturation counts as none, so the hue of 400 has
            // no effect.
            const Case cases[] = {
                { 360, 1, 1, 1, 0, 0 },
                { 0, 1, 1, 1, 0, 0 },
                { 60, 1, 1, 1, 1, 0 },
                { 180, 1, 1, 0, 1, 1 },
                { 270, 1, 1, 0.5, 0, 1 },
                { 330, 1, 1, 1, 0, 0.5 },
                { 77, 0, 0.5, 0.5, 0.5, 0.5 },
                { 400, -1, 0.25, 0.25, 0.25, 0.25 },
            };

            for (auto& c : cases)
            {
                double r = -1, g = -1, b = -1;
                hsvToRgb (c.h, c.s, c.v, r, g, b);
                expectWithinAbsoluteError (r, c.r, 1e-9);
                expectWithinAbsoluteError (g, c.g, 1e-9);
                expectWithinAbsoluteError (b, c.b, 1e-9);
            }

            // Stops short of 360, which would come back as 0. Saturation and value stay above
            // zero, because a grey or black colour has lost its hue.
            for (double hue = 0; hue < 360; hue += 7.5)
            {
                double r, g, b, h, s, v;
                hsvToRgb (hue, 0.6, 0.8, r, g, b);
                rgbToHsv (r, g, b, h, s, v);
                expectWithinAbsoluteError (h, hue, 1e-6);
                expectWithinAbsoluteError (s, 0.6, 1e-9);
                expectWithinAbsoluteError (v, 0.8, 1e-9);
            }
        }

        beginTest ("process memory figures: the peak is never below the current size");
        {
            // The current size is read first: memory that grows between the two calls can raise
            // the peak but cannot break the comparison.
            const auto current = getProcessWorkingSetSize();
            const auto peak = getProcessPeakWorkingSetSize();
            // More than 1 MiB, which a figure of zero, or one given in kilobytes for a small
            // process, would miss.
            expect (current > ((juce::uint64) 1 << 20));
            expect (peak >= current);
        }

        beginTest ("hexadecimal text of a truncated value");
        {
            // 255.9 is cut to 255, giving "ff" in lower case and without a prefix.
            expectEquals (floatToHexText (255.9), juce::String ("ff"));
            expectEquals (floatToHexText (0.0), juce::String ("0"));
            expectEquals (floatToHexText (4096.0), juce::String ("1000"));
        }
    }
};

static VornaUtilitiesTests vornaUtilitiesTests;
