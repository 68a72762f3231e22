/*
 * Runs password checks one at a time on a single thread and delays those of sources with many
 * wrong passwords. submit gives each check a due time from its source's throttle; run takes a due
 * check, evaluates it, feeds the outcome back through noteOutcome and then calls done. The queue,
 * the throttle table and the clock share one lock, while evaluate and done run outside it. The
 * wake event cuts the thread's sleep short when something has changed.
 */
#include "PasswordCheckQueue.h"

#include "messaging/VornaTime.h"

namespace
{
    // How long the thread sleeps at most before it looks at the queue again; a test clock
    // moves without waking it.
    constexpr int longestWaitMs = 100;

    // Stays right across the counter's wrap for times less than about 24 days apart: the time
    // 4294967290 has come when now is 5, as the difference is 11.
    bool hasCome (juce::uint32 time, juce::uint32 now)
    {
        return (juce::int32) (now - time) >= 0;
    }
}

PasswordCheckQueue::PasswordCheckQueue() : juce::Thread ("PasswordChecks")
{
    startThread();
}

PasswordCheckQueue::~PasswordCheckQueue()
{
    stop();
}

void PasswordCheckQueue::stop()
{
    // The exit flag comes first: from then on submit refuses checks, so nothing joins the queue
    // after the clear below. The signal ends a sleep at once.
    signalThreadShouldExit();
    wake.signal();
    stopThread (10000);

    const juce::ScopedLock sl (lock);
    pending.clear();
}

void PasswordCheckQueue::setClockForTesting (Clock newClock)
{
    {
        const juce::ScopedLock sl (lock);
        clock = std::move (newClock);
    }

    wake.signal();
}

// Call with the lock held, because setClockForTesting may replace the clock from another thread.
juce::uint32 PasswordCheckQueue::now() const
{
    return clock ? clock() : VornaTime::getMillisecondCounter();
}

bool PasswordCheckQueue::submit (const juce::String& sourceAddress, Evaluate evaluate, Done done)
{
    {
        const juce::ScopedLock sl (lock);

        if ((int) pending.size() >= maxQueued || threadShouldExit())
            return false;

        const auto t = now();
        auto found = throttles.find (sourceAddress);

        // Each attempt renews the time, so only a gap of the full 600000 ms makes the source start
        // again from zero here.
        if (found != throttles.end() && ! hasCome (found->second.lastAttemptMs + quietResetMs, t))
        {
            found->second.lastAttemptMs = t;
        }
        else
        {
            if (found != throttles.end())
                throttles.erase (found);

            makeRoomForSource();
            found = throttles.emplace (sourceAddress, Throttle {}).first;
            found->second.lastAttemptMs = t;
        }

        const auto& throttle = found->second;
        const bool throttled = throttle.wrong >= wrongBeforeThrottling && ! hasCome (throttle.notBeforeMs, t);

        Pending p;
        p.source = sourceAddress;
        p.dueMs = throttled ? throttle.notBeforeMs : t;
        p.order = nextOrder++;
        p.evaluate = std::move (evaluate);
        p.done = std::move (done);
        pending.push_back (std::move (p));
    }

    wake.signal();
    return true;
}

void PasswordCheckQueue::makeRoomForSource()
{
    if ((int) throttles.size() < maxSources)
        return;

    // Spoofed source addresses must not grow the table: the source quiet for longest goes.
    const auto t = now();
    // The table holds at least maxSources entries here, so begin() is a valid entry to start from.
    auto oldest = throttles.begin();

    for (auto it = throttles.begin(); it != throttles.end(); ++it)
        if ((juce::int32) (t - it->second.lastAttemptMs) > (juce::int32) (t - oldest->second.lastAttemptMs))
            oldest = it;

    throttles.erase (oldest);
}

bool PasswordCheckQueue::takeDue (Pending& out, int& waitMs)
{
    const juce::ScopedLock sl (lock);
    const auto t = now();
    auto best = pending.end();
    waitMs = longestWaitMs;

    // Of the checks whose time has come, the one queued first.
    for (auto it = pending.begin(); it != pending.end(); ++it)
    {
        if (! hasCome (it->dueMs, t))
        {
            // Shortens the sleep to the nearest due time, but not below 1 ms: a check due in 40 ms
            // gives 40, one due in 250 ms leaves 100.
            waitMs = juce::jlimit (1, waitMs, (int) (juce::int32) (it->dueMs - t));
            continue;
        }

        if (best == pending.end() || it->order < best->order)
            best = it;
    }

    if (best == pending.end())
        return false;

    out = std::move (*best);
    pending.erase (best);
    return true;
}

void PasswordCheckQueue::noteOutcome (const juce::String& source, Outcome outcome)
{
    const juce::ScopedLock sl (lock);
    auto found = throttles.find (source);
    // The entry may have been removed to make room for another source while the check was waiting
    // or running.
    if (found == throttles.end())
        return;

    auto& throttle = found->second;
    const auto t = now();

    if (outcome == Outcome::correct)
    {
        throttles.erase (found);
        return;
    }

    if (outcome == Outcome::wrong)
    {
        ++throttle.wrong;

        // The fifth wrong password sets 1000 ms, the sixth 2000, the ninth 16000, and the tenth
        // 30000 in place of 32000. The pause counts from the end of the check, not from its
        // submission.
        if (throttle.wrong == wrongBeforeThrottling)
            throttle.intervalMs = firstIntervalMs;
        else if (throttle.wrong > wrongBeforeThrottling)
            throttle.intervalMs = juce::jmin (maxIntervalMs, throttle.intervalMs * 2);
    }

    // Once throttled, every check of the source takes its turn, with or without a password.
    if (throttle.wrong >= wrongBeforeThrottling)
        throttle.notBeforeMs = t + throttle.intervalMs;
}

void PasswordCheckQueue::run()
{
    while (! threadShouldExit())
    {
        Pending check;
        int waitMs = longestWaitMs;

        if (! takeDue (check, waitMs))
        {
            // The event keeps a signal that arrives between takeDue and this wait, so a check
            // queued in that gap is not left sleeping.
            wake.wait (waitMs);
            continue;
        }

        // Runs without the lock, so that submit and the getters need not wait for a slow check. An
        // empty evaluate counts as neutral.
        const auto result = check.evaluate ? check.evaluate() : Result {};
        // Noted before done is called, so a retry submitted from done already meets the updated
        // throttle.
        noteOutcome (check.source, result.outcome);
        ++evaluated;

        if (check.done)
            check.done (result);
    }
}

int PasswordCheckQueue::getWrongCount (const juce::String& sourceAddress) const
{
    const juce::ScopedLock sl (lock);
    const auto found = throttles.find (sourceAddress);
    return found != throttles.end() ? found->second.wrong : 0;
}

juce::uint32 PasswordCheckQueue::getEarliestCheckTime (const juce::String& sourceAddress) const
{
    const juce::ScopedLock sl (lock);
    const auto t = now();
    const auto found = throttles.find (sourceAddress);

    // A source that is not held back gets the current time, meaning at once.
    if (found == throttles.end() || found->second.wrong < wrongBeforeThrottling || hasCome (found->second.notBeforeMs, t))
        return t;

    return found->second.notBeforeMs;
}

int PasswordCheckQueue::getNumQueued() const
{
    const juce::ScopedLock sl (lock);
    return (int) pending.size();
}
