/*
 * Keeps a bounded, process-wide list of operation names. Each function holds the one lock for its
 * whole access, so calls from several threads do not interleave, and get hands out a copy.
 */
#include "ScreenCalls.h"

namespace
{
    constexpr int maxNotedCalls = 1000;

    juce::CriticalSection& getLock()
    {
        static juce::CriticalSection lock;
        return lock;
    }

    juce::StringArray& getCalls()
    {
        static juce::StringArray calls;
        return calls;
    }
}

void ScreenCalls::note (const juce::String& operation)
{
    const juce::ScopedLock sl (getLock());
    // At the bound the oldest name goes first, so count covers only the latest 1000.
    auto& calls = getCalls();
    if (calls.size() >= maxNotedCalls)
        calls.remove (0);
    calls.add (operation);
}

juce::StringArray ScreenCalls::get()
{
    const juce::ScopedLock sl (getLock());
    return getCalls();
}

int ScreenCalls::count (const juce::String& operation)
{
    const juce::ScopedLock sl (getLock());
    int n = 0;
    for (auto& c : getCalls())
        if (c == operation)
            ++n;
    return n;
}

void ScreenCalls::clear()
{
    const juce::ScopedLock sl (getLock());
    getCalls().clear();
}
