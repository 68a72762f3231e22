/*
 * Checks AudioTester's latency and level measurement against a software sound card that feeds its
 * outputs back to its inputs with a chosen delay, gain and routing. Most tests open that card
 * through a real juce::AudioDeviceManager, set up the loop, call measureChannel and compare the
 * result with what was set. Long waits are replaced by recorded short ones, so pauses can be
 * counted without being sat through. One test stalls the card and drives the audio callback
 * itself, to control exactly which blocks run while the poll timer is busy.
 */
#include "LoopbackAudioDevice.h"
#include "TestHelpers.h"
#include "hardware/AudioTester.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace
{
    // A device manager whose only sound card is the loop-back card.
    struct LoopbackRig
    {
        // The order matters: a device type added before initialise keeps JUCE from creating the
        // platform's own types, so the loop-back card is the one opened. The tester comes last and
        // finds a manager with a running device.
        explicit LoopbackRig (LoopbackAudioDeviceType::Options options = {})
        {
            manager.addAudioDeviceType (std::make_unique<LoopbackAudioDeviceType> (options));
            manager.initialise (64, 64, nullptr, true);
            tester = std::make_unique<AudioTester> (&manager);
            tester->setPollIntervalForTesting (2);
            // Notes the requested pause and then waits 1 ms at most, so a 1500 ms pause between
            // attempts shows up in the list but costs almost no time. The lock is released before
            // sleeping, so countSleeps is not held up.
            tester->setSleepFunction ([this] (int ms)
            {
                {
                    const juce::ScopedLock sl (lock);
                    sleeps.add (ms);
                }
                juce::Thread::sleep (ms >= 50 ? 1 : 0);
                return true;
            });
        }

        ~LoopbackRig()
        {
            // The tester goes first because it holds a pointer to the manager and its sleep
            // function uses lock and sleeps. Those two are declared after the tester, so plain
            // member destruction would remove them while it still existed.
            tester.reset();
            manager.closeAudioDevice();
        }

        // Gives null when no device is open or it is of another type, which is why callers check
        // it. The manager owns the device.
        LoopbackAudioDevice* device() { return dynamic_cast<LoopbackAudioDevice*> (manager.getCurrentAudioDevice()); }

        int countSleeps (int ms) const
        {
            const juce::ScopedLock sl (lock);
            return (int) std::count (sleeps.begin(), sleeps.end(), ms);
        }

        juce::AudioDeviceManager manager;
        std::unique_ptr<AudioTester> tester;
        juce::CriticalSection lock;
        juce::Array<int> sleeps;
    };

    // Turns an amplitude ratio into decibels: 0.5 gives 20 * log10 (0.5) = -6.02 dB, and 1 gives 0
    // dB.
    float levelOf (float ratio)
    {
        return 20.0f * std::log10 (ratio);
    }
}

// Each test block builds its own rig or tester, so routes, gains and counted sleeps don't carry
// over from one block to the next.
class AudioTesterTests : public juce::UnitTest
{
public:
    AudioTesterTests() : juce::UnitTest ("Audio loop-back measurement", "hardware") {}

