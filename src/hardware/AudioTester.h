#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>

// The measuring instrument of the factory test harness. It sits on the computer's audio
// device as a callback: while the unit under test loops one output channel of the computer
// back to one input channel, it plays a test signal (noise with marker pairs of +0.99 and
// -0.99) on the output, records the input, and finds how many samples later and at what
// level the signal came back. Between measurements it can play noise on the first output
// while the unit runs its own self tests.
//
// Three threads meet here: the device's callback, the timer that evaluates a full
// recording, and the caller of measureChannel, which blocks until the result is known.
// Everything the callback touches is sized when the device starts; the callback allocates
// nothing and never waits for the lock (a block it cannot lock stays silent).
class AudioTester : public juce::AudioIODeviceCallback,
                    public juce::UnitTest,
                    public juce::HighResolutionTimer
{
public:
    // Waits the given milliseconds; answers false when the waiting should end at once (the
    // owner is going). Every wait of a measurement goes through it.
    using SleepFunction = std::function<bool (int milliseconds)>;

    // Adds the tester to the manager's callbacks when one is given.
    explicit AudioTester (juce::AudioDeviceManager* deviceManager);
    ~AudioTester() override;

    // One loop-back measurement from outputChannel to inputChannel (zero-based): true when
    // the signal came back later than it was played and, when asked, at a level strictly
    // within expectedDb +/- toleranceDb. With retry, a failed attempt is repeated once
    // 1500 ms later. Blocks the caller.
    bool measureChannel (int inputChannel, int outputChannel, bool checkLevel, float expectedDb, float toleranceDb,
                         bool retry);

    // Whether the last measurement's recording was complete and evaluated. A measurement
    // without a running device, or whose recording did not fill within its own duration
    // plus 2 s, reports false here and fails.
    bool didLastMeasurementFinish() const noexcept { return lastFinished.load(); }

    // Uniform noise in [0, 1) on the first output while no measurement runs.
    void setNoiseOutput (bool shouldPlayNoise) noexcept { noiseOutput = shouldPlayNoise; }
    bool isNoiseOutput() const noexcept { return noiseOutput.load(); }

    void setSleepFunction (SleepFunction function);

    // The timer's polling interval while a measurement runs (50 ms); tests shorten it.
    void setPollIntervalForTesting (int milliseconds) noexcept;

    //==============================================================================
    // Results of the last measurement: samples between played and recorded marker pattern
    // (-1 when the pattern was not found), and recorded over played peak.
    int getLatency() const noexcept { return latency.load(); }
    float getGainRatio() const noexcept { return gainRatio.load(); }

    // The signal and its markers of the current sample rate (for inspection).
    juce::AudioBuffer<float> getTestSignal() const;
    juce::Array<int> getMarkerPositions() const;
    int getRecordingLength() const;
    double getSampleRate() const;

    //==============================================================================
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}
    void audioDeviceError (const juce::String&) override {}
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;

    void hiResTimerCallback() override;

    // The offset at which the test signal's marker pattern best matches channel 0 of the
    // buffer; -1 when it does not.
    int findMarkerOffset (const juce::AudioBuffer<float>& buffer) const;

    // Rebuilds the test signal and its markers for the current sample rate.
    void createTestSignals();

    // The similarity of channel 0 of two buffers: the peak of their cross-correlation over
    // the root of the product of their zero-lag autocorrelations.
    static float getNormalisedCorrelation (const juce::AudioBuffer<float>& x, const juce::AudioBuffer<float>& y);
    static juce::AudioBuffer<float> crossCorrelate (const juce::AudioBuffer<float>& x, const juce::AudioBuffer<float>& y,
                                                    int firstIndex);

    // The tester's own test: the three correlation cases.
    void runTest() override;

    static constexpr int recordingChannels = 64;
    static constexpr int pollIntervalMs = 50;
    static constexpr int retryPauseMs = 1500;
    static constexpr int extraWaitMs = 2000;
    static constexpr float markerLevel = 0.99f;

private:
    enum class Outcome { found, notFound, unfinished };

    Outcome measureOnce (int inputChannel, int outputChannel);
    bool isDeviceRunning() const;
    bool pause (int milliseconds) const;
    void evaluateRecording();

    juce::AudioBuffer<float> testSignal;
    juce::AudioBuffer<float> recording;
    juce::Array<int> markerPositions;
    int playedOffset = 0;
    int playPosition = 0;
    std::atomic<int> recordPosition { -1 };
    // The recording's length, for the poll timer: the timer never takes the lock, since a
    // block that finds it held plays and records nothing, a gap in the measurement.
    std::atomic<int> recordingLength { 0 };
    mutable juce::CriticalSection lock;
    double sampleRate = 0.0;
    std::atomic<bool> measuring { false };
    std::atomic<bool> noiseOutput { false };
    juce::AudioDeviceManager* const deviceManager;
    std::atomic<int> inputChannel { 0 }, outputChannel { 0 };
    std::atomic<float> gainRatio { 0.0f };
    std::atomic<int> latency { -1 };
    std::atomic<bool> lastFinished { false };
    std::atomic<int> pollInterval { pollIntervalMs };
    SleepFunction sleepFunction;
    juce::CriticalSection sleepLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioTester)
};
