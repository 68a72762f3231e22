/*
 * Convolution arithmetic on half spectra of N/2 + 1 bins kept as two float rows, N/2 real parts
 * and then N/2 imaginary parts, with the purely real bin N/2 in the imaginary slot of bin 0.
 * Spectra get into this layout by packing bins or by separating one complex transform into two
 * real signals' spectra; products of inputs and filters are summed over it, and unpacking or
 * combining leads back. Product sums, pair transforms and level measurements pick a body for the
 * processor at their first call and keep it in a static pointer. Vector product kernels hand rows
 * that do not fill whole tiles to the portable code.
 */
#include "SplitSpectrumKernels.h"

#include "platform/CpuFeatures.h"

#include <algorithm>
#include <cmath>

#if (defined (__GNUC__) || defined (__clang__)) && (defined (__x86_64__) || defined (__i386__))
 // The vector kernels rely on GCC and Clang target attributes and on x86 intrinsics, so they are
 // built only there; anywhere else the portable bodies are the sole choice.
 #define VORNA_X86_KERNELS 1
 // Gives a single function its instruction set while the rest of the file keeps what the build's
 // flags allow. Such a function may run only after CpuFeatures has reported the set; on a
 // processor without it the first vector instruction would fault.
 #define VORNA_TARGET(isa) __attribute__ ((target (isa)))
 #include <immintrin.h>
#else
 #define VORNA_X86_KERNELS 0
#endif

namespace
{
    // Bins first .. N/2 - 1 (and bin 0 with bin N/2 when first is 0), one at a time.
    void separatePairFrom (const float* re, const float* im, int lanes, float* splitA, float* splitB, int first) noexcept
    {
        // re and im hold all N bins of the transform Z of a + ib, with a and b real signals. A
        // real signal's bin N - k is the conjugate of its bin k, so half the sum of Z[k] and the
        // conjugate of Z[N - k] is A[k], and half their difference divided by i is B[k]. The
        // outputs must not overlap the inputs, because upper bins are still read after output rows
        // have been partly written.
        const int n = 2 * lanes;
        float* aRe = splitA;
        float* aIm = splitA + lanes;
        float* bRe = splitB;
        float* bIm = splitB + lanes;
        // Bins 0 and N/2 are their own mirrors. Both spectra are real there, so the real part of Z
        // is A's value and the imaginary part is B's, without halving.
        if (first == 0)
        {
            aRe[0] = re[0];
            aIm[0] = re[lanes]; // bin N/2
            bRe[0] = im[0];
            bIm[0] = im[lanes];
            first = 1;
        }
        for (int k = first; k < lanes; ++k)
        {
            // With lanes 4, N is 8 and k = 1, 2, 3 pair with m = 7, 6, 5. For Z[k] = 3 + 2i and
            // Z[m] = 1 + 4i the four lines give A[k] = 2 - i and B[k] = 3 - i.
            const int m = n - k;
            aRe[k] = 0.5f * (re[k] + re[m]);
            aIm[k] = 0.5f * (im[k] - im[m]);
            bRe[k] = 0.5f * (im[k] + im[m]);
            bIm[k] = 0.5f * (re[m] - re[k]);
        }
    }

    void combinePairFrom (const float* splitA, const float* splitB, int lanes, float* re, float* im, int first) noexcept
    {
        // Inverse of separatePairFrom: rebuilds Z = A + iB over all N bins from the two half
        // spectra. Here too the outputs must not overlap the inputs, since a bin's parts are read
        // again after re[k] and im[k] are written.
        const int n = 2 * lanes;
        const float* aRe = splitA;
        const float* aIm = splitA + lanes;
        const float* bRe = splitB;
        const float* bIm = splitB + lanes;
        if (first == 0)
        {
            re[0] = aRe[0];
            im[0] = bRe[0];
            re[lanes] = aIm[0]; // bin N/2
            im[lanes] = bIm[0];
            first = 1;
        }
        for (int k = first; k < lanes; ++k)
        {
            // Multiplying B by i moves -bIm into the real part and bRe into the imaginary part.
            // The mirror bin takes the conjugates of A and B, which flips the signs of aIm and
            // bIm. A[k] = 2 - i and B[k] = 3 - i give 3 + 2i at k and 1 + 4i at m.
            const int m = n - k;
            re[k] = aRe[k] - bIm[k];
            im[k] = aIm[k] + bRe[k];
            re[m] = aRe[k] + bIm[k];
            im[m] = bRe[k] - aIm[k];
        }
    }

    //==========================================================================
    // A tile of bins' sums in local accumulators while every pair is added to it, so that
    // the sums stay in registers and each pair's rows stream through once per tile.
    template <int width>
    inline void tilePortable (float* sum, const float* const* x, const float* const* h, int count, int lanes, size_t xShift,
                              int start)
    {
        // The sums start at zero and are stored, not added, at the end: whatever sum held before
        // is overwritten, and a count of 0 writes zeros.
        float accRe[width] = {}, accIm[width] = {};
        float edgeRe = 0.0f, edgeIm = 0.0f;
        for (int j = 0; j < count; ++j)
        {
            const float* xRe = x[j] + xShift + start;
            const float* xIm = xRe + lanes;
            const float* hRe = h[j] + start;
            const float* hIm = hRe + lanes;
            // In lane 0 the imaginary slot is the real bin N/2, so a complex product would mix two
            // unrelated bins. With 2 and 3 in the two slots of x and 5 and 7 in those of h, the
            // edge sums gain 10 and 21, while the loop below computes -11 and 29 for that lane.
            if (start == 0)
            {
                edgeRe += xRe[0] * hRe[0]; // bin 0
                edgeIm += xIm[0] * hIm[0]; // bin N/2
            }
            for (int k = 0; k < width; ++k)
            {
                accRe[k] += xRe[k] * hRe[k] - xIm[k] * hIm[k];
                accIm[k] += xRe[k] * hIm[k] + xIm[k] * hRe[k];
            }
        }
        for (int k = 0; k < width; ++k)
        {
            sum[start + k] = accRe[k];
            sum[lanes + start + k] = accIm[k];
        }
        // Has to follow the store loop, which has just put the mixed product of lane 0 into these
        // two places.
        if (start == 0)
        {
            sum[0] = edgeRe;
            sum[lanes] = edgeIm;
        }
    }

