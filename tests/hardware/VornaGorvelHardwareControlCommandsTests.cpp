/*
 * Tests the hardware commands along two paths. The wire tests start an engine, let python3-liblo
 * clients send real messages to its receive port in the background, and compare the replies, the
 * log, the configuration and the recorded programs afterwards. The other tests hand messages
 * straight to a hardware layer bound to a processor model with a recording router, which lets them
 * hold its lock, refuse a clock or swap the synthesiser. Replies reach a client only once it is
 * listed as a subscriber, so both paths wait for the listing before they send commands. Logger,
 * configuration and serial belong to the process and are put back.
 */
#include "ServedEngineSupport.h"
#include "devices/DeviceConfigFactory.h"
#include "devices/DeviceTestHelpers.h"
#include "devices/RecordingRouter.h"
#include "engine/EngineTestSupport.h"
#include "hardware/PllDevice.h"
#include "hardware/UnitConfiguration.h"
#include "hardware/VornaGorvelHardwareControl.h"
#include "messaging/AppSettings.h"
#include "messaging/CodeTexts.h"
#include "messaging/OSCServer.h"
#include "messaging/OscAddresses.h"
#include "messaging/SerialNumbers.h"
#include "messaging/TimedFileLogger.h"
#include "server/EngineClientsTestSupport.h"
#include "server/RscOSCDeviceListAdvanced.h"

namespace
{
    // Stands in for the synthesiser and keeps its calls as texts in the order they came. A call
    // with rate 48000, ratio 512 and no SMUX is kept as "48000 512 0".
    struct RecordingPll : public PllDevice
    {
        bool setRate (float rate, float ratio, bool smux) override
        {
            calls.add (juce::String (rate) + " " + juce::String (ratio) + " " + juce::String ((int) smux));
            return accept;
        }
        void activate() override   { calls.add ("activate"); }
        void deactivate() override { calls.add ("deactivate"); }

        juce::StringArray calls;
        // Set to false, it makes setRate report a failure; the call is recorded all the same.
        bool accept = true;
    };

    // Holds a lock on another thread until the scope ends.
    struct HeldLock : public juce::Thread
    {
        // Returns once the other thread has the lock, or after the wait limit. The lock has to be
        // taken on another thread: a CriticalSection lets its own thread enter again, so a lock
        // held by the test itself would not stop the commands it delivers.
        explicit HeldLock (const juce::CriticalSection& l) : juce::Thread ("HeldLock"), lock (l) { startThread(); entered.wait (generousWaitMs); }
        // Releases the lock first and then waits for the thread, which still uses the events and
        // the lock reference until run() ends.
        ~HeldLock() override { release.signal(); stopThread (generousWaitMs); }

        void run() override
        {
            const juce::ScopedLock sl (lock);
            entered.signal();
            release.wait (generousWaitMs);
        }

        // A reference, so the hardware layer that owns the lock must outlive this object.
        const juce::CriticalSection& lock;
        juce::WaitableEvent entered, release;
    };

    // A subscriber of the hardware list whose replies a loopback peer receives.
    bool subscribe (VornaGorvelHardwareControl& hardware, const LoopbackPeer& peer, const juce::String& id)
    {
        // The peer's port goes into the message, since the replies are sent there and not to a
        // fixed one.
        oscpkt::Message keep ("/VORNAgorvel/Hardware/KeepMePosted");
        keep.pushBool (true).pushInt32 (peer.getPort()).pushInt32 (50612);
        deliverFrom (hardware, "127.0.0.1", keep, id);
        // A command sent before the listing could lose its reply, so callers check this result
        // first.
        return waitUntil ([&] { return hardware.getHardwareList().hasDevice (id); });
    }

    // Records the address, mask and gateway instead of applying them, so the test does not touch
    // the network settings of the computer it runs on.
    struct FixedIpHardware : public VornaGorvelHardwareControl
    {
        void setFixedIp (const juce::IPAddress& a, const juce::IPAddress& s, const juce::IPAddress& g) override
        {
            fixedIp.add (a.toString() + " " + s.toString() + " " + g.toString());
        }
        juce::StringArray fixedIp;
    };

    // A processor model with a router, bound to an enabled hardware layer of this unit.
    template <typename Hardware = VornaGorvelHardwareControl>
    struct RoutedUnit
    {
        // The order matters: the model has its router before its routing is created, and the
        // hardware layer has its configuration before it is enabled, because commands do nothing
        // until then.
        RoutedUnit()
        {
            config = createDeviceConfig (5000);
            config->setRouter (&router);
            config->ensureRoutingExists();
            hardware.setDeviceConfig (config.get());
            hardware.enable();
        }

        // Takes the router from the model and the model from the process before the members are
        // destroyed, so neither pointer is left dangling.
        ~RoutedUnit()
        {
            config->setRouter (nullptr);
            setDeviceConfigOfThisUnit (nullptr);
        }

        // Members are destroyed from the last to the first: the hardware layer goes before the
        // configuration it uses, the configuration before its router, and the restore of the
        // process-wide configuration comes last.
        ScopedGlobalDeviceConfigRestore restore;
        RecordingRouter router;
        std::unique_ptr<VORNAdeviceConfig> config;
        Hardware hardware;
    };
}

