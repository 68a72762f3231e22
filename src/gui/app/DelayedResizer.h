#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// Lays a window out once its size has been still for a while: each size change notes the
// time and starts the timer when it is not running; the first tick at which more than the
// interval minus 10 ms has passed since the last change stops the timer and runs the
// callback once.
class DelayedResizer : public juce::Timer
{
public:
    explicit DelayedResizer (std::function<void()> layoutCallback);

    // Notes a size change now; starts the timer with intervalMs when it is idle.
    void trigger (int intervalMs = 200);

    void timerCallback() override;

    juce::uint32 getLastTriggerMs() const noexcept { return lastTriggerMs; }

private:
    std::function<void()> callback;
    juce::uint32 lastTriggerMs = 0;

    JUCE_DECLARE_NON_COPYABLE (DelayedResizer)
};