    // Portable: tiles of 16 bins (a last narrower one one bin at a time), bin 0 and bin
    // N/2 apart.
    void multiplyAccumulateShiftedPortable (float* sum, const float* const* x, const float* const* h, int count, int lanes,
                                            size_t xShift, int firstLane = 0, int laneCount = -1)
    {
        // A negative laneCount means up to the end of the row. lanes stays the full row length
        // even for a band, since it is also the distance from a real part to its imaginary part.
        // For 40 lanes the tiles start at 0 and 16, and bins 32 to 39 go one at a time.
        constexpr int tile = 16;
        const int end = laneCount < 0 ? lanes : firstLane + laneCount;
        int start = firstLane;
        for (; start + tile <= end; start += tile)
            tilePortable<tile> (sum, x, h, count, lanes, xShift, start);
        for (; start < end; ++start)
            tilePortable<1> (sum, x, h, count, lanes, xShift, start);
    }

    void multiplyAccumulatePortable (float* sum, const float* const* x, const float* const* h, int count, int lanes)
    {
        multiplyAccumulateShiftedPortable (sum, x, h, count, lanes, 0);
    }

    void multiplyAccumulateTwoPortable (float* sumA, float* sumB, const float* const* x, const float* const* hA,
                                        const float* const* hB, int count, int lanes)
    {
        // Each sum makes its own pass over the inputs; the vector versions share the input loads
        // between the two.
        multiplyAccumulatePortable (sumA, x, hA, count, lanes);
        multiplyAccumulatePortable (sumB, x, hB, count, lanes);
    }

    void partitionsPortable (float* sum, size_t sumStride, const float* const* x, size_t xStride, const float* const* h,
                             int count, int lanes, int partitions)
    {
        // Partition p reads every input row p * xStride floats further on and writes p * sumStride
        // floats further on, while the filter rows stay where they are.
        for (int p = 0; p < partitions; ++p)
            multiplyAccumulateShiftedPortable (sum + (size_t) p * sumStride, x, h, count, lanes, (size_t) p * xStride);
    }

    void partitionsTwoPortable (float* sumA, float* sumB, size_t sumStride, const float* const* x, size_t xStride,
                                const float* const* hA, const float* const* hB, int count, int lanes, int partitions,
                                int firstLane, int laneCount)
    {
        // The pointer comparison below picks the filter set, so sumA and sumB have to be different
        // addresses.
        for (int p = 0; p < partitions; ++p)
            for (auto* sum : { sumA, sumB })
                multiplyAccumulateShiftedPortable (sum + (size_t) p * sumStride, x, sum == sumA ? hA : hB, count, lanes,
                                                   (size_t) p * xStride, firstLane, laneCount);
    }

    double sumOfSquaresPortable (const float* samples, int count)
    {
        // Four running sums, one for each position modulo 4, joined in pairs at the end. The
        // square of a float is exact in double precision, so only the additions round.
        double partial[4] = {};
        int k = 0;
        for (; k + 4 <= count; k += 4)
            for (int j = 0; j < 4; ++j)
                partial[j] += (double) samples[k + j] * (double) samples[k + j];
        // Up to three samples are left over: with count 10, samples 8 and 9 go to the first sum.
        for (; k < count; ++k)
            partial[0] += (double) samples[k] * (double) samples[k];
        return (partial[0] + partial[1]) + (partial[2] + partial[3]);
    }

    float peakMagnitudePortable (const float* samples, int count)
    {
        // 0 is also the answer for no samples. peak stands first in jmax because a comparison with
        // a NaN is false and jmax then returns its first argument, so such samples are passed
        // over.
        float peak = 0.0f;
        for (int k = 0; k < count; ++k)
            peak = juce::jmax (peak, std::abs (samples[k]));
        return peak;
    }

   #if VORNA_X86_KERNELS
    //==========================================================================
    // 512-bit vectors: a tile of 16 · V bins of each of S sums stays in registers while
    // every pair is added to it; the pairs' rows stream through once per tile, and the S sums
    // share their inputs' loads. The first vector of the first tile holds bin 0 and bin N/2
    // in lane 0, which take real products only.
    template <int V, int S, bool withEdgeBins, bool splitChains = false>
    VORNA_TARGET ("avx512f,fma") inline void tileAvx512 (float* const* sums, const float* const* x,
                                                         const float* const* const* h, int count, int lanes, int offset,
                                                         size_t xShift)
    {
        // With few accumulators the chain of two fused multiply-adds per pair would set the
        // pace: the second product of each part then goes to an accumulator of its own.
        constexpr int chains = splitChains ? 2 : 1;
        // The tile's sums stay here until all pairs are in. V = 8 with S = 1, V = 4 with S = 2,
        // and V = 4 with S = 1 and split chains each come to 16 accumulators, half of the 32
        // vector registers of a 64-bit process, which leaves room for the loaded operands.
        __m512 accRe[chains][S][V], accIm[chains][S][V];
        for (int k = 0; k < chains; ++k)
            for (int m = 0; m < S; ++m)
                for (int v = 0; v < V; ++v)
                    accRe[k][m][v] = accIm[k][m][v] = _mm512_setzero_ps();

        constexpr __mmask16 allButEdge = 0xFFFE;
        // Without split chains this is 0, and both products of a part go to the same accumulator
        // one after the other. With them it is 1, and the two chains are added together after the
        // last pair.
        constexpr int second = chains - 1;
        for (int j = 0; j < count; ++j)
        {
            const float* xRe = x[j] + xShift + offset;
            const float* xIm = xRe + lanes;

            for (int v = 0; v < V; ++v)
            {
                // The loads are unaligned ones because xShift and offset may place a row at any
                // float address.
                const __m512 a = _mm512_loadu_ps (xRe + 16 * v);
                const __m512 b = _mm512_loadu_ps (xIm + 16 * v);

                for (int m = 0; m < S; ++m)
                {
                    const float* hRe = h[m][j] + offset;
                    __m512 c = _mm512_loadu_ps (hRe + 16 * v);
                    __m512 d = _mm512_loadu_ps (hRe + lanes + 16 * v);
                    __m512 dForA = d, cForB = c;

                    // Lane 0 carries bin 0 in a and c, and bin N/2 in b and d. With d cleared
                    // there, the real result is a * c alone; with the filter's bin N/2 in place of
                    // c, the imaginary slot becomes the real product of the two N/2 bins. These
                    // are the products tilePortable keeps in edgeRe and edgeIm.
                    if (withEdgeBins && v == 0)
                    {
                        d = _mm512_maskz_mov_ps (allButEdge, d);
                        dForA = d;
                        // Reads the imaginary row again because d has already lost its lane 0.
                        cForB = _mm512_mask_blend_ps (1, c, _mm512_loadu_ps (hRe + lanes));
                    }

                    accRe[0][m][v] = _mm512_fmadd_ps (a, c, accRe[0][m][v]);
                    accRe[second][m][v] = _mm512_fnmadd_ps (b, d, accRe[second][m][v]);
                    accIm[0][m][v] = _mm512_fmadd_ps (a, dForA, accIm[0][m][v]);
                    accIm[second][m][v] = _mm512_fmadd_ps (b, cForB, accIm[second][m][v]);
                }
            }
        }

        for (int m = 0; m < S; ++m)
            for (int v = 0; v < V; ++v)
            {
                __m512 re = accRe[0][m][v], im = accIm[0][m][v];
                if (splitChains)
                {
                    re = _mm512_add_ps (re, accRe[second][m][v]);
                    im = _mm512_add_ps (im, accIm[second][m][v]);
                }
                _mm512_storeu_ps (sums[m] + offset + 16 * v, re);
                _mm512_storeu_ps (sums[m] + lanes + offset + 16 * v, im);
            }
    }

