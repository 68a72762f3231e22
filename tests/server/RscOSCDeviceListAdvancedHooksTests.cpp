/*
 * Sends the service messages of the device list over loopback sockets and checks the answers, the
 * log lines and the state left behind. One test starts a whole engine and lets outside clients
 * play a script against it; the others use an EngineClients harness with LoopbackPeer sockets as
 * clients. There an application client is connected, then switched to a mix, and then sends.
 * Checks made right after a send rely on the message having been handled by then, while answers
 * from the network are waited for. The tests share process-wide state, such as the current logger
 * and the unit's configuration, and put it back themselves.
 */
#include "EngineClientsTestSupport.h"
#include "engine/EngineTestSupport.h"
#include "hardware/HardwareTestSupport.h"
#include "hardware/UnitConfiguration.h"
#include "messaging/AppSettings.h"
#include "messaging/DataFolders.h"
#include "messaging/TimedFileLogger.h"
#include "model/RscUser.h"

namespace
{
    using S = UnitSteps::Arguments;

    // Builds a message for an address and lets the caller push the arguments in one expression.
    // The default fill is an empty std::function, which would throw when called, hence the test
    // before it; the message then goes out without arguments.
    oscpkt::Message makeFilled (const char* address, std::function<void (oscpkt::Message&)> fill = {})
    {
        oscpkt::Message m (address);
        if (fill)
            fill (m);
        return m;
    }

    // Moves the test clock on from a thread of its own while a hook waits on it.
    struct ClockMover : public juce::Thread
    {
        // The thread starts in the constructor body, after the clock reference is bound, so run()
        // finds it valid from its first round.
        explicit ClockMover (ScopedFrozenClock& c) : juce::Thread ("ClockMover"), clock (c) { startThread(); }
        // Stops the thread while the clock reference is still valid, waiting up to 2000 ms. The
        // clock must therefore outlive this object, so declare it first.
        ~ClockMover() override { stopThread (2000); }
        void run() override
        {
            while (! threadShouldExit())
            {
                // Each round adds 100 ms of test time for about 2 ms of real time, so a hook that
                // waits one second on the test clock is through after ten rounds.
                clock.advance (100);
                // stopThread() wakes this wait, so the destructor does not have to sit out a
                // pause.
                wait (2);
            }
        }
        ScopedFrozenClock& clock;
    };

    // The desktop engine on its port, with the application's log file installed.
    struct LoggedEngine
    {
        // The members are built in the order of their declaration: the folder has to exist before
        // the logger opens its file in it.
        LoggedEngine() : logger (logFolder.get().getChildFile ("engine.log"), {})
        {
            fixture.engine->setShowLoaded (true);
            fixture.engine->start();
            // The outcome is kept in a member because this struct is no UnitTest and has no
            // expect() of its own; the test checks it first.
            ready = waitUntil ([this] { return fixture.engine->getOscServer().isReady(); });
            // Written straight to this logger, which is not yet the current one, so the line is
            // certain to be in the file that the log request sends.
            logger.logMessage ("CRITICAL: the engine's own line");
            juce::Logger::setCurrentLogger (&logger);
        }

        // Puts the shared test logger back before the members go. JUCE keeps a plain pointer to
        // the current logger and does not own it, so leaving it set would let later log calls
        // reach a destroyed object.
        ~LoggedEngine()
        {
            juce::Logger::setCurrentLogger (&TestLogHub::getInstance());
            fixture.engine->stop();
        }

        // Declared first and so destroyed last, after the engine fixture has gone.
        ScopedGlobalConfigRestore restore;
        EngineFixture fixture { 2, 4 };
        ScopedTempFolder logFolder;
        // Declared after the folder, so it is destroyed before the folder that holds its file.
        TimedFileLogger logger;
        bool ready = false;
    };

    // The script's result carries blobs as Base64 text; this gives back the raw bytes for a
    // comparison. An empty text gives an empty block.
    juce::MemoryBlock fromBase64 (const juce::String& text)
    {
        juce::MemoryOutputStream out;
        juce::Base64::convertFromBase64 (out, text);
        return out.getMemoryBlock();
    }
}

