// The front-panel road end to end: the application's window on mix 1 of its in-process
// offline editor, the simulator opened with the window's shortcut, its keys sent from
// 127.0.0.1 to the window's port 9111 as the surface sends them, and an independent
// python3-liblo client B of mix 1: a turn of encoder 1 on bank 1 raises channel 1 by one
// step in the engine, B receives the relayed gain, and display 1 shows that level.

#include "RoadTestSupport.h"
#include "SnapshotSupport.h"
#include "gui/app/ShortcutKeys.h"
#include "messaging/AppSettings.h"
#include "panel/ControllerFaders.h"
#include "panel/PanelTestSupport.h"
#include "panel/controllerGUI.h"

namespace
{
    // Reads the engine's own record, not the window's copy. An empty result means that channel 1
    // was not found, which a plain number could not tell apart from a real level of 0 dB.
    std::optional<float> engineChannel1GainDb()
    {
        // The return type is spelled out because the two returns, a float and nullopt, would not
        // let the compiler deduce one.
        return readEngineMix ([] (RscUser& user) -> std::optional<float>
        {
            if (auto* channel = user.getChannelSettingsList().getChannelByNumber (1))
                return channel->getChannelGainDb();
            return std::nullopt;
        });
    }

    // True means that the whole message was handed to the network, not that the window has acted
    // on it. Callers therefore follow each send with a waitUntil on the effect.
    bool sendToWindow (MainVORNAappComponent& main, const oscpkt::Message& m)
    {
        const auto bytes = bytesOf (m);
        juce::DatagramSocket socket (false);
        return socket.write ("127.0.0.1", main.getReceivePort(), bytes.data(), (int) bytes.size()) == (int) bytes.size();
    }

    // Display 1's element as a fader, with its channel and line 3; empty when it is none.
    struct FirstFader
    {
        int channel = 0;
        juce::String line3;
        bool isFader = false;
    };

    // Copies the number and the text while inside withSlots, so no caller holds a pointer to a
    // fader that a bank change may replace. A slot with another element, or none, leaves the
    // defaults, and a fader without a channel reads as channel 0.
    FirstFader readFirstFader (controllerGUI& simulator)
    {
        FirstFader read;
        simulator.withSlots ([&] (VornaController::Slots& slots)
        {
            if (auto* fader = dynamic_cast<ControllerChannelWithFaderAndMeters*> (slots[0]))
            {
                read.isFader = true;
                read.channel = fader->getChannel() != nullptr ? fader->getChannel()->getInputChannel() : 0;
                read.line3 = fader->getLine3Text();
            }
        });
        return read;
    }
}

// One long scenario in which each stage needs the state left by the one before, so the order of
// the steps cannot be changed freely.
class FrontPanelRoadTests : public juce::UnitTest
{
public:
    FrontPanelRoadTests() : juce::UnitTest ("Front-panel road", "gui") {}

