/*
 * Sends control messages to an engine through handle() and checks its state, its log, its files
 * and whether its thread is woken. Each test method builds its own engines, so the methods do not
 * depend on one another, though blocks within a method may share one. Commands that load or save a
 * show run as jobs, and the tests wait for these before looking at the result. Lock tests hold a
 * lock from another thread and use the test clock, so that timeouts do not take real time. Presets
 * are real files in the presets folder, removed before and after use.
 */
#include "EngineTestSupport.h"
#include "TestHelpers.h"
#include "devices/VORNAdeviceConfig.h"
#include "engine/BinauralMonitor.h"
#include "messaging/ControlMessages.h"
#include "messaging/DataFolders.h"
#include "messaging/OscAddress.h"
#include "model/LockHolder.h"
#include "server/RscOSCDeviceListAdvanced.h"
#include "messaging/VornaTime.h"

#include <atomic>
#include <vector>
#include <thread>

namespace
{
    // Counts as another computer. Messages handled without a source count as local: testRights()
    // sends the refused stop again that way and it is carried out.
    const juce::String remoteSource ("192.168.1.20");

    oscpkt::Message bareMessage (const char* address)
    {
        return oscpkt::Message (address);
    }

    juce::Array<float> progressValues (const LogCapture& log)
    {
        juce::Array<float> values;
        // "INFO: Progress: 6.5" gives 6.5: the prefix is cut off and the number at the start of
        // the rest is read.
        for (const auto& line : log.getLines())
            if (line.startsWith ("INFO: Progress: "))
                values.add (line.fromFirstOccurrenceOf ("INFO: Progress: ", false, false).getFloatValue());
        return values;
    }

    // Whole values come out without decimals, so 5, 6 and 6.5 read "5 6 6.5" and a sequence can be
    // compared as one text.
    juce::String valuesText (const juce::Array<float>& values)
    {
        juce::StringArray texts;
        for (auto v : values)
            texts.add (juce::String (v));
        return texts.joinIntoString (" ");
    }

    // Removes the named presets of the presets folder when the test ends.
    struct ScopedPresetRemoval
    {
        explicit ScopedPresetRemoval (juce::StringArray fileNames) : names (std::move (fileNames))
        {
            // Also clears files left by a run that was broken off, since an existing file would
            // change the outcome of tests that expect a free name. Deleting a file that is not
            // there does no harm.
            removeAll();
        }
        ~ScopedPresetRemoval() { removeAll(); }
        void removeAll() const
        {
            for (const auto& name : names)
                getPresetsFolder().getChildFile (name).deleteFile();
        }
        juce::StringArray names;
    };
}

class BinauralMonitorControlTests : public juce::UnitTest
{
public:
    BinauralMonitorControlTests() : juce::UnitTest ("BinauralMonitorControl", "engine") {}

