#include "VORNA_drumel_CPU.h"

#include "SharedAudioDeviceManager.h"
#include "SplitSpectrumKernels.h"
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

    blockSize = juce::jmax (1, newBlockSize);
    sampleRate = newSampleRate;
    fftSize = fftSizeForBlock (blockSize);
    numBins = fftSize / 2 + 1;
    lanes = fftSize / 2;
    plan = std::make_unique<FftPlan> (fftSize);

    outputNew.allocate ((size_t) fftSize);
    outputOld.allocate ((size_t) fftSize);
    historyChannels = inputs;
    inputHistory.allocate ((size_t) inputs * (size_t) fftSize);

    // The filter path writes the pending matrix and the bank under this lock.
    pending.getLock().enterWrite();
    pending.init (inputs, outputs, fftSize);
    filters.init (inputs, outputs, fftSize);
    pending.getLock().exitWrite();
    activeDiffersFromPrevious = false;

    splitInputs.allocate ((size_t) inputs * 2 * (size_t) lanes);
    splitSum.allocate (2 * (size_t) lanes);
    splitSumOld.allocate (2 * (size_t) lanes);
    bins.allocate ((size_t) numBins);
    for (auto* pointers : { &oldPairInputs, &oldPairFilters })
        pointers->assign ((size_t) inputs, nullptr);
    for (auto* pointers : { &activePairInputs, &activePairFilters })
        pointers->assign ((size_t) inputs * (size_t) outputs, nullptr);
    activePairCounts.assign ((size_t) outputs, 0);
    activePairsStale = true;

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
        // The block loop's form of the slot: its spectrum with the gain folded in.
        if (row >= 1 && row <= pending.getNumRows() && columns[ear] >= 1 && columns[ear] <= pending.getNumColumns())
        {
            const int slot = pending.slotIndex (row, columns[ear]);
            filters.prepare (row, columns[ear], pending.getSpectrum (slot), pending.getFilterId (slot), pending.getGain (row, columns[ear]));
        }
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
        const int channelsInBlock = renderInputs (block.getNumChannels());

        // Only as many channels as the history holds are processed.
        if (channelsInBlock > historyChannels && ! channelMismatchLogged)
        {
            VornaLog::write ("ERROR: Num channels does not fit.");
            channelMismatchLogged = true;
        }
        const int used = juce::jmin (channelsInBlock, historyChannels);

        // The exchange is never waited for: a busy lock postpones it to the next block.
        if (pending.getLock().tryEnterRead())
        {
            if (filters.takePending())
                activeDiffersFromPrevious = activePairsStale = true;
            pending.getLock().exitRead();
        }

        if (activePairsStale || used != activePairsUsed)
            gatherActivePairs (outputs, used);

        transformInputs (used);

        block.setSize (outputs, blockSize, false, true, true);
        block.clear();

        if (! firstBlock)
            ++processedBlocks;

        const bool normalMode = ! bypass;
        const int keep = fftSize - blockSize;
        const int fade = juce::jmin (crossfadeLength, blockSize);

        for (int o = 1; o <= outputs; ++o)
        {
            // The crossfade from the previous block's filters only has work to do where
            // they differ from this block's; elsewhere both passes give the same samples.
            const bool filtersChanged = normalMode && activeDiffersFromPrevious && ! filters.columnSettled (o, used);
            convolveOutput (o, used, normalMode, filtersChanged);
            if (normalMode)
                limitOutput (o);

            const float* yNew = outputNew.get() + keep;
            const float* yOld = outputOld.get() + keep;
            float* out = block.getWritePointer (o - 1);
            for (int k = 0; k < fade; ++k)
            {
                const float w = (float) k / (float) crossfadeLength;
                out[k] = yNew[k] * w + yOld[k] * (1.0f - w);
            }
            std::memcpy (out + fade, yNew + fade, sizeof (float) * (size_t) (blockSize - fade));
        }

        runOutputEqualisers (block, outputs);
        firstBlock = false;
        // Previous now carries this block's filters for the next crossfade.
        if (activeDiffersFromPrevious)
        {
            filters.settlePrevious();
            activeDiffersFromPrevious = false;
        }
        processed = true;
    }

    if (needsReInit || firstBlock || processedBlocks < 3)
        block.clear();

    measureOutputs (block, processed && playback && running && ! needsReInit);
}

int VORNA_drumel_CPU::renderInputs (int deviceChannels)
{
    if (playback && transports.size() > 0)
        return renderTracks (deviceChannels);

    const int channels = juce::jmin (deviceChannels, maxChannels);
    mixBlock.setSize (channels, blockSize, false, false, true);
    mixBlock.clear();
    return channels;
}

void VORNA_drumel_CPU::transformInputs (int used)
{
    const int keep = fftSize - blockSize;
    const int inputs = juce::jmin (used, mixBlock.getNumChannels());
    for (int i = 0; i < inputs; ++i)
    {
        float* history = inputHistory.get() + (size_t) i * (size_t) fftSize;
        const float* in = mixBlock.getReadPointer (i);
        std::memmove (history, history + blockSize, sizeof (float) * (size_t) keep);
        std::memcpy (history + keep, in, sizeof (float) * (size_t) blockSize);
        plan->forward (history, bins.get());
        SplitSpectrum::pack (bins.get(), lanes, 1.0f, splitInputs.get() + (size_t) i * 2 * (size_t) lanes);
        inputRms[(size_t) i] = rmsLevel (in, blockSize);
        inputPeak[(size_t) i] = peakMagnitude (in, blockSize);
    }
    for (int i = inputs; i < maxChannels; ++i)
    {
        inputRms[(size_t) i] = 0.0f;
        inputPeak[(size_t) i] = 0.0f;
    }
}

