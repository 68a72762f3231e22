// Files dropped on a window: which paths it takes by extension and user mode, the imports of
// each kind with their confirmations, copies that keep an old target when they fail, the
// kiosk package confined to the application-data folder, the serials file kept under a
// local-time name, thresholds to the unit, the firmware package refusals, and hostile files.

#include "AppTestSupport.h"
#include "WidgetTestSupport.h"
#include "gui/app/ConfirmationDialogComponent.h"
#include "gui/app/DroppedFiles.h"
#include "gui/app/platform/ShellOpen.h"
#include "gui/config/UserMenu.h"
#include "gui/status/StatusScreen.h"
#include "gui/factory/JQZUpdateDownloadAndUpload.h"
#include "hardware/FactoryFiles.h"
#include "messaging/DataFolders.h"
#include "messaging/UdpTestReceiver.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>

namespace
{
    // The failure reports checked here run straight on: this sentence, then the dropped file's
    // full path with no space between, then a newline and, for some refusals, the reason. The
    // tests build their expected text by appending in that order.
    constexpr const char* notImported = "ERROR: File could NOT be imported into VORNA:app.";

    // A window of its own port with its timers stopped, and the files it was asked to show.
    struct DropWindow
    {
        // Moving or copying a DropWindow would break it, since the shell opener installed below
        // keeps a pointer to this object.
        DropWindow() : main (false, findFreeUdpPort (9640))
        {
            for (int id : { 1, 2, 3, 10 })
                main.stopTimer (id);
            main.setBounds (0, 0, 1200, 700);
            // Returning true tells the caller that the file was shown, so no file manager has to
            // open. The recorded path lets a test check which file was revealed, the copy or the
            // source.
            setShellOpenerForTesting ([this] (const juce::File& f) { revealed.add (f.getFullPathName()); return true; });
            // The CONFIG menu's first CONNECT click is posted: it is handled (and what it
            // sends is sent) before a test sets a target.
            waitUntil ([this] { return main.getUserMenu().getConnectTabButton().getToggleState(); });
        }

        ~DropWindow()
        {
            // The opener is held outside this object and points into it, so it is replaced before
            // revealed and main are destroyed. A reveal after that would otherwise write into a
            // dead list.
            setShellOpenerForTesting ({});
            // These two calls undo what a test may have set, such as the receiver's port or mode
            // 45. They run while main and its connection still exist, as a destructor's body runs
            // before the members go.
            main.getConnection().setTarget ({}, 0);
            main.getConnection().setTechnicianMode (20);
        }

        // Calls the drop handler directly and does not ask isInterestedInFileDrag first. A file
        // the window would refuse during the drag therefore still reaches the handler, which shows
        // that the handler refuses it too.
        void drop (const juce::File& f) { main.filesDropped ({ f.getFullPathName() }, 0, 0); }

        // Gives the newest confirmation and needs at least one in the list. If a drop reports
        // nothing, this still returns the one from before, so a test that expects the same text
        // twice must put another item in between.
        ConfirmationDialogComponent::ConfirmationItem last()
        {
            auto& c = main.getConfirmationDialog();
            return c.getItem (c.getNumItems() - 1);
        }

        // Declared before main so that it is built first and destroyed last: the window lives
        // entirely inside the scope of these settings.
        ScopedConnectionSettings settings;
        MainVORNAappComponent main;
        juce::StringArray revealed;
    };

    // Files written into the application-data folder for the scope, removed at its end.
    struct AppDataScope
    {
        // Deletes files and whole folders alike, and a path that does not exist is no problem. A
        // path can therefore be noted before anything is written there, which also covers a test
        // that stops early. Whatever stood at a noted path before the test goes as well.
        ~AppDataScope()
        {
            for (auto& f : made)
                f.deleteRecursively();
        }

        // Hands the file back, so a path can be noted within the expression that makes it.
        juce::File note (const juce::File& f)
        {
            made.add (f);
            return f;
        }

        juce::Array<juce::File> made;
    };

