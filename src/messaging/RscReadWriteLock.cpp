/*
 * Admits threads as readers or writers by bookkeeping that accessLock guards, and lets refused
 * ones sleep on a single event. The two internal functions decide and, when they grant, record the
 * hold; they expect accessLock to be held by their caller. The blocking, single-try and timed
 * entries differ just in what they do after a refusal. Holds are counted per thread, so each
 * successful entry needs its own exit on the same thread, and the exit that ends the last hold
 * signals the event.
 */
#include "RscReadWriteLock.h"

#include "VornaTime.h"

bool RscReadWriteLock::tryEnterReadInternal (juce::Thread::ThreadID id) const noexcept
{
    // A thread that already reads is let in even while a writer waits. Refusing it would deadlock:
    // the writer waits for this reader's first hold, and the reader would wait for the writer.
    for (auto& reader : readerThreads)
    {
        if (reader.threadId == id)
        {
            ++reader.count;
            return true;
        }
    }

    if (numWriters + numWaitingWriters == 0 || (id == writerThreadId && numWriters > 0))
    {
        readerThreads.push_back ({ id, 1 });
        return true;
    }

    return false;
}

bool RscReadWriteLock::tryEnterWriteInternal (juce::Thread::ThreadID id) const noexcept
{
    // The sole reader may become the writer while it keeps its read hold. Two readers that both
    // call enterWrite block each other, since each sees two entries in readerThreads until one
    // lets go.
    if ((readerThreads.empty() && numWriters == 0)
        || (numWriters > 0 && id == writerThreadId)
        || (readerThreads.size() == 1 && readerThreads.front().threadId == id))
    {
        writerThreadId = id;
        ++numWriters;
        return true;
    }

    return false;
}

void RscReadWriteLock::enterRead() const noexcept
{
    const auto id = juce::Thread::getCurrentThreadId();
    std::unique_lock<std::mutex> sl (accessLock);

    while (! tryEnterReadInternal (id))
    {
        // The mutex must be free during the sleep, or no holder could get into its exit function.
        // The event wakes one thread for each signal, perhaps one that is still refused, so the
        // 100 ms bound makes the others look again by themselves.
        sl.unlock();
        waitEvent.wait (100);
        sl.lock();
    }
}

bool RscReadWriteLock::tryEnterRead() const noexcept
{
    std::lock_guard<std::mutex> sl (accessLock);
    return tryEnterReadInternal (juce::Thread::getCurrentThreadId());
}

void RscReadWriteLock::exitRead() const noexcept
{
    const auto id = juce::Thread::getCurrentThreadId();
    std::lock_guard<std::mutex> sl (accessLock);

    for (auto it = readerThreads.begin(); it != readerThreads.end(); ++it)
    {
        if (it->threadId == id)
        {
            // Nested reads share one entry: after three entries the first two exits only lower the
            // count, and the third removes the entry and wakes a waiter.
            if (--(it->count) == 0)
            {
                readerThreads.erase (it);
                waitEvent.signal();
            }

            return;
        }
    }

    jassertfalse; // releasing a read hold this thread does not have
}

void RscReadWriteLock::enterWrite() const noexcept
{
    const auto id = juce::Thread::getCurrentThreadId();
    std::unique_lock<std::mutex> sl (accessLock);

    while (! tryEnterWriteInternal (id))
    {
        // The count keeps new readers out while this writer sleeps. It drops only after the mutex
        // is held again, so no reader can slip in between waking and the next try.
        ++numWaitingWriters;
        sl.unlock();
        waitEvent.wait (100);
        sl.lock();
        --numWaitingWriters;
    }
}

bool RscReadWriteLock::tryEnterWrite() const noexcept
{
    std::lock_guard<std::mutex> sl (accessLock);
    return tryEnterWriteInternal (juce::Thread::getCurrentThreadId());
}

void RscReadWriteLock::exitWrite() const noexcept
{
    std::lock_guard<std::mutex> sl (accessLock);
    jassert (numWriters > 0 && writerThreadId == juce::Thread::getCurrentThreadId());

    // The assertion is absent from release builds, so the count is tested here too and cannot fall
    // below zero.
    if (numWriters > 0 && --numWriters == 0)
    {
        writerThreadId = {};
        waitEvent.signal();
    }
}

template <typename TryFn>
bool RscReadWriteLock::tryWithTimeout (juce::uint32 milliseconds, TryFn&& tryOnce) const noexcept
{
    // This try comes before the clock is read; with a limit of 0 the loop is never entered and
    // this stays the only one.
    if (tryOnce())
        return true;

    // Signed time left and capped waits, as in RscCriticalSection::tryEnterWithTimeout.
    const int limit = (int) juce::jmin (milliseconds, VornaTime::longestWaitMs);
    const auto deadline = VornaTime::getMillisecondCounter() + (juce::uint32) limit;
    int remaining = limit;

    while (remaining > 0)
    {
        if (tryOnce())
            return true;

        waitEvent.wait (remaining);
        // Capping by the limit keeps a clock that was set back from stretching a single wait
        // beyond the time asked for.
        remaining = juce::jmin (VornaTime::millisecondsUntil (deadline, VornaTime::getMillisecondCounter()), limit);
    }

    return false;
}

bool RscReadWriteLock::tryEnterReadWithTimeout (juce::uint32 milliseconds) const noexcept
{
    return tryWithTimeout (milliseconds, [this] { return tryEnterRead(); });
}

bool RscReadWriteLock::tryEnterWriteWithTimeout (juce::uint32 milliseconds) const noexcept
{
    return tryWithTimeout (milliseconds, [this] { return tryEnterWrite(); });
}

// Counts threads, not holds: a thread that entered twice counts once.
int RscReadWriteLock::getNumReaders() const noexcept
{
    std::lock_guard<std::mutex> sl (accessLock);
    return (int) readerThreads.size();
}

bool RscReadWriteLock::isLockedForWriting() const noexcept
{
    std::lock_guard<std::mutex> sl (accessLock);
    return numWriters > 0;
}

bool tryEnterReadWithTimeout (const RscReadWriteLock& lock, juce::uint32 milliseconds) noexcept
{
    return lock.tryEnterReadWithTimeout (milliseconds);
}

bool tryEnterWriteWithTimeout (const RscReadWriteLock& lock, juce::uint32 milliseconds) noexcept
{
    return lock.tryEnterWriteWithTimeout (milliseconds);
}
