#pragma once

#include <juce_core/juce_core.h>

// The program-wide millisecond clock. Everything that measures ages, time-outs and
// schedules reads it here, so that tests can move time forward without waiting.
namespace VornaTime
{
    // The framework's 32-bit millisecond counter plus the test offset; also refreshes
    // the cached copy.
    juce::uint32 getMillisecondCounter() noexcept;

    // Milliseconds from now until deadline on the wrapping 32-bit counter, negative once the
    // deadline has passed; right while the two lie less than 2^31 ms (24 days) apart, also
    // across the counter's wrap.
    inline int millisecondsUntil (juce::uint32 deadline, juce::uint32 now) noexcept
    {
        return (int) (juce::int32) (deadline - now);
    }

    // The longest time limit a timed wait honours (the reach of millisecondsUntil).
    constexpr juce::uint32 longestWaitMs = 0x7fffffffu;

    // The last reading of getMillisecondCounter (read afresh when there is none yet).
    juce::uint32 getApproximateMillisecondCounter() noexcept;

    // Wall-clock milliseconds since 1970 plus the test offset; stands still while the clock
    // is frozen. Ages measured against stored wall-clock stamps read it here.
    juce::int64 currentTimeMillis() noexcept;

    // Moves the clock forward (tests only); the offset stays until reset.
    void advanceForTesting (juce::uint32 milliseconds) noexcept;
    void resetTestOffset() noexcept;

    // Stops the clock at its current reading (tests only): time then moves only through
    // advanceForTesting. Nothing that waits on a timed lock may run while it is frozen.
    void freezeForTesting (bool shouldFreeze) noexcept;
    juce::uint32 getTestOffset() noexcept;

    // Waits until this clock has moved on by the milliseconds (real time passing, or a test
    // moving it), looking at it every few milliseconds; false when the calling framework
    // thread was asked to exit first.
    bool waitFor (int milliseconds);
}
