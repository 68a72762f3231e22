/*
 * Checks the rules that tie preset names, as clients see and send them, to files on disk. In one
 * direction folders become a list of names, with markers and date stamps added. In the other a
 * name is stripped of paths and markers and then looked up or used for saving. Most tests run a
 * table of inputs against expected results, and those that touch the disk build their own
 * temporary folder, so they do not depend on each other. The last test covers a separate naming
 * rule, for audio files.
 */
#include "TestHelpers.h"
#include "engine/PresetFiles.h"

class PresetFilesTests : public juce::UnitTest
{
public:
    PresetFilesTests() : juce::UnitTest ("PresetFiles", "engine") {}

    void runTest() override
    {
        beginTest ("Names from clients resolve only to files inside the folder");
        {
            ScopedTempFolder temp;
            const auto& folder = temp.get();

            struct Case { const char* name; const char* expected; };
            // Only the part after the last slash or backslash counts, so "sub/dir\Live" gives
            // "Live". Where that part is empty, "." or "..", there is no file name left and
            // nullptr stands for the expected empty juce::File.
            const Case cases[] = {
                { "Show.VORNAshow", "Show.VORNAshow" },
                { "../Show.VORNAshow", "Show.VORNAshow" },
                { "..\\..\\Show.xml", "Show.xml" },
                { "/etc/passwd", "passwd" },
                { "sub/dir\\Live", "Live" },
                { "", nullptr },
                { ".", nullptr },
                { "..", nullptr },
                { "a/..", nullptr },
                { "a\\", nullptr },
            };

            for (const auto& c : cases)
            {
                const auto file = resolvePresetFile (folder, c.name);
                if (c.expected == nullptr)
                {
                    expect (file == juce::File(), c.name);
                }
                else
                {
                    expectEquals (file.getFileName(), juce::String (c.expected), c.name);
                    // The name alone would not show where the file lies. The parent must be the
                    // folder itself, so a result in a subfolder would fail too.
                    expect (file.getParentDirectory() == folder, c.name);
                }
            }
        }

        beginTest ("Save names are cleaned of markers, spaces, date stamps and separators");
        {
            struct Case { const char* name; const char* expected; };
            // In the first row the marker is cut and then the space goes, which leaves "MyShow". A
            // stamp is cut from "*[" onwards even without its closing bracket, as in the fourth
            // row. Markers are matched by case: "(usb)" is ordinary text and loses only the space
            // before it. The row of letters loses twelve separators and keeps its thirteen
            // letters.
            const Case cases[] = {
                { "My Show (USB)", "MyShow" },
                { "Live (THIS APP)", "Live" },
                { "Gig (remote) *[2020-03-05T14:22:10.123+01:00]", "Gig" },
                { "Gig *[ anything", "Gig" },
                { "A#B@C,D;E:F<G>H*I^J|K?L\"M", "ABCDEFGHIJKLM" },
                { "../../etc/evil", "evil" },
                { "..\\boot", "boot" },
                { "Show (usb)", "Show(usb)" },
            };

            for (const auto& c : cases)
                expectEquals (cleanPresetSaveName (c.name), juce::String (c.expected), c.name);
        }

        beginTest ("A date stamp is cut off at its first marker, in any letter case");
        {
            // The cut is made exactly at the marker, so the space before it stays. Callers that
            // need a clean name have to trim it themselves. A name that begins with the marker
            // becomes empty.
            expectEquals (cutPresetNameAtDateStamp ("Show *[2020]"), juce::String ("Show "));
            expectEquals (cutPresetNameAtDateStamp ("Show"), juce::String ("Show"));
            expectEquals (cutPresetNameAtDateStamp ("*[x"), juce::String());
        }

        beginTest ("Numbered copies are renamed only when the target name is free");
        {
            ScopedTempFolder temp;
            const auto numbered = temp.get().getChildFile ("Live (1).xml");
            numbered.replaceWithText ("new");
            const auto renamed = renameNumberedPresetCopy (numbered);
            // Only "(1)" is taken out. The space before it stays, which gives "Live .xml" and not
            // "Live.xml".
            expectEquals (renamed.getFileName(), juce::String ("Live .xml"));
            expectEquals (renamed.loadFileAsString(), juce::String ("new"));

            // This name shortens to "Live .xml" as well, which the first rename has already taken.
            // The function then hands back the file it was given, and the checks below show that
            // neither content changed.
            const auto second = temp.get().getChildFile ("Live (2).xml");
            second.replaceWithText ("newer");
            expect (renameNumberedPresetCopy (second) == second);
            expectEquals (renamed.loadFileAsString(), juce::String ("new"), "the existing preset is kept");
            expectEquals (second.loadFileAsString(), juce::String ("newer"));

            // A name without a number is the other case in which the input comes back as it was.
            const auto plain = temp.get().getChildFile ("Plain.xml");
            plain.replaceWithText ("x");
            expect (renameNumberedPresetCopy (plain) == plain);
        }

        beginTest ("The preset list: folder files, personal presets, no autosaves or hidden files, defaults last");
        {
            ScopedTempFolder temp;
            const auto presets = temp.get().getChildFile ("Presets");
            presets.createDirectory();
            // The first three and the last should be listed. The autosaves are left out whatever
            // their letter case, as are the hidden file and the type that is not a preset.
            for (auto* name : { "Concert.VORNAshow", "Old.xml", "Band.wup", "autosave1.xml", "AutoSave.VORNAshow",
                                ".hidden.xml", "Notes.txt", "Live (1).xml" })
                presets.getChildFile (name).replaceWithText ("<x/>");
            presets.getChildFile ("Sub").createDirectory();
            // The walk goes into subfolders, but the entry is just "Deep", without the folder's
            // name.
            presets.getChildFile ("Sub/Deep.VORNAshow").replaceWithText ("<x/>");

            const auto app = temp.get().getChildFile ("App");
            app.createDirectory();
            app.getChildFile ("Factory.VORNAshow").replaceWithText ("<x/>");
            app.getChildFile ("autosave.xml").replaceWithText ("<x/>");

            const auto list = makePresetList (app, presets, " (PRESET)", false);
            // The given suffix marks shows from the application's folder, and a .wup file gets
            // "(USER SHOW)" instead. "Live (1).xml" appears as "Live " with its space, as in the
            // renaming test above.
            const juce::StringArray expectedFolderEntries { "Factory (PRESET)", "Concert", "Old", "Band (USER SHOW)",
                                                            "Deep", "Live " };

            // Six entries and the two defaults make eight. The loop below only finds missing
            // entries, so it is this count that would reveal an autosave or a text file in the
            // list.
            expectEquals (list.size(), expectedFolderEntries.size() + 2, list.joinIntoString ("|"));
            for (const auto& entry : expectedFolderEntries)
                expect (list.contains (entry), entry + " in " + list.joinIntoString ("|"));
            expectEquals (list[list.size() - 2], juce::String ("default (PRESET)"));
            expectEquals (list[list.size() - 1], juce::String ("defaultOFF (PRESET)"));

            // An empty File for the application's folder adds no shows, and with an empty suffix
            // the two defaults carry their bare names. They still come last.
            const auto older = makePresetList ({}, presets, {}, false);
            expectEquals (older[older.size() - 2], juce::String ("default"));
            expectEquals (older[older.size() - 1], juce::String ("defaultOFF"));
        }

        beginTest ("Date stamps are added when asked, for files modified after 2000");
        {
            ScopedTempFolder temp;
            const auto recent = temp.get().getChildFile ("Recent.VORNAshow");
            recent.replaceWithText ("<x/>");
            // Months count from zero in juce::Time, so 2 is March. That is why the stamp is
            // checked for "-03-05" further down.
            recent.setLastModificationTime (juce::Time (2020, 2, 5, 14, 22, 10, 0, false));
            // The expected stamp is built from the time read back from the file, not from the time
            // set, as a file system may store it less precisely.
            const auto when = recent.getLastModificationTime();
            const auto ancient = temp.get().getChildFile ("Ancient.VORNAshow");
            ancient.replaceWithText ("<x/>");
            // Lies before the year 2000, so the entry is the bare name although stamps are asked
            // for.
            ancient.setLastModificationTime (juce::Time (1999, 0, 1, 0, 0));

            const auto list = makePresetList ({}, temp.get(), {}, true);
            expect (list.contains ("Recent *[" + when.toISO8601 (true) + "]"), list.joinIntoString ("|"));
            expect (list.contains ("Ancient"), list.joinIntoString ("|"));
            expectEquals (when.getYear(), 2020);
            expect (when.toISO8601 (true).containsChar ('T') && when.toISO8601 (true).contains ("-03-05"));
        }

        beginTest ("A select finds a built-in show first, then the application's files, then the presets folder");
        {
            ScopedTempFolder temp;
            const auto app = temp.get().getChildFile ("App");
            const auto presets = temp.get().getChildFile ("Presets");
            // createDirectory also makes missing parent folders, so App and Presets come into
            // being here.
            app.getChildFile ("Factory").createDirectory();
            presets.getChildFile ("Deep").createDirectory();
            // The two files of the same name hold different text, so the content that is found
            // tells which folder won.
            app.getChildFile ("Factory/Both.VORNAshow").replaceWithText ("app");
            presets.getChildFile ("Both.VORNAshow").replaceWithText ("presets");
            presets.getChildFile ("Deep/Mine.xml").replaceWithText ("mine");
            // Lies beside the two folders. It can be reached only if the "../" of a name is
            // followed.
            temp.get().getChildFile ("Outside.VORNAshow").replaceWithText ("outside");

            struct Case { const char* name; int count; const char* asset; const char* file; };
            // A built-in show is reported by its asset name and matched in any letter case. Paths
            // are reduced to the file name: "..\Deep\Mine.xml" is found because a file Mine.xml
            // lies somewhere below the presets folder, not because the path is followed. "Mine
            // (USB).xml" loses its marker before the search.
            const Case cases[] = {
                { "default.VORNAshow", 1, "default_VORNAshow", nullptr },
                { "defaultOFF.VORNAshow", 1, "defaultOFF_VORNAshow", nullptr },
                { "Default.VORNAshow", 1, "default_VORNAshow", nullptr },
                { "Both.VORNAshow", 1, "", "app" },
                { "Mine.xml", 1, "", "mine" },
                { "Mine (USB).xml", 1, "", "mine" },
                { "../Outside.VORNAshow", 0, "", nullptr },
                { "..\\Deep\\Mine.xml", 1, "", "mine" },
                { "Nothing.VORNAshow", 0, "", nullptr },
                { "", 0, "", nullptr },
            };

            for (const auto& c : cases)
            {
                // Both outputs are fresh in each round, so a result left from the row before
                // cannot satisfy a check.
                juce::Array<juce::File> results;
                juce::String asset;
                expectEquals (findPresetFileIn (c.name, app, presets, results, asset), c.count, c.name);
                expectEquals (asset, juce::String (c.asset), c.name);
                // A built-in show counts as one find but adds no file, so results must be empty
                // for it, just as for a name that is not found.
                if (c.file != nullptr)
                    expectEquals (results.getFirst().loadFileAsString(), juce::String (c.file), c.name);
                else
                    expect (results.isEmpty(), c.name);
            }
        }

        beginTest ("Links in the folders that lead back into them: each show listed and found once, a folder outside walked once");
        {
            ScopedTempFolder temp;
            const auto app = temp.get().getChildFile ("App");
            const auto presets = temp.get().getChildFile ("Presets");
            const auto elsewhere = temp.get().getChildFile ("Elsewhere");
            for (auto& folder : { app, presets.getChildFile ("Sub"), elsewhere })
                expect (folder.createDirectory().wasOk());
            presets.getChildFile ("Looped.VORNAshow").replaceWithText ("<x/>");
            presets.getChildFile ("Sub/Deeper.xml").replaceWithText ("<x/>");
            elsewhere.getChildFile ("Linked.VORNAshow").replaceWithText ("<x/>");

            // Without a cycle check the walk follows these until the path gives out, listing
            // the shows again on every round (or, with several links, never ends).
            expect (presets.createSymbolicLink (presets.getChildFile ("self"), true));
            // The object is the target and the argument is where the link is made: Presets/Sub/up
            // points back to Presets, a cycle that closes one level further down than "self".
            expect (presets.createSymbolicLink (presets.getChildFile ("Sub/up"), true));
            // This link leads out of the presets folder and forms no cycle. Its show must be
            // listed, so leaving out all links would not pass the test.
            expect (elsewhere.createSymbolicLink (presets.getChildFile ("Sub/out"), true));
            expect (app.createSymbolicLink (app.getChildFile ("self"), true));

            // Entries are counted and not just looked up, since the failure to catch is a show
            // that appears more than once.
            int looped = 0, deeper = 0, linked = 0;
            for (auto& entry : makePresetList (app, presets, {}, false))
            {
                looped += entry == "Looped" ? 1 : 0;
                deeper += entry == "Deeper" ? 1 : 0;
                linked += entry == "Linked" ? 1 : 0;
            }
            expectEquals (looped, 1, "a show beside a link to its own folder");
            expectEquals (deeper, 1, "a show below a link back up");
            expectEquals (linked, 1, "a show in a folder outside, reached by a link");

            for (auto* name : { "Looped.VORNAshow", "Deeper.xml" })
            {
                juce::Array<juce::File> results;
                juce::String asset;
                // The search has to recognise cycles as well. A second visit to the same folder
                // would raise the count above one.
                expectEquals (findPresetFileIn (name, app, presets, results, asset), 1, name);
            }
        }

        beginTest ("Audio file names give a channel number and a label");
        {
            struct Case { const char* name; bool ok; int channel; const char* label; };
            // The label is the text after the last dash. The channel comes from the middle of
            // exactly three parts, read from its leading digits, so "12a" gives 12. With four
            // parts, or a middle part without a number, the name is still accepted but the channel
            // is -1. With fewer than three parts the name is rejected.
            const Case cases[] = {
                { "Song-3-Guitar", true, 3, "Guitar" },
                { "Song-12a-Lead Vox", true, 12, "Lead Vox" },
                { "My-Song-4-Keys", true, -1, "Keys" },
                { "Song-x-Keys", true, -1, "Keys" },
                { "Song-Kick", false, 0, "" },
                { "Song", false, 0, "" },
            };

            for (const auto& c : cases)
            {
                int channel = 0;
                juce::String label;
                expect (parseChannelLabelFileName (c.name, channel, label) == c.ok, c.name);
                // For a rejected name only the return value is checked, so the 0 and the empty
                // label in those rows are fillers.
                if (c.ok)
                {
                    expectEquals (channel, c.channel, c.name);
                    expectEquals (label, juce::String (c.label), c.name);
                }
            }
        }
    }
};

static PresetFilesTests presetFilesTests;
