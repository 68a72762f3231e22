/*
 * Drives an audio callback from its own thread, block by block, with no inputs and two outputs
 * whose content is thrown away. start replaces any earlier callback, and stop ends the thread;
 * close and the destructor both go through stop. callbackLock is held for a whole block, so the
 * callback cannot be swapped while it renders.
 */
#include "BlockClockDevice.h"

namespace
{
    // Blocks a late thread may still run back to back before it skips the rest.
    constexpr int maxBlocksBehind = 4;
}

BlockClockDevice::BlockClockDevice (double sampleRate, int blockSize)
    : juce::AudioIODevice ("No audio output (block clock)", "BlockClock"),
      // At most 15 characters: a longer name never reaches the system's thread list.
      juce::Thread ("EngineClock"),
      rate (sampleRate > 0.0 ? sampleRate : 44100.0),
      block (juce::jmax (16, blockSize)),
      outputs (2, juce::jmax (16, blockSize))
{
}

BlockClockDevice::~BlockClockDevice()
{
    stop();
}

juce::String BlockClockDevice::open (const juce::BigInteger&, const juce::BigInteger&, double, int)
{
    opened = true;
    return {};
}

void BlockClockDevice::close()
{
    stop();
    opened = false;
}

juce::BigInteger BlockClockDevice::getActiveOutputChannels() const
{
    juce::BigInteger channels;
    channels.setRange (0, 2, true);
    return channels;
}

void BlockClockDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    if (newCallback == nullptr)
        return;

    stop();
    // The callback prepares itself before it is published and the thread starts, so no block
    // reaches it unprepared.
    newCallback->audioDeviceAboutToStart (this);
    {
        const juce::ScopedLock hold (callbackLock);
        callback = newCallback;
    }
    startThread (juce::Thread::Priority::high);
}

void BlockClockDevice::stop()
{
    // The thread ends before the callback hears that the device stopped.
    signalThreadShouldExit();
    notify();
    stopThread (10000);

    juce::AudioIODeviceCallback* old = nullptr;
    {
        const juce::ScopedLock hold (callbackLock);
        // Taking the pointer out lets stop be called repeatedly: a second call finds null and
        // notifies nobody.
        old = callback.exchange (nullptr);
    }
    if (old != nullptr)
        old->audioDeviceStopped();
}

void BlockClockDevice::run()
{
    const double blockMs = 1000.0 * block / rate;
    double due = juce::Time::getMillisecondCounterHiRes();

    while (! threadShouldExit())
    {
        {
            const juce::ScopedLock hold (callbackLock);
            if (auto* target = callback.load())
            {
                outputs.setSize (2, block, false, false, true);
                outputs.clear();
                target->audioDeviceIOCallbackWithContext (nullptr, 0, outputs.getArrayOfWritePointers(), 2, block, {});
                ++blocksRun;
            }
        }

        due += blockMs;
        const double now = juce::Time::getMillisecondCounterHiRes();
        // With 1024 samples at 44100 Hz a block lasts 23.2 ms, so a thread more than 92.9 ms late
        // restarts its schedule from now.
        if (now - due > maxBlocksBehind * blockMs)
            due = now;

        // The cast cuts a wait of 23.2 ms to 23, but due keeps the fraction, so the error does not
        // add up.
        const int waitMs = (int) (due - now);
        if (waitMs > 0)
            wait (waitMs);
    }
}