class RscOSCDeviceListAdvancedHooksTests : public juce::UnitTest
{
public:
    // The second argument is the JUCE category, by which a runner can pick a group of tests.
    RscOSCDeviceListAdvancedHooksTests() : juce::UnitTest ("RscOSCDeviceListAdvancedHooks", "server") {}

    void runTest() override
    {
        testLogRequestOnTheWire();
        testTrackers();
        testThroughputTest();
        testServiceHooks();
        testRights();
    }

    // Runs the request through a real engine and clients outside this code, then through the
    // harness. The first part checks the format on the wire, the second the cases in which the
    // logger or the hardware status is not there.
    void testLogRequestOnTheWire()
    {
        beginTest ("the log request from a python3-liblo client: the sections inflated by python's zlib, the show files byte-exact");
        {
            const auto presets = getPresetsFolder();
            juce::MemoryBlock show;
            // A fixed seed gives the same 3000 bytes on each run, so a failure can be repeated.
            juce::Random random (27);
            for (int i = 0; i < 3000; ++i)
            {
                // Any value from 0 to 255 may come up, zero bytes included, so a transfer that
                // treated the show file as text would not give it back unchanged.
                const auto byte = (char) random.nextInt (256);
                show.append (&byte, 1);
            }
            presets.getChildFile ("Concert.VORNAshow").replaceWithData (show.getData(), show.getSize());
            presets.getChildFile ("Tiny.xml").replaceWithText ("<x/>");

            // Two rounds, with and without the application's own log file: its section must appear
            // in the answer exactly when the file exists.
            for (const bool withApplicationLog : { true, false })
            {
                const auto applicationLog = getLogFile ("VORNAapp.log");
                applicationLog.getParentDirectory().createDirectory();
                if (withApplicationLog)
                    applicationLog.replaceWithText ("CRITICAL: the application's line\n");
                else
                    applicationLog.deleteFile();

                // Built anew in each round, after the application log has been written or deleted,
                // so the request finds the files as the round wants them.
                LoggedEngine served;
                expect (served.ready, "the engine's receive server is ready");
                const int port = findFreeUdpPort (10800, 10820);
                // The script plays in order: connect, a pause, switch to mix 1, wait for the
                // confirmation, and then ask for the log. Four PresetLog messages are awaited
                // because the large file takes three pieces and the tiny one a single piece. The
                // last 0.3 s of listening would also pick up a surplus message, which the count of
                // LogFile answers below would show.
                const juce::Array<juce::var> steps {
                    UnitSteps::client ("a", "127.0.0.1", port, "pyLa"),
                    UnitSteps::send ("a", "/VORNAgorvel/control/ConnectRequest", S { { "i", port }, { "i", 50612 }, { "i", 40 }, { "s", "Linux" } }),
                    UnitSteps::listen (0.3),
                    UnitSteps::send ("a", "/VORNAgorvel/control/SwitchUser", S { { "i", 1 }, { "s", "" }, { "i", 40 } }),
                    UnitSteps::until ("a", "/VORNAapp/control/SwitchedUser"),
                    UnitSteps::send ("a", "/Vg/co/requestLogFile"),
                    UnitSteps::until ("a", "/VORNAapp/control/LogFile"),
                    UnitSteps::until ("a", "/VORNAapp/control/PresetLog", 4),
                    UnitSteps::listen (0.3),
                };

                const auto result = runUnitClients (getEnginePort(), steps);
                const auto logs = receivedBy (result, "a", "/VORNAapp/control/LogFile");
                expectEquals (logs.size(), 1);
                const auto text = logs[0]["inflated"].toString();
                // Comparing with the flag checks both directions at once: the heading has to be
                // there in the first round and missing in the second.
                expect (text.contains ("---- START VORNAapp on Device ----") == withApplicationLog);
                expect (text.contains ("CRITICAL: the application's line") == withApplicationLog);
                expect (text.contains ("\n----------------------\n---- START VORNAgorvel ----\n----------------------\n"));
                expect (text.contains ("CRITICAL: the engine's own line"));
                expect (text.contains ("CRITICAL: HARDWARE STATUS: \n<?xml"), "the status tree with its quotes back");
                expect (text.contains ("Name=\"BinMon\"") || text.contains ("<Status"));
                // Only the start of the type string is compared, because the sender's identifier
                // adds a further type after these four.
                expect (logs[0]["types"].toString().startsWith ("sibs"), "path, level, blob, computer (and the sender's id)");
                expectEquals ((int) logs[0]["args"][1], served.logger.getLogLevel());

                // Every piece names its file, index, count and this computer; joined they are the file.
                std::map<juce::String, std::map<int, juce::MemoryBlock>> pieces;
                // The inner map is keyed by the piece's index, so walking through it joins the
                // pieces in file order even if the datagrams arrived in another one.
                std::map<juce::String, int> counts;
                for (auto& m : receivedBy (result, "a", "/VORNAapp/control/PresetLog"))
                {
                    // The arguments are the file name, the data, the index and the count. A piece
                    // that came twice would replace itself and not lengthen the joined file.
                    pieces[m["args"][0].toString()][(int) m["args"][2]] = fromBase64 (m["args"][1].toString());
                    counts[m["args"][0].toString()] = (int) m["args"][3];
                }

                // 1460 + 1460 + 80 = 3000, so the last piece is a short one.
                expectEquals ((int) pieces["Concert.VORNAshow"].size(), 3, "3000 bytes in pieces of 1460");
                expectEquals (counts["Concert.VORNAshow"], 3);
                juce::MemoryBlock joined;
                for (auto& p : pieces["Concert.VORNAshow"])
                    joined.append (p.second.getData(), p.second.getSize());
                // MemoryBlock compares the size as well as the content, so a missing or doubled
                // piece fails here too.
                expect (joined == show, "byte-exact");
                // The index counts from 0, and a file shorter than one piece still travels as a
                // piece of its own.
                expectEquals (pieces["Tiny.xml"][0].toString(), juce::String ("<x/>"));
            }

            // These files lie in the folders the process uses and not in a temporary one, so they
            // would stay for later tests if not deleted here.
            getLogFile ("VORNAapp.log").deleteFile();
            presets.getChildFile ("Concert.VORNAshow").deleteFile();
            presets.getChildFile ("Tiny.xml").deleteFile();
        }

        beginTest ("a log request without an engine reports its status unavailable; without the log file it sends nothing");
        {
            EngineClients engine;
            LoopbackPeer local ("127.0.0.1", 10820);
            engine.connect (local, "lg01");
            engine.switchUser (local, "lg01", 1, "");

            LogCapture log;
            // The current logger is not a TimedFileLogger here, so the request is noted in the log
            // but there is no file to send.
            engine.send ("127.0.0.1", makeFilled ("/VORNAgorvel/control/RequestLogFile"), "lg01");
            expect (log.getLines().contains ("DEBUG: LogFile requested."));
            // Gives a wrongly sent answer time to arrive; a count taken at once could be zero just
            // because the datagram was still on its way.
            local.settle();
            expectEquals (local.count ("/VORNAapp/control/LogFile"), 0, "no log file installed");

            const ScopedTempFolder folder;
            TimedFileLogger fileLogger (folder.get().getChildFile ("unit.log"), {});
            // The file logger is installed for this one request and taken out before the block
            // ends, because it is a local object that the global pointer must not outlive.
            juce::Logger::setCurrentLogger (&fileLogger);
            engine.send ("127.0.0.1", makeFilled ("/VORNAgorvel/control/RequestLogFile"), "lg01");
            juce::Logger::setCurrentLogger (&TestLogHub::getInstance());
            expect (local.waitFor ("/VORNAapp/control/LogFile"));

            const auto answer = local.withAddress ("/VORNAapp/control/LogFile")[0];
            // The third argument is the blob, after path and level. The reference points into the
            // local copy of the answer, which stays alive until the text is read.
            const auto& blob = answer.getArguments()[2].data;
            // The false flag makes the stream read the blob in place without copying it.
            juce::MemoryInputStream again (blob.data(), blob.size(), false);
            // The second argument leaves the source stream, a local object, in our ownership. The
            // zlib format has to be named, since the data carries a zlib header and not that of a
            // gzip file.
            juce::GZIPDecompressorInputStream inflated (&again, false, juce::GZIPDecompressorInputStream::zlibFormat);
            expect (inflated.readEntireStreamAsString().contains ("CRITICAL: Hw Status unavailable. 1."));
        }
    }

