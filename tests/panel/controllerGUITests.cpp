#include "PanelTestSupport.h"
#include "gui/app/MainVORNAappComponent.h"
#include "panel/controllerGUI.h"

#include <atomic>
#include <thread>

namespace
{
    // A window with its periodic timers stopped; the test pulls its refreshes.
    struct SimulatorWindow
    {
        SimulatorWindow() : main (false, findFreeUdpPort (9600))
        {
            for (int id : { 1, 2, 3, 10 })
                main.stopTimer (id);
            main.setBounds (0, 0, 1200, 700);
        }

        ~SimulatorWindow()
        {
            main.getConnection().setTarget ({}, 0);
            main.getConnection().setTechnicianMode (20);
        }

        bool sendFromLocalHost (const oscpkt::Message& m)
        {
            const auto bytes = bytesOf (m);
            juce::DatagramSocket socket (false);
            return socket.write ("127.0.0.1", main.getReceivePort(), bytes.data(), (int) bytes.size()) == (int) bytes.size();
        }

        MainVORNAappComponent main;
    };
}

class controllerGUITests : public juce::UnitTest
{
public:
    controllerGUITests() : juce::UnitTest ("Front-panel simulator hand-over", "panel") {}

    void runTest() override
    {
        beginTest ("a key sent to the window's port reaches the open simulator's controller");
        {
            ScopedPanelSettings settings;
            SimulatorWindow w;
            w.main.handleCommandMessage (MainVORNAappComponent::simulatorCommand);
            auto* simulator = w.main.getSimulator();
            expect (simulator != nullptr);
            simulator->juce::MultiTimer::stopTimer (VornaController::timerId);

            simulator->handleInput (oscpkt::Message ("/Vq/Vz/solo/Down"));
            expectEquals (simulator->getPushMode(), 1);
            expect (w.sendFromLocalHost (oscpkt::Message ("/Vq/Vz/mute/Down")));
            expect (waitUntil ([&] {
                w.main.getSimulator()->updateFromState (true);
                return w.main.getSimulator()->getPushMode() == 2;
            }), "push mode 2 at the next refresh");

            // The screen the announcement rule reads, and a manual disconnect.
            expectEquals (w.main.getIncomingControlHooks().simulatorScreen(), simulator->getCurrentScreen());
            getAppSettings()->setValue ("PvrxLastActiveMixBank", 19);
            // The call a manual disconnect makes, from a thread of its own as the window's OSC
            // worker makes it: the bank is restored on the message thread.
            std::thread handler ([&] { w.main.getIncomingControlHooks().restoreLastActiveMixBank(); });
            handler.join();
            expect (waitUntil ([&] { return w.main.getSimulator()->getCurrentScreen() == 19; }),
                    "the last active mix bank restored");

            w.main.handleCommandMessage (MainVORNAappComponent::simulatorCommand);
            expect (w.main.getSimulator() == nullptr);
            expectEquals (w.main.getIncomingControlHooks().simulatorScreen(), -1);
        }

        beginTest ("mute and solo availability set through SetProperty re-checks the push mode");
        {
            ScopedPanelSettings settings;
            SimulatorWindow w;
            w.main.getConnection().setConnectionState (true, true, "test");
            w.main.handleCommandMessage (MainVORNAappComponent::simulatorCommand);
            auto* simulator = w.main.getSimulator();
            simulator->juce::MultiTimer::stopTimer (VornaController::timerId);
            expect (simulator->getShownScreen() < 20);
            expectEquals (simulator->getPushMode(), 2);

            oscpkt::Message set ("/VORNAapp/control/SetProperty");
            set.pushStr ("PvrxMuteSoloAvailable").pushStr ("0");
            expect (w.sendFromLocalHost (set));
            expect (waitUntil ([&] { return w.main.getSimulator()->getPushMode() == 0; }));
        }

        beginTest ("closing the simulator under a flood of keys");
        {
            ScopedPanelSettings settings;
            SimulatorWindow w;
            std::atomic<bool> stop { false };
            std::atomic<int> handedOver { 0 };
            auto& hooks = w.main.getIncomingControlHooks();

            std::thread flood ([&]
            {
                const oscpkt::Message key ("/Vq/Vz/toggle");
                while (! stop.load())
                    if (hooks.addSimulatorMessage (key))
                        ++handedOver;
            });

            for (int i = 0; i < 40; ++i)
            {
                w.main.handleCommandMessage (MainVORNAappComponent::simulatorCommand);
                waitUntil ([&] { return handedOver.load() > i * 10; });
                w.main.handleCommandMessage (MainVORNAappComponent::simulatorCommand);
            }

            stop = true;
            flood.join();
            expect (w.main.getSimulator() == nullptr);
            expect (handedOver.load() > 0);
        }
    }
};

static controllerGUITests controllerGUITestsInstance;