    // Tiles of 128 bins for one sum, of 64 for two (16 accumulators either way).
    template <int S>
    VORNA_TARGET ("avx512f,fma") void rowsAvx512 (float* const* sums, const float* const* x, const float* const* const* h,
                                                  int count, int lanes, size_t xShift = 0)
    {
        // lanes must be a positive multiple of 64. For one sum and 192 lanes, bins 0 to 127 form
        // one wide tile and the closing loop takes the last 64. For two sums the width is 64
        // already, and the closing loop finds nothing left.
        constexpr int V = S == 1 ? 8 : 4;
        constexpr int width = 16 * V;
        int offset = 0;
        if (lanes >= width)
        {
            tileAvx512<V, S, true> (sums, x, h, count, lanes, 0, xShift);
            for (offset = width; offset + width <= lanes; offset += width)
                tileAvx512<V, S, false> (sums, x, h, count, lanes, offset, xShift);
        }
        else
        {
            // Only one sum over 64 lanes gets here. Four vectors per part would leave just eight
            // accumulators, so the split chains bring them back to 16.
            tileAvx512<4, S, true, S == 1> (sums, x, h, count, lanes, 0, xShift);
            offset = 64;
        }
        for (; offset < lanes; offset += 64)
            tileAvx512<4, S, false> (sums, x, h, count, lanes, offset, xShift);
    }

    // Several partitions of the inputs against the same filters: a tile of 16 · V bins of P
    // partitions' sums of S outputs in registers, each filter value loaded once for all P
    // partitions, so that the filters stream through once per P partitions.
    template <int S, int P, int V, bool withEdgeBins>
    VORNA_TARGET ("avx512f,fma") inline void partitionTileAvx512 (float* const* sums, size_t sumStride, const float* const* x,
                                                                  size_t xStride, size_t xShift, const float* const* const* h,
                                                                  int count, int lanes, int offset)
    {
        __m512 accRe[S][P][V], accIm[S][P][V];
        for (int m = 0; m < S; ++m)
            for (int p = 0; p < P; ++p)
                for (int v = 0; v < V; ++v)
                    accRe[m][p][v] = accIm[m][p][v] = _mm512_setzero_ps();

        constexpr __mmask16 allButEdge = 0xFFFE;
        // The nesting is pair, vector, partition: the filter values of a vector are loaded and
        // their edge lane prepared once, and then meet the inputs of all P partitions before the
        // next vector is touched.
        for (int j = 0; j < count; ++j)
        {
            for (int v = 0; v < V; ++v)
            {
                __m512 c[S], d[S], dForA[S], cForB[S];
                for (int m = 0; m < S; ++m)
                {
                    const float* hRe = h[m][j] + offset + 16 * v;
                    c[m] = cForB[m] = _mm512_loadu_ps (hRe);
                    d[m] = dForA[m] = _mm512_loadu_ps (hRe + lanes);
                    if (withEdgeBins && v == 0)
                    {
                        // The blend has to come before the masking: it takes the filter's bin N/2
                        // out of lane 0 of d, which the next line clears.
                        cForB[m] = _mm512_mask_blend_ps (1, c[m], d[m]);
                        d[m] = dForA[m] = _mm512_maskz_mov_ps (allButEdge, d[m]);
                    }
                }

                for (int p = 0; p < P; ++p)
                {
                    // xShift leads to the first partition of the group, and the partition, tile
                    // and vector offsets are added to it. With xStride 256, p = 2, offset 64 and v
                    // = 1 the load starts at xShift + 592.
                    const float* xRe = x[j] + xShift + (size_t) p * xStride + offset + 16 * v;
                    const __m512 a = _mm512_loadu_ps (xRe);
                    const __m512 b = _mm512_loadu_ps (xRe + lanes);
                    for (int m = 0; m < S; ++m)
                    {
                        // The complex product in four fused steps: a * c - b * d for the real
                        // part, a * d + b * c for the imaginary one. cForB differs from c only in
                        // lane 0 of the edge tile.
                        accRe[m][p][v] = _mm512_fmadd_ps (a, c[m], accRe[m][p][v]);
                        accRe[m][p][v] = _mm512_fnmadd_ps (b, d[m], accRe[m][p][v]);
                        accIm[m][p][v] = _mm512_fmadd_ps (a, dForA[m], accIm[m][p][v]);
                        accIm[m][p][v] = _mm512_fmadd_ps (b, cForB[m], accIm[m][p][v]);
                    }
                }
            }
        }

        for (int m = 0; m < S; ++m)
            for (int p = 0; p < P; ++p)
                for (int v = 0; v < V; ++v)
                {
                    // A full result row is 2 * lanes floats long, so a smaller sumStride would let
                    // one partition overwrite part of the next.
                    float* sum = sums[m] + (size_t) p * sumStride + offset + 16 * v;
                    _mm512_storeu_ps (sum, accRe[m][p][v]);
                    _mm512_storeu_ps (sum + lanes, accIm[m][p][v]);
                }
    }

