// The mix views beside the framework's plain equivalents, in one run, message-thread CPU
// time: a scroll step and a rebuild of the fader bank at 128 channels against a viewport of
// 128 juce::Slider (moved, and made again); a refresh of 16 group strips over 128 channels
// with the window's meter lock held by another thread against 16 plain meters taking a
// value; a METER repaint at 256 inputs against 256 filled rectangles.
//
// Run on a display:
//   tools/run-with-xvfb.sh ./build-bench/bench/vorna_bench_mix_views

#include "BenchSupport.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/mix/GroupLevels.h"
#include "gui/mix/LevelOverview.h"
#include "gui/mix/SliderGroup.h"
#include "model/RscUser.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <thread>

#if JUCE_LINUX
 #include <X11/Xlib.h>
#endif

namespace
{
    // With 16 groups over 128 channels each group holds 8. The printed labels repeat these counts
    // as text, so a changed constant needs its label changed too.
    constexpr int channels = 128, groups = 16, meterInputs = 256;

    class QuietLogger : public juce::Logger
    {
        // Discards each message, so that writing a log adds nothing to the measured times or to
        // the printed results.
        void logMessage (const juce::String&) override {}
    };

    // Builds a left-button event on c, pressed at (20, 50) and now dx pixels to the side. With dx
    // = -7 the pointer is at (13, 50), and the event counts as dragged; with dx = 0 it counts as a
    // press that has not moved.
    juce::MouseEvent dragOf (juce::Component& c, float dx)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> down (20.0f, 50.0f);
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), down + juce::Point<float> (dx, 0.0f),
                                 juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down,
                                 now, 1, dx != 0.0f);
    }

    // The plain bank: a viewport of framework sliders side by side.
    struct PlainBank : juce::Component
    {
        PlainBank()
        {
            // The false leaves ownership of content with this struct; content is a member, so the
            // viewport must not delete it.
            viewport.setViewedComponent (&content, false);
            addAndMakeVisible (viewport);
            rebuild();
        }

        void rebuild()
        {
            // Deletes the old sliders, which also leave content as they go, so a timed rebuild
            // pays for removal as well as for creation.
            sliders.clear();
            for (int i = 0; i < channels; ++i)
            {
                auto* s = sliders.add (new juce::Slider (juce::Slider::LinearVertical, juce::Slider::TextBoxBelow));
                s->setRange (0.0, 2.0);
                s->setValue (0.5, juce::dontSendNotification);
                content.addAndMakeVisible (s);
                // At 100 pixels each, the 800-pixel viewport shows 8 sliders, the same page size
                // as the fader bank's.
                s->setBounds (i * 100, 0, 100, 560);
            }
            // The content's width sets how far the viewport can scroll: 12800 pixels less a page
            // of 800 is well beyond the 3000 or so that the benchmark reaches.
            content.setSize (channels * 100, 560);
        }

        void resized() override { viewport.setBounds (getLocalBounds()); }

        juce::Viewport viewport;
        juce::Component content;
        // Declared after content and so destroyed before it: the sliders leave a parent that still
        // exists.
        juce::OwnedArray<juce::Slider> sliders;
    };

    struct PlainRectangles : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            // At 1280 pixels wide each input gets 5 pixels, 4 of them filled and 1 left as a gap.
            const float w = (float) getWidth() / (float) meterInputs;
            for (int i = 0; i < meterInputs; ++i)
            {
                g.setColour (juce::Colour::fromHSV ((float) i / meterInputs, 0.6f, 0.8f, 1.0f));
                g.fillRect (juce::Rectangle<float> ((float) i * w, 20.0f, w - 1.0f, (float) getHeight() - 40.0f));
            }
        }
    };
}

