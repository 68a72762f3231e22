#pragma once

#include "server/PasswordCheckQueue.h"

#include <atomic>

// The password check thread's clock, standing still from `start` until the test moves it.
struct PasswordCheckTestClock
{
    explicit PasswordCheckTestClock (PasswordCheckQueue& q, juce::uint32 start = 1000000) : queue (q), now (start)
    {
        queue.setClockForTesting ([this] { return now.load(); });
    }

    ~PasswordCheckTestClock() { queue.setClockForTesting ({}); }

    void advance (juce::uint32 ms)
    {
        now += ms;
        queue.wakeUp();
    }

    PasswordCheckQueue& queue;
    std::atomic<juce::uint32> now;
};
