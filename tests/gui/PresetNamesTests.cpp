// The show list's text rules: classes by text and user mode, bare names, file-name forms,
// load modes, and the exact-name lookup of a local file inside the preset folder.

#include "PresetTestSupport.h"
#include "gui/presets/PresetNames.h"

// Checks the text rules for show list entries by feeding fixed texts to free functions and
// comparing the results. The first three blocks are pure text: an entry is classed, reduced to a
// bare name, or turned into the file name it stands for, in part depending on the user mode. The
// last block takes such a file name to the disk and looks it up in a temporary folder, so it needs
// no preset folder of the application.
class PresetNamesTests : public PresetTest
{
public:
    PresetNamesTests() : PresetTest ("Preset names", "gui") {}

    void runTest() override
    {
        beginTest ("entries are classed by their text, the personal mode testing suffixes first");
        {
            struct Case
            {
                const char* entry;
                int mode;
                PresetSource expected;
            };

            // Several rows differ in one point only. "Gig" is a processor show in mode 30 but a
            // user preset in mode 20, and the [bkup_1] entry is a backup in 30 but an app show in
            // 20. "Default" with a capital is no built-in preset, while "(usb)" counts in small
            // letters. In the last row the (USB) inside the bracketed tag does not outweigh the
            // (PRESET) before it.
            const Case cases[] = {
                { "default (PRESET)", 30, PresetSource::Preset },
                { "defaultOFF", 30, PresetSource::Preset },
                { "defaultOFF", 20, PresetSource::Preset },
                { "default2 (PRESET)", 30, PresetSource::Preset },
                { "Default", 30, PresetSource::ProcessorShow },
                { "Backup [bkup_1] (THIS APP)", 30, PresetSource::Backup },
                { "Backup [bkup_1] (THIS APP)", 20, PresetSource::AppShow },
                { "Gig.wup", 30, PresetSource::UserPreset },
                { "Gig (USB) *[EMPTY]", 30, PresetSource::UsbShow },
                { "Gig (usb)", 40, PresetSource::UsbShow },
                { "", 30, PresetSource::None },
                { "", 20, PresetSource::UserPreset },
                { "Gig", 30, PresetSource::ProcessorShow },
                { "Gig", 20, PresetSource::UserPreset },
                { "SLOT_03 (USER SHOW) *[EMPTY]", 30, PresetSource::UserShow },
                { "My Show (THIS APP) *[2020-01-01]", 30, PresetSource::AppShow },
                { "Mix (USER PRESET)", 10, PresetSource::UserPreset },
                { "x (PRESET) *[ (USB)]", 30, PresetSource::Preset },
            };

            for (auto& c : cases)
                expect (classifyPresetEntry (c.entry, c.mode) == c.expected,
                        juce::String ("\"") + c.entry + "\" in mode " + juce::String (c.mode) + " is "
                            + juce::String ((int) classifyPresetEntry (c.entry, c.mode)));
        }

        beginTest ("bare names, extensions, file-name forms and load modes");
        {
            // The first flag removes the extension, as the Show_1 line shows, and the second
            // removes characters unfit for a file name: "a:b? c." becomes "abc". Blanks, list
            // endings and the " *[" tag go with both flags false.
            expectEquals (cleanPresetName ("My Show (THIS APP) *[2020]", false, false), juce::String ("MyShow"));
            expectEquals (cleanPresetName ("Gig (USB)", true, false), juce::String ("Gig"));
            expectEquals (cleanPresetName ("Show_1.VORNAshow", true, false), juce::String ("Show_1"));
            expectEquals (cleanPresetName ("Show 1.xml", false, false), juce::String ("Show1.xml"));
            expectEquals (cleanPresetName ("a:b? c.", false, true), juce::String ("abc"));
            expectEquals (stripPresetExtension ("Gig.VORNAshow *[2021]"), juce::String ("Gig"));
            expectEquals (stripPresetExtension ("Gig.XML"), juce::String ("Gig"));
            expectEquals (stripPresetExtension ("Gig *[EMPTY]"), juce::String ("Gig"));
            // Inner blanks become underscores and the tag is cut off together with what follows
            // it. Outer blanks are trimmed first, so " My Show. " gives "My_Show." without
            // underscores at its ends, and its dot stays.
            expectEquals (makePresetFileName ("My Show *[2020]."), juce::String ("My_Show"));
            expectEquals (makePresetFileName ("a/b\\c"), juce::String ("abc"));
            expectEquals (makePresetFileName (" My Show. "), juce::String ("My_Show."));

            expectEquals (getLoadModeSuffix (1), juce::String (" *All in last group*"));
            expectEquals (getLoadModeSuffix (2), juce::String ("NO THIS SHOULD NOT BE DISPLAYED"));
            expectEquals (getLoadModeSuffix (0), juce::String());
            // The suffix is found anywhere in the entry, but only in its exact capitals; 0 means
            // none. Stripping takes the blank before it too, so a single blank is left in
            // "defaultOFF (PRESET)".
            expectEquals (findLoadModeSuffix ("defaultOFF *All in last group* (PRESET)"), 1);
            expectEquals (findLoadModeSuffix ("defaultOFF *all in last group*"), 0);
            expectEquals (stripLoadModeSuffix ("defaultOFF *All in last group* (PRESET)"), juce::String ("defaultOFF (PRESET)"));
            expectSame (getPostSendMessages (1), juce::StringArray { "OSC_POST_SEND:/Vg/ui/1:16/numberOfGroups i 16",
                                                                       "OSC_POST_SEND:/Vg/ui/1:16/ch/1:128/grp i 15" });
            expect (getPostSendMessages (0).isEmpty());
        }

        beginTest ("an entry's file name: the personal form, the entry's own extension, the show form");
        {
            // A bare "Gig" becomes a .wup name in mode 20, where it is classed as a user preset.
            // "Old.xml" keeps its own extension only without a list ending; with (THIS APP) behind
            // it the result is empty.
            expectEquals (getLocalPresetFileName ("Gig (USER PRESET)", 30), juce::String ("Gig.wup"));
            expectEquals (getLocalPresetFileName ("Gig", 20), juce::String ("Gig.wup"));
            expectEquals (getLocalPresetFileName ("Gig (THIS APP)", 30), juce::String ("Gig.VORNAshow"));
            expectEquals (getLocalPresetFileName ("Old.xml (THIS APP)", 30), juce::String());
            expectEquals (getLocalPresetFileName ("Old.xml", 30), juce::String ("Old.xml"));
            expectEquals (getLocalPresetFileName ("", 30), juce::String());
        }

        beginTest ("a local file is found by its exact name inside the preset folder only");
        {
            ScopedTempFolder temp;
            const auto folder = temp.get().getChildFile ("Presets");
            // createDirectory also makes the missing Presets folder above it.
            folder.getChildFile ("sub").createDirectory();
            folder.getChildFile ("sub/Show_1.VORNAshow").replaceWithText ("<x/>");
            folder.getChildFile (".hidden.xml").replaceWithText ("<x/>");
            folder.getChildFile ("Gig.wup").replaceWithText ("<x/>");
            // This file has to exist beside the folder: the "../x.wup" lookups below then fail
            // because of where it lies, not because it is absent.
            temp.get().getChildFile ("x.wup").replaceWithText ("outside");

            expectSame (findPresetFileInFolder (folder, "Show_1.VORNAshow"), folder.getChildFile ("sub/Show_1.VORNAshow"));
            expectSame (findPresetFileInFolder (folder, ".hidden.xml"), folder.getChildFile (".hidden.xml"));
            expectSame (findPresetFileInFolder (folder, "Gig.wup"), folder.getChildFile ("Gig.wup"));

            // As patterns, the first three would match Gig.wup; as relative paths, the next two
            // would reach the outside file. "gig.wup" and "Gig.wup " differ from the real name by
            // one letter's case and one blank, which is enough for no match.
            for (auto* hostile : { "*", "*.wup", "G?g.wup", "../x.wup", "sub/../../x.wup", "..", ".", "", "/etc/passwd",
                                   "gig.wup", "Gig.wup ", "\\x.wup" })
                expectSame (findPresetFileInFolder (folder, hostile), juce::File(), juce::String ("\"") + hostile + "\"");

            // A folder that does not exist gives the same empty File as a name that is not found.
            expectSame (findPresetFileInFolder (folder.getChildFile ("missing"), "Gig.wup"), juce::File());
        }
    }
};

// Its constructor registers the test, so the object has to exist before a runner starts.
static PresetNamesTests presetNamesTests;
