/*
 * Tests the settings store from the file level up to values derived from it. The first two groups
 * pass explicit files in temporary folders. The process-wide group moves the shared store to a
 * temporary home and then rebuilds the runner's own. The fader law and gain step groups write to
 * that shared store, with ScopedAppSettings covering the keys they touch, so the process-wide
 * group has to leave the runner's store in place before they start.
 */
#include "AppSettingScopes.h"
#include "SettingsTestSupport.h"
#include "messaging/AppSettings.h"
#include "messaging/DataFolders.h"
#include "messaging/FaderLawSettings.h"

namespace
{
    // Starts from the application's real options, so files written by the tests have the same
    // format and key rules. A delay of 0 makes JUCE save at each change instead of starting a
    // timer.
    juce::PropertiesFile::Options quickOptions()
    {
        auto options = getAppSettingsOptions();
        options.millisecondsBeforeSaving = 0;
        return options;
    }

    // The PropertiesFile is gone when this returns, so no later save can change the file behind
    // the test's back. Saving also creates the parent folder.
    void writeSettings (const juce::File& file, const juce::String& key, const juce::String& value)
    {
        juce::PropertiesFile f (file, quickOptions());
        f.setValue (key, value);
        f.saveIfNeeded();
    }

}

class AppSettingsTests : public juce::UnitTest
{
public:
    AppSettingsTests() : juce::UnitTest ("Application settings store", "messaging") {}

    void runTest() override
    {
        testRestoreRules();
        testSafeCopy();
        testProcessWideStore();
        testFaderLaw();
        testGainSteps();
    }

private:
    void testRestoreRules()
    {
        beginTest ("no file and no backup: empty, and the first change creates an XML file");
        {
            ScopedTempFolder temp;
            const auto main = temp.get().getChildFile ("Autosave1/VORNAapp.ppf");
            const auto backup = temp.get().getChildFile ("Autosave2/VORNAapp.ppf");

            // Opening must not create anything on disk: the check for a missing main file comes
            // before the first setValue.
            auto settings = openPropertiesFileWithBackup (main, backup, getAppSettingsOptions());
            expectEquals (settings->getAllProperties().size(), 0);
            expect (! main.exists());

            settings->setValue ("TechnicianMode", 30);
            settings->setValue ("Bounds", "10 20 300 400");
            // The save comes from the change itself after the delay in the options, so the test
            // waits for the file instead of asking for a save. Both values are set before the
            // wait, so the file should hold both.
            expect (waitUntil ([&] { return main.existsAsFile(); }), "saved after the change");

            // Reads the file with a parser other than JUCE's, so the check covers the format on
            // disk: the root tag first, then the entries in the order they were set.
            const auto parsed = readPropertiesWithPython (main);
            expectEquals (parsed.joinIntoString ("|"),
                          juce::String ("PROPERTIES|VALUE:TechnicianMode=30|VALUE:Bounds=10 20 300 400"));
        }

        beginTest ("main file missing, empty, keyless or corrupt: restored from the backup");
        {
            // Entry 0 is a placeholder for the missing file and is not written. The others are an
            // empty file, valid XML without keys, and text that is no XML.
            const juce::String mainContents[] = { {}, "", "<PROPERTIES/>", "not a settings file" };

            for (int i = 0; i < 4; ++i)
            {
                ScopedTempFolder temp;
                const auto main = temp.get().getChildFile ("Autosave1/VORNAapp.ppf");
                const auto backup = temp.get().getChildFile ("Autosave2/VORNAapp.ppf");
                writeSettings (backup, "UUID", "abc");

                if (i > 0)
                {
                    main.getParentDirectory().createDirectory();
                    main.replaceWithText (mainContents[i]);
                }

                auto settings = openPropertiesFileWithBackup (main, backup, getAppSettingsOptions());
                // The key was stored as UUID and is asked for in lower case, so lookups must
                // ignore case.
                expectEquals (settings->getValue ("uuid"), juce::String ("abc"), "case " + juce::String (i));
                // The restore must reach the main file on disk and not just the values in memory.
                expectEquals (main.loadFileAsString(), backup.loadFileAsString());
            }
        }

        beginTest ("a main file with keys is kept, whatever the backup holds");
        {
            ScopedTempFolder temp;
            const auto main = temp.get().getChildFile ("Autosave1/VORNAapp.ppf");
            const auto backup = temp.get().getChildFile ("Autosave2/VORNAapp.ppf");
            // Both files hold the same key with different values, so the value read tells which
            // file was used.
            writeSettings (main, "UUID", "main");
            writeSettings (backup, "UUID", "backup");

            auto settings = openPropertiesFileWithBackup (main, backup, getAppSettingsOptions());
            expectEquals (settings->getValue ("UUID"), juce::String ("main"));
        }
    }

