// Load test of the engine's client list: 100 applications on 16 mixes, each owning distinct
// unlinked channels, send gain changes at a bounded rate and ping every second for 60 s
// (bench/engine_clients_load.py). Passes when every ping was answered, every channel ends
// at the last value its client sent and the working set stays flat; prints the gain changes
// the engine applied per second (counted engine-side: a change counts when the channel
// holds the sent value once the list has handled it) against the rate the clients offered
// (sent per second), and the p99 of change-to-relay time against the p99 ping round trip
// through the same list.
//
// Throughout, peers at 127.0.0.2 to 127.0.0.254 flood the engine with connect requests and
// pings under spoofed identifiers (flood rate messages per second, 0 for none); the engine
// serves other computers as a unit does. The working set must stay flat, every ping of the
// real clients must be answered, and the bytes the engine sends the flood per byte it
// receives from it are printed and must stay bounded.
//
// Run inside the loopback-only namespace (a sanitizer build reports any fault on exit; keep
// its quarantine of freed memory small, or it counts as growth of the working set):
//   ASAN_OPTIONS=quarantine_size_mb=8 unshare -rn sh -c 'ip link set lo up;
//       ./build-bench/bench/vorna_bench_engine_clients [seconds] [rate] [flood rate]'

#include "devices/VORNAdeviceConfigVORNAdemoMode.h"
#include "messaging/OSCServer.h"
#include "messaging/ProcessFigures.h"
#include "model/RscUserList.h"
#include "server/RscOSCDeviceListAdvanced.h"

#include <juce_events/juce_events.h>

#include <cstdio>

namespace
{
    constexpr int clients = 100, mixes = 16, channelsEach = 4, inputs = 32;
    constexpr int enginePort = 9110, firstClientPort = 10500;

    struct LoadModel : public VORNAdeviceConfigVORNAdemoMode
    {
        int getNumberOfUsers() override      { return mixes; }
        int getNumberOfInputs() override     { return inputs; }
        int getMaxActiveChannels() override  { return inputs; }
    };

    class QuietLogger : public juce::Logger
    {
        void logMessage (const juce::String& line) override
        {
            if (line.startsWith ("ERROR") || line.contains ("Timeout"))
                std::fprintf (stderr, "%s\n", line.toRawUTF8());
        }
    };

    // The engine's client list, counting the gain changes it applied to the mixes.
    class CountingList : public RscOSCDeviceListAdvanced
    {
    public:
        CountingList (int workers, const juce::File& credentials, RscUserList& l)
            : RscOSCDeviceListAdvanced (workers, credentials), users (l) {}

        bool handleOSC (const juce::String& source, const oscpkt::Message& message, const OscAddress& address,
                        bool relayed) override
        {
            const bool handled = RscOSCDeviceListAdvanced::handleOSC (source, message, address, relayed);

            // "/Vg/ui/<mix>/ch/<channel>/gaindB" with the new value first.
            const auto& text = address.getText();
            float value = 0.0f;
            if (! relayed && text.startsWith ("/Vg/ui/") && text.endsWith ("/gaindB") && message.arg().popFloat (value).isOk())
            {
                const auto parts = juce::StringArray::fromTokens (text, "/", {});
                const int mix = parts[3].getIntValue(), channel = parts[5].getIntValue();
                auto* user = users.getUserForMix (mix, false);
                auto* settings = user != nullptr ? user->getChannelSettingsList().getChannelByNumber (channel) : nullptr;
                if (settings != nullptr && std::abs (settings->getChannelGainDb() - value) < 0.001f)
                    ++applied;
            }
            return handled;
        }

        std::atomic<int> applied { 0 };

    private:
        RscUserList& users;
    };

    // Runs the list's periodic cycle at the meter rate, as the engine's meter thread does.
    class CycleThread : public juce::Thread
    {
    public:
        explicit CycleThread (RscOSCDeviceListAdvanced& l) : juce::Thread ("MeterUpdates"), list (l) {}
        void run() override
        {
            while (! threadShouldExit())
            {
                list.runPeriodicCycle();
                wait (75);
            }
        }
        RscOSCDeviceListAdvanced& list;
    };

    // Samples the working set every 500 ms: once after the start-up, then the highest value.
    class MemorySampler : public juce::Thread
    {
    public:
        explicit MemorySampler (juce::uint32 settleMs) : juce::Thread ("MemorySampler"), settleAfter (settleMs) {}
        void run() override
        {
            const auto started = juce::Time::getMillisecondCounter();
            while (! threadShouldExit())
            {
                wait (500);
                const auto mb = getWorkingSetMegabytes();
                if (settled == 0 && juce::Time::getMillisecondCounter() - started > settleAfter)
                    settled = mb;
                if (settled > 0)
                    highest = juce::jmax (highest.load(), mb);
            }
        }
        const juce::uint32 settleAfter;
        std::atomic<float> settled { 0 }, highest { 0 };
    };
}

