#pragma once

#include "Spectrum.h"

// The forward and inverse real-input FFT of one even size N (KISS FFT).
class FftPlan
{
public:
    // N is rounded up to an even size of at least 2.
    explicit FftPlan (int size);
    ~FftPlan();

    int getSize() const noexcept { return size; }

    // N samples to N/2 + 1 bins, unscaled.
    void forward (const float* samples, kiss_fft_cpx* bins) const noexcept;
    void forward (const float* samples, Spectrum& spectrum) const noexcept { forward (samples, spectrum.getBins()); }

    // N/2 + 1 bins to N samples, scaled by 1/N, so that forward then inverse gives the
    // samples back at every size.
    void inverse (const kiss_fft_cpx* bins, float* samples) const noexcept;
    void inverse (const Spectrum& spectrum, float* samples) const noexcept { inverse (spectrum.getBins(), samples); }

    // The same without the 1/N scale, for callers that fold it into their spectra.
    void inverseUnscaled (const kiss_fft_cpx* bins, float* samples) const noexcept;

    // Multiplies N samples by a factor.
    void scale (float* samples, float factor) const noexcept;

private:
    const int size;
    kiss_fftr_cfg forwardConfig = nullptr;
    kiss_fftr_cfg inverseConfig = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FftPlan)
};