    void runTest() override
    {
        // Declared before the tests run, so it is destroyed after the engines they create.
        ScopedGlobalConfigRestore restoreConfig;

        testDispatchAndWakeUp();
        testMeterInterval();
        testRights();
        testOfflineEditor();
        testPresetSelect();
        testSegmentsReceived();
        testSaveNames();
        testSaveWithoutState();
        testDeleteAndCopies();
        testHardwareStatusLog();
        testPostLoadCommand();
        testDeviceListTimeout();
    }

private:
    void testDispatchAndWakeUp()
    {
        beginTest ("Commands wake the engine thread except pings and early stops");
        BinauralMonitor engine;
        engine.initialise (true);

        // stoppedEarly is the expected return value of handle(), which is true when the command
        // ended the handling early. In the table these are the cases that do not wake the engine,
        // apart from the ping, which returns false and does not wake it either.
        struct Case { oscpkt::Message message; bool stoppedEarly; bool wakes; };
        oscpkt::Message currentTimeInt64 ("/VORNAgorvel/control/CurrentTime");
        currentTimeInt64.pushInt64 (12345);
        // The arguments are in the order used by testOfflineEditor(): device type, users, a
        // number, a flag and the maximum of active channels. The type 7 is one the engine does not
        // know, so the start is given up.
        oscpkt::Message unknownDevice ("/Vg/co/OfflineEditor");
        unknownDevice.pushInt32 (7).pushInt32 (4).pushInt32 (1).pushBool (true).pushInt32 (0);
        oscpkt::Message filterTimes ("/VORNAgorvel/control/LogFilterUpdateTimes");
        filterTimes.pushBool (true);

        const Case cases[] = {
            { bareMessage ("/VORNAgorvel/control/Nothing"), false, true },
            { bareMessage ("/Vg/Ping"), false, false },
            { currentTimeInt64, true, false },
            { unknownDevice, true, false },
            { bareMessage ("/VORNAgorvel/control/CopyLogToUSB"), true, false },
            { filterTimes, false, true },
        };

        for (const auto& c : cases)
        {
            // Takes away a wake-up still pending from an earlier command; otherwise it would be
            // counted for this case.
            waitForEngineWakeUp (0);
            const auto what = juce::String (c.message.addressPattern());
            expect (handle (engine, c.message) == c.stoppedEarly, what);
            // A wait of 0 ms just asks whether a wake-up is pending, which is enough because
            // handle() has returned by now.
            expect (waitForEngineWakeUp (0) == c.wakes, what);
        }

        // Switched on by the last case of the table.
        expect (engine.isTimingDiagnosticsOn());
        // The engine was initialised before the loop; the unknown device type in the table cleared
        // the flag.
        expect (! engine.isInitialised(), "an unknown device type only clears the initialised flag");

        beginTest ("A wildcard address is handled by the first text entry it matches: random meters");
        // The pattern fits several commands of this group, and just one of them may run. The stop
        // of the offline editor would fit too, so the test checks that it was not reached.
        oscpkt::Message wildcard ("/Vg/co/*");
        wildcard.pushBool (true);
        handle (engine, wildcard);
        expect (engine.getMeterUpdater().isRandomMeters());
        // Had the wildcard run the stop command, this flag would be off, as testRights() shows.
        expect (engine.isOfflineEditor(), "not the offline editor stop");
        handle (engine, bareMessage ("/Vg/co/RandomMeters"));
        expect (! engine.getMeterUpdater().isRandomMeters(), "no argument switches them off");

        LogCapture log;
        oscpkt::Message off ("/VORNAgorvel/control/LogFilterUpdateTimes");
        off.pushBool (false);
        handle (engine, off);
        expect (! engine.isTimingDiagnosticsOn());
        expect (log.getLines().contains ("CRITICAL: LogTimes set to OFF"));
    }

    void testMeterInterval()
    {
        beginTest ("The meter interval is set by text match, clamped to 10 ms, and reported");
        BinauralMonitor engine;

        struct Case { const char* address; int value; int expected; };
        // An address with an extra X and a wildcard are accepted too, since the address is matched
        // as text. Values of 0 and -5 are raised to 10, the smallest interval. The last case
        // leaves 40 ms, which the query below relies on.
        const Case cases[] = {
            { "/VORNAgorvel/control/meterUpdateRate", 120, 120 },
            { "/VORNAgorvel/control/meterUpdateRateX", 90, 90 },
            { "/VORNAgorvel/control/meterUpdateRate", 0, 10 },
            { "/VORNAgorvel/control/meterUpdateRate", -5, 10 },
            { "/VORNAgorvel/control/meter*", 40, 40 },
        };

        for (const auto& c : cases)
        {
            LogCapture log;
            oscpkt::Message m (c.address);
            m.pushInt32 (c.value);
            handle (engine, m);
            expectEquals (engine.getMeterInterval(), c.expected, c.address);
            // The engine and its meter updater each report an interval, and the two must agree
            // after each change.
            expectEquals (engine.getMeterUpdater().getInterval(), c.expected, c.address);
            expect (log.getLines().contains ("INFO: Meter updates at " + juce::String (c.expected) + " ms"), c.address);
        }

        LogCapture log;
        oscpkt::Message asFloat ("/VORNAgorvel/control/meterUpdateRate");
        // If the float were taken as a new value, 5 would be raised to 10 ms. The interval staying
        // at 40 shows that the message is treated as a question.
        asFloat.pushFloat (5.0f);
        handle (engine, asFloat);
        expectEquals (engine.getMeterInterval(), 40, "a float only asks");
        expect (log.getLines().contains ("INFO: Meter updates at 40 ms"));
    }

