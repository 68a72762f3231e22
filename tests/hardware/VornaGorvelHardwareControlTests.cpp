#include "HardwareTestSupport.h"
#include "devices/DeviceConfigFactory.h"
#include "devices/DeviceTestHelpers.h"
#include "devices/RecordingRouter.h"
#include "devices/VORNAdeviceConfigVORNAgorvel.h"
#include "engine/BinauralMonitor.h"
#include "engine/HrtfCatalogue.h"
#include "hardware/UnitConfiguration.h"
#include "hardware/VornaGorvelHardwareControl.h"
#include "messaging/OSCServer.h"
#include "messaging/OscAddresses.h"
#include "messaging/TimedFileLogger.h"
#include "messaging/OscMessageText.h"
#include "messaging/VornaTime.h"

#include <atomic>
#include <limits>
#include <thread>

namespace
{
    // Calls handleOSC directly, with no server or socket between, and names the loopback source
    // that counts as the local application. The address is built from the message's own pattern,
    // so the two cannot disagree.
    void deliverFromLocal (VornaGorvelHardwareControl& hardware, const oscpkt::Message& message)
    {
        hardware.handleOSC ("127.0.0.1", message, OscAddress (juce::String (message.addressPattern())), false);
    }

    // A processor model with a recording router, bound to an enabled hardware layer.
    struct RoutedHardware
    {
        // The router is attached before the routings are created, and enabling comes last because
        // a control ignores messages until then. A test can therefore deliver a message as soon as
        // this returns.
        RoutedHardware()
        {
            config = createDeviceConfig (5000);
            config->setRouter (&router);
            config->ensureRoutingExists();
            // Connections recorded while the default routings were set up are dropped here, so a
            // test that expects exactly one connection counts only its own.
            router.connections.clear();
            hardware.setDeviceConfig (config.get());
            hardware.enable();
        }

        // Runs before the members are destroyed, so neither the control nor the configuration can
        // reach the router through this pointer while they are taken down.
        ~RoutedHardware() { config->setRouter (nullptr); }

        // Members are destroyed in reverse order: the control goes first, while the configuration
        // it points to still exists, then the configuration, then the router, and last the restore
        // of the global state. Keep this order when adding members.
        ScopedGlobalDeviceConfigRestore restore;
        RecordingRouter router;
        std::unique_ptr<VORNAdeviceConfig> config;
        VornaGorvelHardwareControl hardware;
    };

    // Holds a lock on another thread until the scope ends.
    struct ThreadLockHolder : public juce::Thread
    {
        // Returns only after the thread has signalled that it holds the lock, or after the wait
        // runs out, so the caller can count on contention from the next line on. A second thread
        // is needed because a juce::CriticalSection is re-entrant: a lock taken by the test's own
        // thread would not block it.
        explicit ThreadLockHolder (const juce::CriticalSection& l) : juce::Thread ("LockHolder"), lock (l) { startThread(); entered.wait (generousWaitMs); }
        // The release event has to be signalled first, since run waits on that event and does not
        // look at the thread's exit flag. The thread is stopped here, in the derived destructor,
        // because run still uses the members of this struct.
        ~ThreadLockHolder() override { release.signal(); stopThread (generousWaitMs); }

        // Holds the lock between the two events. The wait is bounded, so the lock comes free after
        // generousWaitMs even if nobody signals the release.
        void run() override
        {
            const juce::ScopedLock sl (lock);
            entered.signal();
            release.wait (generousWaitMs);
        }

        // Held by reference only: the object that owns the lock has to outlive this holder.
        const juce::CriticalSection& lock;
        juce::WaitableEvent entered, release;
    };

    // A unit with MADI and a chosen sample-rate factor that records its network hook.
    struct MadiUnitHardware : public VornaGorvelHardwareControl
    {
        bool isMadiAvailable() override { return madi; }
        // Records the three addresses as one string separated by blanks, so a test can check with
        // a single comparison both that the hook ran and what it was given.
        void setFixedIp (const juce::IPAddress& a, const juce::IPAddress& s, const juce::IPAddress& g) override
        {
            fixedIpCalls.add (a.toString() + " " + s.toString() + " " + g.toString());
        }
        // Sets the inherited factor directly, so the MADI set-up can be tested at several factors
        // without a device that reports one.
        void setFactor (int f) { sampleRateFactor = f; }

        bool madi = false;
        juce::StringArray fixedIpCalls;
    };

    // Reports a fixed input count. The number 24 turns up again as "setDirections 24" in the calls
    // expected from initRouter, so the two have to change together.
    struct InputCountConvolver : public Convolver
    {
        int getNumberOfInputs() override { return 24; }
    };

    // Makes a configuration the unit's own for a scope.
    struct ScopedUnitConfig
    {
        // On leaving the scope the reference becomes null and not the previous configuration, so
        // nesting two of these does not bring the outer one back.
        explicit ScopedUnitConfig (VORNAdeviceConfig* config) { setDeviceConfigOfThisUnit (config); }
        ~ScopedUnitConfig() { setDeviceConfigOfThisUnit (nullptr); }
    };
}

class VornaGorvelHardwareControlTests : public juce::UnitTest
{
public:
    VornaGorvelHardwareControlTests() : juce::UnitTest ("VornaGorvelHardwareControl", "hardware") {}

