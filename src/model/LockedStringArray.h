#pragma once

#include "messaging/RscCriticalSection.h"

#include <juce_core/juce_core.h>

// A list of words shared between threads, such as the exclusions handed to the XML
// readers of the mix model. Readers copy it under its lock before they use it.
using LockedStringArray = juce::Array<juce::String, RscCriticalSection>;

inline juce::StringArray copyLockedStringArray (const LockedStringArray& words)
{
    const LockedStringArray::ScopedLockType lock (words.getLock());
    juce::StringArray copy;

    for (const auto& word : words)
        copy.add (word);

    return copy;
}
