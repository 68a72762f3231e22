/*
 * Measures latency and level of an audio loop-back. measureChannel arms a run through measureOnce
 * and waits; the device callback plays the test signal and records the input sample by sample; the
 * timer sees the full recording and evaluates it by finding the marker pattern. The measuring flag
 * carries the hand-over: it is set once everything is reset and cleared once the results are
 * stored. The device has to start first, since that is when the signal and the recording are
 * sized.
 */
#include "AudioTester.h"

#include <cmath>

namespace
{
    // The envelope is a running mean of the magnitude that takes in 2.5 % of each new sample. An
    // onset has to exceed five times that mean.
    constexpr double envelopeDecay = 0.975;
    constexpr double onsetFactor = 5.0;
    // Longer than a marker pair, so its negative half is not counted as a second onset, and
    // shorter than the smallest marker gap of 50.
    constexpr int onsetHoldOff = 20;
    constexpr int onsetTail = 10;
    constexpr int matchWindow = 5;
    constexpr int searchTail = 2048;
    constexpr int firstMarkerGap = 50;
    constexpr float noiseScale = 0.06f;

    // The floor of -100 stands in for the logarithm of zero: 0.5 gives about -6, 0 gives -100.
    float toDecibels (float ratio)
    {
        if (ratio <= 0.0f)
            return -100.0f;

        return juce::jmax (-100.0f, 20.0f * std::log10 (ratio));
    }
}

AudioTester::AudioTester (juce::AudioDeviceManager* manager)
    : juce::UnitTest ("AudioTester", {}), deviceManager (manager)
{
    // With a device already running, the manager calls audioDeviceAboutToStart from within this
    // call, so it relies on the members being initialised by now.
    if (deviceManager != nullptr)
        deviceManager->addAudioCallback (this);
}

AudioTester::~AudioTester()
{
    // Callback and timer both use the members, so both are detached before those are destroyed.
    if (deviceManager != nullptr)
        deviceManager->removeAudioCallback (this);

    stopTimer();
}

void AudioTester::setSleepFunction (SleepFunction function)
{
    const juce::ScopedLock sl (sleepLock);
    sleepFunction = std::move (function);
}

void AudioTester::setPollIntervalForTesting (int milliseconds) noexcept
{
    pollInterval = juce::jmax (1, milliseconds);
}

bool AudioTester::pause (int milliseconds) const
{
    // Copied under the lock and called outside it, so a long wait does not block setSleepFunction.
    SleepFunction function;
    {
        const juce::ScopedLock sl (sleepLock);
        function = sleepFunction;
    }

    if (function != nullptr)
        return function (milliseconds);

    juce::Thread::sleep (milliseconds);
    return true;
}

juce::AudioBuffer<float> AudioTester::getTestSignal() const
{
    // The copy is made under the lock because a device restart rebuilds the signal.
    const juce::ScopedLock sl (lock);
    return testSignal;
}

juce::Array<int> AudioTester::getMarkerPositions() const
{
    const juce::ScopedLock sl (lock);
    return markerPositions;
}

int AudioTester::getRecordingLength() const
{
    return recordingLength.load();
}

double AudioTester::getSampleRate() const
{
    const juce::ScopedLock sl (lock);
    return sampleRate;
}

//==============================================================================
void AudioTester::createTestSignals()
{
    // An eighth of a second: 6000 samples at 48000 Hz. The caller holds the lock, as nothing here
    // takes it.
    const int length = (int) sampleRate / 8;

    if (testSignal.getNumSamples() != length || testSignal.getNumChannels() != 1)
        testSignal.setSize (1, length);

    testSignal.clear();

    juce::Random random;
    random.setSeedRandomly();
    auto* samples = testSignal.getWritePointer (0);

    for (int i = 0; i < length; ++i)
    {
        // Four draws in this order, summed in single precision: noise below 0.12.
        const float r1 = random.nextFloat();
        const float r2 = random.nextFloat();
        const float r3 = random.nextFloat();
        const float r4 = random.nextFloat();
        samples[i] = (r1 - r2 + r3 - r4) * noiseScale;
    }

    markerPositions.clearQuick();

    // Each gap grows by a sixth of itself plus 0 to 4, so the spacing does not repeat and a
    // shifted pattern matches few markers. After 0 and 50 the next gap is 50 + 8 + 0 to 4, which
    // puts the third marker at 108 to 112. The bound leaves room for the pair's second sample.
    for (int position = 0, gap = firstMarkerGap; position < length - 1;)
    {
        markerPositions.add (position);
        samples[position] = markerLevel;
        samples[position + 1] = -markerLevel;
        position += gap;
        gap += random.nextInt (5) + gap / 6;
    }

    // The played pattern's offset depends on the signal alone.
    playedOffset = findMarkerOffset (testSignal);
}

