/*
 * Checks who may run the guarded hardware commands, first by asking the rights directly for a
 * source address, then with OSC messages handed to a hardware layer, and finally with python
 * clients sending to a running engine over loopback addresses. The published device configuration,
 * the process's own serial and the unit's root folder are shared by the whole process, so the
 * tests set them through scoped objects. A test owns the configuration it publishes and has to
 * withdraw it before it is destroyed. Commands run after they are sent, so the engine tests wait
 * for an effect before they count log lines.
 */
#include "ServedEngineSupport.h"
#include "devices/DeviceConfigFactory.h"
#include "devices/DeviceTestHelpers.h"
#include "hardware/HardwareCommandRights.h"
#include "TestWorkers.h"
#include "devices/VORNAdeviceConfigVORNAwemberast.h"
#include "hardware/UnitConfiguration.h"
#include "messaging/DataFolders.h"
#include "messaging/SettingsTestSupport.h"
#include "messaging/VornaTime.h"
#include "server/PasswordCheckQueue.h"
#include "server/PasswordCheckTestClock.h"

namespace
{
    // Every hardware command that needs a user mode or the local application.
    const char* const guardedHardwareCommands[] = {
        "ConnectSinkToSource", "Route", "RouteDirect", "RouteEnableBatchMode", "ReRoute", "FlushRouting",
        "ClockSource", "SetNumberOfInputsAndOutputs", "SetSRMode", "SetEQMode", "MadiOutUseSMUX",
        "DanteFollowName", "LogLevel", "LogMessage", "SetProperty", "MulticastJoin", "MulticastLeave", "AllowMulticasts",
        "MuteEverythingFor", "UnitName", "AppName", "Restart", "ResetCounters", "FixedIP", "Serial",
        "SyncFromOtherUnit", "StartUpdateServer", "DeleteAllPresets", "SetPLL", "activatePLL", "SystemCall",
    };

    // A process of one serial with the configuration of one model published, and the address
    // of its other engine, if it has one, at that model's built-in settings.
    struct ModelCase
    {
        // Put in force through ScopedOwnSerial. Serial and model count together: type 3000 has a
        // partner with ZWA00001 and none with ZJEDITOR.
        const char* serial;
        // The number createDeviceConfig takes to build the model's configuration.
        int deviceType;
        // Null when no address may act as another engine.
        const char* partner;
    };

    // The two engines of the large model point at each other, .1 and .2. The same types appear
    // again with the desktop's serial and no partner, so a check that looked at the type alone
    // would fail here.
    const ModelCase everyModel[] = {
        { "ZJEDITOR", 200, nullptr },
        { "ZJEDITOR", 3000, nullptr }, // the desktop simulating the large model's first engine
        { "ZJEDITOR", 4000, nullptr }, // ... and its second engine
        { "ZS000001", 400, nullptr },
        { "ZG000001", 1000, nullptr },
        { "ZX000001", 2000, nullptr },
        { "ZWA00001", 3000, "198.51.100.2" },
        { "ZWB00001", 4000, "198.51.100.1" },
        { "ZT000001", 5000, nullptr },
        { "ZY000001", 6000, nullptr },
    };

    // The large model's first engine, whose type is read through a member after a pause, so
    // that a reader that reaches one being deleted touches its freed memory.
    struct SlowLargeModel : public VORNAdeviceConfigVORNAwemberast
    {
        SlowLargeModel() : type (std::make_unique<int> (VORNAdeviceType::wemberast)) { setValue ("EngineB_IP", "127.0.0.9"); }
        // Withdrawn here and not left to the base class: type is freed as soon as this body ends,
        // and the base destructor runs only after that.
        ~SlowLargeModel() override { withdrawFromUse(); }

        int getDeviceType() override
        {
            // Gives up the processor between entering the method and reading the member, which
            // widens the gap in which another thread can delete the object.
            std::this_thread::yield();
            return *type;
        }

        std::unique_ptr<int> type;
    };

    // A message with its sender's identifier last, as clients send it.
    oscpkt::Message withId (oscpkt::Message message, const juce::String& id)
    {
        // To be called once the other arguments are pushed, since the identifier has to be the
        // last one. The message is taken by value, so the caller's own stays without it.
        message.pushStr (id.toStdString());
        return message;
    }

