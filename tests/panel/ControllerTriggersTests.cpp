/*
 * Pushes, releases and turns the elements that send a prepared OSC message or change the screen,
 * and checks the connection's record and the controller's state. A trigger is first given its
 * message and, where needed, a port, overlay text or screen; the push then sends it and tells the
 * controller what to show. Local triggers send to this machine, the unit trigger to the
 * connection's target. The push mode is passed by reference and can be changed by the element.
 */
#include "PanelTestSupport.h"
#include "panel/ControllerTriggers.h"

class ControllerTriggersTests : public juce::UnitTest
{
public:
    ControllerTriggersTests() : juce::UnitTest ("Trigger and navigation elements", "panel") {}

    void runTest() override
    {
        beginTest ("local triggers: push and release to the local port, the overlay text, nothing without a controller");
        {
            ScopedPanelSettings settings;
            ControllerFixture f;
            auto& c = *f.controller;
            int mode = 2;
            // The check for a single message below counts everything recorded, so whatever the
            // fixture sent before must go first.
            f.connection.clearSent();

            ControllerOscToLocalTrigger t (1, &f.connection, &c);
            t.setMessage (oscpkt::Message ("/push"));
            t.setPort (9111);
            t.setOverlayText ("DONE.");
            t.pushDown (mode);
            t.pushUp (mode);
            const auto pushed = f.connection.withAddress ("/push");
            expect (pushed.size() == 1 && pushed[0].target == juce::IPAddress ("127.0.0.1") && pushed[0].port == 9111);
            expect (f.connection.getSent().size() == 1, "no release message: nothing on release");
            expectEquals (c.getOverlayLine (-1), juce::String ("DONE."));
            expectEquals (c.getOverlayList().getLast().type, 0);

            t.setReleaseMessage (oscpkt::Message ("/release"));
            t.pushUp (mode);
            expectEquals (f.connection.count ("/release"), 1);

            // It has a connection and a message; the missing controller alone keeps it silent.
            ControllerOscToGorvelTrigger orphan (2, &f.connection, nullptr);
            orphan.setMessage (oscpkt::Message ("/orphan"));
            orphan.pushDown (mode);
            expectEquals (f.connection.count ("/orphan"), 0, "without the controller nothing is sent");

            // A target that differs from the local address and port, so the check can tell a
            // message for the unit from a local one.
            f.connection.setTarget (juce::IPAddress ("127.0.0.9"), 9120);
            ControllerOscToGorvelTrigger unit (3, &f.connection, &c);
            unit.setMessage (oscpkt::Message ("/unit"));
            unit.pushDown (mode);
            const auto toUnit = f.connection.withAddress ("/unit");
            expect (toUnit.size() == 1 && toUnit[0].target == juce::IPAddress ("127.0.0.9") && toUnit[0].port == 9120);
        }

        beginTest ("multiple local trigger: the options wrap whatever the step");
        {
            ScopedPanelSettings settings;
            ControllerFixture f;
            ControllerOscToMultipleLocalTrigger t (&f.connection, f.controller.get());
            // The constructor takes no display number; the element brings its own.
            expectEquals (t.getDisplayNumber(), 5);

            float d = 1.0f;
            t.rotate (d);
            expect (t.getSelectedOption() == 0 && t.getTitle().isEmpty(), "no options: option 0, empty texts");

            // Each added option becomes the selected one, so after three of them the index is 2.
            for (auto* name : { "LOG", "EXPORT", "IMPORT" })
                t.addOption (name, "to", "USB", oscpkt::Message (std::string ("/") + name));
            expectEquals (t.getSelectedOption(), 2, "the newest option is shown");
            t.selectOption (0);

            struct Case { int from; float delta; int to; };
            // The delta is cut to a whole number first: 1.9 moves by one and -0.5 not at all.
            // Passing either end goes to the opposite end, not on by the remainder: 5 steps from
            // option 0 of three give 0, where a modulo would give 2.
            const Case cases[] = { { 0, 5.0f, 0 }, { 0, -1.0f, 2 }, { 0, 1.9f, 1 }, { 2, 1.0f, 0 }, { 1, -0.5f, 1 } };
            for (auto& c : cases)
            {
                t.selectOption (c.from);
                float delta = c.delta;
                t.rotate (delta);
                expectEquals (t.getSelectedOption(), c.to, juce::String (c.from) + " " + juce::String (c.delta));
            }
            expect (! t.isActive(), "its rotation does not set the active flag");

            // The texts follow the selected option without a call to updateDisplayText.
            t.selectOption (1);
            int mode = 0;
            t.pushDown (mode);
            expectEquals (f.connection.count ("/EXPORT"), 1);
            expect (t.getTitle() == "EXPORT" && t.getLine2Text() == "to" && t.getLine3Text() == "USB");
        }

        beginTest ("screen changes and the overlay's OK");
        {
            ScopedPanelSettings settings;
            // Stored before the fixture creates the controller, so the value is in place when it
            // starts.
            getAppSettings()->setValue ("PvrxStartMixBank", "CH1-8");
            ControllerFixture f;
            auto& c = *f.controller;

            ControllerScreenChange change (1, &f.connection, &c);
            change.setScreen (19);
            int mode = c.getPushMode();
            change.pushDown (mode);
            expectEquals (c.getCurrentScreen(), 19);

            // With this setting off the controller refuses screen 20 and stays on 19. The push
            // mode still goes from 1 to 3, both in the caller's variable and in the controller.
            getAppSettings()->setValue ("PvrxLocalConfigMenuAvailable", false);
            change.setScreen (20);
            mode = 1;
            change.pushDown (mode);
            expect (c.getCurrentScreen() == 19 && mode == 3 && c.getPushMode() == 3, "a refused screen still leaves mode 3");

            ControllerOscToLocalTriggerWithScreenChange go (2, &f.connection, &c);
            go.setMessage (oscpkt::Message ("/go"));
            go.setScreen (2);
            go.pushDown (mode);
            // One push does both: it sends the message and changes the screen, even with the push
            // mode left at 3 by the refused change.
            expect (c.getCurrentScreen() == 2 && f.connection.count ("/go") == 1);

            c.addOverlayText ("first", 0);
            // The entry added last is the one shown, so the first push removes "second" and brings
            // "first" back.
            c.addOverlayText ("second", 11);
            ControllerOverlayMessage ok (2, &f.connection, &c);
            ok.pushDown (mode);
            expect (c.getOverlayList().size() == 1 && c.getOverlayLine (-1) == "first", "only the shown one goes");
            ok.pushDown (mode);
            // The list is already empty here; a further push must do no harm.
            ok.pushDown (mode);
            expect (c.getOverlayList().isEmpty());
        }
    }
};

static ControllerTriggersTests controllerTriggersTests;
