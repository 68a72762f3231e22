#pragma once

#include <juce_core/juce_core.h>

namespace VornaPlatform
{
    // The computer's host name as the operating system reports it; empty when unknown.
    juce::String getHostName();
}
