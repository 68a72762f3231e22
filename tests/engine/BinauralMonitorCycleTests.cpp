/*
 * Checks the engine that turns users, channels and equalisers into filters for a signal processor,
 * by reading back what a recording convolver was handed. One part of the cases calls the engine's
 * static functions or runs updates directly from the test thread; the other starts the engine
 * thread and waits on counters, recorded calls and log lines. The usual path is to let the first
 * full update pass, clear the recorder, make one change and check what follows from it. Users and
 * channels are numbered from 1 in the engine's model but from 0 in recorded filter calls, while
 * flushes carry the mix number from 1. Sample rate, filter-reset request and clock are reached
 * through free functions or scoped objects, so cases that alter them must put them back or use
 * them up.
 */
#include "EngineTestSupport.h"
#include "TestHelpers.h"
#include "engine/BinauralMonitor.h"
#include "hardware/VornaGorvelHardwareControl.h"
#include "messaging/RscLockGuards.h"
#include "server/RscOSCDeviceListAdvanced.h"

#include <cmath>

namespace
{
    // Picks the recorded calls for one pair, keeping their order, so that back() on the result is
    // the last thing sent to that channel. Both numbers count from 0: channel 3 of user 1 is asked
    // for as (0, 2). An empty result means nothing was sent for the pair, so callers must check
    // that before using back().
    std::vector<RecordingConvolver::FilterCall> callsFor (const std::vector<RecordingConvolver::FilterCall>& calls, int user,
                                                          int input)
    {
        std::vector<RecordingConvolver::FilterCall> found;
        for (auto& c : calls)
            if (c.user == user && c.input == input)
                found.push_back (c);
        return found;
    }

    // Makes an engine run its cycles on its own thread for a scope, waking it every few ms.
    struct CyclingEngine
    {
        // Sets the show state before the thread starts, so the very first cycle already sees it.
        // Passing false lets a test watch cycles that run without a show.
        explicit CyclingEngine (EngineFixture& f, bool showLoaded = true) : fixture (f)
        {
            fixture.engine->setShowLoaded (showLoaded);
            fixture.engine->start();
        }

        // Stopping here ends the engine thread before the fixture goes away, provided this object
        // is declared after the fixture, since locals are destroyed in reverse order.
        ~CyclingEngine() { fixture.engine->stop(); }

        // Waits until a whole cycle has sent nothing.
        bool settle()
        {
            // Each attempt empties the recorder, lets two cycles pass and looks for filter calls;
            // if some came, the next attempt starts afresh. Earlier recordings are therefore lost,
            // and on success the list of filter calls starts empty for the test's own change.
            // Equaliser writes are not looked at, so a test that counts those has to clear the
            // recorder itself.
            return waitUntil ([&]
            {
                fixture.convolver->clear();
                return waitForCycles (2) && fixture.convolver->getFilterCalls().empty()
                       && fixture.engine->getProgressPosition() != 0;
            });
        }

        // Waits until n more cycles have reached the signal processor's host: with n = 2 the
        // first cycle that read the mix after this call has ended.
        bool waitForCycles (int n)
        {
            // Cycles are counted by a question the engine puts to the recorder, and which question
            // is counted depends on whether a show is loaded. The show state must not change
            // during a wait: the start value and the later readings would then come from different
            // counters.
            const auto cycles = [this]
            {
                return fixture.engine->isShowLoaded() ? fixture.convolver->resetQuestions.load()
                                                      : fixture.convolver->readyQuestions.load();
            };
            // The start is read once, so the target stays fixed while cycles go by: from 10 with n
            // = 2 the wait ends when the counter reaches 12.
            const int start = cycles();
            return waitFor ([&] { return cycles() >= start + n; });
        }

        // Waits for the condition, waking the engine thread meanwhile.
        bool waitFor (std::function<bool()> condition, int timeoutMs = generousWaitMs)
        {
            // The wake-up is sent before each look at the condition, so the engine need not sit
            // out its own sleep between cycles. Conditions must tolerate being called many times.
            return waitUntil ([&] { signalEngineWakeUp(); return condition(); }, timeoutMs);
        }

        // Held by reference only; the fixture has to outlive this object because the destructor
        // still uses it.
        EngineFixture& fixture;
    };
}

class BinauralMonitorCycleTests : public juce::UnitTest
{
public:
    BinauralMonitorCycleTests() : juce::UnitTest ("BinauralMonitorCycle", "engine") {}