class VornaGorvelHardwareControlCommandsTests : public juce::UnitTest
{
public:
    VornaGorvelHardwareControlCommandsTests() : juce::UnitTest ("VornaGorvelHardwareControlCommands", "hardware") {}

    // Runs the clients' steps while the test hands each subscription over once the hardware
    // list shows it; gives the clients' result.
    juce::var runSubscribing (ServedEngine& served, const juce::Array<juce::var>& steps,
                              std::initializer_list<std::pair<const SubscriptionHandover*, const char*>> subscribers)
    {
        expect (served.ready, "the engine's receive server is ready");
        // The clients run in the background because this thread has to answer their marks. The
        // steps are captured by reference, which holds because finish() is called before this
        // method returns.
        BackgroundScript script ([&steps] { return runUnitClients (getEnginePort(), steps); });

        // Subscribers are served one after the other in the order given, so callers name them in
        // the order in which their steps subscribe.
        for (auto& [handover, id] : subscribers)
        {
            expect (script.waitForMark (handover->sent), juce::String ("the subscription of ") + id + " was sent");
            // The id is captured by a copy of its own, because a name from a structured binding
            // cannot be captured implicitly in C++17.
            expect (waitUntil ([&, id = id] { return served.hardware->getHardwareList().hasDevice (id); }),
                    juce::String ("the subscriber is listed: ") + id);
            // Ends the client's wait, after which it asks for the status and goes on with its
            // commands.
            handover->go.create();
        }

        return script.finish();
    }

    void runTest() override
    {
        testWireTable();
        testWireRestarts();
        testWireRights();
        testRoutingLockAndClock();
        testUnitCommands();
        testPresetTrash();
    }

