#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

// The engine's stand-in for an audio output when no device can be opened (no sound card,
// or one that fails to open): a device of two outputs whose own thread calls the engine's
// audio callback once per block, at the block rate, and discards what it renders. So the
// song plays on, meters move and relays flow, silently. The pace follows the system clock
// with a cap: a thread that fell behind (a busy machine) skips the blocks it missed rather
// than racing to catch up.
class BlockClockDevice : public juce::AudioIODevice,
                         private juce::Thread
{
public:
    BlockClockDevice (double sampleRate, int blockSize);
    ~BlockClockDevice() override;

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { block }; }
    int getDefaultBufferSize() override { return block; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override;
    void close() override;
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override { return callback.load() != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return block; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override;
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // Blocks run since the device started.
    juce::int64 getNumBlocksRun() const noexcept { return blocksRun.load(); }

private:
    void run() override;

    const double rate;
    const int block;
    bool opened = false;
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::atomic<juce::int64> blocksRun { 0 };
    juce::CriticalSection callbackLock;
    juce::AudioBuffer<float> outputs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlockClockDevice)
};