    // Creates missing parent folders, so a path inside a new folder is enough to make that folder.
    // The explicit "\n" replaces JUCE's default of "\r\n", and no byte order mark is written, so
    // plain text reaches the disk as the test spelled it.
    juce::File writeText (const juce::File& f, const juce::String& text)
    {
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text, false, false, "\n");
        return f;
    }

    // A sparse file of the size: no disk is used for it.
    juce::File makeSparse (const juce::File& f, juce::int64 size)
    {
        // The size must be at least 1. For 1 << 30 the position moves to 1073741823 and one zero
        // byte is written there, which gives a length of 1073741824 with a hole before it.
        juce::FileOutputStream out (f);
        out.setPosition (size - 1);
        out.writeByte (0);
        return f;
    }

    // The time zone of the process for the scope (TZ, as the C library reads it).
    struct ScopedTimeZone
    {
        explicit ScopedTimeZone (const char* zone)
        {
            if (auto* old = std::getenv ("TZ"))
                previous = old;
            // The environment belongs to the whole process and child processes inherit it, so
            // /bin/date started within the scope works in the same zone as the code under test.
            // tzset makes the C library take the new value up at once.
            setenv ("TZ", zone, 1);
            tzset();
        }

        ~ScopedTimeZone()
        {
            // The variable is removed when there was no earlier value. Setting it to an empty text
            // would not be the same, as the C library reads that as UTC and not as the system's
            // zone.
            if (previous.isEmpty())
                unsetenv ("TZ");
            else
                setenv ("TZ", previous.toRawUTF8(), 1);
            tzset();
        }

        juce::String previous;
    };

    // Files may grow only to the size for the scope (writes beyond fail instead of signalling).
    struct ScopedFileSizeLimit
    {
        // The limit holds for the whole process, so everything written during the scope is subject
        // to it. Keep the scope tight around the copy under test.
        explicit ScopedFileSizeLimit (rlim_t bytes)
        {
            getrlimit (RLIMIT_FSIZE, &previous);
            // By default this signal ends the process when a write passes the limit. Ignored, it
            // lets the write return an error that the copy can handle, so this has to come before
            // the limit is lowered.
            oldHandler = std::signal (SIGXFSZ, SIG_IGN);
            // Lowers just the soft limit and keeps the hard one. A process without privileges may
            // raise its soft limit again up to the hard one, but could not raise a lowered hard
            // limit, and the destructor would fail to restore it.
            rlimit limit { bytes, previous.rlim_max };
            setrlimit (RLIMIT_FSIZE, &limit);
        }

        ~ScopedFileSizeLimit()
        {
            // Goes back in reverse order: the limit is lifted while the signal is still ignored,
            // so there is no moment with the low limit and the deadly default handler together.
            setrlimit (RLIMIT_FSIZE, &previous);
            std::signal (SIGXFSZ, oldHandler);
        }

        rlimit previous {};
        void (*oldHandler) (int) = nullptr;
    };
}

// The imports write to the folders the application itself uses, as getPresetsFolder and
// getAppDataFolder return them. Each target a test expects there should be noted in an
// AppDataScope, or be put back by hand as the serials file is, so that later tests find no
// leftovers.
class FileDropTests : public juce::UnitTest
{
public:
    FileDropTests() : juce::UnitTest ("File drop", "gui") {}

    void runTest() override
    {
        testAcceptedPaths();
        testShowsAndPresets();
        testCopies();
        testTemplatesAndHrtf();
        testKioskPackages();
        testSerialLists();
        testThresholds();
        testFirmwarePackages();
        testHostileFiles();
    }

    void testAcceptedPaths()
    {
        beginTest ("accepted paths by extension and user mode");
        using K = DroppedFiles::Kind;
        DropWindow w;
        struct Case
        {
            const char* path;
            int mode;
            K kind;
        };
        // The table fixes that case counts for some extensions (.xml is a show, .XML is nothing)
        // and not for others (.CSV is taken). A serial list needs mode 45. A firmware package
        // needs "jqz" in its name in either case and is already recognised in mode 20, because the
        // mode it needs is checked at the drop, with a message.
        for (auto& c : { Case { "/d/Show.VORNAshow", 20, K::show }, Case { "/d/Show.VORNASHOW", 45, K::none },
                         Case { "/d/a.xml", 10, K::show }, Case { "/d/a.XML", 10, K::none },
                         Case { "/d/a.wap", 20, K::show }, Case { "/d/a.wup", 20, K::personalPreset },
                         Case { "/d/a.VORNAremote", 20, K::consoleTemplate }, Case { "/d/a.daff", 20, K::hrtf },
                         Case { "/d/a.VORNAskin", 20, K::skin }, Case { "/d/a.VORNAzip", 20, K::kioskPackage },
                         Case { "/d/List.CSV", 45, K::serialList }, Case { "/d/List.csv", 40, K::none },
                         Case { "/d/List.csv", 20, K::none }, Case { "/d/t.VORNAthresholds", 10, K::thresholds },
                         Case { "/d/JQZ-5.6.zip", 20, K::firmware }, Case { "/d/my-jqz-update.zip", 20, K::firmware },
                         Case { "/d/update.zip", 40, K::none }, Case { "/d/JQZ-5.6.ZIP", 40, K::none },
                         Case { "/d/notes.txt", 45, K::none } })
        {
            expect (DroppedFiles::classify (c.path, c.mode) == c.kind, c.path + juce::String (" ") + juce::String (c.mode));
            w.main.getConnection().setTechnicianMode (c.mode);
            // The text file in front is refused in every mode tested, so a true answer must come
            // from the second path. One usable file among several is enough for the window to take
            // the drag.
            expect (w.main.isInterestedInFileDrag ({ "/d/x.txt", c.path }) == (c.kind != K::none), c.path);
        }
    }