    //==============================================================================
    void testWireTable()
    {
        beginTest ("every hardware command from a python3-liblo application on this computer, through the engine's receive server");
        {
            const ScopedLoopbackMulticast loopbackMulticast;
            const bool multicast = loopbackMulticast.enabled;
            expect (multicast, "multicast on the namespace's loopback (run inside the loopback-only namespace)");

            // The unit's folder tree and the command runner are replaced before the engine exists
            // and outlive it, so its commands work on the temporary tree and the programs it calls
            // are recorded.
            const ScopedUnitRoot root;
            RecordingRunner runner;
            ServedEngine served;
            auto& config = served.config();
            // Starting values for later checks: developer mode lets the system call through, the
            // limit of 1 has to hold against a requested mode of 2, and "Gone" is there to be
            // removed.
            config.setValue ("DeveloperMode", 1);
            config.setValue ("SRModeLimit", 1);
            config.setValue ("Gone", "1");
            // The preset that DeleteAllPresets has to find and move.
            root.file ("/home/root/VORNAworks/Presets/Show.VORNAshow", "new");

            const int port = findFreeUdpPort (10700, 10720);
            const juce::String a ("a");
            const SubscriptionHandover handover (a);
            // Many commands come in pairs, one that takes effect and one that must change nothing,
            // such as sink 2 and sink 999, or a mute of 5000 and of 0. The first routing and the
            // clock by index wait for their confirmations before the next step. The unit name
            // comes last on purpose: its change marks the end of the list. It loses the colon, the
            // slash and the text after the first blank, so "My:Unit/Name on stage" becomes
            // "MyUnitName".
            const auto steps = concat ({ subscribedClient (a, port, "pyHa", handover), {
                UnitSteps::send (a, hw ("ConnectSinkToSource"), S { { "i", 2 }, { "i", 1 } }),
                UnitSteps::until (a, confirmationAddress),
                UnitSteps::send (a, hw ("ConnectSinkToSource"), S { { "i", 999 }, { "i", 1 } }),
                UnitSteps::send (a, hw ("RoutingToLog"), S { { "F", {} } }),
                UnitSteps::send (a, hw ("DanteFollowName"), S { { "s", "Stage Left" } }),
                UnitSteps::send (a, hw ("MulticastJoin"), S { { "s", "239.1.2.3" }, { "s", "1.2.3.4" }, { "s", "abc" } }),
                UnitSteps::send (a, hw ("MulticastLeave"), S { { "s", "239.1.2.3" } }),
                UnitSteps::send (a, hw ("RouteEnableBatchMode"), S { { "T", {} } }),
                UnitSteps::send (a, hw ("Route"), S { { "s", "Dante" }, { "i", 1 }, { "s", "3Zizo" }, { "i", 1 }, { "i", 8 }, { "f", 0.0 } }),
                UnitSteps::send (a, hw ("SystemCall"), S { { "s", "echo hi there" } }),
                UnitSteps::send (a, hw ("RouteDirect"), S { { "i", 0 }, { "s", "Dante" }, { "i", 1 }, { "s", "3Zizo" }, { "i", 1 }, { "i", 8 }, { "f", 0.0 } }),
                UnitSteps::send (a, hw ("ReRoute")),
                UnitSteps::send (a, hw ("FlushRouting")),
                UnitSteps::send (a, hw ("ClockSource"), S { { "i", 7 }, { "i", 96000 } }),
                UnitSteps::until (a, confirmationAddress, 2),
                UnitSteps::send (a, hw ("ClockSource"), S { { "s", "Dante" } }),
                UnitSteps::send (a, hw ("LogLevel"), S { { "i", 3 } }),
                UnitSteps::send (a, hw ("LogMessage"), S { { "s", "hello\tworld\nagain" } }),
                UnitSteps::send (a, hw ("FixedIP"), S { { "s", "10.0.0.5" }, { "s", "255.255.255.0" }, { "s", "10.0.0.1" } }),
                UnitSteps::send (a, hw ("SetNumberOfInputsAndOutputs"), S { { "i", 24 }, { "i", 2 } }),
                UnitSteps::send (a, hw ("SetSRMode"), S { { "i", 2 } }),
                UnitSteps::send (a, hw ("SetEQMode"), S { { "T", {} } }),
                UnitSteps::send (a, hw ("Update")),
                UnitSteps::send (a, hw ("FactoryReset")),
                UnitSteps::send (a, hw ("DeleteAllPresets")),
                UnitSteps::send (a, hw ("SegFault")),
                UnitSteps::send (a, hw ("UnitName"), S { { "s", "A" } }),
                UnitSteps::send (a, hw ("AppName"), S { { "s", "Desk" } }),
                UnitSteps::send (a, hw ("Serial"), S { { "s", "ZS12345" } }),
                UnitSteps::send (a, hw ("AllowMulticasts"), S { { "T", {} } }),
                UnitSteps::send (a, hw ("MuteEverythingFor"), S { { "i", 0 } }),
                UnitSteps::send (a, hw ("MuteEverythingFor"), S { { "i", 5000 } }),
                UnitSteps::send (a, hw ("SetProperty"), S { { "s", "Foo" }, { "s", "bar" } }),
                UnitSteps::send (a, hw ("SetProperty"), S { { "s", "Gone" }, { "s", "" } }),
                UnitSteps::send (a, hw ("SetProperty"), S { { "s", "DeveloperMode" }, { "s", "0" } }),
                UnitSteps::send (a, hw ("LogJobStatistics")),
                UnitSteps::send (a, hw ("MadiOutUseSMUX"), S { { "T", {} } }),
                UnitSteps::send (a, hw ("StartUpdateServer"), S { { "T", {} }, { "T", {} } }),
                UnitSteps::send (a, hw ("StartUpdateServer"), S { { "F", {} } }),
                UnitSteps::send (a, hw ("SetPLL"), S { { "f", 48000.0 }, { "T", {} } }),
                UnitSteps::send (a, hw ("activatePLL"), S { { "T", {} } }),
                UnitSteps::send (a, hw ("BinMonStatus")),
                UnitSteps::send (a, hw ("SyncFromOtherUnit"), S { { "s", "0.0.0.0" }, { "s", "Presets" } }),
                UnitSteps::send (a, hw ("SyncFromOtherUnit"), S { { "s", "127.0.0.3" }, { "s", "Presets" } }),
                UnitSteps::send (a, hw ("UnitName"), S { { "s", "My:Unit/Name on stage" } }),
                UnitSteps::listen (0.5),
            } });

            // Starts after the engine is up, so its start-up lines are not counted.
            LogCapture log;
            const auto result = runSubscribing (served, steps, { { &handover, "pyHa" } });
            // The commands run in the order they came: once the last one's change shows, the
            // others were taken too.
            expect (waitUntil ([&] { return served.fixture.engine->getUnitName() == "MyUnitName"; }),
                    "the last command ran: " + served.fixture.engine->getUnitName());
            // The name shows that the last command was taken, but jobs may still be running in the
            // two pools; the log and the configuration are read when both are empty.
            expect (served.settle());
            const auto lines = log.getLines();
            const auto has = [&] (const juce::String& text) { return lines.contains (text); };
            const auto count = [&] (const juce::String& prefix) { return log.countStartingWith (prefix); };

            // Routing: the allowed pair is confirmed, stored and announced; the forbidden one
            // only logged.
            expect (receivedText (result, a, confirmationAddress, "Routing Selected"));
            // The key carries the sink and the value the source: sink 2 fed by source 1. The
            // default of -1 tells a missing key from source 0.
            expectEquals (config.getIntValue ("ConnectSinkToSource-2", -1), 1);
            // One update answers the client's own request at the start, so a second one is needed
            // to show that the routing was announced.
            expect (receivedBy (result, a, statusUpdate).size() >= 2, "a status update follows the routing");
            expectEquals (count ("INFO: Invalid Routing rejected. 1 999 200"), 1);
            expectEquals (count ("INFO: OSC ConnectSinkToSource-999-1 @ "), 1);
            // Batch mode has to show both in the stored configuration and in the running hardware
            // layer.
            expect (config.getBoolValue ("BatchRouting") && served.hardware->isBatchRouting());
            expectEquals (count ("INFO: Routing received: "), 1);
            expectEquals (count ("CRITICAL: Direct Routing received: "), 1);
            expect (log.countContaining (". No Router.") == 1);

            expectEquals (config.getValue ("DanteFollowName"), juce::String ("Stage Left"));
            if (multicast)
            {
                expect (has ("CRITICAL: Joining Multicast 239.1.2.3 was successful"));
                expect (has ("CRITICAL: Leaving Multicast 239.1.2.3 was successful"));
            }
            expect (has ("CRITICAL: 1.2.3.4 does not seem to be a valid Multicast"));
            expectEquals (log.countContaining ("abc"), 0, "texts of four characters or fewer are skipped");

            // The developer command runs as a program with arguments, no interpreter.
            expect (runner.getCommands().contains (juce::StringArray { "echo", "hi", "there" }));
            expectEquals (count ("ERROR: Received System Call and in \"DeveloperMode\": 1\nCalling: echo hi there"), 1);

            // The clock: an unknown rate is logged, the clock of index 7 still selected by the
            // 1000 names; without a router the recorded clock is confirmed with code 3, by
            // index and by name.
            expect (has ("Error: Unknown SamplingRate."));
            expect (has ("INFO: Starting Clock select: 7"));
            expect (has ("INFO: Starting Clock select: Dante"));
            int clockConfirmations = 0, clockErrors = 0;
            // The code is compared only when the text matches, so the routing confirmation in the
            // same list is not counted.
            for (auto& m : receivedBy (result, a, confirmationAddress))
                clockConfirmations += m["args"][0].toString() == "Clock Selected" && (int) m["args"][1] == 3 ? 1 : 0;
            for (auto& m : receivedBy (result, a, error))
                clockErrors += m["args"][0].toString().startsWith ("Selecting clock failed") ? 1 : 0;
            expectEquals (clockConfirmations, 2, "\"Clock Selected\" with code 3 for both forms");
            expectEquals (clockErrors, 0);

            expect (has ("hello world again"), "control characters logged as blanks");
            expectEquals (config.getIntValue ("NumberOfInputs"), 24);
            expectEquals (count ("INFO: User requested 2 mixes. I can offer "), 1);
            expectEquals (config.getSRMode(), 1, "the limit of 1 holds");
            expect (has ("Error: Doing something nasty!") && has ("Error: How did we get here?"));
            expectEquals (getAppSettings()->getValue ("AppName"), juce::String ("Desk"));
            expect (getOwnSerial() == "ZJEDITOR", "a serial of 7 characters changes nothing");
            expect (config.getBoolValue ("AllowMulticasts"));
            // Of the two mute requests, with 0 and with 5000, one is logged, and a mute time is
            // left standing.
            expectEquals (count ("CRITICAL: OSC asked to mute for "), 1);
            expect (served.hardware->getMuteUntil() != 0);
            expectEquals (config.getValue ("Foo"), juce::String ("bar"));
            expect (! config.containsKey ("Gone"), "an empty value removes the key");
            expectEquals (config.getIntValue ("DeveloperMode"), 1, "developer mode is not set over the network");
            // The pool moves a job to the end of its list after each run: the reporters' order varies.
            expect (log.countContaining ("CRITICAL: Hardware Job Statistics:\n") == 1);
            expect (log.countContaining ("Idle ran ") == 1);
            expect (log.countContaining ("BinMon ran ") == 1);
            expect (config.isMadiOutSMUXenabled());
            // The start request with two true arguments runs the script with the argument "USB".
            expect (runner.getCommands().contains (juce::StringArray { UnitPaths::get (UnitPaths::updateServerScript).getFullPathName(), "USB" }));
            expectEquals (count ("INFO: Binaural Monitor last seen on Line "), 1);
            expectEquals (count ("CRITICAL: OSC sets PLL"), 0, "no synthesiser: nothing");

            int syncs = 0;
            for (auto& c : runner.getCommands())
                syncs += c[0] == "rsync" ? 1 : 0;
            expectEquals (syncs, 1, "0.0.0.0 runs nothing");

            // Presets moved to the trash, names kept.
            expect (UnitPaths::get ("/tmp/Presets/Show.VORNAshow").existsAsFile());
            expectEquals (served.fixture.engine->getUnitName(), juce::String ("MyUnitName"));
            // The engine and the unit's configuration have to agree on the name.
            expectEquals (getOwnUnitName(), juce::String ("MyUnitName"));
            // None of the commands above may restart the unit, the refused serial included.
            expectEquals (count ("Critical: Restart because"), 0);
        }
    }

