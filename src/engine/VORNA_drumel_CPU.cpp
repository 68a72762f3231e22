#include "VORNA_drumel_CPU.h"

#include "SharedAudioDeviceManager.h"
#include "messaging/VornaLog.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    constexpr float meterFloorDb = -160.0f;
    constexpr float maxGain = 1000.0f;
    constexpr int maxOutputEqualiserStages = 64;

    int fftSizeForBlock (int blockSize)
    {
        return (int) juce::nextPowerOfTwo (juce::jmax (1, blockSize + VORNA_drumel_CPU::filterTaps));
    }

}

bool VORNA_drumel_CPU::toCoefficients (const float* record, juce::IIRCoefficients& out)
{
    if (record == nullptr || record[0] == 0.0f)
        return false;
    out = juce::IIRCoefficients ((double) record[3], (double) record[4], (double) record[5],
                                 (double) record[0], (double) record[1], (double) record[2]);
    return true;
}

VORNA_drumel_CPU::VORNA_drumel_CPU (AudioFormatSetup formatSetup)
{
    limiterGain.fill (0.0f);
    limiterPreviousGain.fill (0.0f);
    clearMeters();

    const juce::ScopedLock hold (callbackLock);
    registerFormats (formatSetup);
}

VORNA_drumel_CPU::~VORNA_drumel_CPU()
{
    // The device must stop calling in before anything goes; and the message-manager lock is
    // taken before the callback lock, never while holding it.
    if (auto* manager = getSharedAudioDeviceManagerIfCreated())
    {
        manager->removeAudioCallback (this);
        // The host may have started the device with this engine as its callback directly.
        if (auto* device = manager->getCurrentAudioDevice())
            device->stop();
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        {
            const juce::MessageManagerLock messageLock;
            deleteSharedAudioDeviceManager();
        }
    }

    const juce::ScopedLock hold (callbackLock);
    releaseTracks();
    outputEqualisers.clear();
}

//==============================================================================
void VORNA_drumel_CPU::initialise (int inputs, int outputs, int newBlockSize, int newSampleRate)
{
    const juce::ScopedLock hold (callbackLock);

    if (inputs < 0)
        inputs = juce::jmax (0, getNumberOfInputs());
    if (outputs < 0)
        outputs = juce::jmax (0, 2 * getNumberOfUsers());
    int users = outputs / 2;

    int length = newBlockSize;
    setUp (length, users, inputs, 0);
    inputs = juce::jlimit (0, maxInputs, inputs);
    outputs = juce::jlimit (0, maxOutputs, outputs);

    for (auto* matrix : { &pending, &active, &previous })
        matrix->resize (inputs, outputs);

    blockSize = juce::jmax (1, newBlockSize);
    sampleRate = newSampleRate;
    fftSize = fftSizeForBlock (blockSize);
    numBins = fftSize / 2 + 1;
    plan = std::make_unique<FftPlan> (fftSize);

    outputNew.assign ((size_t) fftSize, 0.0f);
    outputOld.assign ((size_t) fftSize, 0.0f);
    inputHistory.setSize (inputs, fftSize);
    inputHistory.clear();

    for (auto* matrix : { &active, &previous, &pending })
        matrix->init (inputs, outputs, fftSize);
    previous.pullFrom (active);
    scaledFiltersStale = true;
    activeDiffersFromPrevious = true;

    inputSpectra.clear();
    inputSpectra.resize ((size_t) juce::jmax (inputs, outputs));
    for (auto& spectrum : inputSpectra)
        spectrum.allocate (numBins);
    for (auto* spectrum : { &scaledNew, &scaledOld, &sumNew, &sumOld })
        spectrum->allocate (numBins);

    binStride = (numBins + 3) & ~3;
    const auto splitSize = 2 * (size_t) binStride;
    scaledFilters.assign ((size_t) inputs * (size_t) outputs * splitSize, 0.0f);
    scaledFilterIds.assign ((size_t) inputs * (size_t) outputs, std::numeric_limits<juce::uint64>::max());
    scaledFilterGains.assign ((size_t) inputs * (size_t) outputs, 0.0f);
    splitInputs.assign ((size_t) inputs * splitSize, 0.0f);
    splitSum.assign (splitSize, 0.0f);

    // Preallocated, so that no block of this size allocates on the audio thread.
    mixBlock.setSize (maxChannels, blockSize, false, true, false);
    trackScratch.setSize (2, blockSize, false, true, false);
    deviceBlock.setSize (juce::jmax (maxChannels, deviceBlock.getNumChannels()), blockSize, false, true, false);

    numOutputs = outputs;
    numInputMeters = inputs;
    clearMeters();
    channelMismatchLogged = false;

    VornaLog::write ("CRITICAL: Demo mode started. VORNA_drumel_CPU initialized with " + juce::String (blockSize)
                     + " samples at " + juce::String (sampleRate) + " Hz\n");
    playback = true;
}

