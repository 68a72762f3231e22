// The instrument names of the channel editor: the name table behind QUICK LABEL, the
// names learned for SMART LABEL (kept in the application settings) and the QUICK ORBIT
// presets, each looked up by the channel's instrument icon.

#include "InstrumentSettings.h"

#include "messaging/AppSettings.h"

#include <map>

namespace
{
    // The table is a static inside the function, so it is created empty on the first call and then
    // shared by filling and lookup. It is one flat list in groups of five strings: an icon name,
    // then its four labels.
    juce::StringArray& nameTable()
    {
        static juce::StringArray table;
        return table;
    }

    // The first column is the key that icons are compared with, and the other four become QUICK
    // LABEL 1 to 4 in that order. Each row must keep all five entries, because an entry left out
    // would be a null pointer when the table is filled.
    const char* const fixedRows[][5] = {
        { "inst_bassdrum", "Kick", "Kick In", "Kick Out", "BD" },
        { "inst_toms", "Snare", "Sn Top", "Sn Bttm", "Sn Side" },
        { "inst_hihat", "HH", "HiHat", "HH 2", "Cymbal" },
        { "inst_tomA", "Tom", "RT 1", "RT 2", "RackTom" },
        { "inst_tomB", "Tom", "FT 3", "FT 4", "FloorTom" },
        { "inst_crash", "OH", "Crash", "Overheads", "Ride" },
        { "inst_drumset", "Drumset", "Drums", "Drum", "Beat" },
        { "inst_metronome", "Click", "Metronome", "Clap", "Cue" },
        { "inst_singer", "Voc Male", "Voc Left", "Voc Center", "Voc Right" },
        { "inst_mic", "Voc", "Voc Left", "Voc Center", "Voc Right" },
        { "inst_mic_female", "Voc Female", "Voc Left", "Voc Center", "Voc Right" },
        { "inst_micuhf", "Wireless", "UHF", "Radio Mic", "Lead Voc" },
        { "inst_talkback", "Talkback", "Mic", "Lead Mic", "Announcement" },
        { "inst_choir", "Choir", "BG Vocal", "Group", "Backup Vocal" },
        { "inst_audience", "Audience", "Ambience", "AMB", "Crowd" },
        { "inst_piano", "Keys", "Synth", "Organ", "Piano" },
        { "inst_strat", "Bass", "Bass GTR", "Bass DI", "Bass Mic" },
        { "inst_guitar", "E-GTR", "Guitar", "GTR Dirty", "GTR Amp" },
        { "inst_guitar2", "E-GTR", "Guitar", "GTR Dirty", "GTR Amp" },
        { "inst_ampA", "GTR Amp", "Stack", "Amp", "Bass Amp" },
        { "inst_ampB", "GTR Amp", "Stack", "Amp", "Bass Amp" },
        { "inst_acousticguitar", "Acc", "Acoustic", "A-Guit", "Acc DI" },
        { "inst_acousticguitar2", "Acc", "Acoustic", "A-Guit", "Acc DI" },
        { "inst_piano2", "Piano", "Grand", "PNO", "Stage Piano" },
        { "inst_sax", "Trumpet", "Tp", "Horn", "Brass" },
        { "inst_trombone", "Trombone", "Tb", "Trb", "Brass" },
        { "inst_sax2", "Sax", "Tenor", "Alto", "Baritone" },
        { "inst_flute", "Flute", "Flt", "Clarinet", "Piccolo" },
        { "inst_flute2", "Flute", "Flt", "Recorder", "Piccolo" },
        { "inst_string1", "Violin", "Viola", "Fiddle", "STR" },
        { "inst_string2", "Cello", "VC", "Strings", "STR" },
        { "inst_string3", "DB", "Double Bass", "Contrabass", "String Bass" },
        { "inst_vorna", "VORNA", "3D", "Cue", "Mix" },
        { "inst_kpa", "KPA", "Profile", "Guitar FX", "Amp Modeler" },
        { "inst_device1", "Playback", "Music", "Recording", "Mix" },
        { "inst_box", "Playback", "Tracks", "Loudspeaker", "Mix" },
        { "inst_ZS", "3D", "Processing", "Immersive", "ZS" },
        { "inst_ZG", "3D", "Processing", "Immersive", "ZG" },
        { "inst_surround", "Surround", "5100", "5.1", "SUR-MIC" },
        { "inst_tape", "Tape", "Mix", "Playback", "Music" },
        { "inst_FX", "FX", "Reverb", "Plate", "Ambience" },
        { "inst_keys", "Keys", "Synth", "Organ", "Piano" },
        { "inst_wireless", "Wireless", "UHF", "Radio", "Transmitter" },
        { "inst_faders", "Mixer", "Mix", "Fader", "FoH" },
        { "inst_sampler", "Samples", "Sampler", "Drums", "Click" },
        { "inst_triangle", "Triangle", "Cymbals", "Click", "Percussion" },
        { "inst_turntable", "Turntable", "Playback", "Player", "DJ" },
        { "inst_app", "App", "Tablet", "Remote", "Demo" }
    };