    void testWireRestarts()
    {
        beginTest ("restarts from a python3-liblo application: the joined reason, and the reset counters");
        {
            struct Case { const char* command; S args; const char* line; };
            // The two texts of Restart are joined without a blank after the fixed reason, so "a"
            // and "b" end the line as "ab".
            const Case cases[] = {
                { "Restart", S { { "s", "a" }, { "s", "b" } }, "Critical: Restart because user requested so. (Change of Inputs)ab" },
                { "ResetCounters", S {}, "Critical: Restart because Counters reset." },
            };

            for (auto& c : cases)
            {
                // Each case needs its own engine, because a restart leaves the hardware layer
                // stopped.
                ServedEngine served;
                served.config().setValue ("BootCounter", 7);
                const int port = findFreeUdpPort (10720, 10740);
                const SubscriptionHandover handover ("a");
                const auto steps = concat ({ subscribedClient ("a", port, "pyHr", handover),
                                             { UnitSteps::send ("a", hw (c.command), c.args) } });

                LogCapture log;
                runSubscribing (served, steps, { { &handover, "pyHr" } });
                // The client has finished by now, but the restart may still be under way, so its
                // log line is waited for.
                expect (waitUntil ([&] { return log.getLines().contains (c.line); }), c.command);
                expect (served.settle());
                expect (juce::Logger::getCurrentLogger() == &TestLogHub::getInstance(),
                        juce::String ("the desktop application keeps its logger: ") + c.command);
                // Puts the test logger back even when the check above failed, so the next case
                // still captures its lines.
                juce::Logger::setCurrentLogger (&TestLogHub::getInstance());

                expectEquals (served.hardware->isRunning(), 0, c.command);
                // The default "x" shows that the key is still there with an empty text; a removed
                // key would give "x".
                if (juce::String (c.command) == "ResetCounters")
                    expectEquals (served.config().getValue ("BootCounter", "x"), juce::String(), "emptied");
                else
                    expect (served.hardware->getMuteUntil() != 0, "muted for the restart");
            }
        }
    }

