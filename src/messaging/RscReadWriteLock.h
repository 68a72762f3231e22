#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <vector>

// A reader/writer lock with the framework's admission rules and two timed entries.
// A read is granted when the thread already reads, when there is no writer and no
// waiting writer, or when the thread is the writer; a write is granted when nobody reads
// or writes, when the thread is already the writer, or when it is the only reader.
// The wait event is signalled when a thread's last read hold or the last write hold ends.
class RscReadWriteLock
{
public:
    RscReadWriteLock() = default;
    ~RscReadWriteLock() = default;

    void enterRead() const noexcept;
    bool tryEnterRead() const noexcept;
    void exitRead() const noexcept;

    void enterWrite() const noexcept;
    bool tryEnterWrite() const noexcept;
    void exitWrite() const noexcept;

    // Timed entries: a thread waiting for the write side is not counted as a waiting
    // writer, so readers arriving meanwhile are still admitted. A limit of 0 makes one try.
    bool tryEnterReadWithTimeout (juce::uint32 milliseconds) const noexcept;
    bool tryEnterWriteWithTimeout (juce::uint32 milliseconds) const noexcept;

    // For tests and diagnostics.
    int getNumReaders() const noexcept;
    bool isLockedForWriting() const noexcept;

private:
    struct ReaderThread
    {
        juce::Thread::ThreadID threadId;
        int count;
    };

    bool tryEnterReadInternal (juce::Thread::ThreadID id) const noexcept;
    bool tryEnterWriteInternal (juce::Thread::ThreadID id) const noexcept;

    template <typename TryFn>
    bool tryWithTimeout (juce::uint32 milliseconds, TryFn&& tryOnce) const noexcept;

    mutable std::mutex accessLock;
    mutable juce::WaitableEvent waitEvent { false };
    mutable int numWaitingWriters = 0, numWriters = 0;
    mutable juce::Thread::ThreadID writerThreadId = {};
    mutable std::vector<ReaderThread> readerThreads;

    JUCE_DECLARE_NON_COPYABLE (RscReadWriteLock)
};

bool tryEnterReadWithTimeout (const RscReadWriteLock& lock, juce::uint32 milliseconds) noexcept;
bool tryEnterWriteWithTimeout (const RscReadWriteLock& lock, juce::uint32 milliseconds) noexcept;
