// The engine with 16 mixes x 64 channels: loading and applying a show of that size, and one
// filter update with every channel of every mix changed.
//   ./build-bench/bench/vorna_bench_engine_cycle
// References: a plain parse of the same show file, and the direction filters of the same
// channels computed directly from the catalogue (the least work one update must do).
#include "devices/VORNAdeviceConfigVORNAdemoMode.h"
#include "engine/BinauralMonitor.h"
#include "engine/ShowFile.h"
#include "messaging/VornaTime.h"

#include <juce_core/juce_core.h>

#include <iostream>
#include <vector>

namespace
{
    constexpr int mixes = 16, inputs = 64, rounds = 20;

    struct BenchConfig : public VORNAdeviceConfigVORNAdemoMode
    {
        int getNumberOfUsers() override  { return mixes; }
        int getNumberOfInputs() override { return inputs; }
    };

    // A ready signal processor that takes every filter at once.
    struct NullConvolver : public Convolver
    {
        bool isReady() override    { return true; }
        bool isDSPReset() override { return true; }
        bool setFilters (int, int, float, float, const float*, float, float, const float*) override { return true; }
        void flushFilterForMix (int) override {}
        int getNumberOfAvailableOutputIIRs() override { return 4; }
        bool write_output_IIR (int, int, const float*) override { return true; }
    };

    void printLine (const char* name, double ours, double reference)
    {
        std::cout << name << ": ours " << ours << " ms, reference " << reference << " ms, ratio "
                  << (reference > 0.0 ? ours / reference : 0.0) << std::endl;
    }

    template <typename Work>
    double averageMs (Work&& work)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        for (int r = 0; r < rounds; ++r)
            work();
        return (juce::Time::getMillisecondCounterHiRes() - start) / rounds;
    }

    void benchShowLoad (BinauralMonitor& engine)
    {
        ShowFile show (engine.getUserList(), engine.getStateLock());
        show.setPausesEnabled (false);

        juce::XmlElement root (ShowFile::rootTag);
        show.buildSettingsXml (100, root);
        const auto text = ShowFile::toText (root);

        const auto file = juce::File::createTempFile (".VORNAshow");
        show.writeShowFile (*text, file, false, {});

        const auto ours = averageMs ([&] { show.readShowFile (file.getFullPathName(), {}, {}, engine.getDeviceConfig()); });
        const auto reference = averageMs ([&] { auto parsed = juce::parseXML (file); juce::ignoreUnused (parsed); });
        file.deleteFile();

        printLine ("show load 16x64", ours, reference);
    }

    void benchFilterUpdate (BinauralMonitor& engine)
    {
        auto& list = engine.getUserList();
        BinauralMonitor::TimingList timings;

        const auto ours = averageMs ([&]
        {
            for (int i = 0; i < list.size(); ++i)
                list.getUser (i)->setChangedRecursive (true);

            for (int i = 0; i < list.size(); ++i)
                engine.updateUserFilters (list.getUser (i), engine.getHrtfCatalogue(), false, timings,
                                          VornaTime::getMillisecondCounter());
        });

        auto* catalogue = engine.getHrtfCatalogue();
        std::vector<float> first (130), second (130);
        const auto reference = averageMs ([&]
        {
            for (int i = 0; i < list.size(); ++i)
            {
                auto* user = list.getUser (i);
                auto& channels = user->getChannelSettingsList();

                for (int c = 0; c < channels.size(); ++c)
                {
                    auto* channel = channels.getChannel (c);
                    const auto direction = channel->computeRelativeDirection (user->getTrackerOrientation(), true, user->getMode());
                    catalogue->getFilterFor (*user, *channel, user->getMode(), true)
                        ->getFilterForDirection (direction.azimuth, direction.elevation, first.data(), second.data());
                }
            }
        });

        printLine ("filter update 16x64, every channel changed", ours, reference);
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;

    auto engine = std::make_unique<BinauralMonitor>();
    engine->setDeviceConfig (std::make_unique<BenchConfig>());
    engine->initialise (true);
    engine->setConvolverForTesting (std::make_unique<NullConvolver>());

    auto& list = engine->getUserList();
    for (int i = 0; i < list.size(); ++i)
    {
        auto& channels = list.getUser (i)->getChannelSettingsList();
        for (int c = 0; c < channels.size(); ++c)
        {
            auto* channel = channels.getChannel (c);
            channel->setChannelName ({});
            channel->setVisible (true);
            channel->setChannelGainDb (-0.25f * (float) c);
            channel->setAzimuth ((float) (c * 11 % 360) - 180.0f);
        }
    }

    benchShowLoad (*engine);
    benchFilterUpdate (*engine);

    engine.reset();
    return 0;
}
