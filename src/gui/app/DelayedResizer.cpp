#include "DelayedResizer.h"

#include "messaging/VornaTime.h"

DelayedResizer::DelayedResizer (std::function<void()> layoutCallback)
    : callback (std::move (layoutCallback))
{
}

void DelayedResizer::trigger (int intervalMs)
{
    lastTriggerMs = VornaTime::getMillisecondCounter();

    if (! isTimerRunning())
        startTimer (intervalMs);
}

void DelayedResizer::timerCallback()
{
    // An unsigned difference, so that the wrap of the counter does not stop the layout.
    const auto still = VornaTime::getMillisecondCounter() - lastTriggerMs;

    if ((int) still > getTimerInterval() - 10)
    {
        stopTimer();

        if (callback)
            callback();
    }
}