    void testRights()
    {
        beginTest ("Changing commands from other computers are refused; queries are answered");
        BinauralMonitor engine;
        // Set directly, without starting an editor, so that there is something for the stop
        // command to switch off.
        engine.setOfflineEditor (true);

        LogCapture log;
        handle (engine, bareMessage ("/Vg/co/stopOfflineEditor"), remoteSource);
        expect (engine.isOfflineEditor());
        expectEquals (log.countStartingWith ("Warning: Refused /Vg/co/stopOfflineEditor from 192.168.1.20"), 1);

        oscpkt::Message rate ("/VORNAgorvel/control/meterUpdateRate");
        rate.pushInt32 (500);
        handle (engine, rate, remoteSource);
        // 75 ms is the interval of an engine that nobody has changed, so the 500 was not taken.
        expectEquals (engine.getMeterInterval(), 75);

        // The test command runs what the application registered, asserting on failures;
        // from another computer it runs nothing.
        std::vector<bool> runs;
        BinauralMonitor::setUnitTestRun ([&runs] (bool assertOnFailure) { runs.push_back (assertOnFailure); });
        handle (engine, bareMessage ("/Vg/co/UnitsTests"), remoteSource);
        expectEquals (log.countStartingWith ("Warning: Refused /Vg/co/UnitsTests from 192.168.1.20"), 1);
        handle (engine, bareMessage ("/Vg/co/UnitsTests"));
        // A single run shows that the refused remote command did not reach the callback, and the
        // stored value that it was asked to assert on failures.
        expect (runs.size() == 1 && runs[0]);
        // The callback is shared by all engines and refers to the local vector, so it must be
        // removed before the vector goes. The next command then finds no tests to run.
        BinauralMonitor::setUnitTestRun ({});
        handle (engine, bareMessage ("/Vg/co/UnitsTests"));
        expectEquals (log.countStartingWith ("DEBUG: No unit tests to run in this program"), 1);

        // The users go only once the state lock is free: the filter cycle holds it while it
        // works on them. Stopped, the clock lets the command wait however long the holder
        // takes to let go; the holder's pause only gives the command time to come.
        {
            const ScopedFrozenClock clock;
            // Gives the engine users, so that their removal can be seen.
            engine.getUserList().setChannelAndMixCount (8, 2);
            std::atomic<bool> held { false };
            // -1 means not read yet. The check after the join accepts only a count above 0, so a
            // thread that did not get that far fails the test as well.
            std::atomic<int> usersWhileHeld { -1 };
            std::thread cycle ([&]
            {
                const juce::GenericScopedLock<RscCriticalSection> state (engine.getStateLock());
                // Set once the lock is held, so that the command below is sure to come while the
                // state is locked.
                held = true;
                juce::Thread::sleep (300);
                // Read at the end of the pause and still under the lock: a stop that did not wait
                // for the lock would have removed the users by now.
                usersWhileHeld = engine.getUserList().size();
            });
            while (! held)
                juce::Thread::yield();

            handle (engine, bareMessage ("/Vg/co/stopOfflineEditor"));
            // The count is stored by the other thread, so it is read after the join.
            cycle.join();
            expect (usersWhileHeld.load() > 0, "users kept while the state lock is held");
        }
        expect (! engine.isOfflineEditor());
        expect (log.getLines().contains ("CRITICAL: OfflineEditor Stopped"));
        expectEquals (engine.getUserList().size(), 0);

        // A client still building its segments holds the users past the stop's first try (the
        // clock passes that try's limit while it waits): the stop tries again once the client
        // has let go, so that no mix of the editor is left behind to be announced.
        {
            const ScopedFrozenClock clock;
            engine.getUserList().setChannelAndMixCount (8, 2);
            LogCapture timeouts;
            // The timeout line from the user list is the sign that the first try to remove the
            // users has ended without success.
            const auto gaveUp = [&] { return timeouts.countStartingWith ("CRITICAL: Timeout: RscUserList.cpp") > 0; };
            std::atomic<bool> held { false };
            std::thread client ([&]
            {
                // Held until the lambda returns, which is after the timeout has been seen; the
                // next try can then succeed.
                const RscUserList::UsersHold hold (&engine.getUserList());
                held = true;
                waitUntil ([&]
                {
                    // The clock is stopped, so the command's wait ends only if it is moved here.
                    // It moves on at every poll, because the command may start to wait after the
                    // first step.
                    VornaTime::advanceForTesting (2500);
                    return gaveUp();
                });
            });
            while (! held)
                juce::Thread::yield();

            handle (engine, bareMessage ("/Vg/co/stopOfflineEditor"));
            client.join();
            // Makes sure that the case really happened: without the timeout, the empty user list
            // would say nothing about a second try.
            expect (gaveUp(), "the stop's first try met the busy client");
            expectEquals (engine.getUserList().size(), 0, "the users go once the client lets go");
            expectEquals (timeouts.countStartingWith ("ERROR: The offline editor's mixes could not be removed"), 0);
        }
    }