    // Gives the bare icon word that stands in when no name is known: "inst_tomA" becomes "tomA".
    // The text is replaced wherever it occurs, not just at the start.
    juce::String withoutInstPrefix (const juce::String& icon)
    {
        return icon.replace ("inst_", {});
    }

    // The slot number follows the icon with no separator. This stays unambiguous because slots
    // have one digit: slot 1 of "inst_x1" gives "Suggestion_inst_x11", slot 1 of "inst_x11" gives
    // "Suggestion_inst_x111". Changing the format would orphan the names already stored.
    juce::String suggestionKey (const juce::String& icon, int n)
    {
        return "Suggestion_" + icon + juce::String (n);
    }

    //==============================================================================
    // A quick-orbit preset: azimuth, elevation and width in degrees, the channel mode and
    // the priority type (2 own instrument, 1 high priority, 0 generic, -1 background).
    struct OrbitPreset
    {
        // The presets are written as plain brace lists, so the order of these fields must not
        // change. Swapping two of them would still compile, as all are int, and would silently
        // change every preset.
        int azimuth, elevation, width, mode, type;
    };

    using PresetList = std::vector<OrbitPreset>;

    // The position in a list is the index passed to getQuickOrbitPreset(), so inserting an entry
    // in the middle moves the later ones to other buttons.
    const PresetList bassDrum { { 0, 0, 60, 3, 1 },      { 0, 37, 60, 3, 2 },     { 0, -32, 60, 3, 1 },
                                { 180, 0, -60, 3, -1 },  { 180, 53, -60, 3, -1 }, { 180, -49, -60, 3, -1 },
                                { 0, 0, 180, 2, 0 } };

    const PresetList vocals { { 0, 5, 60, 3, 1 },       { 0, 23, 60, 3, 2 },     { 0, 45, 60, 3, 1 },
                              { -161, -11, -60, 3, -1 }, { 161, -11, -60, 3, -1 }, { 0, 0, 180, 2, 0 } };

    // A source at one side of the stage: in front of the listener at the azimuth, higher,
    // lower, mirrored, behind and as a stereo image.
    PresetList placedAt (int azimuth, int elevation, int width)
    {
        // Mirrors the azimuth from front to back on the same side: 30 becomes 150, -30 becomes
        // -150, 0 becomes 180, and 90 stays 90. Treating negative values apart keeps the result
        // within -180 to 180.
        const int behind = azimuth >= 0 ? 180 - azimuth : -180 - azimuth;
        // For example, placedAt (-30, 10, 45) gives elevations 10, 35 and -15 at -30, then the
        // mirrored position at 30, then -150 with width -45, and last the stereo image. With
        // azimuth 0 the mirrored entry has the same position as the first and differs only in its
        // type. Elevations are not clamped; the calls below stay between -45 and 70.
        return { { azimuth, elevation, width, 3, 1 },     { azimuth, elevation + 25, width, 3, 2 },
                 { azimuth, elevation - 25, width, 3, 1 }, { -azimuth, elevation, width, 3, 0 },
                 { behind, elevation, -width, 3, -1 },     { 0, 0, 180, 2, 0 } };
    }

