/*
 * Checks the lookups of InstrumentSettings that turn an icon name into labels, learned names and
 * orbit presets, against values written out here. The first block fills the shared name table,
 * which the last block walks row by row, so their order matters. Learned names live in the
 * application settings, so the blocks that write them first clear the keys involved through
 * ScopedSuggestions. Presets are read one index at a time and gathered into a list, which is then
 * compared entry by entry or checked against ranges.
 */
#include "AppSettingScopes.h"
#include "WidgetTestSupport.h"
#include "gui/mix/InstrumentSettings.h"
#include "messaging/AppSettings.h"

namespace
{
    // The learned-name keys of icons, cleared for the scope.
    juce::StringArray suggestionKeys (std::initializer_list<const char*> icons)
    {
        // Four numbered keys for each icon, counted from 1: "inst_guitar" gives
        // "Suggestion_inst_guitar1" to "Suggestion_inst_guitar4". The icon's spelling is kept as
        // it is, capitals included.
        juce::StringArray keys;
        for (auto* icon : icons)
            for (int n = 1; n <= 4; ++n)
                keys.add ("Suggestion_" + juce::String (icon) + juce::String (n));
        return keys;
    }

    struct ScopedSuggestions : ScopedAppSettings
    {
        ScopedSuggestions (std::initializer_list<const char*> icons) : ScopedAppSettings (suggestionKeys (icons), true) {}

        // Reads through getSmartLabelSuggestion and not from the settings themselves, so a place
        // without a stored name shows its default.
        static juce::StringArray suggestions (const juce::String& icon)
        {
            juce::StringArray s;
            for (int n = 1; n <= 4; ++n)
                s.add (InstrumentSettings::getSmartLabelSuggestion (icon, n));
            return s;
        }
    };

    // The starting values lie outside every range checked below, so a field that the lookup leaves
    // unwritten shows up as a failure instead of passing for a real 0.
    struct Preset
    {
        float azimuth = -999.0f, elevation = -999.0f, width = -999.0f;
        int mode = -9, type = -9;
    };

    // Every call returns the length of the whole list, whichever index it asks for. The call for
    // index 0 is made for that number alone and its values are dropped; the loop then reads each
    // entry into a fresh Preset.
    std::vector<Preset> presetsOf (const juce::String& icon)
    {
        Preset p;
        const int count = InstrumentSettings::getQuickOrbitPreset (icon, 0, p.azimuth, p.elevation, p.width, p.mode, p.type);
        std::vector<Preset> list;
        for (int i = 0; i < count; ++i)
        {
            Preset q;
            InstrumentSettings::getQuickOrbitPreset (icon, i, q.azimuth, q.elevation, q.width, q.mode, q.type);
            list.push_back (q);
        }
        return list;
    }
}

class InstrumentNamesTests : public juce::UnitTest
{
public:
    InstrumentNamesTests() : juce::UnitTest ("Instrument names", "gui") {}

    // Each expected row is azimuth, elevation, width, mode and type. The angles are cut to whole
    // numbers before comparing, so a fraction would go unnoticed.
    void expectPresets (const juce::String& icon, std::initializer_list<std::array<int, 5>> expected)
    {
        const auto list = presetsOf (icon);
        expectEquals ((int) list.size(), (int) expected.size(), icon);
        size_t i = 0;
        for (auto& e : expected)
        {
            // A list that is too short has already failed the size check; stopping here keeps the
            // loop from reading past its end.
            if (i >= list.size())
                break;
            const auto& p = list[i++];
            expect ((int) p.azimuth == e[0] && (int) p.elevation == e[1] && (int) p.width == e[2] && p.mode == e[3]
                        && p.type == e[4],
                    icon + " preset " + juce::String ((int) i - 1));
        }
    }

