#pragma once

#include "HrtfCatalogue.h"

#include <juce_core/juce_core.h>

#include <memory>

// The mixing engine, one per process.
//
// For now only the part that the filter catalogue needs: creation, the one-time
// initialisation that builds the catalogue, and the engine's sample rate. The running
// engine (threads, receive server, show, convolution host) fills in the rest.
class BinauralMonitor
{
public:
    // Created on the first call; none while it is being constructed and after it was deleted.
    static BinauralMonitor* getInstance();

    BinauralMonitor();
    ~BinauralMonitor();

    // Builds the filter catalogue at 48 kHz; runs only while the engine is not initialised.
    void initialise (bool offlineEditor);

    HrtfCatalogue* getHrtfCatalogue() const noexcept { return filterCatalogue.get(); }

private:
    bool offlineEditor = false;
    bool initialised = false;
    std::unique_ptr<HrtfCatalogue> filterCatalogue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BinauralMonitor)
};

// The engine's audio rate in Hz: 48000 at program start, changed by noteSampleRateChange.
int getEngineSampleRate();

// Called when the rate of the unit's audio becomes known: stores it, logs the change and
// sets the engine's filter catalogue to 44 or 48 kHz.
void noteSampleRateChange (int hz);

// The process-wide filter-reset request: set when the shared audio device changes, so that
// the engine's next filter cycle recomputes and resends every filter and equaliser.
void requestFilterReset() noexcept;
bool isFilterResetRequested() noexcept;
void clearFilterResetRequest() noexcept;