//==============================================================================
bool VORNA_drumel_CPU::write_filter (int user, int input, const float* leftTaps, const float* rightTaps,
                                     float leftGain, float rightGain, float leftScale, float rightScale)
{
    const int row = input + 1;
    const int columns[2] = { 2 * user + 1, 2 * user + 2 };
    const float* taps[2] = { leftTaps, rightTaps };
    const float gains[2] = { leftGain * leftScale, rightGain * rightScale };

    if (loaded && running)
    {
        for (int ear = 0; ear < 2; ++ear)
        {
            if (taps[ear] == nullptr)
                continue;
            pending.getLock().enterWrite();
            pending.writeFilterAt (row, columns[ear], taps[ear], filterTaps);
            pending.getLock().exitWrite();
        }
    }

    for (int ear = 0; ear < 2; ++ear)
    {
        // NaN stays out of the matrix: it would silence the whole output.
        const float value = std::isnan (gains[ear]) ? 0.0f : juce::jlimit (-maxGain, maxGain, gains[ear]);
        pending.getLock().enterWrite();
        pending.setGain (row, columns[ear], value);
        pending.getLock().exitWrite();
    }
    return true;
}

bool VORNA_drumel_CPU::write_output_IIR (int user, int stage, const float* coefficients)
{
    juce::IIRCoefficients normalised;
    if (! juce::isPositiveAndBelow (user, maxUsers) || ! juce::isPositiveAndBelow (stage, maxOutputEqualiserStages)
        || ! toCoefficients (coefficients, normalised))
        return true;

    const bool mustGrow = (int) outputEqualisers.size() <= user || outputEqualisers[(size_t) user].first->size() <= stage;
    if (mustGrow)
    {
        // The audio thread walks these chains under the callback lock.
        const juce::ScopedLock hold (callbackLock);
        while ((int) outputEqualisers.size() <= user)
            outputEqualisers.emplace_back (std::make_unique<juce::OwnedArray<juce::IIRFilter>>(),
                                           std::make_unique<juce::OwnedArray<juce::IIRFilter>>());
        auto& chains = outputEqualisers[(size_t) user];
        while (chains.first->size() <= stage)
        {
            chains.first->add (new juce::IIRFilter());
            chains.second->add (new juce::IIRFilter());
        }
    }

    auto& chains = outputEqualisers[(size_t) user];
    chains.first->getUnchecked (stage)->setCoefficients (normalised);
    chains.second->getUnchecked (stage)->setCoefficients (normalised);
    return true;
}

int VORNA_drumel_CPU::getNumberOfOutputEqualiserStages (int user) const
{
    return juce::isPositiveAndBelow (user, (int) outputEqualisers.size()) ? outputEqualisers[(size_t) user].first->size() : 0;
}

void VORNA_drumel_CPU::startPlayback (bool on)
{
    playback = on;
    if (on)
    {
        // Returns only after a block in progress has finished.
        const juce::ScopedLock hold (callbackLock);
    }
}