    template <int S, int P>
    VORNA_TARGET ("avx512f,fma") void partitionRowsAvx512 (float* const* sums, size_t sumStride, const float* const* x,
                                                           size_t xStride, size_t xShift, const float* const* const* h,
                                                           int count, int lanes)
    {
        // One sum gets tiles of 32 bins for four partitions and 64 for two; two sums get 16 and
        // 32. All of these divide 64, so a row with a multiple of 64 lanes ends exactly on a tile
        // border.
        constexpr int V = 8 / (S * P); // 16 accumulators
        constexpr int width = 16 * V;
        partitionTileAvx512<S, P, V, true> (sums, sumStride, x, xStride, xShift, h, count, lanes, 0);
        for (int offset = width; offset < lanes; offset += width)
            partitionTileAvx512<S, P, V, false> (sums, sumStride, x, xStride, xShift, h, count, lanes, offset);
    }

    // Groups of four partitions, then two, then one; lanes a multiple of 64.
    template <int S>
    VORNA_TARGET ("avx512f,fma") void partitionsAvx512 (float* const* sums, size_t sumStride, const float* const* x,
                                                        size_t xStride, const float* const* const* h, int count, int lanes,
                                                        int partitions)
    {
        // Seven partitions run as 4 + 2 + 1. p carries on through the three loops, and the first
        // leaves at most three partitions, so the other two loops run at most once each.
        int p = 0;
        float* group[S];
        // Captures p by reference, so each call aims group at the rows of the current partition.
        // The array is reused, and the returned pointers hold only until the next call.
        auto sumsFrom = [&]
        {
            for (int m = 0; m < S; ++m)
                group[m] = sums[m] + (size_t) p * sumStride;
            return group;
        };
        for (; p + 4 <= partitions; p += 4)
            partitionRowsAvx512<S, 4> (sumsFrom(), sumStride, x, xStride, (size_t) p * xStride, h, count, lanes);
        for (; p + 2 <= partitions; p += 2)
            partitionRowsAvx512<S, 2> (sumsFrom(), sumStride, x, xStride, (size_t) p * xStride, h, count, lanes);
        // A lone partition has no filter loads to share with others, so it takes the wider tiles
        // of rowsAvx512.
        for (; p < partitions; ++p)
            rowsAvx512<S> (sumsFrom(), x, h, count, lanes, (size_t) p * xStride);
    }

    // The same over the band of bins [first, end), in tiles of 16 · V bins.
    template <int S, int P, int V>
    VORNA_TARGET ("avx512f,fma") void partitionBandAvx512 (float* const* sums, size_t sumStride, const float* const* x,
                                                           size_t xStride, size_t xShift, const float* const* const* h,
                                                           int count, int lanes, int first, int end)
    {
        // Only a band that begins at bin 0 needs the edge tile, because bin N/2 sits in lane 0
        // too. The band has to fill whole tiles, at least one when it begins at 0, or the last
        // tile would write past end.
        int offset = first;
        if (offset == 0)
        {
            partitionTileAvx512<S, P, V, true> (sums, sumStride, x, xStride, xShift, h, count, lanes, 0);
            offset = 16 * V;
        }
        for (; offset < end; offset += 16 * V)
            partitionTileAvx512<S, P, V, false> (sums, sumStride, x, xStride, xShift, h, count, lanes, offset);
    }

    // Groups of four partitions, then two, then one, over a band that is a multiple of 32 bins.
    VORNA_TARGET ("avx512f,fma") void partitionsTwoBandAvx512 (float* const* sums, size_t sumStride, const float* const* x,
                                                               size_t xStride, const float* const* const* h, int count,
                                                               int lanes, int partitions, int first, int end)
    {
        // A tile may not be wider than the 32 bins a band is made of, and that sets V: 16 bins for
        // four partitions, 32 for two and 32 for one, although a single partition then fills only
        // half of the 16 accumulators.
        int p = 0;
        float* group[2];
        auto sumsFrom = [&]
        {
            for (int m = 0; m < 2; ++m)
                group[m] = sums[m] + (size_t) p * sumStride;
            return group;
        };
        for (; p + 4 <= partitions; p += 4)
            partitionBandAvx512<2, 4, 1> (sumsFrom(), sumStride, x, xStride, (size_t) p * xStride, h, count, lanes, first, end);
        for (; p + 2 <= partitions; p += 2)
            partitionBandAvx512<2, 2, 2> (sumsFrom(), sumStride, x, xStride, (size_t) p * xStride, h, count, lanes, first, end);
        for (; p < partitions; ++p)
            partitionBandAvx512<2, 1, 2> (sumsFrom(), sumStride, x, xStride, (size_t) p * xStride, h, count, lanes, first, end);
    }

    VORNA_TARGET ("avx512f,fma") void multiplyAccumulatePartitionsAvx512 (float* sum, size_t sumStride, const float* const* x,
                                                                          size_t xStride, const float* const* h, int count,
                                                                          int lanes, int partitions)
    {
        // Rows that do not divide into 64-bin tiles, for example 96 lanes, take the portable path,
        // which gives the same sums up to rounding.
        if (lanes % 64 != 0)
            return partitionsPortable (sum, sumStride, x, xStride, h, count, lanes, partitions);

        // The tile code expects an array of outputs and an array of filter sets; a single sum is
        // passed as arrays of length 1.
        float* const sums[] { sum };
        const float* const* filters[] { h };
        partitionsAvx512<1> (sums, sumStride, x, xStride, filters, count, lanes, partitions);
    }

    VORNA_TARGET ("avx512f,fma") void multiplyAccumulateTwoPartitionsAvx512 (float* sumA, float* sumB, size_t sumStride,
                                                                             const float* const* x, size_t xStride,
                                                                             const float* const* hA, const float* const* hB,
                                                                             int count, int lanes, int partitions,
                                                                             int firstLane, int laneCount)
    {
        float* const sums[] { sumA, sumB };
        const float* const* filters[] { hA, hB };
        // A whole row can use the wider tiles. A part of a row, or a row that is a multiple of 32
        // but not of 64, goes to the band code: with 128 lanes, firstLane 32 and laneCount 64
        // cover bins 32 to 95.
        if (firstLane == 0 && laneCount == lanes && lanes % 64 == 0)
            return partitionsAvx512<2> (sums, sumStride, x, xStride, filters, count, lanes, partitions);
        // A laneCount of -1 ends here as well, since -1 % 32 is -1, and the portable code reads it
        // as everything from firstLane to the end of the row.
        if (lanes % 32 != 0 || firstLane % 32 != 0 || laneCount % 32 != 0)
            return partitionsTwoPortable (sumA, sumB, sumStride, x, xStride, hA, hB, count, lanes, partitions, firstLane, laneCount);

        partitionsTwoBandAvx512 (sums, sumStride, x, xStride, filters, count, lanes, partitions, firstLane, firstLane + laneCount);
    }

