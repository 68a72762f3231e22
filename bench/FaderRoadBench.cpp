// The fader road: from a drag event on a channel strip to the relayed gain at another
// client of the mix (python-free: a liblo server plays that client), against the same
// message sent by liblo straight to the engine and relayed to the same client; p50 and p99
// over the moves. Then the message-thread time of one refresh of 128 channel strips with
// live meters against 128 plain framework sliders taking their values.
//
// Run inside the loopback-only namespace, on a display:
//   unshare -rn sh -c 'ip link set lo up; tools/run-with-xvfb.sh ./build-bench/bench/vorna_bench_fader_road [moves]'

#include "BenchSupport.h"
#include "devices/VORNAdeviceConfigVORNAdemoMode.h"
#include "engine/BinauralMonitor.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/toolkit/ChannelSlider.h"
#include "messaging/VornaTime.h"
#include "model/RscUser.h"

#include <juce_events/juce_events.h>
#include <lo/lo.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#if JUCE_LINUX
 #include <X11/Xlib.h>
#endif

namespace
{
    constexpr int enginePort = 9110, clientBPort = 10601, referencePort = 10602, strips = 128;

    struct BenchModel : public VORNAdeviceConfigVORNAdemoMode
    {
        int getNumberOfUsers() override  { return 2; }
        int getNumberOfInputs() override { return 8; }
    };

    class QuietLogger : public juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    // A liblo client of mix 1 that notes when each relayed gain of channel 3 arrived.
    class LibloClient : private juce::Thread
    {
    public:
        LibloClient (int p, const char* id) : juce::Thread ("client"), port (p), ident (id)
        {
            server = lo_server_new (juce::String (port).toRawUTF8(), nullptr);
            lo_server_add_method (server, nullptr, nullptr, &LibloClient::onMessage, this);
            startThread();
        }

        ~LibloClient() override
        {
            stopThread (2000);
            lo_server_free (server);
        }

        bool connectToMix1()
        {
            for (int attempt = 0; attempt < 50 && ! switched.load(); ++attempt)
            {
                lo_address engine = lo_address_new ("127.0.0.1", juce::String (enginePort).toRawUTF8());
                lo_send_from (engine, server, LO_TT_IMMEDIATE, "/VORNAgorvel/control/ConnectRequest", "iiiss", port,
                              50612, 40, "Linux", ident);
                lo_send_from (engine, server, LO_TT_IMMEDIATE, "/VORNAgorvel/control/SwitchUser", "isis", 1, "", 40, ident);
                lo_address_free (engine);
                juce::Thread::sleep (100);
            }
            return switched.load();
        }

        void sendGain (float dB)
        {
            lo_address engine = lo_address_new ("127.0.0.1", juce::String (enginePort).toRawUTF8());
            lo_send_from (engine, server, LO_TT_IMMEDIATE, "/Vg/ui/1/ch/3/gaindB", "fs", dB, ident);
            lo_address_free (engine);
        }

        // Seconds (high-resolution counter) at which the relayed value arrived, or 0.
        double arrivalOf (float dB)
        {
            const std::lock_guard<std::mutex> l (lock);
            for (auto& a : arrivals)
                if (std::abs (a.first - dB) < 0.001f)
                    return a.second;
            return 0.0;
        }

        void clear()
        {
            const std::lock_guard<std::mutex> l (lock);
            arrivals.clear();
        }

    private:
        static int onMessage (const char* path, const char* types, lo_arg** argv, int argc, lo_message, void* self)
        {
            auto& c = *static_cast<LibloClient*> (self);
            const juce::String p (path);
            if (p == "/VORNAapp/control/SwitchedUser")
                c.switched = true;
            else if (p == "/Vg/ui/1/ch/3/gaindB/Relayed" && argc > 0 && types[0] == 'f')
            {
                const std::lock_guard<std::mutex> l (c.lock);
                c.arrivals.emplace_back (argv[0]->f, juce::Time::getMillisecondCounterHiRes() / 1000.0);
            }
            return 0;
        }

