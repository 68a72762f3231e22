/*
 * Checks an engine's life cycle: construction, initialisation, start and stop, along with its
 * configuration, filter catalogue, status report and unit name. Construction binds a port and
 * registers handlers, initialise() builds the catalogue and sizes the mixes from the
 * configuration, and start() brings up the threads. The sample rate, the global configuration and
 * the single instance belong to the process, not to one engine, so blocks that change them put
 * them back for the tests that follow.
 */
#include "EngineTestSupport.h"
#include "TestHelpers.h"
#include "engine/BinauralMonitor.h"
#include "hardware/VornaGorvelHardwareControl.h"
#include "messaging/CodeTexts.h"
#include "server/RscOSCDeviceListAdvanced.h"

class BinauralMonitorTests : public juce::UnitTest
{
public:
    BinauralMonitorTests() : juce::UnitTest ("BinauralMonitorFilters", "engine") {}

    void runTest() override
    {
        beginTest ("initialising builds the filter catalogue at 48 kHz, once");
        {
            BinauralMonitor engine;
            // Construction alone builds no catalogue; that is left to initialise().
            expect (engine.getHrtfCatalogue() == nullptr);

            LogCapture log;
            engine.initialise (true);
            expect (log.getLines().contains ("DEBUG: Initializing HRTF list"));
            auto* catalogue = engine.getHrtfCatalogue();
            expect (catalogue != nullptr);
            expectEquals (catalogue->getSampleRateKHz(), 48);

            // The same pointer must come back: rebuilding the catalogue would invalidate the one
            // already handed out.
            engine.initialise (true);
            expect (engine.getHrtfCatalogue() == catalogue, "an initialised engine is not initialised again");
        }

        beginTest ("a sample-rate change is stored and logged once");
        {
            const int before = getEngineSampleRate();
            expectEquals (before, 48000);

            LogCapture log;
            // The second call reports a rate that is already stored, so it must add no further log
            // line.
            noteSampleRateChange (44100);
            noteSampleRateChange (44100);
            expectEquals (getEngineSampleRate(), 44100);
            expectEquals (log.countContaining ("INFO: Seems SR changed to 44100"), 1);

            // The rate is shared by the whole process, and later blocks expect to start from
            // 48000.
            noteSampleRateChange (before);
            expectEquals (getEngineSampleRate(), before);
        }

        testInstance();
        testConstruction();
        testInitialisation();
        testReportAndUnitName();
        testStartAndStop();
    }

private:
    void testInstance()
    {
        beginTest ("one engine per process: the same object, none after deletion, and the rate rule on its catalogue");
        {
            // The instance is created on the first call, and the test deletes it itself further
            // down.
            auto* engine = BinauralMonitor::getInstance();
            expect (engine != nullptr);
            expect (BinauralMonitor::getInstance() == engine);

            engine->initialise (true);
            const int before = getEngineSampleRate();

            // engine rate in Hz -> catalogue rate in kHz
            const int cases[][2] = { { 44100, 44 }, { 96000, 48 }, { 32000, 44 }, { 88200, 48 }, { 45400, 44 }, { 46000, 48 } };
            // The catalogue knows two rates, and the switch lies between 45400 and 46000 Hz. It is
            // a plain threshold: 88200 gives 48 although it is twice 44100, and 32000 gives 44.
            for (auto& c : cases)
            {
                noteSampleRateChange (c[0]);
                // The catalogue is fetched anew in each round, so the check does not rely on the
                // object surviving a rate change.
                expectEquals (engine->getHrtfCatalogue()->getSampleRateKHz(), c[1], juce::String (c[0]) + " Hz");
            }

            // Restored while the engine still exists, so engine and process agree on the rate
            // before the deletion.
            noteSampleRateChange (before);

            delete engine;
            // Late callers during shutdown get null instead of a fresh engine, so code that uses
            // getInstance() has to allow for null.
            expect (BinauralMonitor::getInstance() == nullptr, "a deleted engine is not created again");
            expect (BinauralMonitor::getInstance() == nullptr);

            // Lifts the block set by the deletion; without this, later tests in the same process
            // would get no instance.
            BinauralMonitor::allowNewInstanceForTesting();
        }
    }