    void testOfflineEditor()
    {
        beginTest ("The offline editor starts with the requested model and counts");
        BinauralMonitor engine;

        // A request for 10 active channels comes out as 24, while 40 is taken as it is.
        struct Case { int deviceType, users, maxActive, expectedActive; };
        const Case cases[] = { { 5000, 8, 10, 24 }, { 5000, 8, 40, 40 } };

        for (const auto& c : cases)
        {
            LogCapture log;
            oscpkt::Message start ("/Vg/co/OfflineEditor");
            start.pushInt32 (c.deviceType).pushInt32 (c.users).pushInt32 (1).pushBool (true).pushInt32 (c.maxActive);
            // False means that the start was carried through, unlike the unknown device type in
            // testDispatchAndWakeUp(), which is stopped early.
            expect (! handle (engine, start));

            // Fetched anew in each round, as the start sets the configuration for the requested
            // model.
            auto* config = engine.getDeviceConfig();
            expect (config != nullptr && config->getDeviceType() == c.deviceType);
            if (config == nullptr)
                continue;

            expectEquals (config->getMaxActiveChannels(), c.expectedActive);
            expect (engine.isOfflineEditor() && engine.isInitialised());
            // The counts are compared with the totals of the configuration, not with the 8 users
            // asked for, because the user list has to fit the model.
            expectEquals (engine.getUserList().getNumMixes(), config->getTotalNumberOfUsers());
            expectEquals (engine.getUserList().getNumInputs(), config->getTotalNumberOfInputs());
            expect (log.getLines().contains ("CRITICAL: OfflineEditor Started"));
        }
    }

