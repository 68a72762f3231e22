#pragma once

#include "TestHelpers.h"

#include <juce_core/juce_core.h>

#include <vector>

// Receives datagrams on a loopback port on its own thread and keeps them for a test.
class UdpTestReceiver : private juce::Thread
{
public:
    // Binds the first free port from firstPort upwards (below 12000) on a loopback address.
    explicit UdpTestReceiver (int firstPort, const juce::String& address = "127.0.0.1") : juce::Thread ("UdpTestReceiver")
    {
        for (int p = firstPort; p < 12000; ++p)
        {
            if (socket.bindToPort (p, address))
            {
                port = p;
                break;
            }
        }

        startThread();
    }

    ~UdpTestReceiver() override
    {
        signalThreadShouldExit();
        socket.shutdown();
        // The framework kills a thread that outlasts its time-out: the bound is one only a fault reaches.
        stopThread (generousWaitMs);
    }

    int getPort() const noexcept { return port; }

    std::vector<std::vector<char>> getDatagrams() const
    {
        const juce::ScopedLock sl (lock);
        return datagrams;
    }

    size_t getNumDatagrams() const
    {
        const juce::ScopedLock sl (lock);
        return datagrams.size();
    }

private:
    void run() override
    {
        std::vector<char> buffer (200000);

        while (! threadShouldExit())
        {
            if (socket.waitUntilReady (true, 50) <= 0)
                continue;

            const int n = socket.read (buffer.data(), (int) buffer.size(), false);
            if (n > 0)
            {
                const juce::ScopedLock sl (lock);
                datagrams.emplace_back (buffer.data(), buffer.data() + n);
            }
        }
    }

    juce::DatagramSocket socket { false };
    int port = -1;
    juce::CriticalSection lock;
    std::vector<std::vector<char>> datagrams;
};
