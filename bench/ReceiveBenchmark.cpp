// Datagrams per second received and dispatched on loopback: our OSCServer (receive thread,
// decoding job, handler's worker thread) against liblo's own lo_server receiving the same
// datagrams. The sender sends in windows and waits for each window to arrive, so that
// neither receiver is measured by what its socket buffer drops.
//
// The receive server pauses 5 ms after each burst of up to 51 datagrams: that pacing sets a
// ceiling, printed beside our rate. The CPU time per datagram of the receiving side (every
// thread but the sending one) shows our code's own cost apart from the pacing, as does the
// decoding and dispatch without sockets (our handler queue against lo_server_dispatch_data
// of the same bytes, all threads counted).
//
// The datagram passes three threads on its way: the receiving one hands it over to the
// decoding handler's worker, which decodes it and queues the message to the handler's
// worker, which runs the handler. Each hop's share of the CPU per datagram is printed
// against liblo's whole dispatch: the hand-over (the producing thread), the decode (the
// decoding worker's time when the handler is called at once on it), the queue (the rest of
// the decoding worker's time) and the handler (its worker, with the job's upkeep).
//
// Run inside the loopback-only namespace:
//   unshare -rn sh -c 'ip link set lo up; ./build-bench/bench/vorna_bench_receive [datagrams]'
// With DECODE_ONLY=1 in the environment only the lines without sockets are measured (for
// profiling them alone).

#include "BenchSupport.h"
#include "messaging/OSCServer.h"

#include <juce_events/juce_events.h>
#include "LibloReceiver.h"

