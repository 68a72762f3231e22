/*
 * Tests the front-panel simulator twice: inside the application window, where UDP datagrams and
 * the incoming-control hooks have to reach it, and on its own over a recording connection.
 * Periodic timers are stopped after construction, so the tests trigger refreshes themselves and
 * use waitUntil for results that arrive from another thread. In the window, one command both opens
 * and closes the simulator, and the hooks must cope with either state. On its own, button state
 * changes queue OSC addresses, which the tests read and then clear through mirrorLeds before the
 * next step.
 */
#include "PanelTestSupport.h"
#include "gui/app/MainVORNAappComponent.h"
#include "panel/controllerGUI.h"

#include "messaging/DataFolders.h"
#include "messaging/SettingsTestSupport.h"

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

        // A destructor's body runs before its members are destroyed, so main and its connection
        // still exist here.
        ~SimulatorWindow()
        {
            main.getConnection().setTarget ({}, 0);
            main.getConnection().setTechnicianMode (20);
        }

        // Sends one datagram from a short-lived socket to the window's receive port. True means
        // only that the system took all the bytes. The window handles them later on its own, so
        // callers wait for the effect instead of checking it at once.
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
            // The command toggles: this first one opens the simulator and the second one closes
            // it. The pointer is good only in between; after closing, getSimulator returns null.
            auto* simulator = w.main.getSimulator();
            expect (simulator != nullptr);
            // Must follow the opening command, as each new simulator comes with its own timer.
            // With it stopped, the refreshes in this block are those made by updateFromState.
            simulator->juce::MultiTimer::stopTimer (VornaController::timerId);

            // This key goes straight into the controller and gives push mode 1. The mute key then
            // travels through the socket, and since it has to turn 1 into 2, its arrival shows as
            // a change.
            simulator->handleInput (oscpkt::Message ("/Vq/Vz/solo/Down"));
            expectEquals (simulator->getPushMode(), 1);
            expect (w.sendFromLocalHost (oscpkt::Message ("/Vq/Vz/mute/Down")));
            expect (waitUntil ([&] {
                // The refresh is repeated on every poll because the datagram arrives at an unknown
                // moment, and a refresh made before that finds nothing new.
                w.main.getSimulator()->updateFromState (true);
                return w.main.getSimulator()->getPushMode() == 2;
            }), "push mode 2 at the next refresh");

            // The screen the announcement rule reads, and a manual disconnect.
            expectEquals (w.main.getIncomingControlHooks().simulatorScreen(), simulator->getCurrentScreen());
            getAppSettings()->setValue ("PvrxLastActiveMixBank", 19);
            // The call a manual disconnect makes, from a thread of its own as the window's OSC
            // worker makes it: the bank is restored on the message thread.
            std::thread handler ([&] { w.main.getIncomingControlHooks().restoreLastActiveMixBank(); });
            // Destroying a thread that is still joinable ends the program. The join waits only for
            // the hook to return, not for the bank to be restored, so the screen is polled
            // afterwards.
            handler.join();
            expect (waitUntil ([&] { return w.main.getSimulator()->getCurrentScreen() == 19; }),
                    "the last active mix bank restored");

            w.main.handleCommandMessage (MainVORNAappComponent::simulatorCommand);
            expect (w.main.getSimulator() == nullptr);
            // With no simulator open the hook still answers, and -1 stands for no screen.
            expectEquals (w.main.getIncomingControlHooks().simulatorScreen(), -1);
        }

        beginTest ("mute and solo availability set through SetProperty re-checks the push mode");
        {
            ScopedPanelSettings settings;
            SimulatorWindow w;
            // Set before the simulator opens, which then starts in push mode 2, without any key
            // being sent.
            w.main.getConnection().setConnectionState (true, true, "test");
            w.main.handleCommandMessage (MainVORNAappComponent::simulatorCommand);
            auto* simulator = w.main.getSimulator();
            simulator->juce::MultiTimer::stopTimer (VornaController::timerId);
            expect (simulator->getShownScreen() < 20);
            // The starting point matters: without a 2 here, the 0 expected at the end would not
            // prove that the property changed anything.
            expectEquals (simulator->getPushMode(), 2);

            oscpkt::Message set ("/VORNAapp/control/SetProperty");
            set.pushStr ("PvrxMuteSoloAvailable").pushStr ("0");
            expect (w.sendFromLocalHost (set));
            // Unlike the first block, this poll makes no refresh and the simulator's timer is
            // stopped, so handling the property has to update the push mode by itself.
            expect (waitUntil ([&] { return w.main.getSimulator()->getPushMode() == 0; }));
        }

        beginTest ("\"/Vq/TestMode\" from 127.0.0.1 reaches the open simulator's test mode");
        {
            ScopedPanelSettings settings;
            SimulatorWindow w;
            w.main.getConnection().setConnectionState (true, true, "test");
            w.main.handleCommandMessage (MainVORNAappComponent::simulatorCommand);
            auto* simulator = w.main.getSimulator();
            simulator->juce::MultiTimer::stopTimer (VornaController::timerId);
            simulator->setVisible (true);

            LogCapture log;
            // SimulatorWindow stopped this timer and nothing here empties the queue by hand, so it
            // has to run again, every 20 ms, for the message to get through.
            w.main.startTimer (1, 20); // the window's queue for the message thread
            oscpkt::Message test ("/Vq/TestMode");
            test.pushBool (true);
            expect (w.sendFromLocalHost (test));
            expect (waitUntil ([&] { return log.countContaining ("INFO: Front panel simulator: test mode on") == 1; }));
            expect (OscGUIElement::isGuiTestModeActive(), "the simulator's test mode is on");
            // The test mode flag is read through the class, not through this simulator, so it
            // outlives the window. Switching it off and waiting for that keeps it from running on
            // into later tests.
            oscpkt::Message stop ("/Vq/TestMode");
            stop.pushBool (false);
            expect (w.sendFromLocalHost (stop));
            expect (waitUntil ([&] { return ! OscGUIElement::isGuiTestModeActive(); }));
        }

        beginTest ("closing the simulator under a flood of keys");
        {
            ScopedPanelSettings settings;
            SimulatorWindow w;
            std::atomic<bool> stop { false };
            std::atomic<int> handedOver { 0 };
            // The flood thread uses this reference, so it has to be joined before w goes out of
            // scope.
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
                // The counter is never reset, so the bar rises by 10 each round: more than 0 in
                // the first and more than 390 in the last. Closing follows directly, while the
                // other thread is still handing over keys.
                waitUntil ([&] { return handedOver.load() > i * 10; });
                w.main.handleCommandMessage (MainVORNAappComponent::simulatorCommand);
            }

            // Set before the join, since the thread's loop ends only when it sees this flag.
            stop = true;
            flood.join();
            expect (w.main.getSimulator() == nullptr);
            expect (handedOver.load() > 0);
        }
    }
};