    bool isAllowedFrom (const char* command, const juce::String& source)
    {
        // The message has no arguments and thus no client identifier, which leaves the source
        // address to decide. The answer also depends on the published configuration and the own
        // serial, so both have to be set before the call.
        const oscpkt::Message message ((juce::String ("/VORNAgorvel/Hardware/") + command).toStdString());
        return HardwareCommandRights::isAllowed (command, {}, HardwareCommandRights::getOrigin (message, source, nullptr));
    }
}

class HardwareCommandRightsTests : public juce::UnitTest
{
public:
    HardwareCommandRightsTests() : juce::UnitTest ("HardwareCommandRights", "hardware") {}

    void runTest() override
    {
        testOtherEngineByModel();
        testDesktopRefusesBuiltInAddress();
        testOtherEngineOverTheWire();
        testOverheardIdentifier();
        testBehindPasswordCheck();
    }

    //==============================================================================
    void testOtherEngineByModel()
    {
        beginTest ("the other engine: only the large model's partner at its configured address, never on the desktop");
        {
            for (auto& model : everyModel)
            {
                // Declared first and so destroyed last, after the configuration and the own serial
                // of this round are gone.
                const ScopedGlobalDeviceConfigRestore restore;
                const ScopedOwnSerial own (model.serial);
                auto config = createDeviceConfig (model.deviceType);
                setGlobalDeviceConfig (config.get());
                const auto name = juce::String (model.serial) + " with model " + juce::String (model.deviceType);

                // Both built-in addresses are tried on each model, so the first engine must accept
                // .2 and refuse .1, the second engine the reverse, and the other rows must refuse
                // both.
                for (auto* source : { "198.51.100.2", "198.51.100.1" })
                    for (auto* command : guardedHardwareCommands)
                        expect (isAllowedFrom (command, source) == (model.partner != nullptr && juce::String (source) == model.partner),
                                name + ": " + command + " from " + source);

                // The partner is where the configuration says, not at the built-in address.
                config->setValue ("EngineB_IP", "127.0.0.9");
                // Both keys are set, so the loop need not know which of them a model reads for its
                // partner.
                config->setValue ("EngineA_IP", "127.0.0.9");
                const bool hasPartner = model.partner != nullptr;
                // The values changed after the configuration was published, so the rights must
                // read them at the time of the call and not keep an address from before.
                expect (isAllowedFrom ("DeleteAllPresets", "127.0.0.9") == hasPartner, name + ": the configured partner");
                // Models without a partner have no built-in address of their own to try, so one of
                // the two is used for them as well.
                expect (! isAllowedFrom ("DeleteAllPresets", model.partner != nullptr ? model.partner : "198.51.100.2"),
                        name + ": the built-in address no longer counts");
                expect (! isAllowedFrom ("DeleteAllPresets", "127.0.0.8"), name + ": another address");

                // The configuration is destroyed at the end of the round, before the restoring
                // object acts, so the global pointer must let go of it here.
                setGlobalDeviceConfig (nullptr);
            }
        }

        beginTest ("the rights are read from the published configuration while other threads replace and delete it");
        {
            const ScopedGlobalDeviceConfigRestore restore;
            const ScopedOwnSerial own ("ZWA00001");
            // Atomic because the three readers count at the same time while this thread reads the
            // numbers.
            std::atomic<int> judged { 0 }, refused { 0 };
            int published = 0;
            constexpr int racesWanted = 2000;
            {
                // Published before the readers start; it outlives them.
                auto current = std::make_unique<SlowLargeModel>();
                // A reader that found no configuration would be refused, so one must be in place
                // before the first judgement.
                setGlobalDeviceConfig (current.get());

                TestWorkers readers (3, [&]
                {
                    // Counted here and checked after the race, so the worker threads make no calls
                    // into the unit test.
                    refused += isAllowedFrom ("DeleteAllPresets", "127.0.0.9") ? 0 : 1;
                    ++judged;
                });

                const auto start = juce::Time::getMillisecondCounter();
                // Runs until both sides have reached 2000, so neither the replacing nor the
                // judging is cut short by the other being faster. The time limit ends a stuck
                // race, and the unsigned difference stays right when the millisecond counter
                // wraps.
                while ((published < racesWanted || judged.load() < racesWanted)
                       && juce::Time::getMillisecondCounter() - start < (juce::uint32) generousWaitMs)
                {
                    auto next = std::make_unique<SlowLargeModel>();
                    // Publishing comes before the move below, which deletes the previous model.
                    // The other way round, the global pointer would name a deleted object for a
                    // moment. The deletion still happens while readers may be inside the old
                    // model, and that is the race under test.
                    setGlobalDeviceConfig (next.get());
                    current = std::move (next);
                    ++published;
                }

                // The readers end (reverse order of the scope) before the last one goes.
            }

            // Tells a race that ran out of time from one that was judged often enough; without it,
            // 0 refusals could also mean that no reader ran.
            expect (judged.load() >= racesWanted, "judged " + juce::String (judged.load()) + " times");
            expectEquals (refused.load(), 0, "every published configuration names the partner");
            setGlobalDeviceConfig (nullptr);
        }

        beginTest ("a unit whose published configuration is of another model has no other engine");
        {
            const ScopedGlobalDeviceConfigRestore restore;
            const ScopedOwnSerial own ("ZWA00001");
            // The serial is that of a large model's first engine and a partner address is
            // configured, yet the published model is another one, so the address must earn no
            // rights.
            auto config = createDeviceConfig (1000);
            config->setValue ("EngineB_IP", "127.0.0.9");
            setGlobalDeviceConfig (config.get());
            expect (! isAllowedFrom ("SyncFromOtherUnit", "127.0.0.9"));
            setGlobalDeviceConfig (nullptr);
        }
    }