    // Each group builds its own controls, routers and configurations, so the groups do not hand
    // objects to one another.
    void runTest() override
    {
        testConstruction();
        testEngineBinding();
        testHooks();
        testRouterHooks();
        testRestartAndDestruction();
        testRoutingCommands();
    }

    void testConstruction()
    {
        beginTest ("construction: reporters on the pool, the log level, the version file and the build line");
        {
            const ScopedGlobalDeviceConfigRestore restore;
            auto config = createDeviceConfig (200);
            const ScopedUnitConfig unit (config.get());
            const ScopedTempFolder folder;
            TimedFileLogger fileLogger (folder.get().getChildFile ("test.log"), {});
            auto* previousLogger = juce::Logger::getCurrentLogger();

            // Stores or removes the level, installs the file logger, builds a control and reads
            // back the level that the constructor left on that logger. A void var stands for "no
            // property stored", which is how the default is reached.
            const auto levelAfterConstruction = [&] (juce::var stored)
            {
                if (stored.isVoid())
                    config->removeValue ("LogLevel");
                else
                    config->setValue ("LogLevel", stored);

                // Set again on each call because destroying a control can clear the unit's
                // configuration reference, as the destruction test below checks. Without this the
                // second call could run without the stored level.
                setDeviceConfigOfThisUnit (config.get());
                juce::Logger::setCurrentLogger (&fileLogger);
                int level = -1;
                {
                    VornaGorvelHardwareControl hardware;
                    level = fileLogger.getLogLevel();
                    // The previous logger comes back while the control still exists, so the lines
                    // of its destructor do not go to the temporary file.
                    juce::Logger::setCurrentLogger (previousLogger);
                }
                return level;
            };

            expectEquals (levelAfterConstruction ({}), 2, "a release build logs at level 2 by default");
            expectEquals (levelAfterConstruction (5), 5);
            // Removes the 5 stored by the check above, so the controls built below start from the
            // default level again.
            config->removeValue ("LogLevel");

            // This path lies in the home directory: running the test overwrites a file of that
            // name there and deletes it afterwards.
            const auto versionFile = juce::File ("~/vorna-version");
            // Each pair holds the file's text and the line it should produce, where 0 means
            // version 1.0 and 1 means anything else. An underscore counts as a dot and a trailing
            // newline does not matter, so "v1_0" with a newline and "v1.0" without one both give
            // 0. The letter's case does matter: "V1_0" gives 1.
            const std::pair<const char*, const char*> versions[] = {
                { "v1_0\n", "DEBUG: HW: 0" }, { "V1_0\n", "DEBUG: HW: 1" }, { "v1.0", "DEBUG: HW: 0" }, { "2_0\n", "DEBUG: HW: 1" },
            };

            for (auto& v : versions)
            {
                versionFile.replaceWithText (v.first);
                // The capture has to exist before the control, because the version and build lines
                // are written during construction.
                LogCapture log;
                VornaGorvelHardwareControl hardware;
                expect (log.getLines().contains (v.second), v.first);
                expect (log.getLines().contains ("CRITICAL: Built from UNKNOWN Branch "));
                // The counterpart of the unreadable-file test below: with a usable configuration
                // the backup message must not appear.
                expectEquals (log.countContaining ("Error: Backup corrupted."), 0);

                expectEquals (hardware.getStatusPool().getThreadName(), juce::String ("HardwareStatus"));
                // The reporters have different types, so each pointer is cast to the common job
                // base to let them share one initializer list.
                for (VornaPoolJob* job : { (VornaPoolJob*) &hardware.getIdleReporter(), (VornaPoolJob*) &hardware.getSettingsReporter(),
                                           (VornaPoolJob*) &hardware.getStereoTypesReporter(), (VornaPoolJob*) &hardware.getBinauralTypesReporter(),
                                           (VornaPoolJob*) &hardware.getAppSettingsMonitor(), (VornaPoolJob*) &hardware.getUsbMonitor() })
                    expect (hardware.getStatusPool().contains (job), job->getJobName());

                // The same 200 that was given to createDeviceConfig above. Change one and the
                // other has to follow.
                expectEquals (hardware.getIdleReporter().getIdleTime(), 200);
                // Comparing string arrays also compares their order, so the prefixes have to stay
                // in this sequence.
                expect (hardware.getAddressPrefixes() == juce::StringArray ({ "/VORNAgorvel/Hardware", "/VORNAgorvel/DSP", "/Vg/Ping" }));
                expectEquals (hardware.getAppSettingsMonitor().getJobName(), juce::String ("Device:AppSettings"));
            }
            versionFile.deleteFile();

            // With the file deleted, this control covers the missing-file case, which counts as
            // differing from 1.0 just like a different text.
            LogCapture log;
            {
                VornaGorvelHardwareControl hardware;
            }
            expect (log.getLines().contains ("DEBUG: HW: 1"), "no version file differs from 1.0");
        }

        beginTest ("an unreadable configuration file is reported as a corrupted backup");
        {
            const ScopedGlobalDeviceConfigRestore restore;
            auto config = createDeviceConfig (200);
            const auto file = config->getFile();
            file.getParentDirectory().createDirectory();
            file.replaceWithText ("this is neither XML nor a property file");
            // Reloading makes the configuration meet the broken text before a control is built.
            // The next check confirms that precondition, so a missing log line can only be blamed
            // on the control.
            config->reload (false);
            expect (config->isFileUnreadable());

            const ScopedUnitConfig unit (config.get());
            LogCapture log;
            {
                VornaGorvelHardwareControl hardware;
            }
            // Removed once the control is gone, so that later tests do not read the broken text.
            file.deleteFile();
            expectEquals (log.countStartingWith ("Error: Backup corrupted. Using defaults."), 1);
        }
    }

