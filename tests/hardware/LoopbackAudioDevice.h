/*
 * Simulates a sound card in memory and offers it to JUCE through a device type, so tests can play
 * and record without hardware. The device type builds a device by name from fixed options; start
 * hands the callback to a thread that keeps calling runBlock. Each block first fills the inputs
 * from a per-output history ring, then calls the callback, then writes the new outputs into the
 * ring, which is why the loop delay cannot be shorter than a block. Routes, delay, gain and stall
 * are atomics that a test may change while blocks run, and counters and peaks travel back the same
 * way. Stopping joins the thread before the callback is taken away.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <vector>

// A sound card of our own for the tests, looping its outputs back to its inputs: input k
// carries output route[k] (none when -1), delayed by a number of samples and scaled by a
// gain. Its thread runs blocks faster than real time, resting 1 ms every few thousand
// samples, so that a measurement's recording fills in milliseconds.
class LoopbackAudioDevice : public juce::AudioIODevice, private juce::Thread
{
public:
    // Size of the per-channel arrays and upper limit of the channel count: asking for 100 channels
    // gives 64, asking for 0 gives 1.
    static constexpr int maxChannels = 64;

    LoopbackAudioDevice (const juce::String& name, int channels, double rate, int bufferSize)
        : juce::AudioIODevice (name, "Loopback"), juce::Thread ("LoopbackAudio"),
          numChannels (juce::jlimit (1, maxChannels, channels)), sampleRate (rate), blockSize (bufferSize)
    {
        // Starts at the smallest delay setDelay would accept.
        delay = blockSize;
        for (auto& r : route)
            r = -1;
        for (auto& b : bursts)
            b = 0;
        for (auto& p : lastPeaks)
            p = 0.0f;
        wasSounding.fill (false);

        for (int c = 0; c < numChannels; ++c)
        {
            // The sample buffers get their full size here and are not resized later, because run()
            // keeps raw pointers into the inputs and outputs.
            outputs.emplace_back ((size_t) blockSize, 0.0f);
            inputs.emplace_back ((size_t) blockSize, 0.0f);
            history.emplace_back ((size_t) historyLength, 0.0f);
        }
    }

    // The thread has to end before the buffers and locks it uses are destroyed.
    ~LoopbackAudioDevice() override { stop(); }

    //==============================================================================
    // The loop-back: output `output` comes back on input `input` (-1: nothing comes back).
    void setRoute (int input, int output)
    {
        // An input outside the arrays is ignored. The output is stored unchecked, because runBlock
        // treats a source outside the device's channels as silence.
        if (juce::isPositiveAndBelow (input, maxChannels))
            route[(size_t) input] = output;
    }

    void routeEveryChannelToItself()
    {
        // Covers all 64 entries even on a smaller device; runBlock reads just the first
        // numChannels of them.
        for (int c = 0; c < maxChannels; ++c)
            setRoute (c, c);
    }

    void clearRoutes()
    {
        for (int c = 0; c < maxChannels; ++c)
            setRoute (c, -1);
    }

    int getRoute (int input) const { return juce::isPositiveAndBelow (input, maxChannels) ? route[(size_t) input].load() : -1; }

    // At least one block, so that a sample comes back only after it was played.
    void setDelay (int samples) { delay = juce::jlimit (blockSize, historyLength - blockSize, samples); }
    // Read once at the start of a block, so a change applies from the next block on and to all
    // inputs alike.
    void setGain (float g) { gain = g; }

    // A device that stops calling back while it claims to play.
    void setStalled (bool shouldStall) { stalled = shouldStall; }

    // Goes on counting through stop and start, so a test compares two readings rather than
    // expecting a count from zero.
    int getNumBlocksRun() const { return blocksRun.load(); }

    // How often each output began to sound after a silent block: one burst per measurement
    // played on it.
    int getNumBursts (int channel) const
    {
        return juce::isPositiveAndBelow (channel, maxChannels) ? bursts[(size_t) channel].load() : 0;
    }

    // Leaves wasSounding alone: an output that is sounding during the reset is counted again only
    // after a silent block.
    void resetBursts()
    {
        for (auto& b : bursts)
            b = 0;
    }

    // The samples the first output carried in the last block, and the largest magnitude
    // each output carried in it (for the noise check).
    std::vector<float> getLastFirstOutput() const
    {
        // The audio thread replaces this vector after each block, so the copy is made under the
        // lock. It is empty until the first block has run.
        const juce::ScopedLock sl (outputLock);
        return lastFirstOutput;
    }

    float getLastPeak (int channel) const
    {
        return juce::isPositiveAndBelow (channel, maxChannels) ? lastPeaks[(size_t) channel].load() : 0.0f;
    }

    //==============================================================================
    juce::StringArray getOutputChannelNames() override { return names(); }
    juce::StringArray getInputChannelNames() override { return names(); }
    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }

    // The requested channels, rate and buffer size are ignored, since the constructor fixed them
    // and all channels are active. The empty string tells JUCE that opening succeeded.
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override
    {
        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        // Ends an earlier run first, so the previous callback gets its audioDeviceStopped before
        // the new one is prepared.
        stop();
        if (newCallback == nullptr)
            return;

        // The callback must be prepared before the thread exists, as the first block may follow at
        // once.
        newCallback->audioDeviceAboutToStart (this);
        {
            const juce::ScopedLock sl (callbackLock);
            callback = newCallback;
        }
        startThread();
    }

    void stop() override
    {
        // Joins the thread first, so no block is running when the callback is told that the device
        // stopped. The thread looks at the exit request between blocks, and its rests are cut
        // short by it.
        stopThread (5000);

        juce::AudioIODeviceCallback* old = nullptr;
        {
            // Taking the pointer out under the lock means a repeated stop finds null, so
            // audioDeviceStopped arrives once per start. The call itself is made after the lock is
            // released.
            const juce::ScopedLock sl (callbackLock);
            std::swap (old, callback);
        }

        if (old != nullptr)
            old->audioDeviceStopped();
    }

    bool isPlaying() override
    {
        // Depends on the callback alone, so a stalled device still reports that it plays.
        const juce::ScopedLock sl (callbackLock);
        return callback != nullptr;
    }

    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return bits(); }
    juce::BigInteger getActiveInputChannels() const override { return bits(); }
    // Both latencies are reported as 0 whatever setDelay holds; the loop's delay shows up in the
    // recorded signal instead.
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    // A power of two, so that masking with historyLength - 1 wraps a position into the ring,
    // negative ones included.
    static constexpr int historyLength = 1 << 16;
    // With blocks of 1024 the thread rests after 16 blocks; at 48 kHz that is about 341 ms of
    // audio.
    static constexpr int samplesPerRest = 16384;

    void run() override
    {
        std::vector<float*> outs;
        std::vector<const float*> ins;
        for (int c = 0; c < numChannels; ++c)
        {
            outs.push_back (outputs[(size_t) c].data());
            ins.push_back (inputs[(size_t) c].data());
        }

        int sinceRest = 0;

        while (! threadShouldExit())
        {
            if (stalled)
            {
                // Sleeps instead of spinning, and still sees the end of the stall or an exit
                // request within about a millisecond.
                wait (1);
                continue;
            }

            runBlock (ins, outs);

            sinceRest += blockSize;
            if (sinceRest >= samplesPerRest)
            {
                sinceRest = 0;
                wait (1);
            }
        }
    }

    // Runs one block in a fixed order: inputs from the history, callback, outputs into the
    // history, then the position moves on.
    void runBlock (std::vector<const float*>& ins, std::vector<float*>& outs)
    {
        // One reading for the whole block keeps all inputs on the same delay even if a test
        // changes it meanwhile.
        const int d = delay.load();
        const float g = gain.load();

        for (int k = 0; k < numChannels; ++k)
        {
            const int source = route[(size_t) k].load();
            float* in = inputs[(size_t) k].data();

            if (! juce::isPositiveAndBelow (source, numChannels))
            {
                // An unrouted input must be cleared, or it would repeat what an earlier block left
                // in it.
                juce::FloatVectorOperations::clear (in, blockSize);
                continue;
            }

            // The delayed samples, in at most two runs of the ring.
            const float* ring = history[(size_t) source].data();
            // Early positions may be negative and wrap to the ring's end, which still holds zeros.
            // At position 1024 with a delay of 1500, -476 becomes 65060: 476 samples come from
            // there and the other 548 from the ring's start.
            const int start = (int) ((position - d) & (historyLength - 1));
            const int first = juce::jmin (blockSize, historyLength - start);
            juce::FloatVectorOperations::copyWithMultiply (in, ring + start, g, first);
            if (first < blockSize)
                juce::FloatVectorOperations::copyWithMultiply (in + first, ring, g, blockSize - first);
        }

        {
            // Holding the lock keeps the callback from being swapped out during the call. The
            // output buffers still hold the previous block here, so the callback has to write
            // every sample.
            const juce::ScopedLock sl (callbackLock);
            if (callback != nullptr)
                callback->audioDeviceIOCallbackWithContext (ins.data(), numChannels, outs.data(), numChannels, blockSize, {});
        }

        for (int c = 0; c < numChannels; ++c)
        {
            const float* out = outputs[(size_t) c].data();
            float* ring = history[(size_t) c].data();
            const int start = (int) (position & (historyLength - 1));
            const int first = juce::jmin (blockSize, historyLength - start);
            juce::FloatVectorOperations::copy (ring + start, out, first);
            if (first < blockSize)
                juce::FloatVectorOperations::copy (ring, out + first, blockSize - first);

            // The peak is the larger magnitude of the two ends: a range of -0.5 to 0.2 gives 0.5.
            const auto range = juce::FloatVectorOperations::findMinAndMax (out, blockSize);
            const bool sounding = range.getStart() != 0.0f || range.getEnd() != 0.0f;
            lastPeaks[(size_t) c] = juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));

            // Counts the step from a silent block to a sounding one. Silent, sounding, sounding,
            // silent, sounding makes two bursts; a pause that leaves no block entirely silent does
            // not split one.
            if (sounding && ! wasSounding[(size_t) c])
                ++bursts[(size_t) c];
            wasSounding[(size_t) c] = sounding;
        }

        {
            const juce::ScopedLock sl (outputLock);
            lastFirstOutput = outputs[0];
        }

        position += blockSize;
        // Raised last, so a test that sees the new count also finds this block's peaks and bursts
        // stored.
        ++blocksRun;
    }

    juce::StringArray names() const
    {
        juce::StringArray n;
        for (int i = 0; i < numChannels; ++i)
            n.add ("Loop " + juce::String (i + 1));
        return n;
    }

    juce::BigInteger bits() const
    {
        juce::BigInteger b;
        b.setRange (0, numChannels, true);
        return b;
    }

    const int numChannels;
    const double sampleRate;
    const int blockSize;
    std::array<std::atomic<int>, maxChannels> route;
    std::array<std::atomic<int>, maxChannels> bursts;
    std::array<std::atomic<float>, maxChannels> lastPeaks;
    // Not atomic, because after construction the audio thread alone touches it.
    std::array<bool, maxChannels> wasSounding;
    std::atomic<int> delay { 0 };
    std::atomic<float> gain { 1.0f };
    std::atomic<bool> stalled { false };
    std::atomic<int> blocksRun { 0 };
    std::vector<std::vector<float>> outputs, inputs, history;
    std::vector<float> lastFirstOutput;
    // Samples run since construction. It is not reset by start, so the ring and the position stay
    // in step over a restart.
    juce::int64 position = 0;
    bool opened = false;
    // callbackLock guards the callback pointer, outputLock guards lastFirstOutput.
    juce::CriticalSection callbackLock, outputLock;
    juce::AudioIODeviceCallback* callback = nullptr;
};

// The device type that offers the loop-back card (and, when named so, a second one that
// stands for the factory's network card).
class LoopbackAudioDeviceType : public juce::AudioIODeviceType
{
public:
    // What each created device gets. Every name in deviceNames is offered as a device with the
    // same channels, rate and block size.
    struct Options
    {
        int channels = 64;
        double sampleRate = 48000.0;
        int blockSize = 1024;
        juce::StringArray deviceNames { "Loopback" };
    };

    explicit LoopbackAudioDeviceType (Options o) : juce::AudioIODeviceType ("Loopback"), options (std::move (o)) {}

    // Nothing to scan, as the names are fixed when the type is constructed.
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return options.deviceNames; }
    int getDefaultDeviceIndex (bool) const override { return 0; }

    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override
    {
        // Devices are matched by name, so a device from makeDevice must carry the name it was
        // asked for to be found.
        return device != nullptr ? options.deviceNames.indexOf (device->getName()) : -1;
    }

    bool hasSeparateInputsAndOutputs() const override { return false; }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        // One name stands for both directions, so the input name counts only when no output name
        // is given. An unknown name gives nullptr.
        const auto name = outputName.isNotEmpty() ? outputName : inputName;
        return options.deviceNames.contains (name) ? makeDevice (name) : nullptr;
    }

protected:
    // The device of one offered name.
    virtual juce::AudioIODevice* makeDevice (const juce::String& name)
    {
        return new LoopbackAudioDevice (name, options.channels, options.sampleRate, options.blockSize);
    }

    const Options options;
};
