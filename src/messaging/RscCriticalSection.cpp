#include "RscCriticalSection.h"

#include "VornaTime.h"

void RscCriticalSection::exit() const noexcept
{
    juce::CriticalSection::exit();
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