        void run() override
        {
            while (! threadShouldExit())
                lo_server_recv_noblock (server, 5);
        }

        const int port;
        const char* ident;
        lo_server server = nullptr;
        std::atomic<bool> switched { false };
        std::mutex lock;
        std::vector<std::pair<float, double>> arrivals;
    };

    double percentile (std::vector<double> v, double q)
    {
        if (v.empty())
            return 0.0;
        std::sort (v.begin(), v.end());
        return v[(size_t) juce::jlimit (0, (int) v.size() - 1, (int) (q * (double) (v.size() - 1) + 0.5))];
    }

    // How long one relay, or the window's connection, may take before the run counts as failed.
    constexpr juce::uint32 relayWaitMs = 5000, settleMs = 20000;

    // Runs the message loop until the condition holds or the time has gone.
    template <typename Condition>
    bool pumpUntil (juce::uint32 waitMs, Condition&& condition)
    {
        const auto end = juce::Time::getMillisecondCounter() + waitMs;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        return true;
    }

    // A run whose work did not happen: one line and a non-zero exit, never figures of nothing.
    int fail (const juce::String& what)
    {
        std::printf ("FAIL: %s\n", what.toRawUTF8());
        std::fflush (stdout);
        return 1;
    }

    juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::Point<float> down)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, juce::ModifierKeys::leftButtonModifier,
                                 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now, 1, pos != down);
    }
}

