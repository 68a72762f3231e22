// Meter frames per second through a window: 128 inputs and 64 outputs packed as the
// engine sends them every 75 ms (both blocks, four levels to an int32, the input frame's
// trailing flag), through the receive server, the decoding job, the "GUI-OSC" worker, the
// dispatcher and the decoder into the meter store, against liblo's lo_server receiving
// the same datagrams into a method that does nothing. Frames go out in windows, each waited
// for, so that no receiver is measured by what its socket drops.
//
// Run inside the loopback-only namespace:
//   unshare -rn sh -c 'ip link set lo up; ./build-bench/bench/vorna_bench_meter_frames [frames]'

#include "LibloReceiver.h"
#include "WindowBenchSupport.h"

#include <atomic>
#include <cstdio>
#include <vector>

namespace
{
    constexpr int windowPort = 10596, referencePort = 10597;
    constexpr int burst = 100;

    oscpkt::Message makeFrame (const char* address, int count, bool withFlag, int seed)
    {
        oscpkt::Message m (address);
        for (int block = 0; block < 2; ++block)
        {
            m.pushInt32 (count);
            for (int i = 0; i < (count + 3) / 4; ++i)
            {
                std::uint32_t packed = 0;
                for (int k = 0; k < 4; ++k)
                    packed |= (std::uint32_t) ((seed + 7 * (4 * i + k)) % 120) << (8 * k);
                m.pushInt32 ((std::int32_t) packed);
            }
        }
        if (withFlag)
            m.pushBool (true);
        return m;
    }

    std::vector<std::vector<char>> makeDatagrams()
    {
        std::vector<std::vector<char>> datagrams;
        for (int seed = 0; seed < 8; ++seed)
        {
            datagrams.push_back (makeFrame ("/VORNAgorvel/user/InputMeters", 128, true, seed).serialise());
            datagrams.push_back (makeFrame ("/VORNAgorvel/user/OutputMeters", 64, false, seed).serialise());
        }
        return datagrams;
    }

    double measure (int port, int total, const std::atomic<int>& received)
    {
        return bench::measureDatagramRate (port, total, burst, received, makeDatagrams());
    }
}

int main (int argc, char** argv)
{
    const int total = argc > 1 ? juce::jmax (burst, atoi (argv[1])) : 50000;

    juce::ScopedJuceInitialiser_GUI juce;
    bench::NullLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);

    double ours = 0, reference = 0;
    float stored = 0.0f;
    {
        bench::CountingWindow window (windowPort);
        // The frames come from this machine's engine, the window's processor.
        window.getConnection().setTarget (juce::IPAddress ("127.0.0.1"), 10499);
        measure (windowPort, burst * 5, window.count);
        ours = measure (windowPort, total, window.count);
        stored = window.getChannelLevel (128);
    }
    {
        LibloReceiver receiver (referencePort);
        measure (referencePort, burst * 5, receiver.count);
        reference = measure (referencePort, total, receiver.count);
    }

    juce::Logger::setCurrentLogger (nullptr);
    if (stored <= MainVORNAappComponent::unknownLevelDb)
        std::fprintf (stderr, "no frame reached the meter store\n");

    std::printf ("meter_frames_rate: ours %.0f frames/s, reference %.0f frames/s, ratio %.3f\n", ours, reference,
                 reference > 0 ? ours / reference : 0.0);
    return stored > MainVORNAappComponent::unknownLevelDb ? 0 : 1;
}
