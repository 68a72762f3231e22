#pragma once

#include <juce_core/juce_core.h>

// How long the answer to a refused password waits, per source address: at least 1 s, and
// after five refusals in a row twice as long for each further one, up to 60 s. A correct
// password is never delayed or refused; it ends the source's run of refusals. Thread-safe.
class PasswordRefusalBackoff
{
public:
    static constexpr juce::uint32 baseDelayMs = 1000;
    static constexpr juce::uint32 maxDelayMs = 60000;
    static constexpr int refusalsBeforeBackingOff = 5;
    static constexpr int maxSources = 4096;

    // Counts a refusal for the source and gives the delay of its answer.
    juce::uint32 noteRefusal (const juce::String& source);

    void noteSuccess (const juce::String& source);

    int getRefusalCount (const juce::String& source) const;

private:
    mutable juce::CriticalSection lock;
    juce::HashMap<juce::String, int> refusals;
};
