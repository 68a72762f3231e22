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
    auto now = VornaTime::getMillisecondCounter();
    const auto deadline = now + milliseconds;
    auto remaining = milliseconds;

    if (tryEnter())
        return true;

    for (;;)
    {
        if (remaining == 0 || now >= deadline)
            break;

        if (juce::Thread::currentThreadShouldExit())
            break;

        releaseEvent.wait ((int) remaining);

        now = VornaTime::getMillisecondCounter();
        remaining = deadline - now;

        if (tryEnter())
            return true;
    }

    return tryEnter();
}
