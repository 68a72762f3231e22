#include "VornaTime.h"

#include "platform/MillisecondClock.h"

#include <atomic>

namespace
{
    // What every reading of the clock reads, apart from the copy it stores when the clock
    // moved on, so that the store does not make the others' line bounce.
    struct alignas (64) TestClock
    {
        std::atomic<juce::uint32> testOffset { 0 };
        std::atomic<bool> frozen { false };
        std::atomic<juce::uint32> frozenAt { 0 };
        std::atomic<juce::int64> frozenWallAt { 0 };
    };

    TestClock testClock;
    alignas (64) std::atomic<juce::uint32> cachedCounter { 0 };

    auto& testOffset = testClock.testOffset;
    auto& frozen = testClock.frozen;
    auto& frozenAt = testClock.frozenAt;
    auto& frozenWallAt = testClock.frozenWallAt;

    juce::uint32 baseCounter() noexcept
    {
        return frozen.load() ? frozenAt.load() : VornaPlatform::getMillisecondCounter();
    }
}

juce::uint32 VornaTime::getMillisecondCounter() noexcept
{
    const auto now = baseCounter() + testOffset.load();

    // Stored only when it moved on: a store from every caller's thread would bounce the
    // value's cache line between them.
    if (cachedCounter.load (std::memory_order_relaxed) != now)
        cachedCounter.store (now);

    return now;
}

juce::int64 VornaTime::currentTimeMillis() noexcept
{
    const auto wall = frozen.load() ? frozenWallAt.load() : juce::Time::currentTimeMillis();
    return wall + (juce::int64) testOffset.load();
}

juce::uint32 VornaTime::getApproximateMillisecondCounter() noexcept
{
    const auto cached = cachedCounter.load();
    return cached != 0 ? cached : getMillisecondCounter();
}

void VornaTime::advanceForTesting (juce::uint32 milliseconds) noexcept
{
    testOffset += milliseconds;
    cachedCounter.store (baseCounter() + testOffset.load());
}

void VornaTime::resetTestOffset() noexcept
{
    testOffset.store (0);
    cachedCounter.store (baseCounter());
}

juce::uint32 VornaTime::getTestOffset() noexcept
{
    return testOffset.load();
}

void VornaTime::freezeForTesting (bool shouldFreeze) noexcept
{
    if (shouldFreeze)
    {
        frozenAt.store (VornaPlatform::getMillisecondCounter());
        frozenWallAt.store (juce::Time::currentTimeMillis());
    }

    frozen.store (shouldFreeze);
}

bool VornaTime::waitFor (int milliseconds)
{
    constexpr int stepMs = 5;
    const auto start = getMillisecondCounter();

    for (;;)
    {
        const auto waited = (juce::int32) (getMillisecondCounter() - start);
        if (waited >= milliseconds)
            return true;

        if (juce::Thread::currentThreadShouldExit())
            return false;

        juce::Thread::sleep (juce::jlimit (1, stepMs, milliseconds - waited));
    }
}