int VORNA_drumel_CPU::gatherPairs (bool previousFilters, int o, int used, const float** inputs, const float** filterRows)
{
    // A slot of gain 0 adds nothing and is left out.
    int count = 0;
    for (int r = 1; r <= used; ++r)
    {
        const float gain = previousFilters ? filters.getPreviousGain (r, o) : filters.getActiveGain (r, o);
        if (gain == 0.0f)
            continue;
        inputs[count] = splitInputs.get() + (size_t) (r - 1) * 2 * (size_t) lanes;
        filterRows[count] = previousFilters ? filters.getPrevious (r, o) : filters.getActive (r, o);
        ++count;
    }
    return count;
}

void VORNA_drumel_CPU::gatherActivePairs (int outputs, int used)
{
    // The active filters change only at an exchange: their lists are made once per change.
    for (int o = 1; o <= juce::jmin (outputs, (int) activePairCounts.size()); ++o)
    {
        const auto first = (size_t) (o - 1) * (size_t) historyChannels;
        activePairCounts[(size_t) o - 1] = gatherPairs (false, o, used, activePairInputs.data() + first,
                                                        activePairFilters.data() + first);
    }
    activePairsStale = false;
    activePairsUsed = used;
}

void VORNA_drumel_CPU::inverseOfSum (const float* split, float* samples)
{
    SplitSpectrum::unpack (split, lanes, bins.get());
    plan->inverseUnscaledDestroyingBins (bins.get(), samples);
}

void VORNA_drumel_CPU::convolveOutput (int o, int used, bool normalMode, bool filtersChanged)
{
    // sum = Σ X_r · H(r, o), the gain and 1/N folded into H.
    const int keep = fftSize - blockSize;
    if (normalMode)
    {
        const auto first = (size_t) (o - 1) * (size_t) historyChannels;
        const float* const* pairInputs = activePairInputs.data() + first;
        const float* const* pairFilters = activePairFilters.data() + first;
        const int count = activePairCounts[(size_t) o - 1];
        if (! filtersChanged)
        {
            SplitSpectrum::multiplyAccumulate (splitSum.get(), pairInputs, pairFilters, count, lanes);
            inverseOfSum (splitSum.get(), outputNew.get());
        }
        else
        {
            // Both filter sets in one pass over the inputs when they use the same ones.
            const int oldCount = gatherPairs (true, o, used, oldPairInputs.data(), oldPairFilters.data());
            if (oldCount == count && std::equal (pairInputs, pairInputs + count, oldPairInputs.begin()))
            {
                SplitSpectrum::multiplyAccumulateTwo (splitSum.get(), splitSumOld.get(), pairInputs,
                                                      pairFilters, oldPairFilters.data(), count, lanes);
            }
            else
            {
                SplitSpectrum::multiplyAccumulate (splitSum.get(), pairInputs, pairFilters, count, lanes);
                SplitSpectrum::multiplyAccumulate (splitSumOld.get(), oldPairInputs.data(), oldPairFilters.data(), oldCount, lanes);
            }
            inverseOfSum (splitSum.get(), outputNew.get());
            inverseOfSum (splitSumOld.get(), outputOld.get());
            return;
        }
    }
    else
    {
        // The input's own spectrum, through the transform at unity gain at every size.
        if (o <= used)
            SplitSpectrum::unpack (splitInputs.get() + (size_t) (o - 1) * 2 * (size_t) lanes, lanes, bins.get());
        else
            std::fill_n (bins.get(), (size_t) numBins, ComplexBin { 0.0f, 0.0f });
        plan->inverseUnscaledDestroyingBins (bins.get(), outputNew.get());
        plan->scale (outputNew.get(), 1.0f / (float) fftSize);
    }

    // The same filters and gains: the old pass would give these very samples, of which
    // only the crossfade's are used.
    std::memcpy (outputOld.get() + keep, outputNew.get() + keep, sizeof (float) * (size_t) juce::jmin (crossfadeLength, blockSize));
}

void VORNA_drumel_CPU::limitOutput (int o)
{
    const size_t index = (size_t) o - 1;
    if (index >= (size_t) maxOutputs)
        return;

    float* yNew = outputNew.get() + (fftSize - blockSize);
    float* yOld = outputOld.get() + (fftSize - blockSize);
    float g = limiterGain[index];
    const float gp = limiterPreviousGain[index];

    const float peak = peakMagnitude (yNew, blockSize);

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
        // Only the block's samples are output, and of the old pass only the crossfade's.
        if (g != 1.0f)
            juce::FloatVectorOperations::multiply (yNew, g, blockSize);
        if (gp != 1.0f)
            juce::FloatVectorOperations::multiply (yOld, gp, juce::jmin (crossfadeLength, blockSize));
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
        const float rms = rmsLevel (block.getReadPointer (ch), block.getNumSamples());
        userRms[(size_t) ch] = rms;
        userPeak[(size_t) ch] = peakMagnitude (block.getReadPointer (ch), block.getNumSamples());
        if (! std::isfinite (rms))
        {
            // The fault must not live on through the overlap of the next blocks.
            std::fill_n (inputHistory.get(), inputHistory.size(), 0.0f);
            block.clear();
        }
    }
}