    void testEngineBinding()
    {
        beginTest ("binding the engine: its report job and listener, its unit name and the catalogue's choices as options");
        {
            const ScopedGlobalDeviceConfigRestore restore;
            BinauralMonitor engine;
            engine.initialise (true);
            auto* hardware = engine.getHardwareControl();

            expect (hardware->getStatusPool().contains (&engine), "the \"BinMon\" job runs on the status pool");
            expect (hardware->getBinauralMonitor() == &engine);
            expectEquals (engine.getJobName(), juce::String ("BinMon"));
            expectEquals (engine.getInterval(), 1000);
            expectEquals (engine.getUnitName(), getOwnUnitName());

            const auto* catalogue = engine.getHrtfCatalogue();
            // Pairs each options reporter with the catalogue list it has to publish. The list's
            // keys become the name attributes and its values the val attributes.
            const std::pair<VornaHardwareXmlReporterAvailableOptions*, juce::StringPairArray> expected[] = {
                { &hardware->getStereoTypesReporter(), catalogue->getStereoLawList() },
                { &hardware->getBinauralTypesReporter(), catalogue->getHrtfList() },
            };

            for (auto& e : expected)
            {
                const auto name = e.first->getName();
                // The report is filled by a job on the pool and may still lack its options here,
                // so fresh copies are taken until the Options child appears.
                expect (waitUntil ([&] { return e.first->getReportCopy()->getChildByName ("Options") != nullptr; }), name);
                auto report = e.first->getReportCopy();
                expectEquals (report->getNumChildElements(), 1, name + ": one Options child");
                auto* options = report->getChildByName ("Options");
                expectEquals (options->getNumChildElements(), e.second.size(), name);
                for (int i = 0; i < e.second.size(); ++i)
                {
                    // Children are looked up by name, so their order does not matter. Together
                    // with the count check above, this rules out both missing and additional
                    // entries.
                    auto* value = options->getChildByAttribute ("name", e.second.getAllKeys()[i]);
                    expect (value != nullptr && value->hasTagName ("VALUE") && value->getStringAttribute ("val") == e.second.getAllValues()[i], name);
                }
                expect (report->getChildByName ("Option") == nullptr, "no stand-in \"Option\" children");
            }

            // Status elements are nested: the root of the copy is one itself, and the reports sit
            // below an inner Status child. Each poll takes a new copy and tests for null, because
            // the inner element may not have been built yet.
            expect (waitUntil ([&]
            {
                auto tree = hardware->getStatusXmlCopy();
                auto* inner = tree != nullptr ? tree->getChildByName ("Status") : nullptr;
                return inner != nullptr && inner->getChildByAttribute ("Name", "BinMon") != nullptr;
            }), "the engine's report reaches the status tree");
        }

        beginTest ("a deleted hardware control leaves no listener in the engine's report, which a new one can take");
        {
            const ScopedGlobalDeviceConfigRestore restore;
            BinauralMonitor engine;
            CountingReportListener listener;
            static_cast<VornaHardwareXmlReporter&> (engine).addListener (&listener);

            // The second round binds the same engine to a new control, which shows that deleting
            // the first one left the engine in a state that can be bound again.
            for (int round = 0; round < 2; ++round)
            {
                auto hardware = std::make_unique<VornaGorvelHardwareControl>();
                hardware->setBinauralMonitor (&engine);
                // Waits until the engine has run as a job, so that the control is deleted with a
                // job that has really been at work.
                expect (waitUntil ([&] { return engine.getRunCount() > 0; }));
                hardware.reset();
                expect (! engine.isRunning(), "the job is off the deleted pool");

                // The engine's report publishes again; only the test's listener is left to hear it.
                engine.setOfflineEditor (round == 0);
                engine.makeDue();
                const int heard = listener.count();
                // The pool is gone, so the job is run by hand on the test's thread after being
                // made due. Exactly one more notification is expected. A listener left behind by
                // the deleted control would be called at this point.
                engine.runJob();
                expectEquals (listener.count(), heard + 1);
            }
        }
    }

