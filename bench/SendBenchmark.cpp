// Messages per second through OscMsgSender -> loopback -> OSCServer -> handler, against
// liblo's lo_send -> lo_server on the same load, and the time from sendMessage to the
// handler (p50, p99).
//
// The sender sends in windows of 200 messages and waits for each to arrive; the send thread
// passes every 15 ms, which sets a ceiling of one window per pass, printed beside our rate.
// The CPU time per message of the sending side (sendMessage on the calling thread while it
// sends, and the send thread; for liblo building, serialising and writing each message)
// shows our code's own cost apart from that pacing.
//
// Run inside the loopback-only namespace:
//   unshare -rn sh -c 'ip link set lo up; ./build-bench/bench/vorna_bench_send [messages]'

#include "BenchSupport.h"
#include "messaging/OSCServer.h"
#include "messaging/OscMsgSender.h"

#include <juce_events/juce_events.h>
#include "LibloReceiver.h"

#include <lo/lo.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace
{
    constexpr int oursPort = 10680, referencePort = 10681;
    constexpr int window = 200; // fits the default receive buffer of lo_server
    constexpr double sendPassSeconds = 0.015;
    constexpr double pacingCeiling = window / sendPassSeconds;

    double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

    // Distinct addresses, so that no message supersedes another on either path.
    std::string addressOf (int i) { return "/bench/" + std::to_string (i % 4096) + "/v"; }

    class TimingHandler : public OscMessageHandler
    {
    public:
        explicit TimingHandler (std::vector<double>& sentAt) : OscMessageHandler ("BenchHandler"), sent (sentAt)
        {
            addAddressPrefix ("/bench");
        }

        ~TimingHandler() override { shutDownHandler(); }

        bool handleOSC (const juce::String&, const oscpkt::Message& m, const OscAddress&, bool) override
        {
            std::int32_t index = -1;
            if (m.arg().popInt32 (index).isOk() && juce::isPositiveAndBelow (index, (int) sent.size()))
                latencies.push_back (nowMs() - sent[(size_t) index]);
            ++count;
            return true;
        }

        std::vector<double>& sent;
        std::vector<double> latencies;
        std::atomic<int> count { 0 };
    };

    // sendingCpu: the calling thread's CPU time while it sends (its waits for each window
    // to arrive are the benchmark's own, not the sending side's).
    template <typename SendFn>
    double measure (int total, const std::atomic<int>& received, SendFn&& send, int& lost, double& sendingCpu)
    {
        const int start = received.load();
        const auto began = nowMs();
        int sent = 0;
        sendingCpu = 0;

        while (sent < total)
        {
            const double cpuBegan = bench::threadSeconds();
            for (int i = 0; i < window && sent < total; ++i, ++sent)
                send (sent);
            sendingCpu += bench::threadSeconds() - cpuBegan;

            const auto deadline = nowMs() + 2000.0;
            while (received.load() - start < sent && nowMs() < deadline)
                juce::Thread::sleep (1);
        }

        lost = sent - (received.load() - start);
        return (sent - lost) / ((nowMs() - began) / 1000.0);
    }

    class NullLogger : public juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };
}

int main (int argc, char** argv)
{
    const int total = argc > 1 ? juce::jmax (1000, atoi (argv[1])) : 100000;
    juce::ScopedJuceInitialiser_GUI init;
    NullLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);

    std::vector<double> sentAt ((size_t) total, 0.0);
    int lostOurs = 0, lostReference = 0;
    double ours = 0, reference = 0;
    double oursCpu = 0, referenceCpu = 0; // seconds per message on the sending side
    std::vector<double> latencies;

    {
        TimingHandler handler (sentAt);
        OSCServer server;
        server.setPortAndAddHandler (&handler, oursPort);
        server.start();

        OscMsgSender sender;
        const juce::IPAddress loopback ("127.0.0.1");

        const double senderCpuBegan = bench::threadSecondsOf (sender.getThreadId());
        double callingCpu = 0;
        ours = measure (total, handler.count, [&] (int i)
        {
            oscpkt::Message m (addressOf (i));
            m.pushInt32 (i);
            sentAt[(size_t) i] = nowMs();
            sender.sendMessage (loopback, server.getPort(), m);
        }, lostOurs, callingCpu);
        oursCpu = (callingCpu + bench::threadSecondsOf (sender.getThreadId()) - senderCpuBegan) / total;

        server.stop (2000);
        latencies = handler.latencies;
    }

    {
        // liblo encodes each message, one datagram per message, read by lo_server.
        LibloReceiver receiver (referencePort);
        juce::DatagramSocket socket (false);
        std::vector<char> buffer (256);

        double callingCpu = 0;
        reference = measure (total, receiver.count, [&] (int i)
        {
            lo_message m = lo_message_new();
            lo_message_add_int32 (m, i);
            lo_message_add_string (m, "ab12");
            size_t size = buffer.size();
            lo_message_serialise (m, addressOf (i).c_str(), buffer.data(), &size);
            lo_message_free (m);
            socket.write ("127.0.0.1", referencePort, buffer.data(), (int) size);
        }, lostReference, callingCpu);
        referenceCpu = callingCpu / total;
    }

    std::sort (latencies.begin(), latencies.end());
    auto percentile = [&] (double p) { return latencies.empty() ? 0.0 : latencies[(size_t) (p * (latencies.size() - 1))]; };

    std::printf ("send_receive_messages_per_second: ours %.0f msg/s, reference %.0f msg/s, ratio %.3f (lost: ours %d, reference %d)\n",
                 ours, reference, reference > 0 ? ours / reference : 0.0, lostOurs, lostReference);
    std::printf ("send_receive_messages_per_second against the ceiling of the send pacing (200 per 15 ms pass): "
                 "ours %.0f msg/s, reference %.0f msg/s, ratio %.3f\n", ours, pacingCeiling, ours / pacingCeiling);
    bench::printLine ("CPU per message on the sending side (reference: liblo building, serialising and writing it)",
                      oursCpu * 1.0e6, referenceCpu * 1.0e6, "us");
    std::printf ("send_to_handler_latency_p50: ours %.2f ms\n", percentile (0.50));
    std::printf ("send_to_handler_latency_p99: ours %.2f ms\n", percentile (0.99));

    juce::Logger::setCurrentLogger (nullptr);
    return 0;
}
