#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

// Constants of the messaging core that other parts share.
namespace StartupConstants
{
    // Single-precision pi, as acos (-1).
    inline const float pi = std::acos (-1.0f);

    // Property names of the unit's own network identity (read by the hardware layer).
    inline const juce::Identifier localIp { "LocalIP" };
    inline const juce::Identifier localMac { "LocalMac" };
}