    void testWireRights()
    {
        beginTest ("rights: Personal mode from 127.0.0.2 is refused, the factory harness in Admin mode passes, Maintenance keys stay");
        {
            ServedEngine served;
            // Two clients at once need two ports, so each one searches in a range of its own.
            const int r = findFreeUdpPort (10740, 10760), h = findFreeUdpPort (10760, 10780);
            const auto insufficient = [] (const char* command) { return juce::String ("Insufficient rights for ") + command; };

            const SubscriptionHandover forR ("r"), forH ("h");
            const auto steps = concat ({ remoteClient ("r", "127.0.0.2", r, "pyR2", 20, forR),
                                         remoteClient ("h", "127.0.0.3", h, "pyH3", 40, forH), {
                UnitSteps::send ("r", hw ("ConnectSinkToSource"), S { { "i", 2 }, { "i", 1 } }),
                UnitSteps::send ("r", hw ("SystemCall"), S { { "s", "echo" } }),
                UnitSteps::send ("r", "/Vg/co/requestLogFile"),
                UnitSteps::until ("r", error, 3),
                // What the factory harness sends.
                UnitSteps::send ("h", hw ("SetEQMode"), S { { "F", {} } }),
                UnitSteps::send ("h", hw ("SetSRMode"), S { { "i", 1 } }),
                UnitSteps::send ("h", hw ("SetNumberOfInputsAndOutputs"), S { { "i", 16 }, { "i", 2 } }),
                UnitSteps::send ("h", hw ("ConnectSinkToSource"), S { { "i", 3 }, { "i", 1 } }),
                UnitSteps::send ("h", hw ("ClockSource"), S { { "i", 6 } }),
                UnitSteps::send ("h", hw ("SelfTest"), S { { "i", 5 }, { "i", 1 }, { "T", {} }, { "i", 0 }, { "i", 0 } }),
                UnitSteps::send ("h", hw ("SetProperty"), S { { "s", "EngineB_IP" }, { "s", "127.0.0.9" } }),
                UnitSteps::send ("h", "/Vg/co/requestLogFile"),
                UnitSteps::until ("h", "/VORNAapp/control/LogFile"),
                // The hardware commands' answers come from threads of their own.
                UnitSteps::until ("h", confirmationAddress),
                UnitSteps::until ("h", error),
                UnitSteps::send ("h", hw ("Restart"), S { { "s", "" }, { "s", "" } }),
                UnitSteps::listen (0.5), // no more refusals come: a slow machine only sees less
            } });

            // The log request answers only with the unit's log file installed.
            const ScopedTempFolder logFolder;
            TimedFileLogger fileLogger (logFolder.get().getChildFile ("unit.log"), {});
            juce::Logger::setCurrentLogger (&fileLogger);
            const auto result = runSubscribing (served, steps, { { &forR, "pyR2" }, { &forH, "pyH3" } });
            // The restart is the last command sent and may still run after the client has
            // finished.
            expect (waitUntil ([&] { return served.hardware->isRunning() == 0; }), "the harness's restart ran");
            expect (served.settle());
            // The file logger is local to this test and the framework does not own it, so it is
            // uninstalled before it is destroyed.
            juce::Logger::setCurrentLogger (&TestLogHub::getInstance());

            for (auto* command : { "ConnectSinkToSource", "SystemCall", "requestLogFile" })
                expect (receivedText (result, "r", error, insufficient (command)), command);
            // The refused routing must leave no trace in the configuration, so the default comes
            // back.
            expectEquals (served.config().getIntValue ("ConnectSinkToSource-2", -1), -1);

            expect (receivedText (result, "h", confirmationAddress, "Routing Selected"));
            expectEquals (served.config().getIntValue ("ConnectSinkToSource-3", -1), 1);
            expect (receivedText (result, "h", error, insufficient ("SetProperty")), "EngineB_IP needs Maintenance mode");
            expect (served.config().getEngineBAddress() != "127.0.0.9");
            expectEquals (receivedBy (result, "h", "/VORNAapp/control/LogFile").size(), 1);
            expectEquals (served.hardware->isRunning(), 0, "the harness restarts the unit");

            // Counts refusals by the start of their text, so that errors of another kind do not
            // change the number.
            int refusedHarness = 0;
            for (auto& m : receivedBy (result, "h", error))
                refusedHarness += m["args"][0].toString().startsWith ("Insufficient rights") ? 1 : 0;
            expectEquals (refusedHarness, 1, "only the Maintenance key is refused");
        }
    }

