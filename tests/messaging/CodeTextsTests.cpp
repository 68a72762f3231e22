/*
 * Pins the texts that numeric codes turn into, and for clock sources the way back from text to
 * index. The blocks are tables or single calls that share no state, so they can be changed or
 * reordered on their own. Alongside known codes they try values just outside the valid range,
 * because each lookup has its own fallback: a text with the number in it, the bare number, a fixed
 * word or an empty string.
 */
#include "TestHelpers.h"
#include "messaging/CodeTexts.h"

class CodeTextsTests : public juce::UnitTest
{
public:
    CodeTextsTests() : juce::UnitTest ("Code texts", "messaging") {}

    void runTest() override
    {
        beginTest ("status codes");
        {
            expectEquals (getStatusCodeText (0), juce::String ("No Clock Lock"));
            expectEquals (getStatusCodeText (4), juce::String ("Duplicate VORNA device names on network."));
            expectEquals (getStatusCodeText (16), juce::String ("VORNA:tirne+ update available"));
            expectEquals (getStatusCodeText (18), juce::String ("Unexpected SRC active"));
            // Just the start and the closing bracket are pinned, so the details between them can
            // change without touching this test.
            expect (getStatusCodeText (6).startsWith ("Dante VLAN IDs higher than 1 are not supported (more info "));
            expect (getStatusCodeText (6).endsWith (")"));
            // 18 is the last known code. Codes on either side of the range give a text that
            // includes the number, negative ones too.
            expectEquals (getStatusCodeText (19), juce::String ("Unknown Error: 19"));
            expectEquals (getStatusCodeText (-1), juce::String ("Unknown Error: -1"));

            // Goes through the whole range, so a gap is found even at codes whose wording is not
            // compared above.
            for (int code = 0; code <= 18; ++code)
                expect (! getStatusCodeText (code).startsWith ("Unknown"), juce::String (code));
        }

        beginTest ("device types");
        {
            struct Case { int code; const char* word; const char* name; };
            // Codes must match exactly: 7 lies between two known types and gives CINVALD, not a
            // neighbour. Code 0 is a type of its own with the text UNKNOWN.
            const Case cases[] = {
                { 0, "UNKNOWN", "UNKNOWN" },          { 10, "hombri", "VORNA:hombri" },
                { 50, "hombri19", "VORNA:hombri 19" }, { 100, "quasel", "VORNA:quasel" },
                { 200, "app", "VORNA:app" },           { 400, "sulm", "VORNA:sulm" },
                { 1000, "gorvel", "VORNA:gorvel" },    { 2000, "XJQ", "XJQ-VORNA" },
                { 3000, "wemberast", "VORNA:wemberast" },
                { 4000, "wemberastEngineB", "VORNA:wemberast:EngineB" },
                { 5000, "tirne", "VORNA:tirne" },      { 6000, "lostrepane", "VORNA:lostrepane" },
                { 7, "CINVALD", "CINVALD" },
            };

            for (auto& c : cases)
            {
                expectEquals (getDeviceTypeWord (c.code), juce::String (c.word));
                expectEquals (getDeviceTypeName (c.code, false), juce::String (c.name));
            }

            // The flag adds a plus to type 5000 and leaves type 1000 as it is.
            expectEquals (getDeviceTypeName (5000, true), juce::String ("VORNA:tirne+"));
            expectEquals (getDeviceTypeName (1000, true), juce::String ("VORNA:gorvel"));
        }

        beginTest ("user modes");
        {
            struct Case { int mode; const char* longForm; const char* shortForm; };
            // Long and short forms differ at 20 and 45 alone. A mode without a name comes back as
            // its number, as 15 and -3 show.
            const Case cases[] = {
                { 0, "Undefined", "Undefined" }, { 10, "Musician", "Musician" }, { 20, "Personal", "PMM" },
                { 30, "Show", "Show" },          { 40, "Admin", "Admin" },       { 45, "Maintenance", "QC" },
                { 90, "Remote", "Remote" },      { 15, "15", "15" },              { -3, "-3", "-3" },
            };

            for (auto& c : cases)
            {
                expectEquals (technicianModeToString (c.mode, true), juce::String (c.longForm));
                expectEquals (technicianModeToString (c.mode, false), juce::String (c.shortForm));
            }
        }

        beginTest ("clock sources");
        {
            // The second argument is the device type, and the same index depends on it: 0 is
            // MASTER for type 400 but INVALID for type 5000. For type 1000 the last valid index is
            // 8.
            expectEquals (getClockSourceName (0, 400), juce::String ("MASTER"));
            expectEquals (getClockSourceName (5, 1000), juce::String ("Word Cl."));
            expectEquals (getClockSourceName (8, 1000), juce::String ("MADI2"));
            expectEquals (getClockSourceName (9, 1000), juce::String ("INVALID"));
            expectEquals (getClockSourceName (-1, 400), juce::String ("INVALID"));
            expectEquals (getClockSourceName (6, 2000), juce::String ("XJQ Host"));
            expectEquals (getClockSourceName (1, 2000), juce::String ("INVALID"));
            expectEquals (getClockSourceName (0, 5000), juce::String ("INVALID"));

            expectEquals (getClockSourceIndex ("Dante", 1000), 6);
            expectEquals (getClockSourceIndex ("dante", 1000), 6);
            expectEquals (getClockSourceIndex ("XJQ Host", 2000), 6);
            // The search compares names, and index 1 of type 2000 is itself named INVALID, so the
            // result is 1 and not the "not found" value.
            expectEquals (getClockSourceIndex ("INVALID", 2000), 1);
            // 255 means that no name matched, so callers must check for it before using the result
            // as an index.
            expectEquals (getClockSourceIndex ("Optical 9", 400), 255);
        }

        beginTest ("clock rates");
        {
            struct Case { float rate; const char* text; };
            // Real rates are rounded to one decimal, so 44100.04 gives 44100.0. 0 and some
            // negative values are status codes with their own texts, with 0 and -1 sharing one.
            // Other values, such as -5, are printed as a plain number without Hz.
            const Case cases[] = {
                { 48000.0f, "48000.0 Hz" },
                { 44100.04f, "44100.0 Hz" },
                { 0.0f, "INVALID: [Out of range and drifting!]" },
                { -1.0f, "INVALID: [Out of range and drifting!]" },
                { -3.0f, "INVALID: [Out of range!]" },
                { -4.0f, "INVALID: [Drifting!]" },
                { -5.0f, "-5.0" },
            };

            for (auto& c : cases)
                expectEquals (getClockRateText (c.rate), juce::String (c.text));
        }

        beginTest ("mapping modes and preset sources");
        {
            expectEquals (getMappingModeName (0), juce::String ("UNDEFINED"));
            expectEquals (getMappingModeName (1), juce::String ("Manual Mapping"));
            expectEquals (getMappingModeName (2), juce::String ("Auto Mapping"));
            expectEquals (getMappingModeName (3), juce::String ("ERROR"));

            // The flag selects another form of the text. With it, source 3 begins with a space,
            // ready to follow other text, while sources 1 and 8 give an empty string.
            expectEquals (getPresetSourceName (1, true), juce::String());
            expectEquals (getPresetSourceName (2, false), juce::String ("USB"));
            expectEquals (getPresetSourceName (3, true), juce::String (" (THIS APP)"));
            expectEquals (getPresetSourceName (7, false), juce::String ("USER SHOW"));
            expectEquals (getPresetSourceName (8, true), juce::String());
        }

        beginTest ("short computer name");
        {
            expectEquals (shortenComputerName ("studio-pc"), juce::String ("studio-pc"));
            // Exactly 12 characters, the longest name that stays whole.
            expectEquals (shortenComputerName ("twelve-chars"), juce::String ("twelve-chars"));
            // The cut comes before the spaces are removed: the first 12 characters are "Front
            // ofHous", which leaves 11 without the space. The other order would give
            // "FrontofHouse".
            expectEquals (shortenComputerName ("Front ofHouse01"), juce::String ("FrontofHous"));

            // A localhost name tells nothing about the machine, so another name must replace it.
            // That name varies, so just its form is checked.
            const auto fromLocalhost = shortenComputerName ("localhost.localdomain");
            expect (! fromLocalhost.contains ("localhost"));
            expect (fromLocalhost.isNotEmpty() && fromLocalhost.length() <= 12);

            // The result depends on the machine running the test, which leaves the length limit as
            // the part that can be checked.
            const auto own = getShortComputerName();
            expect (own.length() <= 12);
        }
    }
};

// Being static, the object joins JUCE's test list at program start.
static CodeTextsTests codeTextsTests;