    void testSafeCopy()
    {
        beginTest ("copying over a file leaves the old one whole until the new one is complete");
        {
            ScopedTempFolder temp;
            const auto source = temp.get().getChildFile ("a/VORNAapp.ppf");
            const auto target = temp.get().getChildFile ("b/VORNAapp.ppf");
            source.getParentDirectory().createDirectory();
            source.replaceWithText ("new");

            // Folder b does not exist yet, so the copy has to create it.
            expect (copyFileReplacing (source, target), "creates the target folder");
            expectEquals (target.loadFileAsString(), juce::String ("new"));

            // The target now has content that a failed copy could lose. With the source gone, the
            // copy must return false before it touches the target.
            target.replaceWithText ("old");
            source.deleteFile();
            expect (! copyFileReplacing (source, target));
            expectEquals (target.loadFileAsString(), juce::String ("old"), "a missing source deletes nothing");

            source.replaceWithText ("newer");
            expect (copyFileReplacing (source, target));
            expectEquals (target.loadFileAsString(), juce::String ("newer"));
            // Counts files and folders, hidden ones included, so a leftover under any name in the
            // target folder would make this 2 or more.
            expectEquals (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1,
                          "no temporary file left behind");
        }
    }

    void testProcessWideStore()
    {
        beginTest ("process-wide store: layout, backup, restore after deletion, shut-down save");
        // Remembered before the store is moved, so the last check can show that the runner's own
        // file is in use again.
        const auto runnerFile = getAppSettings()->getFile();
        {
            // Must come before createAppSettings, so that the new store takes its paths from the
            // temporary home.
            ScopedHomeFolder home;
            createAppSettings();

            // Looked up while the temporary home is in force. The isAChildOf check below confirms
            // that the files deleted later lie inside it.
            const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                     .getChildFile ("VORNAworks");
            const auto main = appData.getChildFile ("Autosave1/VORNAapp.ppf");
            const auto backup = appData.getChildFile ("Autosave2/VORNAapp.ppf");
            expect (appData.isAChildOf (home.get()));
            expect (getAppSettings()->getFile() == main);
            expect (getAppSettingsBackupFile() == backup);

            expect (! copyAppSettingsToBackup(), "nothing saved yet, nothing to copy");

            // The pointer is kept across the shut-down save and the replacement below, as a holder
            // elsewhere in the program might keep it.
            auto* settings = getAppSettings();
            settings->setValue ("JoinMulticasts", true);
            // Writes the pending change at once, without waiting for the save delay, and must
            // leave the store object in place for code that still runs.
            saveAppSettingsAtShutdown();
            expect (main.existsAsFile(), "pending change saved at once");
            expect (getAppSettings() == settings, "the object stays alive");
            expect (getAppSettings()->getBoolValue ("joinmulticasts", false));

            expect (copyAppSettingsToBackup());
            // A bool is stored as a number, so true appears as 1 in the file.
            expectEquals (readPropertiesWithPython (backup).joinIntoString ("|"),
                          juce::String ("PROPERTIES|VALUE:JoinMulticasts=1"));

            main.deleteFile();
            // Builds the store again with the main file gone and the backup present, so the key
            // can come back from the backup alone.
            createAppSettings();
            expect (getAppSettings()->getBoolValue ("JoinMulticasts", false), "keys back from the backup");
            expect (main.existsAsFile(), "main file restored");
            // Reads through the old pointer after a new store has taken over, so createAppSettings
            // must not destroy the object it replaces.
            expect (settings->getBoolValue ("JoinMulticasts", false), "the replaced object is still usable");

            // Back to the runner's own settings.
            getAppSettings()->setNeedsToBeSaved (false);
        }
        // Has to stand after the block's closing brace: inside it, the temporary home would still
        // decide the paths.
        createAppSettings();
        expect (getAppSettings()->getFile() == runnerFile);
    }

