#include "RscCriticalSection.h"

#include "VornaTime.h"

void RscCriticalSection::exit() const noexcept
{
    juce::CriticalSection::exit();

    // A waiter counts itself before its last try of the section: when it is not counted yet
    // here, that try comes after this leave and finds the section free.
    std::atomic_thread_fence (std::memory_order_seq_cst);

    if (timedWaiters.load() > 0)
        releaseEvent.signal();
}

void RscCriticalSection::signalRelease() const noexcept
{
    releaseEvent.signal();
}

bool RscCriticalSection::tryEnterWithTimeout (juce::uint32 milliseconds) const noexcept
{
    // Time left is a signed difference, so a wait that overshoots its deadline across the
    // counter's wrap ends instead of waiting for ever; no single wait exceeds the limit.
    const int limit = (int) juce::jmin (milliseconds, VornaTime::longestWaitMs);
    const auto deadline = VornaTime::getMillisecondCounter() + (juce::uint32) limit;
    int remaining = limit;

    if (tryEnter())
        return true;

    const struct Counted
    {
        explicit Counted (std::atomic<int>& c) : count (c)
        {
            ++count;
            std::atomic_thread_fence (std::memory_order_seq_cst);
        }

        ~Counted() { --count; }
        std::atomic<int>& count;
    } counted (timedWaiters);

    if (tryEnter())
        return true;

    for (;;)
    {
        if (remaining <= 0)
            break;

        if (juce::Thread::currentThreadShouldExit())
            break;

        releaseEvent.wait (remaining);

        remaining = juce::jmin (VornaTime::millisecondsUntil (deadline, VornaTime::getMillisecondCounter()), limit);

        if (tryEnter())
            return true;
    }

    return tryEnter();
}
