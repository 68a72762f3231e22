/*
 * Pans by level alone: both filters are cleared and only their first tap gets a gain, so neither
 * side is delayed. The folded azimuth becomes two weights, p and q, that add up to 1, and each
 * computeGains turns them into gains by its own law.
 */
#include "VornaStereoPanning.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float halfPi = 1.5707964f;

    float clampUnit (float v) noexcept { return std::clamp (v, 0.0f, 1.0f); }
}

bool VornaStereoPanning::getFilterForDirection (float azimuth, float, float* first, float* second)
{
    const float x = foldAzimuth (azimuth);
    // An azimuth of 90 gives p = 0 and q = 1, 0 gives 0.5 each, and -90 gives p = 1.
    const float p = (1.0f - x / 90.0f) * 0.5f;
    const float q = 1.0f - p;

    std::fill (first, first + filterLength, 0.0f);
    std::fill (second, second + filterLength, 0.0f);

    computeGains (p, q, first[0], second[0]);
    return true;
}

void VornaStereoPanningK1::computeGains (float p, float q, float& first, float& second) const noexcept
{
    // Since q = 1 - p, the two cosines cancel and the gains add up to 1.
    first = clampUnit (0.5f + 0.5f * std::cos (juce::MathConstants<float>::pi * p));
    second = clampUnit (0.5f + 0.5f * std::cos (juce::MathConstants<float>::pi * q));
}

void VornaStereoPanningK2::computeGains (float p, float q, float& first, float& second) const noexcept
{
    first = clampUnit (q);
    second = clampUnit (p);
}

void VornaStereoPanningD1::computeGains (float p, float q, float& first, float& second) const noexcept
{
    // The second term takes over above q = 0.5: the centre gives 0.707, and q = 1 gives 1.4142 *
    // 0.72 = 1.018.
    first = 1.4142f * std::min (q, 0.28f + 0.22f * (2.0f - 2.0f * p));
    second = 1.4142f * std::min (p, 0.28f + 0.22f * (2.0f - 2.0f * q));
}

void VornaStereoPanningD2::computeGains (float p, float q, float& first, float& second) const noexcept
{
    // The squares of the two gains have a constant sum, so the power stays even across the arc.
    first = 0.9945f * std::cos (p * halfPi);
    second = 0.9945f * std::cos (q * halfPi);
}