static controllerGUITests controllerGUITestsInstance;

// The simulator component itself over a recording connection: its buttons, their messages,
// its LED colours and layout.
class controllerGUIButtonTests : public juce::UnitTest
{
public:
    controllerGUIButtonTests() : juce::UnitTest ("Front-panel simulator", "panel") {}

    struct Simulator
    {
        Simulator()
        {
            connection.setConnectionState (true, true, {});
            connection.setUnitVersion (5, 6, 12);
            user.setNumberOfGroups (8, false);
            for (int i = 1; i <= 3; ++i)
                user.addChannel ("Ch " + juce::String (i), i)->setChannelGainDb (-10.0f);
            // The connection state, groups and three channels are set up first, so the simulator
            // is built on a complete user and connection.
            gui = std::make_unique<controllerGUI> (&user, nullptr, &connection);
            gui->juce::MultiTimer::stopTimer (VornaController::timerId);
            gui->setSize (1000, 700);
            gui->setVisible (true);
        }

        juce::StringArray queued() const { return gui->getQueuedAddresses(); }
        // Used for two effects: it clears the queued addresses, so that the next queued() shows
        // only new ones, and it brings the LED colours to the buttons.
        void drain() { gui->mirrorLeds(); }

        // A press held for ms, then the release and the framework's click callback.
        void hold (juce::Button& b, int ms)
        {
            // JUCE buttons time a press with the approximate counter, which moves only when this
            // function or a similar one is called. An old value at the press would make the hold
            // look longer than ms.
            juce::Time::getMillisecondCounter();
            b.setState (juce::Button::buttonDown);
            juce::Thread::sleep (ms);
            juce::Time::getMillisecondCounter(); // brings the framework's approximate counter up to date
            b.setState (juce::Button::buttonNormal);
            // setState reports a state change but no click, so the click callback is called by
            // hand. It comes after the release, as it does with a real mouse.
            gui->buttonClicked (&b);
        }

        // The simulator holds plain pointers to the user and the connection. Members are destroyed
        // in reverse order, so gui must stay the last of the three.
        RecordingConnection connection;
        RscUser user;
        std::unique_ptr<controllerGUI> gui;
    };

