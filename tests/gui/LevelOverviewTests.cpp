// The METER screen on a window of 1000 x 600 (unit 80, spacing 16): strip layout for 16 and
// 96 inputs and 4 outputs, the smoothing, count changes and resets, hostile meter messages
// and levels pushed from another thread while the screen refreshes and rebuilds.

#include "MixViewTestSupport.h"
#include "gui/mix/LevelOverview.h"

#include <thread>

namespace
{
    struct MeterFixture : MixViewFixture
    {
        MeterFixture() : MixViewFixture (1000, 600)
        {
            screen = std::make_unique<LevelOverview> (&connection);
            host.addAndMakeVisible (*screen);
            screen->setBounds (host.getLocalBounds());
        }

        // The screen was given a pointer to the base's connection and sits in the base's host, so
        // it goes while both still exist.
        ~MeterFixture() { screen.reset(); }

        // One message of count inputs all at db, and the refresh after it.
        void inputs (int count, float db, bool refresh = true)
        {
            // A negative count would turn into a huge size_t, so the vector is then left empty
            // while the message still carries the count as given. The same vector serves as levels
            // and as peaks.
            std::vector<float> levels ((size_t) juce::jmax (0, count), db);
            screen->setInputLevels (count, levels.data(), (int) levels.size(), levels.data(), (int) levels.size());
            // Without the refresh a test can look at the state between a message and the
            // rebuilding of the strips.
            if (refresh)
                screen->updateFromState (true);
        }

        void outputs (int count, float db)
        {
            std::vector<float> levels ((size_t) count, db);
            screen->setOutputLevels (count, levels.data(), count, nullptr, 0);
            screen->updateFromState (true);
        }

        std::unique_ptr<LevelOverview> screen;
    };
}

class LevelOverviewTests : public juce::UnitTest
{
public:
    LevelOverviewTests() : juce::UnitTest ("LevelOverview", "gui") {}