    // The first four groups work without a running engine thread, so their results can be read as
    // soon as a call returns. The last group starts the thread and has to poll for its results.
    void runTest() override
    {
        testRulesAndRecords();
        testUserUpdate();
        testSoloAndAudibility();
        testFilterShaping();
        testEngineThread();
    }

private:
    void testRulesAndRecords()
    {
        beginTest ("equaliser rate rule");
        {
            struct Case { int engineRate; bool input; int deviceType; int expected; };
            // The input flag matters in one pair of rows: at 88200 with device type 6000 an input
            // gets 48000 while a user gets 44100. Odd rates must still end at one of the two
            // results, such as 60000 at 48000 for type 1000 and 61000 at 44100 for type 200.
            const Case cases[] = {
                { 96000, true, 1000, 48000 },  { 96000, false, 1000, 48000 }, { 96000, true, 6000, 48000 },
                { 88200, true, 1000, 44100 },  { 88200, false, 6000, 44100 }, { 88200, true, 6000, 48000 },
                { 32000, true, 1000, 44100 },  { 200000, true, 1000, 48000 }, { 60000, true, 1000, 48000 },
                { 45000, false, 1000, 44100 }, { 44100, true, 200, 44100 },   { 48000, false, 200, 48000 },
                { 61000, false, 200, 44100 },  { 1000, true, 200, 44100 },
            };

            for (auto& c : cases)
                expectEquals (BinauralMonitor::getEqualiserRate (c.engineRate, c.input, c.deviceType), c.expected,
                              juce::String (c.engineRate) + (c.input ? " input " : " user ") + juce::String (c.deviceType));
        }

        beginTest ("coefficient record: a0 first, then the framework's a1 a2 b0 b1 b2; None and unknown types pass through");
        {
            IIRParams peak;
            peak.type = "PeakFilter";
            peak.c1 = 1000.0f;
            peak.c2 = 0.7f;
            peak.c3 = 2.0f;

            const auto record = BinauralMonitor::makeCoefficientRecord (peak, 48000);
            const auto c = makeIIRCoefficients (peak, 48000.0f);
            // JUCE keeps its five coefficients as b0 b1 b2 a1 a2, with a0 already divided out. The
            // record wants the a side first, so elements 3 and 4 move to places 1 and 2, and the b
            // values follow from place 3.
            const float expected[] = { 1.0f, c.coefficients[3], c.coefficients[4], c.coefficients[0], c.coefficients[1], c.coefficients[2] };
            for (int i = 0; i < 6; ++i)
                expectWithinAbsoluteError (record[(size_t) i], expected[i], 1.0e-7f);
            // Both sides above come from the same coefficient function, so they would also agree
            // if the peak had fallen through to a pass-through section. A b0 other than 1 rules
            // that out.
            expect (record[3] != 1.0f, "a peak is not the unity section");

            // "None" is a known type that does nothing and "Wobble" stands for an unknown one.
            // Frequency, Q and gain are set to ordinary values to show that they have no influence
            // on the result.
            for (auto* type : { "None", "Wobble" })
            {
                IIRParams band;
                band.type = type;
                band.c1 = 500.0f;
                band.c2 = 1.0f;
                band.c3 = 1.0f;
                const auto unity = BinauralMonitor::makeCoefficientRecord (band, 44100);
                // With a0 = b0 = 1 and the rest 0, each output sample equals its input sample. The
                // values are exact, so the comparison needs no tolerance.
                const std::array<float, 6> pass { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f };
                expect (unity == pass, type);
            }
        }
    }

