/*
 * Checks the bands that getInstrumentEqTemplate returns for a template id, a root and an
 * intensity. Some templates are compared with written-out values, while loops over knownIds check
 * rules that must hold across the whole set. The bands are then fed to makeIIRCoefficients, to
 * show that even extreme settings can be turned into filters. Finally the two selector lists are
 * compared with the known ids, so that what a user can choose and what exists stay in step.
 */
#include "TestHelpers.h"
#include "model/InstrumentEqTemplates.h"

#include <cmath>
#include <limits>
#include <set>

namespace
{
    // The smallest positive normal float, about 1.18e-38, not the most negative one. It serves as
    // the floor for frequency and Q and as the value both have in a "None" band.
    constexpr float smallestNormal = std::numeric_limits<float>::min();

    // For these three types c3 is a gain factor where 1 means no change. In bands of other types
    // the tests expect c3 to be 0.
    bool isGainType (const juce::String& type)
    {
        return type == "PeakFilter" || type == "LowShelf" || type == "HighShelf";
    }

    // Ids 1 to 50 without 47, which makes 49. The selector test relies on that total, so a new
    // template means changing both places.
    std::vector<int> knownIds()
    {
        std::vector<int> ids;
        for (int id = 1; id <= 50; ++id)
            if (id != 47)
                ids.push_back (id);
        return ids;
    }
}

class InstrumentEqTemplatesTests : public juce::UnitTest
{
public:
    InstrumentEqTemplatesTests() : juce::UnitTest ("Instrument EQ templates", "model") {}

    struct Expected { const char* type; float f, q, gain; };

    // Frequency and Q are compared relative to their size, so 85 Hz may be off by 0.000085, while
    // the gain has a fixed allowance. For an expected value of smallestNormal the relative
    // allowance shrinks to almost nothing, which makes the match practically exact.
    void expectBands (const juce::Array<IIRParams>& bands, std::initializer_list<Expected> expected, const juce::String& context)
    {
        expectEquals (bands.size(), (int) expected.size(), context);
        int i = 0;

        for (auto& e : expected)
        {
            // The band is fetched before i is raised in the next statement, so messages count
            // bands from 1 while the array is read from 0.
            const auto& b = bands.getReference (i);
            const auto where = context + " band " + juce::String (++i);
            expectEquals (b.type, juce::String (e.type), where);
            expectWithinAbsoluteError (b.c1, e.f, std::abs (e.f) * 1.0e-6f, where);
            expectWithinAbsoluteError (b.c2, e.q, std::abs (e.q) * 1.0e-6f, where);
            expectWithinAbsoluteError (b.c3, e.gain, 1.0e-5f, where);
        }
    }

