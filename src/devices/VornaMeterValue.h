#pragma once

#include <juce_core/juce_core.h>
#include <limits>

// A smoothed display value with separate rise and fall behaviour. The defaults make a peak
// meter: a rise shows at once, a fall follows over the time constant. Owners set the fields
// they need directly; one owner updates it on one thread.
class VornaMeterValue
{
public:
    // Takes a new reading and returns the smoothed value. A reading that is infinite or not
    // a number lowers the value by 0.1 and changes nothing else.
    float update (float newValue);

    juce::uint32 lastTime = 0;          // program clock at the last update, ms
    float timeConstant = 1000.0f;       // ms over which a smoothed change completes
    float value = -90.0f;
    bool smoothRise = false;
    bool smoothFall = true;
    float minimum = std::numeric_limits<float>::lowest();
    float maximum = std::numeric_limits<float>::max();
    juce::uint32 lastElapsed = 0;       // elapsed ms used by the last update
    float lastCoefficient = 0.0f;       // smoothing coefficient of the last update
    float maximumCoefficient = 1.0f;
    float minimumCoefficient = 0.0f;
};
