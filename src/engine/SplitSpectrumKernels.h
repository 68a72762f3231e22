#pragma once

#include "Spectrum.h"

#include <vector>

// The block loop's spectra in split form: the N/2 + 1 bins of a real signal's FFT of size
// N held as N/2 real parts followed by N/2 imaginary parts, where the imaginary part of
// bin 0 (always zero) carries the real part of bin N/2 (whose imaginary part is zero as
// well). 2 · (N/2) floats, with no padding, so a row of them is read as whole vectors.
namespace SplitSpectrum
{
    // split := factor · bins, for lanes = N/2.
    void pack (const ComplexBin* bins, int lanes, float factor, float* split) noexcept;

    // bins := split, all N/2 + 1 of them.
    void unpack (const float* split, int lanes, ComplexBin* bins) noexcept;

    // The spectra of two real signals a and b from Z = FFT (a + i·b), given as N = 2 · lanes
    // real parts re and imaginary parts im: A[k] = (Z[k] + conj Z[N - k]) / 2 and
    // B[k] = (Z[k] - conj Z[N - k]) / 2i, each written split.
    void separatePair (const float* re, const float* im, int lanes, float* splitA, float* splitB) noexcept;

    // The reverse: Z = A + i·B over all N bins, from two split spectra of real signals.
    void combinePair (const float* splitA, const float* splitB, int lanes, float* re, float* im) noexcept;

    // sum := Σ x[j] · h[j] over count pairs of split spectra (bin by bin complex products).
    using MultiplyAccumulate = void (*) (float* sum, const float* const* x, const float* const* h, int count, int lanes);

    // sumA := Σ x[j] · hA[j] and sumB := Σ x[j] · hB[j] in one pass over the inputs.
    using MultiplyAccumulateTwo = void (*) (float* sumA, float* sumB, const float* const* x, const float* const* hA,
                                            const float* const* hB, int count, int lanes);

    // The same for partitions p = 0 .. partitions - 1 of the inputs against the same filters:
    // sum + p · sumStride := Σ (x[j] + p · xStride) · h[j], in one pass over the filters.
    using MultiplyAccumulatePartitions = void (*) (float* sum, size_t sumStride, const float* const* x, size_t xStride,
                                                   const float* const* h, int count, int lanes, int partitions);
    // Two outputs' sums, of the split values [firstLane, firstLane + laneCount) of each half
    // only (the whole row, or a band of a multiple of 32 starting at one), so that a caller
    // running every output over one band after the other reads each band of the inputs from
    // the nearest cache.
    using MultiplyAccumulateTwoPartitions = void (*) (float* sumA, float* sumB, size_t sumStride, const float* const* x,
                                                      size_t xStride, const float* const* hA, const float* const* hB,
                                                      int count, int lanes, int partitions, int firstLane, int laneCount);

    // The fastest variants this processor runs, chosen once.
    void multiplyAccumulate (float* sum, const float* const* x, const float* const* h, int count, int lanes) noexcept;
    void multiplyAccumulateTwo (float* sumA, float* sumB, const float* const* x, const float* const* hA,
                                const float* const* hB, int count, int lanes) noexcept;
    void multiplyAccumulatePartitions (float* sum, size_t sumStride, const float* const* x, size_t xStride,
                                       const float* const* h, int count, int lanes, int partitions) noexcept;
    void multiplyAccumulateTwoPartitions (float* sumA, float* sumB, size_t sumStride, const float* const* x, size_t xStride,
                                          const float* const* hA, const float* const* hB, int count, int lanes,
                                          int partitions, int firstLane, int laneCount) noexcept;

    // Every variant this processor runs, the portable one first and the fastest last: for
    // the tests.
    struct Variant
    {
        const char* name;
        MultiplyAccumulate one;
        MultiplyAccumulateTwo two;
        MultiplyAccumulatePartitions onePartitions;
        MultiplyAccumulateTwoPartitions twoPartitions;
    };
    std::vector<Variant> availableVariants();
}

// The sum of the squares of count samples, accumulated in double precision.
double sumOfSquares (const float* samples, int count) noexcept;

// The RMS level of count samples (0 for none).
float rmsLevel (const float* samples, int count) noexcept;

// The largest magnitude of count samples (0 for none); samples that are not a number are
// passed over.
float peakMagnitude (const float* samples, int count) noexcept;

// rmsLevel and peakMagnitude of the same samples in one pass, to the bit.
void measureLevels (const float* samples, int count, float& rms, float& peak) noexcept;