    void testUserUpdate()
    {
        beginTest ("a gain change on one channel sends exactly that channel and flushes its mix");
        {
            EngineFixture fixture (2, 4);
            // Sends the initial state first; without this the update below would hand over all the
            // channels and the count of 1 could not hold.
            fixture.settle();

            auto* channel = fixture.channel (1, 3);
            channel->setChannelGain (0.25f);
            expect (fixture.updateAll());

            const auto calls = fixture.convolver->getFilterCalls();
            expectEquals ((int) calls.size(), 1);
            // User 1 and channel 3 arrive as 0 and 2 because the recorder's calls count from 0.
            // The flush further down names the same mix as 1.
            expectEquals (calls[0].user, 0);
            expectEquals (calls[0].input, 2);
            expectWithinAbsoluteError (calls[0].leftGain, channel->getSignedGain(), 1.0e-6f);
            expectWithinAbsoluteError (calls[0].rightGain, channel->getSignedGain(), 1.0e-6f);
            expectWithinAbsoluteError (calls[0].leftScale, fixture.user (1)->getOutputLevel(), 1.0e-6f);
            expect (fixture.convolver->getFlushes() == std::vector<int> { 1 });
            expect (channel->isFilterApplied());

            // Emptying the recorder separates the second update from the first, which proves that
            // sending the channel also cleared its change.
            fixture.convolver->clear();
            expect (fixture.updateAll());
            expect (fixture.convolver->getFilterCalls().empty(), "nothing changed, nothing sent");
            expect (fixture.convolver->getFlushes().empty());
        }

        beginTest ("a changed user sends every channel; output level and phase invert give the user scale");
        {
            EngineFixture fixture (2, 4);
            fixture.settle();

            auto* user = fixture.user (2);
            // Two setters are called but one update follows, so four channels give four calls and
            // a single flush rather than one round per setter.
            user->setOutputLevel (0.8f);
            user->setPhaseInvert (true);
            expect (fixture.updateAll());

            const auto calls = fixture.convolver->getFilterCalls();
            expectEquals ((int) calls.size(), 4);
            for (auto& c : calls)
            {
                expectEquals (c.user, 1);
                // The scale is the output level with its sign turned by the phase invert: 0.8
                // becomes -0.8. The channel gains carry no part of it.
                expectWithinAbsoluteError (c.leftScale, -0.8f, 1.0e-6f);
            }
            expect (fixture.convolver->getFlushes() == std::vector<int> { 2 });
        }

        beginTest ("the tracker's orientation turns the stage in mode 4; a frozen tracker renders it straight ahead");
        {
            EngineFixture fixture (1, 1);
            auto* user = fixture.user (1);
            auto* channel = fixture.channel (1, 1);
            user->setMode (4);
            channel->setChannelMode (4);
            channel->setAzimuth (0.0f);
            fixture.settle();

            // The taps sent for the channel after the user changed.
            const auto sent = [&]
            {
                // Relies on the caller having left the user flagged as changed; otherwise nothing
                // is sent and the count check fails. In that case a default call is returned,
                // because a failed expectation does not end the test and calls[0] would read past
                // the end.
                fixture.convolver->clear();
                fixture.updateAll();
                const auto calls = fixture.convolver->getFilterCalls();
                expectEquals ((int) calls.size(), 1);
                return calls.empty() ? RecordingConvolver::FilterCall {} : calls[0];
            };
            // The sum of squares stands for the loudness at one ear. It is independent of the sign
            // of the taps and of their position in time.
            const auto energy = [] (const std::vector<float>& taps)
            {
                double e = 0.0;
                for (auto t : taps)
                    e += (double) t * t;
                return e;
            };

            // The settled user has no pending change, so the flag is raised by hand to get a
            // reference rendering for the untouched orientation.
            user->setChanged (true);
            const auto ahead = sent();

            // The head turned 90 degrees to the left: the source straight ahead is now on the right.
            const float h = juce::MathConstants<float>::pi / 4.0f;
            // A unit quaternion holds half the turning angle, so 90 degrees is given as the cosine
            // and sine of 45 degrees, both about 0.7071, with the sine on the last axis.
            user->setTrackerOrientation (std::cos (h), 0.0f, 0.0f, std::sin (h));
            const auto turned = sent();
            expectGreaterThan (energy (turned.right), 2.0 * energy (turned.left));

            expect (! user->isTrackerFrozen(), "off by default");
            user->setTrackerFrozen (true);
            // sent() is called next without setChanged(), so it depends on the freeze itself
            // raising the flag.
            expect (user->isChanged(), "freezing flags the mix");
            const auto frozen = sent();
            // Exact equality is meant: a frozen tracker must lead to the same direction, and the
            // same direction gives the same taps. A tolerance would hide a small leftover turn.
            expect (frozen.left == ahead.left && frozen.right == ahead.right, "frozen: as if looking straight ahead");

            user->setTrackerFrozen (false);
            const auto released = sent();
            // No new orientation was given since the freeze, so this also shows that freezing
            // leaves the stored orientation intact.
            expect (released.left == turned.left && released.right == turned.right, "released: the tracker counts again");
        }

        beginTest ("a failed hand-over is reported, and the user's update answers false");
        {
            EngineFixture fixture (1, 2);
            fixture.settle();
            // Set after settling, so the failure hits the one changed channel and not the first
            // full update.
            fixture.convolver->failFilters = true;

            LogCapture log;
            fixture.channel (1, 2)->setChannelGain (0.5f);
            expect (! fixture.updateAll());
            expect (log.getLines().contains ("ERROR: Filter exchange failed for user 1 ch 2"));
            // A channel whose hand-over failed must not count as applied, or its change would look
            // finished although the signal processor never took it.
            expect (! fixture.channel (1, 2)->isFilterApplied());
        }

        beginTest ("no host, no catalogue or no user");
        {
            EngineFixture fixture (1, 2);
            BinauralMonitor::TimingList timings;
            auto* user = fixture.user (1);
            const auto now = VornaTime::getMillisecondCounter();

            LogCapture log;
            expect (! fixture.engine->updateUserFilters (user, nullptr, false, timings, now));
            expect (log.getLines().contains ("CRITICAL: HRTF NOT READY"));
            // A missing user counts as nothing to do and answers true, whereas a missing catalogue
            // or convolver answers false. Callers that add up failures depend on that difference.
            expect (fixture.engine->updateUserFilters (nullptr, fixture.engine->getHrtfCatalogue(), false, timings, now));

            // The engine takes its convolver as a unique_ptr, so the fixture's raw pointer to the
            // old recorder may dangle after the exchange. It is set to null at once to keep later
            // code from using it.
            fixture.engine->setConvolverForTesting (nullptr);
            fixture.convolver = nullptr;
            expect (! fixture.engine->updateUserFilters (user, fixture.engine->getHrtfCatalogue(), false, timings, now));
            expect (log.getLines().contains ("CRITICAL: CONVOLVER NOT READY"));
        }

        beginTest ("timings are collected only with diagnostics on");
        {
            EngineFixture fixture (1, 2);
            const auto now = VornaTime::getMillisecondCounter();

            for (bool diagnostics : { false, true })
            {
                BinauralMonitor::TimingList timings;
                // Both rounds need work to do: with nothing changed, the list could stay empty
                // even with diagnostics on.
                fixture.user (1)->setChangedRecursive (true);
                fixture.engine->updateUserFilters (fixture.user (1), fixture.engine->getHrtfCatalogue(), diagnostics, timings, now);
                // Reads as an exclusive or: with diagnostics off the list must be empty, and with
                // diagnostics on it must not be.
                expect (timings.empty() != diagnostics);
            }
        }

        beginTest ("slow hand-overs are logged in microseconds only with diagnostics on");
        {
            EngineFixture fixture (1, 1);
            fixture.settle();
            // Delays each hand-over by 12 ms so that it counts as slow. It is set after settling,
            // which keeps the first full update fast.
            fixture.convolver->delayMs = 12;

            for (bool diagnostics : { false, true })
            {
                LogCapture log;
                BinauralMonitor::TimingList timings;
                // The gain differs between the rounds, 0.4 and then 0.5, so that the second round
                // has a change of its own to hand over.
                fixture.channel (1, 1)->setChannelGain (diagnostics ? 0.5f : 0.4f);
                fixture.engine->updateUserFilters (fixture.user (1), fixture.engine->getHrtfCatalogue(), diagnostics, timings,
                                                   VornaTime::getMillisecondCounter());

                const auto lines = log.getLines().joinIntoString ("\n");
                const bool logged = lines.contains ("INFO: convolver->setFilters() took ") && lines.contains ("us for user 1 ch 1.");
                expect (logged == diagnostics, diagnostics ? "diagnostics on" : "diagnostics off");
            }
        }

        beginTest ("a channel list busy for 20 ms is skipped with its time-out line and retried later");
        {
            EngineFixture fixture (1, 2);
            fixture.settle();
            auto* user = fixture.user (1);
            // Made before the writer takes the lock, so that the change is already pending when
            // the update has to skip the list.
            fixture.channel (1, 2)->setChannelGain (0.7f);

            // Holds the channel list's write lock on another thread, since the update under test
            // runs on this one. The entered event says the thread has got as far as its guard, and
            // release ends the hold; the bounded wait keeps a broken test from hanging for ever.
            struct Writer : public juce::Thread
            {
                explicit Writer (const RscReadWriteLock& l) : juce::Thread ("ChannelWriter"), lock (l) {}
                void run() override
                {
                    const WriteLockTryGuard guard (lock, 1000);
                    entered.signal();
                    release.wait (generousWaitMs);
                }
                const RscReadWriteLock& lock;
                juce::WaitableEvent entered, release;
            } writer (user->getChannelSettingsList().getListLock());

            writer.startThread();
            // Without this wait the update could run before the writer thread has started, and
            // would then find the list free.
            expect (writer.entered.wait (generousWaitMs), "the writer holds the channel list");

            LogCapture log;
            expect (fixture.updateAll(), "a busy channel list is no failure");
            // The whole log text is matched, including the number after the file name, so the two
            // have to be changed together.
            expect (log.getLines().contains ("DEBUG: Timeout: BinauralMonitorCycle.cpp:862"));
            expect (fixture.convolver->getFilterCalls().empty());

            // The writer is released and joined before the retry, so the second update meets a
            // free list. The thread must also have ended before its object is destroyed at the end
            // of the block.
            writer.release.signal();
            writer.stopThread (generousWaitMs);
            fixture.updateAll();
            expect (! callsFor (fixture.convolver->getFilterCalls(), 0, 1).empty(), "the change is still there");
        }

        beginTest ("user equalisers go to the mix's output stages once per change, padded with neutral bands");
        {
            EngineFixture fixture (2, 2);
            fixture.settle();

            auto* user = fixture.user (2);
            // One band is changed on the second user. It must show up as an output write with
            // index 1, because the mixes count from 0 on this side.
            user->setUserFilterBand (0, "PeakFilter", 1000.0f, 1.0f, 2.0f, 1, 0.0f, 1.0f);
            expect (fixture.updateAll());

            int outputWrites = 0;
            for (auto& call : fixture.convolver->getIirCalls())
            {
                expect (! call.input);
                expectEquals (call.index, 1, "mix 2 is the second local user");
                ++outputWrites;
            }
            expectEquals (outputWrites, 1, "only the changed band");

            // A second update without a change must write nothing; a repeated write here would
            // mean that the computed band is not remembered and goes out on every update.
            fixture.convolver->clear();
            expect (fixture.updateAll());
            expect (fixture.convolver->getIirCalls().empty(), "the band is stored as computed");
        }
    }

