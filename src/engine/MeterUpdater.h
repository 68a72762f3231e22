#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

class Convolver;
class RscOSCDeviceListAdvanced;

// The engine's meter thread "MeterUpdates": every interval it has the device list send
// the meters read from the meter source (the engine's convolution host) to the clients.
class MeterUpdater : public juce::Thread
{
public:
    MeterUpdater (RscOSCDeviceListAdvanced* deviceList, int intervalMs);
    ~MeterUpdater() override;

    // Logs the start, stores the interval and starts the thread at priority 1 (or sets
    // that priority when it already runs).
    void start (int intervalMs);
    void setInterval (int ms) noexcept { interval = juce::jmax (1, ms); }
    int getInterval() const noexcept { return interval.load(); }

    void setConvolver (Convolver* source) noexcept { meterSource = source; }
    Convolver* getConvolver() const noexcept { return meterSource.load(); }

    void setDeviceList (RscOSCDeviceListAdvanced* list) noexcept { deviceList = list; }

    // Stops the thread allowing 1000 ms.
    void stop();

    void run() override;

private:
    std::atomic<RscOSCDeviceListAdvanced*> deviceList;
    std::atomic<Convolver*> meterSource { nullptr };
    std::atomic<int> interval;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterUpdater)
};