    VORNA_TARGET ("avx512f,fma") void multiplyAccumulateAvx512 (float* sum, const float* const* x, const float* const* h,
                                                                int count, int lanes)
    {
        // rowsAvx512 writes whole tiles without comparing their last bin with lanes, so a row of
        // another size would be overrun.
        if (lanes % 64 != 0)
            return multiplyAccumulatePortable (sum, x, h, count, lanes);

        float* const sums[] { sum };
        const float* const* filters[] { h };
        rowsAvx512<1> (sums, x, filters, count, lanes);
    }

    VORNA_TARGET ("avx512f,fma") void multiplyAccumulateTwoAvx512 (float* sumA, float* sumB, const float* const* x,
                                                                   const float* const* hA, const float* const* hB,
                                                                   int count, int lanes)
    {
        // Two sums need the same 64-bin blocks, as their tiles are four vectors of 16 bins wide.
        if (lanes % 64 != 0)
            return multiplyAccumulateTwoPortable (sumA, sumB, x, hA, hB, count, lanes);

        float* const sums[] { sumA, sumB };
        const float* const* filters[] { hA, hB };
        rowsAvx512<2> (sums, x, filters, count, lanes);
    }

    //==========================================================================
    // 256-bit vectors: the same with tiles of 32 bins for one sum and of 16 for two.
    template <int V, int S, bool withEdgeBins>
    VORNA_TARGET ("avx2,fma") inline void tileAvx2 (float* const* sums, const float* const* x, const float* const* const* h,
                                                    int count, int lanes, int offset, size_t xShift)
    {
        // V = 4 with S = 1 and V = 2 with S = 2 both make eight accumulators, real and imaginary
        // together. AVX2 has 16 vector registers in a 64-bit process, and the operands and their
        // edge variants need some of them.
        __m256 accRe[S][V], accIm[S][V];
        for (int m = 0; m < S; ++m)
            for (int v = 0; v < V; ++v)
                accRe[m][v] = accIm[m][v] = _mm256_setzero_ps();

        const __m256 zero = _mm256_setzero_ps();
        for (int j = 0; j < count; ++j)
        {
            const float* xRe = x[j] + xShift + offset;
            const float* xIm = xRe + lanes;

            for (int v = 0; v < V; ++v)
            {
                const __m256 a = _mm256_loadu_ps (xRe + 8 * v);
                const __m256 b = _mm256_loadu_ps (xIm + 8 * v);

                for (int m = 0; m < S; ++m)
                {
                    const float* hRe = h[m][j] + offset;
                    const __m256 c = _mm256_loadu_ps (hRe + 8 * v);
                    const __m256 d = _mm256_loadu_ps (hRe + lanes + 8 * v);

                    if (withEdgeBins && v == 0)
                    {
                        // Blend mask 1 takes lane 0 from the second operand: dInner has 0 there
                        // and cOrEdge the filter's bin N/2. Lane 0 then yields the real products
                        // of bin 0 and bin N/2, and the other seven lanes the usual complex
                        // product.
                        const __m256 dInner = _mm256_blend_ps (d, zero, 1);
                        const __m256 cOrEdge = _mm256_blend_ps (c, d, 1);
                        accRe[m][0] = _mm256_fmadd_ps (a, c, accRe[m][0]);
                        accRe[m][0] = _mm256_fnmadd_ps (b, dInner, accRe[m][0]);
                        accIm[m][0] = _mm256_fmadd_ps (a, dInner, accIm[m][0]);
                        accIm[m][0] = _mm256_fmadd_ps (b, cOrEdge, accIm[m][0]);
                    }
                    else
                    {
                        accRe[m][v] = _mm256_fmadd_ps (a, c, accRe[m][v]);
                        accRe[m][v] = _mm256_fnmadd_ps (b, d, accRe[m][v]);
                        accIm[m][v] = _mm256_fmadd_ps (a, d, accIm[m][v]);
                        accIm[m][v] = _mm256_fmadd_ps (b, c, accIm[m][v]);
                    }
                }
            }
        }

        for (int m = 0; m < S; ++m)
            for (int v = 0; v < V; ++v)
            {
                _mm256_storeu_ps (sums[m] + offset + 8 * v, accRe[m][v]);
                _mm256_storeu_ps (sums[m] + lanes + offset + 8 * v, accIm[m][v]);
            }
    }

    // Over the bins [first, end), or the whole row.
    template <int S>
    VORNA_TARGET ("avx2,fma") void rowsAvx2 (float* const* sums, const float* const* x, const float* const* const* h,
                                             int count, int lanes, size_t xShift = 0, int first = 0, int end = -1)
    {
        constexpr int V = S == 1 ? 4 : 2;
        constexpr int width = 8 * V;
        int offset = first;
        // From bin 0 the edge tile comes first, 32 bins wide for one sum and 16 for two; from a
        // later bin the plain tiles begin at once. first and end must lie on tile borders, which
        // the callers ensure by testing for multiples of 32.
        if (offset == 0)
        {
            tileAvx2<V, S, true> (sums, x, h, count, lanes, 0, xShift);
            offset = width;
        }
        // A negative end stands for the end of the row.
        for (; offset < (end < 0 ? lanes : end); offset += width)
            tileAvx2<V, S, false> (sums, x, h, count, lanes, offset, xShift);
    }

