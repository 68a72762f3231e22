/*
 * Turns a band record into biquad coefficients. The type name is mapped to a shape, the values are
 * checked and limited, and the framework's maker for that shape does the rest. Whatever cannot be
 * computed ends in pass-through coefficients, so the caller receives a usable filter in each case.
 */
#include "IIRParams.h"

#include "messaging/VornaLog.h"

#include <cmath>

namespace
{
    juce::IIRCoefficients passThrough()
    {
        // With b0 = a0 = 1 and the other terms 0 the output equals the input.
        return juce::IIRCoefficients (1.0, 0.0, 0.0, 1.0, 0.0, 0.0);
    }

    enum class Shape
    {
        none, lowPass, highPass, bandPass, notch, allPass, lowShelf, highShelf, peak, unknown
    };

    Shape shapeOf (const juce::String& type)
    {
        static const std::pair<const char*, Shape> names[] = {
            { "None", Shape::none },           { "LowPass", Shape::lowPass },     { "HighPass", Shape::highPass },
            { "BandPass", Shape::bandPass },   { "NotchFilter", Shape::notch },   { "AllPass", Shape::allPass },
            { "LowShelf", Shape::lowShelf },   { "HighShelf", Shape::highShelf }, { "PeakFilter", Shape::peak }
        };

        for (auto& n : names)
            if (type.equalsIgnoreCase (n.first))
                return n.second;

        return Shape::unknown;
    }

    // This is 0.00001, the linear form of -100 dB.
    const float minimumGainFactor = std::pow (10.0f, -100.0f / 20.0f);
}

juce::IIRCoefficients makeIIRCoefficients (const IIRParams& band, float sampleRate)
{
    const auto shape = shapeOf (band.type);

    if (shape == Shape::unknown)
    {
        VornaLog::write ("DEBUG: unknown Filter Type: " + band.type);
        return passThrough();
    }

    // A "None" band leaves before the value check, since its zero Q would otherwise be logged as
    // invalid.
    if (shape == Shape::none)
        return passThrough();

    // Only these three shapes read c3, so a bad gain does not disable a cut or pass filter.
    const bool usesGain = shape == Shape::lowShelf || shape == Shape::highShelf || shape == Shape::peak;

    if (! std::isfinite (sampleRate) || sampleRate <= 0.0f || ! std::isfinite (band.c1) || ! std::isfinite (band.c2)
        || band.c2 <= 0.0f || (usesGain && ! std::isfinite (band.c3)))
    {
        VornaLog::write ("DEBUG: Filter band passed through, invalid values: " + band.type + " f=" + juce::String (band.c1)
                         + " Q=" + juce::String (band.c2) + " gain=" + juce::String (band.c3)
                         + " fs=" + juce::String (sampleRate));
        return passThrough();
    }

    // The framework's makers need 0 < f <= fs/2 and a gain factor above 0.
    const double fs = sampleRate;
    // At 48000 Hz the upper limit is 23952 Hz; a frequency of 0 or below becomes the smallest
    // positive float.
    const double f = juce::jlimit ((double) std::numeric_limits<float>::min(), 0.499 * fs, (double) band.c1);
    const double q = band.c2;
    // A template can hand over a gain of 0, which the shelf and peak formulas could not divide by.
    const float gain = std::max (band.c3, minimumGainFactor);

    switch (shape)
    {
        case Shape::lowPass:   return juce::IIRCoefficients::makeLowPass (fs, f, q);
        case Shape::highPass:  return juce::IIRCoefficients::makeHighPass (fs, f, q);
        case Shape::bandPass:  return juce::IIRCoefficients::makeBandPass (fs, f, q);
        case Shape::notch:     return juce::IIRCoefficients::makeNotchFilter (fs, f, q);
        case Shape::allPass:   return juce::IIRCoefficients::makeAllPass (fs, f, q);
        case Shape::lowShelf:  return juce::IIRCoefficients::makeLowShelf (fs, f, q, gain);
        case Shape::highShelf: return juce::IIRCoefficients::makeHighShelf (fs, f, q, gain);
        case Shape::peak:      return juce::IIRCoefficients::makePeakFilter (fs, f, q, gain);
        case Shape::none:
        case Shape::unknown:   break;
    }

    return passThrough();
}
