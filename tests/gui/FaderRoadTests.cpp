// The fader road end to end: the application's window connected to its in-process offline
// editor, a channel strip for mix 1, input 3 in it, and an independent python3-liblo client
// B of mix 1: a drag sets the engine's channel, and B receives the relayed gain.

#include "RoadTestSupport.h"
#include "WidgetTestSupport.h"
#include "gui/toolkit/ChannelSlider.h"
#include "model/RscUserList.h"

namespace
{
    // The engine's gain of mix 1, channel 3 in dB; nothing when it cannot be read.
    std::optional<float> engineChannel3GainDb()
    {
        return readEngineMix ([] (RscUser& user) -> std::optional<float>
        {
            if (auto* channel = user.getChannelSettingsList().getChannelByNumber (3))
                return channel->getChannelGainDb();
            return std::nullopt;
        });
    }
}

class FaderRoadTests : public juce::UnitTest
{
public:
    FaderRoadTests() : juce::UnitTest ("Fader road", "gui") {}

    void runTest() override
    {
        beginTest ("a drag on a channel strip sets the engine's channel and reaches the other client of the mix");
        {
            RoadApplication app;
            if (! app.open (*this))
                return;

            auto& main = *app.main;
            auto& connection = main.getConnection();

            // Client B: on mix 1 before the move, listening until it has heard the fader's value.
            RoadPeer peer;
            const auto joined = app.file ("joined"), value = app.file ("value");
            expect (peer.start ("fader_peer.py", { "9341", "9110", "120", joined.getFullPathName(), value.getFullPathName() }));
            expect (RoadPeer::isClientOfEngine ("pyBB", generousWaitMs), "B is a client of the engine");
            expect (waitUntil ([&] { return joined.existsAsFile() || ! peer.process.isRunning(); }) && joined.existsAsFile(),
                    "B switched to mix 1");

            // The strip works on the window's copy of mix 1.
            RscUser mix ("Mix 1");
            auto* channel = mix.addChannel ("Vocal", 3);
            channel->setChannelGainDb (-20.0f);
            ChannelSlider strip (&mix, channel, &connection);
            main.addAndMakeVisible (strip);
            strip.setBounds (0, 0, 80, 700);
            strip.toFront (false);

            auto& slider = strip.getSlider();
            const float thumb = slider.getPositionOfValue (slider.getValue());
            const juce::Point<float> from (20.0f, thumb), to (20.0f, thumb - 120.0f);
            slider.mouseDown (makeMouseEvent (slider, from, from));
            slider.mouseDrag (makeMouseEvent (slider, to, from));
            slider.mouseUp (makeMouseEvent (slider, to, from));
            const float fader = RscSlider::gainToDb (slider.getValue());
            expect (fader > -20.0f);

            expect (waitUntil ([&]
                    {
                        const auto g = engineChannel3GainDb();
                        return g.has_value() && std::abs (*g - fader) < 0.01f;
                    }), "the engine's user 1 channel 3 takes the fader's value");

            value.replaceWithText (juce::String (fader, 4));
            expect (peer.finish(), peer.output);
            expect ((bool) peer.result["switched"], peer.output);
            auto* relayed = peer.result["relayed"].getArray();
            expect (relayed != nullptr && ! relayed->isEmpty(), "B receives \"/Vg/ui/1/ch/3/gaindB/Relayed\"");
            if (relayed != nullptr && ! relayed->isEmpty())
                expectWithinAbsoluteError ((float) (double) relayed->getLast(), fader, 0.01f, "with the fader's value");

            // The window's next refresh does not move the fader back.
            VornaTime::advanceForTesting (100);
            strip.updateFromState (false);
            expectWithinAbsoluteError (RscSlider::gainToDb (slider.getValue()), fader, 0.01f);

            main.removeChildComponent (&strip);
        }
    }
};

static FaderRoadTests faderRoadTests;
