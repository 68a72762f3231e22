/*
 * Holds the table of EQ templates and the lists that selectors offer from it. A request limits
 * root and intensity, looks the template up by its id and copies each of its four table bands into
 * a band record, with frequency and gain adjusted on the way. The table itself is constant, so
 * each request starts again from the unadjusted values and adjustments do not add up. The selector
 * lists refer to templates by id alone.
 */
#include "InstrumentEqTemplates.h"

#include "messaging/VornaLog.h"

#include <cmath>
#include <limits>

namespace
{
    // The table form of a band, kept to plain values so that the helpers below can be constexpr.
    // The gain is a linear factor: 2.0 is about +6 dB and 0.5 about -6 dB.
    struct TemplateBand
    {
        const char* type;
        float frequency, q, gain;
    };

    // Fills the slots that a template does not use, so that each template still has four bands.
    constexpr TemplateBand none { "None", 0.0f, 0.0f, 0.0f };
    // High and low passes have no gain; the 0 here is a placeholder that adjust sets again.
    constexpr TemplateBand hp (float f, float q) { return { "HighPass", f, q, 0.0f }; }
    constexpr TemplateBand lp (float f, float q) { return { "LowPass", f, q, 0.0f }; }
    constexpr TemplateBand ls (float f, float q, float g) { return { "LowShelf", f, q, g }; }
    constexpr TemplateBand hs (float f, float q, float g) { return { "HighShelf", f, q, g }; }
    constexpr TemplateBand pk (float f, float q, float g) { return { "PeakFilter", f, q, g }; }

    // The position in bands is the band index that the filter messages later carry, so reordering
    // the bands of a template changes which band number each filter gets.
    struct Template
    {
        int id;
        TemplateBand bands[4];
    };