    // The blocks share one engine and build on each other: the first saves the show that is then
    // selected, and the last needs the two mixes set up here.
    void testPresetSelect()
    {
        beginTest ("Selecting a show resets to defaultOFF first, then loads it as a job");
        ScopedPresetRemoval files ({ "SelectTest.VORNAshow" });
        BinauralMonitor engine;
        engine.initialise (true);
        engine.getUserList().setChannelAndMixCount (8, 2);

        // Creates the show to be selected, so the file has the format that the engine itself
        // writes.
        handle (engine, makePresetSaveMessage ("SelectTest", true));
        expect (waitForJobs (engine), "the save job ends");
        expect (getPresetsFolder().getChildFile ("SelectTest.VORNAshow").existsAsFile());
        expectEquals (engine.getActivePresetName(), juce::String ("SelectTest"));

        {
            LogCapture log;
            handle (engine, makePresetSelectMessage ("SelectTest"));
            expect (waitForJobs (engine), "the load job ends");

            const auto values = progressValues (log);
            // 5 and 10 come from the select, then 5, 100 and 101 from the reset, the same three
            // values that a select of defaultOFF gives on its own below. The 20 belongs to the
            // loading of the file, so its place after 101 proves the order.
            const juce::Array<float> expectedStart { 5.0f, 10.0f, 5.0f, 100.0f, 101.0f, 20.0f };
            // Only the start is compared, but at least one more value must follow, which shows
            // that the load went on.
            bool startsRight = values.size() > expectedStart.size();
            for (int i = 0; startsRight && i < expectedStart.size(); ++i)
                startsRight = approximatelyEqual (values[i], expectedStart[i]);
            expect (startsRight, valuesText (values));
            expect (log.getLines().contains ("INFO: Loading: " + getPresetsFolder().getChildFile ("SelectTest.VORNAshow")
                                                                  .getFullPathName()));
        }

        beginTest ("Selecting a built-in default resets the mix and reads no file");
        {
            LogCapture log;
            handle (engine, makePresetSelectMessage ("defaultOFF"));
            expect (waitForJobs (engine), "the reset job ends");
            const auto values = progressValues (log);
            expectEquals (valuesText (values), juce::String ("5 100 101"));
            expectEquals (log.countStartingWith ("INFO: Loading: "), 0);
            // A built-in default is not a stored show, so the name of the show selected before
            // must not remain.
            expect (engine.getActivePresetName().isEmpty());
        }

        beginTest ("A select of a name that matches nothing reports it to the applications");
        {
            LogCapture log;
            handle (engine, makePresetSelectMessage ("NoSuchShow"));
            // The name is reported with the extension xml, although the select gave none.
            expect (log.getLines().contains ("ERROR: File not found: NoSuchShow.xml"));
        }

        beginTest ("Audio files of a show's name label its channels, never while another thread holds a mix's channels");
        {
            ScopedPresetRemoval labelFiles ({ "LabelTune-2-Bass.wav" });
            // The name is made of the show, the channel number and the label: channel 2 of
            // LabelTune becomes "Bass". The content is no real audio, as the label is taken from
            // the file name.
            getPresetsFolder().getChildFile ("LabelTune-2-Bass.wav").replaceWithText ("RIFF");
            // The user index starts at 0, while the channel is looked up by its number. The user
            // must exist; a missing channel gives a text that matches no expected label.
            const auto nameOf = [&engine] (int user)
            {
                auto* channel = engine.getUserList().getUser (user)->getChannelSettingsList().getChannelByNumber (2);
                return channel != nullptr ? channel->getChannelName() : juce::String ("(no channel)");
            };
            const auto before = nameOf (0);

            {
                LogCapture log;
                {
                    // A reader of mix 0's channels: the label for it waits, then gives up.
                    const LockHolder reader (engine.getUserList().getUser (0)->getChannelSettingsList().getListLock());
                    handle (engine, makePresetSelectMessage ("LabelTune"));
                    expect (waitForJobs (engine), "the select ends");
                }
                // Checked after the reader has let go, so a label that was merely late would be
                // noticed too.
                expectEquals (nameOf (0), before, "no name is replaced under a reader");
                // Giving up on mix 0 must not keep the label from the other mix.
                expectEquals (nameOf (1), juce::String ("Bass"));
                expectEquals (log.countStartingWith ("INFO: Timeout: BinauralMonitorPresets.cpp"), 1);
            }

            // The same select without a reader labels mix 0, so it was the lock that prevented it
            // before.
            handle (engine, makePresetSelectMessage ("LabelTune"));
            expect (waitForJobs (engine), "the select ends");
            expectEquals (nameOf (0), juce::String ("Bass"));
        }
    }

