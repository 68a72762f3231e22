#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// A recursive critical section with an auto-reset release event: a timed waiter sleeps
// until a holder lets go instead of polling. The framework containers that use it as their
// lock type enter and leave it through the base class, which does not signal.
class RscCriticalSection : public juce::CriticalSection
{
public:
    RscCriticalSection() = default;
    virtual ~RscCriticalSection() = default;

    // Leaves the section, then signals the release event (when a timed waiter may wait for
    // it: a signal that no one waits for would only make a later waiter look once more).
    virtual void exit() const noexcept;

    // Signals the release event without leaving (used by guards that did not enter).
    virtual void signalRelease() const noexcept;

    // True when the calling thread now holds the section; false when the time ran out
    // or the calling thread has been asked to stop.
    bool tryEnterWithTimeout (juce::uint32 milliseconds) const noexcept;

private:
    mutable juce::WaitableEvent releaseEvent { false };
    mutable std::atomic<int> timedWaiters { 0 };

    JUCE_DECLARE_NON_COPYABLE (RscCriticalSection)
};