    // Partition after partition over the filters (they stay in the cache between them).
    template <int S>
    VORNA_TARGET ("avx2,fma") void partitionsAvx2 (float* const* sums, size_t sumStride, const float* const* x, size_t xStride,
                                                   const float* const* const* h, int count, int lanes, int partitions,
                                                   int first = 0, int end = -1)
    {
        for (int p = 0; p < partitions; ++p)
        {
            // From one partition to the next only the output addresses and the input shift move;
            // the filters and the band of bins stay the same.
            float* group[S];
            for (int m = 0; m < S; ++m)
                group[m] = sums[m] + (size_t) p * sumStride;
            rowsAvx2<S> (group, x, h, count, lanes, (size_t) p * xStride, first, end);
        }
    }

    VORNA_TARGET ("avx2,fma") void multiplyAccumulatePartitionsAvx2 (float* sum, size_t sumStride, const float* const* x,
                                                                     size_t xStride, const float* const* h, int count,
                                                                     int lanes, int partitions)
    {
        if (lanes % 32 != 0)
            return partitionsPortable (sum, sumStride, x, xStride, h, count, lanes, partitions);

        float* const sums[] { sum };
        const float* const* filters[] { h };
        partitionsAvx2<1> (sums, sumStride, x, xStride, filters, count, lanes, partitions);
    }

    VORNA_TARGET ("avx2,fma") void multiplyAccumulateTwoPartitionsAvx2 (float* sumA, float* sumB, size_t sumStride,
                                                                        const float* const* x, size_t xStride,
                                                                        const float* const* hA, const float* const* hB,
                                                                        int count, int lanes, int partitions,
                                                                        int firstLane, int laneCount)
    {
        // A laneCount of -1 fails this test too and is then treated by the portable code as the
        // rest of the row. Past this point the band is given by its two ends, so laneCount must be
        // a real length.
        if (lanes % 32 != 0 || firstLane % 32 != 0 || laneCount % 32 != 0)
            return partitionsTwoPortable (sumA, sumB, sumStride, x, xStride, hA, hB, count, lanes, partitions, firstLane, laneCount);

        float* const sums[] { sumA, sumB };
        const float* const* filters[] { hA, hB };
        partitionsAvx2<2> (sums, sumStride, x, xStride, filters, count, lanes, partitions, firstLane, firstLane + laneCount);
    }

    VORNA_TARGET ("avx2,fma") void multiplyAccumulateAvx2 (float* sum, const float* const* x, const float* const* h,
                                                           int count, int lanes)
    {
        // One sum uses 32-bin tiles, so a row of 48 lanes would be overrun by its second tile and
        // goes to the portable code instead.
        if (lanes % 32 != 0)
            return multiplyAccumulatePortable (sum, x, h, count, lanes);

        float* const sums[] { sum };
        const float* const* filters[] { h };
        rowsAvx2<1> (sums, x, filters, count, lanes);
    }

    VORNA_TARGET ("avx2,fma") void multiplyAccumulateTwoAvx2 (float* sumA, float* sumB, const float* const* x,
                                                              const float* const* hA, const float* const* hB,
                                                              int count, int lanes)
    {
        if (lanes % 32 != 0)
            return multiplyAccumulateTwoPortable (sumA, sumB, x, hA, hB, count, lanes);

        float* const sums[] { sumA, sumB };
        const float* const* filters[] { hA, hB };
        rowsAvx2<2> (sums, x, filters, count, lanes);
    }

    // The sum of squares (in double precision) and the peak of count samples, either or
    // both in one pass. max (|x|, peak) returns its second operand when the first is not a
    // number.
    template <bool withSquares, bool withPeak>
    VORNA_TARGET ("avx2,fma") inline void levelsAvx2Of (const float* samples, int count, double& squares, float& peakOut)
    {
        // Clearing the sign bit gives the magnitude of eight floats at once.
        const __m256 magnitudeMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
        // Eight floats widen to two vectors of four doubles, and each of the two has its own
        // running sum.
        __m256d partial[2] = { _mm256_setzero_pd(), _mm256_setzero_pd() };
        __m256 peak = _mm256_setzero_ps();
        int k = 0;
        for (; k + 8 <= count; k += 8)
        {
            const __m256 v = _mm256_loadu_ps (samples + k);
            // The flags are template constants: the half that was not asked for drops out of the
            // loop, and its output argument is left untouched.
            if (withSquares)
            {
                const __m256d low = _mm256_cvtps_pd (_mm256_castps256_ps128 (v));
                const __m256d high = _mm256_cvtps_pd (_mm256_extractf128_ps (v, 1));
                partial[0] = _mm256_fmadd_pd (low, low, partial[0]);
                partial[1] = _mm256_fmadd_pd (high, high, partial[1]);
            }
            if (withPeak)
                peak = _mm256_max_ps (_mm256_and_ps (v, magnitudeMask), peak);
        }

        if (withSquares)
        {
            alignas (32) double sums[4];
            _mm256_store_pd (sums, _mm256_add_pd (partial[0], partial[1]));
            double total = (sums[0] + sums[1]) + (sums[2] + sums[3]);
            // Adds the up to seven samples behind the last full vector. With count 20 the vector
            // loop ends at k = 16, and samples 16 to 19 come here.
            for (int rest = k; rest < count; ++rest)
                total += (double) samples[rest] * (double) samples[rest];
            squares = total;
        }
        if (withPeak)
        {
            alignas (32) float lanes[8];
            _mm256_store_ps (lanes, peak);
            float result = 0.0f;
            for (float lane : lanes)
                result = juce::jmax (result, lane);
            // The same tail for the peak. With nothing left the portable function gets a count of
            // 0 and answers 0, which cannot raise the result.
            peakOut = juce::jmax (result, peakMagnitudePortable (samples + k, count - k));
        }
    }

    VORNA_TARGET ("avx2,fma") double sumOfSquaresAvx2 (const float* samples, int count)
    {
        double squares = 0.0;
        float unused = 0.0f;
        levelsAvx2Of<true, false> (samples, count, squares, unused);
        return squares;
    }

    VORNA_TARGET ("avx2,fma") float peakMagnitudeAvx2 (const float* samples, int count)
    {
        double unused = 0.0;
        float peak = 0.0f;
        levelsAvx2Of<false, true> (samples, count, unused, peak);
        return peak;
    }

    VORNA_TARGET ("avx2,fma") void levelsAvx2 (const float* samples, int count, double& squares, float& peak)
    {
        levelsAvx2Of<true, true> (samples, count, squares, peak);
    }
   #endif