int main (int argc, char** argv)
{
    const int seconds = argc > 1 ? juce::jlimit (5, 600, juce::String (argv[1]).getIntValue()) : 60;
    const int rate = argc > 2 ? juce::jlimit (10, 5000, juce::String (argv[2]).getIntValue()) : 1000;
    const int floodRate = argc > 3 ? juce::jlimit (0, 20000, juce::String (argv[3]).getIntValue()) : 2000;
    // What the engine may send the flood per byte it receives from it: announcements go only
    // to a bounded number of waiting clients, at a bounded rate.
    constexpr double mostFloodAmplification = 4.0;

    juce::ScopedJuceInitialiser_GUI juce;
    QuietLogger logger;
    juce::Logger::setCurrentLogger (&logger);

    // The clients start before any thread of ours exists (a fork beside running threads can
    // stall the child); they wait until the list listens.
    juce::ChildProcess script;
    const auto scriptPath = juce::String (VORNA_BENCH_DIR "/engine_clients_load.py");
    if (! script.start (juce::StringArray { "/usr/bin/python3", scriptPath, juce::String (enginePort),
                                            juce::String (firstClientPort), juce::String (clients), juce::String (mixes),
                                            juce::String (channelsEach), juce::String (rate), juce::String (seconds),
                                            juce::String (floodRate) }))
    {
        std::fprintf (stderr, "FAIL: the client script did not start\n");
        return 1;
    }

    int failures = 0;
    {
        juce::TemporaryFile credentials;
        LoadModel model;
        RscUserList users;
        users.setChannelAndMixCount (inputs, mixes);
        for (int i = 0; i < users.size(); ++i)
        {
            auto& list = users.getUser (i)->getChannelSettingsList();
            for (int c = 1; c <= inputs; ++c)
                if (auto* channel = list.getChannelByNumber (c))
                    channel->setChannelName ("Ch" + juce::String (c));
        }
        users.setDeviceConfig (&model);

        CountingList list (3, credentials.getFile(), users);
        list.setUserList (&users);
        list.setEnforcesPasswords (true); // a unit's engine: it serves other computers too

        OSCServer server;
        server.setPortAndAddHandler (&list, enginePort);
        server.start();
        CycleThread cycle (list);
        cycle.startThread();


        MemorySampler memory ((juce::uint32) (seconds * 100 + 5000));
        memory.startThread();
        const auto output = script.readAllProcessOutput();
        memory.stopThread (2000);
        const float settledMb = memory.settled, highestMb = memory.highest;
        const auto lines = juce::StringArray::fromLines (output.trim());
        const auto result = juce::JSON::parse (lines[lines.size() - 1]);

        cycle.stopThread (2000);
        server.stop (2000);

        int wrong = 0, checked = 0;
        if (auto* last = result["last"].getDynamicObject())
        {
            for (auto& property : last->getProperties())
            {
                const auto key = property.name.toString();
                const int mix = key.upToFirstOccurrenceOf ("/", false, false).getIntValue();
                const int channel = key.fromFirstOccurrenceOf ("/", false, false).getIntValue();
                auto* user = users.getUserForMix (mix, false);
                auto* settings = user != nullptr ? user->getChannelSettingsList().getChannelByNumber (channel) : nullptr;
                ++checked;

                if (settings == nullptr || std::abs (settings->getChannelGainDb() - (float) (double) property.value) > 0.01f)
                    ++wrong;
            }
        }

        const int messages = result["messages"];
        const double elapsed = result["seconds"];
        const int pingsSent = result["pings_sent"], pingsAnswered = result["pings_answered"];

        if (checked == 0 || wrong > 0)
        {
            std::fprintf (stderr, "FAIL: %d of %d channels do not hold the last value sent\n", wrong, checked);
            ++failures;
        }

        if (pingsSent == 0 || pingsAnswered < pingsSent)
        {
            std::fprintf (stderr, "FAIL: %d of %d pings answered\n", pingsAnswered, pingsSent);
            ++failures;
        }

        if (highestMb > settledMb * 1.2f + 16.0f)
        {
            std::fprintf (stderr, "FAIL: working set grew from %.1f MiB to %.1f MiB\n", settledMb, highestMb);
            ++failures;
        }

        const double offered = elapsed > 0 ? (double) messages / elapsed : 0;
        const double applied = elapsed > 0 ? (double) list.applied.load() / elapsed : 0;
        std::printf ("engine_clients_applied (ours: applied in the engine; reference: offered by the clients, %d asked for): "
                     "ours %.0f msgs/s, reference %.0f msgs/s, ratio %.3f\n", rate, applied, offered,
                     offered > 0 ? applied / offered : 0.0);

        const double relayP99 = result["relay_p99_ms"], pingP99 = result["ping_p99_ms"];
        std::printf ("engine_clients_relay_p99: ours %.2f ms, reference %.2f ms, ratio %.2f\n", relayP99, pingP99,
                     pingP99 > 0 ? relayP99 / pingP99 : 0.0);
        std::printf ("engine_clients_memory: ours %.1f MiB, reference %.1f MiB, ratio %.3f\n", highestMb, settledMb,
                     settledMb > 0 ? highestMb / settledMb : 0.0);

        if (floodRate > 0)
        {
            const double floodIn = (double) result["flood_bytes_in"], floodOut = (double) result["flood_bytes_out"];
            const int floodMessages = result["flood_messages"];
            const double amplification = floodIn > 0 ? floodOut / floodIn : 0.0;
            std::printf ("engine_clients_flood_bytes (ours: sent to %d spoofed messages; reference: received from them): "
                         "ours %.0f bytes, reference %.0f bytes, ratio %.3f\n", floodMessages, floodOut, floodIn,
                         amplification);
            std::printf ("engine_clients_waiting: ours %d records, reference %d records, ratio %.3f\n",
                         list.getNumWaitingDevices(), WaitingClients::maxTotal,
                         (double) list.getNumWaitingDevices() / WaitingClients::maxTotal);

            if (floodMessages == 0 || amplification > mostFloodAmplification)
            {
                std::fprintf (stderr, "FAIL: the flood got %.3f bytes per byte it sent\n", amplification);
                ++failures;
            }
        }

        list.setUserList (nullptr);
    }

    juce::Logger::setCurrentLogger (nullptr);
    return failures == 0 ? 0 : 1;
}