    void testShowsAndPresets()
    {
        beginTest ("a show is copied to the presets folder under its clean name and handed to the preset page");
        {
            ScopedTempFolder temp;
            AppDataScope scope;
            DropWindow w;
            w.main.getConnection().setTechnicianMode (30);
            const auto show = writeText (temp.get().getChildFile ("My Show.xml"), "<BinauralMonitorSettings/>");
            // The space in "My Show.xml" is dropped from the name, so the copy must appear as
            // MyShow.xml.
            const auto target = scope.note (getPresetsFolder().getChildFile ("MyShow.xml"));

            w.drop (show);
            expect (target.existsAsFile() && target.loadFileAsString() == show.loadFileAsString());
            expectEquals (w.last().text, juce::String ("Preset successfully imported to CONFIG > PRESETS.\n\nMyShow.xml\n"));
            expectEquals (w.main.getCurrentScreen(), 0);

            // Already in the presets folder: nothing is copied, and it is still announced.
            const auto before = target.getLastModificationTime();
            // The second drop must announce the same text as the first. With this marker as the
            // newest item, the check below fails if nothing new is announced.
            w.main.getConfirmationDialog().showConfirmation ("marker", false, false);
            w.drop (target);
            // An unchanged modification time shows that the file was not copied onto itself or
            // rewritten.
            expect (target.getLastModificationTime() == before && target.existsAsFile());
            expectEquals (w.last().text, juce::String ("Preset successfully imported to CONFIG > PRESETS.\n\nMyShow.xml\n"));
        }

        beginTest ("a show dropped while not connected starts the offline editor and is loaded");
        {
            ScopedTempFolder temp;
            AppDataScope scope;
            // Created before the application, so that lines logged from its start onwards are
            // captured too.
            LogCapture log;
            RunningApplication running;
            auto* main = running.getMain();
            expect (main != nullptr);
            // Without a main window the lines below would follow a null pointer. The failed
            // expectation above has already recorded the problem.
            if (main == nullptr)
                return;

            const auto show = writeText (temp.get().getChildFile ("Drop Test.VORNAshow"), "<BinauralMonitorSettings/>");
            scope.note (getPresetsFolder().getChildFile ("DropTest.VORNAshow"));
            expect (! main->getConnection().isConnected());
            main->filesDropped ({ show.getFullPathName() }, 0, 0);
            expect (waitUntil ([&] { return log.countStartingWith ("CRITICAL: OfflineEditor Started") == 1; }),
                    "the offline editor runs");
            expect (getPresetsFolder().getChildFile ("DropTest.VORNAshow").existsAsFile());
            auto& c = main->getConfirmationDialog();
            juce::StringArray texts;
            // All items are gathered because the drop leads to at least two messages, and the test
            // does not depend on which of them comes last.
            for (int i = 0; i < c.getNumItems(); ++i)
                texts.add (c.getItem (i).text);
            expect (texts.contains ("Started Offline Editor") && texts.contains ("Preset automatically loaded."),
                    texts.joinIntoString (" | "));
        }
    }

