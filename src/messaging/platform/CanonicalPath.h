#pragma once

#include <juce_core/juce_core.h>

namespace VornaPlatform
{
    // The path with every link and "." or ".." resolved; empty when the file does not exist
    // or cannot be resolved.
    juce::String getCanonicalPath (const juce::File& file);
}
