// The CPU engine's block processing against zita-convolver doing the same work: 64 inputs
// into 32 outputs, every pair with its own 64-tap filter, at 48 kHz, on one core.
//
// Prints, per block size, the CPU time per block of both, their ratio, and the real-time
// factor (block duration / CPU time per block).

#include "engine/VORNA_drumel_CPU.h"

#include <zita-convolver.h>

#include <sched.h>
#include <time.h>

#include <cstdio>
#include <vector>

namespace
{
    constexpr int numInputs = 64;
    constexpr int numOutputs = 32;
    constexpr int taps = 64;
    constexpr double sampleRate = 48000.0;

    double threadSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    }

    std::vector<float> randomTaps (juce::Random& random)
    {
        std::vector<float> v ((size_t) taps);
        for (auto& s : v)
            s = 0.05f * (2.0f * random.nextFloat() - 1.0f);
        return v;
    }

    int blocksFor (int blockSize) { return juce::jmax (200, 200000 / blockSize); }

    double timeOurs (int blockSize)
    {
        VORNA_drumel_CPU engine;
        engine.switchPlaybackFiles ("ipodBench", false); // loaded, without tracks
        engine.initialise (numInputs, numOutputs, blockSize, (int) sampleRate);
        engine.setRunning (true);

        juce::Random random (1);
        for (int user = 0; user < numOutputs / 2; ++user)
            for (int input = 0; input < numInputs; ++input)
            {
                const auto left = randomTaps (random);
                const auto right = randomTaps (random);
                engine.write_filter (user, input, left.data(), right.data(), 0.5f, 0.5f, 1.0f, 1.0f);
            }

        juce::AudioBuffer<float> block (numOutputs, blockSize);
        for (int b = 0; b < 20; ++b)
            engine.mix (block);

        const int blocks = blocksFor (blockSize);
        const double start = threadSeconds();
        for (int b = 0; b < blocks; ++b)
            engine.mix (block);
        return (threadSeconds() - start) / blocks;
    }

    double timeZita (int blockSize)
    {
        Convproc convolver;
        if (convolver.configure (numInputs, numOutputs, taps, (uint32_t) blockSize, (uint32_t) blockSize,
                                 (uint32_t) blockSize, 0.0f) != 0)
        {
            std::fprintf (stderr, "zita-convolver refused the configuration at %d\n", blockSize);
            return -1.0;
        }

        juce::Random random (1);
        for (int output = 0; output < numOutputs; ++output)
            for (int input = 0; input < numInputs; ++input)
            {
                auto filter = randomTaps (random);
                for (auto& s : filter)
                    s *= 0.5f;
                convolver.impdata_create ((uint32_t) input, (uint32_t) output, 1, filter.data(), 0, taps);
            }

        // With the smallest partition equal to the block, all work runs in process() on
        // the calling thread.
        convolver.start_process (0, SCHED_OTHER);

        auto run = [&]
        {
            for (int i = 0; i < numInputs; ++i)
            {
                float* in = convolver.inpdata ((uint32_t) i);
                for (int k = 0; k < blockSize; ++k)
                    in[k] = 0.1f * (float) ((k * (i + 3)) % 17 - 8) / 8.0f;
            }
            convolver.process (true);
        };

        for (int b = 0; b < 20; ++b)
            run();

        const int blocks = blocksFor (blockSize);
        const double start = threadSeconds();
        for (int b = 0; b < blocks; ++b)
            run();
        const double perBlock = (threadSeconds() - start) / blocks;

        convolver.stop_process();
        while (! convolver.check_stop())
            juce::Thread::sleep (1);
        convolver.cleanup();
        return perBlock;
    }
}

int main()
{
    cpu_set_t one;
    CPU_ZERO (&one);
    CPU_SET (0, &one);
    sched_setaffinity (0, sizeof (one), &one);

    const juce::ScopedJuceInitialiser_GUI juce;
    juce::Logger::setCurrentLogger (nullptr);

    for (int blockSize : { 64, 128, 512 })
    {
        const double ours = timeOurs (blockSize);
        const double reference = timeZita (blockSize);
        const double blockSeconds = blockSize / sampleRate;
        std::printf ("mix 64x32 64 taps, block %d: ours %.2f us, reference %.2f us, ratio %.2f\n",
                     blockSize, ours * 1.0e6, reference * 1.0e6, ours / reference);
        std::printf ("real-time factor, block %d: ours %.1f x, reference %.1f x, ratio %.2f\n",
                     blockSize, blockSeconds / ours, blockSeconds / reference, (blockSeconds / ours) / (blockSeconds / reference));
    }
    return 0;
}
