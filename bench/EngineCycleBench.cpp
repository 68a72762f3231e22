// The engine with 16 mixes x 64 channels, every channel with its place in the mix:
//   - writing a show of that size (buildSettingsXml) against the framework serialising the
//     same document;
//   - reading it (ShowFile::readShowFile: file, parse, checks, applying) and applying the
//     parsed document alone, against a plain parse of the same file;
//   - one filter update with every channel of every mix changed, written through the real
//     CPU convolution engine, against computing the same direction filters directly.
// Median of 7 runs of thread CPU time.
//   ./build-bench/bench/vorna_bench_engine_cycle
#include "BenchSupport.h"
#include "devices/VORNAdeviceConfigVORNAdemoMode.h"
#include "engine/BinauralMonitor.h"
#include "engine/ShowFile.h"
#include "engine/VORNA_drumel_CPU.h"
#include "messaging/VornaTime.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace
{
    // Sixteen mixes of 64 inputs make 1024 channel elements in a show, and 32 outputs for the
    // convolution engine, two per mix. `runs` is the first argument of every timing below, so ours
    // and reference are sampled equally often.
    constexpr int mixes = 16, inputs = 64, runs = 7;

    // Overrides only the two sizes; everything else stays as the demo configuration has it.
    struct BenchConfig : public VORNAdeviceConfigVORNAdemoMode
    {
        int getNumberOfUsers() override  { return mixes; }
        int getNumberOfInputs() override { return inputs; }
    };

    // Swallows what the framework and the engine log, so no log output mixes with the figures. The
    // bench's own errors go to stderr directly and still appear.
    class QuietLogger : public juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    // Counts the element itself and then recurses, so channel elements are found at any depth
    // without knowing the layout of the show. A tree without them gives 0.
    int countChannelElements (const juce::XmlElement& root)
    {
        int count = root.hasTagName ("ChannelSettings") ? 1 : 0;
        for (auto* child : root.getChildIterator())
            count += countChannelElements (*child);
        return count;
    }

    bool benchShow (BinauralMonitor& engine)
    {
        ShowFile show (engine.getUserList(), engine.getStateLock());
        show.setPausesEnabled (false);

        juce::XmlElement root (ShowFile::rootTag);
        show.buildSettingsXml (100, root);
        const int elements = countChannelElements (root);
        std::printf ("show: %d channel elements (%d x %d)\n", elements, mixes, inputs);
        // Checked before anything is timed: a show with fewer than 16 x 64 = 1024 channels would
        // give good figures for less work.
        if (elements != mixes * inputs)
        {
            std::fprintf (stderr, "ERROR: the show does not hold every channel\n");
            return false;
        }

        const auto text = ShowFile::toText (root);
        const auto file = juce::File::createTempFile (".VORNAshow");
        if (! ShowFile::writeShowFile (*text, file, false, {}))
            return false;

        // Each call starts from an empty root, so it builds one whole document and leaves `root`,
        // which the serialising reference writes out, as it is.
        const auto build = bench::secondsPerCall (runs, 3, [&]
        {
            juce::XmlElement document (ShowFile::rootTag);
            show.buildSettingsXml (100, document);
        });
        const auto serialise = bench::secondsPerCall (runs, 3, [&] { juce::ignoreUnused (ShowFile::toText (root)); });

        // One failure in any call keeps this false. The call stands left of `&&` on purpose: the
        // other way round, short-circuiting would skip the work after a failure and time nothing.
        bool loaded = true;
        const auto read = bench::secondsPerCall (runs, 3, [&]
        {
            loaded = show.readShowFile (file.getFullPathName(), {}, {}, engine.getDeviceConfig()) && loaded;
        });
        // Parsed once outside the timing, so the next figure holds the applying alone; each call
        // applies this same tree.
        const auto parsed = juce::parseXML (file);
        const auto apply = bench::secondsPerCall (runs, 3, [&]
        {
            loaded = show.applySettingsXml (parsed.get(), {}, engine.getDeviceConfig()) && loaded;
        });
        // The discarded document is released inside the call, so the reference includes freeing
        // the tree.
        const auto parse = bench::secondsPerCall (runs, 3, [&] { juce::ignoreUnused (juce::parseXML (file)); });
        file.deleteFile();

        if (! loaded)
        {
            std::fprintf (stderr, "ERROR: the show was not loaded\n");
            return false;
        }

        bench::printLine ("show 16x64 write (buildSettingsXml; reference: the framework serialising that document)",
                          build * 1.0e3, serialise * 1.0e3, "ms");
        bench::printLine ("show 16x64 load (readShowFile of the plain file; reference: parsing the file)",
                          read * 1.0e3, parse * 1.0e3, "ms");
        bench::printLine ("show 16x64 apply (applySettingsXml of the parsed document; reference: parsing the file)",
                          apply * 1.0e3, parse * 1.0e3, "ms");
        return true;
    }

    // Compares the engine's whole filter update with the bare filter computation for the same
    // channels. Returns false without printing figures when the CPU convolution engine is absent
    // or has the wrong size.
    bool benchFilterUpdate (BinauralMonitor& engine)
    {
        // The CPU engine as the audio device starts it: the host's sizes, loaded and running.
        auto* host = engine.getConvolver();
        // A missing host and a processor of another type both end as null, and so in the same
        // error below.
        auto* cpu = host != nullptr ? dynamic_cast<VORNA_drumel_CPU*> (host->getProcessor()) : nullptr;
        if (cpu == nullptr)
        {
            std::fprintf (stderr, "ERROR: the engine runs no CPU convolution engine\n");
            return false;
        }
        cpu->switchPlaybackFiles ("ipodBench", false);
        cpu->initialise (inputs, 2 * mixes, 128, 48000);
        cpu->setRunning (true);
        // Read back after the start, since an engine of another size would not take the filters of
        // all 16 mixes.
        if (cpu->getNumberOfInputs() != inputs || cpu->getNumberOfOutputs() != 2 * mixes)
        {
            std::fprintf (stderr, "ERROR: the CPU engine has %d inputs and %d outputs\n", cpu->getNumberOfInputs(), cpu->getNumberOfOutputs());
            return false;
        }

        auto& list = engine.getUserList();
        BinauralMonitor::TimingList timings;
        const auto ours = bench::secondsPerCall (runs, 2, [&]
        {
            // Marked again inside every call, so each one begins with every channel changed
            // whatever the previous update left. The cost of marking is therefore part of our
            // figure.
            for (int i = 0; i < list.size(); ++i)
                list.getUser (i)->setChangedRecursive (true);

            for (int i = 0; i < list.size(); ++i)
                engine.updateUserFilters (list.getUser (i), engine.getHrtfCatalogue(), false, timings,
                                          VornaTime::getMillisecondCounter());
        });

        auto* catalogue = engine.getHrtfCatalogue();
        // Allocated once outside the timing and reused for every channel; the reference keeps no
        // results.
        std::vector<float> first (130), second (130);
        const auto reference = bench::secondsPerCall (runs, 2, [&]
        {
            for (int i = 0; i < list.size(); ++i)
            {
                auto* user = list.getUser (i);
                auto& channels = user->getChannelSettingsList();

                // Direction and filter are computed for each channel as it stands, with no change
                // flags consulted and nothing handed to the convolution engine.
                for (int c = 0; c < channels.size(); ++c)
                {
                    auto* channel = channels.getChannel (c);
                    const auto direction = channel->computeRelativeDirection (user->getTrackerOrientation(), true, user->getMode());
                    catalogue->getFilterFor (*user, *channel, user->getMode(), true)
                        ->getFilterForDirection (direction.azimuth, direction.elevation, first.data(), second.data());
                }
            }
        });

        bench::printLine ("filter update 16x64, every channel changed, into the CPU convolution engine (reference: the direction filters alone)",
                          ours * 1.0e3, reference * 1.0e3, "ms");
        return true;
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    QuietLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);

    auto engine = std::make_unique<BinauralMonitor>();
    // The configuration goes in before `initialise`, so the engine is set up with the bench's 16
    // mixes and 64 inputs.
    engine->setDeviceConfig (std::make_unique<BenchConfig>());
    engine->initialise (false);

    auto& list = engine->getUserList();
    for (int i = 0; i < list.size(); ++i)
    {
        auto& channels = list.getUser (i)->getChannelSettingsList();
        for (int c = 0; c < channels.size(); ++c)
        {
            auto* channel = channels.getChannel (c);
            // Zero-based place in the mix: input channel 1 gets index 0.
            channel->setIndex (channel->getInputChannel() - 1);
            channel->setChannelName ({});
            channel->setVisible (true);
            // Falls by a quarter dB per channel, from 0 dB at the first to -15.75 dB at the 64th.
            channel->setChannelGainDb (-0.25f * (float) c);
            // Steps of 11 degrees wrapped into -180 to 179: channel 0 lies at -180, channel 33 at
            // 363 % 360 - 180 = -177. As 11 and 360 share no factor, no two of the 64 channels
            // share an azimuth.
            channel->setAzimuth ((float) (c * 11 % 360) - 180.0f);
        }
    }

    // The filter update runs only if the show part succeeded, and works on the user list that part
    // has just loaded its show into.
    const bool ok = benchShow (*engine) && benchFilterUpdate (*engine);
    // Destroyed while the quiet logger is still current, so shutdown messages are swallowed too.
    // The logger is then unset before `quiet` goes out of scope, because the framework keeps only
    // a pointer to it.
    engine.reset();
    juce::Logger::setCurrentLogger (nullptr);
    return ok ? 0 : 1;
}