    void testSoloAndAudibility()
    {
        beginTest ("a solo re-runs the user: the soloed channel is sent, the others as silent, one flush");
        {
            EngineFixture fixture (1, 4);
            fixture.settle();

            // Only channel 2 is touched, yet its solo decides whether the other three can be
            // heard, so an update limited to changed channels would leave them sounding.
            fixture.channel (1, 2)->setSoloFlag (true);
            expect (fixture.updateAll());
            expect (fixture.user (1)->isSoloActive());

            const auto calls = fixture.convolver->getFilterCalls();
            for (int input = 1; input <= 4; ++input)
            {
                const auto forInput = callsFor (calls, 0, input - 1);
                expect (! forInput.empty(), "every channel is recomputed by the second run");
                // A channel may be sent in both passes, so only the last call tells what the
                // signal processor ends up with.
                const auto& last = forInput.back();
                const bool soloed = input == 2;
                // For input 2 the gain must differ from 0, and for inputs 1, 3 and 4 it must be
                // exactly 0.
                expect ((last.leftGain != 0.0f) == soloed, "input " + juce::String (input));
                // Silent channels need zero taps as well as zero gain. The soloed channel is let
                // through first, as its taps are meant to hold a filter.
                expect (soloed || std::all_of (last.left.begin(), last.left.end(), [] (float v) { return v == 0.0f; }));
            }
            expect (fixture.convolver->getFlushes() == std::vector<int> { 1 }, "the first pass does not flush");

            fixture.convolver->clear();
            // Taking the solo away changes channel 2 alone, but the other three must be sent again
            // too, as their last state was silence.
            fixture.channel (1, 2)->setSoloFlag (false);
            expect (fixture.updateAll());
            expect (! fixture.user (1)->isSoloActive());
            for (int input = 1; input <= 4; ++input)
                expect (callsFor (fixture.convolver->getFilterCalls(), 0, input - 1).back().leftGain != 0.0f,
                        "input " + juce::String (input) + " is audible again");
        }

        beginTest ("muted, hidden and master-muted channels are sent silent");
        {
            EngineFixture fixture (1, 3);
            fixture.settle();

            fixture.channel (1, 1)->setMuteFlag (true);
            fixture.channel (1, 2)->setVisible (false);
            expect (fixture.updateAll());

            const auto calls = fixture.convolver->getFilterCalls();
            // Channels 1 and 2 changed and channel 3 did not, so two calls are due. Silence is
            // sent as a filter of its own; leaving the call out would keep the old sound running.
            expectEquals ((int) calls.size(), 2);
            for (auto& c : calls)
                expect (c.leftGain == 0.0f && c.leftScale == 0.0f && c.rightGain == 0.0f);

            fixture.convolver->clear();
            fixture.user (1)->setTempMute (true);
            // The user is flagged by hand so that the master mute reaches all of its channels in
            // the next update, including channel 3, which was audible until now.
            fixture.user (1)->setChanged (true);
            expect (fixture.updateAll());
            for (auto& c : fixture.convolver->getFilterCalls())
                expect (c.leftGain == 0.0f, "master mute silences input " + juce::String (c.input + 1));
        }

        beginTest ("outputs that are not neighbours: audible channels are logged and skipped, silent ones skipped quietly");
        {
            EngineFixture fixture (1, 3);
            fixture.settle();
            fixture.channel (1, 3)->setMuteFlag (true);

            auto* user = fixture.user (1);
            // Outputs 1 and 4 cannot form a pair. Of the three channels the muted third is skipped
            // without a word, which leaves two log lines, and with nothing handed over there must
            // be no flush.
            user->setOutputChannels (1, 4);
            user->setChanged (true);

            LogCapture log;
            fixture.updateAll();
            expect (fixture.convolver->getFilterCalls().empty());
            expectEquals (log.countContaining ("Output channels for user not next to each other. That wont work. "), 2);
            expect (fixture.convolver->getFlushes().empty());
        }
    }