    // Around the head: eight directions at ear height.
    PresetList aroundTheHead()
    {
        PresetList list;
        // Each entry has type 0, as this list serves icons that have no presets of their own and
        // so suggest no priority.
        for (int azimuth : { 0, 45, 90, 135, 180, -135, -90, -45 })
            list.push_back ({ azimuth, 0, 60, 3, 0 });
        return list;
    }

    // The numbered outputs: the speaker angle, above and below it, the stereo front, the
    // front, behind, left and right.
    PresetList speakerPattern (int n)
    {
        static const int angles[] = { 0, -30, 30, -110, 110, 180, -150, 150 };
        // n counts from 1 and must lie within 1 to 8, which the loop in presetLists() ensures. For
        // example, n = 4 picks -110.
        const int a = angles[n - 1];
        return { { a, 0, 60, 3, 0 },   { a, 45, 60, 3, 0 },   { a, -45, 60, 3, 0 },  { 0, 0, 180, 2, 0 },
                 { 0, 0, 60, 3, 0 },   { 180, 0, -60, 3, 0 }, { -90, 0, 60, 3, 0 },  { 90, 0, 60, 3, 0 } };
    }

    const std::map<juce::String, PresetList>& presetLists()
    {
        // Built once, on the first call, and constant afterwards, so references to the lists
        // inside stay valid for the rest of the run.
        static const std::map<juce::String, PresetList> lists = []
        {
            std::map<juce::String, PresetList> m;
            // Each icon gets its own copy of the list. If an icon were given in two calls, the
            // later one would replace the earlier.
            const auto add = [&m] (std::initializer_list<const char*> icons, const PresetList& list)
            {
                for (auto* icon : icons)
                    m[icon] = list;
            };

            add ({ "inst_bassdrum" }, bassDrum);
            add ({ "inst_toms" }, placedAt (0, -5, 60));
            add ({ "inst_hihat" }, placedAt (-30, 10, 45));
            add ({ "inst_tomA" }, placedAt (20, 10, 45));
            add ({ "inst_tomB" }, placedAt (45, -10, 45));
            add ({ "inst_crash" }, placedAt (-15, 45, 120));
            add ({ "inst_drumset" }, placedAt (0, 0, 90));
            add ({ "inst_metronome" }, { { 0, 0, 30, 3, 2 }, { 0, 45, 30, 3, 1 }, { 0, -45, 30, 3, 1 },
                                         { 180, 0, -30, 3, -1 }, { 0, 0, 0, 2, 0 } });
            add ({ "inst_talkback" }, { { 0, 0, 30, 3, 2 }, { 0, 20, 30, 3, 1 }, { 90, 0, 30, 3, 1 },
                                        { -90, 0, 30, 3, 1 }, { 180, 0, -30, 3, -1 }, { 0, 0, 0, 2, 0 } });
            add ({ "inst_choir" }, { { 0, 20, 120, 3, 1 }, { 0, 40, 120, 3, 0 }, { 180, 20, -120, 3, -1 },
                                     { -135, 10, -60, 3, -1 }, { 135, 10, -60, 3, -1 }, { 0, 0, 180, 2, 0 } });
            add ({ "inst_audience" }, { { 180, 0, -120, 3, -1 }, { 180, 30, -120, 3, -1 }, { 180, -20, -120, 3, -1 },
                                        { 0, 30, 120, 3, 0 }, { 0, 0, 180, 2, 0 } });
            add ({ "inst_piano" }, placedAt (-45, 0, 90));
            add ({ "inst_piano2" }, placedAt (-60, 0, 90));
            add ({ "inst_strat" }, placedAt (30, -20, 60));
            add ({ "inst_sax" }, placedAt (60, 10, 45));
            add ({ "inst_trombone" }, placedAt (75, 0, 45));
            add ({ "inst_sax2" }, placedAt (-60, 10, 45));
            add ({ "inst_string1" }, placedAt (-45, 15, 45));
            add ({ "inst_string2" }, placedAt (45, -10, 60));
            add ({ "inst_string3" }, placedAt (90, -20, 60));
            add ({ "inst_kpa" }, placedAt (-90, 0, 60));
            add ({ "inst_tape" }, { { 0, 0, 180, 2, 0 }, { 0, 0, 120, 2, 0 }, { 0, 30, 120, 3, 0 },
                                    { 180, 0, -120, 3, -1 }, { 0, 0, 60, 3, 1 } });
            add ({ "inst_FX" }, { { 0, 45, 180, 3, -1 }, { 180, 30, -180, 3, -1 }, { 0, 0, 180, 2, 0 },
                                  { 0, 60, 120, 3, 0 } });
            add ({ "inst_keys" }, placedAt (-45, 0, 90));
            add ({ "inst_sampler" }, placedAt (30, 0, 90));
            add ({ "inst_triangle" }, placedAt (-30, 30, 30));
            add ({ "inst_turntable" }, { { 0, 0, 180, 2, 0 }, { 0, 0, 120, 3, 1 }, { 0, 30, 120, 3, 2 },
                                         { 180, 0, -120, 3, -1 } });
            add ({ "inst_singer", "inst_mic", "inst_mic_female", "inst_micuhf" }, vocals);
            add ({ "inst_guitar", "inst_guitar2", "inst_ampA", "inst_ampB" },
                 { { -90, 0, 60, 3, 1 }, { -90, 30, 60, 3, 2 }, { -45, 0, 60, 3, 1 }, { 90, 0, 60, 3, 1 },
                   { -135, 0, -60, 3, -1 }, { 135, 0, -60, 3, -1 }, { 0, 0, 180, 2, 0 } });
            add ({ "inst_acousticguitar", "inst_acousticguitar2" }, placedAt (-60, 10, 60));
            add ({ "inst_flute", "inst_flute2" }, placedAt (-75, 15, 45));
            add ({ "inst_surround", "inst_box" }, { { 0, 0, 180, 2, 0 }, { 0, 0, 120, 3, 0 }, { 180, 0, -120, 3, -1 },
                                                    { 0, 45, 180, 3, 0 }, { 0, -30, 180, 3, 0 } });
            // "inst_demo" has presets here but no row in the name table, so its quick labels come
            // from the fallback in getQuickLabels().
            add ({ "inst_device1", "inst_ZS", "inst_ZG", "inst_wireless", "inst_faders", "inst_app", "inst_demo" },
                 { { 0, 0, 180, 2, 0 }, { 0, 0, 120, 2, 0 }, { 0, 0, 120, 3, 0 }, { 0, 30, 120, 3, 0 },
                   { 180, 0, -120, 3, -1 }, { 0, 0, 60, 3, 1 } });

            // Just the numbers 1 to 8 get a speaker pattern. The numbers 9 to 16 and the letters,
            // which do have rows in the name table, end up with the directions around the head.
            for (int n = 1; n <= 8; ++n)
                m["inst_x" + juce::String (n)] = speakerPattern (n);

            return m;
        }();
        return lists;
    }
}

