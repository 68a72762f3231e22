#include "RscLockGuards.h"

#include "VornaLog.h"

#include <chrono>
#include <thread>

RetryingTryLock::RetryingTryLock (const juce::CriticalSection& section, int milliseconds) noexcept
    : lock (section)
{
    const auto n = (juce::int64) milliseconds * 1000;
    if (n < 0)
        return;

    // The platform may sleep far longer than one microsecond, so the number of tries
    // alone would overshoot the limit: the deadline ends the tries as well.
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::milliseconds (milliseconds);

    for (juce::int64 i = 0; i <= n; ++i)
    {
        ++tries;

        if (lock.tryEnter())
        {
            entered = true;
            return;
        }

        if (std::chrono::steady_clock::now() - start >= limit)
            return;

        std::this_thread::sleep_for (std::chrono::microseconds (1));
    }
}

ReadLockReleaseGuard::ReadLockReleaseGuard (const RscReadWriteLock& rwLock) noexcept
    : lock (rwLock)
{
    lock.exitRead();
}

ReadLockReleaseGuard::~ReadLockReleaseGuard() noexcept
{
    tryEnterReadLockWithTimeout();
}

void ReadLockReleaseGuard::tryEnterReadLockWithTimeout() noexcept
{
    if (! tryEnterReadWithTimeout (lock, 10000))
        VORNA_LOG_TIMEOUT ("ERROR: ");
}