    //==============================================================================
    void testRoutingLockAndClock()
    {
        beginTest ("a held routing lock: \"Routing FAILED. [TO001]\" after the tries, the clock's index form skips the selection");
        {
            RoutedUnit<> unit;
            LoopbackPeer peer ("127.0.0.1", 10780);
            expect (subscribe (unit.hardware, peer, "lk01"));
            LogCapture log;
            {
                // The lock is released at the end of this block. The checks after it rely on the
                // three deliveries having given up by then; a command still trying would get the
                // lock and store its routing.
                const HeldLock held (unit.hardware.getRoutingLock());
                oscpkt::Message connect ("/VORNAgorvel/Hardware/ConnectSinkToSource");
                connect.pushInt32 (2).pushInt32 (1);
                deliverFrom (unit.hardware, "127.0.0.1", connect, "lk01");

                oscpkt::Message route ("/VORNAgorvel/Hardware/Route");
                route.pushStr ("Dante").pushInt32 (1).pushStr ("3Zizo").pushInt32 (1).pushInt32 (8).pushFloat (0.0f);
                deliverFrom (unit.hardware, "127.0.0.1", route, "lk01");

                oscpkt::Message clock ("/VORNAgorvel/Hardware/ClockSource");
                clock.pushInt32 (6);
                deliverFrom (unit.hardware, "127.0.0.1", clock, "lk01");
            }

            // The switch is logged although the selection itself is left out, and the clock stays
            // as it was: index 6 would have chosen Dante.
            expectEquals (log.countStartingWith ("CRITICAL: Clock switched to "), 1);
            expectEquals (log.countStartingWith ("INFO: Starting Clock select: "), 0, "the selection is skipped");
            expect (unit.config->getClockSource() != "Dante");

            expect (peer.waitFor ("/VORNAapp/error", 3));
            // Three errors have arrived, and two of them carry the timeout text.
            int timeouts = 0;
            for (auto& m : peer.withAddress ("/VORNAapp/error"))
                timeouts += m.getArguments()[0].text == "Routing FAILED. [TO001]" ? 1 : 0;
            expectEquals (timeouts, 2);
            // Two replies went out, but only one log line has this form.
            expectEquals (log.countStartingWith ("ERROR: Routing FAILED. [TO001]! "), 1);
            expectEquals (unit.config->getIntValue ("ConnectSinkToSource-2", -1), -1);
        }

        beginTest ("clock: confirmed with code 3 only when selected; a refused name goes back; the synthesiser commands");
        {
            RoutedUnit<> unit;
            RecordingPll pll;
            unit.hardware.setPll (&pll);
            LoopbackPeer peer ("127.0.0.1", 10780);
            expect (subscribe (unit.hardware, peer, "ck01"));
            LogCapture log;
            oscpkt::Message byIndex ("/VORNAgorvel/Hardware/ClockSource");
            // Index 6 selects Dante and 48000 is the rate handed to the synthesiser, recorded
            // below as "48000 512 0".
            byIndex.pushInt32 (6).pushInt32 (48000);
            deliverFrom (unit.hardware, "127.0.0.1", byIndex, "ck01");

            expect (peer.waitFor ("/VORNAapp/confirmation"));
            // The first argument is the text and the second is the code.
            expect (peer.withAddress ("/VORNAapp/confirmation")[0].getArguments()[1].intValue == 3);
            expectEquals (unit.config->getClockSource(), juce::String ("Dante"));
            expect (pll.calls.contains ("48000 512 0"));
            expect (log.getLines().contains ("INFO: Switching PLL to sampling rate 48000"));
            expect (log.getLines().contains ("INFO: Clock selected Dante"));

            // A name the model does not allow as master: back to the previous clock, an error.
            unit.router.refusedClocks.add ("MADI");
            oscpkt::Message byName ("/VORNAgorvel/Hardware/ClockSource");
            byName.pushStr ("MADI");
            deliverFrom (unit.hardware, "127.0.0.1", byName, "ck01");
            // The clock chosen by index before is the one to return to, so this step depends on
            // the successful selection above.
            expect (log.getLines().contains ("INFO: Selecting clock failed as not allowed: MADI 2. Going back to Dante"));
            expectEquals (unit.config->getClockSource(), juce::String ("Dante"));
            expect (peer.waitFor ("/VORNAapp/error"));
            expectEquals (juce::String (peer.withAddress ("/VORNAapp/error")[0].getArguments()[0].text), juce::String ("Selecting clock failed MADI 2"));

            oscpkt::Message setPll ("/VORNAgorvel/Hardware/SetPLL");
            setPll.pushFloat (44100.0f).pushBool (true);
            // From here the synthesiser refuses the rate, which has to show as FAILED in the log
            // line.
            pll.accept = false;
            // Sent without an id: the result is read from the log, not from a reply.
            deliverFrom (unit.hardware, "127.0.0.1", setPll);
            expect (log.getLines().contains ("CRITICAL: OSC sets PLL to 44100 SMUX: 1 FAILED"));

            oscpkt::Message activate ("/VORNAgorvel/Hardware/activatePLL");
            activate.pushBool (false);
            deliverFrom (unit.hardware, "127.0.0.1", activate);
            expect (log.getLines().contains ("CRITICAL: OSC sets PLL to disabled") && pll.calls.contains ("deactivate"));
            // The recording synthesiser is declared after the unit and so is destroyed first; the
            // hardware layer must let go of it before that.
            unit.hardware.setPll (nullptr);
        }
    }

