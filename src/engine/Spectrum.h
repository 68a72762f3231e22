#pragma once

#include <juce_core/juce_core.h>

#include <kiss_fftr.h>

// One complex frequency response: N/2 + 1 bins for an FFT of size N.
class Spectrum
{
public:
    Spectrum() = default;
    Spectrum (Spectrum&&) noexcept = default;
    Spectrum& operator= (Spectrum&&) noexcept = default;

    // Frees the old bins and allocates count zeroed ones.
    void allocate (int count);

    // -1 before the first allocation.
    int getCount() const noexcept { return count; }

    kiss_fft_cpx* getBins() noexcept { return bins.get(); }
    const kiss_fft_cpx* getBins() const noexcept { return bins.get(); }

    kiss_fft_cpx& operator[] (int index) noexcept { return bins[index]; }
    const kiss_fft_cpx& operator[] (int index) const noexcept { return bins[index]; }

    // Copies the bins of another spectrum, as many as this one holds (and the other has).
    void copyFrom (const Spectrum& other) noexcept;

private:
    juce::HeapBlock<kiss_fft_cpx> bins;
    int count = -1;

    JUCE_DECLARE_NON_COPYABLE (Spectrum)
};

// Bin-by-bin operations on spectra of equal size; out may be one of the inputs.
void complexAdd (const Spectrum& a, const Spectrum& b, Spectrum& out) noexcept;
void complexScale (float x, const Spectrum& a, Spectrum& out) noexcept;
void complexMultiply (const Spectrum& a, const Spectrum& b, Spectrum& out) noexcept;
