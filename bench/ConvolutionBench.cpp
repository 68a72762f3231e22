// The CPU engine's block processing against zita-convolver in its vector mode doing the
// same work: 64 inputs into 32 outputs, every pair with its own 64-tap filter and gain, at
// 48 kHz. Give it two cores, e.g. taskset -c 2,3 ./build-bench/bench/vorna_bench_convolution:
// the blocks run on the first, the filter updates on the second.
//
// Both sides get the same non-silent inputs. Before anything is timed their outputs are
// compared: after the engine's three muted start-up blocks every output sample must agree
// within 1e-5 of the outputs' peak, or the benchmark stops with an error.
//
// Prints per block size: the CPU time of a steady block (process CPU time, so helper
// threads of either side count; the median of five runs of blocks), the real-time factor
// (block duration / CPU time), and the first block after a full 16 x 64 filter update
// (every filter and gain new) against our steady block; beside it the first block after a
// wait as long as the update's without one, what the wait alone costs on this machine.
//
// The update is written as the engine's filter thread writes it, on another core than the
// blocks: the first block then reads the new filter set from that core, not from its own
// caches, which would hold the set had it written it itself. Beside it, what fetching the
// new set costs at the least: reading as many bytes as one filter set, in one stream, just
// after another core wrote them.

#include "BenchSupport.h"
#include "engine/VORNA_drumel_CPU.h"

