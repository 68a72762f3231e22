/*
 * Builds a pair of short impulse responses from a direction by formula, without measured data. The
 * folded azimuth sets how late and how quiet the far side's single impulse is, and the optional
 * shelf then filters both responses using the unfolded azimuth. All times and frequencies assume
 * 48 kHz.
 */
#include "VornaAnalyticHRTF.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float speedOfSound = 343.0f;
    constexpr float modelSampleRate = 48000.0f;
}

VornaAnalyticHRTF::VornaAnalyticHRTF (float spacing, bool eq)
    : earSpacing (spacing), eqEnabled (eq)
{
}

bool VornaAnalyticHRTF::getFilterForDirection (float azimuth, float elevation, float* first, float* second)
{
    computeHeadModel (azimuth, elevation, first, second, earSpacing, eqEnabled);
    return true;
}

int VornaAnalyticHRTF::computeDelaySamples (float foldedAzimuth, float spacing) const noexcept
{
    const float theta = std::abs (foldedAzimuth) / 180.0f * juce::MathConstants<float>::pi;
    const float d = (theta / 2.0f + std::sin (theta / 2.0f)) * (spacing / speedOfSound) * modelSampleRate;
    // Rounded down and capped because the result is used as an array index; spacing must not be
    // negative.
    return (int) std::min (d, (float) (filterLength - 1));
}

// The slope lies between 50 and 130 degrees: 70 gives 3 - (20 / 80) * 6 = 1.5 dB, and 0 gives
// 6.75, clamped to 3.
float VornaAnalyticHRTF::computeShelfGainDb (float azimuth) noexcept
{
    const float u = 3.0f - ((std::abs (azimuth) - 90.0f + 40.0f) / 80.0f) * 6.0f;
    return std::clamp (u, -3.0f, 3.0f);
}

void VornaAnalyticHRTF::computeHeadModel (float azimuth, float, float* first, float* second, float spacing, bool eq)
{
    const float phi = foldAzimuth (azimuth);
    const float theta = std::abs (phi) / 180.0f * juce::MathConstants<float>::pi;
    const int delay = computeDelaySamples (phi, spacing);

    const double ild = 0.18 * (double) std::sqrt (4000.0f) * std::sin (theta);
    const double g = std::pow (10.0, ild / 20.0);
    // The two gains add up to 1 and differ by the factor g. At 90 degrees the difference is about
    // 11.4 dB, giving roughly 0.79 and 0.21.
    const auto nearGain = (float) (g / (g + 1.0));
    const auto farGain = (float) (1.0 / (g + 1.0));

    std::fill (first, first + filterLength, 0.0f);
    std::fill (second, second + filterLength, 0.0f);

    first[phi > 0.0f ? 0 : delay] = phi >= 0.0f ? nearGain : farGain;
    second[phi < 0.0f ? 0 : delay] = phi < 0.0f ? nearGain : farGain;

    if (! eq)
        return;

    // Folding would make front and back alike, so the shelf needs the original azimuth.
    const auto gain = (float) std::pow (10.0, computeShelfGainDb (azimuth) / 20.0);
    juce::IIRFilter shelf;
    shelf.setCoefficients (juce::IIRCoefficients::makeHighShelf (modelSampleRate, 3000.0, 1.0, gain));
    shelf.processSamples (first, filterLength);
    // Without this the first side's filter memory would leak into the second.
    shelf.reset();
    shelf.processSamples (second, filterLength);
}
