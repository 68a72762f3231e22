#pragma once

#include "RscCriticalSection.h"
#include "RscReadWriteLock.h"

// Scoped guards that try a lock for a bounded time, tell their holder whether they got
// it, and release exactly what they took. They never log by themselves (except
// ReadLockReleaseGuard, whose failure has no holder to report it): a holder whose guard
// did not enter logs one line with VORNA_LOG_TIMEOUT and skips its work.

class RscLockTryGuard
{
public:
    RscLockTryGuard (const RscCriticalSection& section, juce::uint32 milliseconds) noexcept
        : lock (section), entered (section.tryEnterWithTimeout (milliseconds)) {}

    // Leaving signals the release event; a guard that did not enter still signals it, so
    // that a concurrent waiter is not left sleeping.
    ~RscLockTryGuard() noexcept
    {
        if (entered)
            lock.exit();
        else
            lock.signalRelease();
    }

    bool isEntered() const noexcept { return entered; }

private:
    const RscCriticalSection& lock;
    const bool entered;

    JUCE_DECLARE_NON_COPYABLE (RscLockTryGuard)
};

namespace RscLockGuardDetail
{
    // Holds what a reader/writer try took and releases it at the end of the scope.
    template <void (RscReadWriteLock::*release)() const noexcept>
    class ScopedHold
    {
    public:
        ScopedHold (const RscReadWriteLock& rwLock, bool hasEntered) noexcept : lock (rwLock), entered (hasEntered) {}

        ~ScopedHold() noexcept
        {
            if (entered)
                (lock.*release)();
        }

        bool isEntered() const noexcept { return entered; }

    private:
        const RscReadWriteLock& lock;
        const bool entered;

        JUCE_DECLARE_NON_COPYABLE (ScopedHold)
    };
}

class ReadLockTryGuard : public RscLockGuardDetail::ScopedHold<&RscReadWriteLock::exitRead>
{
public:
    ReadLockTryGuard (const RscReadWriteLock& rwLock, juce::uint32 milliseconds) noexcept
        : ScopedHold (rwLock, tryEnterReadWithTimeout (rwLock, milliseconds)) {}
};

class WriteLockTryGuard : public RscLockGuardDetail::ScopedHold<&RscReadWriteLock::exitWrite>
{
public:
    WriteLockTryGuard (const RscReadWriteLock& rwLock, juce::uint32 milliseconds) noexcept
        : ScopedHold (rwLock, tryEnterWriteWithTimeout (rwLock, milliseconds)) {}
};

// One non-blocking try of the read or the write side, no waiting; the holder skips its
// work when the lock was busy.
class ReadLockTryOnceGuard : public RscLockGuardDetail::ScopedHold<&RscReadWriteLock::exitRead>
{
public:
    explicit ReadLockTryOnceGuard (const RscReadWriteLock& rwLock) noexcept
        : ScopedHold (rwLock, rwLock.tryEnterRead()) {}

    bool isLocked() const noexcept { return isEntered(); }
};

class WriteLockTryOnceGuard : public RscLockGuardDetail::ScopedHold<&RscReadWriteLock::exitWrite>
{
public:
    explicit WriteLockTryOnceGuard (const RscReadWriteLock& rwLock) noexcept
        : ScopedHold (rwLock, rwLock.tryEnterWrite()) {}

    bool isLocked() const noexcept { return isEntered(); }
};

// For the framework's plain critical section, which has no release event: non-blocking
// tries with one-microsecond sleeps between them, until the limit in milliseconds has
// passed. A negative limit makes no try; 0 makes exactly one.
class RetryingTryLock
{
public:
    RetryingTryLock (const juce::CriticalSection& section, int milliseconds) noexcept;

    ~RetryingTryLock() noexcept
    {
        if (entered)
            lock.exit();
    }

    bool isEntered() const noexcept { return entered; }

    // Number of tries the constructor made (for tests).
    int getNumTries() const noexcept { return tries; }

private:
    const juce::CriticalSection& lock;
    int tries = 0;
    bool entered = false;

    JUCE_DECLARE_NON_COPYABLE (RetryingTryLock)
};

// Lets a held read side go for the scope and takes it back at the end, waiting up to
// 10 s; when that fails it logs an "ERROR: " timeout line and leaves without the hold.
class ReadLockReleaseGuard
{
public:
    explicit ReadLockReleaseGuard (const RscReadWriteLock& rwLock) noexcept;
    ~ReadLockReleaseGuard() noexcept;

private:
    void tryEnterReadLockWithTimeout() noexcept;

    const RscReadWriteLock& lock;

    JUCE_DECLARE_NON_COPYABLE (ReadLockReleaseGuard)
};
