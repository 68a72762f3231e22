#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>

// A bucket of tokens refilled at a rate up to its burst, full on first use: the bound of
// what a sender may make a receiver do per second. Times are the program clock's (ms).
struct TokenBucket
{
    double tokens = -1.0;
    juce::uint32 last = 0;

    // Takes one token when there is one.
    bool take (double perSecond, double burst, juce::uint32 now)
    {
        if (tokens < 0.0)
            tokens = burst;
        else
            tokens = std::min (burst, tokens + (double) (juce::int32) (now - last) * perSecond / 1000.0);

        last = now;

        if (tokens < 1.0)
            return false;

        tokens -= 1.0;
        return true;
    }
};
