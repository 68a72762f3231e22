#include "FftPlan.h"

#include <algorithm>

FftPlan::FftPlan (int n)
    : size (std::max (2, n + (n & 1))),
      forwardConfig (kiss_fftr_alloc (size, 0, nullptr, nullptr)),
      inverseConfig (kiss_fftr_alloc (size, 1, nullptr, nullptr))
{
}

FftPlan::~FftPlan()
{
    kiss_fftr_free (forwardConfig);
    kiss_fftr_free (inverseConfig);
}

void FftPlan::forward (const float* samples, kiss_fft_cpx* bins) const noexcept
{
    kiss_fftr (forwardConfig, samples, bins);
}

void FftPlan::inverse (const kiss_fft_cpx* bins, float* samples) const noexcept
{
    kiss_fftri (inverseConfig, bins, samples);
    scale (samples, 1.0f / (float) size);
}

void FftPlan::inverseUnscaled (const kiss_fft_cpx* bins, float* samples) const noexcept
{
    kiss_fftri (inverseConfig, bins, samples);
}

void FftPlan::scale (float* samples, float factor) const noexcept
{
    for (int i = 0; i < size; ++i)
        samples[i] *= factor;
}
