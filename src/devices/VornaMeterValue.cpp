/*
 * Limits each reading to the allowed range, then jumps or glides to it depending on direction.
 */
#include "VornaMeterValue.h"

#include "messaging/VornaTime.h"

#include <cmath>

float VornaMeterValue::update (float newValue)
{
    if (! std::isfinite (newValue))
    {
        value -= 0.1f;
        return value;
    }

    const float target = juce::jmin (juce::jmax (newValue, minimum), maximum);
    const auto now = VornaTime::getMillisecondCounter();

    // Two updates within one millisecond count as 1 ms apart. With the defaults, 100 ms gives
    // coefficient 0.1, so a fall from 0 towards -60 reaches -6.
    lastElapsed = now == lastTime ? 1u : now - lastTime;
    lastCoefficient = juce::jmax (juce::jmin ((float) lastElapsed / timeConstant, maximumCoefficient),
                                  minimumCoefficient);

    if ((target < value && smoothFall) || (target > value && smoothRise))
        value = (1.0f - lastCoefficient) * value + lastCoefficient * target;
    else
        value = target;

    lastTime = now;
    return value;
}