    void testDesktopRefusesBuiltInAddress()
    {
        beginTest ("the desktop's hardware layer: the built-in partner address runs no sync, serial, preset deletion or program");
        {
            // No own serial is set here, so the process keeps the desktop's, although the
            // configuration is that of the large model's first engine.
            const ScopedGlobalDeviceConfigRestore restore;
            const ScopedUnitRoot root;
            RecordingRunner runner;
            // Lies inside the test's own root folder and serves as the witness that no deletion
            // took place.
            root.file ("/home/root/VORNAworks/Presets/Show.VORNAshow", "kept");

            auto config = createDeviceConfig (3000);
            config->setValue ("DeveloperMode", 1);
            VornaGorvelHardwareControl hardware;
            hardware.setDeviceConfig (config.get());
            hardware.enable();

            LogCapture log;
            // Takes a function that adds the arguments, so that each command arrives complete and
            // a refusal cannot be put down to a malformed message.
            const auto sendFromBuiltIn = [&] (const char* command, std::function<void (oscpkt::Message&)> fill)
            {
                oscpkt::Message m (hw (command).toStdString());
                fill (m);
                deliverFrom (hardware, "198.51.100.2", m);
            };

            sendFromBuiltIn ("SyncFromOtherUnit", [] (oscpkt::Message& m) { m.pushStr ("127.0.0.3").pushStr ("Presets"); });
            sendFromBuiltIn ("DeleteAllPresets", [] (oscpkt::Message&) {});
            sendFromBuiltIn ("SystemCall", [] (oscpkt::Message& m) { m.pushStr ("echo hi"); });
            sendFromBuiltIn ("Serial", [] (oscpkt::Message& m) { m.pushStr ("ZT000042"); });

            // Each of the four commands has a trace to look for: a started program, a missing
            // preset, a changed serial or a restart. The four refusals in the log show that the
            // messages did arrive and were turned away.
            expect (runner.getCommands().isEmpty(), "nothing started");
            expect (UnitPaths::get ("/home/root/VORNAworks/Presets/Show.VORNAshow").existsAsFile(), "the presets stay");
            expectEquals (getOwnSerial(), juce::String (SerialNumbers::ownSerial));
            expectEquals (log.countStartingWith ("Warning: Refused /VORNAgorvel/Hardware/"), 4);
            expectEquals (hardware.isRunning(), 1, "no restart");

            // The configuration of this unit is withdrawn while config still exists.
            setDeviceConfigOfThisUnit (nullptr);
        }
    }

