#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

// The interface test's shared 48-bit generator (multiplier 0x5DEECE66D, increment 11),
// seeded from the millisecond clock on first use: the upper 32 of its 48 bits.
inline juce::uint32 nextTestRandom()
{
    static std::atomic<juce::uint64> state { 0 };
    static std::once_flag seeded;
    std::call_once (seeded, [] { state = (juce::uint64) juce::Time::currentTimeMillis(); });

    auto current = state.load();
    juce::uint64 next;
    do
        next = (current * 0x5DEECE66DULL + 11) & ((1ULL << 48) - 1);
    while (! state.compare_exchange_weak (current, next));

    return (juce::uint32) (next >> 16);
}

// A child index picked by the generator: its fraction of 2^32 times (count - 1), truncated.
inline int pickTestChildIndex (int count)
{
    return (int) ((double) nextTestRandom() / 4294967296.0 * (double) juce::jmax (0, count - 1));
}