void VORNA_drumel_CPU::setRunning (bool on)
{
    running = on;
}

bool VORNA_drumel_CPU::isReady() { return true; }
void VORNA_drumel_CPU::enableInputIIR (int, int, bool) {}
void VORNA_drumel_CPU::enableOutputIIR (int, int, bool) {}
void VORNA_drumel_CPU::setCueOutput (int, int) {}

//==============================================================================
float VORNA_drumel_CPU::toDecibels (float linear)
{
    if (! (linear > 0.0f))
        return meterFloorDb;
    return juce::jmax (meterFloorDb, 20.0f * std::log10 (linear));
}

float VORNA_drumel_CPU::meterAt (const std::array<std::atomic<float>, maxChannels>& meters, int index, int count)
{
    if (! juce::isPositiveAndBelow (index, juce::jmin (count, maxChannels)))
        return meterFloorDb;
    return toDecibels (meters[(size_t) index].load());
}

float VORNA_drumel_CPU::GetAverageInput (int input) { return meterAt (inputRms, input, numInputMeters); }
float VORNA_drumel_CPU::GetPeakInput (int input) { return meterAt (inputPeak, input, numInputMeters); }
float VORNA_drumel_CPU::GetPeakUserLeft (int user) { return meterAt (userPeak, 2 * user, numOutputs); }
float VORNA_drumel_CPU::GetRMSUserLeft (int user) { return meterAt (userRms, 2 * user, numOutputs); }
float VORNA_drumel_CPU::GetPeakUserRight (int user) { return meterAt (userPeak, 2 * user + 1, numOutputs); }
float VORNA_drumel_CPU::GetRMSUserRight (int user) { return meterAt (userRms, 2 * user + 1, numOutputs); }

float VORNA_drumel_CPU::getLimiterGain (int output) const noexcept
{
    return juce::isPositiveAndBelow (output, maxOutputs) ? limiterGain[(size_t) output] : 0.0f;
}

void VORNA_drumel_CPU::clearMeters()
{
    for (auto* meters : { &userRms, &userPeak, &inputRms, &inputPeak })
        for (auto& value : *meters)
            value = 0.0f;
}

//==============================================================================
void VORNA_drumel_CPU::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const juce::ScopedLock hold (callbackLock);

    const int newBlockSize = device->getCurrentBufferSizeSamples();
    const int channels = juce::jmax (device->getActiveOutputChannels().countNumberOfSetBits(),
                                     device->getActiveInputChannels().countNumberOfSetBits());

    initialise (-1, -1, newBlockSize, (int) device->getCurrentSampleRate());
    prepareTracks();
    deviceBlock.setSize (juce::jmax (maxChannels, channels), blockSize, false, true, false);
}

void VORNA_drumel_CPU::audioDeviceStopped()
{
    const juce::ScopedLock hold (callbackLock);
}

void VORNA_drumel_CPU::audioDeviceIOCallbackWithContext (const float* const* inputs, int numDeviceInputs,
                                                         float* const* outputs, int numDeviceOutputs, int numSamples,
                                                         const juce::AudioIODeviceCallbackContext&)
{
    const juce::ScopedTryLock hold (callbackLock);
    if (! hold.isLocked())
        return; // an initialisation, song change or device start is in progress

    // The engine renders into its own buffer, laid out as the device's channels (inputs
    // copied in, the rest silent), and only then copies what the device can take.
    const int channels = juce::jmax (numDeviceInputs, numDeviceOutputs);
    deviceBlock.setSize (juce::jmax (1, channels), numSamples, false, false, true);
    deviceBlock.clear();
    for (int k = 0; k < numDeviceInputs; ++k)
        if (inputs[k] != nullptr)
            deviceBlock.copyFrom (k, 0, inputs[k], numSamples);

    mix (deviceBlock);

    const int copied = juce::jmin (numDeviceOutputs, deviceBlock.getNumChannels());
    const int samples = juce::jmin (numSamples, deviceBlock.getNumSamples());
    for (int k = 0; k < numDeviceOutputs; ++k)
    {
        if (outputs[k] == nullptr)
            continue;
        if (k < copied)
        {
            std::memcpy (outputs[k], deviceBlock.getReadPointer (k), sizeof (float) * (size_t) samples);
            juce::FloatVectorOperations::clear (outputs[k] + samples, numSamples - samples);
        }
        else
        {
            juce::FloatVectorOperations::clear (outputs[k], numSamples);
        }
    }
}