    void runTest() override
    {
        beginTest ("16 inputs take 16 of 32 places in a row of H / 2; 96 make rows of H / 3, 65 to 96 in the second");
        {
            struct Case
            {
                int inputs, places, rowHeight, headingY;
            };

            // Places are counted per row. 16 and 64 inputs fit one row of 600 / 2 = 300, and the
            // outputs' heading follows at 300. 96 inputs need two rows of 600 / 3 = 200, which
            // puts the heading at 400. 64 is the largest count here that stays in one row.
            for (auto c : { Case { 16, 32, 300, 300 }, Case { 96, 64, 200, 400 }, Case { 64, 64, 300, 300 } })
            {
                MeterFixture f;
                f.inputs (c.inputs, -20.0f);
                auto& s = *f.screen;
                const auto what = juce::String (c.inputs) + " inputs";
                expectEquals (s.getNumInputMeters(), c.inputs, what);
                expectEquals (s.getOutputHeadingY(), c.headingY, what);

                const int m = 16, gap = s.getThemeGap();
                // A margin of 16 follows each group of 8 places except the last. 32 places have 31
                // / 8 = 3 margins, which leaves 952 pixels for cells and gaps; 64 places have 7
                // and leave 888.
                const float a = OscGUIElement::getCellLength (1000 - ((c.places - 1) / 8) * m, c.places, gap, false);
                auto* first = s.getInputMeter (0);
                expect (first->getBounds() == juce::Rectangle<int> (0, 80, (int) a, c.rowHeight - 160),
                        what + " " + first->getBounds().toString());

                auto* last = s.getInputMeter (c.inputs - 1);
                // The place within its row: input 96 has index 95 and place 31, so it stands 3
                // margins and 31 cells with their gaps from the left, in the second row at y 80 +
                // 200 = 280.
                const int p = (c.inputs - 1) % 64;
                expectEquals (last->getX(), (int) ((float) ((p / 8) * m) + (float) p * ((float) gap + a)), what);
                expectEquals (last->getY(), c.inputs > 64 ? 80 + c.rowHeight : 80, what);
                expectEquals (last->getMeterIndex(), c.inputs - 1);
                expect (last->getRight() <= 1000, what);

                // Labels count from 1 and meters from 0.
                expectEquals (s.getInputLabel (c.inputs - 1)->getText(), juce::String (c.inputs));
                expect (! s.getInputLabel (0)->getTransform().isIdentity(), "labels read upwards");
            }
        }

        beginTest ("4 outputs: L, R, L, R with Mix: 1 and 2 under the pairs, below the inputs' row");
        {
            MeterFixture f;
            f.inputs (16, -20.0f);
            f.outputs (4, -20.0f);
            auto& s = *f.screen;
            expectEquals (s.getNumOutputMeters(), 4);
            juce::StringArray texts;
            for (int i = 0; i < s.getNumOutputLabels(); ++i)
                texts.add (s.getOutputLabel (i)->getText());
            // Labels are kept pair by pair with the mix's name between L and R, so index 1 is the
            // first mix label, which starts at the left edge of the first output meter.
            expectEquals (texts.joinIntoString ("|"), juce::String ("L|Mix:1|R|L|Mix:2|R"));
            // The inputs' row ends at 300 and the meters start one unit of 80 below that, at 380.
            // They end one unit above the window's bottom, at 520.
            expectEquals (s.getOutputMeter (0)->getY(), 80 + 300);
            expectEquals (s.getOutputMeter (0)->getBottom(), 600 - 80);
            expectEquals (s.getOutputLabel (1)->getX(), s.getOutputMeter (0)->getX());
            expect (s.getOutputMeter (2)->getX() > s.getOutputMeter (1)->getRight(), "a margin between the pairs");

            SnapshotFolder folder;
            const auto image = folder.snapshot (f.host, "LevelOverview");
            expect (image.isValid());
        }

        beginTest ("levels: +3 dB is 0, -120 is -80, a fall halves its distance per message, a rise is taken at once");
        {
            struct Step
            {
                float in, stored;
            };

            // In the last case -10 to -30 stores -20, halfway; the next two messages halve the
            // rest to -25 and -27.5, and -5 is then a rise and is stored whole. The first step of
            // each case starts from the -200 of an empty screen and so counts as a rise too.
            const std::vector<std::vector<Step>> cases = {
                { { 3.0f, 0.0f } },
                { { -120.0f, -80.0f } },
                { { -10.0f, -10.0f }, { -30.0f, -20.0f }, { -30.0f, -25.0f }, { -30.0f, -27.5f }, { -5.0f, -5.0f } },
            };

            for (auto& steps : cases)
            {
                MeterFixture f;
                f.inputs (8, -200.0f); // the count: dropped, the strips built
                for (auto& step : steps)
                {
                    f.inputs (8, step.in);
                    expectWithinAbsoluteError (f.screen->getInputLevel (3), step.stored, 0.0001f, juce::String (step.in));
                    expectWithinAbsoluteError (f.screen->getInputPeak (3), step.stored, 0.0001f);
                }
                // The strip ignores changes within 1 dB, so it may differ from the stored level by
                // that much; the 0.01 allows for rounding.
                if (steps.size() > 1)
                    expectWithinAbsoluteError (f.screen->getInputMeter (3)->getLineLevel(), steps.back().stored, 1.01f,
                                               "the strip shows a rise at once");
            }
        }

        beginTest ("another count drops the levels and the next refresh builds the strips; a reset empties the screen");
        {
            MeterFixture f;
            f.inputs (8, -200.0f);
            f.inputs (8, -10.0f);
            expectEquals (f.screen->getInputLevel (0), -10.0f);

            // Sent without a refresh: the count is already 12 and a rebuild is noted, while the 8
            // old strips stay and the message's -3 dB is not stored.
            f.inputs (12, -3.0f, false);
            expectEquals (f.screen->getInputCount(), 12);
            expect (f.screen->isRebuildNeeded());
            expectEquals (f.screen->getInputLevel (0), -10.0f, "dropped");
            expectEquals (f.screen->getNumInputMeters(), 8);
            f.screen->updateFromState (true);
            expectEquals (f.screen->getNumInputMeters(), 12);
            expect (! f.screen->isRebuildNeeded());

            f.outputs (4, -6.0f);
            f.screen->resetLevels();
            // None of these counts can be negative, so a sum of 0 means that each of them is 0.
            expectEquals (f.screen->getNumInputMeters() + f.screen->getNumOutputMeters() + f.screen->getNumOutputLabels(), 0);
            expectEquals (f.screen->getInputCount() + f.screen->getOutputCount(), 0);
            expectEquals (f.screen->getInputLevel (0), -200.0f);
            f.screen->updateFromState (true);
            expectEquals (f.screen->getNumInputMeters(), 0, "no strip until a meter message");
            f.inputs (12, -3.0f);
            expectEquals (f.screen->getNumInputMeters(), 12);
        }

        beginTest ("hostile meter messages: count 5000, fewer floats than the count, NaN, no peaks");
        {
            MeterFixture f;
            std::vector<float> many (5000, -6.0f);
            f.screen->setInputLevels (5000, many.data(), 5000, many.data(), 5000);
            f.screen->updateFromState (true);
            expectEquals (f.screen->getInputCount(), LevelOverview::maxChannels);
            // The first message only set the count. The same message has to come again before its
            // levels are stored and can be read.
            f.screen->setInputLevels (5000, many.data(), 5000, many.data(), 5000);
            expectEquals (f.screen->getInputLevel (1023), -6.0f);

            std::vector<float> few (10, -12.0f);
            f.screen->setInputLevels (16, few.data(), 10, nullptr, 0);
            expectEquals (f.screen->getInputCount(), 10, "only the floats carried");
            f.screen->updateFromState (true);
            // The count now matches, so the levels are taken. The -6 dB stored before the change
            // of count is still there, and (-6 - 12) / 2 gives -9. Without peaks, the peak falls
            // from -6 towards -12 in the same way.
            f.screen->setInputLevels (16, few.data(), 10, nullptr, 0);
            expectEquals (f.screen->getInputLevel (9), -9.0f, "halfway from -6 dB");
            expectEquals (f.screen->getInputPeak (9), -9.0f, "a missing peak takes the level");

            // Ten values, as many as the current count, so that the message is not dropped for its
            // count and the bad values reach the smoothing.
            std::vector<float> bad (10, std::numeric_limits<float>::quiet_NaN());
            bad[1] = std::numeric_limits<float>::infinity();
            bad[2] = -std::numeric_limits<float>::infinity();
            f.screen->setInputLevels (10, bad.data(), 10, bad.data(), 10);
            expectEquals (f.screen->getInputLevel (0), -9.0f, "NaN keeps the stored value");
            expect (std::isfinite (f.screen->getInputLevel (1)) && std::isfinite (f.screen->getInputLevel (2)));

            // A negative count gives 0 channels although ten good floats come with it. The next
            // message claims 4 floats behind a null pointer, and the count has to stay 0.
            f.screen->setInputLevels (-3, few.data(), 10, nullptr, 0);
            expectEquals (f.screen->getInputCount(), 0);
            f.screen->setInputLevels (4, nullptr, 4, nullptr, 4);
            expectEquals (f.screen->getInputCount(), 0);
            f.screen->updateFromState (true);
            expectEquals (f.screen->getNumInputMeters(), 0);
        }

        beginTest ("the refresh runs at most every 25 ms");
        {
            MeterFixture f;
            // The long wait makes the first call due whatever the screen did before, so the count
            // read after it is a fixed starting point. 20 ms later is too early, and 26 ms later
            // is due and adds exactly one.
            f.clock.advance (5000);
            f.screen->updateElement (false);
            const int refreshes = f.screen->getNumRefreshes();
            f.clock.advance (20);
            f.screen->updateElement (false);
            expectEquals (f.screen->getNumRefreshes(), refreshes);
            f.clock.advance (6);
            f.screen->updateElement (false);
            expectEquals (f.screen->getNumRefreshes(), refreshes + 1);
        }

        beginTest ("levels from a worker thread while the screen refreshes, rebuilds and resets");
        {
            MeterFixture f;
            // Both values are used by the two threads at once, hence atomic. The array of levels
            // belongs to the worker alone.
            std::atomic<bool> stop { false };
            std::atomic<int> pushed { 0 };
            std::thread worker ([&]
            {
                std::vector<float> levels (1024, -20.0f);
                for (int i = 0; ! stop.load(); ++i)
                {
                    // The count changes every 50 messages between 64 and 1024 inputs, and with it
                    // between 4 and 64 outputs, so the strips have to be rebuilt again and again.
                    // Peaks come for only half of the inputs.
                    const int count = (i / 50) % 2 == 0 ? 64 : 1024;
                    levels[(size_t) (i % 64)] = (float) -(i % 80);
                    f.screen->setInputLevels (count, levels.data(), count, levels.data(), count / 2);
                    f.screen->setOutputLevels (count / 16, levels.data(), count / 16, nullptr, 0);
                    ++pushed;
                }
            });

            for (int round = 0; round < 200; ++round)
            {
                f.screen->updateFromState (true);
                if (round % 20 == 0)
                    f.screen->resetLevels();
                if (round % 30 == 0)
                    f.screen->setSize (900 + round % 3, 600);
                // paint is called directly on a small image, so that each round draws while the
                // worker goes on writing levels.
                juce::Image image (juce::Image::ARGB, 10, 10, true);
                juce::Graphics g (image);
                f.screen->paint (g);
            }

            // The worker runs until it sees stop, so join would never return without this line.
            // The join must come before the fixture goes out of scope, because the worker uses its
            // screen.
            stop = true;
            worker.join();
            expect (pushed.load() > 0);
            // How many strips stand at the end depends on the timing of the threads, so only the
            // upper limit is checked.
            expect (f.screen->getNumInputMeters() <= LevelOverview::maxChannels);
        }
    }
};

static LevelOverviewTests levelOverviewTests;