    void testHooks()
    {
        beginTest ("commands before enable are ignored");
        {
            RoutedHardware setup;
            // A second control that is not enabled yet. Had its route message been carried out,
            // the connection would show up in the recording router of the setup.
            VornaGorvelHardwareControl fresh;
            expect (! fresh.areMessagesEnabled());

            RoutingObject routing ("Dante", 1, "3Zizo", 1, 2, -3.0f, 2);
            LogCapture log;
            deliverFromLocal (fresh, routing.makeConnectMessage (true));

            // Builds a subscription that differs only in its id, so the hardware list shows which
            // of the two messages got through.
            const auto subscription = [] (const char* id)
            {
                oscpkt::Message m (OscAddresses::hardwareKeepMePosted.getText().toStdString());
                m.pushBool (true).pushInt32 (10601).pushInt32 (50612).pushStr (id);
                return m;
            };
            deliverFromLocal (fresh, subscription ("pyAA"));

            expect (setup.router.connections.empty());
            expectEquals (log.countStartingWith ("INFO: Routing received: "), 0);

            fresh.enable();
            deliverFromLocal (fresh, subscription ("pyBB"));
            expect (waitUntil ([&] { return fresh.getHardwareList().hasDevice ("pyBB"); }),
                    "once enabled every message reaches the hardware list");
            // The list works in arrival order: a subscription queued before enable would be listed by now.
            expect (! fresh.getHardwareList().hasDevice ("pyAA"));
        }

        beginTest ("hooks without a platform body log their name once");
        {
            VornaGorvelHardwareControl hardware;
            LogCapture log;

            // Two passes over the same hooks: the count of 1 expected below shows that the second
            // pass adds no line, while getDSPFirmware still returns its value both times.
            for (int n = 0; n < 2; ++n)
            {
                hardware.clearVornaMixConnections();
                expectEquals (hardware.getDSPFirmware(), 1);
                hardware.routeCueOutToInternalDSP (1);
                hardware.routeCueOutToExternalCue (1);
            }

            for (auto* name : { "clearVornaMixConnections", "getDSPFirmware", "routeCueOutToInternalDSP", "routeCueOutToExternalCue" })
                expectEquals (log.countStartingWith ("DEBUG: HardwareControl funtion not implemented: " + juce::String (name)), 1, name);

            // The application's in-process engine has no hardware to watch: no error there.
            hardware.startThread();
            expect (waitUntil ([&] { return log.getLines().contains ("DEBUG: HardwareControl funtion not implemented: run"); }));
            expectEquals (log.countContaining ("ERROR"), 0);
            expect (hardware.stopThread (generousWaitMs), "the thread stopped");
            const auto lines = log.getLines();
            // The stop line has to come after the start line. It carries no "DEBUG: " prefix,
            // unlike the start line, so the two texts must be matched as they stand.
            expect (lines.indexOf ("DEBUG: HWControl started.") >= 0 && lines.indexOf ("HWControl stopped.") > lines.indexOf ("DEBUG: HWControl started."));

            expectEquals (hardware.getPllRatio (48000.0f), 512.0);
            expect (! hardware.isMadiAvailable());
            expectEquals (hardware.getNetworkInterfaceName(), juce::String ("eth0"));
            expectEquals (hardware.getInterfaceAlias (3), juce::String ("eth0:3"));
            // The thread was stopped a few lines above and the answer is still 1, so this value
            // does not follow the thread's life. It falls to 0 on a restart, as the restart test
            // checks.
            expectEquals (hardware.isRunning(), 1);

            // The amounts add up, and a negative one lowers the count: 5 + 0 - 2 = 3.
            hardware.countDown (5);
            hardware.countDown (0);
            hardware.countDown (-2);
            expectEquals (hardware.getCountdown(), 3);

            hardware.logStatusChange ("Clock", 48000);
            expect (log.getLines().contains ("DEBUG: Status changed Clock to 48000"));
        }

        beginTest ("on a processor the thread's missing body is an error");
        {
            // With this configuration as the unit's own, the same missing body is logged as an
            // ERROR where the test above expects a DEBUG line. The reference is set before the
            // control is built.
            VORNAdeviceConfigVORNAgorvel processor;
            setDeviceConfigOfThisUnit (&processor);
            {
                VornaGorvelHardwareControl unitHardware;
                LogCapture log;
                unitHardware.startThread();
                expect (waitUntil ([&] { return log.getLines().contains ("ERROR: HardwareControl funtion not implemented: run"); }));
                expect (unitHardware.stopThread (generousWaitMs), "the thread stopped");
            }
            // Cleared after the control has gone and before the local configuration goes out of
            // scope, so that no pointer to it is left behind.
            setDeviceConfigOfThisUnit (nullptr);
        }

        beginTest ("the fixed address: mode 2 only for a parsed address other than 0.0.0.0; the hook only then");
        {
            const ScopedGlobalDeviceConfigRestore restore;
            auto config = createDeviceConfig (200);
            MadiUnitHardware hardware;
            hardware.setDeviceConfig (config.get());

            // A null text means the property is absent, which is not the same as an empty one.
            // Mode 1 is expected for too few parts, for a part above 255 and for the all-zero
            // address. Blanks around a valid address are accepted.
            const std::pair<const char*, int> cases[] = {
                { nullptr, 1 }, { "", 1 }, { "garbage", 1 }, { "0.0.0.0", 1 }, { "10.0.0", 1 }, { "300.1.1.1", 1 },
                { "10.0.0.5", 2 }, { " 192.168.7.9 ", 2 },
            };

            for (auto& c : cases)
            {
                if (c.first == nullptr)
                    config->removeValue ("FixedIP");
                else
                    config->setValue ("FixedIP", c.first);

                // Subnet and gateway are valid in each round, so the mode depends on the FixedIP
                // property alone.
                config->setValue ("FixedSubnet", "255.255.255.0");
                config->setValue ("FixedGateway", "10.0.0.1");
                hardware.fixedIpCalls.clear();
                hardware.applyFixedIp();

                const juce::String what (c.first == nullptr ? "missing" : c.first);
                expectEquals (hardware.getIpMode(), c.second, what);
                expectEquals (hardware.fixedIpCalls.size(), c.second == 2 ? 1 : 0, what);
            }

            // The recorded calls are cleared at the start of a round, so the last row's call is
            // still here. It shows that the blanks were trimmed before the hook was called. A row
            // added to the end of the table would change this expectation.
            expectEquals (hardware.fixedIpCalls[0], juce::String ("192.168.7.9 255.255.255.0 10.0.0.1"));
            expect (hardware.getFixedGateway() == juce::IPAddress (10, 0, 0, 1));
        }
    }