//==============================================================================
void VORNA_drumel_CPU::mix (juce::AudioBuffer<float>& block)
{
    block.clear();

    const int outputs = numOutputs;
    bool processed = false;

    if (! loaded)
    {
        needsReInit = true;
    }
    else if (block.getNumSamples() != blockSize)
    {
        VornaLog::write ("ReInit to nSamples: " + juce::String (block.getNumSamples()) + "\n");
        needsReInit = true;
    }
    else if (running)
    {
        int channelsInBlock;
        if (playback && transports.size() > 0)
        {
            channelsInBlock = renderTracks (block.getNumChannels());
        }
        else
        {
            channelsInBlock = juce::jmin (block.getNumChannels(), maxChannels);
            mixBlock.setSize (channelsInBlock, blockSize, false, false, true);
            mixBlock.clear();
        }

        // Only as many channels as the history holds are processed.
        const int historyChannels = inputHistory.getNumChannels();
        if (channelsInBlock > historyChannels && ! channelMismatchLogged)
        {
            VornaLog::write ("ERROR: Num channels does not fit.");
            channelMismatchLogged = true;
        }
        const int used = juce::jmin (channelsInBlock, historyChannels, (int) inputSpectra.size());

        if (active.getLock().tryEnterWrite())
        {
            if (pending.getLock().tryEnterRead())
            {
                if (active.pullFrom (pending))
                    scaledFiltersStale = activeDiffersFromPrevious = true;
                pending.getLock().exitRead();
            }
            active.getLock().exitWrite();
        }

        const int keep = fftSize - blockSize;
        for (int i = 0; i < used; ++i)
        {
            float* history = inputHistory.getWritePointer (i);
            std::memmove (history, history + blockSize, sizeof (float) * (size_t) keep);
            std::memcpy (history + keep, mixBlock.getReadPointer (i), sizeof (float) * (size_t) blockSize);
            plan->forward (history, inputSpectra[(size_t) i]);
            const auto* x = inputSpectra[(size_t) i].getBins();
            float* re = splitInputs.data() + (size_t) i * 2 * (size_t) binStride;
            float* im = re + binStride;
            for (int b = 0; b < numBins; ++b)
            {
                re[b] = x[b].r;
                im[b] = x[b].i;
            }
            inputRms[(size_t) i] = mixBlock.getRMSLevel (i, 0, blockSize);
            inputPeak[(size_t) i] = mixBlock.getMagnitude (i, 0, blockSize);
        }
        for (int i = used; i < maxChannels; ++i)
        {
            inputRms[(size_t) i] = 0.0f;
            inputPeak[(size_t) i] = 0.0f;
        }

        block.setSize (outputs, blockSize, false, true, true);
        block.clear();

        while (! active.getLock().tryEnterReadWithTimeout (100)) {}
        while (! previous.getLock().tryEnterReadWithTimeout (100)) {}
        if (! firstBlock)
            ++processedBlocks;

        const bool normalMode = ! bypass;
        if (normalMode && scaledFiltersStale)
        {
            refreshScaledFilters();
            scaledFiltersStale = false;
        }
        for (int o = 1; o <= outputs; ++o)
        {
            // The crossfade from the previous block's filters only has work to do where
            // they differ from this block's; elsewhere both passes give the same samples.
            const bool filtersChanged = normalMode && activeDiffersFromPrevious
                                        && ! active.columnMatches (previous, o, used);
            convolveOutput (o, used, normalMode, filtersChanged);
            if (normalMode)
                limitOutput (o);

            const float* yNew = outputNew.data() + keep;
            const float* yOld = outputOld.data() + keep;
            float* out = block.getWritePointer (o - 1);
            const int fade = juce::jmin (crossfadeLength, blockSize);
            for (int k = 0; k < fade; ++k)
            {
                const float w = (float) k / (float) crossfadeLength;
                out[k] = yNew[k] * w + yOld[k] * (1.0f - w);
            }
            std::memcpy (out + fade, yNew + fade, sizeof (float) * (size_t) (blockSize - fade));
        }

        runOutputEqualisers (block, outputs);
        firstBlock = false;
        active.getLock().exitRead();
        previous.getLock().exitRead();
        // Previous now carries this block's filters for the next crossfade. Copying only
        // what changed keeps a single set of spectra hot in the cache, where swapping
        // would make every block read the other set.
        if (activeDiffersFromPrevious)
        {
            previous.copyContentsFrom (active);
            activeDiffersFromPrevious = false;
        }
        processed = true;
    }

    if (needsReInit || firstBlock || processedBlocks < 3)
        block.clear();

    measureOutputs (block, processed && playback && running && ! needsReInit);
}