    // Follows one sensor from its first message to its binding to a mix, and then checks who gets
    // its orientation. Two applications on different mixes and the sensor each have a socket, so a
    // message sent to the wrong one is seen.
    void testTrackers()
    {
        beginTest ("trackers: the lists, the assignment, and the orientation relayed with \"/Relayed\", never back to its sensor");
        {
            EngineClients engine;
            LoopbackPeer app ("127.0.0.1", 10830), other ("127.0.0.1", 10840), sensor ("127.0.0.1", 10850);
            engine.connect (app, "app1");
            engine.switchUser (app, "app1", 1, "");
            engine.connect (other, "app2");
            engine.switchUser (other, "app2", 2, "");

            // The sensor speaks its own namespace; its first message lists it.
            oscpkt::Message hello ("/VORNAgorvel/quasel/Orientation");
            hello.pushFloat (1.0f).pushFloat (0.0f).pushFloat (0.0f).pushFloat (0.0f);
            // No ConnectRequest comes before this: for a sensor the orientation message itself
            // creates the record.
            engine.send ("127.0.0.1", hello, "qs01");
            expect (engine.list.hasDevice ("qs01"));
            // The sensor has told no port, so the record gets that of its socket. Without it, a
            // relay sent back by mistake would miss the socket, and the zero count below would
            // prove nothing.
            if (auto record = engine.list.getDevice ("qs01"))
                record->setPort (sensor.getPort());

            engine.send ("127.0.0.1", makeFilled ("/VORNAgorvel/control/changeTracker", [] (oscpkt::Message& m) { m.pushStr ("qs01"); }), "app1");
            expectEquals (engine.users.getUserForMix (1, false)->getTracker(), juce::String ("qs01"));
            // The binding is checked from both ends: the mix names the tracker, and the tracker's
            // record points to the same user.
            expect (engine.list.getDevice ("qs01")->getUserOfDevice() == engine.users.getUserForMix (1, false), "the sensor is bound to the mix");
            expect (app.waitFor ("/VORNAapp/user/UserInfo"));

            // The first message came before the binding; this repeat is the one that has a mix to
            // be relayed to.
            engine.send ("127.0.0.1", hello, "qs01");
            expect (app.waitFor ("/VORNAgorvel/quasel/Orientation/Relayed"));
            // The wanted receiver is awaited first, so the relay has happened by now; the other
            // two then get time to show a stray copy.
            other.settle();
            sensor.settle();
            expectEquals (other.count ("/VORNAgorvel/quasel/Orientation/Relayed"), 0, "another mix");
            expectEquals (sensor.count ("/VORNAgorvel/quasel/Orientation/Relayed"), 0, "never back to its sensor");

            engine.send ("127.0.0.1", makeFilled ("/VORNAgorvel/control/RequestListOfTrackers"), "app2");
            expect (other.waitFor ("/VORNAapp/control/ActiveTrackerList"));
            juce::StringArray names;
            const auto trackers = other.withAddress ("/VORNAapp/control/TrackerList");
            // The argument texts are gathered into one list, so the check does not depend on the
            // order of the devices. Applications appear in it beside the sensor, since they can be
            // trackers too.
            for (auto& a : trackers[0].getArguments())
                names.add (a.text);
            expect (names.contains ("qs01") && names.contains ("app1") && names.contains ("app2"), names.joinIntoString (","));

            // Without an argument the sender itself becomes its mix's tracker.
            engine.send ("127.0.0.1", makeFilled ("/VORNAgorvel/control/changeTracker"), "app2");
            expectEquals (engine.users.getUserForMix (2, false)->getTracker(), juce::String ("app2"));

            LogCapture log;
            // This address of the sensor's namespace is not expected from a sensor, and it is
            // merely noted in the log.
            engine.send ("127.0.0.1", makeFilled ("/VORNAgorvel/quasel/Status"), "qs01");
            expect (log.getLines().contains ("DEBUG: This should not happen."));
        }
    }