    void testConstruction()
    {
        beginTest ("construction binds the receive port, logs it, registers the handlers and starts nothing");
        {
            // Has to be probed before the engine is built, since the engine itself takes the port.
            const bool portFree = findFreeUdpPort (OSCServer::enginePort, OSCServer::enginePort + 1) == OSCServer::enginePort;

            // Created before the engine because the lines checked below are written by its
            // constructor.
            LogCapture log;
            BinauralMonitor engine;
            const int port = engine.getOscServer().getPort();

            expect (log.getLines().contains ("DEBUG: BinauralMonitor listening on Port " + juce::String (port)));
            expect (log.getLines().contains ("DEBUG: Meter updates at 75 ms"));
            expectEquals (getEnginePort(), port);
            // Another program or test may hold the usual port, and the engine then listens on a
            // different one. The fixed number is therefore checked only if the port was free.
            if (portFree)
                expectEquals (port, 9110);

            // Handlers are registered during construction, so they are in place before the server
            // thread can deliver a message.
            expect (engine.getOscServer().holdsHandler (engine.getDeviceList()));
            expect (engine.getOscServer().holdsHandler (&engine));
            expectEquals (engine.getAddressPrefixes().joinIntoString (" "),
                          juce::String ("/VORNAgorvel/control/ /VORNAgorvel/convolver/ /Vg/co/"));

            expect (! engine.isThreadRunning());
            expect (! engine.getOscServer().isServerRunning());
            expect (! engine.getMeterUpdater().isThreadRunning());
            expect (! engine.getAutoSaver().isThreadRunning());
            // The user list exists but is empty; its size comes from the configuration during
            // initialisation.
            expectEquals (engine.getUserList().size(), 0);
            expect (engine.getConvolver() == nullptr);
            // Compares addresses: the device list refers to the engine's own user list and does
            // not keep a second one.
            expect (engine.getDeviceList()->getUserList() == &engine.getUserList());

            // The application's own unit type gets its hardware layer at once.
            expect (engine.getHardwareControl() != nullptr);
            expect (engine.getHardwareControl()->areMessagesEnabled());
            expect (engine.getOscServer().holdsHandler (engine.getHardwareControl()));
        }
    }

