/*
 * Runs single-precision FFTs through FFTW, for one real signal (FftPlan) or for two packed into
 * one complex signal (FftPairPlan). Both classes build their FFTW plans once, in a nested Plans
 * struct, under a process-wide lock and on temporary arrays that are freed straight away. The
 * transform methods then choose a plan, mostly by the alignment of the caller's arrays, and
 * execute it on those arrays without a lock. FftPlan::inverse is the one transform that scales its
 * result.
 */
#include "FftPlan.h"

#include <fftw3.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

static_assert (sizeof (ComplexBin) == sizeof (fftwf_complex), "bins are read and written by the transforms");

namespace
{
    // The planner keeps process-wide tables: plans are made and destroyed one at a time.
    std::mutex& plannerLock()
    {
        // A function-local static is built on first use, in a thread-safe way, so the mutex is
        // ready however early the first plan is made.
        static std::mutex lock;
        return lock;
    }

    fftwf_complex* asFftw (ComplexBin* bins) noexcept { return reinterpret_cast<fftwf_complex*> (bins); }
    // FFTW takes non-const pointers even for input, so the const is cast away. That is only valid
    // with a plan that preserves its input, as inversePreserving does.
    fftwf_complex* asFftw (const ComplexBin* bins) noexcept { return reinterpret_cast<fftwf_complex*> (const_cast<ComplexBin*> (bins)); }

    // A plan made without FFTW_UNALIGNED may use SIMD instructions that rely on the alignment it
    // was planned with. Both arrays must therefore have FFTW alignment 0; a single misaligned one
    // sends the call to the unaligned plan.
    bool isPlannedAlignment (const void* a, const void* b) noexcept
    {
        return fftwf_alignment_of (static_cast<float*> (const_cast<void*> (a))) == 0
               && fftwf_alignment_of (static_cast<float*> (const_cast<void*> (b))) == 0;
    }
}

void* allocateAlignedZeroed (size_t bytes)
{
    if (bytes == 0)
        return nullptr;

    auto* block = fftwf_malloc (bytes);
    if (block != nullptr)
        std::fill_n (static_cast<char*> (block), bytes, (char) 0);
    return block;
}

void freeAligned (void* block) noexcept
{
    if (block != nullptr)
        fftwf_free (block);
}

// Measured plans for arrays on the transforms' own alignment (every array this engine
// allocates), and estimated ones for any other; the bin-preserving inverse is off the
// audio path.
struct FftPlan::Plans
{
    explicit Plans (int n)
    {
        const std::lock_guard<std::mutex> hold (plannerLock());
        // Planning with FFTW_MEASURE overwrites its arrays, so it gets scratch ones. N real
        // samples need only N/2 + 1 bins, the others being conjugates of these: N = 8 gives 5.
        auto* samples = fftwf_alloc_real ((size_t) n);
        auto* bins = fftwf_alloc_complex ((size_t) n / 2 + 1);

        forward = fftwf_plan_dft_r2c_1d (n, samples, bins, FFTW_MEASURE);
        inverse = fftwf_plan_dft_c2r_1d (n, bins, samples, FFTW_MEASURE);
        forwardUnaligned = fftwf_plan_dft_r2c_1d (n, samples, bins, FFTW_ESTIMATE | FFTW_UNALIGNED);
        inverseUnaligned = fftwf_plan_dft_c2r_1d (n, bins, samples, FFTW_ESTIMATE | FFTW_UNALIGNED);
        // A complex-to-real transform destroys its input by default; FFTW_PRESERVE_INPUT is what
        // lets inverse accept const bins.
        inversePreserving = fftwf_plan_dft_c2r_1d (n, bins, samples, FFTW_ESTIMATE | FFTW_UNALIGNED | FFTW_PRESERVE_INPUT);

        // The plans outlive these arrays, because each execute call names the arrays it works on.
        fftwf_free (samples);
        fftwf_free (bins);
    }

    ~Plans()
    {
        const std::lock_guard<std::mutex> hold (plannerLock());
        for (auto plan : { forward, inverse, forwardUnaligned, inverseUnaligned, inversePreserving })
            if (plan != nullptr)
                fftwf_destroy_plan (plan);
    }

    fftwf_plan forward = nullptr, inverse = nullptr;
    fftwf_plan forwardUnaligned = nullptr, inverseUnaligned = nullptr;
    fftwf_plan inversePreserving = nullptr;
};

// An odd n gains one and small values become 2: 5 gives 6, 0 gives 2. The class declares size
// before plans, so size is already rounded when Plans receives it.
FftPlan::FftPlan (int n)
    : size (std::max (2, n + (n & 1))),
      plans (std::make_unique<Plans> (size))
{
}

FftPlan::~FftPlan() = default;

void FftPlan::forward (const float* samples, ComplexBin* bins) const noexcept
{
    // The real-to-complex transform leaves its input unchanged.
    auto* in = const_cast<float*> (samples);
    fftwf_execute_dft_r2c (isPlannedAlignment (samples, bins) ? plans->forward : plans->forwardUnaligned, in, asFftw (bins));
}

