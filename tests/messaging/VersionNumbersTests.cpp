/*
 * Checks the conversions between dotted version texts and plain integers in both directions, then
 * the stored device-OS version. Two digits per part make 5.6.12 into 50612.
 */
#include "TestHelpers.h"
#include "messaging/VersionNumbers.h"

class VersionNumbersTests : public juce::UnitTest
{
public:
    VersionNumbersTests() : juce::UnitTest ("Version numbers", "messaging") {}

    void runTest() override
    {
        beginTest ("version texts to numbers");
        {
            struct Case { const char* text; int asVersion; int parsed; };
            // versionStringToNumber wants at least two parts, fills a missing third with 0 and
            // ignores a fourth: "5.6" gives 50600 and "5" gives -1. parseVersionNumber takes the
            // parts as they come, total * 100 + part, so "5.6" gives 5 * 100 + 6 = 506. Text
            // without a number counts as 0, and results outside int stop at its limits.
            const Case cases[] = {
                { "5.6.12", 50612, 50612 },
                { "5.6", 50600, 506 },
                { "5", -1, 5 },
                { "", -1, 0 },
                { " 4.+2. 7", 40207, 40207 },
                { "10.x.3b", 100003, 100003 },
                { "1.2.3.4", 10203, 1020304 },
                { "2147483647.1.1", std::numeric_limits<int>::max(), std::numeric_limits<int>::max() },
                { "-2147483648.0", std::numeric_limits<int>::min(), std::numeric_limits<int>::min() },
                { "1.1.1.1.1.1.1.1.1.1.1.1", 10101, std::numeric_limits<int>::max() },
            };

            for (auto& c : cases)
            {
                expectEquals (versionStringToNumber (c.text), c.asVersion, c.text);
                expectEquals (parseVersionNumber (c.text), c.parsed, c.text);
            }
        }

        beginTest ("numbers to version texts, the application's own version");
        {
            expectEquals (formatVersionNumber ("50612"), juce::String ("5.6.12"));
            expectEquals (formatVersionNumber ("10000"), juce::String ("1.0.0"));
            expectEquals (formatVersionNumber (juce::String (versionStringToNumber ("4.11.9"))), juce::String ("4.11.9"));
            // Tied to the current version text: raising that means changing this number too.
            expectEquals (versionStringToNumber (VornaVersion::versionText), 50612);
            expect (isReleaseVersion());
            expect (isApp());
        }

        beginTest ("latest device-OS version");
        {
            // The value outlives this test, so it is put back at the end.
            const auto before = getLatestJqzVersion();
            setLatestJqzVersion ("3.1.4");
            expectEquals (getLatestJqzVersion(), juce::String ("3.1.4"));
            setLatestJqzVersion (before);
        }
    }
};

static VersionNumbersTests versionNumbersTests;