void AudioTester::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const juce::ScopedLock sl (lock);
    measuring = false;
    playPosition = 0;
    recordPosition = 0;
    // Has to be set before createTestSignals, which derives the signal's length from it; the
    // recording is sized from that signal in turn.
    sampleRate = device != nullptr ? device->getCurrentSampleRate() : 0.0;
    createTestSignals();

    // Three signal lengths leave room for a late return: at 48000 Hz that is 18000 samples, so a
    // signal coming back up to 12000 samples late is still recorded whole.
    const int length = (int) ((float) testSignal.getNumSamples() * 3.0f);

    if (recording.getNumSamples() != length || recording.getNumChannels() != recordingChannels)
        recording.setSize (recordingChannels, length);

    recordingLength = recording.getNumSamples();

    recording.clear();
}

void AudioTester::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                    float* const* outputChannelData, int numOutputChannels,
                                                    int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    // Cleared first, so that every early return below leaves silence in the outputs.
    for (int c = 0; c < numOutputChannels; ++c)
        if (outputChannelData[c] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[c], numSamples);

    // Held only for arming a measurement and evaluating one, never while it records.
    const juce::ScopedTryLock sl (lock);
    if (! sl.isLocked() || numSamples <= 0)
        return;

    if (measuring)
    {
        const int in = inputChannel.load();
        const int out = outputChannel.load();
        // A channel the device does not have gives a null pointer: zeros are recorded or nothing
        // is played, but the positions still advance and the run ends normally.
        const float* source = juce::isPositiveAndBelow (in, numInputChannels) ? inputChannelData[in] : nullptr;
        float* target = juce::isPositiveAndBelow (out, numOutputChannels) ? outputChannelData[out] : nullptr;
        const int recordLength = recording.getNumSamples();
        const int signalLength = testSignal.getNumSamples();
        const float* signal = signalLength > 0 ? testSignal.getReadPointer (0) : nullptr;
        float* recorded = recordLength > 0 ? recording.getWritePointer (0) : nullptr;
        int position = recordPosition.load();

        for (int i = 0; i < numSamples; ++i)
        {
            // Recording and playback step together from 0, so an index in the recording compares
            // directly with one in the signal. Past its end nothing is written, while the position
            // goes on counting.
            if (position < recordLength)
                recorded[position] = source != nullptr ? source[i] : 0.0f;

            ++position;

            // Once the signal has been played, silence follows for the rest of the recording.
            const float value = playPosition < signalLength ? signal[playPosition] : 0.0f;
            if (target != nullptr)
                target[i] = value;

            ++playPosition;
        }

        recordPosition = position;
        return;
    }

    if (noiseOutput && numOutputChannels > 0 && outputChannelData[0] != nullptr)
    {
        juce::Random random;
        random.setSeedRandomly();

        for (int i = 0; i < numSamples; ++i)
            outputChannelData[0][i] = random.nextFloat();
    }
}

void AudioTester::hiResTimerCallback()
{
    // The timer keeps running between measurements: restarting it right after it stopped
    // itself can be lost while its thread is still ending.
    if (measuring && recordPosition.load() >= getRecordingLength())
        evaluateRecording();
}

void AudioTester::evaluateRecording()
{
    const juce::ScopedLock sl (lock);
    // Checked again under the lock, since measureOnce may have given up or the device restarted
    // after the timer looked.
    if (! measuring)
        return;

    const int played = playedOffset;
    const int recorded = findMarkerOffset (recording);
    // Subtracting the offset found in the signal itself cancels any bias of the search: played at
    // 2 and recorded at 482 gives 480.
    latency = recorded < 0 ? -1 : recorded - played;

    const float signalPeak = testSignal.getMagnitude (0, 0, testSignal.getNumSamples());
    const float recordedPeak = recording.getMagnitude (0, 0, recording.getNumSamples());
    gainRatio = signalPeak > 0.0f ? recordedPeak / signalPeak : 0.0f;
    // Cleared after the results are stored, because the waiting caller reads them as soon as it
    // sees false.
    measuring = false;
}

