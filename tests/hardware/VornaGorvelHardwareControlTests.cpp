#include "TestHelpers.h"
#include "devices/DeviceConfigFactory.h"
#include "devices/DeviceTestHelpers.h"
#include "devices/RecordingRouter.h"
#include "engine/BinauralMonitor.h"
#include "hardware/VornaGorvelHardwareControl.h"
#include "messaging/OscAddresses.h"
#include "messaging/VornaTime.h"

namespace
{
    void deliver (VornaGorvelHardwareControl& hardware, const oscpkt::Message& message)
    {
        hardware.handleOSC ("127.0.0.1", message, OscAddress (juce::String (message.addressPattern())), false);
    }

    // A processor model with a recording router, bound to a hardware layer.
    struct RoutedHardware
    {
        RoutedHardware()
        {
            config = createDeviceConfig (5000);
            config->setRouter (&router);
            config->ensureRoutingExists();
            router.connections.clear();
            hardware.setDeviceConfig (config.get());
        }

        ~RoutedHardware() { config->setRouter (nullptr); }

        ScopedGlobalDeviceConfigRestore restore;
        RecordingRouter router;
        std::unique_ptr<VORNAdeviceConfig> config;
        VornaGorvelHardwareControl hardware;
    };

    // Holds a lock on another thread until the scope ends.
    struct LockHolder : public juce::Thread
    {
        explicit LockHolder (const juce::CriticalSection& l) : juce::Thread ("LockHolder"), lock (l) { startThread(); entered.wait (5000); }
        ~LockHolder() override { release.signal(); stopThread (5000); }

        void run() override
        {
            const juce::ScopedLock sl (lock);
            entered.signal();
            release.wait (10000);
        }

        const juce::CriticalSection& lock;
        juce::WaitableEvent entered, release;
    };
}

class VornaGorvelHardwareControlTests : public juce::UnitTest
{
public:
    VornaGorvelHardwareControlTests() : juce::UnitTest ("VornaGorvelHardwareControl", "hardware") {}

    void runTest() override
    {
        beginTest ("a route message as routings are sent reaches the router, logged with its hardware routings");
        {
            RoutedHardware setup;
            RoutingObject routing ("Dante", 1, "3Zizo", 1, 2, -3.0f, 2);

            LogCapture log;
            deliver (setup.hardware, routing.makeConnectMessage (true));

            expectEquals ((int) setup.router.connections.size(), 1);
            expect (setup.router.connections[0].routing.Snk == "Dante");
            expectEquals (setup.router.connections[0].routing.PaddB, -3.0f);
            expectEquals (log.countStartingWith ("INFO: Routing received: " + routing.toString()), 1);
        }

        beginTest ("a route that cannot get the layer's lock in 100 tries is refused with its code");
        {
            RoutedHardware setup;
            RoutingObject routing ("Dante", 3, "3Zizo", 3, 2, 0.0f, 2);

            LogCapture log;
            {
                LockHolder holder (setup.hardware.getRoutingLock());
                deliver (setup.hardware, routing.makeConnectMessage (true));
            }

            expect (setup.router.connections.empty());
            expectEquals (log.countStartingWith ("ERROR: Routing FAILED. [TO001]! "), 1);
        }

        beginTest ("port connections are logged with the engine's counts and remembered when made; batch mode is recorded");
        {
            RoutedHardware setup;

            LogCapture log;
            oscpkt::Message connect (OscAddresses::hardwareConnectSinkToSource.getText().toStdString());
            connect.pushInt32 (2).pushInt32 (1).pushStr ("");
            deliver (setup.hardware, connect);

            const int inputs = setup.config->getTotalNumberOfInputs(), users = setup.config->getTotalNumberOfUsers();
            expect (log.getLines().contains ("INFO: OSC ConnectSinkToSource-2-1 @ " + juce::String (inputs) + " Inputs and "
                                             + juce::String (users) + " Users."));
            expect (! setup.router.connections.empty());
            expectEquals (setup.config->getIntValue ("ConnectSinkToSource-2", -1), 1);

            oscpkt::Message batch (OscAddresses::hardwareRouteEnableBatchMode.getText().toStdString());
            batch.pushBool (true);
            deliver (setup.hardware, batch);
            expect (setup.hardware.isBatchMode());
            expect (setup.config->getBoolValue ("BatchRouting"));
        }

        beginTest ("binding the engine: its report job, its unit name and the catalogue's choices");
        {
            const ScopedGlobalDeviceConfigRestore restore;
            BinauralMonitor engine;
            engine.initialise (true);
            auto* hardware = engine.getHardwareControl();

            expect (hardware->getStatusPool().contains (&engine), "the \"BinMon\" job runs on the status pool");
            expectEquals (engine.getJobName(), juce::String ("BinMon"));
            expectEquals (engine.getUnitName(), getGlobalDeviceConfig()->getUnitName());

            auto& options = hardware->getAvailableOptions();
            expect (options.updateReport());
            const auto* catalogue = engine.getHrtfCatalogue();
            const juce::ScopedLock sl (options.getReportLock());
            expectEquals (options.getReport().getNumChildElements(),
                          catalogue->getStereoLawList().size() + catalogue->getHrtfList().size());
        }

        beginTest ("activation removes the zero-latency property; the status element exists on first request");
        {
            RoutedHardware setup;
            setup.config->setValue ("ZeroLatencyAvailable", true);
            setup.hardware.activate();
            expect (setup.hardware.isActive());
            expect (! setup.config->containsKey ("ZeroLatencyAvailable"));

            auto* status = setup.hardware.getStatus();
            expect (status != nullptr && status->hasTagName ("Status") && status->getNumChildElements() == 0);
            expect (setup.hardware.getStatus() == status);
        }

        beginTest ("preparing a restart logs its reason and then detaches the process's logger");
        {
            auto* logger = juce::Logger::getCurrentLogger();
            VornaGorvelHardwareControl hardware;

            LogCapture log;
            hardware.prepareRestart ("firmware update");
            const bool detached = juce::Logger::getCurrentLogger() == nullptr;
            juce::Logger::setCurrentLogger (logger);

            expect (log.getLines().contains ("Critical: Restart because firmware update"));
            expect (detached);
        }

        beginTest ("the watchdog reports an engine whose heartbeat is more than 60 s old");
        {
            const ScopedGlobalDeviceConfigRestore restore;
            BinauralMonitor engine;
            VornaGorvelHardwareControl hardware;

            LogCapture log;
            expect (hardware.checkEngineAlive(), "without an engine there is nothing to report");
            hardware.setEngine (&engine);
            expect (hardware.checkEngineAlive());

            VornaTime::advanceForTesting (61000);
            expect (! hardware.checkEngineAlive());
            expectEquals (log.countStartingWith ("ERROR: Binaural Monitor not responding. Last seen on Line 0. At timestamp "
                                                 + juce::String (engine.getHeartbeatTime())), 1);
            hardware.getStatusPool().removeAllJobs (true, 2000);
        }
    }
};

static VornaGorvelHardwareControlTests vornaGorvelHardwareControlTests;