    void runTest() override
    {
        beginTest ("layout at width 1000");
        {
            ScopedPanelSettings panel;
            Simulator s;
            expect (s.gui->getModeButton (controllerGUI::groupsButton).getBounds() == juce::Rectangle<int> (61, 158, 52, 42));
            expectEquals (s.gui->getPushButton (7).getX(), 852);
            expect (s.gui->getModeButton (controllerGUI::configButton).getBounds() == juce::Rectangle<int> (833, 158, 52, 42));
            expect (s.gui->getRotateRightButton (0).getBounds() == juce::Rectangle<int> (260, 520, 31, 31));
            // Counts direct children, so adding or removing a component in the simulator changes
            // this number.
            expectEquals (s.gui->getNumChildComponents(), 32);
        }

        beginTest ("button messages: Down and Up, rotations on press only, MUTE under ExclusiveSolo 2");
        {
            ScopedPanelSettings panel;
            Simulator s;
            auto& groups = s.gui->getModeButton (controllerGUI::groupsButton);
            groups.setState (juce::Button::buttonDown);
            groups.setState (juce::Button::buttonOver);
            groups.setState (juce::Button::buttonNormal);
            // One press gives two Ups: the changes to over and to normal each queue one, because
            // neither is the down state.
            expect (s.queued() == juce::StringArray ({ "/Vq/Vz/groups/Down", "/Vq/Vz/groups/Up", "/Vq/Vz/groups/Up" }),
                    s.queued().joinIntoString (" "));
            s.drain();

            // Button indices start at 0 but the addresses count from 1, so index 2 becomes
            // rotaryRot/3. Right and left queue the same address, which alone does not tell the
            // direction. Their releases queue nothing.
            for (auto* b : { &s.gui->getRotateRightButton (2), &s.gui->getRotateLeftButton (2) })
            {
                b->setState (juce::Button::buttonDown);
                b->setState (juce::Button::buttonNormal);
            }
            s.gui->getPushButton (4).setState (juce::Button::buttonDown);
            expect (s.queued() == juce::StringArray ({ "/Vq/Vz/rotaryRot/3/Down", "/Vq/Vz/rotaryRot/3/Down",
                                                       "/Vq/Vz/rotaryPush/5/Down" }),
                    s.queued().joinIntoString (" "));
            s.gui->getPushButton (4).setState (juce::Button::buttonNormal);
            s.drain();

            getAppSettings()->setValue ("ExclusiveSolo", 2);
            // Gives the long press something to clear, so its effect can be seen even though no
            // address is queued.
            s.user.getChannelSettingsList().getChannelByNumber (2)->setMuteFlag (true);
            s.hold (s.gui->getModeButton (controllerGUI::muteButton), 600);
            expect (s.queued().isEmpty(), "MUTE sends no Down or Up: " + s.queued().joinIntoString (" "));
            expect (! s.user.getChannelSettingsList().getChannelByNumber (2)->isMuted(), "but its long press runs");
        }

        beginTest ("an overlay is only dismissed by the next state change");
        {
            ScopedPanelSettings panel;
            Simulator s;
            s.gui->addOverlayText ("HELLO", 11);
            auto& amb = s.gui->getModeButton (controllerGUI::ambButton);
            // In the block above a change to buttonOver queued an Up. Here the overlay uses up the
            // change, so the queue stays empty, and the press that follows works as usual.
            amb.setState (juce::Button::buttonOver);
            expect (! s.gui->isOverlayActive() && s.queued().isEmpty(), "dismissed, nothing sent");
            amb.setState (juce::Button::buttonDown);
            expect (s.queued() == juce::StringArray ("/Vq/Vz/amb/Down"));
        }

        beginTest ("SOLO held 600 ms runs its long press at release, 400 ms does not");
        {
            ScopedPanelSettings panel;
            Simulator s;
            auto* ch = s.user.getChannelSettingsList().getChannelByNumber (1);
            auto& solo = s.gui->getModeButton (controllerGUI::soloButton);

            // The solo flag is the probe for the long press: it must survive the 400 ms hold and
            // be gone after the 600 ms one.
            ch->setSoloFlag (true);
            s.user.setSoloActive (true);
            s.hold (solo, 400);
            expect (s.queued() == juce::StringArray ({ "/Vq/Vz/solo/Down", "/Vq/Vz/solo/Up" }));
            expect (ch->isSolo(), "400 ms: no long press");
            // Without this the list after the second hold would also contain the first Down and
            // Up.
            s.drain();

            s.hold (solo, 600);
            expect (s.queued() == juce::StringArray ({ "/Vq/Vz/solo/Down", "/Vq/Vz/solo/Up" }), "queued: Down and Up");
            // The queue has not been cleared since the hold, yet the solo is already gone, so the
            // long press acts directly and does not wait for the queued keys.
            expect (! ch->isSolo(), "600 ms: the long press ran at release, before the queued Up");
            // Checks the hold as the button itself measured it, which depends on the counter calls
            // in hold.
            expect (solo.getMillisecondsSinceButtonDown() >= 500);
        }

        beginTest ("button LEDs: CH 1-8 at brightness 1 is red with alpha 127; GROUPS dimmed to 0.4 shows alpha 51");
        {
            ScopedPanelSettings panel;
            Simulator s;
            // The expected alphas are 255 times half the brightness, cut to a whole number: 1
            // gives 127.5 and so 127, 0.4 gives 51, 0.2 gives 25.5 and so 25, and 0 gives 0.
            const auto red = controllerGUI::ledButtonColour (controllerGUI::ch1to8Button, 1.0f);
            expect (red.getRed() == 255 && red.getGreen() == 0 && red.getAlpha() == 127);
            expectEquals ((int) controllerGUI::ledButtonColour (controllerGUI::groupsButton, 0.4f).getAlpha(), 51);
            expectEquals ((int) controllerGUI::ledButtonColour (controllerGUI::configButton, 0.2f).getAlpha(), 25);
            expectEquals ((int) controllerGUI::ledButtonColour (controllerGUI::muteButton, 0.0f).getAlpha(), 0);

            s.gui->switchScreen (1);
            // switchScreen alone is not enough for the check below; this call carries the new LED
            // colour to the button.
            s.drain();
            const auto shown = s.gui->getModeButton (controllerGUI::ch1to8Button).findColour (juce::TextButton::buttonColourId);
            expect (shown.getAlpha() == 127 && shown.getRed() == 255, shown.toString());

            const auto snapshot = s.gui->createComponentSnapshot (s.gui->getLocalBounds());
            auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vorna-panel-snapshots");
            dir.createDirectory();
            juce::FileOutputStream out (dir.getChildFile ("simulator-bank1.png"));
            // The picture is only for looking at. If the file cannot be opened the test goes on,
            // since the pixel check uses the snapshot in memory.
            if (out.openedOk())
            {
                // FileOutputStream opens an existing file at its end. Without going back to 0 and
                // truncating, a second run would add its image after the old one.
                out.setPosition (0);
                out.truncate();
                juce::PNGImageFormat().writeImageToStream (snapshot, out);
            }
            // Both fractions are taken of the width, 1000, even the vertical one, although the
            // height is 700. The small offsets move the point inside the display, to about x 216
            // and y 370.
            const auto displayColour = snapshot.getPixelAt ((int) (0.213f * 1000) + 3, (int) (0.369f * 1000) + 1);
            expect (displayColour.getAlpha() == 255 && displayColour != juce::Colours::black, "display 1 over its LED colour");
        }

        beginTest ("test mode steps click buttons");
        {
            ScopedPanelSettings panel;
            Simulator s;
            for (int i = 0; i < 200; ++i)
                s.gui->testModeStep();
            expectEquals (s.gui->getNumTestSteps(), 200);
            // The steps are counted at once, but a click may reach the queue only after the loop,
            // so this is polled.
            expect (waitUntil ([&] { return s.gui->getNumQueuedMessages() > 0; }), "a click queued a key");
        }

        beginTest ("preset migration keeps an existing slot file");
        {
            ScopedHomeFolder home;
            ScopedPanelSettings panel;
            LogCapture log;
            const auto folder = getPresetsFolder();
            // Slot 3 exists under both names, slot 4 only under the old one, and slot 5 is a
            // folder with an old name. These are the three outcomes checked below: kept with a
            // warning, moved, and left alone.
            folder.getChildFile ("Lostrepane3.wup").replaceWithText ("old three");
            folder.getChildFile ("SLOT_03.wup").replaceWithText ("newer three");
            folder.getChildFile ("Lostrepane4.wup").replaceWithText ("four");
            folder.getChildFile ("Lostrepane5.wup").createDirectory();
            // Building the simulator runs the migration, so the files and the log capture have to
            // be in place before this line.
            Simulator s;
            expectEquals (folder.getChildFile ("SLOT_03.wup").loadFileAsString(), juce::String ("newer three"));
            expect (folder.getChildFile ("Lostrepane3.wup").existsAsFile(), "both stay");
            expectEquals (log.countContaining ("WARNING: Front panel: Lostrepane3.wup not moved"), 1);
            // The content is compared as well as the name, to show that the old file itself was
            // moved and not just replaced by a new one.
            expect (folder.getChildFile ("SLOT_04.wup").loadFileAsString() == "four"
                    && ! folder.getChildFile ("Lostrepane4.wup").exists());
            expect (folder.getChildFile ("Lostrepane5.wup").isDirectory() && ! folder.getChildFile ("SLOT_05.wup").exists());
        }
    }
};

static controllerGUIButtonTests controllerGUIButtonTestsInstance;
