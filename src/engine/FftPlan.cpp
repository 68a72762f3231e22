#include "FftPlan.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>

static_assert (sizeof (ComplexBin) == sizeof (fftwf_complex), "bins are read and written by the transforms");

namespace
{
    // The planner keeps process-wide tables: plans are made and destroyed one at a time.
    std::mutex& plannerLock()
    {
        static std::mutex lock;
        return lock;
    }

    fftwf_complex* asFftw (ComplexBin* bins) noexcept { return reinterpret_cast<fftwf_complex*> (bins); }
    fftwf_complex* asFftw (const ComplexBin* bins) noexcept { return reinterpret_cast<fftwf_complex*> (const_cast<ComplexBin*> (bins)); }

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
        auto* samples = fftwf_alloc_real ((size_t) n);
        auto* bins = fftwf_alloc_complex ((size_t) n / 2 + 1);

        forward = fftwf_plan_dft_r2c_1d (n, samples, bins, FFTW_MEASURE);
        inverse = fftwf_plan_dft_c2r_1d (n, bins, samples, FFTW_MEASURE);
        forwardUnaligned = fftwf_plan_dft_r2c_1d (n, samples, bins, FFTW_ESTIMATE | FFTW_UNALIGNED);
        inverseUnaligned = fftwf_plan_dft_c2r_1d (n, bins, samples, FFTW_ESTIMATE | FFTW_UNALIGNED);
        inversePreserving = fftwf_plan_dft_c2r_1d (n, bins, samples, FFTW_ESTIMATE | FFTW_UNALIGNED | FFTW_PRESERVE_INPUT);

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
    fftwf_execute_dft_c2r (plans->inversePreserving, asFftw (bins), samples);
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
