#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// One EQ band of the mix model: an input channel's band, a mix's output EQ band or a
// band made by an instrument EQ template. A plain value record.
struct IIRParams
{
    // "None", "LowPass", "HighPass", "BandPass", "NotchFilter", "AllPass", "LowShelf",
    // "HighShelf" or "PeakFilter"; "None" passes the signal unchanged.
    juce::String type { "None" };
    float c1 = 0.0f;        // frequency in Hz
    float c2 = 0.0f;        // Q
    float c3 = 0.0f;        // linear gain factor (not dB) of shelves and peaks
    float root = 0.0f;      // frequency shift in octaves of the template that made the band
    float intensity = 1.0f; // factor on the template's boosts and cuts in dB
    bool pending = true;    // changed, not yet applied by the engine
    int appliedSampleRate = 0; // sample rate of the engine's last computation, 0 = never
    int templateId = 1;
};

// The framework's biquad for the band at the sample rate; the type name is compared
// without regard to letter case. An unknown type, a Q of 0 or less and values that are
// not finite give pass-through coefficients with a log line; the frequency is kept inside
// (0, 0.499 fs) and the gain factor at or above -100 dB.
juce::IIRCoefficients makeIIRCoefficients (const IIRParams& band, float sampleRate);