    // A band listed twice doubles the slope or the boost. Templates 10 and 11 are the same.
    const Template templates[] = {
        { 1, { none, none, none, none } },
        { 2, { hs (4000.0f, 0.707f, 2.0f), ls (400.0f, 0.707f, 2.0f), pk (2000.0f, 0.707f, 0.5f), pk (1000.0f, 0.707f, 2.0f) } },
        { 3, { hp (80.0f, 0.707f), none, none, none } },
        { 4, { hp (80.0f, 0.707f), hp (80.0f, 0.707f), none, none } },
        { 5, { hp (120.0f, 0.707f), none, none, none } },
        { 6, { hp (120.0f, 0.707f), hp (120.0f, 0.707f), none, none } },
        { 7, { hs (4000.0f, 0.707f, 1.4142135f), hs (4000.0f, 0.707f, 1.4142135f), ls (400.0f, 0.707f, 1.4142135f), hs (400.0f, 0.707f, 0.70710677f) } },
        { 8, { hp (150.0f, 0.707f), none, none, none } },
        { 9, { hp (150.0f, 0.707f), hp (150.0f, 0.707f), none, none } },
        { 10, { ls (80.0f, 0.707f, 1.41f), ls (80.0f, 0.707f, 1.41f), none, none } },
        { 11, { ls (80.0f, 0.707f, 1.41f), ls (80.0f, 0.707f, 1.41f), none, none } },
        { 12, { hs (4000.0f, 0.707f, 1.41f), hs (4000.0f, 0.707f, 1.41f), none, none } },
        { 13, { hs (6000.0f, 0.707f, 1.41f), hs (6000.0f, 0.707f, 1.41f), none, none } },
        { 14, { ls (85.0f, 0.74162f, 1.4125f), pk (385.0f, 0.76687f, 0.4217f), pk (1860.0f, 0.77403f, 1.1885f), hs (5500.0f, 0.59582f, 0.29854f) } },
        { 15, { hp (128.0f, 0.71f), pk (270.0f, 0.71809f, 1.2589f), pk (1100.0f, 0.56977f, 0.74989f), pk (13200.0f, 0.60589f, 1.2589f) } },
        { 16, { hp (112.0f, 0.71f), pk (540.0f, 0.52598f, 1.4962f), pk (3750.0f, 2.6102f, 0.59566f), pk (7800.0f, 0.91994f, 1.6788f) } },
        { 17, { hp (180.0f, 0.71f), pk (870.0f, 0.95654f, 0.53088f), pk (4550.0f, 0.78536f, 0.74989f), hs (9900.0f, 0.59582f, 1.122f) } },
        { 18, { pk (48.0f, 0.61687f, 1.5849f), pk (395.0f, 1.6993f, 0.22387f), pk (1120.0f, 0.8199f, 1.3335f), pk (7200.0f, 0.85345f, 1.7783f) } },
        { 19, { hp (62.0f, 0.71f), pk (152.0f, 0.90402f, 1.9953f), pk (750.0f, 0.75038f, 0.66834f), pk (4450.0f, 0.62384f, 1.4962f) } },
        { 20, { hp (81.7f, 0.66667f), pk (149.0f, 0.66667f, 1.25893f), pk (921.0f, 1.33089f, 0.69984f), pk (8361.0f, 1.01451f, 1.60325f) } },
        { 21, { hp (102.0f, 0.71f), pk (148.0f, 1.1317f, 1.3335f), pk (740.0f, 0.80142f, 0.53088f), pk (10600.0f, 0.42727f, 1.3335f) } },
        { 22, { hp (82.0f, 0.71f), pk (196.0f, 0.49656f, 1.3335f), pk (980.0f, 0.77403f, 1.1885f), pk (8200.0f, 0.40337f, 1.1885f) } },
        { 23, { hp (166.0f, 0.67f), pk (275.0f, 0.93341f, 0.66834f), pk (6900.0f, 1.0933f, 0.74989f), hs (8700.0f, 0.59582f, 1.4125f) } },
        { 24, { hp (116.0f, 0.71f), pk (850.0f, 0.77557f, 0.53088f), pk (4950.0f, 0.77225f, 0.70795f), hs (9400.0f, 0.59582f, 1.4125f) } },
        { 25, { hp (65.0f, 0.71f), pk (124.0f, 1.2337f, 1.5849f), pk (610.0f, 0.43504f, 0.59566f), pk (4650.0f, 0.57048f, 1.4125f) } },
        { 26, { hp (37.0f, 0.71f), pk (62.0f, 0.60428f, 1.5849f), pk (445.0f, 0.56913f, 0.56234f), pk (3150.0f, 0.54671f, 1.4125f) } },
        { 27, { hp (90.0f, 0.71f), pk (152.0f, 0.73854f, 1.6788f), pk (1600.0f, 0.95692f, 0.70795f), pk (8700.0f, 0.47705f, 1.4962f) } },
        { 28, { ls (200.0f, 0.59582f, 0.70795f), ls (200.0f, 0.70711f, 0.70795f), hs (5000.0f, 0.59582f, 1.4125f), hs (5000.0f, 0.70711f, 1.4125f) } },
        { 29, { hp (360.0f, 0.707f), ls (240.0f, 0.707f, 0.5f), ls (240.0f, 0.707f, 0.5f), ls (240.0f, 0.707f, 0.5f) } },
        { 30, { hp (80.0f, 0.707f), hp (80.0f, 0.707f), ls (60.0f, 0.707f, 0.5f), ls (60.0f, 0.707f, 0.5f) } },
        { 31, { hp (20.0f, 0.707f), hp (20.0f, 0.707f), lp (15000.0f, 0.707f), lp (15000.0f, 0.707f) } },
        { 32, { hp (119.3f, 0.52892f), pk (9611.0f, 1.41421f, 0.81283f), pk (1378.0f, 2.20087f, 0.53088f), pk (5685.0f, 1.38537f, 0.60256f) } },
        { 33, { hp (37.5f, 0.78598f), pk (70.0f, 0.66667f, 1.1885f), pk (1378.0f, 2.20087f, 0.53088f), pk (5685.0f, 1.38537f, 0.60256f) } },
        { 34, { hp (37.5f, 0.78598f), pk (70.0f, 0.66667f, 1.1885f), pk (1378.0f, 2.20087f, 0.53088f), hs (3512.0f, 0.99115f, 0.66834f) } },
        { 35, { hp (119.3f, 0.52892f), pk (9611.0f, 1.41421f, 0.81283f), pk (1378.0f, 2.20087f, 0.53088f), hs (4824.0f, 0.99115f, 0.65313f) } },
        { 36, { hp (60.0f, 0.707f), hp (60.0f, 0.707f), hp (60.0f, 0.707f), hp (60.0f, 0.707f) } },
        { 37, { hp (139.0f, 0.66667f), pk (555.0f, 0.70709f, 1.42889f), pk (6004.0f, 0.66667f, 0.70795f), pk (3468.0f, 0.66667f, 1.58489f) } },
        { 38, { hp (204.0f, 0.66667f), none, none, none } },
        { 39, { hp (101.0f, 0.66667f), pk (171.0f, 0.66667f, 0.75858f), pk (1876.0f, 0.90662f, 0.79433f), pk (9065.0f, 0.66667f, 1.36458f) } },
        { 40, { hp (99.7f, 0.66667f), pk (207.0f, 0.66667f, 1.14815f), pk (898.0f, 0.66667f, 0.63096f), hs (4831.0f, 0.66667f, 1.23027f) } },
        { 41, { pk (52.4f, 0.3799f, 1.60325f), pk (252.0f, 1.47544f, 0.54954f), pk (619.0f, 1.35762f, 0.74989f), pk (619.0f, 1.35762f, 0.74989f) } },
        { 42, { pk (52.4f, 0.50821f, 1.75792f), pk (187.0f, 1.47544f, 0.74989f), pk (2266.0f, 1.35762f, 1.23027f), pk (2266.0f, 1.35762f, 1.23027f) } },
        { 43, { pk (52.4f, 0.3799f, 1.75792f), pk (441.0f, 1.47544f, 0.48978f), pk (1423.0f, 1.35762f, 1.13501f), pk (7212.0f, 0.92652f, 1.1885f) } },
        { 44, { hp (113.0f, 0.66667f), pk (316.0f, 0.66667f, 0.79433f), pk (1675.0f, 0.66667f, 1.58489f), hs (6734.0f, 0.66667f, 0.74131f) } },
        { 45, { hp (200.0f, 0.707f), lp (10000.0f, 0.707f), ls (200.0f, 0.707f, 2.0f), hs (10000.0f, 0.707f, 2.0f) } },
        { 46, { hp (200.0f, 0.707f), hp (200.0f, 0.707f), lp (10000.0f, 0.707f), lp (10000.0f, 0.707f) } },
        { 48, { hp (80.0f, 0.707f), hp (80.0f, 0.707f), hp (80.0f, 0.707f), hp (80.0f, 0.707f) } },
        { 49, { hp (98.3f, 0.52892f), ls (957.0f, 1.41421f, 0.47315f), pk (350.0f, 1.41421f, 0.48697f), pk (2500.0f, 0.66667f, 1.25893f) } },
        { 50, { pk (2500.0f, 0.66667f, 1.0f), ls (957.0f, 1.41421f, 0.29854f), pk (350.0f, 1.41421f, 1.0f), pk (2500.0f, 0.66667f, 1.1885f) } },
    };

