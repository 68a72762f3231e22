#pragma once

#include "Spectrum.h"

#include <memory>

// The forward and inverse real-input FFT of one even size N (FFTW, single precision).
//
// Both transforms are planned when the plan is made, by measuring the fastest way on this
// machine (the planner remembers what it measured, so a second plan of the same size costs
// nothing); running them never allocates and may happen on several threads at once.
class FftPlan
{
public:
    // N is rounded up to an even size of at least 2.
    explicit FftPlan (int size);
    ~FftPlan();

    int getSize() const noexcept { return size; }

    // N samples to N/2 + 1 bins, unscaled. The samples are left unchanged.
    void forward (const float* samples, ComplexBin* bins) const noexcept;
    void forward (const float* samples, Spectrum& spectrum) const noexcept { forward (samples, spectrum.getBins()); }

    // N/2 + 1 bins to N samples, scaled by 1/N, so that forward then inverse gives the
    // samples back at every size. The bins are left unchanged.
    void inverse (const ComplexBin* bins, float* samples) const noexcept;
    void inverse (const Spectrum& spectrum, float* samples) const noexcept { inverse (spectrum.getBins(), samples); }

    // The same without the 1/N scale, for callers that fold it into their spectra. The
    // bins are used as work space: their values are lost.
    void inverseUnscaledDestroyingBins (ComplexBin* bins, float* samples) const noexcept;

    // Multiplies N samples by a factor.
    void scale (float* samples, float factor) const noexcept;

private:
    struct Plans;

    const int size;
    std::unique_ptr<Plans> plans;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FftPlan)
};

// Two real signals of N samples at once, as the complex signal a + i·b through one complex
// FFT (on this library about two thirds of one real transform's time). The signals lie a
// fixed number of floats apart, and so do the real and imaginary parts of the spectrum,
// both fixed when the plan is made.
class FftPairPlan
{
public:
    FftPairPlan (int size, int signalSeparation, int spectrumSeparation);
    ~FftPairPlan();

    int getSize() const noexcept { return size; }

    // a and b = a + signalSeparation to Z = FFT (a + i·b), unscaled: N real parts at re and
    // N imaginary parts at re + spectrumSeparation. The signals are left unchanged.
    void forward (const float* a, float* re) const noexcept;

    // Z (as forward writes it) to a = Re (N · IFFT Z) and b = Im (N · IFFT Z) at
    // a + signalSeparation, unscaled. The spectrum is left unchanged.
    void inverse (const float* re, float* a) const noexcept;

private:
    struct Plans;

    const int size, signalSeparation, spectrumSeparation;
    std::unique_ptr<Plans> plans;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FftPairPlan)
};
