/*
 * Tests when the engine writes its two autosave files, what it logs while doing so, and which show
 * it loads at startup. StartedEngine starts an engine and stops its autosave thread, and the tests
 * then tick by moving the test clock and calling autosave() themselves. Results are read from
 * captured log lines and from the files on disk. Most save tests first settle the engine, so that
 * what they log comes from their own change. The startup tests use an engine that is initialised
 * but not started, and write the autosave files by hand before loading.
 */
#include "EngineTestSupport.h"
#include "TestHelpers.h"
#include "devices/VORNAdeviceConfig.h"
#include "engine/BinauralMonitor.h"
#include "messaging/DataFolders.h"
#include "messaging/VornaTime.h"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace
{
    // In milliseconds, just over the 30 s between two autosaves, so one step of the clock makes
    // the next save due.
    constexpr juce::uint32 pastTheInterval = 31000;

    // Does nothing when there is no channel; a test that relies on the change then fails on its
    // missing save.
    void setFirstGain (BinauralMonitor& engine, float dB)
    {
        if (auto* channel = firstChannel (engine))
            channel->setChannelGainDb (dB);
    }

    // Without a channel it gives 1000 dB, which no test expects, so a missing channel fails the
    // comparison instead of passing for a gain.
    float firstGain (BinauralMonitor& engine)
    {
        auto* channel = firstChannel (engine);
        return channel != nullptr ? channel->getChannelGainDb() : 1000.0f;
    }

    // The reason lines of the autosave, in order.
    juce::StringArray autosaveLines (const LogCapture& log)
    {
        // "DEBUG: Autosaving" also matches the forced save's line, so an empty result means that
        // no save was started for any reason, forced ones included. The "INFO: Snapshots changed"
        // prefix covers both the saved and the copied line.
        juce::StringArray lines;
        for (const auto& line : log.getLines())
            if (line.startsWith ("DEBUG: Autosaving") || line.startsWith ("DEBUG: Not autosaving")
                || line.startsWith ("INFO: Snapshots changed"))
                lines.add (line);
        return lines;
    }

    // Each of the two shows has a snapshot file beside it with the same name and the extension
    // snp. All four must go, or a later startup test would find files it did not write.
    void removeAutosaves (BinauralMonitor& engine)
    {
        for (const auto& file : { engine.getAutosaveFile(), engine.getBackupFile() })
        {
            file.deleteFile();
            file.withFileExtension ("snp").deleteFile();
        }
    }

    // A show whose first channel of mix 1 has the given gain.
    void writeShow (const juce::File& file, float gainDb, juce::Time modified)
    {
        juce::XmlElement show ("BinauralMonitorSettings");
        auto* user = show.createNewChildElement ("UserList")->createNewChildElement ("User");
        user->setAttribute ("Name", "Mix 1");
        user->setAttribute ("OutChannelLeft", 1);
        user->setAttribute ("OutChannelRight", 2);
        auto* channel = user->createNewChildElement ("ChannelSettingsList")->createNewChildElement ("ChannelSettings");
        channel->setAttribute ("InputChannel", 1);
        channel->setAttribute ("ChannelGaindB", gainDb);

        file.getParentDirectory().createDirectory();
        file.replaceWithText (show.toString());
        // Must come after the text is written, as writing sets the time to now. The startup choice
        // compares these times.
        file.setLastModificationTime (modified);
    }

    // The snapshot file of an autosave file: a root whose only child is "Snapshots".
    void writeSnapshots (const juce::File& autosave)
    {
        juce::XmlElement root ("BinauralMonitorSettings");
        auto* snapshots = root.createNewChildElement ("Snapshots");
        snapshots->setAttribute ("LastId", 0);
        snapshots->setAttribute ("ActiveID", -1);
        autosave.withFileExtension ("snp").replaceWithText (root.toString());
    }

    // The started offline engine of an autosave test, with its show loaded. The test makes
    // the autosave thread's ticks itself: the thread's own, after 30 s of real time, would
    // add lines to a slow run.
    struct StartedEngine
    {
        StartedEngine()
        {
            engine.initialise (true);
            engine.start();
            // Comes after start(), which is what sets the autosave thread going.
            engine.getAutoSaver().stop();
            // Without a loaded show even a forced autosave writes nothing, as the last save test
            // shows.
            engine.setShowLoaded (true);
        }

        ~StartedEngine()
        {
            // The engine stops before its files are removed, so that no save still under way can
            // put them back. After the stopWithoutSaving() test this is a second stop of the same
            // engine.
            engine.stop();
            removeAutosaves (engine);
        }

        // One autosave thread tick, a full interval after the last; false when its jobs do
        // not end.
        bool tick()
        {
            VornaTime::advanceForTesting (pastTheInterval);
            engine.autosave (false);
            // The files are written by pool jobs, so the disk may be looked at only after these
            // have ended.
            return waitForJobs (engine);
        }

        // Ticks until nothing is left to save (at most a few); false when something still is.
        bool settle()
        {
            // One change takes two ticks, one for each file, and a further tick to report that
            // nothing has changed. Six leave room for changes to filters and snapshots that are
            // saved one after the other.
            for (int i = 0; i < 6; ++i)
            {
                // A new capture for each tick, so that the line looked for below comes from this
                // tick.
                LogCapture log;
                if (! tick())
                    return false;
                if (log.getLines().contains ("DEBUG: Not autosaving as nothing has changed"))
                    return true;
            }
            return false;
        }

        BinauralMonitor engine;
    };
}