    void runTest() override
    {
        beginTest ("the name table: 90 rows of five, fixed rows, then letters, then numbers; filled once");
        {
            InstrumentSettings::fillInstrumentNameTable();
            const auto& table = InstrumentSettings::getInstrumentNameTable();
            // 90 rows of five entries, the icon name first and its four quick labels after it.
            // Rows 0 to 47 are fixed, 48 to 73 are the 26 letters and 74 to 89 the 16 numbers.
            expectEquals (table.size(), 450);
            expectEquals (table[0], juce::String ("inst_bassdrum"));
            expectEquals (table[47 * 5], juce::String ("inst_app"));
            expectEquals (table[48 * 5], juce::String ("inst_xA"));
            expectEquals (table[73 * 5], juce::String ("inst_xZ"));
            expectEquals (table[74 * 5], juce::String ("inst_x1"));
            // 89 * 5 + 4 = 449, the very last entry: the fourth label of "inst_x16".
            expectEquals (table[89 * 5 + 4], juce::String ("Group 16"));
            for (int row = 0; row < 90; ++row)
                expect (table[row * 5].startsWith ("inst_"), "row " + juce::String (row));

            ConnectedMixFixture f;
            f.channel->setIcon ("inst_toms");
            InstrumentSettings editor (&f.user, f.channel, &f.connection, 0, nullptr, 400, 40);
            expectEquals (InstrumentSettings::getInstrumentNameTable().size(), 450, "a constructor does not fill it again");
        }

        beginTest ("quick labels: the table's four, letters and numbers, else the icon without inst_");
        {
            // "inst_demo" and "inst_TOMS" have no row and fall back to their own names, four times
            // over. The second also shows that the lookup minds capitals, as "inst_toms" does have
            // a row.
            const std::pair<const char*, const char*> cases[] = {
                { "inst_toms", "Snare|Sn Top|Sn Bttm|Sn Side" }, { "inst_bassdrum", "Kick|Kick In|Kick Out|BD" },
                { "inst_xK", "K|Ch K|Mix K|User K" },            { "inst_x7", "7|Ch 7|Mix 7|Group 7" },
                { "inst_x16", "16|Ch 16|Mix 16|Group 16" },      { "inst_demo", "demo|demo|demo|demo" },
                { "inst_TOMS", "TOMS|TOMS|TOMS|TOMS" },          { "inst_app", "App|Tablet|Remote|Demo" }
            };
            for (auto& c : cases)
                expectEquals (InstrumentSettings::getQuickLabels (c.first).joinIntoString ("|"), juce::String (c.second),
                              c.first);
        }

        beginTest ("smart labels default to the icon without inst_ and follow the settings");
        {
            ScopedSuggestions s ({ "inst_demo", "inst_guitar" });
            expectEquals (s.suggestions ("inst_demo").joinIntoString ("|"), juce::String ("demo|demo|demo|demo"));
            getAppSettings()->setValue ("Suggestion_inst_guitar2", "Lead GTR");
            expectEquals (InstrumentSettings::getSmartLabelSuggestion ("inst_guitar", 2), juce::String ("Lead GTR"));
        }

        beginTest ("learning: a side suffix is dropped, quick labels and current suggestions are not learned");
        {
            ScopedSuggestions s ({ "inst_guitar" });
            auto* settings = getAppSettings();
            // The fourth place stays unset on purpose, so it reads as the default "guitar" in the
            // lists below.
            settings->setValue ("Suggestion_inst_guitar1", "Rhythm");
            settings->setValue ("Suggestion_inst_guitar2", "Solo");
            settings->setValue ("Suggestion_inst_guitar3", "Clean");

            // "Guitar L" loses its side suffix and is then the fourth suggestion already; "SOLO"
            // is the second one, as capitals do not count in this comparison. Neither may be
            // stored or moved to the front.
            InstrumentSettings::learnSmartLabel ("inst_guitar", "Guitar L");
            InstrumentSettings::learnSmartLabel ("inst_guitar", "gtr amp");
            InstrumentSettings::learnSmartLabel ("inst_guitar", "SOLO");
            expectEquals (s.suggestions ("inst_guitar").joinIntoString ("|"), juce::String ("Rhythm|Solo|Clean|guitar"),
                          "nothing learned, the order kept");

            // A new name goes to the front and the others move down one place, so the default
            // "guitar" drops off the end.
            InstrumentSettings::learnSmartLabel ("inst_guitar", "Lead");
            expectEquals (s.suggestions ("inst_guitar").joinIntoString ("|"), juce::String ("Lead|Rhythm|Solo|Clean"));
            // Learning has to write the file itself: a changed value that was still waiting to be
            // saved would leave this flag set.
            expect (! settings->needsToBeSaved(), "the settings file was saved");

            // Without its suffix this is "Lead", already in first place, so it must not be stored
            // a second time or as "Lead R".
            InstrumentSettings::learnSmartLabel ("inst_guitar", "Lead R");
            expectEquals (InstrumentSettings::getSmartLabelSuggestion ("inst_guitar", 1), juce::String ("Lead"));
        }

        beginTest ("learning: an icon with capitals has no row, so its quick labels can be learned under its own keys");
        {
            // Both spellings are cleared, so a name stored earlier under either of them cannot
            // supply the result.
            ScopedSuggestions s ({ "inst_tomA", "inst_toma" });
            InstrumentSettings::learnSmartLabel ("inst_tomA", "RT 1");
            expectEquals (getAppSettings()->getValue ("Suggestion_inst_tomA1"), juce::String ("RT 1"));
            expectEquals (InstrumentSettings::getSmartLabelSuggestion ("inst_tomA", 2), juce::String ("tomA"));

            ScopedSuggestions t ({ "inst_toms" });
            // "Sn Top" is the second quick label of this icon's row. The key itself is looked for,
            // because reading the suggestion would give a default and hide whether something was
            // stored.
            InstrumentSettings::learnSmartLabel ("inst_toms", "Sn Top");
            expect (! getAppSettings()->containsKey ("Suggestion_inst_toms1"), "a quick label of a lower-case icon");
        }

        beginTest ("quick orbit: the bass drum's seven, the vocals' six, playback six, speakers and the head");
        {
            expectPresets ("inst_bassdrum", { { 0, 0, 60, 3, 1 }, { 0, 37, 60, 3, 2 }, { 0, -32, 60, 3, 1 },
                                              { 180, 0, -60, 3, -1 }, { 180, 53, -60, 3, -1 }, { 180, -49, -60, 3, -1 },
                                              { 0, 0, 180, 2, 0 } });
            for (auto* icon : { "inst_singer", "inst_mic", "inst_mic_female", "inst_micuhf" })
                expectPresets (icon, { { 0, 5, 60, 3, 1 }, { 0, 23, 60, 3, 2 }, { 0, 45, 60, 3, 1 },
                                       { -161, -11, -60, 3, -1 }, { 161, -11, -60, 3, -1 }, { 0, 0, 180, 2, 0 } });
            for (auto* icon : { "inst_app", "inst_demo", "inst_device1", "inst_ZS", "inst_ZG", "inst_wireless", "inst_faders" })
                expectEquals ((int) presetsOf (icon).size(), 6, icon);
            // Names without a list of their own share eight directions 45 degrees apart. "inst_x9"
            // is among them because only the numbers 1 to 8 have an angle, and "inst_BASSDRUM"
            // because capitals count here too.
            for (auto* icon : { "inst_vorna", "inst_x9", "inst_unknown", "inst_BASSDRUM", "" })
                expectPresets (icon, { { 0, 0, 60, 3, 0 }, { 45, 0, 60, 3, 0 }, { 90, 0, 60, 3, 0 }, { 135, 0, 60, 3, 0 },
                                       { 180, 0, 60, 3, 0 }, { -135, 0, 60, 3, 0 }, { -90, 0, 60, 3, 0 },
                                       { -45, 0, 60, 3, 0 } });

            // The angle for number n is at index n - 1, so "inst_x4" expects -110. It fills the
            // first three presets, at elevations 0, 45 and -45; the other five are the same for
            // all eight numbers.
            const int angles[] = { 0, -30, 30, -110, 110, 180, -150, 150 };
            for (int n = 1; n <= 8; ++n)
            {
                const int a = angles[n - 1];
                expectPresets ("inst_x" + juce::String (n),
                               { { a, 0, 60, 3, 0 }, { a, 45, 60, 3, 0 }, { a, -45, 60, 3, 0 }, { 0, 0, 180, 2, 0 },
                                 { 0, 0, 60, 3, 0 }, { 180, 0, -60, 3, 0 }, { -90, 0, 60, 3, 0 }, { 90, 0, 60, 3, 0 } });
            }
        }

        beginTest ("quick orbit: every list of the name table's icons stays inside the ranges");
        {
            const auto& table = InstrumentSettings::getInstrumentNameTable();
            // Steps by five to land on the icon name of each row and pass over its labels.
            for (int row = 0; row < table.size(); row += 5)
            {
                const auto list = presetsOf (table[row]);
                expect (! list.empty() && list.size() <= 8, table[row]);
                for (auto& p : list)
                    expect (p.azimuth >= -180 && p.azimuth <= 180 && p.elevation >= -90 && p.elevation <= 90
                                && p.width >= -180 && p.width <= 180 && (p.mode == 2 || p.mode == 3) && p.type >= -1
                                && p.type <= 2,
                            table[row]);
            }

            float a = 7, e = 7, w = 7;
            int m = 7, t = 7;
            // The bass drum's presets have the indexes 0 to 6, so 7 is the first one past the end.
            // The length still comes back, and the variables must keep the 7 they were given.
            expectEquals (InstrumentSettings::getQuickOrbitPreset ("inst_bassdrum", 7, a, e, w, m, t), 7);
            expect (a == 7 && m == 7, "an index past the list writes nothing");
        }
    }
};

static InstrumentNamesTests instrumentNamesTests;
