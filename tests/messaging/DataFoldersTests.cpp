/*
 * Checks the helpers that locate and create the application's folders, search them for files and
 * pick a folder for temporary data. Each block first creates a ScopedHomeFolder, so the helpers
 * resolve inside a temporary home and the expected paths are built from home.get(). Where log
 * lines matter, a LogCapture must exist before the call under test, because the number and the
 * prefix of the lines are part of what is checked.
 */
#include "SettingsTestSupport.h"
#include "messaging/DataFolders.h"

class DataFoldersTests : public juce::UnitTest
{
public:
    DataFoldersTests() : juce::UnitTest ("Data folders", "messaging") {}

    // A failed expect is recorded and the run goes on, so later checks in a block work with
    // whatever state the earlier ones left.
    void runTest() override
    {
        beginTest ("application-data folder is created once, with one line; an error only when it cannot be made");
        {
            ScopedHomeFolder home;
            LogCapture log;

            const auto appData = getAppDataFolder();
            expectEquals (appData.getFileName(), juce::String ("VORNAworks"));
            expect (appData.isDirectory() && appData.isAChildOf (home.get()));
            // Missing at every first start: no error then.
            expectEquals (log.countStartingWith ("INFO: VORNAworks folder does not exist. Creating folder now."), 1);
            // The same sentence is logged with an ERROR prefix when creation fails, so the prefix
            // alone tells the two outcomes apart.
            expectEquals (log.countContaining ("ERROR"), 0);

            // The total of all lines is compared, so the second call may not log anything at all,
            // whatever the wording.
            expect (getAppDataFolder() == appData);
            expectEquals (log.getLines().size(), 1, "no line once it exists");

            expect (getPresetsFolder() == appData.getChildFile ("Presets"));
            expect (getPresetsFolder().isDirectory());

            // An empty name yields the log folder itself. Only the path is compared here, not
            // whether the folder exists.
            expect (getLogFile ("") == appData.getChildFile ("VORNAlogs"));
            expect (getLogFile ("VORNAapp.log") == appData.getChildFile ("VORNAlogs/VORNAapp.log"));
            expect (getCollectedLogsFolder() == appData.getChildFile ("VORNAlogs/CollectedLogs"));
            expect (getProcessorSettingsFile() == appData);
            expect (getApplicationFolder().isDirectory());
        }

        {
            ScopedHomeFolder home;
            const auto root = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
            expect (root.isAChildOf (home.get()), root.getFullPathName());
            // A plain file takes the place of the data root. No folder can be created below a
            // file, so this forces the failure without relying on access rights.
            root.deleteRecursively();
            expect (root.replaceWithText ("a file where the folders go"));
            LogCapture log;
            // The failure shows up as a returned path that is not a directory, together with the
            // ERROR line, so callers have to check the result.
            expect (! getAppDataFolder().isDirectory());
            expectEquals (log.countStartingWith ("ERROR: VORNAworks folder does not exist. Creating folder now."), 1);
        }

        beginTest ("data files: recursive, files only, sorted by path");
        {
            ScopedHomeFolder home;
            const auto appData = getAppDataFolder();
            for (auto* path : { "skins/b/Zed.VORNAskin", "skins/Alpha.VORNAskin", "Mid.VORNAskin", "other.txt" })
            {
                appData.getChildFile (path).getParentDirectory().createDirectory();
                appData.getChildFile (path).create();
            }
            // A folder whose name matches the pattern. The four files include one with another
            // extension, so a count of 3 proves that both the folder and other.txt are left out.
            appData.getChildFile ("Folder.VORNAskin").createDirectory();

            const auto found = findDataFiles ("*.VORNAskin");
            expectEquals (found.size(), 3);

            const auto sorted = findDataFilesSorted ("*.VORNAskin");
            juce::StringArray names;
            for (auto& f : sorted)
                names.add (f.getRelativePathFrom (appData));
            // The order follows the whole path: by file name alone, Alpha would come before Mid.
            expectEquals (names.joinIntoString ("|"), juce::String ("Mid.VORNAskin|skins/Alpha.VORNAskin|skins/b/Zed.VORNAskin"));

            // A pattern without a wildcard still searches the subfolders, as Alpha lies in skins.
            expectEquals (findDataFiles ("Alpha.VORNAskin").size(), 1);
            expect (findDataFiles ("nothing-*.none").isEmpty());
        }

        beginTest ("temporary folder with space");
        {
            ScopedHomeFolder home;
            home.get().getChildFile (".hidden").createDirectory();
            expect (findTempFolderWithSpace() == home.get().getChildFile ("tmp"), "only hidden folders");

            const auto work = home.get().getChildFile ("work");
            work.createDirectory();
            // The limit is 500 x 1024 x 1024 bytes. The expected folder is worked out from the
            // volume the test runs on, so the check holds on small disks too, where the result
            // falls back to tmp.
            const bool bigVolume = work.getVolumeTotalSize() > 524288000;
            expect (findTempFolderWithSpace() == (bigVolume ? work : home.get().getChildFile ("tmp")));
        }
    }
};

// The UnitTest constructor adds the object to the framework's list of tests, so this static
// instance is all the registration needed.
static DataFoldersTests dataFoldersTests;
