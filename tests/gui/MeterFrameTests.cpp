// Meter frames as the engine packs them, decoded into the window's meter store; the
// head-tracker orientation of the bound mix; the in-process engine's own arrays; the
// bound mix's output levels; and a reader that holds the meter lock too long.

#include "GuiTestSupport.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/app/MeterFrame.h"
#include "model/RscUser.h"

namespace
{
    // Puts a in the lowest byte and d in the highest, so pack (10, 20, 30, 40) is 0x281E140A.
    // Nothing is masked: each argument has to lie in 0 to 255, or it spills into the bytes of its
    // neighbours.
    std::int32_t pack (int a, int b, int c, int d)
    {
        // The shifts are done unsigned and the sum is cast last, because a fourth value of 128 or
        // more reaches the sign bit of an int32.
        return (std::int32_t) ((std::uint32_t) a | ((std::uint32_t) b << 8) | ((std::uint32_t) c << 16)
                               | ((std::uint32_t) d << 24));
    }

    // A frame from a list of int32s (and an optional trailing bool).
    oscpkt::Message frame (const char* address, std::initializer_list<std::int32_t> ints)
    {
        oscpkt::Message m (address);
        for (auto v : ints)
            m.pushInt32 (v);
        return m;
    }

    // A window whose timers are stopped, so that its state changes through what a test dispatches
    // and not through a periodic callback between a frame and its check.
    struct MeterWindow
    {
        MeterWindow() : main (false, findFreeUdpPort (9650))
        {
            for (int id : { 1, 2, 3, 10 })
                main.stopTimer (id);
        }
        // Runs before the member is destroyed, so the connection has lost its target by the time
        // the window is taken down.
        ~MeterWindow() { main.getConnection().setTarget ({}, 0); }

        // Makes the window follow the processor address, marks the connection as up and gives the
        // status tree a software version, which decides how an input frame's second block is read.
        void targetProcessor (const juce::String& version = "4.2.1")
        {
            main.getConnection().connectToDevice (juce::IPAddress (processor), 9110, 1, {});
            main.getConnection().setConnectionState (true, true, "test");
            auto tree = makeStatusTree ("<VORNA:gorvel><Status><Entry Name=\"VORNAgorvel\" SoftwareVersion=\"" + version
                                        + "\"/></Status><Settings/></VORNA:gorvel>");
            // The old children go first; otherwise a second call would leave two version entries
            // in the tree.
            main.getStatusTree().deleteAllChildElements();
            // The parsed tree owns its children and ends with this function, so the window's tree,
            // which takes ownership of what is added, gets copies.
            for (auto* child : tree->getChildIterator())
                main.getStatusTree().addChildElement (new juce::XmlElement (*child));
        }

        // Hands the message straight to the window's handler without a socket. The source text
        // plays the sender's address, which is how a test sends from another machine.
        void dispatch (const juce::String& source, const oscpkt::Message& m)
        {
            main.handleOSC (source, m, OscAddress (juce::String (m.addressPattern())), false);
        }

        MainVORNAappComponent main;
    };
}

class MeterFrameTests : public juce::UnitTest
{
public:
    MeterFrameTests() : juce::UnitTest ("Meter frames and tracker orientation", "gui") {}

