// The CPU engine's block processing against zita-convolver in its vector mode doing the
// same work: 64 inputs into 32 outputs, every pair with its own 64-tap filter and gain, at
// 48 kHz. Pin it to one core: taskset -c 3 ./build-bench/bench/vorna_bench_convolution
//
// Both sides get the same non-silent inputs. Before anything is timed their outputs are
// compared: after the engine's three muted start-up blocks every output sample must agree
// within 1e-5 of the outputs' peak, or the benchmark stops with an error.
//
// Prints per block size: the CPU time of a steady block (process CPU time, so helper
// threads of either side count; the median of five runs of blocks), the real-time factor
// (block duration / CPU time), and the first block after a full 16 x 64 filter update
// (every filter and gain new) against our steady block.

#include "BenchSupport.h"
#include "engine/VORNA_drumel_CPU.h"

#include <zita-convolver.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
    constexpr int inputCount = 64;
    constexpr int outputCount = 32;
    constexpr int taps = 64;
    constexpr int rate = 48000; // Hz
    constexpr int inputPeriod = 8192; // samples of input before it repeats
    constexpr float tolerance = 1.0e-5f;

    // Every input its own noise, the same for both sides.
    struct Inputs
    {
        Inputs()
        {
            juce::Random random (11);
            samples.resize ((size_t) inputCount * inputPeriod);
            for (auto& s : samples)
                s = 0.1f * (2.0f * random.nextFloat() - 1.0f);
        }

        // Block b of input i.
        const float* block (int i, juce::int64 b, int blockSize) const
        {
            const auto start = (b * blockSize) % inputPeriod;
            return samples.data() + (size_t) i * inputPeriod + (size_t) start;
        }

        std::vector<float> samples;
    };

    // Filters and gains of every pair, per round of updates.
    struct Filters
    {
        explicit Filters (int seed)
        {
            juce::Random random (seed);
            taps.resize ((size_t) inputCount * outputCount * (size_t) ::taps);
            for (auto& s : taps)
                s = 0.05f * (2.0f * random.nextFloat() - 1.0f);
            gains.resize ((size_t) inputCount * outputCount);
            for (auto& g : gains)
                g = 0.25f + 0.5f * random.nextFloat();
        }

        const float* of (int input, int output) const { return taps.data() + ((size_t) output * inputCount + (size_t) input) * (size_t) ::taps; }
        float gain (int input, int output) const { return gains[(size_t) output * inputCount + (size_t) input]; }

        std::vector<float> taps, gains;
    };

    // Our engine, its inputs from the table instead of the demo song.
    class BenchEngine : public VORNA_drumel_CPU
    {
    public:
        BenchEngine (const Inputs& in, int size) : inputs (in), blockSize (size)
        {
            switchPlaybackFiles ("ipodBench", false); // loaded, without tracks
            initialise (inputCount, outputCount, blockSize, rate);
            setRunning (true);
        }

        void write (const Filters& filters)
        {
            for (int user = 0; user < outputCount / 2; ++user)
                for (int input = 0; input < inputCount; ++input)
                    write_filter (user, input, filters.of (input, 2 * user), filters.of (input, 2 * user + 1),
                                  filters.gain (input, 2 * user), filters.gain (input, 2 * user + 1), 1.0f, 1.0f);
        }

        void process (juce::AudioBuffer<float>& block)
        {
            mix (block);
            ++blockNumber;
        }

    protected:
        int renderInputs (int) override
        {
            auto& mixBlock = getMixBlock();
            mixBlock.setSize (inputCount, blockSize, false, false, true);
            for (int i = 0; i < inputCount; ++i)
                mixBlock.copyFrom (i, 0, inputs.block (i, blockNumber, blockSize), blockSize);
            return inputCount;
        }

    private:
        const Inputs& inputs;
        const int blockSize;
        juce::int64 blockNumber = 0;
    };

    class Zita
    {
    public:
        Zita (const Inputs& in, int size) : inputs (in), blockSize (size)
        {
            convolver.set_options (Convproc::OPT_FFTW_MEASURE | Convproc::OPT_VECTOR_MODE);
            ok = convolver.configure (inputCount, outputCount, taps, (uint32_t) blockSize, (uint32_t) blockSize,
                                      (uint32_t) blockSize, 0.0f) == 0;
        }

        ~Zita()
        {
            if (started)
            {
                convolver.stop_process();
                while (! convolver.check_stop())
                    juce::Thread::sleep (1);
            }
            convolver.cleanup();
        }

        // Each filter scaled by its gain, as the engine folds the gain in.
        void load (const Filters& filters)
        {
            std::vector<float> scaled ((size_t) taps);
            for (int output = 0; output < outputCount; ++output)
                for (int input = 0; input < inputCount; ++input)
                {
                    const float* h = filters.of (input, output);
                    for (int t = 0; t < taps; ++t)
                        scaled[(size_t) t] = filters.gain (input, output) * h[t];
                    convolver.impdata_create ((uint32_t) input, (uint32_t) output, 1, scaled.data(), 0, taps);
                }
            // With the smallest partition equal to the block, the work runs in process().
            convolver.start_process (0, SCHED_OTHER);
            started = true;
        }

        void process()
        {
            for (int i = 0; i < inputCount; ++i)
                std::copy_n (inputs.block (i, blockNumber, blockSize), blockSize, convolver.inpdata ((uint32_t) i));
            convolver.process (true);
            ++blockNumber;
        }

        const float* output (int o) const { return convolver.outdata ((uint32_t) o); }

        bool ok = false;

    private:
        const Inputs& inputs;
        const int blockSize;
        Convproc convolver;
        bool started = false;
        juce::int64 blockNumber = 0;
    };

    int blocksPerRun (int blockSize) { return std::max (100, 40000 / blockSize); }

    // Runs both sides on the same inputs and filters; false when an output differs.
    bool outputsAgree (BenchEngine& ours, Zita& zita, int blockSize)
    {
        juce::AudioBuffer<float> block (outputCount, blockSize);
        float worst = 0.0f, peak = 0.0f;
        for (int b = 0; b < 12; ++b)
        {
            ours.process (block);
            zita.process();
            if (b < 4)
                continue;
            for (int o = 0; o < outputCount; ++o)
                for (int k = 0; k < blockSize; ++k)
                {
                    worst = std::max (worst, std::abs (block.getSample (o, k) - zita.output (o)[k]));
                    peak = std::max (peak, std::abs (zita.output (o)[k]));
                }
        }
        std::printf ("outputs compared, block %d: largest difference %.3g of peak %.3g (limit %.1g of the peak)\n",
                     blockSize, worst, peak, tolerance);
        return peak > 0.0f && worst <= tolerance * peak;
    }
}

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::Logger::setCurrentLogger (nullptr);
    const Inputs inputs;
    const Filters first (1);

    for (int blockSize : { 64, 128, 512 })
    {
        BenchEngine ours (inputs, blockSize);
        ours.write (first);
        Zita zita (inputs, blockSize);
        if (! zita.ok)
        {
            std::fprintf (stderr, "zita-convolver refused the configuration at block %d\n", blockSize);
            return 1;
        }
        zita.load (first);

        if (! outputsAgree (ours, zita, blockSize))
        {
            std::fprintf (stderr, "ERROR: the outputs differ at block %d\n", blockSize);
            return 1;
        }

        juce::AudioBuffer<float> block (outputCount, blockSize);
        const int blocks = blocksPerRun (blockSize);
        const double steady = bench::secondsPerCall (5, blocks, [&] { ours.process (block); }, bench::processSeconds);
        const double reference = bench::secondsPerCall (5, blocks, [&] { zita.process(); }, bench::processSeconds);

        // The first block after every filter and gain changed, the update itself untimed.
        std::vector<double> firstBlocks;
        for (int round = 0; round < 20; ++round)
        {
            ours.write (Filters (100 + round));
            const double start = bench::processSeconds();
            ours.process (block);
            firstBlocks.push_back (bench::processSeconds() - start);
            for (int b = 0; b < 3; ++b)
                ours.process (block);
        }
        const double afterUpdate = bench::median (firstBlocks);

        const double blockSeconds = blockSize / (double) rate;
        const auto size = juce::String (blockSize);
        bench::printLine (("mix 64x32 64 taps, block " + size + " (reference: zita-convolver, vector mode)").toRawUTF8(),
                          steady * 1.0e6, reference * 1.0e6, "us");
        std::printf ("real-time factor, block %d: ours %.1f x, reference %.1f x, ratio %.2f\n",
                     blockSize, blockSeconds / steady, blockSeconds / reference, reference / steady);
        bench::printLine (("first block after a full 16x64 filter update, block " + size + " (reference: our steady block)").toRawUTF8(),
                          afterUpdate * 1.0e6, steady * 1.0e6, "us");
    }
    return 0;
}
