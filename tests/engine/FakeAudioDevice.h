/*
 * Stands in for a sound card so that audio code can be run block by block without hardware or an
 * audio thread. A device manager gets the device from the type class, opens it and starts it with
 * a callback; from then on a test calls runBlock, which runs that callback at once on the calling
 * thread. Samples pass through per-channel vectors that the test can fill before a block and read
 * after it. Nothing here locks, so a block should not overlap with a start or stop on another
 * thread.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <vector>

// An audio device of our own for the tests: no hardware exists here or in CI. It reports
// a fixed rate, block size and channel counts, and runs blocks on the calling thread.
class FakeAudioDevice : public juce::AudioIODevice
{
public:
    // Each channel gets its own zero-filled buffer of one block. The rate and block size are fixed
    // here for the life of the device.
    FakeAudioDevice (int outputs, int inputs, int bufferSize, double rate = 44100.0)
        : juce::AudioIODevice ("Fake", "Fake"), numOutputs (outputs), numInputs (inputs), blockSize (bufferSize), sampleRate (rate),
          outputData ((size_t) outputs, std::vector<float> ((size_t) bufferSize)),
          inputData ((size_t) inputs, std::vector<float> ((size_t) bufferSize))
    {
    }

    juce::StringArray getOutputChannelNames() override { return channelNames (numOutputs); }
    juce::StringArray getInputChannelNames() override { return channelNames (numInputs); }
    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }
    // The requested channels, rate and block size are ignored; callers have to ask the device for
    // the values in effect. An empty string is JUCE's sign for success.
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { isOpenFlag = true; return {}; }
    void close() override { isOpenFlag = false; }
    bool isOpen() override { return isOpenFlag; }
    // The callback is told about the device before start returns, so it can prepare for the rate
    // and block size before the first runBlock. The device does not own the callback.
    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        callback = newCallback;
        if (callback != nullptr)
            callback->audioDeviceAboutToStart (this);
    }
    void stop() override
    {
        // The callback hears of the stop while it is still registered. Clearing the pointer
        // afterwards makes a second stop harmless and turns later blocks into no-ops.
        if (callback != nullptr)
            callback->audioDeviceStopped();
        callback = nullptr;
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return bits (numOutputs); }
    juce::BigInteger getActiveInputChannels() const override { return bits (numInputs); }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // Runs one block of numSamples (the device's block size by default) through the callback.
    void runBlock (int numSamples = -1)
    {
        // Only a started callback matters here; the open flag is not consulted.
        if (callback == nullptr)
            return;
        const int n = numSamples < 0 ? blockSize : numSamples;
        std::vector<float*> outs;
        std::vector<const float*> ins;
        for (auto& channel : outputData)
        {
            // Buffers grow for a block larger than usual but never shrink, so after a short block
            // the samples past n are still those of earlier blocks. The pointer is taken after the
            // resize because growing may move the data.
            channel.resize ((size_t) juce::jmax (n, (int) channel.size()));
            outs.push_back (channel.data());
        }
        for (auto& channel : inputData)
        {
            channel.resize ((size_t) juce::jmax (n, (int) channel.size()));
            ins.push_back (channel.data());
        }
        callback->audioDeviceIOCallbackWithContext (ins.data(), numInputs, outs.data(), numOutputs, n, {});
    }

    // Channels count from 0 here, although the reported names start at "Channel 1". The reference
    // is to the live buffer, which the next block may overwrite.
    std::vector<float>& output (int channel) { return outputData[(size_t) channel]; }
    std::vector<float>& input (int channel) { return inputData[(size_t) channel]; }

private:
    static juce::StringArray channelNames (int count)
    {
        juce::StringArray names;
        for (int i = 0; i < count; ++i)
            names.add ("Channel " + juce::String (i + 1));
        return names;
    }

    // Sets the lowest count bits, one per active channel: 2 channels give binary 11. With no
    // channels the mask stays empty.
    static juce::BigInteger bits (int count)
    {
        juce::BigInteger b;
        if (count > 0)
            b.setRange (0, count, true);
        return b;
    }

    const int numOutputs, numInputs, blockSize;
    const double sampleRate;
    std::vector<std::vector<float>> outputData, inputData;
    juce::AudioIODeviceCallback* callback = nullptr;
    bool isOpenFlag = false;
};

// A device type that offers one FakeAudioDevice, so that an audio device manager (the
// shared one of the process) opens it as it would open a sound card.
class FakeAudioDeviceType : public juce::AudioIODeviceType
{
public:
    FakeAudioDeviceType (int outputs, int inputs, int bufferSize, double rate = 44100.0)
        : juce::AudioIODeviceType ("Fake"), numOutputs (outputs), numInputs (inputs), blockSize (bufferSize), sampleRate (rate)
    {
    }

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "Fake" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }

    // The caller owns the new device, as JUCE expects of a device type. The requested names don't
    // matter, since there is one kind of device to make.
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
    {
        return new FakeAudioDevice (numOutputs, numInputs, blockSize, sampleRate);
    }

private:
    const int numOutputs, numInputs, blockSize;
    const double sampleRate;
};
