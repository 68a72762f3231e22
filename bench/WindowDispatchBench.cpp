// Messages per second through a window: its receive server, the decoding job, the
// "GUI-OSC" worker and the dispatcher (handleOSC), against liblo's lo_server dispatching
// the same datagrams to a method that does nothing. The datagrams are the window's usual
// mix: a processor's announcements, echoes, meters and remote control. They go out in
// windows, each waited for, so that no receiver is measured by what its socket drops.
//
// Run inside the loopback-only namespace:
//   unshare -rn sh -c 'ip link set lo up; ./build-bench/bench/vorna_bench_window_dispatch [messages]'

#include "LibloReceiver.h"
#include "WindowBenchSupport.h"

#include <atomic>
#include <cstdio>
#include <vector>

namespace
{
    constexpr int windowPort = 10594, referencePort = 10595;
    constexpr int burst = 200;

    std::vector<std::vector<char>> makeDatagrams()
    {
        oscpkt::Message announcement ("/VORNAapp/control/UserInfo");
        announcement.pushStr ("Mix 1").pushStr ("inst_vocal").pushInt32 (1).pushBool (false).pushStr ("VG3000-0001")
                    .pushStr ("127.0.0.2").pushInt32 (9110).pushStr ("VORNA:gorvel").pushStr ("5.6.12").pushInt32 (0)
                    .pushStr ("gorv");
        oscpkt::Message echo ("/Vg/ui/1/ch/3/gaindB");
        echo.pushFloat (-6.5f).pushStr ("gorv");
        oscpkt::Message meters ("/VORNAgorvel/user/InputMeters");
        for (int i = 0; i < 16; ++i)
            meters.pushFloat (-20.0f - (float) i);
        oscpkt::Message status ("/VORNAGUI/StatusUpdate");
        status.pushStr ("<VORNA:gorvel/>");

        return { announcement.serialise(), echo.serialise(), meters.serialise(), status.serialise() };
    }

    double measure (int port, int total, const std::atomic<int>& received)
    {
        return bench::measureDatagramRate (port, total, burst, received, makeDatagrams());
    }
}

int main (int argc, char** argv)
{
    const int total = argc > 1 ? juce::jmax (burst, atoi (argv[1])) : 100000;

    juce::ScopedJuceInitialiser_GUI juce;
    bench::NullLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);

    double ours = 0, reference = 0;
    {
        bench::CountingWindow window (windowPort);
        window.getConnection().setTarget (juce::IPAddress ("127.0.0.2"), 10499);
        measure (windowPort, burst * 5, window.count);
        ours = measure (windowPort, total, window.count);
    }
    {
        LibloReceiver receiver (referencePort);
        measure (referencePort, burst * 5, receiver.count);
        reference = measure (referencePort, total, receiver.count);
    }

    juce::Logger::setCurrentLogger (nullptr);
    std::printf ("window_dispatch_rate: ours %.0f messages/s, reference %.0f messages/s, ratio %.3f\n", ours, reference,
                 reference > 0 ? ours / reference : 0.0);
    return 0;
}
