// The started application's window on its in-process offline editor, and an independent
// python3-liblo client of the same mix (tests/scripts/step_peer.py): what the other client
// changes, the engine relays, and the window's copy of the mix and its buttons follow.

#include "RoadTestSupport.h"
#include "gui/app/WindowTopBar.h"
#include "messaging/UserChannelMessages.h"
#include "model/RscUsersChannelSettings.h"

namespace
{
    // Both the steps' messages and the checks use this number, so the peer changes the channel
    // that openOnMix has waited for. A channel the window does not hold would end the second test
    // early.
    constexpr int channelNumber = 3;

    // A message as step_peer.py takes it: [path, [type, value], ...].
    juce::var toPeerJson (const oscpkt::Message& m)
    {
        // The address comes first, then one [tag, value] pair for each argument: a mode message
        // with the integer 3 becomes ["/VORNAgorvel/user/mode", ["i", 3]].
        juce::Array<juce::var> out { juce::String (m.addressPattern()) };
        auto args = m.arg();
        for (char type : m.typeTags())
        {
            juce::Array<juce::var> arg { juce::String::charToString (type) };
            std::int32_t i = 0;
            float f = 0.0f;
            std::string s;
            bool b = false;
            // The argument reader moves on by one with each pop, so a tag has to pop its own
            // argument before the next tag is looked at. A tag outside these five ends the loop,
            // because its argument would stay unread and shift the values after it. A failed pop
            // sends zero, an empty string or false.
            if (type == 'i')                       arg.add (args.popInt32 (i).isOk() ? i : 0);
            else if (type == 'f')                  arg.add (args.popFloat (f).isOk() ? f : 0.0f);
            else if (type == 's')                  arg.add (args.popStr (s).isOk() ? juce::String (s) : juce::String());
            else if (type == 'T' || type == 'F')   arg.add (args.popBool (b).isOk() && b);
            else                                   break;
            out.add (arg);
        }
        return out;
    }

    // The other client of mix 1: one message per step, each step started by its go file.
    struct StepPeer
    {
        StepPeer (RoadApplication& r, const std::vector<oscpkt::Message>& steps) : road (r)
        {
            juce::Array<juce::var> json;
            // A step is a list of messages for the peer, so each message gets an array of its own
            // around it.
            for (auto& m : steps)
                json.add (juce::Array<juce::var> { toPeerJson (m) });

            // The path handed over as "go" is a prefix: the files the two sides exchange are named
            // by adding to it, "gojoined" from the peer and "go1", "go2" and so on from the test.
            started = peer.start ("step_peer.py", { juce::String (findFreeUdpPort (9370)), "9110", "1", "pyPeer",
                                                    road.file ("go").getFullPathName(), "300",
                                                    juce::JSON::toString (json, true) });
        }

        bool hasJoined() const { return waitUntil ([this] { return road.file ("gojoined").existsAsFile(); }); }
        // Steps count from 1: go (1) releases the first message of the vector. The file is empty,
        // since its existence is the signal.
        void go (int step) { road.file ("go" + juce::String (step)).create(); }

        // Held by reference, so the application has to be declared before its peer, as both tests
        // do.
        RoadApplication& road;
        RoadPeer peer;
        bool started = false;
    };

    using ChannelCheck = std::function<bool (RscUsersChannelSettings&)>;

    // Runs the check on the engine's own copy of the mix. A channel missing there counts as not
    // taken yet, which lets waitUntil go on polling instead of reading through a null pointer.
    bool engineChannelTakes (const ChannelCheck& taken)
    {
        return readEngineMix ([&taken] (RscUser& u)
        {
            auto* c = u.getChannelSettingsList().getChannelByNumber (channelNumber);
            return c != nullptr && taken (*c);
        });
    }
}

// Both tests take the same path: open the window on the mix, start the peer with its list of
// steps, then release one step at a time. The engine is checked before the window, so a failure
// shows whether the change was lost on the way in or on the way back out.
class MainVORNAappComponentPeerTests : public juce::UnitTest
{
public:
    MainVORNAappComponentPeerTests() : juce::UnitTest ("Window and an independent peer", "gui") {}