    void testSegmentsReceived()
    {
        beginTest ("Segments arriving out of order become a preset; an existing name gets the next free one");
        ScopedPresetRemoval files ({ "Seg.VORNAshow", "Seg2.VORNAshow", "Seg3.VORNAshow" });
        BinauralMonitor engine;

        const juce::String content ("<BinauralMonitorSettings Name=\"Seg\"/>");
        // Sends the chosen segments of the content in the given order. Segments with the same key
        // belong to one transfer, so a test starts a new one by changing the key while the show
        // name stays the same.
        const auto sendAll = [&] (const char* key, std::initializer_list<int> order)
        {
            const int count = 3;
            // Rounded up, so that three pieces cover the whole text: 37 characters give (37 + 2) /
            // 3 = 13, and the pieces have 13, 13 and 11. substring() stops at the end of the text
            // for the last one.
            const int size = (content.length() + count - 1) / count;
            for (auto index : order)
            {
                const auto piece = content.substring (index * size, (index + 1) * size);
                oscpkt::Message m ("/VORNAgorvel/control/presetSeg");
                // The index counts from 0, and the count tells the receiver when the preset is
                // complete. The name arrives with the extension xml, but the file is stored as a
                // VORNAshow.
                m.pushStr ("Seg.xml").pushBlob (piece.toRawUTF8(), (size_t) piece.getNumBytesAsUTF8())
                    .pushInt32 (index).pushInt32 (count).pushStr (key).pushBool (false);
                handle (engine, m);
            }
        };

        // The last segment comes first, so the pieces must be put together by their index and not
        // in the order they arrive.
        sendAll ("keyA", { 2, 0, 1 });
        expectEquals (getPresetsFolder().getChildFile ("Seg.VORNAshow").loadFileAsString(), content);

        sendAll ("keyB", { 1, 2, 0 });
        expectEquals (getPresetsFolder().getChildFile ("Seg2.VORNAshow").loadFileAsString(), content);
        expectEquals (getPresetsFolder().getChildFile ("Seg.VORNAshow").loadFileAsString(), content);
        // Completed transfers are removed from the list, so both keys are gone.
        expectEquals (engine.getPresetTransfers().size(), 0);

        LogCapture log;
        // Segment 2 is left out. Seg and Seg2 are taken, so Seg3 is the name under which a preset
        // written too early would appear.
        sendAll ("keyC", { 0, 1 });
        expect (! getPresetsFolder().getChildFile ("Seg3.VORNAshow").exists(), "incomplete");
        expectEquals (engine.getPresetTransfers().size(), 1);
        expect (log.getLines().contains ("INFO: Received part 2 of 3 from keyC"));
    }

    void testSaveNames()
    {
        beginTest ("Saves of default names are refused; a name with markers is cleaned");
        ScopedPresetRemoval files ({ "MyShow.VORNAshow" });
        BinauralMonitor engine;
        engine.initialise (true);

        // The check for default names ignores case and needs just the start of the name. "(USB)"
        // is refused like the empty name, because nothing is left of it once the marker is
        // removed.
        for (auto* name : { "default2", "DEFAULTshow", "", "(USB)" })
        {
            LogCapture log;
            handle (engine, makePresetSaveMessage (name, true));
            expectEquals (log.countStartingWith ("ERROR: saving preset 1 "), 1, name);
            // A refused save still runs its progress up to 100, so an application showing it does
            // not wait for an end that never comes. All of it is logged by the time handle()
            // returns.
            expectEquals (valuesText (progressValues (log)), juce::String ("5 6 6.5 99 100"), name);
        }

        // The marker and the spaces are taken out, which leaves "MyShow" as both the file name and
        // the active preset name.
        handle (engine, makePresetSaveMessage ("My Show (USB)", true));
        expect (waitForJobs (engine), "the save job ends");
        expect (getPresetsFolder().getChildFile ("MyShow.VORNAshow").existsAsFile());
        expectEquals (engine.getActivePresetName(), juce::String ("MyShow"));
    }