int run (int moves)
{
    {
        auto engine = std::make_unique<BinauralMonitor>();
        engine->setDeviceConfig (std::make_unique<BenchModel>());
        engine->initialise (true);
        engine->setShowLoaded (true);
        engine->start();

        // The window connects as a user's does: the offline editor on the in-process engine,
        // mix 1. Until the engine confirms the switch, nothing the strip sends is taken.
        MainVORNAappComponent window (false, 9111);
        auto& connection = window.getConnection();
        connection.startOfflineEditor();
        if (! pumpUntil (settleMs, [&] { return connection.isConnected() && connection.isOfflineEditor()
                                                 && connection.getSelectedOutput() == 1; }))
            return fail ("the window did not connect to the engine's mix 1");

        LibloClient clientB (clientBPort, "bnBB"), reference (referencePort, "bnRF");
        if (! clientB.connectToMix1() || ! reference.connectToMix1())
            return fail ("the liblo clients were not switched to mix 1");

        // Ours: drags of the strip, each at least 21 ms after the last send.
        RscUser mix ("Mix 1");
        auto* channel = mix.addChannel ("Vocal", 3);
        channel->setChannelGainDb (-40.0f);
        ChannelSlider strip (&mix, channel, &connection);
        strip.setBounds (0, 0, 80, 700);
        auto& slider = strip.getSlider();
        const juce::Point<float> press (20.0f, slider.getPositionOfValue (slider.getValue()));
        slider.mouseDown (mouseAt (slider, press, press));

        std::vector<double> ours, theirs;
        int unmoved = 0;
        float lastSent = channel->getChannelGainDb();
        for (int i = 0; i < moves; ++i)
        {
            const float offset = (float) (1 + i % 40);
            juce::Thread::sleep (22);
            const double start = juce::Time::getMillisecondCounterHiRes() / 1000.0;
            slider.mouseDrag (mouseAt (slider, press - juce::Point<float> (0.0f, offset), press));
            const float sent = channel->getChannelGainDb();
            // A drag that did not move the fader would time the drag timer's resend instead.
            if (std::abs (sent - lastSent) < 0.001f)
            {
                ++unmoved;
                continue;
            }
            lastSent = sent;
            if (pumpUntil (relayWaitMs, [&] { return clientB.arrivalOf (sent) > 0.0; }))
                ours.push_back (clientB.arrivalOf (sent) - start);
            clientB.clear();
        }
        slider.mouseUp (mouseAt (slider, press, press));
        if (unmoved > 0)
            return fail ("the fader did not move in " + juce::String (unmoved) + " of " + juce::String (moves) + " drags");

        for (int i = 0; i < moves; ++i)
        {
            const float dB = -50.0f + 0.01f * (float) i;
            juce::Thread::sleep (22);
            const double start = juce::Time::getMillisecondCounterHiRes() / 1000.0;
            reference.sendGain (dB);
            if (pumpUntil (relayWaitMs, [&] { return clientB.arrivalOf (dB) > 0.0; }))
                theirs.push_back (clientB.arrivalOf (dB) - start);
            clientB.clear();
        }

        bench::printLine ("fader road p50 (drag to relay vs liblo send to relay)", 1000.0 * percentile (ours, 0.5),
                          1000.0 * percentile (theirs, 0.5), "ms");
        bench::printLine ("fader road p99 (drag to relay vs liblo send to relay)", 1000.0 * percentile (ours, 0.99),
                          1000.0 * percentile (theirs, 0.99), "ms");
        std::printf ("fader road relays received: ours %d of %d, reference %d of %d\n", (int) ours.size(), moves,
                     (int) theirs.size(), moves);
        if ((int) ours.size() < moves || (int) theirs.size() < moves)
            return fail ("relays missing: ours " + juce::String ((int) ours.size()) + " of " + juce::String (moves)
                         + ", reference " + juce::String ((int) theirs.size()) + " of " + juce::String (moves));

        // One refresh of 128 strips with live meters against 128 plain sliders.
        std::vector<float> levels (strips, -20.0f);
        window.storeInputLevels (levels, levels);
        juce::Component host;
        host.setSize (strips * 40, 700);
        juce::OwnedArray<ChannelSlider> bank;
        juce::OwnedArray<juce::Slider> plain;
        RscUser bankMix ("Mix 1");
        for (int i = 1; i <= strips; ++i)
        {
            auto* c = bankMix.addChannel ("CH " + juce::String (i), i);
            auto* s = bank.add (new ChannelSlider (&bankMix, c, &connection));
            host.addAndMakeVisible (s);
            s->setBounds ((i - 1) * 40, 0, 40, 700);
            auto* p = plain.add (new juce::Slider());
            p->setSliderStyle (juce::Slider::LinearVertical);
            p->setRange (0.0, 1.0);
            host.addAndMakeVisible (p);
            p->setBounds ((i - 1) * 40, 0, 40, 700);
        }
        host.setName ("vorna_bench_fader_road");
        host.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        host.setVisible (true);

        juce::Random random (1);
        int round = 0;
        const double oursRefresh = bench::secondsPerCall (9, 20, [&]
        {
            for (auto& l : levels)
                l = -60.0f + 60.0f * random.nextFloat();
            window.storeInputLevels (levels, levels);
            VornaTime::advanceForTesting (101);
            for (auto* s : bank)
                s->updateFromState (false);
            ++round;
        });
        const double plainRefresh = bench::secondsPerCall (9, 20, [&]
        {
            for (auto* p : plain)
                p->setValue (random.nextDouble(), juce::dontSendNotification);
        });
        bench::printLine ("refresh of 128 strips with meters vs 128 plain sliders", 1000.0 * oursRefresh,
                          1000.0 * plainRefresh, "ms");

        host.removeFromDesktop();
        engine->stop();
    }

    return 0;
}

int main (int argc, char* argv[])
{
    const int moves = argc > 1 ? juce::jmax (10, atoi (argv[1])) : 1000;
   #if JUCE_LINUX
    // As the application does: an X error (a property the virtual display lacks) is no end.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
   #endif
    juce::ScopedJuceInitialiser_GUI gui;
    QuietLogger quiet;
    juce::Logger::setCurrentLogger (&quiet);
    const int result = run (moves);
    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