    void runTest() override
    {
        beginTest ("on STAGE the display-mode button follows the other client's display mode, change after change");
        {
            RoadApplication road;
            // This leaves runTest as a whole, so the second test does not run either when the
            // window cannot be opened on the mix.
            if (! openOnMix (road))
                return;

            auto& main = *road.main;
            auto& stage = main.getScreenButton (MainVORNAappComponent::stageScreen);
            // The toggle state is set silently and the handler called by hand, which gives the
            // state a click leaves behind while running the handler once.
            stage.setToggleState (true, juce::dontSendNotification);
            main.buttonClicked (&stage);
            expectEquals (main.getCurrentScreen(), (int) MainVORNAappComponent::stageScreen);

            auto& bar = main.getTopBar();
            // Neighbouring steps have different modes, so each go file after the first has to
            // bring a real change, and each of the four buttons gets its turn.
            struct Step { int mode; juce::Button* button; };
            const Step steps[] = { { 3, &bar.threeDButton }, { 1, &bar.monoButton }, { 4, &bar.q7VButton },
                                   { 2, &bar.stereoButton } };

            // Built in the order of the steps, so that message n in the peer's list belongs to the
            // n-th pass of the loop below.
            std::vector<oscpkt::Message> messages;
            for (auto& s : steps)
                messages.push_back (oscpkt::Message ("/VORNAgorvel/user/mode").pushInt32 (s.mode));
            StepPeer other (road, messages);
            expect (other.started && other.hasJoined(), "the peer is a client of the engine's mix");

            int number = 0;
            for (auto& s : steps)
            {
                other.go (++number);
                const auto what = "mode " + juce::String (s.mode);
                expect (waitUntil ([&] { return readEngineMix ([] (RscUser& u) { return u.getMode(); }) == s.mode; }),
                        "the engine takes " + what);
                // The wait has a statement of its own because the arguments of expect have no
                // fixed order of evaluation: the mode in the failure text must be read after the
                // wait has ended.
                const bool windowTakes = waitUntil ([&] { return main.getUser()->getMode() == s.mode; });
                expect (windowTakes, "the window's mix takes " + what + ", has " + juce::String (main.getUser()->getMode()));
                expect (waitUntil ([&] { return s.button->getToggleState(); }),
                        "the window's refresh turns its button on for " + what);
                // Read without a further wait: once the right button is on, the same refresh must
                // already have turned the other three off.
                for (auto* b : { &bar.monoButton, &bar.stereoButton, &bar.threeDButton, &bar.q7VButton })
                    if (b != s.button)
                        expect (! b->getToggleState(), "only the button of " + what);
            }
            // The peer is ended first and its output read afterwards, so that a failure shows what
            // it printed up to its end.
            const bool peerEnded = other.peer.finish();
            expect (peerEnded, other.peer.output);
        }

        beginTest ("the window's copy of a channel follows the other client's per-channel changes, one after another");
        {
            RoadApplication road;
            if (! openOnMix (road))
                return;

            // The pointer is kept through the whole list of steps, so the checks look at one and
            // the same channel object and expect changes to land in it.
            auto* channel = road.main->getUser()->getChannelSettingsList().getChannelByNumber (channelNumber);
            if (channel == nullptr)
                return;

            struct Step
            {
                const char* what;
                oscpkt::Message message;
                ChannelCheck taken;
            };
            // Gain and mute come twice with other changes between, so a later value has to replace
            // an earlier one: after step 1 the sum -12.5 + 12.5 is 0 and passes, and step 4 must
            // bring -3 + 3 to 0. Gains may be off by 0.01 dB and angles by 0.5.
            const std::vector<Step> steps {
                { "gain -12.5 dB", makeChannelGaindBMessage (1, channelNumber, -12.5f),
                  [] (RscUsersChannelSettings& c) { return std::abs (c.getChannelGainDb() + 12.5f) < 0.01f; } },
                { "mute on", makeChannelMuteMessage (1, channelNumber, true),
                  [] (RscUsersChannelSettings& c) { return c.isMuted(); } },
                { "azimuth 60", makeChannelAzimuthMessage (1, channelNumber, 60.0f),
                  [] (RscUsersChannelSettings& c) { return std::abs (c.getAzimuth() - 60.0f) < 0.5f; } },
                { "gain -3 dB", makeChannelGaindBMessage (1, channelNumber, -3.0f),
                  [] (RscUsersChannelSettings& c) { return std::abs (c.getChannelGainDb() + 3.0f) < 0.01f; } },
                { "mute off", makeChannelMuteMessage (1, channelNumber, false),
                  [] (RscUsersChannelSettings& c) { return ! c.isMuted(); } },
                { "elevation 20", makeChannelElevationMessage (1, channelNumber, 20.0f),
                  [] (RscUsersChannelSettings& c) { return std::abs (c.getElevation() - 20.0f) < 0.5f; } },
                { "name \"Peer\"", makeChannelNameMessage (1, channelNumber, "Peer", false),
                  [] (RscUsersChannelSettings& c) { return c.getChannelName() == "Peer"; } },
            };

            std::vector<oscpkt::Message> messages;
            for (auto& s : steps)
                messages.push_back (s.message);
            StepPeer other (road, messages);
            expect (other.started && other.hasJoined(), "the peer is a client of the engine's mix");

            int number = 0;
            for (auto& s : steps)
            {
                other.go (++number);
                expect (waitUntil ([&] { return engineChannelTakes (s.taken); }),
                        juce::String ("the engine's channel takes ") + s.what);
                expect (waitUntil ([&] { return s.taken (*channel); }),
                        juce::String ("the window's channel takes ") + s.what);
            }
            const bool peerEnded = other.peer.finish();
            expect (peerEnded, other.peer.output);
        }
    }

private:
    // The window on the offline editor's mix 1, connected and holding the channel.
    bool openOnMix (RoadApplication& road)
    {
        // The condition reads road.main when it is polled, not when the lambda is made, because
        // the window comes into being during open. The channel is asked for once more afterwards,
        // so true means it was held at the moment of return.
        return road.open (*this, [&]
                          {
                              return road.main->getConnection().isConnected() && road.holdsChannel (channelNumber);
                          }, "the window on the offline editor's mix 1, holding its channels")
            && road.holdsChannel (channelNumber);
    }
};

// The constructor of juce::UnitTest enters the object in the global list that the test runner goes
// through, so this static instance is what makes the tests run.
static MainVORNAappComponentPeerTests mainVORNAappComponentPeerTests;
