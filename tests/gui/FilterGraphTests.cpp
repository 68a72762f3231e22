/*
 * Drives the graph widget directly, without a running application, and checks its numbers, its
 * mouse handling and its drawing. Blocks about scales and curves use a bare graph that only has a
 * size, while blocks about dragging and painting use GraphFixture, which puts the graph in a
 * window and records the listener calls. Expected values come from hand-worked geometry, from the
 * framework's own filter maths, or from a second drawing compared pixel by pixel. A graph must
 * have its size, and where needed its ranges, before pixels are asked for, because the scales
 * depend on both.
 */
#include "WidgetTestSupport.h"
#include "gui/mix/FilterGraph.h"
#include "gui/toolkit/ColourTheme.h"
#include "model/IIRParams.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <functional>

namespace
{
    // Keeps the indexes in call order, duplicates included, so a test can ask which point was
    // reported, how often, and which came last.
    struct FilterChangeRecorder : FilterGraph::Listener
    {
        void filterChanged (int index) override { indexes.add (index); }
        juce::Array<int> indexes;
    };

    // A graph in an element inside a window with the application's look-and-feel.
    struct GraphFixture
    {
        // The defaults are chosen for the 2.5 pixel margin on each side: 505 by 305 leaves a plot
        // of exactly 500 by 300 pixels, which keeps the expected positions simple. The element is
        // 20 pixels larger than the graph, which gives a border of 10 all round.
        explicit GraphFixture (int w = 505, int h = 305)
        {
            host.addAndMakeVisible (element);
            element.setBounds (0, 0, w + 20, h + 20);
            element.addAndMakeVisible (graph);
            graph.setBounds (10, 10, w, h);
            graph.addListener (&changes);
        }

        // A press on the dot of point i, a drag by (dx, dy) and, when release is set, the release.
        void drag (int i, int dx, int dy, bool release = true)
        {
            // The events go straight to the dot's handlers, so no real mouse or message loop takes
            // part. The press and the release are both sent at the grip, and only the drag event
            // is offset. With release false the point stays held, and the caller has to send
            // mouseUp itself.
            auto& dot = graph.getFilterControl (i)->getDot();
            const juce::Point<float> grip (20.0f, 20.0f);
            dot.mouseDown (makeMouseEvent (dot, grip, grip));
            dot.mouseDrag (makeMouseEvent (dot, grip + juce::Point<float> ((float) dx, (float) dy), grip));
            if (release)
                dot.mouseUp (makeMouseEvent (dot, grip, grip));
        }

        // Declared from the outside in: members are destroyed in reverse, so the graph goes before
        // the element that shows it, and the element before the window.
        WidgetHost host;
        ElementHost element;
        FilterGraph graph;
        FilterChangeRecorder changes;
    };

    // The two bytes are the UTF-8 form of one character. The explicit CharPointer_UTF8 is needed
    // because juce::String expects plain ASCII from an ordinary char pointer.
    juce::String pi() { return juce::String (juce::CharPointer_UTF8 ("\xcf\x80")); }

    // Takes the gain in dB but stores it in c3 as a linear factor: 9 dB becomes about 2.82, -12 dB
    // about 0.25, and 0 dB exactly 1, which is what the pass and notch bands below hand over.
    IIRParams band (const char* type, float f, float q, float gainDb)
    {
        IIRParams p;
        p.type = type;
        p.c1 = f;
        p.c2 = q;
        p.c3 = juce::Decibels::decibelsToGain (gainDb);
        return p;
    }
}

// The blocks share no graph, so one can be changed, moved or removed without affecting the others.
// A failed expect is logged and the run goes on, so one run can report several failures.
class FilterGraphTests : public juce::UnitTest
{
public:
    FilterGraphTests() : juce::UnitTest ("FilterGraph", "gui") {}

