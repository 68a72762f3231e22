#include "BinauralMonitor.h"

#include "messaging/VornaLog.h"

#include <atomic>

namespace
{
    std::atomic<BinauralMonitor*> instance { nullptr };
    juce::CriticalSection creationLock;
    bool createdOnce = false;
    bool creating = false;

    std::atomic<int> engineSampleRate { 48000 };
}

BinauralMonitor* BinauralMonitor::getInstance()
{
    if (auto* engine = instance.load())
        return engine;

    const juce::ScopedLock sl (creationLock);

    if (instance.load() == nullptr && ! createdOnce)
    {
        createdOnce = true;
        if (! creating)
        {
            creating = true;
            instance = new BinauralMonitor();
            creating = false;
        }
    }

    return instance.load();
}

BinauralMonitor::BinauralMonitor() = default;

BinauralMonitor::~BinauralMonitor()
{
    auto* self = this;
    instance.compare_exchange_strong (self, nullptr);
}

void BinauralMonitor::initialise (bool offline)
{
    if (initialised)
        return;

    offlineEditor = offline;

    VornaLog::write ("DEBUG: Initializing HRTF list");
    filterCatalogue = std::make_unique<HrtfCatalogue>();
    filterCatalogue->setSampleRateKHz (48);

    initialised = true;
}

int getEngineSampleRate()
{
    return engineSampleRate;
}

void noteSampleRateChange (int hz)
{
    if (hz == engineSampleRate)
        return;

    VornaLog::write ("INFO: Seems SR changed to " + juce::String (hz));
    engineSampleRate = hz;

    if (auto* engine = instance.load())
        if (auto* catalogue = engine->getHrtfCatalogue())
            catalogue->setSampleRateKHz (juce::roundToInt (hz / 1000.0));
}

namespace
{
    std::atomic<bool> filterResetRequested { false };
}

void requestFilterReset() noexcept { filterResetRequested = true; }
bool isFilterResetRequested() noexcept { return filterResetRequested.load(); }
void clearFilterResetRequest() noexcept { filterResetRequested = false; }