void VORNA_drumel_CPU::accumulateOutput (const FilterMatrix& filters, int o, int used, Spectrum& sum)
{
    auto* s = sum.getBins();
    std::memset (s, 0, sizeof (kiss_fft_cpx) * (size_t) numBins);

    for (int r = 1; r <= used; ++r)
    {
        // sum += gain * X * H, bin by bin; a slot of gain 0 adds nothing.
        const float g = filters.getGain (r, o);
        if (g == 0.0f)
            continue;

        const auto* x = inputSpectra[(size_t) r - 1].getBins();
        const auto* h = filters.getSpectrum (filters.slotIndex (r, o)).getBins();
        for (int b = 0; b < numBins; ++b)
        {
            s[b].r += g * (x[b].r * h[b].r - x[b].i * h[b].i);
            s[b].i += g * (x[b].i * h[b].r + x[b].r * h[b].i);
        }
    }
}

void VORNA_drumel_CPU::refreshScaledFilters()
{
    const int rows = active.getNumRows();
    const int columns = juce::jmin (active.getNumColumns(), numOutputs.load());
    const auto splitSize = 2 * (size_t) binStride;
    if ((size_t) rows * (size_t) columns > scaledFilterIds.size())
        return;

    // 1/N is a power of two: folding it into the filters changes no rounding. The gain
    // stays a factor of its own, so every sum is rounded exactly as the plain product.
    const float inverseScale = 1.0f / (float) fftSize;
    for (int o = 1; o <= columns; ++o)
        for (int r = 1; r <= rows; ++r)
        {
            const int slot = active.slotIndex (r, o);
            const auto index = (size_t) (o - 1) * (size_t) rows + (size_t) (r - 1);
            scaledFilterGains[index] = active.getGain (r, o);
            const auto id = active.getFilterId (slot);
            if (id == scaledFilterIds[index])
                continue;

            scaledFilterIds[index] = id;
            const auto* h = active.getSpectrum (slot).getBins();
            float* re = scaledFilters.data() + index * splitSize;
            float* im = re + binStride;
            for (int b = 0; b < numBins; ++b)
            {
                re[b] = inverseScale * h[b].r;
                im[b] = inverseScale * h[b].i;
            }
        }
}

namespace
{
    // sum += g · X · H over the bins of split spectra, for a group of inputs at a time. The
    // terms of a bin are added in input order, exactly as one input after the other would.
   #if defined (__GNUC__)
    #define VORNA_ALWAYS_INLINE __attribute__ ((always_inline)) inline
   #else
    #define VORNA_ALWAYS_INLINE inline
   #endif

