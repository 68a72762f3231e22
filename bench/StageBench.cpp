// The stage view at 10 Hz: the wall time of one refresh and paint of the stage with 16, 64
// and 128 visible icons, in a window's main component with live meters, and again while
// another thread holds the window's meter lock; against the framework painting the same
// number of SVG drawables in one plain component.
//
// Run on a display:
//   unshare -rn sh -c 'ip link set lo up; tools/run-with-xvfb.sh ./build-bench/bench/vorna_bench_stage'

#include "BenchSupport.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/mix/StageLayout.h"
#include "messaging/VornaTime.h"
#include "model/RscUser.h"

#include <juce_events/juce_events.h>

#include <thread>

#if JUCE_LINUX
 #include <X11/Xlib.h>
#endif

namespace
{
    class QuietLogger : public juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    // The framework alone: N copies of one instrument image painted in one component.
    struct PlainIcons : juce::Component
    {
        explicit PlainIcons (int n)
        {
            for (int i = 0; i < n; ++i)
                drawables.emplace_back (OscGUIElement::getSvgIcon ("inst_guitar", true)->createCopy());
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::black);
            for (size_t i = 0; i < drawables.size(); ++i)
            {
                // Spreads the icons without randomness: i = 20 lands at x = 1220 % 900 = 320, y =
                // 740 % 520 = 220. The largest values, 899 and 519, still leave a 50-pixel icon
                // inside the 1000 x 600 component.
                const float x = (float) ((i * 61) % 900), y = (float) ((i * 37) % 520);
                drawables[i]->drawWithin (g, { x, y, 50.0f, 50.0f }, juce::RectanglePlacement::centred, 1.0f);
            }
        }

        std::vector<std::unique_ptr<juce::Drawable>> drawables;
    };

    // Averages the calls within a run, then takes the median of the runs: 10 calls in 80 ms count
    // as 0.008 s. The clock is wall time, so time spent blocked on a lock counts too. Both
    // arguments must be above zero.
    double wallSecondsPerCall (int runs, int calls, const std::function<void()>& work)
    {
        std::vector<double> perCall;
        for (int run = 0; run < runs; ++run)
        {
            const double start = juce::Time::getMillisecondCounterHiRes();
            for (int c = 0; c < calls; ++c)
                work();
            perCall.push_back ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0 / calls);
        }
        return bench::median (perCall);
    }
}

int main()
{
   #if JUCE_LINUX
    // Xlib's default error handler ends the process; this one ignores the error and lets the run
    // go on.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
   #endif
    juce::ScopedJuceInitialiser_GUI gui;
    QuietLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);

    {
        MainVORNAappComponent window (false, 9111);
        window.setSize (1000, 600);
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
        // The fixed seed gives the same sequence of levels in every run of the program.
        juce::Random random (1);

        for (int n : { 16, 64, 128 })
        {
            // The stage below keeps company with this mix by pointer, so the mix is declared first
            // and destroyed last.
            RscUser mix ("Mix 1");
            mix.setOutputChannels (1, 2);
            mix.setMode (4);
            for (int k = 1; k <= n; ++k)
            {
                auto* c = mix.addChannel ("CH " + juce::String (k), k);
                c->setIcon ("inst_guitar");
                c->setColour ("ff2a7fff");
                c->setChannelMode (3 + k % 2);
                // Spaces the channels evenly round the circle: with n = 16 the first sits at
                // -157.5 degrees and the last at 180.
                c->setAzimuthDirect (-180.0f + 360.0f * (float) k / (float) n);
            }
            std::vector<float> levels ((size_t) n, -20.0f);

            StageLayout stage (&mix, &window.getConnection());
            window.addAndMakeVisible (stage);
            stage.setBounds (0, 0, 1000, 600);
            // The forced refresh comes before the timing, so the first build-up of the stage is
            // not counted in the ticks.
            stage.updateFromState (true);

            // With the meter lock held elsewhere nothing can store levels either.
            bool storeLevels = true;
            const auto tick = [&]
            {
                // New levels from -60 up to just below 0 for each tick: a random 0.25 becomes -45.
                for (auto& l : levels)
                    l = -60.0f + 60.0f * random.nextFloat();
                if (storeLevels)
                    window.storeInputLevels (levels, levels);
                // Moves the clock on instead of sleeping between refreshes, so no idle waiting
                // enters the wall time.
                VornaTime::advanceForTesting (101);
                stage.updateFromState (false);
                // The snapshot paints at once on this thread; a repaint request would wait for a
                // message loop, which does not run here.
                juce::ignoreUnused (stage.createComponentSnapshot (stage.getLocalBounds()));
            };
            const double ours = wallSecondsPerCall (5, 10, tick);

            double held = 0.0;
            {
                juce::WaitableEvent entered, release;
                // A second thread takes the write lock and keeps it until told to let go, entering
                // and leaving on the same thread. The ticks start only after entered is signalled,
                // so they all run with the lock held.
                std::thread holder ([&]
                {
                    window.getMeterLock().enterWrite();
                    entered.signal();
                    release.wait (-1);
                    window.getMeterLock().exitWrite();
                });
                entered.wait (-1);
                storeLevels = false;
                held = wallSecondsPerCall (3, 4, tick);
                storeLevels = true;
                // Must come before the join: the holder waits without a time limit and would
                // otherwise never end.
                release.signal();
                holder.join();
            }

            PlainIcons plain (n);
            plain.setSize (1000, 600);
            // Paints only, with no refresh or new levels, and serves as the reference for both
            // lines printed below.
            const double reference = wallSecondsPerCall (5, 10, [&]
            {
                juce::ignoreUnused (plain.createComponentSnapshot (plain.getLocalBounds()));
            });

            const auto name = juce::String ("stage refresh and paint, ") + juce::String (n) + " icons";
            bench::printLine (name.toRawUTF8(), 1000.0 * ours, 1000.0 * reference, "ms");
            const auto heldName = name + ", meter lock held elsewhere";
            bench::printLine (heldName.toRawUTF8(), 1000.0 * held, 1000.0 * reference, "ms");
            // The window does not own the stage, which is a local of this pass, so it is taken out
            // before it is destroyed.
            window.removeChildComponent (&stage);
        }

        window.removeFromDesktop();
    }

    // The logger is a local of main and must not stay registered after it is gone. The window has
    // already been closed by the block above, so its shutdown still logs to the quiet one.
    juce::Logger::setCurrentLogger (nullptr);
    return 0;
}