    void testUnitCommands()
    {
        beginTest ("names, serial, fixed address, log level, log text, developer command; nothing before enable");
        {
            RoutedUnit<FixedIpHardware> unit;
            LogCapture log;

            // Builds a message for the command, lets the caller add the arguments and delivers it.
            // The id is appended behind them, so a command sent with too few or mistyped arguments
            // still has a text at its end.
            const auto send = [&] (const char* command, std::function<void (oscpkt::Message&)> fill)
            {
                oscpkt::Message m (hw (command).toStdString());
                if (fill)
                    fill (m);
                deliverFrom (unit.hardware, "127.0.0.1", m, "un01");
            };

            send ("UnitName", [] (oscpkt::Message& m) { m.pushStr ("A"); });
            expectEquals (getOwnUnitName(), getOwnSerial(), "one character: the own serial");
            send ("UnitName", [] (oscpkt::Message& m) { m.pushInt32 (3); });
            expectEquals (getOwnUnitName(), getOwnSerial(), "mistyped: the default");
            // One character is too short for a name here too; the default is the computer's short
            // name, cut to 12 characters and without the listed special characters.
            send ("AppName", [] (oscpkt::Message& m) { m.pushStr ("A"); });
            expectEquals (getAppSettings()->getValue ("AppName"), getShortComputerName().substring (0, 12).removeCharacters ("\"#@,;:<>*^|?\\/"));

            send ("FixedIP", [] (oscpkt::Message& m) { m.pushStr ("10.0.0.5").pushStr ("255.255.0.0").pushStr ("bad"); });
            expect (unit.hardware.fixedIp == juce::StringArray ({ "10.0.0.5 255.255.0.0 0.0.0.0" }));

            const auto longText = juce::String::repeatedString ("x", 2000);
            send ("LogMessage", [&] (oscpkt::Message& m) { m.pushStr (longText.toStdString()); });
            expect (log.getLines().contains (longText.substring (0, 1024)), "cut at 1024 characters");

            // Without the key the system call must be logged and nothing run; the empty list of
            // the runner proves the second part.
            unit.config->removeValue ("DeveloperMode");
            RecordingRunner runner;
            send ("SystemCall", [] (oscpkt::Message& m) { m.pushStr ("ls"); });
            expect (log.getLines().contains ("ERROR: Received System Call via OSC but not in \"DeveloperMode\": "));
            expect (runner.getCommands().isEmpty());

            const ScopedTempFolder folder;
            TimedFileLogger fileLogger (folder.get().getChildFile ("unit.log"), {});
            juce::Logger::setCurrentLogger (&fileLogger);
            send ("LogLevel", [] (oscpkt::Message& m) { m.pushInt32 (5); });
            // Read while the file logger is installed. The test logger is put back before the
            // checks, so a failing check does not leave a local logger behind.
            const int level = fileLogger.getLogLevel();
            juce::Logger::setCurrentLogger (&TestLogHub::getInstance());
            expectEquals (level, 5);
            // The level is stored in the configuration as well as set on the logger.
            expectEquals (unit.config->getIntValue ("LogLevel"), 5);

            // The desktop application keeps its identity and its log; a unit takes the serial
            // and restarts, its file logger gone with the process.
            send ("Serial", [] (oscpkt::Message& m) { m.pushStr ("ZT000042"); });
            expectEquals (getOwnSerial(), juce::String (SerialNumbers::ownSerial));
            expect (juce::Logger::getCurrentLogger() == &TestLogHub::getInstance());
            expectEquals (log.countStartingWith ("Critical: Restart because Serial was changed"), 0);
            expectEquals (unit.hardware.isRunning(), 1);
            {
                // Lets the process pass for a unit with a serial of its own, which makes the same
                // command take effect where it was ignored above.
                const ScopedOwnSerial own ("ZT000001");
                send ("Serial", [] (oscpkt::Message& m) { m.pushStr ("ZT000042"); });
                // Serial and logger are read first and the test logger is put back before the
                // checks, because the restart has left no logger at all.
                const auto changed = getOwnSerial();
                const bool loggerGone = juce::Logger::getCurrentLogger() == nullptr;
                juce::Logger::setCurrentLogger (&TestLogHub::getInstance());
                expectEquals (changed, juce::String ("ZT000042"));
                expect (loggerGone, "a unit's restart ends its file log");
            }
            expect (log.getLines().contains ("Critical: Restart because Serial was changed"));

            // A hardware layer that was never enabled; the message goes straight to it and a
            // capture of its own keeps the earlier lines out.
            VornaGorvelHardwareControl disabled;
            LogCapture quiet;
            oscpkt::Message segFault ("/VORNAgorvel/Hardware/SegFault");
            disabled.handleOSC ("127.0.0.1", segFault, OscAddress ("/VORNAgorvel/Hardware/SegFault"), false);
            expectEquals (quiet.countStartingWith ("Error: Doing something nasty!"), 0, "before enable nothing runs");
        }

        beginTest ("the update server runs once and stops; routing arguments out of range are refused");
        {
            RoutedUnit<> unit;
            RecordingRunner runner;
            LogCapture log;

            // A script that runs stands for the update server; it writes its process number.
            const ScopedUnitRoot root;
            const auto pidFile = root.folder.get().getChildFile ("server.pid");
            // The shell writes its process number and then replaces itself with sleep, which keeps
            // that number. The number in the file is therefore the one of the process that has to
            // be stopped.
            const auto script = root.file (UnitPaths::updateServerScript, "#!/bin/sh\necho $$ > " + pidFile.getFullPathName()
                                                                              + "\nexec sleep 30\n");
            script.setExecutePermission (true);
            // The runner otherwise only records; this script has to run for real so that there is
            // a process to stop.
            runner.passThrough.add (script.getFullPathName());

            oscpkt::Message start ("/VORNAgorvel/Hardware/StartUpdateServer");
            deliverFrom (unit.hardware, "127.0.0.1", start);
            // A number in the file shows that the script is running, so the second start below
            // meets a live server.
            expect (waitUntil ([&] { return pidFile.loadFileAsString().trim().isNotEmpty(); }));
            deliverFrom (unit.hardware, "127.0.0.1", start);
            expectEquals (runner.getCommands().size(), 1, "not started again while it runs");
            expect (unit.hardware.isUpdateServerRunning());

            oscpkt::Message stop ("/VORNAgorvel/Hardware/StartUpdateServer");
            stop.pushBool (false);
            deliverFrom (unit.hardware, "127.0.0.1", stop);
            expect (! unit.hardware.isUpdateServerRunning());
            const auto pid = pidFile.loadFileAsString().trim();
            // A killed process keeps its entry under /proc until its parent has collected it, so a
            // missing entry shows both steps.
            expect (! juce::File ("/proc/" + pid).exists(), "killed and reaped: " + pid);

            oscpkt::Message route ("/VORNAgorvel/Hardware/Route");
            // The 0 and the 5000 stand where the accepted message in the wire test has 1 and 8.
            route.pushStr ("Dante").pushInt32 (0).pushStr ("3Zizo").pushInt32 (1).pushInt32 (5000).pushFloat (0.0f);
            deliverFrom (unit.hardware, "127.0.0.1", route);
            expectEquals (log.countStartingWith ("ERROR: Routing message malformed: "), 1);
            expectEquals (log.countStartingWith ("INFO: Routing received: "), 0);
        }
    }