#include <lo/lo.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace
{
    constexpr int oursPort = 10590, referencePort = 10591;
    constexpr int window = 200;

    // The receive server's pacing: a burst of up to burstLimit + 1 datagrams, then 5 ms.
    constexpr double pauseSeconds = 0.005;
    constexpr double pacingCeiling = (OSCServer::burstLimit + 1) / pauseSeconds;

    class CountingHandler : public OscMessageHandler
    {
    public:
        explicit CountingHandler (const juce::String& name = "BenchHandler") : OscMessageHandler (name)
        {
            addAddressPrefix ("/Vg");
        }
        ~CountingHandler() override { shutDownHandler(); }

        bool handleOSC (const juce::String&, const oscpkt::Message& m, const OscAddress&, bool) override
        {
            float gain = 0;
            std::string id;
            if (m.arg().popFloat (gain).popStr (id).isOk())
                ++count;
            return true;
        }

        std::atomic<int> count { 0 };
    };

    class NullLogger : public juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    struct Result
    {
        double perSecond = 0;
        int lost = 0;
        double cpuPerDatagram = 0; // seconds

        // Without sockets: the CPU per datagram of the producing thread, the decoding
        // handler's worker and the handler's worker.
        double producer = 0, decoding = 0, handling = 0;
    };

    // The thread of a pool's (single) worker, found by a job that runs on it.
    void* workerThreadOf (VornaThreadPool& pool)
    {
        struct ThreadProbe : VornaPoolJob
        {
            explicit ThreadProbe (std::atomic<void*>& t) : VornaPoolJob ("ThreadProbe"), thread (t) {}
            JobStatus runJob() override
            {
                thread = (void*) pthread_self();
                return jobHasFinished;
            }
            std::atomic<void*>& thread;
        };

        std::atomic<void*> thread { nullptr };
        pool.addJob (new ThreadProbe (thread), true);
        for (int i = 0; i < 10000 && thread.load() == nullptr; ++i)
            juce::Thread::sleep (1);
        return thread.load();
    }

    // Sends the datagram count times in windows, each waited for (up to 1 s).
    Result measure (int port, int total, const std::atomic<int>& received)
    {
        oscpkt::Message m ("/Vg/ui/1/ch/3/gaindB");
        m.pushFloat (-6.5f).pushStr ("ab12");
        const auto bytes = m.serialise();

        juce::DatagramSocket sender (false);
        const int start = received.load();
        const auto began = juce::Time::getMillisecondCounterHiRes();
        const double cpuBegan = bench::processSeconds() - bench::threadSeconds();
        int sent = 0;

        while (sent < total)
        {
            for (int i = 0; i < window && sent < total; ++i, ++sent)
                sender.write ("127.0.0.1", port, bytes.data(), (int) bytes.size());

            const auto deadline = juce::Time::getMillisecondCounterHiRes() + 1000.0;
            while (received.load() - start < sent && juce::Time::getMillisecondCounterHiRes() < deadline)
                juce::Thread::yield();
        }

        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - began) / 1000.0;
        const double receivingCpu = bench::processSeconds() - bench::threadSeconds() - cpuBegan;
        Result r;
        r.lost = sent - (received.load() - start);
        r.perSecond = (sent - r.lost) / seconds;
        r.cpuPerDatagram = receivingCpu / juce::jmax (1, sent - r.lost);
        return r;
    }

    // Decoding and dispatch alone, without sockets: our decoding handler's queue against
    // liblo's dispatch of the same bytes. With atOnce the decoding handler is the handler
    // itself, called on its own worker (no second queue).
    Result measureDecodingOnly (int total, bool atOnce = false)
    {
        oscpkt::Message m ("/Vg/ui/1/ch/3/gaindB");
        m.pushFloat (-6.5f).pushStr ("ab12");
        const auto bytes = m.serialise();
        Result r;

        CountingHandler handler;
        CountingHandler decoder ("UDPtoOSC");
        auto& counted = atOnce ? decoder : handler;
        OscMessageHandler::HandlerArray handlers;
        handlers.add (&counted);
        auto* const decodingThread = workerThreadOf (decoder.getPool());
        auto* const handlingThread = workerThreadOf (handler.getPool());

        const auto began = juce::Time::getMillisecondCounterHiRes();
        const double cpuBegan = bench::processSeconds(), producerBegan = bench::threadSeconds();
        const double decodingBegan = bench::threadSecondsOf (decodingThread);
        const double handlingBegan = bench::threadSecondsOf (handlingThread);
        for (int i = 0; i < total; ++i)
        {
            decoder.queueUdpPacket (bytes.data(), (int) bytes.size(), "127.0.0.1", handlers);

            // Keep the queues short, as a receiving socket would; waiting costs no CPU.
            while (i - counted.count.load() > 5000)
                juce::Thread::sleep (1);
        }

        while (counted.count.load() < total)
            juce::Thread::sleep (1);

        r.perSecond = total / ((juce::Time::getMillisecondCounterHiRes() - began) / 1000.0);
        r.cpuPerDatagram = (bench::processSeconds() - cpuBegan) / total;
        r.producer = (bench::threadSeconds() - producerBegan) / total;
        r.decoding = (bench::threadSecondsOf (decodingThread) - decodingBegan) / total;
        r.handling = (bench::threadSecondsOf (handlingThread) - handlingBegan) / total;
        return r;
    }

    Result measureLibloDispatchOnly (int total)
    {
        oscpkt::Message m ("/Vg/ui/1/ch/3/gaindB");
        m.pushFloat (-6.5f).pushStr ("ab12");
        auto bytes = m.serialise();
        std::atomic<int> count { 0 };

        lo_server server = lo_server_new (nullptr, nullptr);
        lo_server_add_method (server, nullptr, nullptr,
                              [] (const char*, const char* types, lo_arg** argv, int argc, lo_message, void* c) -> int
                              {
                                  if (argc == 2 && types[0] == 'f' && types[1] == 's' && argv[1]->s != 0)
                                      ++*static_cast<std::atomic<int>*> (c);
                                  return 0;
                              }, &count);

        const auto began = juce::Time::getMillisecondCounterHiRes();
        const double cpuBegan = bench::processSeconds();
        for (int i = 0; i < total; ++i)
            lo_server_dispatch_data (server, bytes.data(), bytes.size());

        Result r;
        r.perSecond = count.load() / ((juce::Time::getMillisecondCounterHiRes() - began) / 1000.0);
        r.cpuPerDatagram = (bench::processSeconds() - cpuBegan) / juce::jmax (1, count.load());
        lo_server_free (server);
        return r;
    }
}