    void testCopies()
    {
        beginTest ("a copy replaces its target only when complete: a failed one keeps the old target");
        {
            ScopedTempFolder temp;
            const auto source = temp.get().getChildFile ("big.VORNAshow");
            // 200000 bytes are well over the 65536 the limit allows, so the limited copy starts
            // and then fails part of the way through, which is the case wanted here.
            juce::MemoryBlock data (200000);
            for (size_t i = 0; i < data.getSize(); ++i)
                data[i] = (char) ('a' + i % 26);
            source.replaceWithData (data.getData(), data.getSize());
            const auto target = writeText (temp.get().getChildFile ("presets/big.VORNAshow"), "the old show");

            {
                // The inner block ends the limit before the checks and before the second copy,
                // which has to succeed with the same source and target.
                ScopedFileSizeLimit limit (65536);
                expect (! DroppedFiles::copyReplacing (source, target));
            }
            expectEquals (target.loadFileAsString(), juce::String ("the old show"));
            expectEquals (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories
                                                                                  | juce::File::ignoreHiddenFiles),
                          1, "no half-written file is left beside it");
            // Counts again with hidden files included, so a temporary file with a leading dot
            // would be noticed. The one entry left is the old target itself.
            expectEquals (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

            expect (DroppedFiles::copyReplacing (source, target));
            expectEquals ((juce::int64) target.getSize(), (juce::int64) data.getSize());

            // A folder at the target is replaced; a missing source changes nothing.
            const auto folderTarget = temp.get().getChildFile ("presets/folder.VORNAshow");
            // Writing "inner" makes folder.VORNAshow a folder that is not empty, the harder case
            // to replace with a file.
            writeText (folderTarget.getChildFile ("inner"), "x");
            expect (DroppedFiles::copyReplacing (source, folderTarget) && folderTarget.existsAsFile());
            expect (! DroppedFiles::copyReplacing (temp.get().getChildFile ("missing"), target));
            expectEquals ((juce::int64) target.getSize(), (juce::int64) data.getSize());
        }

        beginTest ("a show that cannot be copied is reported, and an old show of that name stays");
        {
            ScopedTempFolder temp;
            AppDataScope scope;
            DropWindow w;
            // The old show is put directly into the presets folder under the name the import will
            // choose, so the drop has something to lose when its copy fails.
            const auto target = scope.note (writeText (getPresetsFolder().getChildFile ("Kept.VORNAshow"), "old"));
            const auto source = temp.get().getChildFile ("Kept.VORNAshow");
            juce::MemoryBlock data (200000, true);
            source.replaceWithData (data.getData(), data.getSize());
            {
                ScopedFileSizeLimit limit (65536);
                w.drop (source);
            }
            expectEquals (w.last().text, notImported + source.getFullPathName() + "\n");
            expectEquals (target.loadFileAsString(), juce::String ("old"));

            // A path with nothing behind it gets the same report as a failed copy.
            w.drop (temp.get().getChildFile ("Missing.wup"));
            expectEquals (w.last().text, notImported + temp.get().getChildFile ("Missing.wup").getFullPathName() + "\n");
        }
    }

    void testTemplatesAndHrtf()
    {
        beginTest ("console templates and HRTF data sets: imported, or reported as not imported");
        ScopedTempFolder temp;
        AppDataScope scope;
        DropWindow w;
        const auto remote = writeText (temp.get().getChildFile ("Desk.VORNAremote"), "<Template/>");
        scope.note (getAppDataFolder().getChildFile ("Desk.VORNAremote"));
        w.drop (remote);
        expect (getAppDataFolder().getChildFile ("Desk.VORNAremote").existsAsFile());
        // The message names the dropped source by its full path, not the copy in the
        // application-data folder.
        expectEquals (w.last().text, "OSC translator file " + remote.getFullPathName()
                                         + " successfully imported.\nActivate it in CONFIG > EXT CTRL > External Devices > Device Type.");
        expectEquals (w.main.getCurrentScreen(), 0);
        // The window is not connected: no EXT CTRL tab shows, so CONFIG stays on CONNECT.
        expectEquals (w.main.getUserMenu().getCurrentPage(), (int) UserMenu::connectPage);

        const auto daff = writeText (temp.get().getChildFile ("Head.daff"), "DAFF");
        const auto copied = getAppDataFolder().getChildFile ("HRTFs/Head.daff");
        scope.note (copied);
        w.drop (daff);
        expect (copied.existsAsFile());
        expectEquals (w.last().text, "HRTF database " + daff.getFullPathName() + " successfully imported.");
        // The revealed path is that of the copy in the HRTFs folder, as recorded by the window's
        // test opener.
        expect (w.revealed.contains (copied.getFullPathName()));

        // Missing files are failures, never successes.
        for (auto* name : { "Gone.VORNAremote", "Gone.daff" })
        {
            const auto gone = temp.get().getChildFile (name);
            w.drop (gone);
            expectEquals (w.last().text, notImported + gone.getFullPathName() + "\n", name);
            // The level is checked as well as the text. Elsewhere in these tests the firmware
            // refusals have level 2 and the rejected serial list level 3, so 2 and above marks a
            // refusal.
            expect (w.last().level >= 2, name);
        }
    }