   #if VORNA_X86_KERNELS
    // Eight bins k at a time with their mirror bins N - k, read backwards and reversed.
    VORNA_TARGET ("avx2,fma") inline __m256 reversed (__m256 v)
    {
        // setr lists lane 0 first, so lane 0 receives element 7 and lane 7 receives element 0.
        return _mm256_permutevar8x32_ps (v, _mm256_setr_epi32 (7, 6, 5, 4, 3, 2, 1, 0));
    }

    VORNA_TARGET ("avx2,fma") void separatePairAvx2 (const float* re, const float* im, int lanes, float* splitA, float* splitB)
    {
        const int n = 2 * lanes;
        const __m256 half = _mm256_set1_ps (0.5f);
        // Eight inner bins counted from bin 1 need at least 9 lanes. Shorter spectra go through
        // the scalar code, which also handles bins 0 and N/2 because first is 0.
        if (lanes < 9)
            return separatePairFrom (re, im, lanes, splitA, splitB, 0);
        splitA[0] = re[0];
        splitA[lanes] = re[lanes]; // bin N/2
        splitB[0] = im[0];
        splitB[lanes] = im[lanes];
        // Eight bins at a time from bin 1 on; the last eight end at bin N/2 - 1, overlapping
        // the ones before.
        for (int next = 1, k = 1; next < lanes; next += 8)
        {
            // With 16 lanes the steps are k = 1 and then min (9, 8) = 8, so bin 8 is computed
            // twice. It gets the same value both times only because outputs and inputs do not
            // overlap.
            k = std::min (next, lanes - 8);
            const __m256 reK = _mm256_loadu_ps (re + k), imK = _mm256_loadu_ps (im + k);
            // Bins k to k + 7 mirror to N - k down to N - k - 7, and the load starts at the lowest
            // of these. For N = 32 and k = 1 it covers bins 24 to 31, and the reversal puts bin 31
            // into lane 0, opposite bin 1.
            const __m256 reM = reversed (_mm256_loadu_ps (re + n - k - 7)), imM = reversed (_mm256_loadu_ps (im + n - k - 7));
            _mm256_storeu_ps (splitA + k, _mm256_mul_ps (half, _mm256_add_ps (reK, reM)));
            _mm256_storeu_ps (splitA + lanes + k, _mm256_mul_ps (half, _mm256_sub_ps (imK, imM)));
            _mm256_storeu_ps (splitB + k, _mm256_mul_ps (half, _mm256_add_ps (imK, imM)));
            _mm256_storeu_ps (splitB + lanes + k, _mm256_mul_ps (half, _mm256_sub_ps (reM, reK)));
        }
    }

    VORNA_TARGET ("avx2,fma") void combinePairAvx2 (const float* splitA, const float* splitB, int lanes, float* re, float* im)
    {
        const int n = 2 * lanes;
        // The same lower limit as in separatePairAvx2: with fewer than 9 lanes, lanes - 8 would
        // fall below bin 1 and the vectors would run over bin 0.
        if (lanes < 9)
            return combinePairFrom (splitA, splitB, lanes, re, im, 0);
        re[0] = splitA[0];
        im[0] = splitB[0];
        re[lanes] = splitA[lanes]; // bin N/2
        im[lanes] = splitB[lanes];
        for (int next = 1, k = 1; next < lanes; next += 8)
        {
            k = std::min (next, lanes - 8);
            const __m256 aRe = _mm256_loadu_ps (splitA + k), aIm = _mm256_loadu_ps (splitA + lanes + k);
            const __m256 bRe = _mm256_loadu_ps (splitB + k), bIm = _mm256_loadu_ps (splitB + lanes + k);
            _mm256_storeu_ps (re + k, _mm256_sub_ps (aRe, bIm));
            _mm256_storeu_ps (im + k, _mm256_add_ps (aIm, bRe));
            // Lane 0 belongs to bin N - k, the highest address of this store, so the vector is
            // reversed before it is written. In the last step k is lanes - 8 and the lowest bin
            // written is N/2 + 1, so the values set for bin N/2 survive.
            _mm256_storeu_ps (re + n - k - 7, reversed (_mm256_add_ps (aRe, bIm)));
            _mm256_storeu_ps (im + n - k - 7, reversed (_mm256_sub_ps (bRe, aIm)));
        }
    }
   #endif

    void separatePairPortable (const float* re, const float* im, int lanes, float* splitA, float* splitB)
    {
        separatePairFrom (re, im, lanes, splitA, splitB, 0);
    }

    void combinePairPortable (const float* splitA, const float* splitB, int lanes, float* re, float* im)
    {
        combinePairFrom (splitA, splitB, lanes, re, im, 0);
    }

    using PairTransform = void (*) (const float*, const float*, int, float*, float*);



    // The AVX2 body where the processor runs it, else the portable one.
   #if VORNA_X86_KERNELS
    #define VORNA_AVX2(function) function
   #else
    // Without the x86 kernels the AVX2 functions are not declared and naming them would not
    // compile. The macro puts a null pointer in their place, which avx2OrPortable takes to mean
    // that there is no such body.
    #define VORNA_AVX2(function) nullptr
   #endif
    template <typename Function>
    Function avx2OrPortable (Function portable, Function avx2)
    {
        return avx2 != nullptr && CpuFeatures::get().avx2WithFma ? avx2 : portable;
    }

    // The fastest variant this processor runs: the last of the list.
    const SplitSpectrum::Variant& chosenVariant()
    {
        // Built at the first call and kept until the program ends, so the returned reference stays
        // valid. back() relies on the list holding at least the portable variant and on the others
        // being added from slower to faster.
        static const auto variants = SplitSpectrum::availableVariants();
        return variants.back();
    }

    using SumOfSquares = double (*) (const float*, int);
    using PeakMagnitude = float (*) (const float*, int);

    using Levels = void (*) (const float*, int, double&, float&);

    void levelsPortable (const float* samples, int count, double& squares, float& peak)
    {
        // Takes two passes over the samples, where the AVX2 body needs one.
        squares = sumOfSquaresPortable (samples, count);
        peak = peakMagnitudePortable (samples, count);
    }



}

