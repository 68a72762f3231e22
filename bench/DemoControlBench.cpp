// The demo bar's construction, which scans the program's and the documents folders on the
// message thread: a documents folder of 20,000 files in nested folders (a quarter of them
// audio files of 500 song names), against the framework's bare recursive scan of the same
// folder for the same patterns. Wall time, median of runs, warm file-system cache.
//
// Run on a display:
//   unshare -rn sh -c 'ip link set lo up; tools/run-with-xvfb.sh ./build-bench/bench/vorna_bench_demo_control'

#include "BenchSupport.h"
#include "client/OscMsgSenderAdvanced.h"
#include "gui/presets/DemoControl.h"

#include <juce_events/juce_events.h>

namespace
{
    class QuietLogger : public juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    // 20 folders of 10 folders of 100 files each.
    void makeDocuments (const juce::File& root)
    {
        int n = 0;
        for (int a = 0; a < 20; ++a)
            for (int b = 0; b < 10; ++b)
            {
                auto folder = root.getChildFile ("set" + juce::String (a)).getChildFile ("take" + juce::String (b));
                folder.createDirectory();
                for (int c = 0; c < 100; ++c, ++n)
                {
                    const auto name = n % 4 == 0 ? "Song" + juce::String ((n / 4) % 500) + "-stem" + juce::String (c)
                                                       + (n % 8 == 0 ? ".wav" : ".mp3")
                                                 : "note" + juce::String (n) + ".txt";
                    folder.getChildFile (name).create();
                }
            }
    }

    double wallMsPerCall (int runs, const std::function<void()>& work)
    {
        std::vector<double> times;
        for (int r = 0; r < runs; ++r)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            work();
            times.push_back (juce::Time::getMillisecondCounterHiRes() - start);
        }
        return bench::median (times);
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    QuietLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);

    juce::TemporaryFile tempRoot;
    const auto root = tempRoot.getFile();
    const auto program = root.getChildFile ("program");
    const auto documents = root.getChildFile ("Documents");
    program.createDirectory();
    makeDocuments (documents);
    DemoControl::setSearchFoldersForTesting (program, documents);

    int songs = 0;
    {
        OscMsgSenderAdvanced connection;
        const double ours = wallMsPerCall (7, [&]
        {
            DemoControl bar (nullptr, &connection);
            songs = bar.getSongChooser().getNumItems();
        });

        int found = 0;
        const double reference = wallMsPerCall (7, [&]
        {
            found = 0;
            for (const auto& entry : juce::RangedDirectoryIterator (documents, true, "*.mp3;*.wav", juce::File::findFiles))
                found += entry.getFile().exists() ? 1 : 0;
        });

        bench::printLine ("demo_bar_construction_20000_files", ours, reference, "ms");
        std::printf ("songs listed: %d, audio files found by the bare scan: %d\n", songs, found);
    }

    DemoControl::setSearchFoldersForTesting ({}, {});
    root.deleteRecursively();
    juce::Logger::setCurrentLogger (nullptr);
    return 0;
}