    // Searches by id because the ids have a gap at 47 and so cannot serve as array positions. The
    // pointer leads into the constant table and stays valid.
    const Template* findTemplate (int id)
    {
        for (auto& t : templates)
            if (t.id == id)
                return &t;

        return nullptr;
    }

    constexpr float floorDb = -100.0f;
    // Stands in for zero where a frequency or Q has to be positive.
    constexpr float smallestNormal = std::numeric_limits<float>::min();

    // The gain with its dB value scaled by intensity; -100 dB and below is silence.
    float scaleGain (float gain, float intensity)
    {
        // The floor is applied before the scaling: gain 2.0 at intensity 0.5 goes from 6.02 to
        // 3.01 dB, a factor of about 1.41. Intensity 0 gives 0 dB and so factor 1, and a negative
        // intensity turns a boost into a cut. A gain of 0 counts as -100 dB, which avoids log10
        // (0).
        const float dB = (gain > 0.0f ? std::max (20.0f * std::log10 (gain), floorDb) : floorDb) * intensity;
        return dB > floorDb ? std::pow (10.0f, dB / 20.0f) : 0.0f;
    }

    // Makes the band record from a table band. The pending flag and the applied sample rate keep
    // the record's defaults, so a new band counts as not yet applied by the engine.
    IIRParams adjust (const TemplateBand& source, int templateId, float root, float intensity)
    {
        IIRParams band;
        band.type = source.type;
        band.c1 = source.frequency;
        band.c2 = source.q;
        band.c3 = source.gain;

        // One octave doubles the frequency: root 1 moves 400 Hz to 800 Hz, root -1 moves it to 200
        // Hz.
        const float shift = std::pow (2.0f, root);

        // A "None" band matches no branch, so neither root nor intensity changes its values.
        if (band.type.equalsIgnoreCase ("PeakFilter") || band.type.equalsIgnoreCase ("LowShelf")
            || band.type.equalsIgnoreCase ("HighShelf"))
        {
            band.c1 *= shift;
            band.c3 = scaleGain (band.c3, intensity);
        }
        else if (band.type.equalsIgnoreCase ("HighPass"))
        {
            // The cut stops at 10 Hz: 80 Hz with root -4 would be 5 Hz and becomes 10. Intensity
            // has no effect on high and low passes, so a cut stays even at intensity 0.
            band.c1 = std::max (band.c1 * shift, 10.0f);
            band.c3 = 0.0f;
        }
        else if (band.type.equalsIgnoreCase ("LowPass"))
        {
            // The upper counterpart: 15000 Hz with root 1 would be 30000 Hz and becomes 20000.
            band.c1 = std::min (band.c1 * shift, 20000.0f);
            band.c3 = 0.0f;
        }

        // Last limits for the types together. A shelf at 9900 Hz with root 2 would reach 39600 Hz
        // and stops at 22000, while the zero frequency and zero Q of a "None" band become tiny
        // positive numbers.
        band.c1 = std::min (std::max (band.c1, smallestNormal), 22000.0f);
        band.c2 = std::max (band.c2, smallestNormal);
        band.c3 = std::max (band.c3, 0.0f);

        // Root, intensity and id travel with the band, so the settings that produced it can be
        // read back from it.
        band.root = root;
        band.intensity = intensity;
        band.templateId = templateId;
        return band;
    }
}