    template <int group>
    VORNA_ALWAYS_INLINE void multiplyAdd (float* __restrict sumRe, float* __restrict sumIm, const float* const* x,
                      const float* const* h, const float* g, int stride) noexcept
    {
        for (int b = 0; b < stride; ++b)
        {
            float re = sumRe[b], im = sumIm[b];
            for (int j = 0; j < group; ++j)
            {
                const float xRe = x[j][b], xIm = x[j][b + stride], hRe = h[j][b], hIm = h[j][b + stride];
                re += g[j] * (xRe * hRe - xIm * hIm);
                im += g[j] * (xIm * hRe + xRe * hIm);
            }
            sumRe[b] = re;
            sumIm[b] = im;
        }
    }

   #if defined (__GNUC__) && ! defined (__clang__) && defined (__x86_64__) && defined (__linux__)
    // Wider vectors where the processor has them. Multiplications and additions stay
    // separate (no fused multiply-add), so every lane rounds exactly as the plain code.
    #define VORNA_WIDE_VECTORS __attribute__ ((target_clones ("avx2", "default")))
   #else
    #define VORNA_WIDE_VECTORS
   #endif

    VORNA_WIDE_VECTORS void multiplyAddGroup (float* sumRe, float* sumIm, const float* const* x, const float* const* h,
                                              const float* g, int stride) noexcept
    {
        multiplyAdd<4> (sumRe, sumIm, x, h, g, stride);
    }

    VORNA_WIDE_VECTORS void multiplyAddOne (float* sumRe, float* sumIm, const float* const* x, const float* const* h,
                                            const float* g, int stride) noexcept
    {
        multiplyAdd<1> (sumRe, sumIm, x, h, g, stride);
    }
}

void VORNA_drumel_CPU::accumulateScaled (int o, int used)
{
    const int rows = active.getNumRows();
    const auto splitSize = 2 * (size_t) binStride;
    float* sumRe = splitSum.data();
    float* sumIm = sumRe + binStride;
    std::fill (splitSum.begin(), splitSum.end(), 0.0f);

    constexpr int group = 4;
    const float* x[group];
    const float* h[group];
    float g[group];
    int count = 0;

    const auto first = (size_t) (o - 1) * (size_t) rows;
    for (int r = 0; r < used; ++r)
    {
        // A slot of gain 0 adds nothing.
        const float gain = scaledFilterGains[first + (size_t) r];
        if (gain == 0.0f)
            continue;

        x[count] = splitInputs.data() + (size_t) r * splitSize;
        h[count] = scaledFilters.data() + (first + (size_t) r) * splitSize;
        g[count] = gain;
        if (++count == group)
        {
            multiplyAddGroup (sumRe, sumIm, x, h, g, binStride);
            count = 0;
        }
    }
    for (int j = 0; j < count; ++j)
        multiplyAddOne (sumRe, sumIm, x + j, h + j, g + j, binStride);

    auto* sum = sumNew.getBins();
    for (int b = 0; b < numBins; ++b)
        sum[b] = { sumRe[b], sumIm[b] };
}

void VORNA_drumel_CPU::convolveOutput (int o, int used, bool normalMode, bool filtersChanged)
{
    if (normalMode)
    {
        // The scaled filters carry the 1/N of the inverse transform.
        accumulateScaled (o, used);
        plan->inverseUnscaled (sumNew.getBins(), outputNew.data());
    }
    else
    {
        std::memset (sumNew.getBins(), 0, sizeof (kiss_fft_cpx) * (size_t) numBins);
        if (o <= used)
            sumNew.copyFrom (inputSpectra[(size_t) o - 1]);
        // The plan's inverse scales by 1/N: a unit impulse passes at unity gain at every size.
        plan->inverse (sumNew, outputNew.data());
    }

    if (filtersChanged)
    {
        accumulateOutput (previous, o, used, sumOld);
        plan->inverse (sumOld, outputOld.data());
    }
    else
    {
        // The same filters and gains: the old pass would give these very samples (of
        // which only the block's are used).
        const int keep = fftSize - blockSize;
        std::memcpy (outputOld.data() + keep, outputNew.data() + keep, sizeof (float) * (size_t) blockSize);
    }
}

