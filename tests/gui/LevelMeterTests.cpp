/*
 * Tests a level meter's arithmetic and its drawing. The first two parts work on bare meters and
 * compare numbers: zone starts, segment positions and the smoothed line level. The clip and
 * read-out parts also put a meter into an element in a host window, paint it and count the pixels
 * of one colour in the snapshot. Where time matters, a frozen clock is created before the meter
 * and moved by hand between calls of setLevels, so that the smoothing steps and hold times are
 * exact.
 */
#include "WidgetTestSupport.h"
#include "gui/toolkit/LevelMeter.h"

namespace
{
    // A meter inside an element, in a window, so that it draws.
    struct MeterInElement : juce::Component, OscGUIElement
    {
        explicit MeterInElement (int segments, int width) : meter (-60.0f, 0.0f, segments)
        {
            addAndMakeVisible (meter);
            // The element needs its size before the meter can copy its bounds, and the empty
            // resized() would not place the meter later. At 10 segments, 400 pixels give 40 to a
            // segment.
            setSize (width, 400);
            meter.setBounds (getLocalBounds());
        }

        void resized() override {}
        void testModeStep() override {}
        void updateFromState (bool) override {}

        LevelMeter meter;
    };
}

class LevelMeterTests : public juce::UnitTest
{
public:
    LevelMeterTests() : juce::UnitTest ("Level meter", "gui") {}

