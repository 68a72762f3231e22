/*
 * Checks the functions that turn numbers and names into display or XML text. Expected results come
 * from two sources: hand-written tables where the format is the panel's own, and JUCE where the
 * text has to match the framework's, by formatting the same value with juce::String or as an XML
 * attribute. The number blocks that compare against remembered texts run their list twice, because
 * a text that is right when first made could still be wrong when read back.
 */
#include "TestHelpers.h"
#include "model/ValueTexts.h"

#include <cmath>
#include <limits>

class ValueTextsTests : public juce::UnitTest
{
public:
    ValueTextsTests() : juce::UnitTest ("Value texts and unit names", "model") {}

    void runTest() override
    {
        // The sign is chosen from the rounded text, not from the value: -0.04 with one decimal
        // becomes "0.0" without a minus, while 0.05 rounds up and gets its plus, "+0.1".
        beginTest ("formatSignedDecimal");
        {
            // The suffix is appended as it stands, so " dB" brings its own space and "%" has none.
            struct Case { double value; int decimals; const char* suffix; const char* expected; };
            const Case cases[] = {
                { 3.0, 1, " dB", "+3.0 dB" },    { -20.0, 1, " dB", "-20.0 dB" }, { 0.0, 1, "", "0.0" },
                { -0.04, 1, "", "0.0" },          { -0.00001, 2, "", "0.00" },     { 0.05, 1, "", "+0.1" },
                { 12.345, 2, "%", "+12.35%" },    { -7.6, 0, "", "-8" },           { 7.4, 0, "", "+7" },
                { -0.4, 0, "", "0" },             { 1.25, 3, "", "+1.250" },
            };

            for (const auto& c : cases)
                expectEquals (formatSignedDecimal (c.value, c.decimals, c.suffix), juce::String (c.expected),
                              juce::String (c.value) + " / " + juce::String (c.decimals));
        }

        beginTest ("formatNumber writes what the framework's number texts write");
        {
            // 2.675 and 1.005 are stored slightly below their decimal form, so a different way of
            // rounding shows up at two decimals. The widened floats carry long tails of digits.
            // For 0 decimals the reference is juce::String (v), which doesn't round to a whole
            // number: 0.5 has to stay "0.5".
            const double values[] = { 0.0, -0.0, 1.0, -1.0, 0.5, 0.125, 0.375, 2.675, 1.005, -2.5, 1.0 / 3.0, -12.345678,
                                      0.000012345, 123456.789, 1.0e-7, 9.999995, 99999.5, 1234567.0, 1.0e14, -9.99e14,
                                      1.0e15, 3.0e20, (double) 0.1f, (double) -0.7f, (double) 3.14159274f };

            // Twice over, so that the remembered texts are read back, after others pushed some out.
            for (int round = 0; round < 2; ++round)
                for (const auto v : values)
                    for (const auto decimals : { 0, 1, 2, 5, 7 })
                        expectEquals (formatNumber (v, decimals), decimals > 0 ? juce::String (v, decimals) : juce::String (v),
                                      juce::String (v, 10) + " / " + juce::String (decimals));
        }

        beginTest ("integerText writes what the framework's integer texts write, inside and outside the shared range");
        {
            // The smallest int has no positive counterpart, so code that negates before writing
            // digits would fail on it.
            for (const auto v : { 0, 1, 2, 9, 10, 63, 64, 999, 1023, 1024, 1025, -1, -1024, 100000,
                                  std::numeric_limits<int>::max(), std::numeric_limits<int>::min() })
                expectEquals (integerText (v), juce::String (v));

            // Compares first and calls expect only on a mismatch, which keeps the 1036 passing
            // values out of the result count.
            for (int v = -5; v <= 1030; ++v)
                if (integerText (v) != juce::String (v))
                    expect (false, "integerText " + juce::String (v));
        }

        beginTest ("formatXmlDouble writes what a double attribute gets, also for values that share a remembered slot");
        {
            juce::Array<double> values { 0.0, -0.0, 1.0, -1.0, 0.5, 1.0 / 3.0, -12.345678, 0.000012345, 123456.789,
                                         1.0e-7, 1234567.0, 1.0e300, (double) 0.1f, (double) -0.7f, 1000.0, 0.707 };
            // The fixed seed gives the same values on every run, so a failure can be repeated.
            juce::Random random (25);
            // The end of the range is excluded, so exponents run from -8 to 8 and the values stay
            // within 5.0e7 on either side of zero.
            for (int i = 0; i < 300; ++i)
                values.add ((random.nextDouble() - 0.5) * std::pow (10.0, random.nextInt ({ -8, 9 })));

            // Twice over in the same order, so that later values have pushed out earlier ones.
            for (int round = 0; round < 2; ++round)
                for (const auto v : values)
                {
                    // The reference is the text JUCE itself stores for a double attribute, read
                    // back unparsed.
                    juce::XmlElement e ("E");
                    e.setAttribute ("a", v);
                    expectEquals (formatXmlDouble (v), e.getStringAttribute ("a"), juce::String (v, 20));
                }
        }

        beginTest ("gainDbToText: one decimal from -80 dB, OFF below, -INF at -200 and below");
        {
            struct Case { float dB; bool unit; const char* expected; };
            // Both limits are tested from each side: -80.0 is still a number and -80.01 is OFF,
            // -199.9 is OFF and -200 is -INF. The unit flag matters for numbers only; OFF and -INF
            // carry no "dB" even when it is true.
            const Case cases[] = {
                { 3.0f, true, "+3.0 dB" }, { -20.0f, true, "-20.0 dB" }, { -20.0f, false, "-20.0" },
                { -80.0f, true, "-80.0 dB" }, { -80.01f, true, "OFF" }, { -100.0f, true, "OFF" },
                { -199.9f, false, "OFF" }, { -200.0f, true, "-INF" }, { -500.0f, true, "-INF" }, { 0.0f, true, "0.0 dB" },
            };

            for (const auto& c : cases)
                expectEquals (gainDbToText (c.dB, c.unit), juce::String (c.expected), juce::String (c.dB));
        }

        // Only a space followed by a capital L or R counts as a suffix, so "KeysL" and "Keys l"
        // come back unchanged.
        beginTest ("stripStereoSideSuffix");
        {
            expectEquals (stripStereoSideSuffix ("Keys L"), juce::String ("Keys"));
            expectEquals (stripStereoSideSuffix ("Keys R"), juce::String ("Keys"));
            expectEquals (stripStereoSideSuffix ("Grand Piano R"), juce::String ("Grand Piano"));
            expectEquals (stripStereoSideSuffix ("KeysL"), juce::String ("KeysL"));
            expectEquals (stripStereoSideSuffix ("Keys l"), juce::String ("Keys l"));
            expectEquals (stripStereoSideSuffix ("Bass"), juce::String ("Bass"));
            // A name that is nothing but the suffix leaves an empty string.
            expectEquals (stripStereoSideSuffix (" L"), juce::String());
        }

        beginTest ("sanitiseUnitName");
        {
            expectEquals (sanitiseUnitName ("My Unit #1"), juce::String ("MyUnit1"));
            expectEquals (sanitiseUnitName ("-abc-"), juce::String ("abc"));
            // One "-" is taken from each end, not the whole run.
            expectEquals (sanitiseUnitName ("--abc--"), juce::String ("-abc-"));
            expectEquals (sanitiseUnitName (juce::String::repeatedString ("abcd", 10)), juce::String::repeatedString ("abcd", 10).substring (0, 30));
            expectEquals (sanitiseUnitName (""), juce::String());
            expectEquals (sanitiseUnitName (juce::String::fromUTF8 ("#!? \xc3\xa4")), juce::String());
            // The same "-" is both first and last here, so removing it must cope with nothing
            // being left.
            expectEquals (sanitiseUnitName ("-"), juce::String());
            // Umlaut and underscore are dropped without a replacement, while a "-" inside the name
            // stays.
            expectEquals (sanitiseUnitName (juce::String::fromUTF8 ("St\xc3\xa4ge_Left-2")), juce::String ("StgeLeft-2"));
            // The cut to 30 comes before the final "-" is dropped.
            expectEquals (sanitiseUnitName (juce::String::repeatedString ("a", 29) + "-b"), juce::String::repeatedString ("a", 29));
        }
    }
};

// Constructing the object enters it in JUCE's list of unit tests, which is how a runner finds it.
static ValueTextsTests valueTextsTests;