    void testKioskPackages()
    {
        beginTest ("kiosk packages: entries stay inside the application-data folder, hostile ones extract nothing");
        ScopedTempFolder temp;
        AppDataScope scope;
        juce::String output;
        // The packages are made by a script in the temporary folder. Its output serves as the
        // failure message, so a script that cannot run explains itself.
        expect (runTestCommand ({ "/usr/bin/python3", VORNA_TEST_SCRIPTS "/make_kiosk_cases.py", temp.get().getFullPathName() },
                                &output), output);

        // A link entry, made by Debian's zip as it stores links.
        const auto linkFolder = temp.get().getChildFile ("linkcase");
        linkFolder.createDirectory();
        expect (juce::File ("/etc/passwd").createSymbolicLink (linkFolder.getChildFile ("hostname"), true));
        // The -y option stores the link itself and not the contents of the file it points to.
        // Changing into the folder first keeps the entry name a bare "hostname", and the archive
        // lands one level up beside the other packages.
        expect (runTestCommand ({ "/bin/sh", "-c", "cd '" + linkFolder.getFullPathName() + "' && zip -q -y ../link.VORNAzip hostname" },
                                &output), output);

        const auto appData = getAppDataFolder();
        // These are the places a package could write to, including those that must stay empty.
        // Noting them before the first drop means that even a failing test cleans up, and the next
        // line does the same for the parent folder.
        for (auto* made : { "kiosk", "kiosk.VORNAskin", "escape.txt", "bomb.png", "m", "hostname" })
            scope.note (appData.getChildFile (made));
        scope.note (appData.getParentDirectory().getChildFile ("escape.txt"));

        DropWindow w;
        w.drop (temp.get().getChildFile ("good.VORNAzip"));
        expectEquals (w.last().text, juce::String ("Kiosk Mode package successfully imported.\n\ngood.VORNAzip\n"));
        expectEquals (appData.getChildFile ("kiosk/KioskMode_footer.png").loadFileAsString(), juce::String ("kiosk on\n"));
        expect (appData.getChildFile ("kiosk.VORNAskin").existsAsFile());
        expect (! appData.getChildFile ("good.VORNAzip").exists(), "the copied archive is removed");

        struct Case
        {
            const char* file;
            const char* named; // the refused entry the report names, or the problem
        };
        // A package writes pictures, skins and templates only: never the settings or the
        // maintenance word of the engine's autosave folder.
        const auto autosave = appData.getChildFile ("Autosave1");
        for (auto& c : { Case { "settings", "Autosave1/VORNAapp.ppf, Autosave1/maintenance" },
                         Case { "traversal", "../escape.txt" }, Case { "absolute", "/tmp/absolute.txt" },
                         Case { "backslash", "..\\escape.txt" }, Case { "secrets", "kiosk/credentials" },
                         Case { "link", "hostname" }, Case { "bomb", "unpacks to more than" },
                         Case { "many", "more than 4096 entries" } })
        {
            // Removed before each case, so that if the file exists after the drop, this package
            // must have written it. It shows that one refused entry stops the harmless ones as
            // well.
            appData.getChildFile ("kiosk/fine.png").deleteFile();
            const auto package = temp.get().getChildFile (juce::String (c.file) + ".VORNAzip");
            w.drop (package);
            const auto text = w.last().text;
            // The report has to begin with the usual failure sentence and path, and must also name
            // the refused entries or the limit that was passed.
            expect (text.startsWith (notImported + package.getFullPathName() + "\n") && text.contains (c.named), text);
            expect (! appData.getChildFile ("kiosk/fine.png").exists(), juce::String (c.file) + ": nothing extracted");
            // A missing file loads as an empty text, so this holds both when there is no autosave
            // folder and when the application has its own files there. It fails if the package's
            // contents arrived.
            expect (autosave.getChildFile ("VORNAapp.ppf").loadFileAsString() != "<PROPERTIES/>"
                        && autosave.getChildFile ("maintenance").loadFileAsString() != "word",
                    juce::String (c.file) + ": no settings, no maintenance word");
            expect (! appData.getParentDirectory().getChildFile ("escape.txt").exists()
                        && ! juce::File ("/tmp/absolute.txt").exists() && ! appData.getChildFile ("hostname").exists()
                        && ! appData.getChildFile ("bomb.png").exists() && ! appData.getChildFile ("m").exists(),
                    c.file);
            expect (! appData.getChildFile (juce::String (c.file) + ".VORNAzip").exists(), "the copied archive is removed");
        }

        // The staging folders are gone.
        juce::StringArray leftBehind;
        // The names begin with a dot, but findChildFiles lists hidden entries unless told to
        // ignore them. The search covers the application-data folder itself and not its
        // subfolders.
        for (auto& f : appData.findChildFiles (juce::File::findDirectories, false, ".import*"))
            leftBehind.add (f.getFullPathName());
        expect (leftBehind.isEmpty(), "left behind: " + leftBehind.joinIntoString ("; "));
    }

