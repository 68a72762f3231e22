#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

class Convolver;
class RandomMetersConvolver;
class RscOSCDeviceListAdvanced;

// The engine's meter thread "MeterUpdates": every interval it has the device list send
// the meters read from the meter source (the engine's convolution host) to the clients,
// or, while random meters are on, those of a random meter source it creates on first use.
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

    void setRandomMeters (bool on) noexcept { randomMeters = on; }
    bool isRandomMeters() const noexcept { return randomMeters.load(); }

    // The source the next pass reads: the random one while random meters are on (created
    // here when missing; called from the meter thread only), else the engine's.
    Convolver* getPassMeterSource();

    // Stops the thread allowing 1000 ms.
    void stop();

    void run() override;

private:
    std::atomic<RscOSCDeviceListAdvanced*> deviceList;
    std::atomic<Convolver*> meterSource { nullptr };
    std::atomic<int> interval;
    std::atomic<bool> randomMeters { false };
    std::unique_ptr<RandomMetersConvolver> randomSource;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterUpdater)
};