    void testFilterShaping()
    {
        beginTest ("HRTF/stereo mix: below 0.001 the default filter, 0.5 half of each, above 0.999 the user's own");
        {
            EngineFixture fixture (1, 1);
            auto* catalogue = fixture.engine->getHrtfCatalogue();
            auto* user = fixture.user (1);
            auto* channel = fixture.channel (1, 1);

            juce::String otherLaw;
            const auto laws = catalogue->getStereoLawList();
            // Any law other than the default will do; the loop does not stop at the first hit, so
            // the last one found is used. The check after it catches a catalogue that holds only
            // the default.
            for (auto& key : laws.getAllKeys())
                if (key != HrtfCatalogue::stereoKey)
                    otherLaw = key;
            expect (otherLaw.isNotEmpty());

            user->setMode (2);
            user->setStereoType (otherLaw);
            channel->setAzimuth (40.0f);
            fixture.settle();

            // The expected taps have to be looked up at the direction the update will use, so it
            // is computed with the user's own tracker, tracking switch and mode.
            const auto direction = channel->computeRelativeDirection (user->getTrackerOrientation(), user->getUseTracking(), user->getMode());
            const auto filterOf = [&] (bool own)
            {
                // The lookup writes into buffers of 200 samples, larger than the 64 taps compared
                // later. Only the first ear is kept, as the check looks only at the left side.
                std::vector<float> first (200, 0.0f), second (200, 0.0f);
                catalogue->getFilterFor (*user, *channel, 2, own)->getFilterForDirection (direction.azimuth, direction.elevation,
                                                                                          first.data(), second.data());
                first.resize (64);
                return first;
            };

            const auto own = filterOf (true);
            const auto fallback = filterOf (false);
            // If both laws gave the same taps here, the three weights could not be told apart and
            // the cases below would pass whatever the mix did.
            expect (own != fallback, "the two laws differ at this direction");

            struct Case { float mix; float ownWeight; };
            // The outer two values lie just beyond the limits and must snap to a pure filter. A
            // true blend at 0.0005 would move a tap by 0.0005 times the distance between the
            // filters, which exceeds the tolerance of 0.00001 once that distance is above 0.02.
            for (auto c : { Case { 0.0005f, 0.0f }, Case { 0.5f, 0.5f }, Case { 0.9995f, 1.0f } })
            {
                fixture.convolver->clear();
                channel->setHrtfStereoMix (c.mix);
                channel->setChanged (true);
                fixture.updateAll();

                const auto calls = fixture.convolver->getFilterCalls();
                expectEquals ((int) calls.size(), 1);
                if (calls.empty())
                    continue;

                float worst = 0.0f;
                // Compares the taps with the weighted sum of both filters: at mix 0.5, an own tap
                // of 0.8 and a fallback tap of 0.2 must give 0.5. Keeping the largest deviation
                // turns 64 comparisons into one message.
                for (size_t i = 0; i < 64; ++i)
                    worst = juce::jmax (worst, std::abs (calls[0].left[i] - (c.ownWeight * own[i] + (1.0f - c.ownWeight) * fallback[i])));
                expectLessThan (worst, 1.0e-5f, "mix " + juce::String (c.mix));
            }
        }

        beginTest ("tone: 0 leaves the filter alone, +1 is a 4 kHz high shelf of 12 dB at compensated level, -2 counts as -1");
        {
            // The buffers hold 130 floats although 64 are filtered. The comparisons below run over
            // the full size, so anything left behind in the upper 66 places is noticed.
            const int size = 2 * 64 + 2;
            std::vector<float> impulse ((size_t) size, 0.0f);
            impulse[0] = 1.0f;

            auto first = impulse, second = impulse;
            BinauralMonitor::applyTone (0.0f, 48000, first.data(), second.data(), 64, size);
            // Tone 0 must skip the work altogether: the result is compared bit for bit, which a
            // filter with a gain of 1 might not survive because of rounding.
            expect (first == impulse && second == impulse);

            first = impulse;
            second = impulse;
            BinauralMonitor::applyTone (1.0f, 48000, first.data(), second.data(), 64, size);

            // 12 dB is a factor of about 3.98, and its square root is about 2. Dividing the
            // shelved signal by that root leaves the highs about 6 dB up and the lows about 6 dB
            // down.
            const double k = std::pow (10.0, 12.0 / 20.0);
            juce::IIRFilter shelf;
            shelf.setCoefficients (juce::IIRCoefficients::makeHighShelf (48000, 4000.0, 1.0, (float) k));
            auto expected = impulse;
            // The filter object starts with empty memory and runs over the same 64 samples as the
            // engine. Only the scaling afterwards covers the whole array, where it leaves zeros as
            // zeros.
            shelf.processSamples (expected.data(), 64);
            for (auto& v : expected)
                v = (float) (v / std::sqrt (k));

            float worst = 0.0f;
            for (size_t i = 0; i < (size_t) size; ++i)
                worst = juce::jmax (worst, std::abs (first[i] - expected[i]), std::abs (second[i] - expected[i]));
            expectLessThan (worst, 1.0e-6f);

            auto lowA = impulse, lowB = impulse, clampedA = impulse, clampedB = impulse;
            BinauralMonitor::applyTone (-1.0f, 48000, lowA.data(), lowB.data(), 64, size);
            BinauralMonitor::applyTone (-2.0f, 48000, clampedA.data(), clampedB.data(), 64, size);
            expect (lowA == clampedA && lowB == clampedB);
            // The two results above would also agree if negative tones did nothing at all, so the
            // filter must have changed the impulse.
            expect (lowA != impulse);
        }
    }