    void testSerialLists()
    {
        beginTest ("the kept serials file is named by local time in the basic ISO 8601 form, as GNU date writes it");
        {
            const juce::int64 instant = 1706707501250; // 31 January 2024, 13:25:01.250 UTC
            const juce::File serials ("/x/serials.csv");
            {
                // The sign in TZ is the reverse of the one in ISO 8601: "XYZ-1" lies one hour east
                // of UTC. 13:25:01.250 UTC therefore becomes 14:25:01.250+0100.
                ScopedTimeZone zone ("XYZ-1");
                juce::String gnu;
                expect (runTestCommand ({ "/bin/date", "-d", "@1706707501.250", "+%Y%m%dT%H%M%S.%3N%z" }, &gnu));
                expectEquals (DroppedFiles::makeTimestampedName (serials, juce::Time (instant)), "serials" + gnu.trim() + ".csv");
                expectEquals (DroppedFiles::makeTimestampedName (serials, juce::Time (instant)),
                              juce::String ("serials20240131T142501.250+0100.csv"));
            }
            {
                // Five and a half hours west of UTC, which tests a negative offset with minutes.
                // Taking 243 ms off the instant leaves .007, which tests the leading zeros, so the
                // name should hold 075501.007-0530.
                ScopedTimeZone zone ("ABC+5:30");
                juce::String gnu;
                expect (runTestCommand ({ "/bin/date", "-d", "@1706707501.007", "+%Y%m%dT%H%M%S.%3N%z" }, &gnu));
                expectEquals (DroppedFiles::makeTimestampedName (serials, juce::Time (instant - 243)), "serials" + gnu.trim() + ".csv");
            }
            {
                // At offset zero the name ends in "Z". GNU date would print +0000 for %z, so this
                // case is compared with a fixed text instead.
                ScopedTimeZone zone ("UTC0");
                expectEquals (DroppedFiles::makeTimestampedName (serials, juce::Time (instant)),
                              juce::String ("serials20240131T132501.250Z.csv"));
            }
        }

        beginTest ("serial lists: only in mode 45; \"E+\" keeps the serials file; else the old one is kept beside");
        {
            ScopedTempFolder temp;
            AppDataScope scope;
            DropWindow w;
            const auto serials = getSerialsCsvFile();
            // The test works on the serials file the application itself uses. Whether it existed
            // and what it held are remembered here, and the end of the test puts that back or
            // deletes the file.
            const bool existed = serials.existsAsFile();
            const auto original = serials.loadFileAsString();
            writeText (serials, "old list\n");

            const auto bad = writeText (temp.get().getChildFile ("bad.CSV"), "ZQ1,1.2E+05\n");
            const auto good = writeText (temp.get().getChildFile ("List.CSV"), "ZQ1,00:11\n");

            w.main.getConnection().setTechnicianMode (40);
            // The drop goes straight to the handler, so this proves that the mode is checked there
            // too and not just while dragging.
            w.drop (good);
            expectEquals (serials.loadFileAsString(), juce::String ("old list\n"), "refused below mode 45");

            w.main.getConnection().setTechnicianMode (45);
            w.drop (bad);
            expectEquals (w.last().text, juce::String ("Sorry, file in wrong format. Contains math notations (like \"E+02\")."));
            expectEquals (w.last().level, 3);
            expectEquals (serials.loadFileAsString(), juce::String ("old list\n"));

            // Kept copies from earlier runs may already lie here. The pattern matches "serials"
            // followed by a year beginning with 2, and removing this earlier list from the later
            // one leaves the copy made by the drop below.
            const auto before = serials.getParentDirectory().findChildFiles (juce::File::findFiles, false, "serials2*.csv");
            w.drop (good);
            expectEquals (serials.loadFileAsString(), juce::String ("ZQ1,00:11\n"));
            expectEquals (w.last().text, "Imported CSV file with serials and MAC addresses for factory programming: "
                                             + good.getFullPathName() + ".");
            auto kept = serials.getParentDirectory().findChildFiles (juce::File::findFiles, false, "serials2*.csv");
            for (auto& f : before)
                kept.removeFirstMatchingValue (f);
            expectEquals (kept.size(), 1);
            if (kept.size() == 1)
            {
                // The name holds the time of the drop, so it cannot be known in advance and is
                // noted for removal once found.
                scope.note (kept[0]);
                expectEquals (kept[0].loadFileAsString(), juce::String ("old list\n"));
                expect (w.revealed.contains (kept[0].getFullPathName()));
            }

            LogCapture log;
            // A missing list is checked through the log and not through a confirmation.
            w.drop (temp.get().getChildFile ("gone.csv"));
            expectEquals (log.countStartingWith ("ERROR: File not found. MainVORNAappComponent:"), 1);

            if (existed)
                writeText (serials, original);
            else
                serials.deleteFile();
        }
    }