    //==============================================================================
    // Runs one client at 127.0.0.1 (the desktop's own application) and clients at two other
    // addresses, each sending DeleteAllPresets in turn; gives the log lines of the refusals.
    juce::var runPresetDeleters (ServedEngine& served, const std::vector<std::pair<juce::String, juce::String>>& senders)
    {
        juce::Array<juce::var> steps;
        int n = 0;
        for (auto& [name, address] : senders)
        {
            // Each client searches its own range of ports, 10800 for the first and 10810 for the
            // second, so two clients cannot be given the same free port.
            const int port = findFreeUdpPort (10800 + 10 * n, 10810 + 10 * n);
            steps.add (UnitSteps::client (name, address, port, "pyD" + juce::String (n++)));
        }

        // The sends follow in the order of the senders, after all clients exist. Callers rely on
        // this and put the sender to be refused first.
        for (auto& [name, address] : senders)
            steps.add (UnitSteps::send (name, hw ("DeleteAllPresets"), S { { "F", {} } }));

        steps.add (UnitSteps::listen (0.2));
        // Checked before the script starts, because messages sent to a server that is not yet
        // receiving would be lost.
        expect (served.ready, "the engine's receive server is ready");
        return runUnitClients (getEnginePort(), steps);
    }

    void testOtherEngineOverTheWire()
    {
        beginTest ("python3-liblo peers: the large model's partner engine at its address deletes presets, another address is refused");
        {
            const ScopedUnitRoot root;
            ServedEngine served;
            auto unit = createDeviceConfig (3000);
            // A loopback address takes the partner's place, so a python client on the same machine
            // can send from it.
            unit->setValue ("EngineB_IP", "127.0.0.5");
            served.hardware->setDeviceConfig (unit.get());
            const ScopedOwnSerial own ("ZWA00001");
            const auto preset = root.file ("/home/root/VORNAworks/Presets/Show.VORNAshow", "one");

            LogCapture log;
            // The preset would be gone whoever deleted it, so the log has to show which of the two
            // was refused.
            runPresetDeleters (served, { { "other", "127.0.0.6" }, { "partner", "127.0.0.5" } });
            // The commands run in the order they came: the stranger's was judged before.
            expect (waitUntil ([&] { return ! preset.existsAsFile(); }), "the partner's deletion ran");
            // The deletion leaves the preset under /tmp/Presets, which tells it apart from a file
            // that merely vanished.
            expect (UnitPaths::get ("/tmp/Presets/Show.VORNAshow").existsAsFile());
            expectEquals (log.countStartingWith ("Warning: Refused /VORNAgorvel/Hardware/DeleteAllPresets from 127.0.0.6"), 1);
            expectEquals (log.countStartingWith ("Warning: Refused /VORNAgorvel/Hardware/DeleteAllPresets from 127.0.0.5"), 0);

            // unit is declared after served and so destroyed before it. The engine has to stop
            // first, or its threads could still read a configuration that is gone.
            served.fixture.engine->stop();
            setDeviceConfigOfThisUnit (nullptr);
        }

        beginTest ("python3-liblo peers: on the desktop engine the configured partner address is refused, the own application served");
        {
            const ScopedUnitRoot root;
            ServedEngine served;
            // Both keys name the sender's address, so the refusal cannot come from the wrong key
            // being set; the process has the desktop's serial, and there no partner counts.
            served.config().setValue ("EngineB_IP", "127.0.0.5");
            served.config().setValue ("EngineA_IP", "127.0.0.5");
            const auto preset = root.file ("/home/root/VORNAworks/Presets/Show.VORNAshow", "one");

            LogCapture log;
            // The refused sender goes first: once the preset has disappeared, the partner's
            // message has been dealt with as well.
            runPresetDeleters (served, { { "partner", "127.0.0.5" }, { "own", "127.0.0.1" } });
            expect (waitUntil ([&] { return ! preset.existsAsFile(); }), "the own application's deletion ran");
            // Lets the work still under way finish, so that the counts below are final.
            expect (served.settle());
            expectEquals (log.countStartingWith ("Warning: Refused /VORNAgorvel/Hardware/DeleteAllPresets from 127.0.0.5"), 1);
            expectEquals (log.countStartingWith ("Warning: Refused /VORNAgorvel/Hardware/DeleteAllPresets from 127.0.0.1"), 0);
        }
    }