    void testSaveWithoutState()
    {
        beginTest ("A save that cannot take the engine's state leaves the stored show as it was");
        ScopedPresetRemoval files ({ "Stored.VORNAshow" });
        const auto stored = getPresetsFolder().getChildFile ("Stored.VORNAshow");
        stored.getParentDirectory().createDirectory();
        // A text that the engine would not write itself, so any replacement of the file shows.
        stored.replaceWithText ("<old/>");

        BinauralMonitor engine;
        engine.initialise (true);

        // Another thread holds the state for longer than a save waits for it; it moves the
        // clock past the save's wait, which then gives up at once.
        LogCapture log;
        {
            // Held during the handling of the command and released before the jobs are waited for.
            const LockHolder holder (engine.getStateLock());
            handle (engine, makePresetSaveMessage ("Stored", true));
        }
        expect (waitForJobs (engine), "the save's jobs end");

        expectEquals (log.countStartingWith ("ERROR: saving preset 1 Stored.VORNAshow BM Lock failed"), 1);
        // The old show must survive a save that has no state to write, so the file may not be
        // opened for writing before the state has been taken.
        expectEquals (stored.loadFileAsString(), juce::String ("<old/>"), "the stored show is not replaced");
        expectEquals (progressValues (log).getLast(), 100.0f, "the save ends its progress");
    }

    void testDeleteAndCopies()
    {
        beginTest ("A delete needs confirmation and touches only the presets folder");
        {
            ScopedPresetRemoval files ({ "Gone.VORNAshow", "Kept.xml" });
            BinauralMonitor engine;
            const auto gone = getPresetsFolder().getChildFile ("Gone.VORNAshow");
            const auto kept = getPresetsFolder().getChildFile ("Kept.xml");
            // The same file name one folder up, which is where "../Gone" would lead if the path in
            // the name were followed.
            const auto outside = getPresetsFolder().getParentDirectory().getChildFile ("Gone.VORNAshow");
            for (const auto& file : { gone, kept, outside })
                file.replaceWithText ("<x/>");

            const auto remove = [&engine] (bool confirmed, const char* name)
            {
                oscpkt::Message m ("/VORNAgorvel/control/presetDelete");
                m.pushBool (confirmed).pushStr (name);
                handle (engine, m);
            };

            // Neither a delete without confirmation nor one with an empty name may remove
            // anything.
            remove (false, "Kept");
            remove (true, "");
            expect (kept.existsAsFile());

            // The folder part before the name and the time in brackets after it are dropped, so
            // "Gone" is looked for in the presets folder.
            remove (true, "../Gone*[2020-03-05T14:22:10.123+01:00]");
            expect (! gone.exists(), "the presets folder's file is deleted");
            expect (outside.existsAsFile(), "nothing outside the presets folder is deleted");

            // This show is stored as xml, so a delete finds that extension as well as VORNAshow.
            remove (true, "Kept");
            expect (! kept.exists());
            // Lies outside the presets folder, where ScopedPresetRemoval does not reach.
            outside.deleteFile();
        }

        beginTest ("A copy to the USB medium never replaces a show there");
        {
            ScopedPresetRemoval files ({ "Take1.VORNAshow" });
            BinauralMonitor engine;
            // The copy goes to the folder that this helper finds, so the test puts the show of the
            // same name there beforehand.
            const auto usb = findTempFolderWithSpace();
            usb.createDirectory();
            getPresetsFolder().getChildFile ("Take1.VORNAshow").replaceWithText ("<new/>");
            usb.getChildFile ("Take1.VORNAshow").replaceWithText ("<old/>");

            oscpkt::Message m ("/VORNAgorvel/control/presetCopyToUSB");
            // The name comes with a time in brackets, as a list of shows would give it; it is cut
            // off before the file is looked for.
            m.pushStr ("Take1*[2021-01-01T00:00:00.000Z]");
            handle (engine, m);

            expectEquals (usb.getChildFile ("Take1.VORNAshow").loadFileAsString(), juce::String ("<old/>"));
            // The copy gets the next free name with an underscore, Take1_2, unlike a received
            // preset, which becomes Seg2.
            expectEquals (usb.getChildFile ("Take1_2.VORNAshow").loadFileAsString(), juce::String ("<new/>"));
            for (auto* name : { "Take1.VORNAshow", "Take1_2.VORNAshow" })
                usb.getChildFile (name).deleteFile();
        }
    }