#include <zita-convolver.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
    constexpr int inputCount = 64;
    constexpr int outputCount = 32;
    constexpr int taps = 64;
    constexpr int rate = 48000; // Hz
    constexpr int inputPeriod = 8192; // samples of input before it repeats
    constexpr float tolerance = 1.0e-5f;
    constexpr int updateRounds = 20; // filter updates timed per block size, their median printed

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

    // The CPUs this process may run on.
    std::vector<int> allowedCpus()
    {
        std::vector<int> cpus;
        cpu_set_t set;
        CPU_ZERO (&set);
        if (sched_getaffinity (0, sizeof (set), &set) == 0)
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                if (CPU_ISSET (cpu, &set))
                    cpus.push_back (cpu);
        return cpus;
    }

    // The CPUs that share a core, and so its caches, with cpu (itself included).
    std::vector<int> coreSiblingsOf (int cpu)
    {
        std::vector<int> siblings { cpu };
        const auto list = juce::File ("/sys/devices/system/cpu/cpu" + juce::String (cpu) + "/topology/thread_siblings_list")
                              .loadFileAsString().trim();
        for (const auto& range : juce::StringArray::fromTokens (list, ",", ""))
        {
            const int first = range.upToFirstOccurrenceOf ("-", false, false).getIntValue();
            const int last = range.containsChar ('-') ? range.fromFirstOccurrenceOf ("-", false, false).getIntValue() : first;
            for (int sibling = first; sibling <= last; ++sibling)
                siblings.push_back (sibling);
        }
        return siblings;
    }

    bool pinCallingThreadTo (int cpu)
    {
        cpu_set_t set;
        CPU_ZERO (&set);
        CPU_SET (cpu, &set);
        return pthread_setaffinity_np (pthread_self(), sizeof (set), &set) == 0;
    }

    // The audio thread's CPU and the filter writer's: another core where the process may use
    // one, else a sibling of the same core, else the same CPU.
    struct Cores
    {
        int audio = -1, writer = -1;

        Cores()
        {
            const auto cpus = allowedCpus();
            if (cpus.empty() || ! pinCallingThreadTo (cpus.front()))
            {
                std::printf ("note: the audio thread could not be pinned; the filter updates may run on its core\n");
                return;
            }
            audio = writer = cpus.front();
            const auto siblings = coreSiblingsOf (audio);
            auto sameCore = [&] (int cpu) { return std::find (siblings.begin(), siblings.end(), cpu) != siblings.end(); };
            const auto other = std::find_if (cpus.begin(), cpus.end(), [&] (int cpu) { return ! sameCore (cpu); });
            if (other != cpus.end())
                writer = *other;
            else if (cpus.size() > 1)
                writer = cpus[1];
            std::printf ("audio thread on CPU %d, filter updates on CPU %d%s\n", audio, writer,
                         ! sameCore (writer) ? ""
                         : writer == audio ? " (no other CPU allowed: what they write stays in its caches, the first block and the read are flattered)"
                                           : " (the same core: what they write stays in its caches, the first block and the read are flattered)");
        }
    };

    // Runs work on a thread of its own on cpu (unpinned for -1) and returns when it has ended,
    // so that no CPU time of it falls into what is timed next.
    template <typename Work>
    void runOn (int cpu, Work&& work)
    {
        std::thread thread ([&]
        {
            if (cpu >= 0)
                pinCallingThreadTo (cpu);
            work();
        });
        thread.join();
    }

    // The sum of count floats, a cache line at a time into four sums of four lanes each, so
    // that the read runs at the speed the caches deliver and not at that of one addition
    // after the other.
    float sumOf (const float* data, size_t count)
    {
        typedef float Lanes __attribute__ ((vector_size (16), aligned (4), may_alias));
        const auto* lanes = reinterpret_cast<const Lanes*> (data);
        Lanes a {}, b {}, c {}, d {};
        size_t i = 0;
        for (; 4 * i + 16 <= count; i += 4)
        {
            a += lanes[i];
            b += lanes[i + 1];
            c += lanes[i + 2];
            d += lanes[i + 3];
        }
        const Lanes all = a + b + c + d;
        float sum = all[0] + all[1] + all[2] + all[3];
        for (i *= 4; i < count; ++i)
            sum += data[i];
        return sum;
    }

    // The CPU time of reading bytes on this thread just after the writer's CPU wrote them
    // (the median of the rounds).
    double readJustWrittenSeconds (size_t bytes, int writerCpu)
    {
        std::vector<float> set (bytes / sizeof (float));
        std::vector<double> times;
        float total = 0.0f;
        for (int round = 0; round < updateRounds; ++round)
        {
            // Never zero, so that the fill is plain stores rather than a memset's.
            runOn (writerCpu, [&] { std::fill (set.begin(), set.end(), (float) (round + 1)); });
            const double start = bench::processSeconds();
            total += sumOf (set.data(), set.size());
            times.push_back (bench::processSeconds() - start);
        }
        if (total != (float) set.size() * (float) (updateRounds * (updateRounds + 1) / 2))
            std::printf ("note: the read of the written set summed to %g\n", (double) total);
        return bench::median (times);
    }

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
    const Cores cores;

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

        // The first block after every filter and gain changed: the update written on the
        // writer's CPU while the audio thread waits, untimed; then that thread's next block,
        // and three more, so that the next round starts from settled filters.
        std::vector<double> firstBlocks, writeWalls;
        for (int round = 0; round < updateRounds; ++round)
        {
            const Filters next (100 + round);
            const double writeStart = juce::Time::getMillisecondCounterHiRes();
            runOn (cores.writer, [&] { ours.write (next); });
            writeWalls.push_back (juce::Time::getMillisecondCounterHiRes() - writeStart);
            const double start = bench::processSeconds();
            ours.process (block);
            firstBlocks.push_back (bench::processSeconds() - start);
            for (int b = 0; b < 3; ++b)
                ours.process (block);
        }
        const double afterUpdate = bench::median (firstBlocks);

        // What the wait alone costs the next block: the writer's CPU busy as long as an
        // update took, writing nothing the blocks read. On a shared machine the waiting
        // core runs other work meanwhile, and its caches no longer hold the engine's.
        const double writeMs = bench::median (writeWalls);
        std::vector<double> afterWaits;
        for (int round = 0; round < updateRounds; ++round)
        {
            runOn (cores.writer, [&]
            {
                const double end = juce::Time::getMillisecondCounterHiRes() + writeMs;
                while (juce::Time::getMillisecondCounterHiRes() < end)
                {
                }
            });
            const double start = bench::processSeconds();
            ours.process (block);
            afterWaits.push_back (bench::processSeconds() - start);
            for (int b = 0; b < 3; ++b)
                ours.process (block);
        }
        const double afterWait = bench::median (afterWaits);

        // One filter set: every slot's spectrum in split form, as the engine's bank holds it.
        const auto setBytes = (size_t) inputCount * outputCount * (size_t) ours.getPartitionFftSize() * sizeof (float);
        const double setRead = readJustWrittenSeconds (setBytes, cores.writer);

        const double blockSeconds = blockSize / (double) rate;
        const auto size = juce::String (blockSize);
        bench::printLine (("mix 64x32 64 taps, block " + size + " (reference: zita-convolver, vector mode)").toRawUTF8(),
                          steady * 1.0e6, reference * 1.0e6, "us");
        std::printf ("real-time factor, block %d: ours %.1f x, reference %.1f x, ratio %.2f\n",
                     blockSize, blockSeconds / steady, blockSeconds / reference, reference / steady);
        bench::printLine (("first block after a full 16x64 filter update, block " + size + " (reference: our steady block)").toRawUTF8(),
                          afterUpdate * 1.0e6, steady * 1.0e6, "us");
        bench::printLine (("first block after a wait as long as the update's (" + juce::String (writeMs, 1) + " ms) without one, block "
                           + size + " (reference: our steady block)").toRawUTF8(),
                          afterWait * 1.0e6, steady * 1.0e6, "us");
        bench::printLine (("reading one filter set's " + juce::String::formatted ("%g", (double) setBytes / (1 << 20)) + " MB just written by another core, block "
                           + size + " (reference: our steady block)").toRawUTF8(),
                          setRead * 1.0e6, steady * 1.0e6, "us");
    }
    return 0;
}
