// A show of 16 mixes x 64 channels saved as the engine saves it (ShowFile::writeShowFile,
// plain and compressed: chunks, progress, the short pause per chunk, the partial file moved
// over the show), against writing the same bytes to a file in one go. Median of 7 runs of
// wall time, since the save's pauses are part of what a user waits for; the goal is well
// under a second.
//   ./build-bench/bench/vorna_bench_show_save
#include "BenchSupport.h"
#include "engine/ShowFile.h"
#include "model/RscUserList.h"

#include <juce_core/juce_core.h>

namespace
{
    constexpr int mixes = 16, channels = 64, runs = 7;

    double wallSeconds() { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }
}

int main()
{
    RscUserList list;
    list.setChannelAndMixCount (channels, mixes);
    for (auto* user : list)
        for (int i = 1; i <= channels; ++i)
            if (auto* channel = user->getChannelSettingsList().getChannelByNumber (i))
                channel->setChannelGainDb (-0.5f * (float) i);

    RscCriticalSection lock;
    ShowFile show (list, lock);
    auto text = show.writeSettingsText (100);
    if (text == nullptr)
    {
        std::fprintf (stderr, "ERROR: the show text was not written\n");
        return 1;
    }
    std::printf ("show: %d x %d channels, %d bytes\n", mixes, channels, (int) text->getDataSize());

    const juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    const auto target = folder.getFile().getChildFile ("Bench.VORNAshow");

    const auto reference = bench::secondsPerCall (runs, 1, [&]
    {
        target.replaceWithData (text->getData(), text->getDataSize());
    }, wallSeconds);

    for (const bool compress : { false, true })
    {
        const auto ours = bench::secondsPerCall (runs, 1, [&]
        {
            ShowFile::writeShowFile (*text, target, compress, {});
        }, wallSeconds);
        bench::printLine (compress ? "show save compressed" : "show save plain", ours * 1000.0, reference * 1000.0, "ms");
    }

    folder.getFile().deleteRecursively();
    return 0;
}
