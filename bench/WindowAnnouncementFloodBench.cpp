// A window under a flood of mix announcements with fresh identities from peers at
// 127.0.0.2-127.0.0.254 (by default 96,000 in 20 s): the process's CPU time per
// announcement until the window is idle again, against liblo's lo_server receiving the
// same datagrams into a method that does nothing; the window's working set once the flood
// has settled against before it; and the time this machine's message waits for the window
// after the flood against before it.
//
// Run inside the loopback-only namespace:
//   unshare -rn sh -c 'ip link set lo up; ./build-bench/bench/vorna_bench_window_flood [announcements] [seconds]'

#include "LibloReceiver.h"
#include "WindowBenchSupport.h"
#include "messaging/platform/ProcessMemory.h"

#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace
{
    constexpr int windowPort = 10596, referencePort = 10597;

    double processCpuSeconds()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec
             + ((double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_usec) / 1.0e6;
    }

    struct Peers
    {
        Peers()
        {
            for (int host = 2; host <= 254; ++host)
            {
                auto socket = std::make_unique<juce::DatagramSocket> (false);
                const auto address = "127.0.0." + juce::String (host);
                if (socket->bindToPort (0, address))
                {
                    sockets.push_back (std::move (socket));
                    addresses.add (address);
                }
            }
        }

        std::vector<std::unique_ptr<juce::DatagramSocket>> sockets;
        juce::StringArray addresses;
    };

    std::vector<char> announcement (const juce::String& address, int n)
    {
        const auto id = juce::String (n);
        oscpkt::Message m ("/VORNAapp/control/UserInfo");
        m.pushStr (("Mix " + id).toStdString()).pushStr (("icon_" + id).toStdString()).pushInt32 (1 + n % 64).pushBool (false);
        m.pushStr (("FL" + id).toStdString()).pushStr (address.toStdString()).pushInt32 (9110);
        m.pushStr (("Flood " + id).toStdString()).pushStr ("5.6.12").pushInt32 (0).pushStr (("ID-" + id).toStdString());
        return m.serialise();
    }

    // Sends the flood at its rate; keeps the message loop running meanwhile.
    void flood (Peers& peers, int port, int total, double seconds)
    {
        const auto began = juce::Time::getMillisecondCounterHiRes();
        for (int n = 0; n < total; ++n)
        {
            const auto p = (size_t) n % peers.sockets.size();
            const auto bytes = announcement (peers.addresses[(int) p], n);
            peers.sockets[p]->write ("127.0.0.1", port, bytes.data(), (int) bytes.size());

            const auto due = began + seconds * 1000.0 * (n + 1) / total;
            while (juce::Time::getMillisecondCounterHiRes() < due)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
    }

    // Runs the message loop until the condition holds or the time runs out.
    bool runUntil (std::function<bool()> condition, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }
        return true;
    }

    // Milliseconds until a message from 127.0.0.1 has been handled by the window.
    double servedAfter (bench::CountingWindow& window, int level)
    {
        oscpkt::Message m ("/Vq/control/oscDebug");
        m.pushInt32 (level);
        const auto bytes = m.serialise();
        juce::DatagramSocket here (false);
        here.bindToPort (0, "127.0.0.1");
        const auto began = juce::Time::getMillisecondCounterHiRes();
        here.write ("127.0.0.1", windowPort, bytes.data(), (int) bytes.size());
        if (! runUntil ([level] { return getOscDebugLevel() == level; }, 600000))
            return -1.0;
        juce::ignoreUnused (window);
        return juce::Time::getMillisecondCounterHiRes() - began;
    }

    // Quiet: the window's worker has nothing left and its refresh has run.
    void settle (bench::CountingWindow& window)
    {
        int idleRounds = 0;
        runUntil ([&]
        {
            idleRounds = window.getPool().getNumJobs() == 0 ? idleRounds + 1 : 0;
            return idleRounds > 200;
        }, 600000);
    }
}