    void testPresetTrash()
    {
        beginTest ("deleting all presets keeps their folders both ways and never replaces a file of the same name");
        {
            RoutedUnit<> unit;
            const ScopedUnitRoot root;
            // Two presets share a name in different folders, and the trash already holds a third
            // one of that name. The contents tell them apart after the moves.
            root.file ("/home/root/VORNAworks/Presets/Show.VORNAshow", "top");
            root.file ("/home/root/VORNAworks/Presets/Band/Show.VORNAshow", "band");
            root.file ("/tmp/Presets/Show.VORNAshow", "older");

            oscpkt::Message trash ("/VORNAgorvel/Hardware/DeleteAllPresets");
            deliverFrom (unit.hardware, "127.0.0.1", trash);

            const auto trashed = UnitPaths::get (UnitPaths::presetTrashFolder);
            expectEquals (trashed.getChildFile ("Show.VORNAshow").loadFileAsString(), juce::String ("older"));
            // The name was taken by the older file, so the moved one gets a number. The preset in
            // the Band folder meets no other file and keeps both its name and its folder.
            expectEquals (trashed.getChildFile ("Show(2).VORNAshow").loadFileAsString(), juce::String ("top"));
            expectEquals (trashed.getChildFile ("Band/Show.VORNAshow").loadFileAsString(), juce::String ("band"));
            expect (! UnitPaths::get ("/home/root/VORNAworks/Presets/Show.VORNAshow").exists());

            oscpkt::Message restore ("/VORNAgorvel/Hardware/DeleteAllPresets");
            // With true as its argument the command works the other way and brings the trash back.
            restore.pushBool (true);
            deliverFrom (unit.hardware, "127.0.0.1", restore);

            const auto presets = UnitPaths::get (UnitPaths::presetsFolder);
            expectEquals (presets.getChildFile ("Band/Show.VORNAshow").loadFileAsString(), juce::String ("band"));
            // The number given in the trash stays: the preset that began as Show returns as
            // Show(2), and the older file, which came from the trash, now has the plain name.
            expectEquals (presets.getChildFile ("Show(2).VORNAshow").loadFileAsString(), juce::String ("top"));
            expectEquals (presets.getChildFile ("Show.VORNAshow").loadFileAsString(), juce::String ("older"));
            // Looks for files at any depth but not for folders, so emptied folders left in the
            // trash do not matter.
            expectEquals (trashed.findChildFiles (juce::File::findFiles, true).size(), 0);
        }
    }
};

// Constructing a test object adds it to the framework's list of tests, so this instance is what
// makes the tests run.
static VornaGorvelHardwareControlCommandsTests vornaGorvelHardwareControlCommandsTests;