    void testHardwareStatusLog()
    {
        beginTest ("The hardware status log is rewritten with the time and the status, CR LF line ends");
        BinauralMonitor engine;
        engine.initialise (true);
        const auto file = getLogFile ("HardwareStatus.log");
        file.getParentDirectory().createDirectory();
        // Old text in the file tells a rewrite from an append.
        file.replaceWithText ("old content");

        handle (engine, bareMessage ("/Vg/co/UpdateHardwareStatusLog"));
        const auto text = file.loadFileAsString();
        expect (! text.contains ("old content"));
        // An empty line separates the time from the XML of the status.
        expect (text.contains ("\r\n\r\n<?xml"), text.substring (0, 80));
        // Once all CR LF pairs are removed, a line feed that is left over would have stood without
        // its CR.
        expect (! text.replace ("\r\n", "").containsChar ('\n'), "every line ends with CR LF");
        expect (text.contains ("<Status"), text);
    }

    void testPostLoadCommand()
    {
        beginTest ("A command given with a select reaches the engine itself after the reset to defaults");
        BinauralMonitor engine;
        engine.initialise (true);
        // The other tests of this class leave the engine unstarted; here the command has to come
        // back to a running engine.
        engine.start();

        auto select = makePresetSelectMessage ("defaultOFF");
        // The text after the prefix is a whole command: the address, the type b and the value 1.
        // It does the same as the message with a true argument in testDispatchAndWakeUp().
        select.pushStr ("OSC_POST_SEND:/VORNAgorvel/control/LogFilterUpdateTimes b 1");
        handle (engine, select);

        // The command runs some time after handle() has returned, so its effect is polled for
        // instead of being checked once.
        expect (waitUntil ([&engine] { return engine.isTimingDiagnosticsOn(); }), "the command after the load has run");
        engine.stop();
    }

    void testDeviceListTimeout()
    {
        beginTest ("A preset command whose device list stays locked ends without answer or wake-up");
        BinauralMonitor engine;
        LogCapture log;
        {
            // The writer moves the clock past the command's wait, which then gives up at once.
            const LockHolder writer (engine.getDeviceList()->getLock());
            // Clears a wake-up that may be pending, so that the check below sees just what this
            // command does.
            waitForEngineWakeUp (0);
            // True means stopped early, which is why the engine is not woken either.
            expect (handle (engine, makePresetSelectMessage ("Anything")));
            expect (! waitForEngineWakeUp (0));
        }
        expectEquals (log.countStartingWith ("CRITICAL: Timeout: BinauralMonitorPresets.cpp:"), 1);
        // The command gives up before its first progress value, so no application sees a progress
        // that does not end.
        expectEquals (log.countStartingWith ("INFO: Progress: "), 0);
    }
};

// Adds the test to JUCE's list by being constructed; nothing else refers to it.
static BinauralMonitorControlTests binauralMonitorControlTests;
