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

    // The fewest equal partitions of at most 64 samples, none shorter than 32; a block that
    // has no such division runs whole.
    int partitionsForBlock (int blockSize)
    {
        constexpr int longest = VORNA_drumel_CPU::filterTaps, shortest = VORNA_drumel_CPU::filterTaps / 2;
        for (int count = 1; blockSize / count >= shortest; ++count)
            if (blockSize % count == 0 && blockSize / count <= longest)
                return count;
        return 1;
    }

    size_t roundUpToVector (size_t floats) { return (floats + 15) & ~(size_t) 15; }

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
    partitions = partitionsForBlock (blockSize);
    partitionSize = blockSize / partitions;
    partitionFftSize = fftSizeForBlock (partitionSize);
    keep = partitionFftSize - partitionSize;
    numBins = partitionFftSize / 2 + 1;
    lanes = partitionFftSize / 2;
    plan = std::make_unique<FftPlan> (partitionFftSize);

    historyChannels = inputs;
    historyStride = roundUpToVector ((size_t) (keep + blockSize));
    inputHistory.allocate ((size_t) inputs * historyStride);
    // An ear pair's outputs lie as far apart as two inputs' histories, so that one plan
    // transforms both pairs.
    outputNew.allocate (2 * historyStride);
    outputOld.allocate ((size_t) (keep + blockSize));
    const auto pairSpectrumSeparation = roundUpToVector ((size_t) partitionFftSize);
    pairPlan = std::make_unique<FftPairPlan> (partitionFftSize, (int) historyStride, (int) pairSpectrumSeparation);
    pairSpectrum.allocate (2 * pairSpectrumSeparation);

    // The filter path writes the pending matrix and the bank under this lock.
    pending.getLock().enterWrite();
    pending.init (inputs, outputs, partitionFftSize);
    filters.init (inputs, outputs, partitionFftSize);
    pending.getLock().exitWrite();
    activeDiffersFromPrevious = false;

    partitionStride = (size_t) inputs * 2 * (size_t) lanes;
    splitInputs.allocate ((size_t) partitions * partitionStride);
    splitSum.allocate ((size_t) partitions * 2 * (size_t) lanes);
    splitSumOld.allocate (2 * (size_t) lanes);
    pairSums.allocate ((size_t) outputs * (size_t) partitions * 2 * (size_t) lanes);
    pairOldSums.allocate ((size_t) outputs * 2 * (size_t) lanes);
    bins.allocate ((size_t) numBins);
    for (auto* pointers : { &oldPairInputs, &oldPairFilters, &shiftedInputs })
        pointers->assign ((size_t) inputs, nullptr);
    for (auto* pointers : { &activePairInputs, &activePairFilters, &pairOldFilters })
        pointers->assign ((size_t) inputs * (size_t) outputs, nullptr);
    activePairCounts.assign ((size_t) outputs, 0);
    activePairsStale = true;
    activePairsUsed = -1;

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

        // The crossfade from the previous block's filters only has work to do where they
        // differ from this block's; elsewhere both passes give the same samples. The two
        // ears of a user that hear the same inputs share their input reads, and all such
        // pairs are summed first.
        auto changed = [&] (int output) { return normalMode && activeDiffersFromPrevious && ! filters.columnSettled (output, used); };
        for (int o = 1; o < outputs; o += 2)
            pairSum[(size_t) o - 1] = normalMode ? pairSumFor (o, used, changed (o) || changed (o + 1)) : PairSum::none;
        sumEarPairs (outputs);

        for (int o = 1; o <= outputs; ++o)
        {
            if ((o % 2) == 1 && o < outputs && pairSum[(size_t) o - 1] != PairSum::none)
            {
                const bool fading = pairSum[(size_t) o - 1] == PairSum::fading;
                convolveEarPair (o, outputNew.get());
                for (int ear = 0; ear < 2; ++ear)
                {
                    // Settled filters: the old pass would give the same crossfade samples.
                    float* yNew = outputNew.get() + (size_t) ear * historyStride;
                    if (fading)
                        inverseOfSum (pairOldSums.get() + (size_t) (o - 1 + ear) * 2 * (size_t) lanes, outputOld.get());
                    else
                        std::memcpy (outputOld.get() + keep, yNew + keep, sizeof (float) * (size_t) juce::jmin (crossfadeLength, blockSize));
                    limitOutput (o + ear, yNew);
                    writeOutput (o + ear, yNew, block);
                }
                ++o;
                continue;
            }

            convolveOutput (o, used, normalMode, changed (o), outputNew.get());
            if (normalMode)
                limitOutput (o, outputNew.get());
            writeOutput (o, outputNew.get(), block);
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
    const int inputs = juce::jmin (used, mixBlock.getNumChannels());
    auto splitOf = [&] (int input, int partition)
    {
        return splitInputs.get() + (size_t) partition * partitionStride + (size_t) input * 2 * (size_t) lanes;
    };
    for (int i = 0; i < inputs; ++i)
        std::memcpy (inputHistory.get() + (size_t) i * historyStride + keep, mixBlock.getReadPointer (i), sizeof (float) * (size_t) blockSize);

    // The history holds the keep samples before the block, then the block: partition p is
    // transformed from its window starting p partitions in; two inputs at a time.
    float* re = pairSpectrum.get();
    const float* im = re + pairSpectrum.size() / 2;
    for (int i = 0; i < inputs; i += 2)
    {
        const float* history = inputHistory.get() + (size_t) i * historyStride;
        for (int p = 0; p < partitions; ++p)
        {
            const float* window = history + (size_t) p * (size_t) partitionSize;
            if (i + 1 < inputs)
            {
                pairPlan->forward (window, re);
                SplitSpectrum::separatePair (re, im, lanes, splitOf (i, p), splitOf (i + 1, p));
            }
            else
            {
                plan->forward (window, bins.get());
                SplitSpectrum::pack (bins.get(), lanes, 1.0f, splitOf (i, p));
            }
        }
    }

    for (int i = 0; i < inputs; ++i)
    {
        float* history = inputHistory.get() + (size_t) i * historyStride;
        const float* in = mixBlock.getReadPointer (i);
        std::memmove (history, history + blockSize, sizeof (float) * (size_t) keep);
        float rms = 0.0f, peak = 0.0f;
        measureLevels (in, blockSize, rms, peak);
        inputRms[(size_t) i] = rms;
        inputPeak[(size_t) i] = peak;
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
    // The active filters change only at an exchange: their lists are made once per change,
    // of the outputs it changed when the inputs used stay the same.
    const bool all = used != activePairsUsed;
    for (int o = 1; o <= juce::jmin (outputs, (int) activePairCounts.size()); ++o)
    {
        if (! all && ! filters.wasTaken (o))
            continue;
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

const float* const* VORNA_drumel_CPU::partitionInputs (const float* const* pairInputs, int count, int partition,
                                                       std::vector<const float*>& shifted) const
{
    if (partition == 0)
        return pairInputs;

    const auto offset = (size_t) partition * partitionStride;
    for (int j = 0; j < count; ++j)
        shifted[(size_t) j] = pairInputs[j] + offset;
    return shifted.data();
}

bool VORNA_drumel_CPU::sharesActiveInputs (int left) const noexcept
{
    const auto count = activePairCounts[(size_t) left - 1];
    if (count != activePairCounts[(size_t) left])
        return false;
    const auto* leftInputs = activePairInputs.data() + (size_t) (left - 1) * (size_t) historyChannels;
    const auto* rightInputs = activePairInputs.data() + (size_t) left * (size_t) historyChannels;
    return std::equal (leftInputs, leftInputs + count, rightInputs);
}

float* VORNA_drumel_CPU::pairSumsOf (int output) noexcept
{
    return pairSums.get() + (size_t) (output - 1) * (size_t) partitions * 2 * (size_t) lanes;
}

VORNA_drumel_CPU::PairSum VORNA_drumel_CPU::pairSumFor (int left, int used, bool filtersChanged)
{
    if (! sharesActiveInputs (left))
        return PairSum::none;
    if (! filtersChanged)
        return PairSum::settled;

    // The previous filters go with the pair when both ears had them on the same inputs.
    const int count = activePairCounts[(size_t) left - 1];
    const auto* inputs = activePairInputs.data() + (size_t) (left - 1) * (size_t) historyChannels;
    for (int ear = 0; ear < 2; ++ear)
    {
        const auto first = (size_t) (left - 1 + ear) * (size_t) historyChannels;
        const int oldCount = gatherPairs (true, left + ear, used, oldPairInputs.data(), pairOldFilters.data() + first);
        if (oldCount != count || ! std::equal (inputs, inputs + count, oldPairInputs.begin()))
            return PairSum::none;
    }
    return PairSum::fading;
}

void VORNA_drumel_CPU::sumEarPairs (int outputs)
{
    // Both ears' sums of every partition in one pass over their filters (and of the first
    // partition with the previous filters, for a crossfade), and every pair over one band
    // of bins before the next: a band of all inputs' spectra stays in the nearest cache
    // while the pairs' filters stream past it.
    const bool anyFading = std::find (pairSum.begin(), pairSum.begin() + outputs, PairSum::fading) != pairSum.begin() + outputs;
    const int band = lanes >= 64 && lanes % 32 == 0 && ! anyFading ? 32 : lanes;
    const auto sumStride = 2 * (size_t) lanes;
    for (int firstLane = 0; firstLane < lanes; firstLane += band)
        for (int left = 1; left < outputs; left += 2)
        {
            const auto how = pairSum[(size_t) left - 1];
            if (how == PairSum::none)
                continue;
            const auto first = (size_t) (left - 1) * (size_t) historyChannels;
            const float* const* inputs = activePairInputs.data() + first;
            const int count = activePairCounts[(size_t) left - 1];
            const float* const* leftFilters = activePairFilters.data() + first;
            SplitSpectrum::multiplyAccumulateTwoPartitions (pairSumsOf (left), pairSumsOf (left + 1), sumStride, inputs,
                                                            partitionStride, leftFilters, leftFilters + historyChannels,
                                                            count, lanes, partitions, firstLane, band);
            if (how == PairSum::fading)
            {
                const float* const* oldFilters = pairOldFilters.data() + first;
                float* oldSums = pairOldSums.get() + (size_t) (left - 1) * sumStride;
                SplitSpectrum::multiplyAccumulateTwoPartitions (oldSums, oldSums + sumStride, sumStride, inputs, partitionStride,
                                                                oldFilters, oldFilters + historyChannels, count, lanes, 1,
                                                                firstLane, band);
            }
        }
}

void VORNA_drumel_CPU::convolveEarPair (int left, float* yLeft)
{
    // The transforms of the pair's sums from the last partition on, so that each one's
    // leading overlap lands where an earlier one's output follows; both ears in one
    // transform, the right one's samples historyStride after the left one's.
    const auto sumStride = 2 * (size_t) lanes;
    float* re = pairSpectrum.get();
    float* im = re + pairSpectrum.size() / 2;
    for (int p = partitions - 1; p >= 0; --p)
    {
        SplitSpectrum::combinePair (pairSumsOf (left) + (size_t) p * sumStride, pairSumsOf (left + 1) + (size_t) p * sumStride,
                                    lanes, re, im);
        pairPlan->inverse (re, yLeft + (size_t) p * (size_t) partitionSize);
    }
}

void VORNA_drumel_CPU::convolveOutput (int o, int used, bool normalMode, bool filtersChanged, float* yNew)
{
    // sum = Σ X_r · H(r, o), the gain and 1/N folded into H, for every partition in one pass
    // over the filters; the transforms from the last partition on, so that each one's
    // leading overlap lands where an earlier one's output follows.
    const auto sumStride = 2 * (size_t) lanes;
    if (normalMode)
    {
        const auto first = (size_t) (o - 1) * (size_t) historyChannels;
        const float* const* pairInputs = activePairInputs.data() + first;
        const float* const* pairFilters = activePairFilters.data() + first;
        const int count = activePairCounts[(size_t) o - 1];

        // The first partition holds the crossfade, the only samples of the old pass used.
        const int plain = filtersChanged ? 1 : 0;
        if (partitions > plain)
            SplitSpectrum::multiplyAccumulatePartitions (splitSum.get() + (size_t) plain * sumStride, sumStride,
                                                         partitionInputs (pairInputs, count, plain, shiftedInputs),
                                                         partitionStride, pairFilters, count, lanes, partitions - plain);
        for (int p = partitions - 1; p >= plain; --p)
            inverseOfSum (splitSum.get() + (size_t) p * sumStride, yNew + (size_t) p * (size_t) partitionSize);

        if (filtersChanged)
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
            inverseOfSum (splitSum.get(), yNew);
            inverseOfSum (splitSumOld.get(), outputOld.get());
            return;
        }
    }
    else
    {
        // The input's own spectrum, through the transform at unity gain at every size.
        for (int p = partitions - 1; p >= 0; --p)
        {
            if (o <= used)
                SplitSpectrum::unpack (splitInputs.get() + (size_t) p * partitionStride + (size_t) (o - 1) * 2 * (size_t) lanes,
                                       lanes, bins.get());
            else
                std::fill_n (bins.get(), (size_t) numBins, ComplexBin { 0.0f, 0.0f });
            float* samples = yNew + (size_t) p * (size_t) partitionSize;
            plan->inverseUnscaledDestroyingBins (bins.get(), samples);
            plan->scale (samples, 1.0f / (float) partitionFftSize);
        }
    }

    // The same filters and gains: the old pass would give these very samples, of which
    // only the crossfade's are used.
    std::memcpy (outputOld.get() + keep, yNew + keep, sizeof (float) * (size_t) juce::jmin (crossfadeLength, blockSize));
}

void VORNA_drumel_CPU::writeOutput (int o, const float* samples, juce::AudioBuffer<float>& block)
{
    const float* yNew = samples + keep;
    const float* yOld = outputOld.get() + keep;
    const int fade = juce::jmin (crossfadeLength, blockSize);
    float* out = block.getWritePointer (o - 1);
    for (int k = 0; k < fade; ++k)
    {
        const float w = (float) k / (float) crossfadeLength;
        out[k] = yNew[k] * w + yOld[k] * (1.0f - w);
    }
    std::memcpy (out + fade, yNew + fade, sizeof (float) * (size_t) (blockSize - fade));
}

void VORNA_drumel_CPU::limitOutput (int o, float* samples)
{
    const size_t index = (size_t) o - 1;
    if (index >= (size_t) maxOutputs)
        return;

    float* yNew = samples + keep;
    float* yOld = outputOld.get() + keep;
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
        float rms = 0.0f, peak = 0.0f;
        measureLevels (block.getReadPointer (ch), block.getNumSamples(), rms, peak);
        userRms[(size_t) ch] = rms;
        userPeak[(size_t) ch] = peak;
        if (! std::isfinite (rms))
        {
            // The fault must not live on through the overlap of the next blocks.
            std::fill_n (inputHistory.get(), inputHistory.size(), 0.0f);
            block.clear();
        }
    }
}