void VORNA_drumel_CPU::limitOutput (int o)
{
    const size_t index = (size_t) o - 1;
    if (index >= (size_t) maxOutputs)
        return;

    float* yNew = outputNew.data() + (fftSize - blockSize);
    float* yOld = outputOld.data() + (fftSize - blockSize);
    float g = limiterGain[index];
    const float gp = limiterPreviousGain[index];

    float peak = 0.0f;
    for (int k = 0; k < blockSize; ++k)
        peak = juce::jmax (peak, std::abs (yNew[k]));

    // The gain is never negative, so a sample clips at g only if the peak does: the
    // search for the last clipping sample runs only then.
    int clipIndex = 0;
    if (peak * g > 1.0f)
        for (int k = blockSize - 1; k > 0; --k)
            if (std::abs (yNew[k]) * g > 1.0f)
            {
                clipIndex = k;
                break;
            }

    if ((o % 2) == 1)
    {
        if (! needsReInit && ! firstBlock && processedBlocks >= 3)
        {
            if (g * peak > 0.8f)
                g = 0.8f / peak;
            else if (g * peak < 0.4f && g > 0.0f)
                g = juce::jmin (1.0f, g + 0.0001f);
        }
    }
    else
    {
        g = limiterGain[index - 1];
    }

    if (clipIndex < 1)
    {
        // Only the block's samples are output; the rest of the transform is not used.
        juce::FloatVectorOperations::multiply (yNew, g, blockSize);
        juce::FloatVectorOperations::multiply (yOld, gp, blockSize);
    }
    else
    {
        if (! std::isfinite (g))
            g = 0.0f;
        int ramp = crossfadeLength;
        if (clipIndex < ramp)
        {
            VornaLog::write ("Possible clipping \n");
            ramp = clipIndex;
        }
        for (int k = 0; k < blockSize; ++k)
        {
            float factor;
            if (k < clipIndex - ramp)
                factor = gp;
            else if (k > clipIndex)
                factor = g;
            else
                factor = g + (g - gp) * (float) (k - clipIndex) / (float) ramp;
            yNew[k] *= factor;
            yOld[k] *= factor;
        }
    }

    limiterGain[index] = g;
    limiterPreviousGain[index] = g;
}

void VORNA_drumel_CPU::runOutputEqualisers (juce::AudioBuffer<float>& block, int outputs)
{
    for (size_t u = 0; u < outputEqualisers.size() && (int) (2 * u) < outputs; ++u)
    {
        auto& left = *outputEqualisers[u].first;
        auto& right = *outputEqualisers[u].second;
        const int leftChannel = (int) (2 * u);
        const int rightChannel = leftChannel + 1;
        for (int s = 0; s < left.size(); ++s)
        {
            left.getUnchecked (s)->processSamples (block.getWritePointer (leftChannel), blockSize);
            if (rightChannel < outputs)
                right.getUnchecked (s)->processSamples (block.getWritePointer (rightChannel), blockSize);
            if (! std::isfinite (block.getSample (leftChannel, 0)))
            {
                left.getUnchecked (s)->reset();
                right.getUnchecked (s)->reset();
            }
        }
    }
}

void VORNA_drumel_CPU::measureOutputs (juce::AudioBuffer<float>& block, bool measure)
{
    if (! measure)
    {
        clearMeters();
        return;
    }

    for (int ch = 0; ch < juce::jmin (block.getNumChannels(), maxChannels); ++ch)
    {
        const float rms = block.getRMSLevel (ch, 0, block.getNumSamples());
        userRms[(size_t) ch] = rms;
        userPeak[(size_t) ch] = block.getMagnitude (ch, 0, block.getNumSamples());
        if (! std::isfinite (rms))
        {
            // The fault must not live on through the overlap of the next blocks.
            inputHistory.clear();
            block.clear();
        }
    }
}
