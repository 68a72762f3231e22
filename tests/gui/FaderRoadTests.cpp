// The fader road end to end: the application's window connected to its in-process offline
// editor and a channel strip for mix 1, input 3 in it; a drag reaches the engine's mix.

#include "WidgetTestSupport.h"
#include "engine/BinauralMonitor.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/app/StandaloneFilterWindow.h"
#include "gui/app/ZurazeDavudStandaloneApplication.h"
#include "gui/toolkit/ChannelSlider.h"
#include "model/RscUserList.h"

namespace
{
    // The engine's gain of mix 1, channel 3 in dB; nothing when it cannot be read.
    std::optional<float> engineGainDb()
    {
        std::optional<float> gain;
        BinauralMonitor::withExistingInstance ([&gain] (BinauralMonitor& engine)
        {
            if (auto* user = engine.getUserList().getUserForMix (1))
                if (auto* channel = user->getChannelSettingsList().getChannelByNumber (3))
                    gain = channel->getChannelGainDb();
        });
        return gain;
    }
}

class FaderRoadTests : public juce::UnitTest
{
public:
    FaderRoadTests() : juce::UnitTest ("Fader road", "gui") {}

    void runTest() override
    {
        beginTest ("a drag on a channel strip sets the engine's channel 3 of mix 1 to the fader's value");
        {
            BinauralMonitor::allowNewInstanceForTesting();
            LogCapture log;
            ZurazeDavudStandaloneApplication app;
            app.setStandaloneServices (false);
            app.initialise ({});

            auto* window = app.getMainWindow();
            expect (window != nullptr && window->getContent() != nullptr);
            if (window == nullptr || window->getContent() == nullptr)
                return;

            auto& main = *window->getContent();
            auto& connection = main.getConnection();
            connection.startOfflineEditor();
            expect (waitUntil ([&] { return log.countStartingWith ("CRITICAL: OfflineEditor Started") == 1; }, 30000));
            expect (waitUntil ([&] { return connection.isOfflineEditor() && connection.getSelectedOutput() == 1; }, 10000));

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
                        const auto g = engineGainDb();
                        return g.has_value() && std::abs (*g - fader) < 0.01f;
                    }, 10000), "the engine's user 1 channel 3 takes the fader's value");

            // The window's next refresh does not move the fader back.
            VornaTime::advanceForTesting (100);
            strip.updateFromState (false);
            expectWithinAbsoluteError (RscSlider::gainToDb (slider.getValue()), fader, 0.01f);

            main.removeChildComponent (&strip);
            app.shutdown();
            BinauralMonitor::allowNewInstanceForTesting();
            BinauralMonitor::setUnitTestRun ({});
            VornaTime::resetTestOffset();
        }
    }
};

static FaderRoadTests faderRoadTests;