    // Plays the packets of a test run by hand. Packet 0 starts a run, the packets after it are
    // counted, and the one whose index equals the announced count ends it and brings the
    // confirmation.
    void testThroughputTest()
    {
        beginTest ("throughput test: packet 0 is not counted; counts and indices out of range are ignored");
        {
            EngineClients engine;
            LoopbackPeer local ("127.0.0.1", 10860);
            engine.connect (local, "ot01");
            engine.switchUser (local, "ot01", 1, "");

            // The interval is in microseconds, from which the report works out the rate: 1000000 /
            // 100 = 10000 packets a second.
            const auto packet = [&] (int index, int count, int interval)
            {
                engine.send ("127.0.0.1", makeFilled ("/Vg/co/oscTest", [&] (oscpkt::Message& m)
                                                { m.pushInt32 (index).pushInt32 (count).pushInt32 (interval); }), "ot01");
            };

            // Hostile announcements first: none of them may size or index the flags.
            packet (0, 0, 100);
            packet (0, -5, 100);
            packet (0, 200000000, 100);
            packet (-1, 10, 100);
            packet (50, 10, 100);

            // The capture begins after the refused packets, so the single start line counted below
            // belongs to the run that follows.
            LogCapture log;
            // Ten packets go out, indices 0 to 9. Packet 0 starts the run and is not counted,
            // which leaves 9 of 10, or 90 percent.
            for (int i = 0; i < 10; ++i)
                packet (i, 10, 100);
            // Index 10 equals the count: it closes the run and does not raise the number received.
            packet (10, 10, 100);

            expect (local.waitFor ("/VORNAapp/confirmation"));
            const auto line = firstString (local.withAddress ("/VORNAapp/confirmation").back());
            // Only the start and the end of the line are compared, because the measured time
            // between them differs from run to run.
            expect (line.startsWith ("OSCTEST: DEVLIST FINISHED with 10 packets @ 10000 pkts/s of which 9 (90"), line);
            expect (line.endsWith (" ms to process them."));
            expectEquals (log.countStartingWith ("OSCTEST: DEVLIST Start"), 1);

            // An interval of 0 makes the rate a division by zero, which is reported as "inf". The
            // run is closed right after its start, so none of the packets 1 to 3 was received and
            // the count is 0.
            packet (0, 4, 0);
            packet (4, 4, 0);
            expect (local.waitFor ("/VORNAapp/confirmation", 2));
            expect (firstString (local.withAddress ("/VORNAapp/confirmation").back()).contains (" @ inf pkts/s of which 0 "));
        }
    }

