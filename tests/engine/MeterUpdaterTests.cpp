#include "TestHelpers.h"
#include "engine/MeterUpdater.h"
#include "engine/RandomMetersConvolver.h"
#include "server/RscOSCDeviceListAdvanced.h"

#include <atomic>
#include <set>
#include <utility>
#include <vector>

namespace
{
    // Records the meter source of every pass and one level read from it.
    struct MeterRecordingList : public RscOSCDeviceListAdvanced
    {
        MeterRecordingList() : RscOSCDeviceListAdvanced (1) {}

        void sendPeriodicUpdates (Convolver* source) override
        {
            const auto level = source != nullptr ? source->GetPeakUserLeft (0) : 0.0f;
            const juce::ScopedLock sl (lock);
            passes.push_back ({ source, level });
        }

        struct Pass { Convolver* source; float level; };

        std::vector<Pass> take()
        {
            const juce::ScopedLock sl (lock);
            return std::exchange (passes, {});
        }

        size_t count() const
        {
            const juce::ScopedLock sl (lock);
            return passes.size();
        }

        // The passes whose meter source is the given one (null: a random one).
        size_t countFrom (const Convolver* source) const
        {
            const juce::ScopedLock sl (lock);
            size_t n = 0;
            for (const auto& pass : passes)
                n += (source != nullptr ? pass.source == source
                                        : dynamic_cast<RandomMetersConvolver*> (pass.source) != nullptr) ? 1 : 0;
            return n;
        }

        juce::CriticalSection lock;
        std::vector<Pass> passes;
    };

    // A meter source of fixed levels, standing for the engine's convolution host.
    struct FixedMeters : public Convolver
    {
        float GetPeakUserLeft (int) override { return -12.0f; }
    };
}

class MeterUpdaterTests : public juce::UnitTest
{
public:
    MeterUpdaterTests() : juce::UnitTest ("MeterUpdater", "engine") {}

    void runTest() override
    {
        beginTest ("each pass sends the engine's meters; random meters replace them until switched off");
        {
            MeterRecordingList list;
            FixedMeters engineMeters;
            MeterUpdater meters (&list, 75);
            meters.setConvolver (&engineMeters);

            LogCapture log;
            meters.start (5);
            expect (meters.isThreadRunning());
            expectEquals (meters.getInterval(), 5);
            expect (log.getLines().contains ("INFO: Meter Updates will start now @ 5 ms."));

            // How many passes come depends on the machine's speed: each group is checked
            // with one expectation, so that every run counts the same checks.
            expect (waitUntil ([&] { return list.count() >= 3; }));
            int notEngine = 0;
            for (const auto& pass : list.take())
                notEngine += pass.source == &engineMeters && pass.level == -12.0f ? 0 : 1;
            expectEquals (notEngine, 0, "passes without the engine's meters");

            meters.setRandomMeters (true);
            expect (waitUntil ([&] { return list.countFrom (nullptr) >= 20; }), "passes with random meters");
            auto passes = list.take(); // taken before switching off: every pass after the first random one is random
            meters.setRandomMeters (false);
            while (! passes.empty() && passes.front().source == &engineMeters)
                passes.erase (passes.begin()); // passes from before the switch

            std::set<Convolver*> randomSources;
            int notRandom = 0, outOfRange = 0;
            for (size_t i = 0; i < passes.size(); ++i)
            {
                notRandom += dynamic_cast<RandomMetersConvolver*> (passes[i].source) != nullptr ? 0 : 1;
                outOfRange += passes[i].level >= -80.0f && passes[i].level <= -1.0f ? 0 : 1;
                randomSources.insert (passes[i].source);
            }
            expectEquals (notRandom, 0, "passes without random meters");
            expectEquals (outOfRange, 0, "random levels outside -80..-1 dB");
            expectEquals ((int) randomSources.size(), 1, "one random source, made on first use");

            // A pass that took the random source before the switch may still end after it.
            expect (waitUntil ([&] { return list.countFrom (&engineMeters) >= 2; }), "passes with the engine's meters");
            passes = list.take();
            while (! passes.empty() && passes.front().source != &engineMeters)
                passes.erase (passes.begin());
            notEngine = 0;
            for (const auto& pass : passes)
                notEngine += pass.source == &engineMeters ? 0 : 1;
            expectEquals (notEngine, 0, "switched off: the engine's meters again");

            meters.stop();
            expect (! meters.isThreadRunning());
            const auto after = list.count();
            juce::Thread::sleep (30); // a pass that must not come: a slow machine only makes this weaker
            expectEquals (list.count(), after, "no pass after stop");
        }

        beginTest ("without a device list the passes are skipped");
        {
            MeterUpdater meters (nullptr, 75);
            meters.setRandomMeters (true);
            meters.start (2);
            juce::Thread::sleep (20); // a few passes without a list, fewer on a slow machine
            meters.stop();
            expect (! meters.isThreadRunning());

            MeterRecordingList list;
            meters.setDeviceList (&list);
            meters.start (2);
            expect (waitUntil ([&] { return list.count() >= 1; }));
            meters.stop();
        }

        beginTest ("a pass that outlasts the stop's second ends: the thread is waited for, never killed");
        {
            // A pass slowed by its lock waits. A killed thread unwinds through code that
            // cannot unwind, and the whole process aborts. The stop's patience is a second
            // of real time (the framework's wait for a thread): the pass lasts three more
            // from the moment the stop asks it to end.
            struct SlowList : public RscOSCDeviceListAdvanced
            {
                SlowList() : RscOSCDeviceListAdvanced (1) {}

                void sendPeriodicUpdates (Convolver*) override
                {
                    started.signal();
                    waitUntil ([] { return juce::Thread::currentThreadShouldExit(); });
                    juce::Thread::sleep (3000);
                    ended = true;
                }

                juce::WaitableEvent started;
                std::atomic<bool> ended { false };
            };

            LogCapture log;
            SlowList list;
            MeterUpdater meters (&list, 1);
            meters.start (1);
            expect (list.started.wait (generousWaitMs), "a pass begins");
            meters.stop();
            expect (! meters.isThreadRunning());
            expect (list.ended.load(), "the pass ran to its end");
            expectEquals (log.countContaining ("ERROR: Stopping Meters timed out."), 1);
        }
    }
};

static MeterUpdaterTests meterUpdaterTests;