int main()
{
   #if JUCE_LINUX
    // Xlib's default handler ends the process on a protocol error; this one lets the run go on.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
   #endif
    juce::ScopedJuceInitialiser_GUI gui;
    QuietLogger quiet;
    // The logger is held as a bare pointer, so quiet has to stay alive until the pointer is
    // cleared at the end of main.
    juce::Logger::setCurrentLogger (&quiet);

    {
        // The enclosing block destroys the window while the framework and the logger are still
        // there.
        MainVORNAappComponent window (false, 9111);
        window.setBounds (0, 0, 1280, 720);
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);

        auto* mix = window.getUser();
        mix->setMaxGroups (groups);
        mix->setNumberOfGroups (groups, false);
        for (int i = 1; i <= channels; ++i)
        {
            auto* c = mix->addChannel ("Ch " + juce::String (i), i);
            c->setIndex (i);
            // Channel numbers start at 1 and groups at 0: channels 1 to 16 go to groups 0 to 15,
            // and channel 17 is back in group 0.
            c->setGroup ((i - 1) % groups);
            c->setChannelGainDb (-20.0f);
        }
        mix->getChannelSettingsList().sortByIndex();

        // The fader bank at 128 channels, 8 per page, against the plain viewport.
        auto& bank = window.getSliderGroup();
        bank.setVisible (true);
        bank.setBounds (0, 0, 800, 600);
        bank.changeSlidersPerPage (-200);
        bank.rebuildSliders();

        PlainBank plain;
        window.addAndMakeVisible (plain);
        plain.setBounds (0, 0, 800, 600);

        // Taken after the rebuild above and last used before the timed rebuilds below, so the
        // pointer need not outlive one.
        auto* strip = bank.getSlider (4);
        float dx = 0.0f;
        const double oursScroll = bench::secondsPerCall (9, 50, [&]
        {
            // dx is the whole distance from the press, not the step, so it grows by 7 with each
            // call: -7, -14 and so on to -3003, then back to 0.
            dx = dx > -3000.0f ? dx - 7.0f : 0.0f;
            bank.mouseDrag (dragOf (*strip, dx));
        });
        int x = 0;
        const double plainScroll = bench::secondsPerCall (9, 50, [&]
        {
            // The same path with the sign turned, since dragging to the left moves the view to the
            // right: 7, 14 and so on to 3003, then 0.
            x = x < 3000 ? x + 7 : 0;
            plain.viewport.setViewPosition (x, 0);
        });
        // Ends the drag at its last offset, so that the rebuilds are not timed in the middle of a
        // gesture.
        bank.mouseUp (dragOf (*strip, dx));
        bench::printLine ("scroll step of the fader bank at 128 channels vs a viewport of 128 sliders", 1.0e6 * oursScroll,
                          1.0e6 * plainScroll, "us");

        const double oursRebuild = bench::secondsPerCall (5, 5, [&] { bank.rebuildSliders(); });
        const double plainRebuild = bench::secondsPerCall (5, 5, [&] { plain.rebuild(); });
        bench::printLine ("rebuild of the fader bank at 128 channels vs 128 new sliders", 1000.0 * oursRebuild,
                          1000.0 * plainRebuild, "ms");
        plain.setVisible (false);
        bank.setVisible (false);

        // The group strips with the meter lock held elsewhere, against plain meters.
        auto& strips = window.getGroupLevels();
        strips.setVisible (true);
        strips.setBounds (0, 0, 1200, 640);
        std::atomic<bool> stop { false };
        std::thread holder ([&]
        {
            while (! stop.load())
            {
                // The write lock shuts out readers on other threads too. It is held for about 2 ms
                // and released only for a yield, so a refresh will mostly find it taken.
                window.getMeterLock().enterWrite();
                juce::Thread::sleep (2);
                window.getMeterLock().exitWrite();
                juce::Thread::yield();
            }
        });
        const double oursStrips = bench::secondsPerCall (9, 20, [&] { strips.updateFromState (false); });
        stop = true;
        // The thread uses the window's lock and the local flag, so it has to end before either is
        // destroyed; a std::thread destroyed while still joinable would terminate the program.
        holder.join();

        juce::OwnedArray<juce::ProgressBar> plainMeters;
        // Each bar keeps a reference to this variable rather than a copy, so one assignment
        // changes the value for all 16.
        double progress = 0.0;
        for (int i = 0; i < groups; ++i)
            window.addAndMakeVisible (plainMeters.add (new juce::ProgressBar (progress)));
        const double plainStrips = bench::secondsPerCall (9, 20, [&]
        {
            progress = progress > 0.9 ? 0.0 : progress + 0.01;
            for (auto* m : plainMeters)
                m->repaint();
        });
        bench::printLine ("refresh of 16 group strips x 128 channels, meter lock contended, vs 16 plain meters",
                          1.0e6 * oursStrips, 1.0e6 * plainStrips, "us");
        strips.setVisible (false);
        // progress is declared after the array and would be destroyed first; clearing here deletes
        // the bars while the value they refer to still exists.
        plainMeters.clear();

        // METER at 256 inputs against 256 filled rectangles, both painted into an image.
        auto& meters = window.getLevelOverview();
        meters.setVisible (true);
        meters.setBounds (0, 0, 1280, 640);
        std::vector<float> levels ((size_t) meterInputs, -12.0f);
        // Both rounds of levels and updates come before the timing, so the loop below measures
        // painting alone.
        meters.setInputLevels (meterInputs, levels.data(), meterInputs, levels.data(), meterInputs);
        meters.updateFromState (true);
        meters.setInputLevels (meterInputs, levels.data(), meterInputs, levels.data(), meterInputs);
        meters.updateFromState (true);

        // Never added to the window: painting straight into an image needs only the bounds.
        PlainRectangles rectangles;
        rectangles.setBounds (0, 0, 1280, 640);
        juce::Image image (juce::Image::ARGB, 1280, 640, true);
        const double oursPaint = bench::secondsPerCall (5, 10, [&]
        {
            // A new context for each call, on both sides, so its cost is in both figures.
            juce::Graphics g (image);
            meters.paintEntireComponent (g, true);
        });
        const double plainPaint = bench::secondsPerCall (5, 10, [&]
        {
            juce::Graphics g (image);
            rectangles.paintEntireComponent (g, true);
        });
        bench::printLine ("METER repaint at 256 inputs vs 256 filled rectangles", 1000.0 * oursPaint, 1000.0 * plainPaint,
                          "ms");

        // plain is a local that the window does not own, so it is detached while both still exist.
        window.removeChildComponent (&plain);
        window.removeFromDesktop();
    }

    // Clears the pointer before quiet goes out of scope.
    juce::Logger::setCurrentLogger (nullptr);
    return 0;
}