    // Sends the remaining hooks one after another from the same client. What a hook changes beyond
    // this engine is set back right after its check, so the later steps and tests start from known
    // values.
    void testServiceHooks()
    {
        beginTest ("service hooks: auto-lock range, memory test bounds on the test clock, OSC statistics, relay, debug level, test runs");
        {
            EngineClients engine (4, 3);
            LoopbackPeer local ("127.0.0.1", 10870), second ("127.0.0.1", 10880);
            engine.connect (local, "sv01");
            engine.switchUser (local, "sv01", 1, "");
            engine.connect (second, "sv02");
            engine.switchUser (second, "sv02", 2, "");
            const auto send = [&] (const char* address, std::function<void (oscpkt::Message&)> fill = {})
            {
                engine.send ("127.0.0.1", makeFilled (address, std::move (fill)), "sv01");
            };

            auto* unit = getDeviceConfigOfThisUnit();
            // The default of 99 is none of the values used here, so a missing entry cannot pass
            // for a stored one.
            const auto autoLock = [&] { return unit->getIntValue ("AutoLockDevicesToMix", 99); };
            // A known start value lets the next check prove that the refused values left the
            // setting alone.
            unit->setValue ("AutoLockDevicesToMix", 1);
            for (int value : { 4, -2 })
                send ("/Vg/co/AutoLockDevicesToMix", [value] (oscpkt::Message& m) { m.pushInt32 (value); });
            expectEquals (autoLock(), 1, "4 and -2 change nothing");
            // 3 is stored while 4 was refused, so the two calls mark the upper end of the range.
            send ("/Vg/co/AutoLockDevicesToMix", [] (oscpkt::Message& m) { m.pushInt32 (3); });
            expectEquals (autoLock(), 3);
            unit->removeValue ("AutoLockDevicesToMix");

            {
                // The memory hook waits on the test clock while this thread is inside send(), so a
                // second thread has to move the time on. The mover is declared after the clock and
                // thus stops before the clock is released.
                ScopedFrozenClock clock;
                const ClockMover mover (clock);
                LogCapture log;
                // Zero, a negative size and one kilobyte above the limit: three refusals, and no
                // allocation may be logged for them.
                for (int kilobytes : { 0, -1, RscOSCDeviceListAdvanced::maxTestMemoryKilobytes + 1 })
                    send ("/Vg/co/memoryLoad", [kilobytes] (oscpkt::Message& m) { m.pushInt32 (kilobytes); });
                expectEquals (log.countStartingWith ("WARNING: Memory Load test refused for "), 3);
                expectEquals (log.countStartingWith ("CRITICAL: Memory Load test. Memory used before: "), 0);

                send ("/Vg/co/memoryLoad", [] (oscpkt::Message& m) { m.pushInt32 (2048); });
                send ("/Vg/co/memoryFree");
                expectEquals (log.countStartingWith ("CRITICAL: Memory Load test. Memory used before: "), 1);
                // The text sought lies in the middle of a line, so the lines are joined for a
                // substring search.
                expect (log.getLines().joinIntoString ("|").contains ("MB. Allocating 2048kB."));
                expectEquals (log.countStartingWith ("CRITICAL: Memory Load test. Memory used after test: "), 1);
            }

            send ("/Vg/co/oscStats", [] (oscpkt::Message& m) { m.pushInt32 (20); });
            // Waiting for two messages shows that the statistics repeat and are not a single
            // answer.
            expect (local.waitFor ("/Vq/control/oscStats", 2));
            const auto stats = local.withAddress ("/Vq/control/oscStats")[0];
            int counts = 0;
            for (auto& a : stats.getArguments())
                counts += a.type == 'i' ? 1 : 0;
            // With three worker pools, for example, this makes 1 + 3 + 3 = 7. The identifier is a
            // string and so is not counted.
            expectEquals (counts, 1 + engine.list.getNumWorkerPools() + 3, "int32 counts (then the sender's identifier)");
            send ("/Vg/co/oscStats", [] (oscpkt::Message& m) { m.pushInt32 (0); });
            expect (local.sync(), "the statistics queued before the stop arrived");
            const int stopped = local.count ("/Vq/control/oscStats");
            local.settle (200); // none more comes: a slow machine only sees less
            expectEquals (local.count ("/Vq/control/oscStats"), stopped, "stopped");

            // The string holds a whole message in text form: address, type and quoted value. The
            // receiver is on another mix and gets it as an ordinary message, without the quotes.
            send ("/VORNAgorvel/control/RelayToOthers", [] (oscpkt::Message& m) { m.pushStr ("/Vq/control/log s: \"to everyone\""); });
            expect (second.waitFor ("/Vq/control/log"));
            expectEquals (firstString (second.withAddress ("/Vq/control/log")[0]), juce::String ("to everyone"));

            send ("/Vg/co/oscDebug", [] (oscpkt::Message& m) { m.pushInt32 (2); });
            expectEquals (getOscDebugLevel(), 2);
            // The level is global, so it goes back to 0 for the tests that follow.
            setOscDebugLevel (0);

            send ("/Vg/co/server", [] (oscpkt::Message& m) { m.pushInt32 (0).pushInt32 (1).pushInt32 (2); });

            // The address base is static. A loopback range keeps the simulated devices on this
            // computer, and the call after the test run sets the usual base again.
            RscOSCDeviceListAdvanced::setTestRunAddressBase ("127.0.3.");
            send ("/Vg/co/remoteDevicesTestRun");
            RscOSCDeviceListAdvanced::setTestRunAddressBase ("192.168.3.");
            // The devices are counted in the XML the list writes, so the check covers the stored
            // attributes as well as their presence.
            juce::XmlElement devices ("Devices");
            engine.list.writeDevicesToXml (devices);
            juce::StringArray addresses;
            for (auto* d : devices.getChildIterator())
                if (d->getStringAttribute ("UID").startsWith ("Vq-") && d->getIntAttribute ("Mode") == 90 && d->getIntAttribute ("V") == 50110
                    && d->getStringAttribute ("Type") == "vorna:app")
                    addresses.addIfNotAlreadyThere (d->getStringAttribute ("IP"));
            expectEquals (addresses.size(), 100);
            expect (addresses.contains ("127.0.3.2") && addresses.contains ("127.0.3.101"));

            // The test run fills the snapshots up to this limit, so a small one keeps it short and
            // gives an exact number to check.
            getAppSettings()->setValue ("MaxSnapshots", 4);
            LogCapture log;
            send ("/Vg/co/snapshotsTestRun");
            getAppSettings()->removeValue ("MaxSnapshots");
            expectEquals (engine.users.getNumSnapshots(), 4);
            expect (log.getLines().contains ("Snapshot Testrun Start") && log.getLines().contains ("Snapshot Testrun Done"));

            send ("/Vg/co/softwareSelfTest");
            expect (log.getLines().contains ("Critical: Starting Software Self-Test"));
            expect (log.getLines().contains ("Critical: Software Self-Test passed."));
            // The passes queue some 1900 operations on the whole mix state: on a loaded machine
            // under the sanitizers they take more than the usual bound.
            expect (waitUntil ([&] { return engine.list.getPool().getNumJobs() == 0; }, 5 * generousWaitMs), "the passes ran");
            expect (engine.list.hasDevice ("sv01"));

            send ("/Vg/co/getMIDIDeviceList");
            send ("/Vg/co/activateMIDIDevice", [] (oscpkt::Message& m) { m.pushInt32 (1); });
            expect (log.getLines().contains ("Error: Not implemented in this version."));
        }
    }