    void testEngineThread()
    {
        beginTest ("on the engine thread a gain set on the user list changes that channel's filter within one cycle");
        {
            EngineFixture fixture (2, 4);
            // Stopped, the clock brings no major update after the first cycle: only the change is sent.
            const ScopedFrozenClock clock;
            // Declared after the frozen clock, so the engine thread stops before the clock is let
            // go and cannot meet a sudden jump in time.
            CyclingEngine running (fixture);
            auto* host = fixture.convolver;

            // Two users mean two mixes, hence two flushes. Waiting for them keeps settle() from
            // mistaking the quiet before the first cycle for the quiet after it.
            expect (running.waitFor ([&] { return host->getFlushes().size() >= 2; }), "the first cycle sends every mix");
            expect (running.settle(), "a whole cycle sends nothing");

            fixture.channel (2, 4)->setChannelGain (0.125f);
            signalEngineWakeUp();
            // Uses the plain wait, so the test adds no wake-ups beyond the one signalled just
            // above.
            expect (waitUntil ([&] { return ! callsFor (host->getFilterCalls(), 1, 3).empty(); }), "the changed channel is sent");

            const auto calls = host->getFilterCalls();
            // settle() left the recorder empty, so this single call comes from the gain change;
            // one more would mean that unchanged channels were sent along.
            expectEquals ((int) calls.size(), 1);
            expectWithinAbsoluteError (calls.back().leftGain, 0.125f, 1.0e-6f);
            expect (fixture.engine->getProgressPosition() > 0);
        }

        beginTest ("nothing reaches the signal processor before a show is loaded, nor without a hardware layer");
        {
            EngineFixture fixture (1, 2);
            auto* host = fixture.convolver;
            {
                // The inner scope ends with a stop, which the second half of the case needs. The
                // recorder itself lives on, so the pointer to it stays in use.
                CyclingEngine running (fixture, false);
                expect (running.waitForCycles (3), "cycles run without a show");
                expect (host->getFilterCalls().empty() && host->getIirCalls().empty());

                // The show is marked as loaded while the thread runs, so the cycles must pick up
                // the change by themselves, without a new start.
                fixture.engine->setShowLoaded (true);
                expect (running.waitFor ([&] { return ! host->getFlushes().empty(); }), "the loaded show is sent");
            }

            // The stop deleted the hardware layer: the audio counts as not ready from now on.
            expect (fixture.engine->getHardwareControl() == nullptr);
            host->clear();
            CyclingEngine running (fixture);
            // Leaves a change waiting on purpose: without it, an empty recorder could just mean
            // that there was nothing to send.
            fixture.channel (1, 1)->setChannelGain (0.2f);
            expect (running.waitForCycles (3), "cycles run without a hardware layer");
            expect (host->getFilterCalls().empty() && host->getIirCalls().empty());
        }

        beginTest ("input equalisers: all at the first cycle, then only a changed band, and all again at a new rate");
        {
            EngineFixture fixture (1, 4);
            // Stopped, the clock brings no major update, which would write every band again.
            const ScopedFrozenClock clock;
            CyclingEngine running (fixture);
            auto* host = fixture.convolver;
            // Equaliser writes for inputs and for mix outputs end up in one list, so the input
            // ones are filtered out before they are counted.
            const auto inputWrites = [host]
            {
                std::vector<RecordingConvolver::IirCall> found;
                for (auto& c : host->getIirCalls())
                    if (c.input)
                        found.push_back (c);
                return found;
            };

            expect (running.waitFor ([&] { return inputWrites().size() >= 8; }), "4 inputs x 2 stages");
            expect (running.settle(), "a whole cycle sends nothing");
            // settle() looks only at filter calls, so equaliser writes may still be in the list;
            // they would spoil the count of one below.
            host->clear();

            auto& list = fixture.engine->getUserList();
            // The channel counts from 1 and the band from 0, so (3, 1) must arrive as index 2 and
            // stage 1.
            list.setChannelFilterBand (3, 1, "PeakFilter", 1000.0f, 1.0f, 2.0f, 1, 0.0f, 1.0f);
            expect (running.waitFor ([&] { return ! inputWrites().empty(); }), "the changed band is written");
            // The first write ends the wait above at once. Two more cycles give a repeated or
            // additional write the chance to appear before the count is taken.
            expect (running.waitForCycles (2), "a whole cycle follows");

            const auto written = inputWrites();
            expectEquals ((int) written.size(), 1);
            expectEquals (written[0].index, 2);
            expectEquals (written[0].stage, 1);
            expect (written[0].record == BinauralMonitor::makeCoefficientRecord (*list.getChannelFilterBand (3, 1), 48000));

            host->clear();
            LogCapture log;
            // The sample rate is reached through free functions and not through this engine, so
            // the old value is kept and put back at the end for the tests that follow.
            const int before = getEngineSampleRate();
            noteSampleRateChange (44100);
            // All 4 x 2 bands are due again, because the coefficients depend on the sample rate
            // even where no band was edited.
            expect (running.waitFor ([&] { return inputWrites().size() >= 8; }), "every band at the new rate");
            expect (log.getLines().contains ("DEBUG: Recalculating IIR Coeffs based on new SR 44100 old SR was 48000"));
            noteSampleRateChange (before);
        }

        beginTest ("a filter-reset request makes the next cycle send every channel again");
        {
            EngineFixture fixture (2, 3);
            // Stopped, the clock brings no major update, which would send every channel too.
            const ScopedFrozenClock clock;
            CyclingEngine running (fixture);
            expect (running.waitFor ([&] { return fixture.convolver->getFlushes().size() >= 2; }), "the first cycle sends every mix");
            expect (running.settle(), "a whole cycle sends nothing");

            requestFilterReset();
            // Two users with three channels make six calls. Nothing else was changed, so they can
            // come only from the request.
            expect (running.waitFor ([&] { return fixture.convolver->getFilterCalls().size() >= 6; }), "every channel is sent again");
            // The request has to be used up by the cycle that serves it; left standing, it would
            // make later cycles send everything again.
            expect (! isFilterResetRequested());
        }

        beginTest ("while a show is applied under the state lock the users wait, and their change follows after");
        {
            EngineFixture fixture (1, 2);
            CyclingEngine running (fixture);
            expect (running.settle(), "a whole cycle sends nothing");

            // Stands in for the thread that applies a show: it takes the state lock, reports that
            // it has it and keeps it until released or until the wait runs out.
            struct Holder : public juce::Thread
            {
                explicit Holder (RscCriticalSection& l) : juce::Thread ("ShowApply"), lock (l) {}
                void run() override
                {
                    const juce::GenericScopedLock<RscCriticalSection> sl (lock);
                    entered.signal();
                    release.wait (generousWaitMs);
                }
                RscCriticalSection& lock;
                juce::WaitableEvent entered, release;
            } holder (fixture.engine->getStateLock());

            LogCapture log;
            holder.startThread();
            expect (holder.entered.wait (generousWaitMs), "the holder has the state lock");
            // Made while the lock is held, so the change is certain to fall into the time in which
            // the cycle may not touch the users.
            fixture.channel (1, 2)->setChannelGain (0.3f);

            // The cycle's wait for the state lock (200 ms) runs on real time here: moving the
            // clock would bring major updates to this engine.
            expect (running.waitFor ([&] { return log.countContaining ("DEBUG: Timeout: BinauralMonitorCycle.cpp:2731") > 0; }),
                    "the cycle gives up waiting for the state lock");
            // The time-out line proves that a cycle has tried and given up, so the empty recorder
            // shows restraint and not merely a thread that has yet to run.
            expect (fixture.convolver->getFilterCalls().empty(), "no user is touched while the show is applied");

            // The holder is let go and joined first; the gain is not set a second time, so what
            // arrives next must be the change made under the lock.
            holder.release.signal();
            holder.stopThread (generousWaitMs);
            expect (running.waitFor ([&] { return ! callsFor (fixture.convolver->getFilterCalls(), 0, 1).empty(); }),
                    "the change is sent once the lock is free");
        }

        beginTest ("eleven failed cycles reset the signal processor once, and the count starts again");
        {
            EngineFixture fixture (1, 2);
            fixture.convolver->failFilters = true;

            const juce::String resetLine ("CRITICAL: Seems we need to reset the DSP.");
            const juce::String failedLine ("ERROR: Some Filterexchange failed ");

            // Capturing begins before the engine starts, so the first failure in the log is number
            // 1, as the scan below expects.
            LogCapture log;
            CyclingEngine running (fixture);
            // Seeing the count 2 twice needs a fresh start in between: 1, 2 and so on up to 11,
            // the reset, then 1 and 2 again.
            expect (running.waitFor ([&] { return log.countContaining (resetLine) >= 1 && log.countContaining (failedLine + "2") >= 2; }),
                    "a reset, then the count again up to 2");
            fixture.convolver->failFilters = false;

            // The engine fails a few more cycles until it meets the change, maybe through another
            // reset: in every round the count runs from 1 to 11 and the reset follows the 11th.
            const auto lines = log.getLines();
            juce::StringArray problems;
            // Holds the number the next failure line must carry. After the 11th failure it stands
            // at 12, the only value at which a reset is in order; the reset sets it back to 1.
            int due = 1, resets = 0;
            for (const auto& line : lines)
            {
                if (line == resetLine)
                {
                    ++resets;
                    if (due != 12)
                        problems.add ("a reset after failure " + juce::String (due - 1));
                    due = 1;
                }
                else if (line.startsWith (failedLine))
                {
                    const int count = line.fromFirstOccurrenceOf (failedLine, false, false).getIntValue();
                    if (count != due || count > 11)
                        problems.add ("failure " + juce::String (count) + " where " + juce::String (due) + " was due");
                    // Continues from the number found and not from the one expected, so a single
                    // gap gives one problem and not a string of them.
                    due = count + 1;
                }
            }
            expect (problems.isEmpty(), problems.joinIntoString ("; "));
            expectGreaterOrEqual (resets, 1, "the signal processor was reset");
            // indexOf compares whole lines and answers -1 when there is no match, so a 12th
            // failure in a row must not occur in the log.
            expectEquals (lines.indexOf (failedLine + "12"), -1);
            expect (lines.contains ("Error: Filter exchange failed!"));
        }

        beginTest ("a cycle longer than the major-update period and a second is reported and turns the timing log on");
        {
            EngineFixture fixture (1, 2);
            // Stopped, the clock makes a cycle long only where the test moves it.
            ScopedFrozenClock clock;
            CyclingEngine running (fixture);
            expect (running.settle(), "a whole cycle sends nothing");
            expect (! fixture.engine->isTimingDiagnosticsOn());

            // The clock jumps 7 s. A jump that lands between a cycle's end and its heartbeat is
            // not measured (that heartbeat is then past the jump): the clock jumps once more.
            LogCapture log;
            const auto reported = [&] { return log.countStartingWith ("CRITICAL: Long update cycle above 5000 ms: ") > 0; };
            // Up to three jumps are tried, as a single one may fall where it is not measured. Each
            // is 7000 ms, well above the 5000 ms named in the log line.
            for (int jump = 0; jump < 3 && ! reported(); ++jump)
            {
                clock.advance (7000);
                const auto jumped = VornaTime::getMillisecondCounter();
                // The result is ignored on purpose. The wait ends either with the report or with a
                // heartbeat past the jump, which means this jump was missed and the loop should
                // try again.
                running.waitFor ([&]
                {
                    // The difference is read as a signed number so that the order survives a wrap
                    // of the 32-bit counter: a heartbeat of 5 against a jump at 4294967291 gives
                    // 10, which is still later.
                    const bool beatAfterJump = (juce::int32) (fixture.engine->getHeartbeatTime() - jumped) >= 0;
                    return reported() || beatAfterJump;
                });
            }
            expect (reported(), "a long cycle is reported");
            // Polled separately, because the switch may follow the log line by a moment.
            expect (running.waitFor ([&] { return fixture.engine->isTimingDiagnosticsOn(); }), "the timing log is turned on");
            expect (log.countContaining (" vs exaxt: ") > 0);
        }

        beginTest ("python3-liblo sends the filter-timing switch to the engine's port and it takes effect");
        {
            EngineFixture fixture (1, 2);
            CyclingEngine running (fixture);
            LogCapture log;
            // The engine thread switches the timing log off as it starts: the switch is sent after.
            expect (running.waitForCycles (1), "the engine thread runs");
            // Off has to be the starting point, or the first value sent, "T", would prove nothing.
            // "F" then finds the switch on, so both messages cause a real change.
            expect (! fixture.engine->isTimingDiagnosticsOn());

            const auto port = juce::String (getEnginePort());
            for (auto* value : { "T", "F" })
            {
                // A separate process sends the message, so the check covers the engine's real port
                // and the message as another OSC library writes it. The exit code tells a failed
                // sender apart from an engine that ignores the message.
                TestChildProcess sender;
                expect (sender.start (juce::StringArray { "/usr/bin/python3", VORNA_TEST_SCRIPTS "/liblo_send.py", port,
                                                          "/VORNAgorvel/control/LogFilterUpdateTimes", value }));
                expect (sender.waitForProcessToFinish (generousWaitMs), "the sender ends");
                expectEquals ((int) sender.getExitCode(), 0);

                const bool on = juce::String (value) == "T";
                // The sender's end says nothing about when the engine handles the message, so both
                // the switch and its log line are waited for.
                expect (waitUntil ([&] { return fixture.engine->isTimingDiagnosticsOn() == on; }), value);
                expect (waitUntil ([&] { return log.getLines().contains (juce::String ("CRITICAL: LogTimes set to ") + (on ? "ON" : "OFF")); }),
                        juce::String ("the log line of ") + value);
            }
        }

        beginTest ("stop lets a queued save finish before anything is removed");
        {
            struct SlowSave : public VornaPoolJob
            {
                SlowSave (std::atomic<bool>& flag) : VornaPoolJob ("SaveThread: slow"), done (flag) {}
                JobStatus runJob() override
                {
                    // Long enough that a stop which did not wait for the job would return well
                    // before the flag is set.
                    juce::Thread::sleep (300);
                    done = true;
                    return jobHasFinished;
                }
                std::atomic<bool>& done;
            };

            // Declared before the fixture, so the flag still exists for as long as the engine's
            // pool could be running the job that refers to it.
            std::atomic<bool> done { false };
            EngineFixture fixture (1, 2);
            fixture.engine->start();
            // The second argument hands the job to the pool, which deletes it once it has run; the
            // test must not keep or use the pointer.
            fixture.engine->getLoadSavePool().addJob (new SlowSave (done), true);
            fixture.engine->stop();
            // Read straight after stop() without polling: the flag can be relied on to be set only
            // if stop() itself waited for the job.
            expect (done.load(), "the save ran to its end");
            expectEquals (fixture.engine->getLoadSavePool().getNumJobs(), 0);
        }

        beginTest ("stop saves the last state while the engine thread still runs and waits until it is written");
        {
            EngineFixture fixture (2, 3);
            auto& engine = *fixture.engine;
            engine.setShowLoaded (true);
            engine.start();

            const auto first = engine.getAutosaveFile(), second = engine.getBackupFile();
            // Both possible targets are removed first, so that a file left by an earlier run
            // cannot pass for the one written by this stop.
            first.deleteFile();
            second.deleteFile();

            LogCapture log;
            engine.stop();
            expect (log.getLines().contains ("DEBUG: Autosaving forced."));

            // The save may go to either file, so whichever exists is taken. It is looked for
            // without waiting, as stop() may return only after the writing is done.
            const auto written = first.existsAsFile() ? first : second;
            expect (written.existsAsFile(), "the forced autosave reached its file before stop returned");
            // parseXML gives a null pointer for a missing or broken file, which leads to the
            // failing branch; a half-written save is therefore caught as well.
            if (auto document = juce::parseXML (written))
                expect (document->hasTagName ("BinauralMonitorSettings"));
            else
                expect (false, "the autosave file holds a show");
        }

        beginTest ("initialising again while the engine thread runs swaps catalogue and buffers safely");
        {
            EngineFixture fixture (2, 4);
            CyclingEngine running (fixture);
            auto* host = fixture.convolver;

            for (int round = 0; round < 4; ++round)
            {
                // The rounds change channels (1, 1), (2, 2), (1, 3) and (2, 4) with gains from 0.1
                // to 0.4, so the thread has filters to compute while its catalogue and buffers are
                // being replaced.
                fixture.channel (1 + round % 2, 1 + round)->setChannelGain (0.1f * (float) (round + 1));
                // The flag is cleared first, so that finding it set afterwards is due to this
                // round's initialisation and not to an earlier one.
                fixture.engine->clearInitialised();
                fixture.engine->initialise (true);
                expect (fixture.engine->isInitialised());
            }

            // Calls from the rounds above are dropped; what arrives for channel 1 from here on was
            // sent after the last exchange.
            host->clear();
            fixture.channel (1, 1)->setChannelGain (0.9f);
            expect (running.waitFor ([&] { return ! callsFor (host->getFilterCalls(), 0, 0).empty(); }),
                    "the cycle goes on with the new catalogue");
        }

        beginTest ("deleting a running engine stops its threads before it frees what they use");
        {
            // Declared before the engine, so it is destroyed last and its work is done when the
            // engine no longer exists.
            const ScopedGlobalConfigRestore restore;
            auto engine = std::make_unique<BinauralMonitor>();
            engine->setDeviceConfig (std::make_unique<EngineTestConfig> (3, 8));
            engine->initialise (true);
            engine->setConvolverForTesting (std::make_unique<RecordingConvolver>());
            engine->setShowLoaded (true);
            engine->start();

            // Deleting is a real test only once the hardware layer's own thread runs too. The
            // pointer is checked first because that layer appears some time after start().
            expect (waitUntil ([&] { signalEngineWakeUp(); return engine->getHardwareControl() != nullptr
                                                                  && engine->getHardwareControl()->isThreadRunning(); }),
                    "the engine thread starts the hardware layer's thread");
            // A burst of wake-ups makes it likely that the engine thread is in the middle of its
            // work when the deletion comes.
            for (int i = 0; i < 20; ++i)
                signalEngineWakeUp();

            // No stop() comes before this, so the destructor has to end the threads by itself.
            engine.reset();
            // Reaching this line shows that the deletion neither hung nor crashed; a use of freed
            // memory shows up reliably only in a build with sanitizers.
            expect (true, "no use after free under the sanitizers");
        }
    }
};

// The JUCE base class enters each instance in a global list as it is constructed, so this one
// object is all a test runner needs to find the cases.
static BinauralMonitorCycleTests binauralMonitorCycleTests;