    void testFaderLaw()
    {
        // Declared outside the blocks so that it covers all three. The first block expects
        // defaults, so these keys must be unset when it starts.
        ScopedAppSettings keys ({ "MasterMidGainDB", "MasterPeakGainDB", "ChMidGainDB", "ChPeakGainDB" });

        beginTest ("fader law: defaults are stored, gains and exponent");
        {
            FaderLawSettings law;
            // Gains are 10^(dB / 20): the default mid level of -20 dB gives 0.1 and the peak of 0
            // dB gives 1.
            expectWithinAbsoluteError (law.getChannelMidGain(), 0.1f, 1.0e-6f);
            expectWithinAbsoluteError (law.getChannelPeakGain(), 1.0f, 1.0e-6f);
            // This is log 0.5 / log 0.1: a gain of 0.1 raised to 0.30103 gives 0.5.
            expectWithinAbsoluteError (law.getChannelFaderExponent(), 0.30103f, 1.0e-4f);
            expectWithinAbsoluteError (law.getMasterMidGain(), 0.1f, 1.0e-6f);
            expectEquals (law.getMasterPeakGainDb(), 0.0f);

            // Nothing here sets these keys, so the getters called above must have stored the
            // defaults while reading them.
            for (auto* key : { "MasterMidGainDB", "MasterPeakGainDB", "ChMidGainDB", "ChPeakGainDB" })
                expect (getAppSettings()->containsKey (key), key);
            expectWithinAbsoluteError (getAppSettings()->getDoubleValue ("ChMidGainDB"), -20.0, 1.0e-4);
        }

        beginTest ("fader law: a new peak gain is stored and reloaded");
        {
            FaderLawSettings law;
            // Reads the old gain first, so that a cached 1.0 would be noticed after the change.
            // The setter must refresh it: 10^(-6 / 20) = 0.501187.
            expectWithinAbsoluteError (law.getMasterPeakGain(), 1.0f, 1.0e-6f);
            law.setMasterPeakGainDb (-6.0f);
            expectEquals (getAppSettings()->getDoubleValue ("MasterPeakGainDB"), -6.0);
            expectWithinAbsoluteError (law.getMasterPeakGain(), 0.501187f, 1.0e-5f);
            expectEquals (law.getMasterPeakGainDb(), -6.0f);

            expectWithinAbsoluteError (law.getChannelMidGain(), 0.1f, 1.0e-6f);
            // Writes to the store directly, past the law object, which keeps its cached 0.1 until
            // clearCaches. After that -12 dB gives 0.251189.
            getAppSettings()->setValue ("ChMidGainDB", -12.0);
            expectWithinAbsoluteError (law.getChannelMidGain(), 0.1f, 1.0e-6f, "cached until cleared");
            law.clearCaches();
            expectWithinAbsoluteError (law.getChannelMidGain(), 0.251189f, 1.0e-5f);
        }

        beginTest ("fader law: a mid gain at or above the peak falls back to a linear law");
        {
            struct Case { double mid, peak; };
            // One case with mid equal to peak and one with mid above it, since both must take the
            // fallback.
            for (auto c : { Case { -6.0, -6.0 }, Case { 0.0, -6.0 } })
            {
                getAppSettings()->setValue ("MasterMidGainDB", c.mid);
                getAppSettings()->setValue ("MasterPeakGainDB", c.peak);
                // Created after the keys are set, so it holds no gains cached from earlier values.
                FaderLawSettings law;
                LogCapture log;

                expectEquals (law.getMasterFaderExponent(), 1.0f);
                // The second call must give the same exponent without a second warning, which the
                // log count after it checks.
                expectEquals (law.getMasterFaderExponent(), 1.0f);
                expectEquals (log.countStartingWith ("WARNING: Master fader mid gain"), 1, "logged once");
                // The channel keys still hold usable values from the block before, and a bad
                // master pair must not disturb them.
                expect (std::isfinite (law.getChannelFaderExponent()));
            }
        }
    }

    void testGainSteps()
    {
        beginTest ("gain steps");
        {
            ScopedAppSettings keys ({ "ChannelGainStepdB", "GroupGainStepdB" });
            auto* settings = getAppSettings();

            // With neither key stored both steps are 0.5.
            expectEquals (getChannelGainStepDb(), 0.5f);
            expectEquals (getGroupGainStepDb(), 0.5f);

            // 0.05 lies below the smallest step of 0.1 and is raised to it on reading.
            settings->setValue ("ChannelGainStepdB", 0.05);
            expectEquals (getChannelGainStepDb(), 0.1f);

            settings->setValue ("ChannelGainStepdB", 0.3);
            // The group step was read as 0.5 above and now follows the channel to 0.3, so reading
            // it must not store a default, unlike the fader law.
            expectEquals (getGroupGainStepDb(), 0.3f, "the channel step is the default");

            // Once the group has its own key, that key wins over the channel's 0.3 and has the
            // same lower limit: 0.01 becomes 0.1.
            settings->setValue ("GroupGainStepdB", 0.01);
            expectEquals (getGroupGainStepDb(), 0.1f);

            settings->setValue ("GroupGainStepdB", 2.0);
            expectEquals (getGroupGainStepDb(), 2.0f);
        }
    }
};

// The static object registers itself with JUCE's test list before main runs.
static AppSettingsTests appSettingsTests;