    void testRights()
    {
        beginTest ("the log request, the relay and the test hooks need Admin mode; trackers, MIDI and the throughput test are open");
        {
            EngineClients engine;
            // Another loopback address makes this client count as one of another computer; local
            // clients get their mode without a password.
            LoopbackPeer remote ("127.0.0.2", 10890);
            engine.connect (remote, "rm20", 20);
            engine.switchUser (remote, "rm20", 1, "", 20);
            expect (engine.list.hasDevice ("rm20"));

            const char* guarded[] = { "/Vg/co/requestLogFile", "/VORNAgorvel/control/RelayToOthers", "/Vg/co/memoryLoad",
                                      "/Vg/co/memoryFree", "/Vg/co/snapshotsTestRun", "/Vg/co/remoteDevicesTestRun",
                                      "/Vg/co/softwareSelfTest", "/Vg/co/oscDebug", "/Vg/co/oscStats", "/Vg/co/server",
                                      "/Vg/co/AutoLockDevicesToMix" };
            for (auto* address : guarded)
                engine.send ("127.0.0.2", makeFilled (address, [] (oscpkt::Message& m) { m.pushInt32 (1); }), "rm20");

            // The number awaited follows from the array, 11 at present, so a new entry needs no
            // other change.
            expect (remote.waitFor ("/VORNAapp/error", (int) std::size (guarded)));
            juce::StringArray refusals;
            for (auto& m : remote.withAddress ("/VORNAapp/error"))
                refusals.add (firstString (m));
            for (auto* address : guarded)
                expect (refusals.contains ("Insufficient rights for " + juce::String (address).fromLastOccurrenceOf ("/", false, false)), address);

            engine.send ("127.0.0.2", makeFilled ("/VORNAgorvel/control/RequestListOfTrackers"), "rm20");
            expect (remote.waitFor ("/VORNAapp/control/TrackerList"));
            // Index 1 equals count 1, so this lone packet closes a run at once and the answer
            // comes without a packet 0 before it.
            engine.send ("127.0.0.2", makeFilled ("/Vg/co/oscTest", [] (oscpkt::Message& m) { m.pushInt32 (1).pushInt32 (1).pushInt32 (1); }), "rm20");
            expect (remote.waitFor ("/VORNAapp/confirmation"), "the throughput test answers a remote client");
        }
    }
};

// The constructor enters the object in JUCE's global list of tests; without this instance the
// runner would not find the class.
static RscOSCDeviceListAdvancedHooksTests rscOSCDeviceListAdvancedHooksTests;