//==============================================================================
int AudioTester::findMarkerOffset (const juce::AudioBuffer<float>& buffer) const
{
    // Reads markerPositions without locking; evaluateRecording and audioDeviceAboutToStart hold
    // the lock around it.
    const int length = buffer.getNumSamples();
    if (buffer.getNumChannels() < 1 || length <= 0)
        return -1;

    const auto* x = buffer.getReadPointer (0);
    const int numMarkers = markerPositions.size();

    juce::Array<int> onsets;
    double envelope = 0.0;
    int lastOnset = 0;

    for (int j = 0; j < length - onsetTail; ++j)
    {
        const double a = std::abs ((double) x[j]);

        // Compared before the envelope takes in the sample, so a spike does not raise its own
        // threshold. After silence, a pair of 0.99 lifts the envelope to about 0.049 and the
        // threshold to about 0.24.
        if (a > onsetFactor * envelope && j > lastOnset + onsetHoldOff)
        {
            onsets.add (j);
            lastOnset = j;
        }

        envelope = (1.0 - envelopeDecay) * a + envelopeDecay * envelope;
    }

    // Fewer onsets than a third of the markers cannot reach the count required below, so the
    // search is skipped.
    if (onsets.size() < numMarkers / 3)
        return -1;

    // The matches of the markers at offset t, and the sum of how far each matched onset
    // lies from its marker.
    const auto match = [&] (int t, int& deviation)
    {
        // Markers and onsets both ascend, so next only moves forward and one pass is enough. The
        // windows are 11 samples wide and the markers at least 50 apart, so no onset serves two
        // markers.
        int matches = 0, next = 0;
        deviation = 0;

        for (const int m : markerPositions)
        {
            while (next < onsets.size() && onsets.getUnchecked (next) < t + m - matchWindow)
                ++next;

            if (next < onsets.size() && onsets.getUnchecked (next) <= t + m + matchWindow)
            {
                ++matches;
                deviation += onsets.getUnchecked (next) - (t + m);
            }
        }

        return matches;
    };

    // An offset has to beat a third of the markers: with 10 of them, 4 matches are the least that
    // counts.
    int bestCount = numMarkers / 3;
    int bestOffset = -1;
    int deviation = 0;

    // Offsets in the last 2048 samples are not tried, so a buffer no longer than that gives -1.
    for (int t = 0; t < length - searchTail; ++t)
    {
        const int matches = match (t, deviation);

        // Strictly greater, so the earliest of equally good offsets is kept, which the correction
        // below relies on.
        if (matches > bestCount)
        {
            bestCount = matches;
            bestOffset = t;

            if (matches == numMarkers)
                break;
        }
    }

    if (bestOffset < 0)
        return -1;

    // The earliest offset with the most matches lies up to the window's half-width before
    // the pattern; the matched onsets' mean deviation puts it on the pattern itself.
    const int matches = match (bestOffset, deviation);
    // With the pattern at 100, offset 95 already matches every onset, each 5 late; the mean
    // deviation of 5 leads back to 100.
    return bestOffset + juce::roundToInt ((double) deviation / juce::jmax (1, matches));
}

//==============================================================================
bool AudioTester::isDeviceRunning() const
{
    if (deviceManager == nullptr)
        return false;

    auto* device = deviceManager->getCurrentAudioDevice();
    return device != nullptr && device->isPlaying() && getRecordingLength() > 0 && getSampleRate() > 0.0;
}

AudioTester::Outcome AudioTester::measureOnce (int in, int out)
{
    inputChannel = in;
    outputChannel = out;

    if (! isDeviceRunning())
        return Outcome::unfinished;

    // Started by the first measurement and left running until destruction, so an interval set
    // later has no effect.
    if (! isTimerRunning())
        startTimer (pollInterval.load());

    int recordLength = 0;
    double rate = 0.0;
    {
        // Reset and armed under one lock, so the callback sees either none of it or all of it.
        const juce::ScopedLock sl (lock);
        gainRatio = 0.0f;
        latency = 0;
        recording.clear();
        playPosition = 0;
        recordPosition = 0;
        recordLength = recording.getNumSamples();
        rate = sampleRate;
        measuring = true;
    }

    // Bounded by the recording's own duration plus 2 s on the real clock: a device that
    // stops calling back must not hold the run for ever.
    const auto limitMs = (juce::int64) std::ceil (1000.0 * recordLength / rate) + extraWaitMs;
    // For 18000 samples at 48000 Hz the limit is 375 + 2000 = 2375 ms. The counter is unsigned, so
    // the difference below stays right when it wraps round.
    const auto started = juce::Time::getMillisecondCounter();

    while (measuring)
    {
        if ((juce::int64) (juce::Time::getMillisecondCounter() - started) > limitMs || ! pause (pollIntervalMs))
        {
            // Taking the lock lets an evaluation in progress finish first; a later one finds
            // measuring false and leaves the results alone.
            const juce::ScopedLock sl (lock);
            measuring = false;
            return Outcome::unfinished;
        }
    }

    return Outcome::found;
}