    //==============================================================================
    void testOverheardIdentifier()
    {
        beginTest ("python3-liblo peers: an Admin client's identifier from another address runs no hardware or preset command");
        {
            const ScopedUnitRoot root;
            ServedEngine served;
            // Two presets for two commands: this one is what presetDelete names, the other would
            // fall to DeleteAllPresets.
            const auto preset = getPresetsFolder().getChildFile ("Gig.VORNAshow");
            preset.getParentDirectory().createDirectory();
            expect (preset.replaceWithText ("<BinauralMonitorSettings/>"));
            const auto unitPreset = root.file ("/home/root/VORNAworks/Presets/Unit.VORNAshow", "kept");

            // Separate ranges keep the two clients from being offered the same port.
            const int pa = findFreeUdpPort (10850, 10870), pb = findFreeUdpPort (10870, 10890);
            // Joins the script to this thread at one point: the script leaves the mark sent, then
            // waits for go.
            const SubscriptionHandover forA ("a");
            const auto deletePreset = S { { "T", {} }, { "s", "Gig" } };
            // Client b uses a's identifier pyAd from another address. Its attempts come before a's
            // own commands of the same kind, so a's cannot hide them: the preset is still there
            // when b asks for its deletion, and the unit's name ends as "Owner" only if a's later
            // command was served.
            const auto steps = concat ({ remoteClient ("a", "127.0.0.2", pa, "pyAd", 40, forA), {
                UnitSteps::client ("b", "127.0.0.3", pb, "pyAd"),
                UnitSteps::send ("b", hw ("DeleteAllPresets"), S { { "F", {} } }),
                UnitSteps::send ("b", "/VORNAgorvel/control/presetDelete", deletePreset),
                UnitSteps::send ("b", hw ("UnitName"), S { { "s", "Thief" } }),
                UnitSteps::send ("b", hw ("LogMessage"), S { { "s", "a line of the intruder" } }),
                UnitSteps::send ("a", hw ("LogMessage"), S { { "s", "a line of the owner" } }),
                UnitSteps::send ("b", "/VORNAgorvel/control/SwitchUser", S { { "i", 1 }, { "s", "" }, { "i", 40 } }),
                UnitSteps::send ("a", hw ("UnitName"), S { { "s", "Owner" } }),
                UnitSteps::send ("a", "/VORNAgorvel/control/presetDelete", deletePreset),
                UnitSteps::listen (0.2),
            } });

            // Passwords are set once the Admin client holds its mode, so that the overheard
            // identifier cannot take the record over with a SwitchUser either.
            LogCapture log;
            expect (served.ready);
            // The clients run beside this thread, because the password has to be set in the middle
            // of their script.
            BackgroundScript script ([&steps] { return runUnitClients (getEnginePort(), steps); });
            expect (script.waitForMark (forA.sent));
            // The engine must have the Admin client on record before the password is set; from
            // then on, taking that mode needs the password.
            expect (waitUntil ([&] { return served.hardware->getHardwareList().hasDevice ("pyAd"); }));
            served.fixture.engine->getDeviceList()->getCredentials().setPassword ("ADMIN", "admin");
            // Comes after setPassword, so b's SwitchUser with its empty password meets the new
            // one.
            forA.go.create();
            script.finish();

            // a's two commands are the last in the script, so when both have taken effect, b's
            // earlier ones have been judged.
            expect (waitUntil ([&] { return ! preset.existsAsFile(); }), "the Admin client's preset deletion ran");
            expect (waitUntil ([&] { return served.fixture.engine->getUnitName() == "Owner"; }), served.fixture.engine->getUnitName());
            expect (served.settle());
            expect (unitPreset.existsAsFile(), "the overheard identifier deleted no unit presets");
            // One refusal each, logged with b's address beside the identifier it used, which shows
            // that the address was judged and not the identifier alone.
            for (auto* refused : { "/VORNAgorvel/Hardware/DeleteAllPresets", "/VORNAgorvel/control/presetDelete",
                                   "/VORNAgorvel/Hardware/UnitName" })
                expectEquals (log.countStartingWith (juce::String ("Warning: Refused ") + refused + " from 127.0.0.3 (client pyAd)"), 1, refused);
            expectEquals (log.countContaining ("from 127.0.0.2 (client"), 0, "the Admin client is served");
            expectEquals (log.countContaining ("a line of the intruder"), 0, "the log takes lines only from clients with rights");
            expectEquals (log.countContaining ("a line of the owner"), 1);

            const auto record = served.fixture.engine->getDeviceList()->getDevice ("pyAd");
            expect (record != nullptr && record->getIpAddress() == juce::IPAddress ("127.0.0.2"));
            expectEquals (record != nullptr ? record->getUserMode() : -1, 40);
        }
    }

