/*
 * Converts between linear gain and fader position with two matching branches that meet at the
 * knee.
 */
#include "FaderLaw.h"

#include <cmath>

namespace
{
    constexpr float kneePosition = 0.3f;

    // The linear gain at the knee, 10^(-1.05), and the slopes of the linear part.
    const double kneeGain = std::pow (10.0, (double) -1.05f);
    const float gainToPositionSlope = (float) ((double) kneePosition / kneeGain);
    const float positionToGainSlope = (float) (kneeGain / (double) kneePosition);
}

float gainToFaderPosition (float gain)
{
    // Gain 0 takes the linear branch, which avoids log10 (0) and gives position 0.
    if (gain > (float) kneeGain)
        return 20.0f * std::log10 (gain) / 30.0f + 1.0f;

    return gain * gainToPositionSlope;
}

float faderPositionToGain (float position)
{
    // At the knee, (0.3 - 1) * 30 / 20 = -1.05, the exponent used for kneeGain.
    if (position > kneePosition)
        return (float) std::pow (10.0, (double) ((position - 1.0f) * 30.0f / 20.0f));

    return position * positionToGainSlope;
}