class BinauralMonitorAutosaveTests : public juce::UnitTest
{
public:
    BinauralMonitorAutosaveTests() : juce::UnitTest ("BinauralMonitorAutosave", "engine") {}

    void runTest() override
    {
        // Declared before the first test, so it outlives every engine created during the run.
        ScopedGlobalConfigRestore restoreConfig;

        beginTest ("One change is saved twice, once into each file, then nothing more");
        {
            StartedEngine started;
            auto& engine = started.engine;
            expect (started.settle(), "nothing is left to save");

            setFirstGain (engine, -12.0f);
            // The file the next save goes to, noted before the tick because the save exchanges the
            // pair.
            const auto firstTarget = engine.getAutosaveFile();

            LogCapture log;
            const bool ticked = started.tick();
            // Read between the first and the second tick. With files A and B, the first save
            // writes A and makes B the target; the second writes B and makes A the target again,
            // so a later look would show no difference.
            const auto afterFirst = engine.getAutosaveFile();
            expect (ticked && started.tick() && started.tick(), "the saves' jobs end");

            // Three ticks give three lines: the change itself, the same change for the other file,
            // and then nothing to do.
            expectEquals (autosaveLines (log).joinIntoString ("|"),
                          juce::String ("DEBUG: Autosaving as filters changed.|"
                                        "DEBUG: Autosaving as filters changed previously.|"
                                        "DEBUG: Not autosaving as nothing has changed"));
            expect (afterFirst != firstTarget, "the pair is exchanged after a save");
            // After both saves each file holds the new gain, so either one can restore the show.
            // Gains are written with two decimals.
            for (const auto& file : { engine.getAutosaveFile(), engine.getBackupFile() })
                expect (file.loadFileAsString().contains ("ChannelGaindB=\"-12.00\""), file.getFullPathName());
        }

        beginTest ("A snapshot is written with the next save and copied with the one after");
        {
            StartedEngine started;
            auto& engine = started.engine;
            expect (started.settle(), "nothing is left to save");

            engine.getUserList().takeSnapshot ("Snap", -1, false);

            LogCapture log;
            expect (started.tick() && started.tick(), "the saves' jobs end");
            // Each tick gives two lines, the reason for the save and what happened to the snapshot
            // file. The first save writes the snapshots; the second copies them for the other
            // file.
            expectEquals (autosaveLines (log).joinIntoString ("|"),
                          juce::String ("DEBUG: Autosaving as snapshots changed.|INFO: Snapshots changed and saved.|"
                                        "DEBUG: Autosaving as snapshots changed previously.|"
                                        "INFO: Snapshots changed and copied."));
            for (const auto& file : { engine.getAutosaveFile(), engine.getBackupFile() })
                expect (file.withFileExtension ("snp").existsAsFile(), file.getFullPathName());
        }

        beginTest ("A forced save writes without a change; a busy load/save pool postpones the save");
        {
            StartedEngine started;
            auto& engine = started.engine;
            expect (started.settle(), "nothing is left to save");

            {
                LogCapture log;
                engine.autosave (true);
                expect (waitForJobs (engine), "the save's jobs end");
                expect (log.getLines().contains ("DEBUG: Autosaving forced."));
                // A forced save writes the snapshot file too, although no snapshot has changed
                // since settle().
                expect (log.getLines().contains ("INFO: Snapshots changed and saved."));
            }

            // Keeps the load/save pool busy until the test signals it. The wait has a limit, so a
            // test that fails before the signal does not hang.
            struct BlockingJob : public VornaPoolJob
            {
                BlockingJob() : VornaPoolJob ("Blocking") {}
                JobStatus runJob() override { release.wait (generousWaitMs); return jobHasFinished; }
                juce::WaitableEvent release;
            };

            BlockingJob job;
            // The job is on the stack, so the pool is told not to delete it. It must have ended
            // before the block is left, which the wait at the end of the test ensures.
            engine.getLoadSavePool().addJob (&job, false);
            // Makes the save due, so that the busy pool alone can be what holds it back.
            VornaTime::advanceForTesting (pastTheInterval);

            LogCapture log;
            const auto asked = VornaTime::getMillisecondCounter();
            engine.autosave (true);
            expectEquals (autosaveLines (log).size(), 0);
            // The last save was at least 31000 ms before asked, so the difference is negative
            // unless the postponement has moved the time forward. The signed cast keeps this right
            // when the 32-bit counter wraps: with asked at 4294967290 and a last time of 5, the
            // difference is 11.
            expect ((juce::int32) (engine.getLastAutosaveTime() - asked) >= 0, "postponed a full interval");

            job.release.signal();
            expect (waitForJobs (engine), "the blocking job ends");
        }

        beginTest ("An engine stopped without saving writes nothing and its threads end");
        {
            StartedEngine started;
            auto& engine = started.engine;
            expect (started.settle(), "nothing is left to save");
            // Checked before the stop, as otherwise the null pointer expected afterwards would
            // prove nothing.
            expect (engine.getHardwareControl() != nullptr);

            LogCapture log;
            engine.stopWithoutSaving();
            expectEquals (autosaveLines (log).size(), 0);
            expect (! log.getLines().contains ("DEBUG: Autosaving forced."));
            expect (! engine.isThreadStarted());
            expect (engine.getHardwareControl() == nullptr, "the hardware layer and its reporters are gone");
        }

        beginTest ("Autosaves asked for by two threads at once each build their own document");
        {
            StartedEngine started;
            auto& engine = started.engine;
            std::atomic<bool> go { false };
            auto saveMany = [&engine, &go]
            {
                // Both threads spin here until the flag is set, so that their first saves fall as
                // close together as possible.
                while (! go)
                    juce::Thread::yield();
                for (int i = 0; i < 20; ++i)
                {
                    engine.autosave (true);
                    // A busy pool postpones even a forced save, so each thread waits for it to
                    // empty; otherwise most of its 20 calls would build no document.
                    while (engine.getLoadSavePool().getNumJobs() > 0)
                        juce::Thread::sleep (1);
                }
            };

            std::thread first (saveMany), second (saveMany);
            go = true;
            first.join();
            second.join();
            expect (waitForJobs (engine), "the saves' jobs end");
            // One file is enough: how many of the 40 calls were postponed, and so which file was
            // written last, depends on timing.
            expect (engine.getAutosaveFile().existsAsFile() || engine.getBackupFile().existsAsFile());
        }

        beginTest ("Without a loaded show nothing is saved");
        {
            StartedEngine started;
            // Takes back what StartedEngine has set; the save is then forced, so neither the
            // interval nor a missing change explains the empty log.
            started.engine.setShowLoaded (false);
            LogCapture log;
            started.engine.autosave (true);
            expectEquals (autosaveLines (log).size(), 0);
        }

        testStartupChoice();
    }

private:
    // Covers loadStartupShow() from no autosave at all to a configured start preset. The shows
    // carry different gains, so the gain of the first channel tells which file was really loaded.
    void testStartupChoice()
    {
        beginTest ("A first start without autosaves falls back to the default show");
        {
            BinauralMonitor engine;
            engine.initialise (true);
            removeAutosaves (engine);

            LogCapture log;
            engine.loadStartupShow();
            // One warning for each file of the pair, so both were tried before the default show
            // was taken.
            expectEquals (log.countStartingWith ("Warning: Autosave not found: "), 2);
            expect (log.getLines().contains ("Error: Loading autosave failed. Using default settings."));
            expect (engine.isShowLoaded());
        }

        beginTest ("The newer autosave file is read first, then its snapshots");
        {
            BinauralMonitor engine;
            engine.initialise (true);
            removeAutosaves (engine);

            const auto now = juce::Time::getCurrentTime();
            // The backup file is made the newer one by an hour. A choice by role instead of by
            // time would load -21 dB and fail.
            writeShow (engine.getAutosaveFile(), -21.0f, now - juce::RelativeTime::hours (1));
            writeShow (engine.getBackupFile(), -9.0f, now);
            writeSnapshots (engine.getAutosaveFile());
            writeSnapshots (engine.getBackupFile());
            // Noted before the load, so that the expected paths do not depend on what the engine
            // does with the pair.
            const auto newer = engine.getBackupFile();

            LogCapture log;
            engine.loadStartupShow();
            expect (log.getLines().contains ("DEBUG: Loading autosave done:" + newer.getFullPathName()));
            expect (log.getLines().contains ("INFO: Loading snapshots done:"
                                             + newer.withFileExtension ("snp").getFullPathName()));
            expectEquals (firstGain (engine), -9.0f);
            expectEquals (log.countStartingWith ("DEBUG: Loading autosave failed."), 0);
            removeAutosaves (engine);
        }

        beginTest ("A newer autosave without its snapshot file takes those of the other file");
        {
            BinauralMonitor engine;
            engine.initialise (true);
            removeAutosaves (engine);

            const auto now = juce::Time::getCurrentTime();
            writeShow (engine.getAutosaveFile(), -21.0f, now - juce::RelativeTime::hours (1));
            writeShow (engine.getBackupFile(), -9.0f, now);
            const auto newer = engine.getBackupFile();
            const auto older = engine.getAutosaveFile();
            writeSnapshots (older);
            // Despite its name, createFileWithoutCheckingPath() creates nothing on disk; it builds
            // the File object, which is then deleted to be sure that the newer show has no
            // snapshots.
            juce::File::createFileWithoutCheckingPath (newer.withFileExtension ("snp").getFullPathName()).deleteFile();

            LogCapture log;
            engine.loadStartupShow();
            expect (log.getLines().contains ("DEBUG: Loading autosave done:" + newer.getFullPathName()));
            expect (log.getLines().contains ("INFO: Loading snapshots done:"
                                             + older.withFileExtension ("snp").getFullPathName()));
            expectEquals (firstGain (engine), -9.0f);
            removeAutosaves (engine);
        }

        beginTest ("A cold reset loads the start preset instead of the autosave");
        {
            BinauralMonitor engine;
            engine.initialise (true);
            removeAutosaves (engine);
            // A good autosave is present, so if it is passed over, the cold reset is the reason.
            writeShow (engine.getAutosaveFile(), -21.0f, juce::Time::getCurrentTime());

            const auto startPreset = getPresetsFolder().getChildFile ("ColdStart.VORNAshow");
            writeShow (startPreset, -3.0f, juce::Time::getCurrentTime());

            auto* config = engine.getDeviceConfig();
            expect (config != nullptr);
            if (config == nullptr)
                return;

            config->setValue ("StartType", "ColdReset");
            config->setValue ("PresetToLoadOnStartup", "ColdStart.VORNAshow");

            LogCapture log;
            engine.loadStartupShow();
            expect (log.getLines().contains ("CRITICAL: Loading ColdStart.VORNAshow instead of Autosave."));
            expectEquals (log.countStartingWith ("DEBUG: Loading autosave done:"), 0);
            expectEquals (firstGain (engine), -3.0f);

            // When the named preset does not exist, the cold reset falls back to the autosave,
            // which must now be loaded once.
            config->setValue ("PresetToLoadOnStartup", "Missing.VORNAshow");
            // Drops the lines of the first load, so that the counts below are those of the second
            // alone.
            log.clear();
            engine.loadStartupShow();
            expectEquals (log.countStartingWith ("CRITICAL: Loading "), 0);
            expectEquals (log.countStartingWith ("DEBUG: Loading autosave done:"), 1);

            config->removeValue ("StartType");
            config->removeValue ("PresetToLoadOnStartup");
            startPreset.deleteFile();
            removeAutosaves (engine);
        }
    }
};

// The juce::UnitTest constructor adds the object to the list of tests that the runner works
// through, so this instance is all the registration needed.
static BinauralMonitorAutosaveTests binauralMonitorAutosaveTests;