    //==============================================================================
    void testBehindPasswordCheck()
    {
        beginTest ("a client's guarded commands wait behind its password check and meet the mode it gave; another client is served meanwhile");
        {
            const ScopedUnitRoot root;
            ServedEngine served;
            auto& clients = *served.fixture.engine->getDeviceList();
            auto& checks = clients.getPasswordChecks();
            // Without a set password there would be no wrong guesses to throttle and nothing for
            // the commands to wait behind.
            expect (clients.getCredentials().setPassword ("ADMIN", "adm1n"));

            LoopbackPeer slow ("127.0.0.2", 10900), admin ("127.0.0.3", 10920);
            // Hands a message to the client list as if it had come from the given address; the
            // hardware commands further down go through deliverFrom instead.
            const auto feed = [&] (const juce::String& source, const oscpkt::Message& m)
            {
                clients.handleOSC (source, m, OscAddress (juce::String (m.addressPattern())), false);
            };
            // Gives the peer's port first, as the place where the answers awaited below arrive.
            const auto connect = [&] (const LoopbackPeer& peer, const juce::String& id)
            {
                oscpkt::Message m ("/VORNAgorvel/control/ConnectRequest");
                m.pushInt32 (peer.getPort()).pushInt32 (50612).pushInt32 (20).pushStr ("Linux");
                feed (peer.getAddress().toString(), withId (m, id));
            };
            // The 40 is the user mode asked for, the same number that the client's record must
            // show at the end.
            const auto switchUser = [&] (const LoopbackPeer& peer, const juce::String& id, const juce::String& password)
            {
                oscpkt::Message m ("/VORNAgorvel/control/SwitchUser");
                m.pushInt32 (1).pushStr (password.toStdString()).pushInt32 (40);
                feed (peer.getAddress().toString(), withId (m, id));
            };
            const auto unitName = [] (const juce::String& name, const juce::String& id)
            {
                oscpkt::Message m (hw ("UnitName").toStdString());
                m.pushStr (name.toStdString());
                return withId (m, id);
            };

            connect (slow, "cd34");
            connect (admin, "ef56");
            // The second client gets its mode before the throttling starts, so its later command
            // depends on no pending check.
            switchUser (admin, "ef56", "adm1n");
            expect (waitUntil ([&] { return ! clients.isWaitingForPasswordCheck ("127.0.0.3"); }));
            expect (admin.waitFor (switchedUser));

            // Five wrong guesses throttle the slow client's source: its next check waits a
            // second of the check thread's clock, which stands still.
            for (int i = 0; i < 5; ++i)
            {
                // Each guess is finished before the next is sent, so five separate wrong answers
                // are counted. The guesses differ from one another, and none is the password.
                switchUser (slow, "cd34", "guess" + juce::String (i));
                expect (waitUntil ([&] { return ! clients.isWaitingForPasswordCheck ("127.0.0.2"); }));
            }

            // Frozen at the time now: the throttle's times noted so far stay comparable.
            PasswordCheckTestClock clock (checks, VornaTime::getMillisecondCounter());
            LogCapture log;
            switchUser (slow, "cd34", "adm1n");
            // The password is right this time, but the throttle holds the check back while the
            // clock stands still, so the client is left between its old and its new mode.
            expect (clients.isWaitingForPasswordCheck ("127.0.0.2"));

            // The waiting client's command goes in first. If it blocked the others, the name
            // "Admin" would not appear.
            deliverFrom (*served.hardware, "127.0.0.2", unitName ("Slow", "cd34"));
            deliverFrom (*served.hardware, "127.0.0.3", unitName ("Admin", "ef56"));
            expect (waitUntil ([&] { return served.fixture.engine->getUnitName() == "Admin"; }),
                    "the other client's command ran at once: " + served.fixture.engine->getUnitName());
            expect (served.settle());
            // Judged at once, the waiting client's command would have met its mode from before the
            // check and left a refusal in the log.
            expectEquals (log.countStartingWith ("Warning: Refused"), 0, "nothing was judged on the old mode");
            expectEquals (served.fixture.engine->getUnitName(), juce::String ("Admin"), "the waiting command has not run");

            // The check passes: the client's mode is Admin, and its command runs with it.
            clock.advance (1000);
            expect (slow.waitFor (switchedUser));
            // The name changes from "Admin" to "Slow" although "Slow" was sent first, so the
            // command was kept and run, not dropped.
            expect (waitUntil ([&] { return served.fixture.engine->getUnitName() == "Slow"; }),
                    "the waiting command ran after the check: " + served.fixture.engine->getUnitName());
            expectEquals (log.countStartingWith ("Warning: Refused"), 0);
            expectEquals (clients.getDevice ("cd34")->getUserMode(), 40);
        }

        beginTest ("the routing override word is checked on the password check thread, throttled with the source's passwords");
        {
            const ScopedUnitRoot root;
            const ScopedMaintenancePasswordStore maintenance;
            // The override word has to be stored before the first route is sent, for both messages
            // are compared with it.
            expect (MaintenancePasswordStore::getInstance().set ("M4int-W0rd"));
            ServedEngine served;
            auto& checks = served.fixture.engine->getDeviceList()->getPasswordChecks();

            // Source 39 lies beyond every model's sources: only the override word lets it through.
            const auto route = [] (const juce::String& word)
            {
                // The arguments are the sink, the source and, last, the word; the log names the
                // pair the other way round, as "39 1".
                oscpkt::Message m (hw ("ConnectSinkToSource").toStdString());
                m.pushInt32 (1).pushInt32 (39).pushStr (word.toStdString());
                return m;
            };

            LogCapture log;
            // Taken before the first word, so that the difference at the end counts just the two
            // words sent here.
            const int evaluated = checks.getNumEvaluated();
            deliverFrom (*served.hardware, "127.0.0.1", route ("guess"));
            expect (waitUntil ([&] { return log.countStartingWith ("INFO: Invalid Routing rejected. 39 1 ") == 1; }));
            // The word is counted under the sender's address, in the same count that holds back
            // password guesses.
            expectEquals (checks.getWrongCount ("127.0.0.1"), 1, "a wrong word counts for the source's throttle");

            deliverFrom (*served.hardware, "127.0.0.1", route ("M4int-W0rd"));
            // Any of these shows that the pair got past the word check: a routing that failed
            // later, one that was selected, or the stored source 39 for sink 1. Whether the route
            // itself succeeds is not the question here.
            expect (waitUntil ([&] { return log.countContaining ("Routing failed. From: 39") + log.countStartingWith ("DEBUG: Routing Selected") >= 1
                                            || served.config().getIntValue ("ConnectSinkToSource-1", -1) == 39; }),
                    "the right word let the pair through");
            expect (served.settle());
            // Still the one line from the wrong word, so the right one added no rejection.
            expectEquals (log.countStartingWith ("INFO: Invalid Routing rejected. 39 1 "), 1);
            expectEquals (checks.getNumEvaluated(), evaluated + 2, "both words were evaluated on the check thread");
            expectEquals (checks.getWrongCount ("127.0.0.1"), 0, "the right word ended the count");
        }
    }
};

static HardwareCommandRightsTests hardwareCommandRightsTests;
