#pragma once

#include "OscPacket.h"
#include "RscCriticalSection.h"

#include <juce_core/juce_core.h>

// Measures order and loss of one burst of numbered test messages (position, burst size)
// arriving at a receive server, and logs one report line when the burst has ended.
class VornaOscMeasure : public juce::HighResolutionTimer
{
public:
    explicit VornaOscMeasure (const juce::String& name);
    ~VornaOscMeasure() override;

    // Registers one received test message: first argument its position (1-based), second
    // the burst size. Packets with a burst size outside 1..maxBurstSize or a position
    // outside 1..burst size are ignored.
    void addTestPacket (const oscpkt::Message& message);

    // Reports a burst once 2000 ms have passed since its last message, then starts afresh.
    void hiResTimerCallback() override;

    static constexpr int maxBurstSize = 1000000;

private:
    const juce::String name;
    RscCriticalSection flagsLock;
    juce::Array<bool> receivedFlags;
    int burstSize = 0;
    juce::uint32 firstArrival = 0, lastArrival = 0;
    int receivedCount = 0;
    int lastPosition = 0;
    bool inOrder = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornaOscMeasure)
};
