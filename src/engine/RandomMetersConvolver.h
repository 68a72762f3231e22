#pragma once

#include "Convolver.h"

// A meter source without a signal processor: every level query of any user, input or side
// draws a new whole number of dB from -80 to -1. The meter thread uses it while random
// meters are switched on.
class RandomMetersConvolver : public Convolver
{
public:
    RandomMetersConvolver() = default;

    // A level in dB, -80 to -1. Called from the meter thread only.
    float nextRandomLevel();

    float GetAverageInput (int) override  { return nextRandomLevel(); }
    float GetPeakUserLeft (int) override  { return nextRandomLevel(); }
    float GetPeakInput (int) override     { return nextRandomLevel(); }
    float GetPeakUserRight (int) override { return nextRandomLevel(); }
    float GetRMSUserRight (int) override  { return nextRandomLevel(); }
    float GetRMSUserLeft (int) override   { return nextRandomLevel(); }

private:
    juce::Random random; // seeded from the clock when created

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RandomMetersConvolver)
};