void SplitSpectrum::pack (const ComplexBin* bins, int lanes, float factor, float* split) noexcept
{
    // Turns lanes + 1 bins into 2 * lanes floats: with lanes 4 the order is r0 r1 r2 r3 r4 i1 i2
    // i3. The imaginary parts of bins 0 and N/2 are dropped, which loses nothing for the spectrum
    // of a real signal, where they are zero.
    float* re = split;
    float* im = split + lanes;
    re[0] = factor * bins[0].r;
    im[0] = factor * bins[lanes].r;
    for (int k = 1; k < lanes; ++k)
    {
        re[k] = factor * bins[k].r;
        im[k] = factor * bins[k].i;
    }
}

void SplitSpectrum::unpack (const float* split, int lanes, ComplexBin* bins) noexcept
{
    // Writes lanes + 1 bins, so the target needs one more than lanes. A factor that was given to
    // pack is not undone here.
    const float* re = split;
    const float* im = split + lanes;
    bins[0] = { re[0], 0.0f };
    bins[lanes] = { im[0], 0.0f };
    for (int k = 1; k < lanes; ++k)
        bins[k] = { re[k], im[k] };
}

void SplitSpectrum::separatePair (const float* re, const float* im, int lanes, float* splitA, float* splitB) noexcept
{
    // The function type is spelled out because the macro may pass nullptr, from which no type can
    // be deduced.
    static const auto chosen = avx2OrPortable<PairTransform> (separatePairPortable, VORNA_AVX2 (separatePairAvx2));
    chosen (re, im, lanes, splitA, splitB);
}

void SplitSpectrum::combinePair (const float* splitA, const float* splitB, int lanes, float* re, float* im) noexcept
{
    // separatePair has already halved its sums, so separating and combining gives the original
    // values back up to rounding, with no further scaling.
    static const auto chosen = avx2OrPortable<PairTransform> (combinePairPortable, VORNA_AVX2 (combinePairAvx2));
    chosen (splitA, splitB, lanes, re, im);
}


void SplitSpectrum::multiplyAccumulate (float* sum, const float* const* x, const float* const* h, int count, int lanes) noexcept
{
    // The first call of a product kernel builds the list of variants and so allocates memory;
    // later calls just go through the stored pointer. sum receives the total over the count pairs
    // and does not add to what it held.
    static const auto chosen = chosenVariant().one;
    chosen (sum, x, h, count, lanes);
}

void SplitSpectrum::multiplyAccumulateTwo (float* sumA, float* sumB, const float* const* x, const float* const* hA,
                                           const float* const* hB, int count, int lanes) noexcept
{
    // Both filter sets meet the same input rows, count and lanes, which lets the vector versions
    // load each input once for two outputs.
    static const auto chosen = chosenVariant().two;
    chosen (sumA, sumB, x, hA, hB, count, lanes);
}

void SplitSpectrum::multiplyAccumulatePartitions (float* sum, size_t sumStride, const float* const* x, size_t xStride,
                                                  const float* const* h, int count, int lanes, int partitions) noexcept
{
    // Equals, up to rounding, one multiplyAccumulate for each partition p with the inputs moved on
    // by p * xStride and the sum by p * sumStride.
    static const auto chosen = chosenVariant().onePartitions;
    chosen (sum, sumStride, x, xStride, h, count, lanes, partitions);
}

void SplitSpectrum::multiplyAccumulateTwoPartitions (float* sumA, float* sumB, size_t sumStride, const float* const* x,
                                                     size_t xStride, const float* const* hA, const float* const* hB,
                                                     int count, int lanes, int partitions, int firstLane, int laneCount) noexcept
{
    // With a laneCount of 0 or more, the bands of several calls can together fill one row. Bin N/2
    // goes with the band that holds lane 0.
    static const auto chosen = chosenVariant().twoPartitions;
    chosen (sumA, sumB, sumStride, x, xStride, hA, hB, count, lanes, partitions, firstLane, laneCount);
}

std::vector<SplitSpectrum::Variant> SplitSpectrum::availableVariants()
{
    // The portable entry is present on every processor. chosenVariant takes the last entry, so a
    // further variant belongs at the place its speed gives it.
    std::vector<Variant> variants { { "portable", multiplyAccumulatePortable, multiplyAccumulateTwoPortable,
                                      partitionsPortable, partitionsTwoPortable } };
   #if VORNA_X86_KERNELS
    const auto& cpu = CpuFeatures::get();
    if (cpu.avx2WithFma)
        variants.push_back ({ "avx2+fma", multiplyAccumulateAvx2, multiplyAccumulateTwoAvx2,
                              multiplyAccumulatePartitionsAvx2, multiplyAccumulateTwoPartitionsAvx2 });
    if (cpu.avx512)
        variants.push_back ({ "avx512", multiplyAccumulateAvx512, multiplyAccumulateTwoAvx512,
                              multiplyAccumulatePartitionsAvx512, multiplyAccumulateTwoPartitionsAvx512 });
   #endif
    return variants;
}

double sumOfSquares (const float* samples, int count) noexcept
{
    static const SumOfSquares chosen = avx2OrPortable<SumOfSquares> (sumOfSquaresPortable, VORNA_AVX2 (sumOfSquaresAvx2));
    // A count of 0 or less is answered here, so the kernel behind the pointer is only called with
    // samples to read.
    return count > 0 ? chosen (samples, count) : 0.0;
}

float rmsLevel (const float* samples, int count) noexcept
{
    // The mean is formed in double precision and only the root is narrowed to float. For the
    // samples 3 and -4 that is the root of 25 / 2, about 3.54.
    return count > 0 ? (float) std::sqrt (sumOfSquares (samples, count) / count) : 0.0f;
}

float peakMagnitude (const float* samples, int count) noexcept
{
    static const PeakMagnitude chosen = avx2OrPortable<PeakMagnitude> (peakMagnitudePortable, VORNA_AVX2 (peakMagnitudeAvx2));
    return count > 0 ? chosen (samples, count) : 0.0f;
}

void measureLevels (const float* samples, int count, float& rms, float& peak) noexcept
{
    static const Levels chosen = avx2OrPortable<Levels> (levelsPortable, VORNA_AVX2 (levelsAvx2));
    // Both results are set even without samples, and the division by count below is not reached
    // with 0.
    if (count <= 0)
    {
        rms = peak = 0.0f;
        return;
    }
    double squares = 0.0;
    // A NaN among the samples turns the sum of squares, and with it rms, into NaN, while the peak
    // passes over it.
    chosen (samples, count, squares, peak);
    rms = (float) std::sqrt (squares / count);
}
