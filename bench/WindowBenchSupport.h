#pragma once

// What the benchmarks of a window's receive road share: a window that counts what its
// dispatcher handles, a logger that drops every line, and the rate at which datagrams get
// through to a counter when sent in bursts, each burst waited for, so that no receiver is
// measured by what its socket drops.

#include "gui/app/MainVORNAappComponent.h"

#include <atomic>
#include <vector>

namespace bench
{
    class CountingWindow : public MainVORNAappComponent
    {
    public:
        explicit CountingWindow (int port) : MainVORNAappComponent (false, port) {}

        bool handleOSC (const juce::String& source, const oscpkt::Message& message, const OscAddress& address,
                        bool relayed) override
        {
            MainVORNAappComponent::handleOSC (source, message, address, relayed);
            ++count;
            return true;
        }

        std::atomic<int> count { 0 };
    };

    class NullLogger : public juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    // Datagrams per second that reach received, total sent to 127.0.0.1:port in bursts.
    inline double measureDatagramRate (int port, int total, int burst, const std::atomic<int>& received,
                                       const std::vector<std::vector<char>>& datagrams)
    {
        juce::DatagramSocket sender (false);
        const int start = received.load();
        const auto began = juce::Time::getMillisecondCounterHiRes();
        int sent = 0;

        while (sent < total)
        {
            for (int i = 0; i < burst && sent < total; ++i, ++sent)
            {
                const auto& bytes = datagrams[(size_t) sent % datagrams.size()];
                sender.write ("127.0.0.1", port, bytes.data(), (int) bytes.size());
            }

            const auto deadline = juce::Time::getMillisecondCounterHiRes() + 1000.0;
            while (received.load() - start < sent && juce::Time::getMillisecondCounterHiRes() < deadline)
                juce::Thread::yield();
        }

        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - began) / 1000.0;
        return (received.load() - start) / seconds;
    }
}