    void runTest() override
    {
        beginTest ("a new graph is flat: 0 dB and phase 0 everywhere, the trace on the centre line in both modes");
        {
            FilterGraph graph;
            graph.setSize (505, 305);
            // Compared exactly, not within a tolerance: untouched sections must add nothing at
            // all, not even a rounding error.
            for (float f : { 20.0f, 100.0f, 1000.0f, 19999.0f })
            {
                expectEquals (graph.getMagnitudeDb (f), 0.0f);
                expectEquals (graph.getPhase (f), 0.0f);
            }

            for (int type : { 0, 1 })
            {
                graph.setTraceType (type);
                const auto ys = graph.getTraceYs();
                // The points lie at x = 2.5, 3.5 and so on while x < 502.5, so the last is 501.5
                // and there are 500. The flat height 152.5 is half of 305.
                expectEquals ((int) ys.size(), 500, "one point per pixel from 2.5 to below w - 2.5");
                bool flat = true;
                for (auto y : ys)
                    flat = flat && y == 152.5f;
                expect (flat, "mode " + juce::String (type));
            }
        }

        beginTest ("the grid: from 30 Hz in decade steps, labels at 100 Hz, 1 kHz and 10 kHz, none at 20 kHz");
        {
            FilterGraph graph;
            graph.setSize (505, 305);
            graph.setFreqRange (20.0f, 20000.0f);
            // The stored low end is 20.1 when 20 is asked for, whereas the high end is kept as
            // given. Later blocks therefore use graph.lowFreq for the left edge and not the number
            // they passed in.
            expectWithinAbsoluteError (graph.lowFreq, 20.1f, 1.0e-4f);
            expectEquals (graph.highFreq, 20000.0f);

            const auto lines = graph.getGridFrequencies();
            expectEquals (lines.getFirst(), 30.0f);
            expectEquals (lines.getLast(), 10000.0f, "20 kHz is the right edge, not a line");
            expectEquals (lines.size(), 7 + 9 + 9 + 1, "30..90, 100..900, 1k..9k, 10k");
            // Going through the lines in order and keeping the non-empty labels checks two things
            // at once: which lines are labelled, and that no other line has a text.
            juce::StringArray labels;
            for (auto f : lines)
                if (FilterGraph::getGridLabel (f).isNotEmpty())
                    labels.add (FilterGraph::getGridLabel (f));
            expectEquals (labels.joinIntoString ("|"), juce::String ("100 Hz|1 kHz|10 kHz"));

            // The ends of the range fall on the plot's margins, 2.5 and 505 - 2.5 = 502.5, not on
            // the component's edges. The third check goes to pixels and back, so the two
            // conversions must be inverses.
            expectWithinAbsoluteError (graph.frequencyToX (graph.lowFreq), 2.5f, 1.0e-3f);
            expectWithinAbsoluteError (graph.frequencyToX (20000.0f), 502.5f, 1.0e-3f);
            expectWithinAbsoluteError (graph.xToFrequency (graph.frequencyToX (1000.0f)), 1000.0f, 0.05f);
        }

        beginTest ("the dB scale: with maxdB 12 and 7 lines on 305 pixels, +12 dB lies 112.5 pixels above the centre");
        {
            FilterGraph graph;
            graph.setSize (505, 305);
            graph.setMaxDb (12.0f);
            // Seven lines divide the 300 pixels into 8 gaps of 37.5. The fourth line is 0 dB at
            // 152.5, and +12 dB is three gaps higher, at 40. One gap is then 4 dB, so the fourth
            // gap ends at 16 dB on the top margin.
            expectWithinAbsoluteError (graph.dbToY (0.0f), 152.5f, 1.0e-4f);
            expectWithinAbsoluteError (graph.dbToY (12.0f), 152.5f - 112.5f, 1.0e-4f);
            expectWithinAbsoluteError (graph.dbToY (-12.0f), 152.5f + 112.5f, 1.0e-4f);
            expectWithinAbsoluteError (graph.yToDb (graph.dbToY (7.5f)), 7.5f, 1.0e-4f);
            expectWithinAbsoluteError (graph.dbToY (12.0f), 2.5f + 300.0f / 8.0f, 1.0e-3f, "+maxdB on the third line above the centre");
            expectWithinAbsoluteError (graph.dbToY (16.0f), 2.5f, 1.0e-3f, "the top edge stands for 4/3 maxdB");
        }

        beginTest ("a point dragged to an edge reports exactly the end of its range; a drag always tells which point");
        {
            GraphFixture f;
            f.graph.setFreqRange (20.0f, 20000.0f);
            f.graph.setMaxDb (12.0f);
            auto& control = *f.graph.getFilterControl (0);
            // The gain range of 15 dB lies inside the 16 dB that the plot reaches with maxDb 12,
            // so the end of the point's range and the end of the scale are different values here.
            control.setRanges (20.0f, 20000.0f, -15.0f, 15.0f);
            control.setPosition (600.0f, 0.0f, 1.0f);
            expect (f.changes.indexes.isEmpty(), "a programmatic move reaches no listener");

            // The offset is far larger than the graph, so the dot is stopped at the border. Its
            // left side is then at 0 and its centre well inside the plot, where the scale reads
            // more than 20 Hz. The exact 20 must therefore come from the range and not from the
            // centre's position.
            f.drag (0, -2000, 0);
            expectEquals (control.getDot().getX(), 0, "the dot stays inside the graph");
            expectEquals (control.getFrequency(), 20.0f);
            f.drag (0, 0, -2000);
            expectEquals (control.getGain(), 15.0f);
            // One drag reaches two ends at once, the right and the bottom. The offset is 4000
            // because the dot starts from the opposite corner, where the two drags before left it.
            f.drag (0, 4000, 4000);
            expectEquals (control.getFrequency(), 20000.0f);
            expectEquals (control.getGain(), -15.0f);
            expectEquals (control.getDot().getBottom(), f.graph.getHeight());

            // Inside the range the centre is read back through the scales.
            control.setPosition (1000.0f, 6.0f, 1.0f);
            expectWithinAbsoluteError (control.getFrequency(), 1000.0f, 20.0f);
            // The dot sits on whole pixels, and one pixel is 16 / 150, or about 0.107 dB. A
            // tolerance of 0.15 dB allows for that rounding but not for a dot placed two pixels
            // off.
            expectWithinAbsoluteError (control.getGain(), 6.0f, 0.15f);

            // The drags above have already recorded index 0, so the list has to be emptied before
            // the absence of 0 can mean anything.
            f.changes.indexes.clear();
            f.drag (2, 30, 0);
            expect (f.changes.indexes.contains (2) && ! f.changes.indexes.contains (0), "point 2 moved");
            expectEquals (f.graph.getFilterFrequency (7), 0.0f, "an index outside the points gives 0");
        }

        beginTest ("setPosition while the point is held does nothing and never calls filterChanged");
        {
            GraphFixture f;
            auto& control = *f.graph.getFilterControl (1);
            control.setRanges (20.0f, 20000.0f, -15.0f, 15.0f);
            control.setPosition (200.0f, 0.0f, 1.0f);
            const auto before = control.getDot().getBounds();

            // The release is left out on purpose: the point stays held through the next
            // setPosition, which is the state under test.
            f.drag (1, 25, 0, false);
            const auto dragged = control.getDot().getBounds();
            expect (dragged != before);
            // Counted before the release. The last check of this block compares with this number,
            // so it covers the ignored setPosition, the mouseUp and the accepted setPosition
            // together: none of them may add a call.
            const int heard = f.changes.indexes.size();
            expect (heard >= 1, "the drag told the listeners");

            control.setPosition (5000.0f, 10.0f, 3.0f);
            expect (control.getDot().getBounds() == dragged, "held: the point stays");
            // The value is still the 1.0 given before the drag. A held point refuses the whole
            // call, not just the new place.
            expectEquals (control.getValue(), 1.0f, "held: the value stays");

            // Ends the hold begun by the drag without release. The same setPosition as before is
            // then repeated, so the only difference between the refused and the accepted call is
            // the held state.
            control.getDot().mouseUp (makeMouseEvent (control.getDot(), { 20.0f, 20.0f }, { 20.0f, 20.0f }));
            control.setPosition (5000.0f, 10.0f, 3.0f);
            expect (control.getDot().getBounds() != dragged, "released: the point moves");
            expectEquals (control.getValue(), 3.0f);
            expectEquals (f.changes.indexes.size(), heard, "setPosition never calls filterChanged");
        }

        beginTest ("the wheel: a quarter of the range per step, held to the range, through the dot");
        {
            GraphFixture f;
            auto& control = *f.graph.getFilterControl (0);
            // The range and the skew are set before setPosition because the position is worked out
            // from them. Here (5.05 - 0.1) / 9.9 = 0.5, the middle of the range.
            control.minValue = 0.1f;
            control.maxValue = 10.0f;
            control.skew = 1.0f;
            control.setPosition (1000.0f, 0.0f, 5.05f);
            expectWithinAbsoluteError (control.position, 0.5f, 1.0e-6f);

            // The braces set the remaining fields to zero, so deltaY is the only movement the
            // handler sees.
            juce::MouseWheelDetails wheel {};
            wheel.deltaY = 1.0f;
            auto& dot = control.getDot();
            dot.mouseWheelMove (makeMouseEvent (dot, { 20.0f, 20.0f }, { 20.0f, 20.0f }), wheel);
            // One step up adds 0.25 to the position, not to the value: 0.5 becomes 0.75, and the
            // value follows as 0.1 + 9.9 * 0.75 = 7.525.
            expectWithinAbsoluteError (control.position, 0.75f, 1.0e-6f);
            expectWithinAbsoluteError (control.getValue(), 7.525f, 1.0e-5f);
            expectEquals (f.changes.indexes.getLast(), 0, "the wheel tells the listeners");
            // Calls the control itself, without the dot. From 0.75 one more step lands exactly on
            // the upper end, so the position can be compared without a tolerance.
            control.changeValueByWheel (1.0f);
            expectEquals (control.position, 1.0f);
            expectWithinAbsoluteError (control.getValue(), 10.0f, 1.0e-5f);

            control.skew = 2.0f;
            // The value is a quarter of the way through the range, and with skew 2 the position is
            // 0.25 squared, 0.0625. A step down would give -0.1875, so the position is held at 0
            // and the value returns to the minimum, 0.1.
            control.setPosition (1000.0f, 0.0f, 0.1f + 9.9f * 0.25f);
            expectWithinAbsoluteError (control.position, 0.0625f, 1.0e-5f, "position = ((v - min) / range)^skew");
            control.changeValueByWheel (-1.0f);
            expectEquals (control.position, 0.0f);
            expectWithinAbsoluteError (control.getValue(), 0.1f, 1.0e-6f);
        }

        beginTest ("an empty value range: the position is 0 and the wheel sets the value to minValue, never NaN");
        {
            FilterGraph graph;
            // Nothing is set first, because the defaults are the case under test: minimum and
            // maximum are equal, so the usual (v - min) / range would divide by zero.
            auto& control = *graph.getFilterControl (0);
            expectEquals (control.position, 0.0f, "the default range is empty");
            expectEquals (control.getValue(), 2.0f);

            // For value 1 in the range 1..1 the plain formula would be 0 / 0, which is NaN. The
            // wheel step after it must also stay finite and end on the minimum, 1.
            control.setPosition (1000.0f, 0.0f, 1.0f);
            expectEquals (control.position, 0.0f, "value 1 in the range 1..1");
            control.changeValueByWheel (1.0f);
            expect (std::isfinite (control.getValue()));
            expectEquals (control.getValue(), 1.0f);
        }

        beginTest ("the tooltip: frequency, then dB or the phase in units of pi");
        {
            FilterGraph graph;
            graph.setSize (505, 305);
            // The frequency is taken from the graph's own scale, so the expected text holds
            // whatever the default range is. The graph is flat, which makes the second number
            // zero: one decimal for dB, two for the phase.
            const auto f = graph.xToFrequency (250.0f);
            expectEquals (graph.getTooltipTextAt (250.0f), juce::String (f, 1) + "Hz, 0.0dB");
            graph.setTraceType (1);
            expectEquals (graph.getTooltipTextAt (250.0f), juce::String (f, 1) + "Hz, 0.00" + pi() + "rad");
        }

        beginTest ("a band from makeIIRCoefficients at 48 kHz matches the framework's magnitude within 0.01 dB");
        {
            FilterGraph graph;
            graph.setSize (505, 305);
            const double fs = 48000.0;

            // Each band replaces the one before in section 0 while the other sections stay flat,
            // so the graph's sum is the response of this one band.
            for (auto b : { band ("PeakFilter", 1000.0f, 2.0f, 9.0f), band ("LowShelf", 120.0f, 0.7f, -12.0f),
                            band ("HighShelf", 8000.0f, 0.7f, 6.0f), band ("HighPass", 80.0f, 0.9f, 0.0f),
                            band ("LowPass", 12000.0f, 0.7f, 0.0f), band ("NotchFilter", 3000.0f, 4.0f, 0.0f) })
            {
                const auto c = makeIIRCoefficients (b, (float) fs);
                graph.setFilter (0, fs, c);
                const auto* k = c.coefficients;
                // juce::IIRCoefficients keeps five numbers, already divided by a0, in the order
                // b0, b1, b2, a1, a2. The reference takes six, so a 1.0 goes in the place of a0.
                juce::dsp::IIR::Coefficients<double> reference (k[0], k[1], k[2], 1.0, k[3], k[4]);

                double worst = 0.0;
                for (int i = 0; i <= 200; ++i)
                {
                    // 201 frequencies at equal ratios: i = 0 gives 20 Hz, i = 100 about 632 Hz and
                    // i = 200 gives 20 kHz. Equal steps in Hz would put hardly any of them near
                    // the low shelf and the high-pass.
                    const double f = 20.0 * std::pow (1000.0, i / 200.0);
                    // The floor of -100 dB is the one the graph uses, so that a very deep notch is
                    // cut off alike on both sides instead of comparing two huge negative numbers.
                    const double expected = juce::Decibels::gainToDecibels (reference.getMagnitudeForFrequency (f, fs), -100.0);
                    worst = juce::jmax (worst, std::abs (expected - (double) graph.getMagnitudeDb ((float) f)));
                }
                expectLessThan (worst, 0.01, b.type);
            }
        }

        beginTest ("NaN or infinite coefficients give the -100 dB floor; the trace stays finite");
        {
            FilterGraph graph;
            graph.setSize (505, 305);
            const auto nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
            // The six arguments are b0, b1, b2, a0, a1, a2. The first three cases put a NaN or an
            // infinity above or below the fraction line. The last has a numerator of zero, so its
            // gain is 0 and its level in dB would be minus infinity.
            for (auto bad : { juce::IIRCoefficients (nan, 0, 0, 1, 0, 0), juce::IIRCoefficients (inf, 0, 0, 1, 0, 0),
                              juce::IIRCoefficients (1, 0, 0, 1, inf, 0), juce::IIRCoefficients (0, 0, 0, 1, 0, 0) })
            {
                // One bad section is enough: the other three are flat, and the total must still be
                // the floor and not NaN.
                graph.setFilter (3, 44100.0, bad);
                expectEquals (graph.getMagnitudeDb (1000.0f), -100.0f);
                bool finite = true;
                for (auto y : graph.getTraceYs())
                    finite = finite && std::isfinite (y);
                expect (finite);
            }
            // Neither index belongs to a point. Nothing is checked after the two calls; the block
            // passes when they return.
            graph.setFilter (9, 44100.0, juce::IIRCoefficients (nan, 0, 0, 1, 0, 0));
            graph.setFilter (-1, 44100.0, juce::IIRCoefficients (nan, 0, 0, 1, 0, 0));
        }

        beginTest ("phase mode: the sum of four all-pass sections is one unwrapped line");
        {
            FilterGraph graph;
            graph.setSize (505, 305);
            graph.setTraceType (1);
            // Widens the phase scale so that the whole fall of the four sections can be seen as a
            // slope on the plot.
            graph.maxPhase = 8.0f;
            // A second-order all-pass turns the phase by 2 pi from the lowest to the highest
            // frequency, so four equal ones turn it by 8 pi in total.
            for (int i = 0; i < 4; ++i)
                graph.setFilter (i, 48000.0, juce::IIRCoefficients::makeAllPass (48000.0, 1000.0, 2.0));

            const auto ys = graph.getTraceYs();
            float biggestStep = 0.0f;
            // A phase folded back into one turn would jump between two neighbouring pixels.
            // Bounding the largest step catches such a jump, and the next check makes sure the
            // line really falls. As y grows downwards, a falling phase means a larger y at the
            // end.
            for (size_t i = 1; i < ys.size(); ++i)
                biggestStep = juce::jmax (biggestStep, std::abs (ys[i] - ys[i - 1]));
            expectLessThan (biggestStep, 10.0f);
            expectGreaterThan (ys.back() - ys.front(), 80.0f, "four sections turn the phase by almost 8 pi: the trace falls");
        }

        beginTest ("the trace follows every change: a section set or changed in place, the size, the range, the dB scale");
        {
            GraphFixture f (505, 305);
            auto& graph = f.graph;
            graph.setFreqRange (20.0f, 20000.0f);
            // Peaks of 3 dB at 100, 200, 300 and 400 Hz, so that changing or resetting any one
            // section moves the trace.
            for (int i = 0; i < 4; ++i)
                graph.setFilter (i, 48000.0, makeIIRCoefficients (band ("PeakFilter", 100.0f * (float) (i + 1), 1.0f, 3.0f), 48000.0f));

            // The trace as the graph's own curve gives it, point by point.
            const auto expectTraceOfCurve = [&] (const juce::String& after)
            {
                const auto ys = graph.getTraceYs();
                std::vector<float> direct;
                // Repeats the walk over the pixels with values asked for directly. The first point
                // uses lowFreq itself, because converting 2.5 back to a frequency may round
                // differently. The vectors are compared exactly, so both sides must do the same
                // arithmetic.
                for (float x = 2.5f; x < (float) graph.getWidth() - 2.5f; x += 1.0f)
                    direct.push_back (graph.dbToY (graph.getMagnitudeDb (x == 2.5f ? graph.lowFreq : graph.xToFrequency (x))));
                expect (ys == direct, "after " + after);
            };

            using Change = std::pair<const char*, std::function<void()>>;
            // The changes add up, each on top of those before it, and the trace is read after
            // every one. The two changes made in place write through the section's pointer without
            // any call on the graph, so the graph has to notice them when the trace is next read.
            const Change changes[] = {
                { "the first trace", [] {} },
                { "a section set", [&] { graph.setFilter (1, 48000.0, makeIIRCoefficients (band ("LowShelf", 200.0f, 0.7f, -9.0f), 48000.0f)); } },
                { "a sample rate", [&] { graph.setFilter (1, 96000.0, makeIIRCoefficients (band ("LowShelf", 200.0f, 0.7f, -9.0f), 96000.0f)); } },
                { "a section's gain changed in place", [&] { graph.getFilterResponse (2)->gain = 2.0; } },
                { "a section reset in place", [&] { graph.getFilterResponse (3)->reset(); } },
                { "a new width", [&] { graph.setSize (700, 305); } },
                { "a new range", [&] { graph.setFreqRange (50.0f, 10000.0f); } },
                { "a new dB scale", [&] { graph.setMaxDb (24.0f); } },
            };
            // The first entry changes nothing. It makes the graph produce a trace once, so that
            // the later changes meet a graph that already has one.
            for (auto& change : changes)
            {
                change.second();
                expectTraceOfCurve (change.first);
            }
        }

        beginTest ("the grid's lines are drawn as one stroked path draws them, a crossing within a few levels");
        {
            GraphFixture f (505, 305);
            auto& graph = f.graph;
            graph.setFreqRange (20.0f, 20000.0f);
            // With the trace and the points invisible, the background, the grid and the graph's
            // fixed decoration are what is left to compare.
            graph.setTraceColour (juce::Colours::transparentBlack);
            for (int i = 0; i < 4; ++i)
                graph.setDotColour (i, juce::Colours::transparentBlack);

            juce::Image drawn (juce::Image::ARGB, graph.getWidth(), graph.getHeight(), true);
            {
                juce::Graphics g (drawn);
                // Paints the children as well as the graph itself, which is why the dots had to be
                // made transparent above.
                graph.paintEntireComponent (g, false);
            }

            // The background and the grid as one path stroked 1 pixel wide.
            juce::Image expected (juce::Image::ARGB, graph.getWidth(), graph.getHeight(), true);
            {
                juce::Graphics g (expected);
                const auto w = (float) graph.getWidth(), h = (float) graph.getHeight();
                g.setColour (getBackgroundColour());
                g.fillRect (expected.getBounds());
                // All lines go into one path and are stroked in one call, so a crossing is covered
                // once in the reference. Stroking line by line would blend the half-transparent
                // white twice there.
                juce::Path grid;
                for (int i = 1; i <= graph.numHorizontalLines; ++i)
                {
                    // With 7 lines and a height of 305 the lines are 37.5 pixels apart: the first
                    // is at 40 and the fourth at 152.5.
                    const auto y = (float) i * (h - 5.0f) / (float) (graph.numHorizontalLines + 1) + 2.5f;
                    grid.startNewSubPath (2.5f, y);
                    grid.lineTo (w - 2.5f, y);
                }
                for (auto frequency : graph.getGridFrequencies())
                {
                    const auto x = graph.frequencyToX (frequency);
                    grid.startNewSubPath (x, 2.5f);
                    // The vertical lines stop 30 pixels above the bottom margin, at 272.5 for this
                    // height, which leaves room for the frequency labels.
                    grid.lineTo (x, h - 2.5f - 30.0f);
                }
                g.setColour (juce::Colour (0x60ffffff));
                g.strokePath (grid, juce::PathStrokeType (1.0f));
            }

            // Inside the frame and its rounded corners, right of the axis labels, above the
            // frequency labels, and away from the reference ring.
            const auto ring = juce::Rectangle<int> ((int) graph.frequencyToX (600.0f) - 22, 0, 44, graph.getHeight());
            // A crossing's pixel that both lines reach is blended twice: at most 0.035 of
            // white over the background off (a line drawn twice over is 0x60 off).
            constexpr int crossingTolerance = 9;
            int differing = 0, gridPixels = 0;
            // Collects the place and both colours of each differing pixel, so that a failure shows
            // at once whether a whole line or a few crossings are wrong.
            juce::String where;
            // For this size the loop covers rows 12 to 272 and columns 70 to 492, less the strip
            // around 600 Hz.
            for (int y = 12; y < graph.getHeight() - 32; ++y)
                for (int x = 70; x < graph.getWidth() - 12; ++x)
                {
                    if (ring.contains (x, y))
                        continue;
                    const auto want = expected.getPixelAt (x, y);
                    if (! closeTo (drawn.getPixelAt (x, y), want, crossingTolerance))
                    {
                        ++differing;
                        where << x << "," << y << " " << argb (drawn.getPixelAt (x, y)) << " for " << argb (want) << "; ";
                    }
                    // Counts the reference pixels that stand out from the background. Without a
                    // minimum number of them the comparison could pass on an area with no grid in
                    // it.
                    if (! closeTo (want, getBackgroundColour(), 4))
                        ++gridPixels;
                }
            expectEquals (differing, 0, where);
            expectGreaterThan (gridPixels, 3000, "the comparison covers the grid");
        }

        beginTest ("a graph painted before draws what a new graph draws, after each change of what it keeps between paints");
        {
            // Applied in order to the graph that keeps painting, and all up to one to a new graph.
            using Change = std::pair<const char*, std::function<void (GraphFixture&)>>;
            // Each change takes the fixture as an argument because it is run on two of them: once
            // on the graph that keeps painting, and again on every new graph built from that step
            // on.
            const Change changes[] = {
                { "the first paint", [] (GraphFixture&) {} },
                { "a section changed", [] (GraphFixture& f) { f.graph.setFilter (1, 48000.0, makeIIRCoefficients (band ("PeakFilter", 600.0f, 1.0f, 4.5f), 48000.0f)); } },
                { "a section at another rate", [] (GraphFixture& f) { f.graph.setFilter (2, 96000.0, makeIIRCoefficients (band ("PeakFilter", 3000.0f, 2.0f, -3.0f), 96000.0f)); } },
                { "a new size", [] (GraphFixture& f) { f.graph.setSize (700, 260); } },
                { "a new range", [] (GraphFixture& f) { f.graph.setFreqRange (50.0f, 10000.0f); } },
                { "a new dB scale (the axis texts)", [] (GraphFixture& f) { f.graph.setMaxDb (24.0f); } },
                { "fewer grid lines", [] (GraphFixture& f) { f.graph.numHorizontalLines = 5; } },
                { "a smaller base unit (font and corners)", [] (GraphFixture& f) { f.host.lf.setWindowSize (1320, 720); } },
                { "the phase trace", [] (GraphFixture& f) { f.graph.setTraceType (1); } },
            };
            // Gives both graphs the same start. Anything set on one and not on the other would
            // show up as a difference that has nothing to do with painting.
            const auto setUp = [] (GraphFixture& f)
            {
                f.graph.setFreqRange (20.0f, 20000.0f);
                f.graph.setMaxDb (12.0f);
                const IIRParams bands[] = { band ("LowShelf", 100.0f, 0.7f, -6.0f), band ("PeakFilter", 600.0f, 1.0f, 4.0f),
                                            band ("PeakFilter", 3000.0f, 2.0f, -3.0f), band ("HighShelf", 9000.0f, 0.7f, 5.0f) };
                for (int i = 0; i < 4; ++i)
                    f.graph.setFilter (i, 48000.0, makeIIRCoefficients (bands[i], 48000.0f));
            };
            const auto paint = [] (FilterGraph& graph, int scale)
            {
                // The image grows with the scale and the transform enlarges the drawing to fill
                // it, as on a display with more pixels per unit.
                juce::Image image (juce::Image::ARGB, graph.getWidth() * scale, graph.getHeight() * scale, true);
                juce::Graphics g (image);
                g.addTransform (juce::AffineTransform::scale ((float) scale));
                graph.paintEntireComponent (g, false);
                return image;
            };
            const auto differing = [] (const juce::Image& a, const juce::Image& b)
            {
                // Images of different size give -1 and skip the loop, so the result is 0 only when
                // size and pixels all agree.
                int count = a.getBounds() == b.getBounds() ? 0 : -1;
                for (int y = 0; count >= 0 && y < a.getHeight(); ++y)
                    for (int x = 0; x < a.getWidth(); ++x)
                        count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
                return count;
            };

            // Lives outside the loop, so what it keeps from one paint is still there when the next
            // change arrives.
            GraphFixture kept (505, 305);
            setUp (kept);
            for (size_t k = 0; k < std::size (changes); ++k)
            {
                // The kept graph receives just the new change, while the fresh one replays all
                // changes from the first to this one. Both then have the same settings and differ
                // only in what was painted before.
                changes[k].second (kept);
                GraphFixture fresh (505, 305);
                setUp (fresh);
                for (size_t i = 0; i <= k; ++i)
                    changes[i].second (fresh);

                // At scale 1, then 2 and 1 again: the kept outlines follow the pixel scale.
                for (int scale : { 1, 2, 1 })
                    expectEquals (differing (paint (kept.graph, scale), paint (fresh.graph, scale)), 0,
                                  juce::String ("after ") + changes[k].first + " at scale " + juce::String (scale));
            }
        }

        beginTest ("the trace's path: straight runs as one segment, every point within the tolerance, corners and ends kept");
        {
            const auto verticesOf = [] (const juce::Path& path)
            {
                // x1 and y1 are the end point of a move or a line. The reading therefore relies on
                // the path holding no curves, whose x1 and y1 would be a control point.
                std::vector<juce::Point<float>> points;
                for (juce::Path::Iterator it (path); it.next();)
                    points.push_back ({ it.x1, it.y1 });
                return points;
            };
            // The largest vertical distance of a point from the path at its x (-1 when a point
            // lies outside the path's x range or a vertex is off the points' grid).
            const auto worstDistance = [] (const std::vector<float>& ys, const std::vector<juce::Point<float>>& vertices)
            {
                float worst = 0.0f;
                for (size_t v = 0; v < vertices.size(); ++v)
                {
                    // Each vertex must be one of the input points, unchanged: x = 122.5 belongs to
                    // index 120, and y must equal ys[120] exactly. An invented vertex gives -1,
                    // even when it lies close to the curve.
                    const auto i = (size_t) (vertices[v].x - 2.5f);
                    if (vertices[v].x != 2.5f + (float) i || i >= ys.size() || vertices[v].y != ys[i])
                        return -1.0f;
                }
                size_t segment = 0;
                for (size_t i = 0; i < ys.size(); ++i)
                {
                    const auto x = 2.5f + (float) i;
                    // The points come in rising x, so the segment index only moves forward and one
                    // pass is enough. A point exactly on a vertex is measured against the segment
                    // that ends there.
                    while (segment + 1 < vertices.size() && vertices[segment + 1].x < x)
                        ++segment;
                    if (segment + 1 >= vertices.size() || vertices[segment].x > x)
                        return -1.0f;
                    const auto a = vertices[segment], b = vertices[segment + 1];
                    // Interpolates along the segment. For the corner data, the segment from (2.5,
                    // 160) to (122.5, 100) gives 130 at x = 62.5, which is also ys[60], so the
                    // distance is 0.
                    worst = juce::jmax (worst, std::abs (a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x) - ys[i]));
                }
                return worst;
            };

            std::vector<float> smooth, corner, ripple, flat (300, 150.0f);
            for (int i = 0; i < 995; ++i)
                smooth.push_back (150.0f + 20.0f * std::sin ((float) i / 200.0f));
            // Two straight lines that fall from 160 to 100 at index 120 and rise again to 139.5 at
            // index 199.
            for (int i = 0; i < 200; ++i)
                corner.push_back (100.0f + (float) std::abs (i - 120) * 0.5f);
            // Ten points at 100, ten at 100.02, and so on: steps that are tiny but must not be
            // smoothed away.
            for (int i = 0; i < 200; ++i)
                ripple.push_back (100.0f + ((i / 10) % 2 == 0 ? 0.0f : 0.02f));

            struct Case
            {
                const char* name;
                const std::vector<float>* ys;
                size_t maxVertices;
            };
            // The limits say how much has to be saved: 995 smooth points in at most 300 vertices,
            // the corner in its two ends and its tip, the flat line in its two ends. The ripple's
            // 200 equals its number of points, so there only the accuracy counts.
            const Case cases[] = { { "a smooth curve", &smooth, 300 }, { "a corner", &corner, 3 },
                                   { "a ripple above the tolerance", &ripple, 200 }, { "a flat line", &flat, 2 } };
            for (auto& c : cases)
            {
                juce::Path path;
                FilterGraph::makeTracePath (path, *c.ys);
                const auto vertices = verticesOf (path);
                const auto worst = worstDistance (*c.ys, vertices);
                // The lower bound matters as much as the upper one, because worstDistance reports
                // a broken path as -1, which would otherwise pass as a small distance.
                expect (worst >= 0.0f && worst <= FilterGraph::traceTolerance, c.name + juce::String (": ") + juce::String (worst, 6));
                expect (vertices.size() >= 2 && vertices.size() <= c.maxVertices,
                        c.name + juce::String (": ") + juce::String ((int) vertices.size()) + " vertices");
                expect (vertices.front().x == 2.5f && vertices.back().x == 2.5f + (float) (c.ys->size() - 1), c.name);
            }

            // The corner's own point, and each step of the ripple, stay points of the path.
            juce::Path path;
            FilterGraph::makeTracePath (path, corner);
            const auto vertices = verticesOf (path);
            // An exact comparison is right here, since vertices are copies of the input points:
            // index 120 gives x = 122.5 and y = 100.
            expect (std::find (vertices.begin(), vertices.end(), juce::Point<float> (122.5f, 100.0f)) != vertices.end(), "the corner");
        }

