/*
 * Checks the spectrum kernels, the packing of spectra, the paired transform and the level meters
 * against plain reference results. A split row holds 2 * lanes floats, real parts first and
 * imaginary parts after, for a transform of N = 2 * lanes points. The multiply-add sections feed
 * random rows to each available variant, and relativeError works out the same sums in double
 * precision through binOf. The later sections use FftPlan's transform, or simple loops over the
 * samples, as the reference. Random seeds are fixed, so a failing run repeats with the same input.
 */
#include "engine/FftPlan.h"
#include "engine/SplitSpectrumKernels.h"

#include <cmath>
#include <complex>
#include <limits>

// The vector kernels compute in single precision with fused multiply-adds in their own
// order: each must agree with the exact (double precision) products within a few float
// roundings of the terms' magnitudes, and every variant the processor runs is checked.
class SplitSpectrumKernelsTests : public juce::UnitTest
{
public:
    SplitSpectrumKernelsTests() : juce::UnitTest ("SplitSpectrumKernels", "engine") {}

    // Any 2 * lanes values make a valid split row: the slot at index lanes, where bin 0's
    // imaginary part would go, is bin N/2's real part. So the row can be filled with values from
    // -1 up to 1 without treating any slot apart.
    static std::vector<float> randomSplit (juce::Random& random, int lanes)
    {
        std::vector<float> v ((size_t) (2 * lanes));
        for (auto& s : v)
            s = 2.0f * random.nextFloat() - 1.0f;
        return v;
    }

    // Bin k of a split row: bin 0 and bin N/2 are real.
    static std::complex<double> binOf (const std::vector<float>& split, int lanes, int k)
    {
        // Without this case bin 0 would take split[lanes], which belongs to bin N/2, as its
        // imaginary part, and the exact products would mix the two bins.
        if (k == 0)
            return { split[0], 0.0 };
        if (k == lanes)
            return { split[(size_t) lanes], 0.0 };
        // With 64 lanes, bin 3 is split[3] and split[67].
        return { split[(size_t) k], split[(size_t) (lanes + k)] };
    }

    // The largest difference from the exact sum of products, over the scale of the terms.
    static double relativeError (const float* sum, const std::vector<std::vector<float>>& x,
                                 const std::vector<std::vector<float>>& h, int lanes)
    {
        // The sum is copied so that binOf can read it like the inputs; sum must point at 2 * lanes
        // readable floats or more.
        const std::vector<float> result (sum, sum + 2 * lanes);
        double worst = 0.0;
        for (int k = 0; k <= lanes; ++k)
        {
            std::complex<double> exact;
            // The tiny start value keeps the division defined when there are no terms. With count
            // 0 a result of zero gives error 0, while a leftover 7 gives about 7e30 and fails.
            double scale = 1.0e-30;
            for (size_t j = 0; j < x.size(); ++j)
            {
                const auto term = binOf (x[j], lanes, k) * binOf (h[j], lanes, k);
                exact += term;
                // The scale adds the magnitudes of the terms, not the magnitude of their sum.
                // Terms that nearly cancel leave a small sum that still carries the rounding of
                // the large terms, and dividing by that small sum would fail a sound kernel.
                scale += std::abs (term);
            }
            worst = std::max (worst, std::abs (binOf (result, lanes, k) - exact) / scale);
        }
        return worst;
    }