    void testRouterHooks()
    {
        beginTest ("initRouter: start-up of a router that is not ready, the MADI set-up by factor, directions");
        {
            // The channel count is 64 divided by the factor: 64 at 1, 32 at 2 and 16 at 4. The
            // last argument of setMadiMode is 4 only at factor 4 and 1 at the other two.
            const std::tuple<int, const char*, const char*> factors[] = {
                { 2, "setMadiChannelCount 32", "setMadiMode 0 1" },
                { 4, "setMadiChannelCount 16", "setMadiMode 0 4" },
                { 1, "setMadiChannelCount 64", "setMadiMode 0 1" },
            };

            for (auto& [factor, channels, mode] : factors)
            {
                MadiUnitHardware hardware;
                RecordingRouter router;
                InputCountConvolver host;
                // Not being ready is what makes initRouter open the router and pass on the factor.
                // The ready router further down receives neither call.
                router.ready = false;
                hardware.madi = true;
                hardware.setFactor (factor);
                hardware.setRouter (&router);
                hardware.setConvolver (&host);

                LogCapture log;
                hardware.initRouter();
                // The readiness is asked a second time after opening, and the MADI calls follow
                // that second question. Comparing the joined lists checks the calls, their order
                // and the absence of others in one go.
                const juce::StringArray expected { "isReady", "open", "setSampleRateFactor " + juce::String (factor), "isReady",
                                                   "enableMadi", channels, mode, "setDirections 24" };
                expectEquals (router.calls.joinIntoString (", "), expected.joinIntoString (", "), juce::String (factor));
                expect (log.getLines().contains ("INFO: MADI enabled."));
                // Ends the host's link to the control before the two local objects are destroyed.
                host.setHardwareControl (nullptr);
            }

            MadiUnitHardware hardware;
            RecordingRouter router;
            // No convolution host is set this time, so there is no input count to derive the
            // directions from, and an error line is expected in place of the call.
            hardware.setRouter (&router);
            LogCapture log;
            hardware.initRouter();
            expectEquals (router.calls.joinIntoString (", "), juce::String ("isReady"), "a ready router without MADI is left alone");
            expect (log.getLines().contains ("ERROR: SetDirections not available here!"));

            hardware.setRouter (nullptr);
            hardware.initRouter();
            expect (log.getLines().contains ("I Dont have a VORNAmix here!"));
        }

        beginTest ("getMixVersion: major and minor / 1000 with three decimals, cached; -1.0 without a ready router");
        {
            VornaGorvelHardwareControl hardware;
            LogCapture log;
            expectEquals (hardware.getMixVersion(), juce::String ("-1.0"));
            expectEquals (log.countStartingWith ("CRITICAL: VORNAMIX not set yet."), 1);

            RecordingRouter router;
            router.majorVersion = 3;
            router.minorVersion = 5;
            hardware.setRouter (&router);

            // The listed answers are used up by consecutive isReady calls. One version request
            // asks twice: once to decide whether it can build the text, and again before it logs.
            // Two times false therefore gives both "-1.0" and the log line.
            router.readyAnswers = { false, false };
            expectEquals (hardware.getMixVersion(), juce::String ("-1.0"));
            expectEquals (log.countStartingWith ("CRITICAL: VORNAMIX not ready yet."), 1);

            // The second question is already answered with true, so nothing is logged, yet the
            // result stays "-1.0" and is not kept: the next request builds the real text.
            router.readyAnswers = { false, true };
            expectEquals (hardware.getMixVersion(), juce::String ("-1.0"), "ready in between: -1.0 without the line");
            expectEquals (log.countStartingWith ("CRITICAL: VORNAMIX not ready yet."), 1);

            // Major 3 and minor 5 give 3 + 5 / 1000, written with three decimals as 3.005.
            expectEquals (hardware.getMixVersion(), juce::String ("3.005"));
            router.minorVersion = 250;
            expectEquals (hardware.getMixVersion(), juce::String ("3.005"), "the text is kept once built");

            // A new control is needed because the first one keeps its text. Of a minor version of
            // 1250 only the last three digits count, so the result is 3.250 and the major number
            // does not rise to 4.
            VornaGorvelHardwareControl other;
            router.minorVersion = 1250;
            other.setRouter (&router);
            expectEquals (other.getMixVersion(), juce::String ("3.250"));
        }

        beginTest ("isClockLocked asks the router at most once per second and is true without one; audio ready likewise");
        {
            VornaGorvelHardwareControl hardware;
            expect (hardware.isClockLocked());
            expect (hardware.isAudioReady(), "without a router the audio is ready");

            RecordingRouter router;
            hardware.setRouter (&router);
            // From here on time moves only through advance. The first step of 5000 ms puts the
            // answers given above without a router well out of date.
            ScopedFrozenClock clock;
            clock.advance (5000);

            router.locked = false;
            expect (! hardware.isClockLocked());
            router.locked = true;
            // The answer expires only after more than 1000 ms: at exactly 1000 the cached one is
            // returned, and the 1 ms added below leads to the second question.
            clock.advance (1000);
            expect (! hardware.isClockLocked(), "still the cached answer");
            expectEquals (router.countCalls ("isCurrentClockSourceLocked"), 1);
            clock.advance (1);
            expect (hardware.isClockLocked());
            expectEquals (router.countCalls ("isCurrentClockSourceLocked"), 2);

            router.ready = false;
            expect (! hardware.isAudioReady());
            router.ready = true;
            // 500 ms and then 501 ms make 1001, just past the limit, so the router is asked twice
            // in total for the three calls.
            clock.advance (500);
            expect (! hardware.isAudioReady(), "cached for a second");
            clock.advance (501);
            expect (hardware.isAudioReady());
            expectEquals (router.countCalls ("isReady"), 2);
        }
    }