        beginTest ("the drawing: the theme background, the grid, the trace and the points (snapshot)");
        {
            SnapshotFolder snaps;
            GraphFixture f (505, 305);
            f.graph.setFreqRange (20.0f, 20000.0f);
            f.graph.setMaxDb (12.0f);
            f.graph.setFilter (0, 48000.0, makeIIRCoefficients (band ("PeakFilter", 1000.0f, 1.0f, 9.0f), 48000.0f));
            auto& control = *f.graph.getFilterControl (0);
            control.setRanges (20.0f, 20000.0f, -15.0f, 15.0f);
            control.setPosition (1000.0f, 9.0f, 1.0f);
            f.graph.setDotColour (0, juce::Colours::orange);
            // Hides the other three points so that they cannot cover the pixels examined below.
            for (int i = 1; i < 4; ++i)
                f.graph.setDotColour (i, juce::Colours::transparentBlack);

            const auto image = snaps.snapshot (f.graph, "filter_graph");
            const auto purple = getVornaPurpleColour();

            // The trace: purple at the peak's height above 1 kHz, and on the centre line near 20 Hz.
            const int peakX = (int) f.graph.frequencyToX (1000.0f) + 40;
            const int peakY = (int) f.graph.dbToY (f.graph.getMagnitudeDb (f.graph.xToFrequency ((float) peakX)));
            // Looks at a column 5 pixels high and asks for one purple pixel, which allows for
            // rounding of the height and for soft edges of the stroke.
            expect (countPixels (image, { peakX, peakY - 2, 1, 5 }, [&] (juce::Colour c) { return closeTo (c, purple, 40); }) > 0,
                    "the trace above the peak");
            // The peak at 1 kHz adds next to nothing this far left, so the trace must run at y =
            // 152.5, inside the rows 150 to 155.
            expect (countPixels (image, { 20, 150, 1, 6 }, [&] (juce::Colour c) { return closeTo (c, purple, 40); }) > 0,
                    "the trace on the centre line at the left");
            // The dot's bounds are cut by 12 on each side to stay within the coloured part, away
            // from the edges.
            expect (countPixels (image, control.getDot().getBounds().reduced (12),
                                 [] (juce::Colour c) { return closeTo (c, juce::Colours::orange, 10); }) > 100,
                    "point 0 in its colour");
            expect (closeTo (image.getPixelAt (1, 150), juce::Colours::black, 10), "the black frame over the points");
            expect (closeTo (image.getPixelAt (100, 100), getBackgroundColour(), 12), "the background");
        }
    }
};

// The constructor of juce::UnitTest enters the object in the framework's list of tests, so this
// object's existence is what makes a runner find the test.
static FilterGraphTests filterGraphTests;