int main (int argc, char** argv)
{
    const int total = argc > 1 ? juce::jmax (window, atoi (argv[1])) : 50000;
    const int decodingTotal = total * 4;

    juce::ScopedJuceInitialiser_GUI juce;
    NullLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);

    Result ours, reference;

    if (std::getenv ("DECODE_ONLY") == nullptr)
    {
        CountingHandler handler;
        OSCServer server;
        server.setPortAndAddHandler (&handler, oursPort);
        server.start();
        measure (oursPort, window * 5, handler.count); // warm-up
        ours = measure (oursPort, total, handler.count);
        server.stop (2000);
    }

    if (std::getenv ("DECODE_ONLY") == nullptr)
    {
        LibloReceiver receiver (referencePort);
        measure (referencePort, window * 5, receiver.count);
        reference = measure (referencePort, total, receiver.count);
    }

    const auto oursDecoding = measureDecodingOnly (decodingTotal);
    const auto oursAtOnce = measureDecodingOnly (decodingTotal, true);
    const auto referenceDecoding = measureLibloDispatchOnly (decodingTotal);

    juce::Logger::setCurrentLogger (nullptr);

    std::printf ("datagrams received and dispatched: ours %.0f datagrams/s, reference %.0f datagrams/s, ratio %.3f\n",
                 ours.perSecond, reference.perSecond, reference.perSecond > 0 ? ours.perSecond / reference.perSecond : 0.0);
    std::printf ("datagrams received and dispatched against the ceiling of the receive server's pacing (51 per 5 ms): "
                 "ours %.0f datagrams/s, reference %.0f datagrams/s, ratio %.3f\n", ours.perSecond, pacingCeiling,
                 ours.perSecond / pacingCeiling);
    bench::printLine ("CPU per datagram received and dispatched, receiving threads (reference: lo_server)",
                      ours.cpuPerDatagram * 1.0e6, reference.cpuPerDatagram * 1.0e6, "us");
    std::printf ("datagrams decoded and dispatched without sockets: ours %.0f datagrams/s, reference %.0f datagrams/s, "
                 "ratio %.3f\n", oursDecoding.perSecond, referenceDecoding.perSecond,
                 oursDecoding.perSecond / referenceDecoding.perSecond);
    bench::printLine ("CPU per datagram decoded and dispatched without sockets, all threads (reference: lo_server_dispatch_data)",
                      oursDecoding.cpuPerDatagram * 1.0e6, referenceDecoding.cpuPerDatagram * 1.0e6, "us");

    // The hops' shares of the line above, each against liblo's whole dispatch.
    const double liblo = referenceDecoding.cpuPerDatagram * 1.0e6;
    const double decode = juce::jmin (oursAtOnce.decoding, oursDecoding.decoding);
    bench::printLine ("CPU per datagram without sockets, hop 1 hand-over (the producing thread queues the datagram)",
                      oursDecoding.producer * 1.0e6, liblo, "us");
    bench::printLine ("CPU per datagram without sockets, hop 2 decode (the decoding worker, handler called at once)",
                      decode * 1.0e6, liblo, "us");
    bench::printLine ("CPU per datagram without sockets, hop 3 queue (the rest of the decoding worker's time)",
                      (oursDecoding.decoding - decode) * 1.0e6, liblo, "us");
    bench::printLine ("CPU per datagram without sockets, hop 4 handler (the handler's worker with its job upkeep)",
                      oursDecoding.handling * 1.0e6, liblo, "us");
    std::printf ("datagrams lost of %d: ours %d datagrams, reference %d datagrams, ratio %s\n", total, ours.lost,
                 reference.lost, reference.lost > 0 ? juce::String ((double) ours.lost / reference.lost, 3).toRawUTF8() : "n/a");
    return 0;
}