//==============================================================================
const juce::StringArray& InstrumentSettings::getInstrumentNameTable()
{
    // The table is empty until fillInstrumentNameTable() has run; the constructor of
    // InstrumentSettings sees to that.
    return nameTable();
}

void InstrumentSettings::fillInstrumentNameTable()
{
    auto& table = nameTable();
    // Emptying first lets this be called again without doubling the rows.
    table.clear();

    for (auto& row : fixedRows)
        for (auto* text : row)
            table.add (text);

    for (auto letter : juce::String ("ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
    {
        const auto l = juce::String::charToString (letter);
        // Letter A gives "inst_xA", "A", "Ch A", "Mix A" and "User A". A row must have exactly
        // five strings: with one fewer, the lookup would return the next row's icon name as the
        // fourth label.
        table.addArray (juce::StringArray { "inst_x" + l, l, "Ch " + l, "Mix " + l, "User " + l });
    }

    for (int n = 1; n <= 16; ++n)
    {
        const juce::String number (n);
        table.addArray (juce::StringArray { "inst_x" + number, number, "Ch " + number, "Mix " + number,
                                            "Group " + number });
    }
}

juce::StringArray InstrumentSettings::getQuickLabels (const juce::String& icon)
{
    const auto& table = getInstrumentNameTable();
    // The search is case-sensitive and runs over labels as well as icon names. The hit is the
    // start of a row only because icon names carry a prefix that no label has. "inst_hihat", in
    // the third row, is found at 10 and its labels are at 11 to 14.
    const int row = table.indexOf (icon, false);

    if (row < 0)
    {
        // An icon without a row still yields four labels, so callers can fill their buttons
        // without a special case.
        const auto name = withoutInstPrefix (icon);
        return { name, name, name, name };
    }

    return { table[row + 1], table[row + 2], table[row + 3], table[row + 4] };
}

juce::String InstrumentSettings::getSmartLabelSuggestion (const juce::String& icon, int n)
{
    // A slot that has never been learned yields the bare icon word, such as "hihat", so the result
    // alone does not tell whether a name was stored.
    return getAppSettings()->getValue (suggestionKey (icon, n), withoutInstPrefix (icon));
}

// Puts a newly typed name in slot 1 and pushes the older ones down, dropping the fourth. It stops
// early, changing and saving nothing, when the name matches one already on offer.
void InstrumentSettings::learnSmartLabel (const juce::String& icon, const juce::String& typedName)
{
    auto* settings = getAppSettings();
    const auto& table = getInstrumentNameTable();

    // The row is looked up with the icon lower-cased, as stored names have always been.
    const int row = table.indexOf (icon.toLowerCase(), false);

    auto name = typedName;
    // The side of a stereo pair is cut off so that both channels teach one name: "Keys L" is
    // learned as "Keys". The space is required, so "Vocal" stays whole.
    if (name.endsWith (" L") || name.endsWith (" R"))
        name = name.upToLastOccurrenceOf (" ", false, false);

    if (row >= 0)
        for (int i = 1; i <= 4; ++i)
            if (name.equalsIgnoreCase (table[row + i]))
                return;

    // Unlearned slots answer with the bare icon word here, so typing "Sax2" for "inst_sax2" is not
    // learned while a slot is still free.
    for (int n = 1; n <= 4; ++n)
        if (name.equalsIgnoreCase (getSmartLabelSuggestion (icon, n)))
            return;

    // Runs from the last slot back, so each name is copied before its slot is overwritten. With A,
    // B, C, D stored and E typed, the slots become A, A, B, C here and E, A, B, C after the next
    // step. Neighbours that are equal are skipped; this also covers two unset slots, which would
    // otherwise be filled with the fallback word.
    for (int n = 4; n >= 2; --n)
        if (! settings->getValue (suggestionKey (icon, n)).equalsIgnoreCase (settings->getValue (suggestionKey (icon, n - 1))))
            settings->setValue (suggestionKey (icon, n), getSmartLabelSuggestion (icon, n - 1));

    // Must come after the shift, or the previous newest name would be lost.
    settings->setValue (suggestionKey (icon, 1), name);
    settings->saveIfNeeded();
}

// Returns the number of presets whatever the index is. With an index out of range the output
// arguments keep their old values, so the caller must compare the index with the result:
// "inst_bassdrum" returns 7 and fills them for 0 to 6.
int InstrumentSettings::getQuickOrbitPreset (const juce::String& icon, int index, float& azimuth, float& elevation,
                                             float& width, int& mode, int& type)
{
    const auto& lists = presetLists();
    const auto found = lists.find (icon);
    // Static because the reference below may refer to it, and so that the list is built once and
    // not on each call.
    static const PresetList aroundHead = aroundTheHead();
    const auto& list = found != lists.end() ? found->second : aroundHead;

    if (index >= 0 && index < (int) list.size())
    {
        const auto& p = list[(size_t) index];
        azimuth = (float) p.azimuth;
        elevation = (float) p.elevation;
        width = (float) p.width;
        mode = p.mode;
        type = p.type;
    }

    return (int) list.size();
}