    void testRestartAndDestruction()
    {
        beginTest ("restart saves, writes its line while the logger is there, then (on a unit) detaches it and stops running");
        {
            // Kept so that it can be put back, since a restart on a unit leaves the process
            // without a current logger.
            auto* logger = juce::Logger::getCurrentLogger();

            // The desktop application's process goes on after its simulated unit restarts.
            {
                VornaGorvelHardwareControl desktop;
                LogCapture log;
                desktop.restart ("firmware update", true);
                expect (juce::Logger::getCurrentLogger() == logger, "the desktop application keeps its logger");
                // Put back whatever the restart did, so that a failed check does not leave the
                // later tests without a logger.
                juce::Logger::setCurrentLogger (logger);
                expect (log.getLines().contains ("Critical: Restart because firmware update"));
                expectEquals (desktop.isRunning(), 0);
            }

            // With its own serial the process counts as a unit, so from here on a restart is
            // expected to detach the logger. It is declared before the control, so it covers the
            // control's whole life.
            const ScopedOwnSerial unitSerial ("ZT000001");
            VornaGorvelHardwareControl hardware;

            LogCapture log;
            hardware.restart ("firmware update", true);
            // The result is stored first and the logger put back before the checks, so that the
            // expectations run with a logger in place.
            const bool detached = juce::Logger::getCurrentLogger() == nullptr;
            juce::Logger::setCurrentLogger (logger);

            expect (log.getLines().contains ("Critical: Restart because firmware update"));
            expect (detached, "a unit's logger goes with its process");
            expectEquals (hardware.isRunning(), 0);

            juce::Logger::setCurrentLogger (nullptr);
            hardware.restart ("again", false);
            juce::Logger::setCurrentLogger (logger);
            expectEquals (hardware.isRunning(), 0, "without a logger the restart still completes");
        }

        beginTest ("destruction stops the reporters, the thread and the pool, and withdraws the unit's configuration");
        {
            const ScopedGlobalDeviceConfigRestore restore;
            auto config = createDeviceConfig (200);
            // The engine, the configuration and the log are declared outside the inner block and
            // outlive the control, so its destructor works on live objects and its last lines are
            // captured.
            BinauralMonitor engine;

            LogCapture log;
            {
                VornaGorvelHardwareControl hardware;
                hardware.setDeviceConfig (config.get());
                hardware.setBinauralMonitor (&engine);
                hardware.startThread();
                // Binding a configuration to the control also makes it the unit's own. This is the
                // precondition for the check after destruction.
                expect (getDeviceConfigOfThisUnit() == config.get());
                // Both jobs have run at least once before the block ends, so the destructor has to
                // take down a pool that is in use.
                expect (waitUntil ([&] { return hardware.getUsbMonitor().getRunCount() > 0 && engine.getRunCount() > 0; }));
            }

            const auto lines = log.getLines();
            const int destructor = lines.indexOf ("DEBUG: VornaGorvelHardwareControl-Destructor called!");
            expect (destructor >= 0);
            // The thread's stop line follows the destructor's own line, which shows that the
            // destructor is what stops the thread.
            expect (lines.indexOf ("HWControl stopped.") > destructor);
            expectEquals (log.countStartingWith ("ERROR: Could not stop all jobs: "), 0);
            expect (getDeviceConfigOfThisUnit() != config.get(), "the unit's configuration reference is cleared");
            expect (! engine.isRunning());
        }

        beginTest ("pings through a receive server while the hardware control goes: none reaches it after it went");
        {
            const ScopedGlobalDeviceConfigRestore restore;
            auto config = createDeviceConfig (200);
            // One server serves all five rounds, so a handler left over from an earlier round
            // would still be registered while the next control is tested.
            OSCServer server;

            // Pings are handled at once on the decoding thread, not queued on the control.
            oscpkt::Message ping ("/Vg/Ping");
            ping.pushInt32 (9111).pushInt32 (1).pushStr ("pyPG");
            oscpkt::PacketWriter writer;
            writer.init().addMessage (ping);
            // Built with an explicit length, because an OSC packet contains zero bytes that would
            // otherwise cut the string short.
            const std::string bytes (writer.packetData(), writer.packetSize());

            for (int round = 0; round < 5; ++round)
            {
                auto hardware = std::make_unique<VornaGorvelHardwareControl>();
                hardware->setDeviceConfig (config.get());
                hardware->enable();
                // There is no matching removal in this test: deleting the control has to be enough
                // to end the deliveries.
                server.addHandler (hardware.get());

                // Both values are shared between the feeding thread and the test's thread, hence
                // the atomics.
                std::atomic<bool> stopFeeding { false };
                std::atomic<int> fed { 0 };
                std::thread feeder ([&]
                {
                    while (! stopFeeding.load())
                    {
                        server.queueDatagram (bytes.data(), (int) bytes.size(), "127.0.0.1");
                        ++fed;
                        std::this_thread::yield();
                    }
                });

                // The counter counts queued datagrams. Waiting for more than 200 of them places
                // the deletion in the middle of a running stream.
                expect (waitUntil ([&] { return fed.load() > 200; }),
                        "the pings reach the control");
                hardware.reset();
                const int afterDeletion = fed.load();
                // Another 200 datagrams are queued after the deletion, which gives the server time
                // to decode pings that no longer have a control to go to.
                expect (waitUntil ([&] { return fed.load() > afterDeletion + 200; }), "pings go on after the control went");
                stopFeeding = true;
                // The feeder captures locals by reference, so it has to be joined before the round
                // ends. It leaves its loop once the flag is set.
                feeder.join();
            }
        }
    }

