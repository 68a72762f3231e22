/*
 * Counts refusals in a row per source under one lock and derives the answer's delay from that
 * count.
 */
#include "PasswordRefusalBackoff.h"

juce::uint32 PasswordRefusalBackoff::noteRefusal (const juce::String& source)
{
    const juce::ScopedLock sl (lock);

    // Many spoofed sources must not grow the table without end.
    if (refusals.size() >= maxSources && ! refusals.contains (source))
        refusals.clear();

    const int count = refusals[source] + 1;
    refusals.set (source, count);

    juce::uint32 delay = baseDelayMs;
    // Up to five refusals give 1000 ms, the sixth 2000, the tenth 32000; the eleventh reaches
    // 64000 and is cut to 60000. Stopping at the maximum also prevents overflow.
    for (int i = refusalsBeforeBackingOff; i < count && delay < maxDelayMs; ++i)
        delay *= 2;

    return juce::jmin (delay, maxDelayMs);
}

void PasswordRefusalBackoff::noteSuccess (const juce::String& source)
{
    const juce::ScopedLock sl (lock);
    refusals.remove (source);
}

int PasswordRefusalBackoff::getRefusalCount (const juce::String& source) const
{
    const juce::ScopedLock sl (lock);
    return refusals[source];
}