    void runTest() override
    {
        beginTest ("every known id has four bands; unknown ids have none and are logged");
        {
            LogCapture log;

            for (int id : knownIds())
                expectEquals (getInstrumentEqTemplate (id, 0, 1).size(), 4, "template " + juce::String (id));

            expect (log.getLines().isEmpty());

            // The gap at 47, the neighbours of the range at 0 and 51, a negative id and one far
            // beyond the end.
            for (int id : { 0, 47, 51, -1, 1000 })
                expect (getInstrumentEqTemplate (id, 0, 1).isEmpty(), "template " + juce::String (id));

            expectEquals (log.getLines().size(), 5);
            expectEquals (log.getLines().joinIntoString ("|"),
                          juce::String ("Unknown Filter Template|Unknown Filter Template|Unknown Filter Template|"
                                        "Unknown Filter Template|Unknown Filter Template"));
        }

        beginTest ("root 0 and intensity 1 give the designed bands");
        {
            expectBands (getInstrumentEqTemplate (14, 0, 1),
                         { { "LowShelf", 85, 0.74162f, 1.4125f }, { "PeakFilter", 385, 0.76687f, 0.4217f },
                           { "PeakFilter", 1860, 0.77403f, 1.1885f }, { "HighShelf", 5500, 0.59582f, 0.29854f } },
                         "14");
            expectBands (getInstrumentEqTemplate (31, 0, 1),
                         { { "HighPass", 20, 0.707f, 0 }, { "HighPass", 20, 0.707f, 0 },
                           { "LowPass", 15000, 0.707f, 0 }, { "LowPass", 15000, 0.707f, 0 } },
                         "31");
            // The two peaks with a factor of 1 are flat, but they still take up a place, so the
            // template keeps four bands.
            expectBands (getInstrumentEqTemplate (50, 0, 1),
                         { { "PeakFilter", 2500, 0.66667f, 1 }, { "LowShelf", 957, 1.41421f, 0.29854f },
                           { "PeakFilter", 350, 1.41421f, 1 }, { "PeakFilter", 2500, 0.66667f, 1.1885f } },
                         "50");
            expectBands (getInstrumentEqTemplate (7, 0, 1),
                         { { "HighShelf", 4000, 0.707f, 1.4142135f }, { "HighShelf", 4000, 0.707f, 1.4142135f },
                           { "LowShelf", 400, 0.707f, 1.4142135f }, { "HighShelf", 400, 0.707f, 0.70710677f } },
                         "7");

            // 10 and 11 hold the same bands.
            const auto ten = getInstrumentEqTemplate (10, 0, 1), eleven = getInstrumentEqTemplate (11, 0, 1);
            for (int i = 0; i < 4; ++i)
                expect (ten[i].type == eleven[i].type && ten[i].c1 == eleven[i].c1 && ten[i].c2 == eleven[i].c2
                        && ten[i].c3 == eleven[i].c3);
        }

        beginTest ("root shifts frequencies within the limits");
        {
            // Root counts octaves: 1 doubles the frequency, so 85 Hz becomes 170 Hz. Q and gain
            // must stay exactly as they were.
            const auto base = getInstrumentEqTemplate (14, 0, 1), up = getInstrumentEqTemplate (14, 1, 1);
            for (int i = 0; i < 4; ++i)
            {
                expectWithinAbsoluteError (up[i].c1, 2 * base[i].c1, base[i].c1 * 1.0e-6f);
                expectEquals (up[i].c2, base[i].c2);
                expectEquals (up[i].c3, base[i].c3);
            }

            // Ten octaves down divides by 1024, and the high-pass is stopped at its lower limit of
            // 10 Hz. The "None" bands must keep their tiny placeholder values and not be raised to
            // that limit.
            expectBands (getInstrumentEqTemplate (3, -10, 1),
                         { { "HighPass", 10, 0.707f, 0 }, { "None", smallestNormal, smallestNormal, 0 },
                           { "None", smallestNormal, smallestNormal, 0 }, { "None", smallestNormal, smallestNormal, 0 } },
                         "3 at root -10");
            // Going up, 20 Hz * 1024 = 20480 Hz still fits a high-pass, whose upper limit is 22000
            // Hz. The low-passes would reach over 15 MHz and stop at their own limit of 20000 Hz.
            expectBands (getInstrumentEqTemplate (31, 10, 1),
                         { { "HighPass", 20480, 0.707f, 0 }, { "HighPass", 20480, 0.707f, 0 },
                           { "LowPass", 20000, 0.707f, 0 }, { "LowPass", 20000, 0.707f, 0 } },
                         "31 at root 10");
            expectEquals (getInstrumentEqTemplate (32, 10, 1)[1].c1, 22000.0f);
            expectEquals (getInstrumentEqTemplate (32, 10, 1)[0].c1, 22000.0f); // a high-pass too

            // Beyond the range: the nearer bound.
            const auto twelve = getInstrumentEqTemplate (14, 12, 1), ten = getInstrumentEqTemplate (14, 10, 1);
            for (int i = 0; i < 4; ++i)
                expectEquals (twelve[i].c1, ten[i].c1);
            // Ten octaves up, even the 85 Hz band would reach 87040 Hz and be limited, so equal
            // frequencies say little here. The root stored in the band shows that 12 was taken as
            // 10.
            expectEquals (twelve[0].root, 10.0f);
            expectEquals (getInstrumentEqTemplate (14, -30, 1)[0].root, -10.0f);
        }

        beginTest ("intensity scales boosts and cuts in dB");
        {
            // Intensity 0 scales any boost or cut to 0 dB, a factor of 1. The other types must
            // stay at 0 and not turn into 1.
            for (int id : knownIds())
                for (auto& b : getInstrumentEqTemplate (id, 0, 0))
                    expectEquals (b.c3, isGainType (b.type) ? 1.0f : 0.0f, "template " + juce::String (id));

            // A negative intensity swaps boost and cut: 1.41 becomes 1 / 1.41, about 0.709.
            for (auto& b : getInstrumentEqTemplate (10, 0, -1))
                if (b.type == "LowShelf")
                    expectWithinAbsoluteError (b.c3, 1.0f / 1.41f, 1.0e-6f);

            // Doubling the decibels squares the factor, so 2 becomes 4 and 0.5 becomes 0.25.
            const auto doubled = getInstrumentEqTemplate (2, 0, 2);
            expectWithinAbsoluteError (doubled[0].c3, 4.0f, 1.0e-5f);
            expectWithinAbsoluteError (doubled[2].c3, 0.25f, 1.0e-6f);

            const auto fifty = getInstrumentEqTemplate (14, 0, 50), twenty = getInstrumentEqTemplate (14, 0, 20);
            for (int i = 0; i < 4; ++i)
                expectEquals (fifty[i].c3, twenty[i].c3);
            expectEquals (fifty[0].intensity, 20.0f);

            // A cut scaled to -100 dB or below is silence: template 29's 0.5 is about -6 dB, times 20.
            const auto silenced = getInstrumentEqTemplate (29, 0, 20);
            // The result must be exactly 0, not the tiny factor of about 9.5e-7 that -120.4 dB
            // stands for.
            expectEquals (silenced[1].c3, 0.0f);
            // The same band turned into a boost of about 120.4 dB is a factor near 1048576, so an
            // allowance of 100 is roughly one part in ten thousand. Boosts are not cut off at 100
            // dB as cuts are.
            expectWithinAbsoluteError (getInstrumentEqTemplate (29, 0, -20)[1].c3, std::pow (10.0f, 120.41199f / 20.0f),
                                       1.0e2f);
        }

        beginTest ("every output band: limits, template id, root and intensity");
        {
            for (int id : knownIds())
            {
                for (float root : { -10.0f, 0.0f, 3.5f })
                {
                    for (auto& b : getInstrumentEqTemplate (id, root, -1.5f))
                    {
                        const auto where = "template " + juce::String (id) + " " + b.type;
                        expectEquals (b.templateId, id, where);
                        expectEquals (b.root, root, where);
                        expectEquals (b.intensity, -1.5f, where);
                        expect (b.c1 >= smallestNormal && b.c1 <= 22000.0f && b.c2 >= smallestNormal && b.c3 >= 0.0f, where);
                        // A band fresh from a template must still be marked as pending, with no
                        // sample rate applied yet.
                        expect (b.pending && b.appliedSampleRate == 0, where);

                        if (! isGainType (b.type))
                            expectEquals (b.c3, 0.0f, where);
                        if (b.type == "None")
                            expect (b.c1 == smallestNormal && b.c2 == smallestNormal, where);
                    }
                }
            }
        }

        beginTest ("every band of every template gives finite coefficients, even at the extremes");
        {
            LogCapture log;

            for (int id : knownIds())
                for (float intensity : { -20.0f, 1.0f, 20.0f })
                    for (float root : { -10.0f, 10.0f })
                        for (auto& b : getInstrumentEqTemplate (id, root, intensity))
                            for (auto v : makeIIRCoefficients (b, 44100.0f).coefficients)
                                expect (std::isfinite (v), "template " + juce::String (id) + " " + b.type);

            // Finite coefficients alone would not be enough, since a band with unusable values is
            // passed through and that is finite too. Such a band leaves a log line, so an empty
            // log shows that none took that way.
            expect (log.getLines().isEmpty(), log.getLines().joinIntoString ("\n"));

            for (auto v : makeIIRCoefficients (getInstrumentEqTemplate (1, 0, 1)[0], 48000.0f).coefficients)
                expect (v == 0.0f || v == 1.0f);
        }

        beginTest ("selector entries");
        {
            const auto& channel = getChannelEqTemplateChoices();
            const auto& output = getOutputEqTemplateChoices();

            // A set, because a template that appears in both lists must count once.
            std::set<int> offered;
            for (auto* list : { &channel, &output })
            {
                for (auto& c : *list)
                {
                    expect (c.isSeparator() == c.label.isEmpty());
                    if (! c.isSeparator())
                    {
                        offered.insert (c.templateId);
                        expectEquals (getInstrumentEqTemplate (c.templateId, 0, 1).size(), 4, c.label);
                    }
                }
            }

            for (int notOffered : { 2, 32, 33, 34, 35, 38 })
                expect (offered.count (notOffered) == 0);
            // The entries have been shown to be known templates, and the six ids above are absent.
            // A total of 49 therefore means that the other 43 known ids are offered in at least
            // one list.
            expectEquals ((int) offered.size() + 6, 49);

            // Returns the id of the first entry whose label matches exactly, or -1 if there is
            // none.
            auto idOf = [] (const std::vector<EqTemplateChoice>& list, const char* label)
            {
                for (auto& c : list)
                    if (c.label == label)
                        return c.templateId;
                return -1;
            };

            // The trailing space is part of the label, so the same text without it must not be
            // found.
            expectEquals (idOf (channel, "Kick 2 Warm "), 43);
            expectEquals (idOf (channel, "Kick 2 Warm"), -1);
            expectEquals (idOf (channel, "Voc Occlusion2"), 50);
            expectEquals (idOf (output, "BassBoost | 120 Hz | +6dB"), 11);
            expectEquals (idOf (output, "IEM Transmitter"), 31);
            // An empty label joined to -1 gives "-1", so this checks both parts of the leading
            // separator at once.
            expectEquals (channel.front().label + juce::String (channel.front().templateId), juce::String ("-1"));
            expectEquals (output.front().label + juce::String (output.front().templateId), juce::String ("-1"));
        }
    }
};

static InstrumentEqTemplatesTests instrumentEqTemplatesTests;