int main (int argc, char** argv)
{
    const int total = argc > 1 ? juce::jmax (1000, atoi (argv[1])) : 96000;
    const double seconds = argc > 2 ? juce::jmax (1.0, atof (argv[2])) : 20.0;

    juce::ScopedJuceInitialiser_GUI juce;
    bench::NullLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);

    Peers peers;
    if (peers.sockets.size() < 200)
    {
        std::printf ("FAIL: only %d peer addresses could be bound\n", (int) peers.sockets.size());
        return 1;
    }

    double oursPerAnnouncement = 0, referencePerAnnouncement = 0, servedBefore = 0, servedAfterFlood = 0;
    juce::int64 before = 0, after = 0, judged = 0, admitted = 0, referenceGrowth = 0;
    {
        bench::CountingWindow window (windowPort);
        for (int id : { 2, 10 })
            window.stopTimer (id);
        window.getConnection().setTarget (juce::IPAddress ("127.0.0.2"), 10499);
        setOscDebugLevel (0);
        servedBefore = servedAfter (window, 1);
        settle (window);
        before = VornaPlatform::getWorkingSetBytes();

        const auto cpu = processCpuSeconds();
        flood (peers, windowPort, total, seconds);
        servedAfterFlood = servedAfter (window, 2);
        settle (window);
        const auto used = processCpuSeconds() - cpu;

        auto& gate = window.getAnnouncementGate();
        admitted = gate.getNumAdmitted();
        judged = admitted + gate.getNumDropped();
        oursPerAnnouncement = used * 1.0e6 / (double) juce::jmax ((juce::int64) 1, judged);
        after = VornaPlatform::getWorkingSetBytes();
        setOscDebugLevel (0);
    }
    {
        LibloReceiver receiver (referencePort);
        const auto referenceBefore = VornaPlatform::getWorkingSetBytes();
        const auto cpu = processCpuSeconds();
        flood (peers, referencePort, total, seconds);
        runUntil ([] { return false; }, 500);
        const auto used = processCpuSeconds() - cpu;
        referenceGrowth = VornaPlatform::getWorkingSetBytes() - referenceBefore;
        referencePerAnnouncement = used * 1.0e6 / (double) juce::jmax (1, receiver.count.load());
    }

    juce::Logger::setCurrentLogger (nullptr);
    std::printf ("flood: %d announcements in %.0f s from %d addresses, %lld judged by the window, %lld admitted\n", total,
                 seconds, (int) peers.sockets.size(), (long long) judged, (long long) admitted);
    std::printf ("window_flood_cpu_per_announcement: ours %.2f us, reference %.2f us, ratio %.3f\n", oursPerAnnouncement,
                 referencePerAnnouncement, referencePerAnnouncement > 0 ? oursPerAnnouncement / referencePerAnnouncement : 0.0);
    // The working set once the flood settled against before it; its growth against lo_server's
    // over the same flood (the ratio against at least 1 MB).
    std::printf ("window_flood_working_set_after_vs_before: ours %.1f MB, reference %.1f MB, ratio %.3f\n",
                 after / 1048576.0, before / 1048576.0, before > 0 ? (double) after / (double) before : 0.0);
    const double growth = (after - before) / 1048576.0, reference = referenceGrowth / 1048576.0;
    std::printf ("window_flood_growth: ours %.1f MB, reference %.1f MB, ratio %.3f\n", growth, reference,
                 growth / juce::jmax (1.0, reference));
    // This machine's message just after the flood against the same before it.
    std::printf ("window_served_after_flood: ours %.1f ms, reference %.1f ms, ratio %.3f\n", servedAfterFlood, servedBefore,
                 servedBefore > 0 ? servedAfterFlood / servedBefore : 0.0);

    if (servedAfterFlood < 0 || servedBefore < 0)
    {
        std::printf ("FAIL: a message from 127.0.0.1 was never served\n");
        return 1;
    }
    return 0;
}