    void runTest() override
    {
        const auto variants = SplitSpectrum::availableVariants();

        beginTest ("every multiply-add variant agrees with the exact products, bin 0 and bin N/2 real");
        {
            // The emptiness test comes first because front() on an empty list is undefined.
            expect (! variants.empty() && juce::String (variants.front().name) == "portable");
            juce::Random random (5);
            for (int lanes : { 64, 128, 256, 512, 4096 })
                for (int count : { 0, 1, 3, 64 })
                {
                    std::vector<std::vector<float>> x, hA, hB;
                    std::vector<const float*> xp, hAp, hBp;
                    for (int j = 0; j < count; ++j)
                    {
                        x.push_back (randomSplit (random, lanes));
                        hA.push_back (randomSplit (random, lanes));
                        hB.push_back (randomSplit (random, lanes));
                    }
                    // The pointers are taken once all rows are stored, so they don't depend on how
                    // the outer vectors move their elements while growing.
                    for (int j = 0; j < count; ++j)
                    {
                        xp.push_back (x[(size_t) j].data());
                        hAp.push_back (hA[(size_t) j].data());
                        hBp.push_back (hB[(size_t) j].data());
                    }

                    for (const auto& variant : variants)
                    {
                        const juce::String what = juce::String (variant.name) + ", " + juce::String (lanes) + " lanes, "
                                                  + juce::String (count) + " pairs";
                        // The fill of 7 shows whether a kernel overwrites its output: one that
                        // added to what was there, or returned early for count 0, would leave the
                        // 7 in the result.
                        std::vector<float> one ((size_t) (2 * lanes), 7.0f), a ((size_t) (2 * lanes), 7.0f),
                                           b ((size_t) (2 * lanes), 7.0f);
                        variant.one (one.data(), xp.data(), hAp.data(), count, lanes);
                        // Both sums share the inputs x but use separate filter rows, hA for the
                        // first and hB for the second, so swapped outputs or filters show up in
                        // the checks below.
                        variant.two (a.data(), b.data(), xp.data(), hAp.data(), hBp.data(), count, lanes);

                        expectLessThan (relativeError (one.data(), x, hA, lanes), 1.0e-6, what);
                        expectLessThan (relativeError (a.data(), x, hA, lanes), 1.0e-6, what + ", first of two");
                        expectLessThan (relativeError (b.data(), x, hB, lanes), 1.0e-6, what + ", second of two");
                    }
                }
        }

        beginTest ("the partition variants give every partition's sums as the single ones would, in groups of 4, 2 and 1");
        {
            juce::Random random (6);
            for (int lanes : { 64, 128, 256 })
                for (int count : { 0, 1, 3, 64 })
                    for (int partitions : { 1, 2, 3, 4, 7, 8 })
                    {
                        // Partition p of input j lies p strides after partition 0; the stride
                        // leaves a gap, so that a kernel that reads beyond its row is seen.
                        const auto stride = (size_t) (count + 1) * 2 * (size_t) lanes;
                        // With count 3 and 64 lanes the stride is 4 * 128 = 512 floats: input rows
                        // at 0, 128 and 256, then a spare row from 384 to 511. The spare row gets
                        // random values too, so reading it changes the sums.
                        std::vector<float> inputs (stride * (size_t) partitions);
                        for (auto& v : inputs)
                            v = 2.0f * random.nextFloat() - 1.0f;
                        std::vector<std::vector<float>> hA, hB;
                        std::vector<const float*> xp, hAp, hBp;
                        for (int j = 0; j < count; ++j)
                        {
                            hA.push_back (randomSplit (random, lanes));
                            hB.push_back (randomSplit (random, lanes));
                            xp.push_back (inputs.data() + (size_t) j * 2 * (size_t) lanes);
                        }
                        for (int j = 0; j < count; ++j)
                        {
                            hAp.push_back (hA[(size_t) j].data());
                            hBp.push_back (hB[(size_t) j].data());
                        }
                        // The inputs of partition p as rows of their own, for the exact sums.
                        auto rowsOf = [&] (int p)
                        {
                            std::vector<std::vector<float>> rows;
                            // Row j of partition p starts at j * 2 * lanes + p * stride. With
                            // count 3 and 64 lanes, input 1 of partition 2 is floats 1152 to 1279.
                            for (int j = 0; j < count; ++j)
                                rows.emplace_back (xp[(size_t) j] + (size_t) p * stride, xp[(size_t) j] + (size_t) p * stride + 2 * lanes);
                            return rows;
                        };

                        for (const auto& variant : variants)
                        {
                            const juce::String what = juce::String (variant.name) + ", " + juce::String (lanes) + " lanes, "
                                                      + juce::String (count) + " pairs, " + juce::String (partitions) + " partitions";
                            // The 16 spare floats after each sum keep their fill unless a kernel
                            // writes past its row. With 64 lanes the sums start at 0, 144, 288 and
                            // so on.
                            const auto sumStride = 2 * (size_t) lanes + 16;
                            std::vector<float> one (sumStride * (size_t) partitions, 7.0f), a (one), b (one);
                            variant.onePartitions (one.data(), sumStride, xp.data(), stride, hAp.data(), count, lanes, partitions);
                            // The last two arguments choose the band of lanes; 0 and lanes cover
                            // the whole row, which makes a and b the reference for the
                            // band-by-band run.
                            variant.twoPartitions (a.data(), b.data(), sumStride, xp.data(), stride, hAp.data(), hBp.data(), count,
                                                   lanes, partitions, 0, lanes);

                            // Band by band of 32 split values, each band's values only: the same sums.
                            std::vector<float> bandA (one.size(), 7.0f), bandB (bandA);
                            // The bands must go upwards, as the check inside the loop relies on
                            // higher lanes still holding their fill. All the lane counts here are
                            // multiples of 32, so the bands cover the row exactly: 64 lanes take
                            // two.
                            for (int firstLane = 0; firstLane < lanes; firstLane += 32)
                            {
                                variant.twoPartitions (bandA.data(), bandB.data(), sumStride, xp.data(), stride, hAp.data(),
                                                       hBp.data(), count, lanes, partitions, firstLane, 32);
                                bool outsideKept = true;
                                for (int p = 0; p < partitions; ++p)
                                    for (int half = 0; half < 2; ++half)
                                        for (int k = firstLane + 32; k < lanes; ++k)
                                        {
                                            // A band covers the same lanes in the real and the
                                            // imaginary half. With 64 lanes the band from 0 writes
                                            // 0 to 31 and 64 to 95, so 32 to 63 and 96 to 127 must
                                            // still be 7. Lanes below the band already hold
                                            // earlier results and are left to the comparison after
                                            // the loop.
                                            const auto at = (size_t) p * sumStride + (size_t) (half * lanes + k);
                                            outsideKept = outsideKept && bandA[at] == 7.0f && bandB[at] == 7.0f;
                                        }
                                expect (outsideKept, what + ": band from " + juce::String (firstLane) + " writes nothing beyond it");
                            }
                            bool bandsAgree = true;
                            for (int p = 0; p < partitions; ++p)
                                for (int k = 0; k < 2 * lanes; ++k)
                                {
                                    const auto at = (size_t) p * sumStride + (size_t) k;
                                    // The allowance is absolute near zero and grows with the
                                    // value: a sum of 3 may differ by 4e-6. A NaN on either side
                                    // makes the comparison false and so fails.
                                    bandsAgree = bandsAgree && std::abs (bandA[at] - a[at]) <= 1.0e-6f * (1.0f + std::abs (a[at]))
                                                 && std::abs (bandB[at] - b[at]) <= 1.0e-6f * (1.0f + std::abs (b[at]));
                                }
                            expect (bandsAgree, what + ": the bands together give the whole row's sums");
                            for (int p = 0; p < partitions; ++p)
                            {
                                // Only the inputs change from one partition to the next; the
                                // filter rows hA and hB serve them all.
                                const auto rows = rowsOf (p);
                                const auto at = (size_t) p * sumStride;
                                const auto where = what + ", partition " + juce::String (p);
                                expectLessThan (relativeError (one.data() + at, rows, hA, lanes), 1.0e-6, where);
                                expectLessThan (relativeError (a.data() + at, rows, hA, lanes), 1.0e-6, where + ", first of two");
                                expectLessThan (relativeError (b.data() + at, rows, hB, lanes), 1.0e-6, where + ", second of two");
                                // Three untouched fills of 7 add up to exactly 21 in float, so one
                                // comparison covers all three buffers.
                                for (size_t k = 2 * (size_t) lanes; k < sumStride; ++k)
                                    expectEquals (one[at + k] + a[at + k] + b[at + k], 21.0f, where + ": nothing written between sums");
                            }
                        }
                    }
        }

        beginTest ("packing takes the transform's bins into split form and back, scaled");
        {
            const int n = 256, lanes = n / 2;
            FftPlan plan (n);
            std::vector<float> samples ((size_t) n);
            juce::Random random (8);
            for (auto& s : samples)
                s = random.nextFloat() - 0.5f;
            std::vector<ComplexBin> bins ((size_t) lanes + 1), back ((size_t) lanes + 1);
            plan.forward (samples.data(), bins.data());

            std::vector<float> split ((size_t) n);
            SplitSpectrum::pack (bins.data(), lanes, 0.5f, split.data());
            // Exact equality is fair here because halving a normal float doesn't round.
            expectEquals (split[0], 0.5f * bins[0].r, "bin 0");
            expectEquals (split[(size_t) lanes], 0.5f * bins[(size_t) lanes].r, "bin N/2 in the place of bin 0's imaginary part");
            expectEquals (split[(size_t) lanes + 3], 0.5f * bins[3].i);

            SplitSpectrum::pack (bins.data(), lanes, 1.0f, split.data());
            SplitSpectrum::unpack (split.data(), lanes, back.data());
            bool same = true;
            // Split form has no room for the imaginary parts of bins 0 and N/2, so unpack must
            // return them as zero whatever the transform gave. The other values pass through a
            // scale of 1 and must come back unchanged.
            for (int k = 0; k <= lanes; ++k)
                same = same && back[(size_t) k].r == bins[(size_t) k].r
                       && back[(size_t) k].i == (k == 0 || k == lanes ? 0.0f : bins[(size_t) k].i);
            expect (same);
        }

        beginTest ("two real signals through one complex transform: the spectra and samples of two real transforms");
        {
            juce::Random random (10);
            for (int n : { 16, 128, 256, 1024 })
                for (int misalignment : { 0, 1 })
                {
                    const int lanes = n / 2;
                    // Distances in floats from the first signal to the second, and from the real
                    // parts to the imaginary parts. They differ, so a plan that took one for the
                    // other would work on the wrong place. FftPairPlan gets them when built, and
                    // the buffers below must be laid out to match.
                    const int signalSeparation = n + 16, spectrumSeparation = n + 32;
                    FftPlan plan (n);
                    FftPairPlan pair (n, signalSeparation, spectrumSeparation);
                    const juce::String what = juce::String (n) + " points" + (misalignment != 0 ? ", unaligned" : "");

                    // Off the transforms' alignment by one float, the estimated plans run.
                    AlignedArray<float> signals, spectrum, back, split;
                    // Room for the second block's last float: with 16 points and misalignment 1,
                    // that is 1 + 32 + 16 = 49 floats.
                    signals.allocate ((size_t) (misalignment + signalSeparation + n));
                    spectrum.allocate ((size_t) (misalignment + spectrumSeparation + n));
                    back.allocate ((size_t) (misalignment + signalSeparation + n));
                    split.allocate ((size_t) (4 * lanes));
                    float* a = signals.get() + misalignment;
                    float* b = a + signalSeparation;
                    for (int k = 0; k < n; ++k)
                    {
                        a[k] = 2.0f * random.nextFloat() - 1.0f;
                        b[k] = 2.0f * random.nextFloat() - 1.0f;
                    }
                    // These copies prove that forward leaves its input alone. That matters further
                    // down too, where a and b are still the reference for the single transforms
                    // and for the way back.
                    const std::vector<float> aBefore (a, a + n), bBefore (b, b + n);

                    float* re = spectrum.get() + misalignment;
                    pair.forward (a, re);
                    expect (std::equal (aBefore.begin(), aBefore.end(), a) && std::equal (bBefore.begin(), bBefore.end(), b),
                            what + ": the signals are left unchanged");
                    float* splitA = split.get();
                    float* splitB = splitA + 2 * lanes;
                    SplitSpectrum::separatePair (re, re + spectrumSeparation, lanes, splitA, splitB);

                    std::vector<ComplexBin> bins ((size_t) lanes + 1);
                    std::vector<float> expected ((size_t) (2 * lanes));
                    double worst = 0.0;
                    for (const auto* signal : { a, b })
                    {
                        plan.forward (signal, bins.data());
                        SplitSpectrum::pack (bins.data(), lanes, 1.0f, expected.data());
                        const float* got = signal == a ? splitA : splitB;
                        for (int k = 0; k < 2 * lanes; ++k)
                            worst = std::max (worst, (double) std::abs (got[k] - expected[(size_t) k]));
                    }
                    // The bins of a random signal grow roughly with the square root of its length,
                    // and the allowance grows with them: 4e-5 for 16 points, 3.2e-4 for 1024.
                    expectLessThan (worst, 1.0e-5 * std::sqrt ((double) n), what + ": separated spectra");

                    // Back: the spectra combined, through the inverse, give N times each signal.
                    SplitSpectrum::combinePair (splitA, splitB, lanes, re, re + spectrumSeparation);
                    float* out = back.get() + misalignment;
                    pair.inverse (re, out);
                    worst = 0.0;
                    // The inverse isn't normalised, so a sample of 0.5 comes back as 8 with 16
                    // points until it is divided by n.
                    for (int k = 0; k < n; ++k)
                        worst = std::max ({ worst, (double) std::abs (out[k] / (float) n - a[k]),
                                            (double) std::abs (out[k + signalSeparation] / (float) n - b[k]) });
                    expectLessThan (worst, 1.0e-5, what + ": the inverse gives both signals back");
                }
        }

        beginTest ("levels: sums of squares in double precision, peaks passing over values that are not numbers");
        {
            juce::Random random (9);
            for (int count : { 0, 1, 7, 8, 63, 128, 1000 })
            {
                std::vector<float> samples ((size_t) count);
                double squares = 0.0;
                float peak = 0.0f;
                for (auto& s : samples)
                {
                    s = 2.0f * random.nextFloat() - 1.0f;
                    // The cast applies to the first factor, so the product is formed in double and
                    // loses nothing to float rounding.
                    squares += (double) s * s;
                    peak = std::max (peak, std::abs (s));
                }
                // The allowance leaves room for another order of adding, but not for a running sum
                // kept in float. The 1 keeps it above zero for an empty block.
                expectWithinAbsoluteError (sumOfSquares (samples.data(), count), squares, 1.0e-12 * (1.0 + squares));
                // Finding a maximum involves no rounding, so the peak must match exactly.
                expectEquals (peakMagnitude (samples.data(), count), peak);
                expectWithinAbsoluteError (rmsLevel (samples.data(), count),
                                           count > 0 ? (float) std::sqrt (squares / count) : 0.0f, 1.0e-6f);
                // Neither level can be negative, so a value left unwritten, for an empty block
                // say, can't pass for a result.
                float rms = -1.0f, onePassPeak = -1.0f;
                measureLevels (samples.data(), count, rms, onePassPeak);
                expect (rms == rmsLevel (samples.data(), count) && onePassPeak == peakMagnitude (samples.data(), count),
                        "one pass gives both levels to the bit, " + juce::String (count) + " samples");

                if (count > 0)
                {
                    samples[(size_t) count / 2] = std::numeric_limits<float>::quiet_NaN();
                    expect (! std::isnan (peakMagnitude (samples.data(), count)), "a NaN is not a peak");
                    // The -5 lies beyond the range of the random samples and is negative, so the
                    // peak must come from its magnitude. With 7 samples the NaN is at index 3 and
                    // the -5 at 6, so the search has to go on past the NaN. With one sample both
                    // land on index 0 and the NaN is overwritten, which is why the RMS check below
                    // excepts count 1.
                    samples[(size_t) count - 1] = -5.0f;
                    expectEquals (peakMagnitude (samples.data(), count), 5.0f);
                    measureLevels (samples.data(), count, rms, onePassPeak);
                    expect (onePassPeak == 5.0f && (count == 1 || std::isnan (rms)), "one pass: the NaN passed over in the peak, not in the RMS");
                }
            }
        }
    }
};

// The juce::UnitTest constructor enters the object in the list that test runners draw from, so the
// tests run only because this object exists.
static SplitSpectrumKernelsTests splitSpectrumKernelsTests;