void FftPlan::inverse (const ComplexBin* bins, float* samples) const noexcept
{
    // This plan was made with FFTW_UNALIGNED, so no alignment check is needed.
    fftwf_execute_dft_c2r (plans->inversePreserving, asFftw (bins), samples);
    // FFTW scales neither direction, so a round trip multiplies by N: with N = 4 a sample of 0.5
    // comes back as 2.0, and the factor 0.25 restores it.
    scale (samples, 1.0f / (float) size);
}

void FftPlan::inverseUnscaledDestroyingBins (ComplexBin* bins, float* samples) const noexcept
{
    fftwf_execute_dft_c2r (isPlannedAlignment (bins, samples) ? plans->inverse : plans->inverseUnaligned, asFftw (bins), samples);
}

void FftPlan::scale (float* samples, float factor) const noexcept
{
    for (int i = 0; i < size; ++i)
        samples[i] *= factor;
}

//==============================================================================
// The library's split-array transforms take new arrays only at the separations they were
// planned with: each direction has its own plans, measured for aligned arrays and estimated
// for any other. The inverse is the forward transform with real and imaginary parts
// exchanged on both sides.
struct FftPairPlan::Plans
{
    Plans (int n, int signalSeparation, int spectrumSeparation)
    {
        const std::lock_guard<std::mutex> hold (plannerLock());
        // One block has to hold both arrays: with n = 4 and a separation of 6, a takes floats 0 to
        // 3 and b takes 6 to 9, so 6 + 4 = 10 are needed.
        const auto signalFloats = (size_t) std::abs (signalSeparation) + (size_t) n;
        const auto spectrumFloats = (size_t) std::abs (spectrumSeparation) + (size_t) n;
        auto* signals = fftwf_alloc_real (signalFloats);
        auto* spectrum = fftwf_alloc_real (spectrumFloats);
        // A negative separation puts the second array below the first, so the base moves up: with
        // -6, a starts at float 6 and b at float 0.
        auto* a = signals + (signalSeparation < 0 ? -signalSeparation : 0);
        auto* re = spectrum + (spectrumSeparation < 0 ? -spectrumSeparation : 0);
        fftwf_iodim dimension { n, 1, 1 };

        // The first pass fills the aligned pair of plans, the second the unaligned pair.
        for (unsigned flags : { (unsigned) FFTW_MEASURE, (unsigned) (FFTW_ESTIMATE | FFTW_UNALIGNED) })
        {
            auto& plans = (flags & FFTW_UNALIGNED) != 0 ? unaligned : aligned;
            plans.forward = fftwf_plan_guru_split_dft (1, &dimension, 0, nullptr, a, a + signalSeparation, re,
                                                       re + spectrumSeparation, flags);
            // The split interface has no direction argument, so the order of the arrays alone
            // makes this the inverse.
            plans.inverse = fftwf_plan_guru_split_dft (1, &dimension, 0, nullptr, re + spectrumSeparation, re,
                                                       a + signalSeparation, a, flags);
        }

        fftwf_free (signals);
        fftwf_free (spectrum);
    }

    ~Plans()
    {
        const std::lock_guard<std::mutex> hold (plannerLock());
        for (auto plan : { aligned.forward, aligned.inverse, unaligned.forward, unaligned.inverse })
            if (plan != nullptr)
                fftwf_destroy_plan (plan);
    }

    struct Directions
    {
        fftwf_plan forward = nullptr, inverse = nullptr;
    };
    Directions aligned, unaligned;
};

// An odd size is kept, unlike in FftPlan, since a complex transform has no half spectrum: 5 stays
// 5, while 1 becomes 2.
FftPairPlan::FftPairPlan (int n, int signalSeparationToUse, int spectrumSeparationToUse)
    : size (std::max (2, n)),
      signalSeparation (signalSeparationToUse),
      spectrumSeparation (spectrumSeparationToUse),
      plans (std::make_unique<Plans> (size, signalSeparation, spectrumSeparation))
{
}

FftPairPlan::~FftPairPlan() = default;

void FftPairPlan::forward (const float* a, float* re) const noexcept
{
    auto* in = const_cast<float*> (a);
    const auto& chosen = isPlannedAlignment (a, re) ? plans->aligned : plans->unaligned;
    // The second arrays are located by the separations fixed at planning, so the caller must lay
    // out its data at exactly those distances.
    fftwf_execute_split_dft (chosen.forward, in, in + signalSeparation, re, re + spectrumSeparation);
}

void FftPairPlan::inverse (const float* re, float* a) const noexcept
{
    auto* in = const_cast<float*> (re);
    const auto& chosen = isPlannedAlignment (re, a) ? plans->aligned : plans->unaligned;
    // The imaginary part goes first on both sides, as it did at planning. The natural order would
    // break the separations this plan was made for.
    fftwf_execute_split_dft (chosen.inverse, in + spectrumSeparation, in, a + signalSeparation, a);
}