bool AudioTester::measureChannel (int in, int out, bool checkLevel, float expectedDb, float toleranceDb, bool retry)
{
    for (int attempt = 0; attempt < (retry ? 2 : 1); ++attempt)
    {
        if (attempt > 0 && ! pause (retryPauseMs))
            break;

        const bool finished = measureOnce (in, out) == Outcome::found;
        lastFinished = finished;

        // An unfinished run is not retried; only a completed one that missed on latency or level
        // gets the second attempt.
        if (! finished)
            return false;

        bool levelPassed = true;
        if (checkLevel)
        {
            const float level = toDecibels (gainRatio.load());
            // Both limits are exclusive: -6 with a tolerance of 3 passes between -9 and -3, but
            // not at -3 itself.
            levelPassed = level > expectedDb - toleranceDb && level < expectedDb + toleranceDb;
        }

        // A latency of -1 means no pattern was found, and 0 is no real delay; both fail.
        if (latency.load() > 0 && levelPassed)
            return true;
    }

    return false;
}

//==============================================================================
juce::AudioBuffer<float> AudioTester::crossCorrelate (const juce::AudioBuffer<float>& x, const juce::AudioBuffer<float>& y,
                                                      int firstIndex)
{
    const int nx = x.getNumSamples();
    const int ny = y.getNumSamples();
    const int length = juce::jmax (1, nx + ny - 1);
    juce::AudioBuffer<float> result (1, length);
    result.clear();

    if (nx <= 0 || ny <= 0 || x.getNumChannels() < 1 || y.getNumChannels() < 1)
        return result;

    const auto* xs = x.getReadPointer (0);
    const auto* ys = y.getReadPointer (0);
    auto* r = result.getWritePointer (0);

    // firstIndex trims both ends of the lag range. Two buffers of 1024 give a length of 2047 with
    // lag 0 at index 1023, so a firstIndex of 1023 computes that lag alone and 512 the lags from
    // -511 to 511.
    for (int i = juce::jmax (0, firstIndex); i < length - firstIndex; ++i)
    {
        const int lag = i - length / 2;
        // These bounds keep both k and lag + k inside their buffers.
        const int from = juce::jmax (0, -lag);
        const int to = juce::jmin (nx, ny - lag);
        double sum = 0.0;

        for (int k = from; k < to; ++k)
            sum += (double) xs[k] * (double) ys[lag + k];

        r[i] = (float) (sum / length);
    }

    return result;
}

float AudioTester::getNormalisedCorrelation (const juce::AudioBuffer<float>& x, const juce::AudioBuffer<float>& y)
{
    // Half of x's length limits the search to moderate shifts, while the two autocorrelations
    // below need only lag 0. For buffers of equal length the division by length cancels out, as
    // does any gain. Magnitudes are compared, so an inverted copy counts as similar too.
    const auto r = crossCorrelate (x, y, x.getNumSamples() / 2);
    const auto rxx = crossCorrelate (x, x, x.getNumSamples() - 1);
    const auto ryy = crossCorrelate (y, y, y.getNumSamples() - 1);

    const float denominator = std::sqrt (rxx.getMagnitude (0, 0, rxx.getNumSamples())
                                         * ryy.getMagnitude (0, 0, ryy.getNumSamples()));
    // A silent buffer makes the denominator zero and gives 0.
    return denominator > 0.0f ? r.getMagnitude (0, 0, r.getNumSamples()) / denominator : 0.0f;
}

void AudioTester::runTest()
{
    beginTest ("Correlation of noise buffers");

    juce::Random random;
    const auto makeNoise = [&random]
    {
        juce::AudioBuffer<float> noise (1, 1024);
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (0, i, random.nextFloat());

        noise.applyGain (1.0f / juce::jmax (1.0e-6f, noise.getMagnitude (0, 0, noise.getNumSamples())));
        return noise;
    };

    const auto noise = makeNoise();
    auto quieter = noise;
    quieter.applyGain (0.1f);
    const auto other = makeNoise();

    expectGreaterOrEqual (getNormalisedCorrelation (noise, noise), 0.99f, "noise with itself");
    expectGreaterOrEqual (getNormalisedCorrelation (noise, quieter), 0.99f, "noise with a copy at 0.1");
    // The noise lies in [0, 1) and so has a positive mean: unrelated buffers come out near 0.25 /
    // 0.33 = 0.75, not near 0, hence a limit as high as 0.9.
    expectLessOrEqual (getNormalisedCorrelation (noise, other), 0.9f, "noise with other noise");
}
