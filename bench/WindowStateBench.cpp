// Message-thread time of one timer-1 tick of a window that applies a 50-entry status update
// and a 32-mix user list (the mix of output 1 bound), against the framework's bare parse of
// the same two texts. Median of 7 runs of thread CPU time. Opens a UDP socket: run it in
// the loopback-only namespace.
//   ./build-bench/bench/vorna_bench_window_state
#include "BenchSupport.h"
#include "gui/app/MainVORNAappComponent.h"
#include "model/RscUserList.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    constexpr int mixes = 32, channels = 64, entries = 50, runs = 7, calls = 5;

    juce::String makeStatusText()
    {
        juce::XmlElement update ("VORNA:gorvel");
        auto* status = update.createNewChildElement ("Status");
        for (int i = 0; i < entries; ++i)
        {
            auto* entry = status->createNewChildElement ("Entry");
            entry->setAttribute ("Name", "Part" + juce::String (i));
            entry->setAttribute ("Value", i);
            entry->setAttribute ("Text", "state of part " + juce::String (i));
        }
        update.createNewChildElement ("Settings")->setAttribute ("LogLevel", 3);
        return update.toString();
    }

    juce::String makeUserListText()
    {
        RscUserList source;
        source.setChannelAndMixCount (channels, mixes);
        juce::XmlElement document ("BinauralMonitorSettings");
        source.writeToXml (&document, 100);
        return document.toString();
    }
}

int main()
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const auto statusText = makeStatusText();
    const auto userListText = makeUserListText();

    MainVORNAappComponent window (false, 9700);
    for (int id : { 1, 2, 3, 10 })
        window.stopTimer (id);
    window.getConnection().setTarget (juce::IPAddress ("127.0.0.2"), 10499);

    using Q = MainVORNAappComponent::StateQueue;
    bool applied = true;
    const auto tick = bench::secondsPerCall (runs, calls, [&]
    {
        applied = window.queueDeviceState (Q::statusUpdates, juce::parseXML (statusText)) && applied;
        applied = window.queueDeviceState (Q::userLists, juce::parseXML (userListText)) && applied;
        applied = window.applyQueuedDeviceState() && applied;
    });
    const auto parse = bench::secondsPerCall (runs, calls, [&]
    {
        juce::ignoreUnused (juce::parseXML (statusText), juce::parseXML (userListText));
    });

    const auto* status = window.getStatusTree().getChildByName ("Status");
    if (! applied || status == nullptr || status->getNumChildElements() != entries
        || window.getConnection().getUserList().getUserForMix (mixes) == nullptr)
    {
        std::fprintf (stderr, "ERROR: the tick did not apply the queued state\n");
        return 1;
    }

    bench::printLine ("window timer-1 tick, 50-entry status and 32x64 user list (reference: parsing both texts)",
                      tick * 1.0e3, parse * 1.0e3, "ms");
    return 0;
}