    void testRoutingCommands()
    {
        beginTest ("a route message as routings are sent reaches the router, logged with its hardware routings");
        {
            RoutedHardware setup;
            RoutingObject routing ("Dante", 1, "3Zizo", 1, 2, -3.0f, 2);

            LogCapture log;
            deliverFromLocal (setup.hardware, routing.makeConnectMessage (true));

            expectEquals ((int) setup.router.connections.size(), 1);
            expect (setup.router.connections[0].routing.Snk == "Dante");
            // The gain and the sink have to survive the way into the message and back, as does the
            // whole text form that the log check below compares.
            expectEquals (setup.router.connections[0].routing.PaddB, -3.0f);
            expectEquals (log.countStartingWith ("INFO: Routing received: " + routing.toString()), 1);
        }

        beginTest ("a route with numbers outside the processor's channels is refused before any table sees it");
        {
            RoutedHardware setup;
            constexpr int big = std::numeric_limits<int>::max(), small = std::numeric_limits<int>::min();

            // A null merge name means that the two merge arguments are left out of the message
            // altogether.
            struct Case { int sinkChannel, sourceChannel, count; const char* merge; int mergeChannel; bool accepted; };
            // The accepted ranges are 1 to 1024 for sink and source channels, 0 to 1024 for the
            // count and 0 to 1024 for the merge channel. The rows sit on these limits and one step
            // beyond, for example 1024 against 1025, with the extremes of int added.
            const Case cases[] = {
                { 1, 1, 2, nullptr, 0, true },
                { 1024, 1024, 1, nullptr, 0, true },
                { 1, 1, 0, nullptr, 0, true },
                { 1, 1, 1024, nullptr, 0, true },
                { 9, 9, 2, "Dante", 0, true },          // merge channel 0: no merge
                { 9, 9, 2, "Dante", 1024, true },
                { big, 1, 8, nullptr, 0, false },       // SnkCh + nCh - 1 would wrap
                { 1, big, 8, nullptr, 0, false },
                { 0, 1, 2, nullptr, 0, false },
                { 1025, 1, 2, nullptr, 0, false },
                { small, 1, 2, nullptr, 0, false },
                { 1, 0, 2, nullptr, 0, false },
                { 1, 1025, 2, nullptr, 0, false },
                { 1, 1, -1, nullptr, 0, false },
                { 1, 1, 1025, nullptr, 0, false },
                { 1, 1, big, nullptr, 0, false },       // about 2^28 blocks of 8 to split
                { 1, 1, 2, "Dante", 1025, false },
                { 1, 1, 2, "Dante", big, false },
            };

            for (const auto& c : cases)
            {
                setup.router.connections.clear();
                oscpkt::Message route (OscAddresses::hardwareRoute.getText().toStdString());
                route.pushStr ("Dante").pushInt32 (c.sinkChannel).pushStr ("3Zizo").pushInt32 (c.sourceChannel)
                    .pushInt32 (c.count).pushFloat (0.0f).pushBool (false);
                if (c.merge != nullptr)
                    route.pushStr (c.merge).pushInt32 (c.mergeChannel);

                const auto what = oscMessageToString (route);
                // Taken anew in each round, because an accepted route may have changed the number
                // of routings.
                const auto before = setup.config->getMainRoutings().size();
                LogCapture log;
                deliverFromLocal (setup.hardware, route);

                // An accepted row only has to avoid the malformed line. Whether a connection was
                // made is not checked, since a count of 0 is accepted too. A refused row must
                // leave the router and the stored routings untouched.
                expectEquals (log.countStartingWith ("ERROR: Routing message malformed: "), c.accepted ? 0 : 1, what);
                if (! c.accepted)
                {
                    expect (setup.router.connections.empty(), what);
                    expectEquals (setup.config->getMainRoutings().size(), before, what);
                }
            }
        }

        beginTest ("hardware commands need Admin mode or the local application");
        {
            RoutedHardware setup;
            RoutingObject routing ("Dante", 1, "3Zizo", 1, 2, 0.0f, 2);
            oscpkt::Message batch (OscAddresses::hardwareRouteEnableBatchMode.getText().toStdString());
            batch.pushBool (true);

            // The first source is a loopback address too, but not the one deliverFromLocal uses,
            // so being on the loopback range is not enough. The others are a foreign address and a
            // host name.
            for (auto* source : { "127.0.0.2", "192.0.2.7", "host.example" })
            {
                LogCapture log;
                setup.router.connections.clear();
                for (auto* m : { &batch })
                    setup.hardware.handleOSC (source, *m, OscAddress (juce::String (m->addressPattern())), false);
                setup.hardware.handleOSC (source, routing.makeConnectMessage (true),
                                          OscAddress (OscAddresses::hardwareRoute.getText()), false);

                expect (setup.router.connections.empty(), source);
                expect (! setup.hardware.isBatchRouting(), source);
                // Two refusals for each source: one for the batch message and one for the route.
                expectEquals (log.countStartingWith ("Warning: Refused /VORNAgorvel/Hardware/"), 2, source);
            }

            // The same route goes through once the source is the local one, so the refusals above
            // were due to the sender and not to the message.
            deliverFromLocal (setup.hardware, routing.makeConnectMessage (true));
            expectEquals ((int) setup.router.connections.size(), 1, "the local application routes");
        }

        beginTest ("a route that cannot get the layer's lock in 100 tries is refused with its code");
        {
            RoutedHardware setup;
            RoutingObject routing ("Dante", 3, "3Zizo", 3, 2, 0.0f, 2);

            LogCapture log;
            {
                // The lock is held by another thread for the whole delivery, so the tries run out
                // before it comes free. This holds only while generousWaitMs is longer than those
                // tries take.
                ThreadLockHolder holder (setup.hardware.getRoutingLock());
                deliverFromLocal (setup.hardware, routing.makeConnectMessage (true));
            }

            expect (setup.router.connections.empty());
            expectEquals (log.countStartingWith ("ERROR: Routing FAILED. [TO001]! "), 1);
        }

        beginTest ("port connections are logged with the convolution host's counts and remembered when made; batch mode is recorded");
        {
            RoutedHardware setup;

            LogCapture log;
            oscpkt::Message connect (OscAddresses::hardwareConnectSinkToSource.getText().toStdString());
            // The first number is the sink and the second the source. They appear in this order in
            // the log line, and the configuration stores the source under a key that ends in the
            // sink: "ConnectSinkToSource-2" holds 1.
            connect.pushInt32 (2).pushInt32 (1).pushStr ("");
            deliverFromLocal (setup.hardware, connect);

            // No convolution host is attached: both counts are 0.
            expect (log.getLines().contains ("INFO: OSC ConnectSinkToSource-2-1 @ 0 Inputs and 0 Users."));
            expect (! setup.router.connections.empty());
            // The default of -1 cannot be mistaken for the stored 1, so a missing key fails the
            // check.
            expectEquals (setup.config->getIntValue ("ConnectSinkToSource-2", -1), 1);

            oscpkt::Message batch (OscAddresses::hardwareRouteEnableBatchMode.getText().toStdString());
            batch.pushBool (true);
            deliverFromLocal (setup.hardware, batch);
            // Batch mode has to show both on the control and in the configuration.
            expect (setup.hardware.isBatchRouting());
            expect (setup.config->getBoolValue ("BatchRouting"));
        }

        beginTest ("enable removes the zero-latency property; the status tree starts as an empty Status element");
        {
            RoutedHardware setup;
            // The control was already enabled by the setup, so this also shows that a repeated
            // enable removes the property again.
            setup.config->setValue ("ZeroLatencyAvailable", true);
            setup.hardware.enable();
            expect (setup.hardware.areMessagesEnabled());
            expect (! setup.config->containsKey ("ZeroLatencyAvailable"));

            VornaGorvelHardwareControl fresh;
            // The jobs are removed first, so that no reporter adds to the tree while it is being
            // read.
            fresh.getStatusPool().removeAllJobs (true, 2000);
            auto tree = fresh.getStatusXmlCopy();
            expect (tree != nullptr && tree->hasTagName ("Status"));
        }
    }
};

// A juce::UnitTest enters itself in the global list of tests when constructed, so this static
// object is what lets a test runner find the class.
static VornaGorvelHardwareControlTests vornaGorvelHardwareControlTests;