    void runTest() override
    {
        beginTest ("zones of -60..0 dB in 10 segments; positions from the top; no red zone below 4 segments");
        {
            LevelMeter m (-60.0f, 0.0f, 10);
            expectEquals (m.getOrangeStart(), 8);
            expectEquals (m.getRedStart(), 9);
            expectWithinAbsoluteError (m.dbToSegment (0.0f), 8.9583f, 0.001f);
            // 60 dB over 10 segments is 6 dB a segment, so 5 dB down moves the position by 0.8333,
            // from 8.9583 to 8.125. The results at -79 and -70 below do not follow that slope and
            // are compared exactly.
            expectWithinAbsoluteError (m.dbToSegment (-5.0f), 8.125f, 0.001f);
            expectEquals (m.dbToSegment (-79.0f), -2.0f);
            expectEquals (m.dbToSegment (-70.0f), 0.0f);

            LevelMeter small (-60.0f, 0.0f, 3), two (-60.0f, 0.0f, 2);
            // A start of 300 lies far past the 3 segments, so no segment reaches the red zone.
            expectEquals (small.getRedStart(), 300);
            expectEquals (small.getOrangeStart(), 2);
            expectEquals (two.dbToSegment (-70.0f), -2.0f, "two segments: dark at the minimum");
        }

        beginTest ("smoothing: a rise shows at once, a fall moves 10 % per 100 ms update, 1 dB changes nothing");
        {
            ScopedFrozenClock clock;
            LevelMeter m (-60.0f, 0.0f, 10);
            clock.advance (100);
            m.setLevels (-10.0f, -10.0f, false);
            expectWithinAbsoluteError (m.getLineLevel(), -10.0f, 0.001f, "a rise at once");

            clock.advance (100);
            m.setLevels (-50.0f, -50.0f, false);
            // From -10 towards -50 is 40 dB, and a tenth of it gives -14. The next update takes a
            // tenth of the remaining 36 dB and gives -17.6.
            expectWithinAbsoluteError (m.getLineLevel(), -14.0f, 0.001f, "10 % of the way");
            clock.advance (100);
            m.setLevels (-50.0f, -50.0f, false);
            expectWithinAbsoluteError (m.getLineLevel(), -17.6f, 0.001f);

            clock.advance (100);
            const int repaints = m.getNumRepaintRequests();
            // -17 is a rise of 0.6 dB over -17.6. It would show at once if it were not within the
            // 1 dB that is ignored, so neither the level nor the repaint count may change.
            m.setLevels (-17.0f, -17.0f, true);
            expectWithinAbsoluteError (m.getLineLevel(), -17.6f, 0.001f, "within 1 dB");
            expectEquals (m.getNumRepaintRequests(), repaints);

            LevelMeter silent (-60.0f, 0.0f, 10);
            silent.setLevels (-100.0f, -100.0f, true);
            // Counted after the first call, so that a repaint asked for by that call does not
            // matter.
            const int before = silent.getNumRepaintRequests();
            clock.advance (100);
            silent.setLevels (-100.0f, -100.0f, true);
            silent.setLevels (-90.0f, -95.0f, true);
            expectEquals (silent.getNumRepaintRequests(), before, "below the floor: no update");
            expect (silent.getLineLevel() < -79.0f);
        }

        beginTest ("clip: a line level of -0.5 dB lights the clip colour and holds it 2 s");
        {
            ScopedFrozenClock clock;
            SnapshotFolder snapshots;
            WidgetHost host;
            MeterInElement element (10, 40);
            host.addAndMakeVisible (element);
            auto& m = element.meter;
            const auto clip = m.findColour (LevelMeter::clipColourId);

            clock.advance (100);
            m.setLevels (-0.5f, -0.5f, true);
            auto image = snapshots.snapshot (element, "meter_clip");
            const int topSegment = image.getHeight() / 10;
            expect (countPixels (image, { 0, 0, 40, topSegment }, [&] (juce::Colour c) { return closeTo (c, clip, 12); }) > 50);
            expect (m.isClipHeld());

            // Ten updates towards -30 dB take the line level well below the top segment, so the
            // clip colour found there afterwards comes from the hold and not from the level.
            for (int i = 0; i < 10; ++i)
            {
                clock.advance (100);
                m.setLevels (-30.0f, -30.0f, true);
            }
            clock.advance (200);
            image = snapshots.snapshot (element, "meter_clip_held");
            expect (countPixels (image, { 0, 0, 40, topSegment }, [&] (juce::Colour c) { return closeTo (c, clip, 12); }) > 50,
                    "still held after 1.2 s");

            clock.advance (1000);
            // 2.2 s have passed since the clip, but the hold ends only in a paint. This extra
            // paint ends it, and the snapshot after it shows the meter without it.
            element.createComponentSnapshot (element.getLocalBounds());
            image = snapshots.snapshot (element, "meter_clip_over");
            expect (! m.isClipHeld(), "the hold ends at the first paint after 2 s");
            expectEquals (countPixels (image, { 0, 0, 40, topSegment / 2 }, [&] (juce::Colour c) { return closeTo (c, clip, 12); }), 0);
        }

        beginTest ("read-out: none at 20 pixels or less; \"-12dB\" that does not fit becomes \"-12\"");
        {
            ScopedFrozenClock clock;
            LevelMeter m (-60.0f, 0.0f, 10);
            clock.advance (100);
            m.setLevels (-12.0f, -12.0f, false);
            const juce::Font font (20.0f);
            expectEquals (m.getReadoutText (font, 400), juce::String ("-12dB"));
            expectEquals (m.getReadoutText (font, (int) font.getStringWidthFloat ("-12")), juce::String ("-12"));

            SnapshotFolder snapshots;
            WidgetHost host;
            for (int width : { 20, 60 })
            {
                MeterInElement element (10, width);
                host.addAndMakeVisible (element);
                clock.advance (100);
                // -30 dB lies near the middle of the meter, so pixels of the normal colour in the
                // top tenth can only belong to the read-out.
                element.meter.setLevels (-30.0f, -60.0f, true);
                auto image = snapshots.snapshot (element, "meter_width_" + juce::String (width));
                const auto normal = element.meter.findColour (LevelMeter::normalColourId);
                const int lit = countPixels (image, { 0, 0, width, image.getHeight() / 10 },
                                             [&] (juce::Colour c) { return closeTo (c, normal, 20); });
                if (width <= 20)
                    expectEquals (lit, 0, "no read-out at 20 pixels");
                else
                    expect (lit > 0, "a read-out at 60 pixels");
            }
        }
    }
};

static LevelMeterTests levelMeterTests;