    void testThresholds()
    {
        beginTest ("thresholds: logged and sent to the unit as \"Thresholds\"; larger than one datagram, refused");
        ScopedTempFolder temp;
        UdpTestReceiver unit (9660);
        DropWindow w;
        w.main.getConnection().setTarget (juce::IPAddress ("127.0.0.1"), unit.getPort());

        LogCapture log;
        // The blank line and the spaces around the text are deliberate: the log entry must go on
        // with "Peak=-3" right after its prefix, which shows that the leading white space was
        // trimmed.
        const auto file = writeText (temp.get().getChildFile ("levels.VORNAthresholds"), "\n  Peak=-3\nRms=-12  \n");
        w.drop (file);
        expectEquals (log.countStartingWith ("CRITICAL: Thresholds file found. Peak=-3"), 1);
        for (auto& line : log.getLines())
            if (line.startsWith ("CRITICAL: Thresholds file found. "))
                expect (line.trimEnd().endsWith ("Rms=-12"), line);
        // Looks for the address, the property name and the value within one and the same datagram.
        // Plain byte searches are enough because OSC carries strings as readable text, padded with
        // zero bytes.
        const auto sawProperty = [&unit]
        {
            for (auto& d : unit.getDatagrams())
            {
                const std::string bytes (d.begin(), d.end());
                if (bytes.find ("/VORNAgorvel/Hardware/SetProperty") != std::string::npos
                    && bytes.find ("Thresholds") != std::string::npos && bytes.find ("Peak=-3") != std::string::npos)
                    return true;
            }
            return false;
        };
        expect (waitUntil (sawProperty), "the unit got the thresholds");

        // Taken after the accepted file has arrived. Datagrams from this index on belong to the
        // refused drops and the marker.
        const auto datagrams = unit.getNumDatagrams();
        // 8 characters repeated 200 times make 1600 bytes, a modest size that is still refused.
        // The sparse file of 1 GB below covers the extreme case.
        const auto large = writeText (temp.get().getChildFile ("large.vornathresholds"),
                                      juce::String::repeatedString ("Peak=-3\n", 200));
        w.drop (large);
        w.drop (makeSparse (temp.get().getChildFile ("huge.vornathresholds"), (juce::int64) 1 << 30));
        // A marker queued after the drops: once it has arrived, whatever they sent has too.
        const auto text = [] (const std::vector<char>& d) { return std::string (d.begin(), d.end()); };
        const auto newDatagrams = [&] { auto all = unit.getDatagrams(); all.erase (all.begin(), all.begin() + (std::ptrdiff_t) datagrams); return all; };
        w.main.getConnection().sendMessage (loopback, unit.getPort(), makeEndMarker(), true, false, 0, false);
        expect (waitUntil ([&]
                {
                    const auto all = newDatagrams();
                    return std::any_of (all.begin(), all.end(), [&] (auto& d) { return text (d).find ("/test/end") != std::string::npos; });
                }), "the marker after the drops arrives");
        const auto after = newDatagrams();
        juce::StringArray others;
        // rfind with position 0 asks whether the text starts with the marker's address. Anything
        // else is listed for the failure message, where c_str cuts it at the first zero byte and
        // so leaves the readable OSC address.
        for (auto& d : after)
            if (text (d).rfind ("/test/end", 0) != 0)
                others.add (juce::String (text (d).c_str()));
        expectEquals (others.size(), 0, "nothing sent but the marker: " + others.joinIntoString (" "));
        expectEquals (log.countStartingWith ("ERROR: Dropped file too large: "), 2);
        expect (w.last().text.startsWith (temp.get().getChildFile ("huge.vornathresholds").getFullPathName()), w.last().text);

        log.clear();
        w.drop (temp.get().getChildFile ("missing.vornathresholds"));
        expectEquals (log.countStartingWith ("ERROR: File not found. MainVORNAappComponent:"), 1);
    }