    void runTest() override
    {
        beginTest ("decoding: bytes from the least significant up, a version gate, the zero rule, bounds");
        {
            // A frame is a count followed by words of four levels each. A byte n reads as -n dB,
            // and a count of 3 uses three bytes of its one word.
            std::vector<float> first, second;
            auto r = MeterFrame::decode (frame ("/m", { 3, pack (10, 20, 30, 40) }), true, 40201, first, second);
            expectEquals (r.count, 3);
            expect (first == std::vector<float> { -10.0f, -20.0f, -30.0f }, "the fourth value is dropped");
            expect (second == first, "inputs write both arrays");

            // secondLevel is the first value expected in the second array. An empty array reads as
            // 0.0, which no case expects, so it shows up as a failure.
            struct Case { int version; std::initializer_list<std::int32_t> ints; float secondLevel; const char* what; };
            // Without a readable second block the second array repeats the first, hence -10 for
            // 40200. In the last case the 0 is no length: it says that the real count, 3, comes
            // next.
            const Case cases[] = {
                { 40200, { 3, pack (10, 20, 30, 40), 3, pack (1, 2, 3, 4) }, -10.0f, "4.2.0 ignores the second block" },
                { 40201, { 3, pack (10, 20, 30, 40), 3, pack (1, 2, 3, 4) }, -1.0f, "4.2.1 reads it" },
                { 40201, { 3, pack (10, 20, 30, 40), 0, 3, pack (5, 6, 7, 8) }, -5.0f, "0 then the count" },
            };
            for (auto& c : cases)
            {
                std::vector<float> a, b;
                MeterFrame::decode (frame ("/m", c.ints), true, c.version, a, b);
                expectEquals (b.empty() ? 0.0f : b[0], c.secondLevel, c.what);
            }

            std::vector<float> a, b;
            // Eight levels take two words, so the last one is the top byte of the second word, 8,
            // and reads -8 dB.
            MeterFrame::decode (frame ("/m", { 3, pack (10, 20, 30, 40), 0, 8, pack (1, 2, 3, 4), pack (5, 6, 7, 8) }),
                                true, 40201, a, b);
            expectEquals ((int) b.size(), 8, "m given as 0 then 8 reads 8");
            expectEquals (b[7], -8.0f);

            // A second block longer than the first: what the first has, the rest at -120 dB.
            std::vector<float> c1, c2;
            MeterFrame::decode (frame ("/m", { 2, pack (10, 20, 0, 0), 6 }), false, 0, c1, c2);
            expect (c2 == std::vector<float> { -10.0f, -20.0f, -120.0f, -120.0f, -120.0f, -120.0f });

            // Both arrays start with two values. The impossible count must not resize them, yet
            // the one word that did arrive is still used for as many values as they hold: 7 and 8,
            // while both 9s are dropped.
            std::vector<float> kept { -1.0f, -2.0f }, keptBar { -1.0f, -2.0f };
            MeterFrame::decode (frame ("/m", { 1000, pack (7, 8, 9, 9) }), true, 40201, kept, keptBar);
            expect (kept == std::vector<float> { -7.0f, -8.0f }, "a count of 1000 keeps the sizes");
            // Here the count has no data behind it at all, so the levels of the previous frame
            // have to survive.
            MeterFrame::decode (frame ("/m", { 2 }), true, 40201, kept, keptBar);
            expect (kept == std::vector<float> { -7.0f, -8.0f }, "a truncated frame keeps the values");

            oscpkt::Message flagged = frame ("/m", { 1, pack (3, 0, 0, 0) });
            flagged.pushStr ("x").pushBool (true);
            std::vector<float> f1, f2;
            r = MeterFrame::decode (flagged, true, 40201, f1, f2);
            expect (r.hasFlag && r.flag, "other types before the flag are skipped");
        }

        beginTest ("orientation: a yaw of 90 on the stage, nothing on the faders; four floats unchanged; three ignored");
        {
            MeterWindow w;
            w.targetProcessor();
            auto* user = w.main.getUser();
            expect (user != nullptr);
            // Lets all axes through, as the four-float case below checks x and y too.
            user->setIgnorePitchAndRoll (false);

            oscpkt::Message yaw ("/VORNAgorvel/user/RPY");
            yaw.pushFloat (90.0f).pushStr ("ID-of-the-processor");

            w.main.setCurrentScreen (3);
            w.dispatch (processor, yaw);
            // A w of 1 is the orientation without any rotation, so the yaw did not get through on
            // this screen.
            expectEquals (user->getTrackerOrientation().w, 1.0f, "FADERS: nothing");

            w.main.setCurrentScreen (MainVORNAappComponent::stageScreen);
            w.dispatch (processor, yaw);
            // A quaternion holds half the angle: for a yaw of 90 degrees w is cos 45 and z is sin
            // 45, both about 0.7071, with x and y at zero.
            const auto q = user->getTrackerOrientation();
            expectWithinAbsoluteError (q.w, std::cos (juce::MathConstants<float>::pi / 4.0f), 1.0e-5f);
            expectWithinAbsoluteError (q.z, std::sin (juce::MathConstants<float>::pi / 4.0f), 1.0e-5f);
            expectEquals (q.x + q.y, 0.0f);

            oscpkt::Message four ("/Vg/Q");
            four.pushFloat (0.5f).pushFloat (0.1f).pushFloat (0.2f).pushFloat (0.3f);
            w.dispatch (processor, four);
            const auto q4 = user->getTrackerOrientation();
            // The four floats are taken in the order w, x, y, z, without scaling.
            expect (q4.w == 0.5f && q4.x == 0.1f && q4.y == 0.2f && q4.z == 0.3f);

            oscpkt::Message three ("/VORNAgorvel/quasel/Orientation");
            three.pushFloat (0.9f).pushFloat (0.9f).pushFloat (0.9f);
            w.dispatch (processor, three);
            // The 0.5 is left from the four-float message, so this check depends on the order of
            // the two dispatches.
            expectEquals (user->getTrackerOrientation().w, 0.5f, "three floats are ignored");
        }

        beginTest ("meters from 127.0.0.1 while the window follows another processor fill only the local arrays");
        {
            MeterWindow w;
            w.targetProcessor();
            // The sender is not the processor the window follows, so channel 1 gets its level in
            // the local array while the window's own array still knows nothing.
            w.dispatch ("127.0.0.1", frame ("/VORNAgorvel/user/InputMeters", { 2, pack (12, 13, 0, 0) }));
            expectEquals (w.main.getLocalChannelLevel (1), -12.0f);
            expectEquals (w.main.getChannelLevel (1), MainVORNAappComponent::unknownLevelDb);

            w.dispatch (processor, frame ("/VORNAgorvel/user/InputMeters", { 2, pack (12, 13, 0, 0) }));
            expectEquals (w.main.getChannelLevel (2), -13.0f);
        }

        beginTest ("output frames: a mix on outputs 3/4 keeps its levels with 2 values, takes them with 4");
        {
            MeterWindow w;
            w.targetProcessor();
            auto* user = w.main.getUser();
            // Outputs 3 and 4 need the third and fourth value of a frame. With two values there is
            // nothing to take, and the mix stays at its -200 dB.
            user->setOutputChannels (3, 4);
            w.dispatch (processor, frame ("/VORNAgorvel/user/OutputMeters", { 2, pack (5, 6, 0, 0) }));
            expectEquals (user->getOutputMeterLeft(), -200.0f);
            // The left level is the third value of the first block, -7; the right display level is
            // the fourth of the second block, -4.
            w.dispatch (processor, frame ("/VORNAgorvel/user/OutputMeters", { 4, pack (5, 6, 7, 8), 4, pack (1, 2, 3, 4) }));
            expectEquals (user->getOutputMeterLeft(), -7.0f);
            expectEquals (user->getOutputMeterDisplayRight(), -4.0f, "the second block's levels");
        }

        beginTest ("a reader holding the meter lock over 50 ms: the frame is dropped without hand-over");
        {
            MeterWindow w;
            ScopedRemote r;
            w.targetProcessor();
            {
                // The hold lasts ten times the 50 ms a writer waits. Its scope has to end before
                // the level is read, because a read under a busy lock gives the unknown level as
                // well and would prove nothing.
                ForeignWriteHold hold (w.main.getMeterLock(), 500);
                w.dispatch (processor, frame ("/VORNAgorvel/user/InputMeters", { 1, pack (9, 0, 0, 0) }));
            }
            expectEquals (w.main.getChannelLevel (1), MainVORNAappComponent::unknownLevelDb);
            // The same frame again, now with the lock free, shows that the lock and not the
            // content made the first one vanish.
            w.dispatch (processor, frame ("/VORNAgorvel/user/InputMeters", { 1, pack (9, 0, 0, 0) }));
            expectEquals (w.main.getChannelLevel (1), -9.0f);
            expect (r.remote.getReceived().empty(), "meters never reach a remote");
        }
    }
};

static MeterFrameTests meterFrameTests;