// Root and intensity are limited before the lookup, so the returned bands record the limited
// values and not those passed in.
juce::Array<IIRParams> getInstrumentEqTemplate (int templateId, float root, float intensity)
{
    // Ten octaves are a factor of 1024 either way; the frequency limits in adjust then bring the
    // result back into range.
    root = juce::jlimit (-10.0f, 10.0f, root);
    intensity = juce::jlimit (-20.0f, 20.0f, intensity);

    const auto* t = findTemplate (templateId);

    // An empty array tells the caller that the id is unknown; template 1, in contrast, gives four
    // "None" bands.
    if (t == nullptr)
    {
        VornaLog::write ("Unknown Filter Template");
        return {};
    }

    juce::Array<IIRParams> bands;

    for (auto& b : t->bands)
        bands.add (adjust (b, templateId, root, intensity));

    return bands;
}

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. An id added here needs an entry in the table, or choosing it gives no bands.
const std::vector<EqTemplateChoice>& getChannelEqTemplateChoices()
{
    // The empty braces are separators: they take the default id 0, which no template uses. Not
    // every template is listed; number 2, for example, can only be requested by its id.
    static const std::vector<EqTemplateChoice> choices {
        { "-", 1 }, { "Low Cut 1", 30 }, { "Low Cut 2", 29 }, { "Low Cut 3", 36 }, {},
        { "High&Low Cut", 45 }, { "High&Low Cut 2", 46 }, { "Loudness", 7 }, { "Treble vs. Bass", 28 },
        { "Bass Boost", 10 }, { "Treble Boost", 12 }, {},
        { "Kick Drum", 18 }, { "Kick 2 Warm ", 43 }, { "Kick 3 Warm", 42 }, { "Kick 4", 41 },
        { "Snare Drum 1", 19 }, { "Snare Drum 2", 20 }, { "Snare Bttm 1", 21 }, { "Snare Bttm 2", 40 },
        { "Tom Low", 26 }, { "Tom High", 25 }, { "HiHat", 23 }, { "Overheads", 24 }, {},
        { "Bass", 14 }, {},
        { "Acoustic Guitar", 15 }, { "Electric Guitar", 16 }, {},
        { "Keys", 22 }, { "Keys 2", 44 }, {},
        { "Vocals", 27 }, { "Vocals 2", 39 }, { "Voc Occlusion", 49 }, { "Voc Occlusion2", 50 }, {},
        { "Brass", 37 }, { "Ambience", 17 }
    };

    return choices;
}

// Built once like the channel list, but without separators.
const std::vector<EqTemplateChoice>& getOutputEqTemplateChoices()
{
    // The slopes in the labels come from stacking second-order filters of 12 dB per octave each:
    // template 36 holds four of them at 60 Hz, hence -48 dB. The boosts add up likewise: two
    // shelves with factor 1.41 give about +3 dB each, together +6 dB.
    static const std::vector<EqTemplateChoice> choices {
        { "-", 1 },
        { "Low Cut | 60 Hz | -48dB/oct", 36 },
        { "Low Cut | 80 Hz | -12dB/oct", 3 },
        { "Low Cut | 80 Hz | -24dB/oct", 4 },
        { "Low Cut | 80 Hz | -48dB/oct", 48 },
        { "Low Cut | 120 Hz | -12dB/oct", 5 },
        { "Low Cut | 120 Hz | -24dB/oct", 6 },
        { "Low Cut | 150 Hz | -12dB/oct", 8 },
        { "Low Cut | 150 Hz | -24dB/oct", 9 },
        { "Loudness", 7 },
        { "BassBoost | 80 Hz | +6dB", 10 },
        { "BassBoost | 120 Hz | +6dB", 11 },
        { "TrebleBoost | 4k | +6dB", 12 },
        { "TrebleBoost | 6k | +6dB", 13 },
        { "IEM Transmitter", 31 }
    };

    return choices;
}