    void runTest() override
    {
        beginTest ("the test signal: one eighth of a second of noise with marker pairs, the recording three times as long");
        {
            for (const double rate : { 48000.0, 96000.0 })
            {
                LoopbackAudioDevice device ("Loop", 2, rate, 256);
                AudioTester tester (nullptr);
                // Called by hand in place of a device manager; the signal and markers read below
                // are made for the rate of this device.
                tester.audioDeviceAboutToStart (&device);

                const auto signal = tester.getTestSignal();
                const auto markers = tester.getMarkerPositions();
                // The cast applies to rate before the division: 48000 gives 6000 samples and a
                // recording of 18000, 96000 gives 12000 and 36000.
                const int length = (int) rate / 8;
                expectEquals (signal.getNumSamples(), length);
                expectEquals (tester.getRecordingLength(), 3 * length);
                expect (markers.size() >= 2 && markers[0] == 0 && markers[1] == 50, "the first pairs at 0 and 50");
                if (markers.size() < 3)
                    continue;

                // A gap of 50 grown by a sixth is about 58.3; the range leaves room for rounding.
                expect (markers[2] - markers[1] >= 58 && markers[2] - markers[1] <= 62, "the gap grows by about a sixth");

                bool markersSet = true, noiseBelow = true;
                for (int i = 0; i < length; ++i)
                {
                    const float v = signal.getSample (0, i);
                    // A marker is a sample of 0.99 followed directly by -0.99. The second half of
                    // a pair is skipped through contains (i - 1), and the remaining samples must
                    // be quiet noise, so that the markers stand out.
                    if (markers.contains (i))
                        markersSet = markersSet && v == 0.99f && signal.getSample (0, i + 1) == -0.99f;
                    else if (! markers.contains (i - 1))
                        noiseBelow = noiseBelow && std::abs (v) < 0.12f;
                }

                expect (markersSet && noiseBelow);
                // Gaps that start at 50 and grow by a sixth add up to 300 * ((7/6)^n - 1), which
                // reaches 6000 samples near n = 20.
                if (rate == 48000.0)
                    expect (markers.size() >= 15 && markers.size() <= 25, "about twenty pairs: " + juce::String (markers.size()));
            }
        }

        beginTest ("a loop-back of d samples at unity gain: latency d, level 0 dB");
        {
            struct Case { int blockSize, delay, channel; };
            // The delays 37, 480 and 2000 are not multiples of their block sizes 16, 256 and 512,
            // so the latency must be right to the sample and not just to the block. Channels 0 and
            // 63 are the ends of the 64 opened.
            for (const auto& c : { Case { 16, 37, 0 }, Case { 256, 480, 5 }, Case { 512, 2000, 63 } })
            {
                LoopbackAudioDeviceType::Options options;
                options.blockSize = c.blockSize;
                LoopbackRig rig (options);
                auto* device = rig.device();
                expect (device != nullptr);
                if (device == nullptr)
                    continue;

                device->setDelay (c.delay);
                device->setRoute (c.channel, c.channel);
                // After the two channels come whether to check the level, the expected level and
                // tolerance in dB, and whether to try again after silence.
                expect (rig.tester->measureChannel (c.channel, c.channel, true, 0.0f, 0.15f, false));
                expectEquals (rig.tester->getLatency(), c.delay);
                expectEquals (rig.tester->getGainRatio(), 1.0f);
                expect (rig.tester->didLastMeasurementFinish());
            }
        }

        beginTest ("half the level (-6.02 dB) fails a check of 0.15 dB and of 2 dB around 0 dB, and passes without one");
        {
            LoopbackRig rig;
            auto* device = rig.device();
            expect (device != nullptr);
            if (device != nullptr)
            {
                device->setRoute (2, 2);
                device->setGain (0.5f);
                expect (! rig.tester->measureChannel (2, 2, true, 0.0f, 0.15f, false));
                // The ratio can still be read after a failed level check, so a caller can report
                // how far off the level was.
                expectWithinAbsoluteError (levelOf (rig.tester->getGainRatio()), -6.02f, 0.01f);
                expect (! rig.tester->measureChannel (2, 2, true, 0.0f, 2.0f, false));
                expect (rig.tester->measureChannel (2, 2, false, 0.0f, 2.0f, false));
                expect (rig.tester->getLatency() > 0);
            }
        }

        beginTest ("levels are compared strictly: exactly at expected +/- tolerance fails");
        {
            // At unity gain the level is exactly 0 dB (recorded peak 0.99 over played 0.99).
            LoopbackRig rig;
            auto* device = rig.device();
            expect (device != nullptr);
            if (device != nullptr)
            {
                device->setRoute (1, 1);
                struct Case { float expected, tolerance; bool passes; };
                // The measured level is 0 dB. In the first four cases one edge of the range is
                // exactly 0, as in 0.15 - 0.15, and must fail; even a tolerance of zero around the
                // right level fails. The last two ranges, -0.05 to 0.25 and -3.9 to 0.1, contain 0
                // and pass.
                for (const auto& c : { Case { 0.15f, 0.15f, false }, Case { -0.15f, 0.15f, false }, Case { 2.0f, 2.0f, false },
                                       Case { 0.0f, 0.0f, false }, Case { 0.1f, 0.15f, true }, Case { -1.9f, 2.0f, true } })
                {
                    expect (c.expected - c.tolerance == 0.0f || c.expected + c.tolerance == 0.0f || c.passes,
                            "the case sits on the boundary");
                    expect (rig.tester->measureChannel (1, 1, true, c.expected, c.tolerance, false) == c.passes,
                            juce::String (c.expected) + " +/- " + juce::String (c.tolerance));
                    expectEquals (rig.tester->getGainRatio(), 1.0f);
                }
            }
        }

        beginTest ("a silent input: latency -1 and false after two attempts 1500 ms apart");
        {
            LoopbackRig rig;
            auto* device = rig.device();
            expect (device != nullptr);
            if (device != nullptr)
            {
                const int blocksBefore = device->getNumBlocksRun();
                expect (! rig.tester->measureChannel (4, 4, false, 0.0f, 2.0f, true));
                expectEquals (rig.tester->getLatency(), -1);
                expectEquals (rig.countSleeps (1500), 1);
                expect (rig.tester->didLastMeasurementFinish(), "a silent recording is a finished measurement");
                // At 48 kHz one recording is 18000 samples, so two need at least 36000 / 1024 = 35
                // whole blocks of 1024, and more if blocks are smaller.
                expect (device->getNumBlocksRun() - blocksBefore >= 2 * 18000 / 1024, "two recordings were made");

                expect (! rig.tester->measureChannel (4, 4, false, 0.0f, 2.0f, false));
                // The list of sleeps covers the whole life of the rig, so the count stays at the 1
                // from the measurement above.
                expectEquals (rig.countSleeps (1500), 1, "no second attempt without retry");
            }
        }

        beginTest ("the tester's own test: correlation of noise with itself, a quieter copy and other noise");
        {
            AudioTester tester (nullptr);
            // AudioTester is itself a juce::UnitTest. A runner of its own keeps its results apart
            // from this test's, and a failure is counted instead of stopping in the debugger.
            juce::UnitTestRunner nested;
            nested.setAssertOnFailure (false);
            nested.runTests ({ &tester });

            int passes = 0, failures = 0;
            for (int i = 0; i < nested.getNumResults(); ++i)
            {
                passes += nested.getResult (i)->passes;
                failures += nested.getResult (i)->failures;
            }

            // The exact number of passes matters too: a nested test that checked nothing would
            // also have no failures.
            expectEquals (passes, 3);
            expectEquals (failures, 0);

            juce::AudioBuffer<float> impulse (1, 8), shifted (1, 8);
            impulse.clear();
            shifted.clear();
            impulse.setSample (0, 2, 1.0f);
            shifted.setSample (0, 5, 0.5f);
            // The peak product is 1 * 0.5, and the energies 1 and 0.25 give a divisor of sqrt
            // (0.25) = 0.5, so the result is 1 whatever the scale.
            expectWithinAbsoluteError (AudioTester::getNormalisedCorrelation (impulse, shifted), 1.0f, 1.0e-6f,
                                       "a shifted, scaled copy matches at its lag");
            const auto r = AudioTester::crossCorrelate (impulse, shifted, 4);
            // Two buffers of 8 samples overlap at 8 + 8 - 1 = 15 lags, with lag 0 at index 7. The
            // impulse moves from 2 to 5, hence lag 3, and the product 0.5 is divided by the 15
            // lags.
            expectEquals (r.getNumSamples(), 15);
            expectWithinAbsoluteError (r.getSample (0, 10), 0.5f / 15.0f, 1.0e-7f, "lag 3 at index 7 + 3");
        }

        beginTest ("the noise output: only the first output carries values, all in [0, 1)");
        {
            LoopbackRig rig;
            auto* device = rig.device();
            expect (device != nullptr);
            if (device != nullptr)
            {
                rig.tester->setNoiseOutput (true);
                const int from = device->getNumBlocksRun();
                // Waits for at least five more blocks, so that the output examined was produced
                // after the switch and not by a block already under way.
                expect (waitUntil ([&] { return device->getNumBlocksRun() > from + 4; }));

                const auto first = device->getLastFirstOutput();
                // An empty block starts as a failure, since the loop below would otherwise pass it
                // without looking at a value.
                bool inRange = ! first.empty(), varies = false;
                for (auto v : first)
                {
                    inRange = inRange && v >= 0.0f && v < 1.0f;
                    varies = varies || v != first[0];
                }

                bool othersSilent = true;
                for (int c = 1; c < 64; ++c)
                    othersSilent = othersSilent && device->getLastPeak (c) == 0.0f;

                expect (inRange && varies && othersSilent);

                rig.tester->setNoiseOutput (false);
                const int later = device->getNumBlocksRun();
                expect (waitUntil ([&] { return device->getNumBlocksRun() > later + 4; }));
                expectEquals (device->getLastPeak (0), 0.0f, "the noise stops");
            }
        }

        beginTest ("without a running device a measurement fails at once; a device that stops calling back ends it");
        {
            AudioTester unattached (nullptr);
            expect (! unattached.measureChannel (0, 0, false, 0.0f, 2.0f, true));
            expect (! unattached.didLastMeasurementFinish());

            juce::AudioDeviceManager noDevice;
            AudioTester idle (&noDevice);
            // This tester has no replaced sleep function, so waiting 1500 ms for a second attempt
            // would really take that long and break the limit.
            const auto started = juce::Time::getMillisecondCounter();
            expect (! idle.measureChannel (0, 0, false, 0.0f, 2.0f, true));
            expect (juce::Time::getMillisecondCounter() - started < 1000, "at once");

            LoopbackRig rig;
            auto* device = rig.device();
            expect (device != nullptr);
            if (device != nullptr)
            {
                device->setRoute (0, 0);
                device->setStalled (true);
                expect (! rig.tester->measureChannel (0, 0, false, 0.0f, 2.0f, true));
                expect (! rig.tester->didLastMeasurementFinish());
                expectEquals (rig.countSleeps (1500), 0, "a measurement that did not finish is not tried again");

                device->setStalled (false);
                // The same tester is used again, which shows that the unfinished measurement left
                // nothing behind that blocks the next.
                expect (rig.tester->measureChannel (0, 0, false, 0.0f, 2.0f, true), "the next one measures again");
            }
        }

        beginTest ("the poll timer costs no block: while it polls without pause a measurement plays and records without a gap");
        {
            LoopbackRig rig;
            auto* device = rig.device();
            expect (device != nullptr);
            if (device != nullptr)
            {
                // This test is the sound card: the card's own thread stops calling back.
                device->setStalled (true);
                // A callback may still be running when the stall is set. A block count that holds
                // still for 5 ms shows the card's thread has stopped, so that only the loop below
                // calls the audio callback.
                expect (waitUntil ([&]
                {
                    const int blocks = device->getNumBlocksRun();
                    juce::Thread::sleep (5);
                    return device->getNumBlocksRun() == blocks;
                }));

                constexpr int channels = 2, blockSize = 64, channel = 1;
                std::vector<std::vector<float>> outputs (channels, std::vector<float> (blockSize, 0.0f));
                std::vector<std::vector<float>> inputs = outputs;
                // These pointers are taken once, so the vectors must keep their size; the copy in
                // the loop is between equal lengths and reuses the storage.
                float* outs[channels] = { outputs[0].data(), outputs[1].data() };
                const float* ins[channels] = { inputs[0].data(), inputs[1].data() };

                std::atomic<bool> done { false };
                std::atomic<int> polls { 0 };
                // Polls back to back rather than every 2 ms, so that polls and audio blocks
                // overlap as often as possible.
                std::thread poller ([&]
                {
                    while (! done)
                    {
                        rig.tester->hiResTimerCallback();
                        ++polls;
                    }
                });
                expect (waitUntil ([&] { return polls.load() > 0; }));

                // A plain bool is enough, because it is read only after the measuring thread has
                // been joined.
                bool found = false;
                std::thread measurement ([&]
                {
                    found = rig.tester->measureChannel (channel, channel, true, 0.0f, 0.15f, false);
                    done = true;
                });

                // Silent blocks between sounding ones split the signal into more bursts.
                int bursts = 0;
                bool wasSounding = false;
                // The limit ends the loop even if the measurement never reports that it is done.
                for (int b = 0; b < 1000000 && ! done; ++b)
                {
                    // The input is what the previous callback played, which makes the loop exactly
                    // one block long. That is why a latency of 64 is expected below; a block lost
                    // in playing or recording would disturb it.
                    inputs[channel] = outputs[channel];
                    rig.tester->audioDeviceIOCallbackWithContext (ins, channels, outs, channels, blockSize, {});
                    const bool sounding = juce::FloatVectorOperations::findMaximum (outs[channel], blockSize) != 0.0f
                                          || juce::FloatVectorOperations::findMinimum (outs[channel], blockSize) != 0.0f;
                    // Counts changes from silence to sound: sound, sound, silence, sound makes two
                    // bursts.
                    bursts += sounding && ! wasSounding ? 1 : 0;
                    wasSounding = sounding;
                }

                // Needed when the loop ran into its limit, as the poller would otherwise never end
                // and its join would hang.
                done = true;
                measurement.join();
                poller.join();
                expect (found);
                expectEquals (bursts, 1, "the signal played in one piece");
                expectEquals (rig.tester->getLatency(), blockSize, "recorded in one piece");
            }
        }

        beginTest ("a sound card with fewer channels than asked: channels beyond it record silence");
        {
            LoopbackAudioDeviceType::Options options;
            options.channels = 8;
            LoopbackRig rig (options);
            auto* device = rig.device();
            expect (device != nullptr);
            if (device != nullptr)
            {
                device->routeEveryChannelToItself();
                // The rig asks for 64 channels but the card has 8, so 20 doesn't exist and neither
                // does -1. Channel 7, the last real one, passes below, so the failures come from
                // the channel numbers and not the routing.
                expect (! rig.tester->measureChannel (20, 20, false, 0.0f, 2.0f, false));
                expect (! rig.tester->measureChannel (-1, 3, false, 0.0f, 2.0f, false));
                expect (rig.tester->measureChannel (7, 7, true, 0.0f, 0.15f, false));
            }
        }
    }
};

// Constructing a juce::UnitTest adds it to JUCE's global list, where a runner finds it; this
// object must live as long as tests may run.
static AudioTesterTests audioTesterTests;