    void testInitialisation()
    {
        beginTest ("initialisation sizes the mix model from the configuration and writes the counts back");
        {
            const ScopedGlobalConfigRestore restore;
            auto config = std::make_unique<EngineTestConfig> (3, 6);
            // Ownership moves to the engine below; this pointer stays valid as long as the engine
            // keeps the configuration.
            auto* raw = config.get();

            BinauralMonitor engine;
            engine.setDeviceConfig (std::move (config));

            LogCapture log;
            // The argument true selects the offline editor, which gets no convolution host.
            engine.initialise (true);

            expect (engine.isInitialised());
            expect (engine.isOfflineEditor());
            expect (engine.getConvolver() == nullptr, "the offline editor has no convolution host");
            expectEquals (engine.getUserList().size(), 3);
            expectEquals (engine.getUserList().getNumInputs(), 6);
            // Read from the configuration, not from the engine: initialisation stores the counts
            // it used there.
            expectEquals (raw->getIntValue ("NumberOfUsers"), 3);
            expectEquals (raw->getIntValue ("NumberOfInputs"), 6);
            expect (raw->getBoolValue ("EQenabled"));
            expectEquals (raw->getIntValue ("SRMode"), 1);
            expect (log.getLines().contains (getDeviceTypeName (200) + " 200 - 1 with 3 user with 6 inputs at 1x SR with enabled EQs."));
            expect (engine.getUnitName().isNotEmpty());
            expect (getGlobalDeviceConfig() == raw, "the engine's configuration is the process-wide one");
            // On Linux beside the application's own data.
            const auto dataFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("VORNAworks");
            // The autosave and its backup lie in separate folders under different file names.
            expectEquals (engine.getAutosaveFile().getFullPathName(), dataFolder.getChildFile ("Autosave1/autosave.xml").getFullPathName());
            expectEquals (engine.getBackupFile().getFullPathName(), dataFolder.getChildFile ("Autosave2/autosave1.xml").getFullPathName());
        }

        beginTest ("autosaves of the earlier place are moved once; a newer file in the new place stays");
        {
            ScopedTempFolder temp;
            const auto from = temp.get().getChildFile ("Application Support/VORNAworks");
            const auto to = temp.get().getChildFile ("VORNAworks");
            // Creates the parent folder first and returns false if either step fails, so a broken
            // setup shows up in the expectations.
            const auto write = [] (const juce::File& file, const char* text)
            {
                return file.getParentDirectory().createDirectory() && file.replaceWithText (text);
            };
            expect (write (from.getChildFile ("Autosave1/autosave.xml"), "old first"));
            expect (write (from.getChildFile ("Autosave1/autosave.snp"), "old snapshots"));
            expect (write (from.getChildFile ("Autosave2/autosave1.xml"), "old second"));
            // The same file exists in both places; the one in the new place must win.
            expect (write (to.getChildFile ("Autosave2/autosave1.xml"), "newer second"));

            LogCapture log;
            BinauralMonitor::moveEarlierAutosaves (from, to);
            expectEquals (to.getChildFile ("Autosave1/autosave.xml").loadFileAsString(), juce::String ("old first"));
            expectEquals (to.getChildFile ("Autosave1/autosave.snp").loadFileAsString(), juce::String ("old snapshots"));
            expectEquals (to.getChildFile ("Autosave2/autosave1.xml").loadFileAsString(), juce::String ("newer second"));
            // Both files of "Autosave1" were moved, so its folder is removed. "Autosave2" still
            // holds the file that was not moved, and deleting that folder would lose it.
            expect (! from.getChildFile ("Autosave1").exists(), "the emptied folder goes");
            expect (from.getChildFile ("Autosave2/autosave1.xml").exists(), "the file not moved stays");
            expectEquals (log.countStartingWith ("INFO: Engine autosaves moved from "), 1);

            // The file left behind is still blocked by the newer one, so a second run moves
            // nothing and logs nothing.
            BinauralMonitor::moveEarlierAutosaves (from, to);
            expectEquals (log.countStartingWith ("INFO: Engine autosaves moved from "), 1, "nothing more to move");
        }

        beginTest ("pause and filter length from the configuration, kept inside what the engine can use");
        {
            struct Case { const char* property; int value, expected; };
            const Case cases[] = {
                { "BinauralMonitorMinPause", 0, 1 }, { "BinauralMonitorMinPause", -4, 1 },
                { "BinauralMonitorMinPause", 1, 1 }, { "BinauralMonitorMinPause", 7, 7 },
                // the direction filters always write 64 taps, so shorter buffers are refused
                { "FilterLength", 16, 64 }, { "FilterLength", 64, 64 }, { "FilterLength", 128, 128 },
            };

            // Both values are taken up during initialisation, so each case gets a new engine and
            // configuration. A pause of -4 becomes 1, a filter length of 16 becomes 64, and values
            // within the limits pass unchanged.
            for (auto& c : cases)
            {
                const ScopedGlobalConfigRestore restore;
                auto config = std::make_unique<EngineTestConfig> (1, 2);
                // Set before the configuration is handed over, because the local pointer is empty
                // after the move.
                config->setValue (c.property, c.value);

                BinauralMonitor engine;
                engine.setDeviceConfig (std::move (config));
                engine.initialise (true);
                // A case sets one property, so the matching getter is chosen by its name.
                const int actual = juce::String (c.property) == "FilterLength" ? engine.getFilterLength() : engine.getPause();
                expectEquals (actual, c.expected, juce::String (c.property) + " " + juce::String (c.value));
            }
        }

        beginTest ("a repeated initialisation replaces the catalogue, keeps the host, and a new configuration is bound first");
        {
            EngineFixture fixture (2, 4);
            auto& engine = *fixture.engine;
            // Unlike an engine initialised only as an offline editor, the fixture's engine already
            // has a host, which has to survive the second initialisation.
            auto* host = engine.getConvolver();
            auto* firstCatalogue = engine.getHrtfCatalogue();
            juce::ignoreUnused (firstCatalogue);

            auto replacement = std::make_unique<EngineTestConfig> (4, 8);
            auto* raw = replacement.get();
            engine.setDeviceConfig (std::move (replacement));
            // Engine, user list and hardware layer all point to the new configuration before
            // initialise() runs. One still holding the old pointer would be left with an object
            // the engine has replaced.
            expect (engine.getDeviceConfig() == raw);
            expect (engine.getUserList().getDeviceConfig() == raw, "the user list follows the new configuration");
            expect (engine.getHardwareControl()->getDeviceConfig() == raw, "so does the hardware layer");

            // Needed because initialise() does nothing on an engine that is already initialised.
            engine.clearInitialised();
            engine.initialise (true);
            expect (engine.getHrtfCatalogue() != nullptr);
            expect (engine.getConvolver() == host, "an existing host is kept");
            // Four users from the replacement, where the fixture started with two.
            expectEquals (engine.getUserList().size(), 4);
            expect (fixture.updateAll(), "the new catalogue and buffers are usable at once");
        }
    }

