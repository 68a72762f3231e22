/*
 * Compares the five biquad coefficients that makeIIRCoefficients returns with a second calculation
 * done here in double precision. A test builds a band with makeBand, passes it with a sample rate
 * to the function, and hands the result to expectCoefficients along with the answer from cookbook
 * or a plain pass-through. The cases go from ordinary settings to odd spellings, unknown types and
 * values outside the usable range. Where log output matters, a LogCapture is created before the
 * calls, so the lines it holds belong to that test.
 */
#include "TestHelpers.h"
#include "model/IIRParams.h"

#include <array>
#include <cmath>

namespace
{
    using Biquad = std::array<double, 5>; // b0, b1, b2, a1, a2, divided by a0

    // Dividing by a0 turns the leading denominator term into 1, which is why it can be dropped and
    // five values remain. Their order must stay that of the framework's coefficient array, because
    // expectCoefficients compares the two index by index.
    Biquad normalised (double b0, double b1, double b2, double a0, double a1, double a2)
    {
        return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
    }

    // The closed-form biquads of the audio EQ cookbook, whose forms the framework's
    // coefficient makers document; A is the square root of the linear gain factor.
    Biquad cookbook (const juce::String& type, double fs, double f, double q, double gain)
    {
        // The angle the filter frequency advances per sample: 1000 Hz at 48000 Hz gives about
        // 0.1309 radians.
        const double w = juce::MathConstants<double>::twoPi * f / fs;
        // A gain factor of 2 gives A of about 1.414. The pass, notch and all-pass cases in the
        // table supply a gain of 0, which makes A 0; that does no harm there because the peak
        // formula alone divides by A.
        const double c = std::cos (w), alpha = std::sin (w) / (2.0 * q), A = std::sqrt (gain);
        const double twoSqrtAAlpha = 2.0 * std::sqrt (A) * alpha;

        // These comparisons are case-sensitive, so a test that gives the band an odd spelling such
        // as "PEAKFILTER" must still ask for the reference by its usual one.
        if (type == "LowPass")
            return normalised ((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
        if (type == "HighPass")
            return normalised ((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
        if (type == "BandPass")
            return normalised (alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha);
        if (type == "NotchFilter")
            return normalised (1, -2 * c, 1, 1 + alpha, -2 * c, 1 - alpha);
        if (type == "AllPass")
            return normalised (1 - alpha, -2 * c, 1 + alpha, 1 + alpha, -2 * c, 1 - alpha);
        if (type == "PeakFilter")
            return normalised (1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A);
        if (type == "LowShelf")
            return normalised (A * ((A + 1) - (A - 1) * c + twoSqrtAAlpha), 2 * A * ((A - 1) - (A + 1) * c),
                               A * ((A + 1) - (A - 1) * c - twoSqrtAAlpha), (A + 1) + (A - 1) * c + twoSqrtAAlpha,
                               -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - twoSqrtAAlpha);
        if (type == "HighShelf")
            return normalised (A * ((A + 1) + (A - 1) * c + twoSqrtAAlpha), -2 * A * ((A - 1) + (A + 1) * c),
                               A * ((A + 1) + (A - 1) * c - twoSqrtAAlpha), (A + 1) - (A - 1) * c + twoSqrtAAlpha,
                               2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - twoSqrtAAlpha);

        // An unmatched name yields b0 = 1 and zeros elsewhere, so output equals input.
        return { 1, 0, 0, 0, 0 };
    }

    // Sets the type, frequency, Q and linear gain factor; the remaining fields, such as root and
    // intensity, keep their defaults.
    IIRParams makeBand (const juce::String& type, float f, float q, float gain)
    {
        IIRParams b;
        b.type = type;
        b.c1 = f;
        b.c2 = q;
        b.c3 = gain;
        return b;
    }

    bool allFinite (const juce::IIRCoefficients& c)
    {
        for (auto v : c.coefficients)
            if (! std::isfinite (v))
                return false;

        return true;
    }
}

class IIRParamsTests : public juce::UnitTest
{
public:
    IIRParamsTests() : juce::UnitTest ("EQ band coefficients", "model") {}

    // The tolerance is absolute up to a magnitude of 1 and relative above it: an expected -1.98
    // may be off by about 3.96e-6. This leaves room for the single-precision rounding of the
    // framework's coefficients. The index added to the message tells which of the five differs.
    void expectCoefficients (const juce::IIRCoefficients& actual, const Biquad& expected, const juce::String& context)
    {
        for (int i = 0; i < 5; ++i)
            expectWithinAbsoluteError ((double) actual.coefficients[i], expected[(size_t) i],
                                       2.0e-6 * std::max (1.0, std::abs (expected[(size_t) i])), context + " #" + juce::String (i));
    }

    void expectPassThrough (const juce::IIRCoefficients& c, const juce::String& context)
    {
        expectCoefficients (c, { 1, 0, 0, 0, 0 }, context);
    }

    void runTest() override
    {
        beginTest ("the default band");
        {
            const IIRParams band;
            expectEquals (band.type, juce::String ("None"));
            expect (band.c1 == 0 && band.c2 == 0 && band.c3 == 0 && band.root == 0);
            expect (band.intensity == 1.0f && band.pending && band.appliedSampleRate == 0 && band.templateId == 1);

            // The default frequency and Q are both 0, which a real filter type could not use, yet
            // a "None" band must still come out as a pass-through at any of these rates.
            for (float fs : { 44100.0f, 48000.0f, 96000.0f })
                expectPassThrough (makeIIRCoefficients (band, fs), "None at " + juce::String (fs));
        }

        beginTest ("every type matches its closed-form biquad");
        {
            // The gain is a linear factor, not decibels: 2.0 is about +6 dB and 0.4217 about -7.5
            // dB. Fields are float so that the band and the reference start from the same rounded
            // number, for example 0.707f widened to double.
            struct Case { const char* type; float fs, f, q, gain; };
            const Case cases[] = {
                { "PeakFilter", 48000, 1000, 0.707f, 2.0f },  { "PeakFilter", 44100, 385, 0.76687f, 0.4217f },
                { "LowShelf", 48000, 400, 0.707f, 2.0f },     { "LowShelf", 96000, 85, 0.74162f, 0.5f },
                { "HighShelf", 48000, 4000, 0.707f, 1.41f },  { "HighShelf", 44100, 9900, 0.59582f, 0.29854f },
                { "HighPass", 48000, 80, 0.707f, 0 },         { "HighPass", 44100, 2500, 2.0f, 0 },
                { "LowPass", 48000, 15000, 0.707f, 0 },       { "LowPass", 96000, 200, 0.5f, 0 },
                { "BandPass", 48000, 1000, 1.5f, 0 },         { "NotchFilter", 48000, 50, 10.0f, 0 },
                { "AllPass", 48000, 700, 0.707f, 0 },
            };

            for (auto& c : cases)
            {
                const auto context = juce::String (c.type) + " " + juce::String (c.f);
                expectCoefficients (makeIIRCoefficients (makeBand (c.type, c.f, c.q, c.gain), c.fs),
                                    cookbook (c.type, c.fs, c.f, c.q, c.gain), context);
            }
        }

        beginTest ("type names in any letter case; unknown types pass the signal through");
        {
            LogCapture log;
            const auto upper = makeIIRCoefficients (makeBand ("PEAKFILTER", 1000, 1, 2), 48000);
            const auto lower = makeIIRCoefficients (makeBand ("lowshelf", 200, 1, 2), 48000);
            expectCoefficients (upper, cookbook ("PeakFilter", 48000, 1000, 1, 2), "PEAKFILTER");
            expectCoefficients (lower, cookbook ("LowShelf", 48000, 200, 1, 2), "lowshelf");
            // With frequency and Q at 0 this would be unusable for a real type, but "none" must
            // pass through without a log line, as the next check confirms.
            expectPassThrough (makeIIRCoefficients (makeBand ("none", 0, 0, 0), 48000), "none");
            expect (log.getLines().isEmpty());

            expectPassThrough (makeIIRCoefficients (makeBand ("Bell", 1000, 1, 2), 48000), "Bell");
            expectPassThrough (makeIIRCoefficients (makeBand ("", 1000, 1, 2), 48000), "empty type");
            // Joining the lines fixes their number, order and wording at once. The empty type name
            // leaves nothing after the last colon and space.
            expectEquals (log.getLines().joinIntoString ("|"),
                          juce::String ("DEBUG: unknown Filter Type: Bell|DEBUG: unknown Filter Type: "));
        }

        beginTest ("values the coefficient makers cannot take");
        {
            LogCapture log;

            // Q of 0 or less, and values that are not numbers: passed through, with a line each.
            const float nan = std::numeric_limits<float>::quiet_NaN();
            const float inf = std::numeric_limits<float>::infinity();
            // The second member of a pair is the sample rate, which is 0 in one LowPass row. An
            // infinite frequency belongs here too: it is passed through, unlike a finite one that
            // is too high, which is limited further down.
            const std::pair<IIRParams, float> passed[] = {
                { makeBand ("PeakFilter", 1000, 0, 2), 48000 },  { makeBand ("HighPass", 80, -1, 0), 48000 },
                { makeBand ("PeakFilter", nan, 1, 2), 48000 },   { makeBand ("LowPass", inf, 1, 0), 48000 },
                { makeBand ("HighShelf", 1000, 1, nan), 48000 }, { makeBand ("LowPass", 1000, 1, 0), 0 },
                { makeBand ("LowPass", 1000, nan, 0), 48000 },
            };

            for (auto& p : passed)
                expectPassThrough (makeIIRCoefficients (p.first, p.second), p.first.type);

            // Seven rows must give seven lines. Taking the count from the array keeps the check
            // right when a row is added.
            expectEquals (log.countStartingWith ("DEBUG: "), (int) std::size (passed));

            // A gain factor the low-pass ignores does not matter, even when not a number.
            expectCoefficients (makeIIRCoefficients (makeBand ("LowPass", 1000, 1, nan), 48000),
                                cookbook ("LowPass", 48000, 1000, 1, 0), "LowPass ignores gain");

            // A frequency above fs/2 is taken at 0.499 fs; one of 0 or less at the smallest positive value.
            expectCoefficients (makeIIRCoefficients (makeBand ("HighPass", 30000, 0.707f, 0), 48000),
                                cookbook ("HighPass", 48000, 0.499 * 48000, 0.707f, 0), "above Nyquist");
            // Exactly half the sample rate is limited as well: 22050 becomes 0.499 * 44100 =
            // 22005.9 Hz. At the half itself sin(w) would be 0 and alpha would vanish.
            expectCoefficients (makeIIRCoefficients (makeBand ("LowShelf", 22050, 0.707f, 2), 44100),
                                cookbook ("LowShelf", 44100, 0.499 * 44100, 0.707f, 2), "at Nyquist");

            for (auto* type : { "LowPass", "HighPass", "BandPass", "NotchFilter", "AllPass", "LowShelf", "HighShelf", "PeakFilter" })
                for (float f : { 0.0f, -100.0f, 1.0e-30f })
                    expect (allFinite (makeIIRCoefficients (makeBand (type, f, 0.707f, 2), 48000)),
                            juce::String (type) + " at " + juce::String (f));

            // A gain factor of 0 (a template at high intensity) acts as -100 dB.
            for (auto* type : { "PeakFilter", "LowShelf", "HighShelf" })
            {
                // With a gain of 0 the peak formula would divide by A = 0. The substitute factor
                // of 1.0e-5 gives A of about 0.00316, which keeps the results finite.
                const auto silent = makeIIRCoefficients (makeBand (type, 500, 0.707f, 0), 48000);
                expect (allFinite (silent), type);
                expectCoefficients (silent, cookbook (type, 48000, 500, 0.707f, 1.0e-5), type);
            }
        }
    }
};

// The juce::UnitTest constructor adds the object to the framework's list of tests, so this static
// instance is what lets a runner find the class.
static IIRParamsTests iirParamsTests;