    void runTest() override
    {
        beginTest ("the shortcut opens the simulator; a turn of encoder 1 on bank 1 sets the engine's channel 1 and reaches B");
        {
            // Declared before the application, so it is in place when the window opens and is
            // destroyed after it.
            ScopedMixElementSettings settings;
            getAppSettings()->setValue ("PvrxStartMixBank", "CH1-8");
            RoadApplication app;
            if (! app.open (*this, [&] { return app.holdsChannel (1); }, "the window holds channel 1 of mix 1"))
                return;

            auto& main = *app.main;
            auto& connection = main.getConnection();

            RoadPeer peer;
            // Two files link the test with the other process: B creates the first to say that it
            // has joined, and the test writes the second with the level it saw.
            const auto joined = app.file ("joined"), value = app.file ("value");
            expect (peer.start ("fader_peer.py", { "9343", "9110", "120", joined.getFullPathName(), value.getFullPathName(), "1" }));
            expect (RoadPeer::isClientOfEngine ("pyBB", generousWaitMs), "B is a client of the engine");
            // The wait also ends when B's process has stopped, so a crash does not use up the full
            // time. The second look at the file then decides whether B really joined.
            expect (waitUntil ([&] { return joined.existsAsFile() || ! peer.process.isRunning(); }) && joined.existsAsFile(),
                    "B switched to mix 1");

            // Must be read before the shortcut, because opening the simulator changes the mode to
            // 20. The last check compares with this value.
            const int modeBefore = connection.getTechnicianMode();
            main.keyPressed (ShortcutKeys::forDescription ("SHIFT + CMD + CTL + ALT + C"), &main);
            // This pointer is good until the shortcut is pressed again at the end. After that the
            // window has to be asked anew.
            auto* simulator = main.getSimulator();
            expect (simulator != nullptr && simulator->isVisible(), "the shortcut opened the simulator");
            if (simulator == nullptr)
                return;
            expectEquals (connection.getTechnicianMode(), 20, "user mode 20 while open");

            expect (sendToWindow (main, oscpkt::Message ("/Vq/Vz/ch1to8/Down")));
            expect (waitUntil ([&] { return main.getSimulator()->getCurrentScreen() == 1 && readFirstFader (*simulator).channel == 1; }),
                    "bank 1 with channel 1 on display 1");

            // The window's record (which the fader turns) and the engine agree on channel 1,
            // below the channel peak so that a turn up has headroom.
            auto windowChannel1 = [&]
            {
                auto* ch = main.getUser() != nullptr ? main.getUser()->getChannelSettingsList().getChannelByNumber (1) : nullptr;
                return ch != nullptr ? std::optional<float> (ch->getChannelGainDb()) : std::nullopt;
            };
            expect (waitUntil ([&]
                    {
                        const auto e = engineChannel1GainDb(), w = windowChannel1();
                        return e.has_value() && w.has_value() && std::abs (*e - *w) < 0.01f && *w < -1.0f;
                    }), "the window's channel 1 is the engine's, below the peak");

            // Read only after the window and the engine agree; an earlier reading could be a level
            // that is still changing, and the step would be measured from the wrong start.
            const auto before = engineChannel1GainDb();
            expect (before.has_value());
            oscpkt::Message turn ("/Vq/Vz/rotaryRot/1/Down");
            turn.pushInt32 (1);
            expect (sendToWindow (main, turn));
            const float step = getChannelGainStepDb();
            expect (waitUntil ([&]
                    {
                        const auto g = engineChannel1GainDb();
                        return before.has_value() && g.has_value() && std::abs (*g - (*before + step)) < 0.01f;
                    }), "the engine's channel 1 rises by one step");

            const float expected = before.value_or (0.0f) + step;
            // getFloatValue gives 0 for a text without a number, so 0 is ruled out first;
            // otherwise an empty display could pass when the expected level is near 0. The
            // tolerance of 0.05 is half a step of a text with one decimal.
            expect (waitUntil ([&] { return readFirstFader (*simulator).line3.getFloatValue() != 0.0f
                                            && std::abs (readFirstFader (*simulator).line3.getFloatValue() - expected) < 0.05f; }),
                    "display 1 shows the level: " + readFirstFader (*simulator).line3);
            const float shown = readFirstFader (*simulator).line3.getFloatValue();
            // Written once the display has settled and before finish(), after which B's result is
            // read.
            value.replaceWithText (juce::String (shown, 1));
            expect (peer.finish(), peer.output);
            // getArray returns null when the result holds no list, hence the null checks before
            // its entries are used. The last entry is compared because a level may be relayed more
            // than once.
            auto* relayed = peer.result["relayed"].getArray();
            expect (relayed != nullptr && ! relayed->isEmpty(), "B receives \"/Vg/ui/1/ch/1/gaindB/Relayed\"");
            if (relayed != nullptr && ! relayed->isEmpty())
                expectWithinAbsoluteError ((float) (double) relayed->getLast(), shown, 0.05f, "with the level display 1 shows");

            SnapshotFolder snapshots;
            const auto picture = snapshots.snapshot (*simulator, "front_panel_road_bank1");
            expect (picture.isValid() && picture.getWidth() == simulator->getWidth());

            // The test mode of the interface asked for from 127.0.0.1: the simulator's own steps
            // click its buttons until it is asked to stop.
            oscpkt::Message testMode ("/Vq/TestMode");
            testMode.pushBool (true);
            expect (sendToWindow (main, testMode));
            expect (waitUntil ([&] { return main.getSimulator()->getNumTestSteps() >= 3; }),
                    "\"/Vq/TestMode\" (true) runs the simulator's test steps: "
                        + juce::String (main.getSimulator()->getNumTestSteps()));
            oscpkt::Message testModeOff ("/Vq/TestMode");
            testModeOff.pushBool (false);
            expect (sendToWindow (main, testModeOff));
            // The flag has to be off before the steps are counted, or a step still under way could
            // be taken for one after the end.
            expect (waitUntil ([&] { return ! OscGUIElement::isGuiTestModeActive(); }), "and (false) ends them");
            const int steps = main.getSimulator()->getNumTestSteps();
            // A wait that is expected to fail: it takes the full 3 seconds and passes only if the
            // count has not risen in that time.
            expect (! waitUntil ([&] { return main.getSimulator()->getNumTestSteps() > steps; }, 3000),
                    "no step after the end");

            // The same shortcut works as a switch. From here on the simulator is gone, so the
            // check asks the window and does not touch the old pointer.
            main.keyPressed (ShortcutKeys::forDescription ("SHIFT + CMD + CTL + ALT + C"), &main);
            expect (main.getSimulator() == nullptr, "the shortcut closes it");
            expectEquals (connection.getTechnicianMode(), modeBefore, "the user mode restored");
        }
    }
};

// Creating this object enters the test in the framework's list, where a runner finds it under its
// category.
static FrontPanelRoadTests frontPanelRoadTestsInstance;