    void testReportAndUnitName()
    {
        beginTest ("the status report changes once per change and carries the offline flag");
        {
            BinauralMonitor engine;
            engine.initialise (true);
            // The test runs the report's turns itself.
            expect (engine.getHardwareControl()->getStatusPool().removeJob (&engine, true, generousWaitMs),
                    "the report's job leaves the hardware layer's pool");

            // Performs one turn of the report by hand: marks it due, runs the job and returns a
            // copy. This works only because the job has been taken out of the pool, where it could
            // otherwise run at the same time.
            const auto publish = [&engine]
            {
                engine.makeDue();
                engine.runJob();
                return engine.getReportCopy();
            };

            auto report = publish();
            expect (report != nullptr && report->getStringAttribute ("IsOfflineEditor") == "1");
            expect (report != nullptr && report->getChildByName ("Devices") != nullptr);
            // With the state unchanged updateReport() returns false, so a caller can tell that
            // there is nothing new to publish.
            expect (! engine.updateReport(), "nothing changed");

            engine.setOfflineEditor (false);
            report = publish();
            expect (report != nullptr && report->getStringAttribute ("IsOfflineEditor") == "0");
            // Two calls of publish() make two runs; the direct call of updateReport() in between
            // does not count.
            expectEquals (engine.getRunCount(), 2);
        }

        beginTest ("a new unit name reaches the device list and schedules one broadcast; the same name does nothing");
        {
            BinauralMonitor engine;
            auto* list = engine.getDeviceList();
            auto& pending = list->getPendingUserListBroadcast();
            // take() returns the pending flags and clears them. Emptying them first means that the
            // next take() shows what setUnitName() scheduled.
            pending.take();

            engine.setUnitName ("Stage Left");
            // One change of name asks for four kinds of message at once, collected in a single
            // pending broadcast.
            const auto flags = pending.take();
            expect (flags.sendUserInfo && flags.sendUserList && flags.sendSnapshotList && flags.sendAllUserMessages);

            engine.setUnitName ("Stage Left");
            // The four flags were cleared by the previous take(), so any flag found now would come
            // from the repeated name.
            expect (! pending.take().any(), "the same name again schedules nothing");
            expectEquals (list->getUnitName(), juce::String ("Stage Left"));
            expectEquals (engine.getUnitName(), juce::String ("Stage Left"));
        }
    }

    void testStartAndStop()
    {
        beginTest ("start runs every thread, stop ends them and may be repeated");
        {
            EngineFixture fixture (1, 2);
            auto& engine = *fixture.engine;

            engine.start();
            expect (engine.isThreadRunning());
            expect (engine.isThreadStarted());
            expect (engine.getOscServer().isServerRunning());
            expect (engine.getMeterUpdater().isThreadRunning());
            expect (engine.getAutoSaver().isThreadRunning());
            // This thread is started by the engine thread and not by start() itself, so it may
            // come up a little later and has to be waited for. The pointer is checked first
            // because it can be null.
            expect (waitUntil ([&] { return engine.getHardwareControl() != nullptr
                                            && engine.getHardwareControl()->isThreadRunning(); }),
                    "the engine thread starts the hardware layer's thread");

            engine.stop();
            expect (! engine.isThreadRunning());
            expect (! engine.isThreadStarted());
            expect (! engine.getOscServer().isServerRunning());
            expect (! engine.getMeterUpdater().isThreadRunning());
            expect (! engine.getAutoSaver().isThreadRunning());
            // After stop() a pointer fetched earlier is dangling; callers must ask the engine
            // again and allow for null.
            expect (engine.getHardwareControl() == nullptr, "stop deletes the hardware layer and clears its pointer");

            // The second call finds the threads ended and the hardware layer gone, and must cope
            // with both.
            engine.stop();
            expect (! engine.isThreadRunning());
        }
    }
};

static BinauralMonitorTests binauralMonitorTests;
