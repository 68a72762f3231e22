#pragma once

#include <juce_core/juce_core.h>

namespace VornaPlatform
{
    // The resident size of this process in bytes (the working set); 0 when unknown.
    juce::int64 getWorkingSetBytes();

    // The largest resident size this process has had, in bytes; 0 when unknown.
    juce::int64 getPeakWorkingSetBytes();
}