    void testFirmwarePackages()
    {
        beginTest ("firmware packages: the four refusals in order, then the package goes to the upload");
        ScopedTempFolder temp;
        DropWindow w;
        const auto package = writeText (temp.get().getChildFile ("JQZ-5.6.zip"), "zip");
        auto& c = w.main.getConnection();
        // The test owns both status trees and the window gets plain pointers to them. They are
        // destroyed before w, so the window must be given its own status back before this method
        // ends.
        const auto oldVersion = makeStatusTree ("<VORNA:gorvel><Status><E Name=\"VORNAgorvel\" SoftwareVersion=\"5.2.9\"/>"
                                                "</Status><Settings/></VORNA:gorvel>");
        const auto newVersion = makeStatusTree ("<VORNA:gorvel><Status><E Name=\"VORNAgorvel\" SoftwareVersion=\"5.6.12\"/>"
                                                "</Status><Settings/></VORNA:gorvel>");
        const auto connectTo = [&] (const char* address)
        {
            c.connectToDevice (juce::IPAddress (address), 9110, 1, {});
            c.setDeviceType (3000);
            c.setConnectionState (true, false, "test");
        };

        struct Step
        {
            std::function<void()> arrange;
            const char* text;
        };
        // The steps build on each other and cannot be reordered. Each one clears the obstacle of
        // the step before and leaves the next: mode 30 is too low, then mode 40 without a
        // connection, then the local engine, then a processor whose version 5.2.9 is below 5.3.
        const Step steps[] = {
            { [&] { c.setTechnicianMode (30); connectTo ("127.0.0.2"); }, "VORNA:app Admin mode required for Over-the-air JQZ Update." },
            { [&] { c.setTechnicianMode (40); c.setConnectionState (false, false, "test"); },
              "You must be connected to a second generation VORNA processor for Over-the-air JQZ Update." },
            { [&] { connectTo ("127.0.0.1"); c.setLocalEngineStartedForTesting (true, false); },
              "The offline editor is automatically updated with a VORNA:app update." },
            { [&] { c.setLocalEngineStartedForTesting (false, false); connectTo ("127.0.0.2"); w.main.setStatusXml (oldVersion.get()); },
              "The Over-the-air update from a ZIP file via VORNA:app equires at least JQZ 5.3 to be installed on the device. "
              "Please use the USB update procedure or CONFIG > INFO > Set Menu > Update options instead." },
        };
        auto* ownStatus = w.main.getStatusXml();
        auto* info = w.main.getUserMenu().getStatusScreen();
        expect (info != nullptr);
        for (auto& s : steps)
        {
            s.arrange();
            w.drop (package);
            expectEquals (w.last().text, juce::String (s.text));
            expectEquals (w.last().level, 2);
        }
        // The status screen holds the update task, so a null task after four drops shows that each
        // refusal came before an upload was begun.
        expect (info == nullptr || info->getUpdateTask() == nullptr, "no update started");

        const auto stored = getFirmwareUpdateZipFile();
        const bool existed = stored.existsAsFile();
        const auto kept = stored.loadFileAsString();
        w.main.setStatusXml (newVersion.get());
        w.drop (package);
        // The dropped package itself goes up (nothing is downloaded first): this one is no
        // zip archive, so the run ends with that and removes the stored copy.
        expect (info != nullptr && info->getUpdateTask() != nullptr, "the update starts");
        expect (waitUntil ([&] { return w.last().text.startsWith ("Update failed."); }), w.last().text);
        expect (! w.last().text.contains ("UPD01"), w.last().text);
        // The update runs on its own thread. It has to be finished before the status tree is
        // swapped and the stored package is put back, or it could still be using them.
        expect (waitUntil ([&] { return info->getUpdateTask() == nullptr || ! info->getUpdateTask()->isThreadRunning(); }));
        // Must come before newVersion goes out of scope, since the window would otherwise keep a
        // pointer to a destroyed tree.
        w.main.setStatusXml (ownStatus);
        c.setConnectionState (false, false, "test");
        if (existed)
            stored.replaceWithText (kept);
        else
            stored.deleteFile();
    }

    void testHostileFiles()
    {
        beginTest ("hostile files: empty, 1 GB, not what their extension says: clear reports, nothing outside");
        ScopedTempFolder temp;
        AppDataScope scope;
        DropWindow w;
        // Mode 45 is needed for huge.csv, as serial lists are not accepted below it.
        w.main.getConnection().setTechnicianMode (45);

        for (auto* name : { "huge.VORNAshow", "huge.VORNAzip", "huge.wup", "huge.csv" })
        {
            const auto huge = makeSparse (temp.get().getChildFile (name), (juce::int64) 1 << 30);
            w.drop (huge);
            expect (w.last().text.startsWith (notImported + huge.getFullPathName() + "\n"), w.last().text);
            // Looks in both folders, since shows and presets go to one and packages to the other.
            // Neither may hold even a part of the file.
            expect (! getPresetsFolder().getChildFile (name).exists() && ! getAppDataFolder().getChildFile (name).exists());
        }

        const auto text = writeText (temp.get().getChildFile ("text.VORNAzip"), "not a zip at all");
        w.drop (text);
        // The file has the right extension and the wrong contents, so the refusal must come from
        // reading it, and the report has to say so.
        expect (w.last().text.startsWith (notImported + text.getFullPathName() + "\n") && w.last().text.contains ("not a zip"),
                w.last().text);
        const auto empty = temp.get().getChildFile ("empty.VORNAzip");
        // Makes a file of zero bytes. It exists, so it must be refused as an archive and not as a
        // missing file.
        empty.create();
        w.drop (empty);
        expect (w.last().text.startsWith (notImported + empty.getFullPathName() + "\n"), w.last().text);
        expect (! getAppDataFolder().getChildFile ("empty.VORNAzip").exists()
                && ! getAppDataFolder().getChildFile ("text.VORNAzip").exists());

        // An empty show and a zip posing as a show are copied as shows; loading them is the engine's matter.
        const auto emptyShow = temp.get().getChildFile ("Empty.xml");
        emptyShow.create();
        scope.note (getPresetsFolder().getChildFile ("Empty.xml"));
        w.drop (emptyShow);
        expect (getPresetsFolder().getChildFile ("Empty.xml").existsAsFile());
    }
};

// Constructing a juce::UnitTest adds it to the global list that the test runner goes through. This
// object has to exist for the tests to run, though nothing refers to it by name.
static FileDropTests fileDropTests;
