#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

class BinauralMonitor;

// The engine's autosave thread "AutoSaves": every interval it asks the engine to save
// when something changed.
class AutoSaver : public juce::Thread
{
public:
    AutoSaver (BinauralMonitor* engine, int intervalMs);
    ~AutoSaver() override;

    // Logs the start, stores the interval and starts the thread at priority 1 (or sets
    // that priority when it already runs).
    void start (int intervalMs);
    int getInterval() const noexcept { return interval.load(); }

    // Ends the wait at once and stops the thread allowing 1000 ms.
    void stop();

    void run() override;

private:
    BinauralMonitor* const engine;
    std::atomic<int> interval;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoSaver)
};
