/*
 * Caches the process's memory figure and notes the time of the last user interaction, both in
 * atomics so that threads can share them without a lock.
 */
#include "ProcessFigures.h"

#include "VornaTime.h"
#include "platform/ProcessMemory.h"

#include <atomic>

namespace
{
    constexpr juce::uint32 workingSetCacheMs = 500;
    constexpr juce::uint32 idleAfterMs = 120000;

    std::atomic<bool> workingSetMeasured { false };
    std::atomic<juce::uint32> workingSetMeasuredAt { 0 };
    std::atomic<float> workingSetMegabytes { 0.0f };

    std::atomic<juce::uint32> lastUserActivity { 0 };
}

float getWorkingSetMegabytes()
{
    return getWorkingSetMegabytes (VornaTime::getMillisecondCounter());
}

float getWorkingSetMegabytes (juce::uint32 now)
{
    // The unsigned difference survives a counter wrap: 4294967196 to 100 is 200 ms.
    if (workingSetMeasured.load() && now - workingSetMeasuredAt.load() <= workingSetCacheMs)
        return workingSetMegabytes.load();

    const auto megabytes = (float) VornaPlatform::getWorkingSetBytes() / 1048576.0f;
    workingSetMegabytes.store (megabytes);
    workingSetMeasuredAt.store (now);
    // Set last, so that whoever sees the flag also finds a stored value and time.
    workingSetMeasured.store (true);
    return megabytes;
}

bool isUserIdle()
{
    const auto now = VornaTime::getMillisecondCounter();
    auto last = lastUserActivity.load();

    // A noted time ahead of the clock is pulled back to now, which restarts the idle period.
    if (last > now)
    {
        last = now;
        lastUserActivity.store (now);
    }

    return last + idleAfterMs < now;
}

void setLastUserActivityTime (juce::uint32 counterMs) noexcept
{
    lastUserActivity.store (counterMs);
}

juce::uint32 getLastUserActivityTime() noexcept
{
    return lastUserActivity.load();
}
