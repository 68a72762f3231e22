/*
 * Destroys a running engine fifty times while a client floods it with UDP messages, to exercise
 * the shutdown of its threads under load. BusyClient sends from its own thread, connecting first
 * and then changing gains and names. In each round the test waits until the engine has registered
 * the client, then destroys the engine while the client is still sending.
 */
#include "EngineTestSupport.h"
#include "TestHelpers.h"
#include "messaging/OscPacket.h"
#include "server/RscOSCDeviceListAdvanced.h"

#include <atomic>
#include <thread>

namespace
{
    // A client at 127.0.0.1 that connects to a port and then changes channels of mix 1 there
    // as fast as it can, until stopped.
    class BusyClient
    {
    public:
        BusyClient (int enginePort, const juce::String& clientId)
            : port (enginePort), id (clientId.toStdString()), thread ([this] { run(); })
        {
        }

        ~BusyClient()
        {
            // The flag has to be set before join(), or the sending loop would not end and the
            // destructor would wait forever.
            stop = true;
            thread.join();
        }

    private:
        void send (oscpkt::Message message)
        {
            message.pushStr (id);
            oscpkt::PacketWriter writer;
            writer.init().addMessage (message);
            socket.write ("127.0.0.1", port, writer.packetData(), (int) writer.packetSize());
        }

        void run()
        {
            // Port 0 lets the system choose a free one; the connect request then tells the engine
            // which it was.
            socket.bindToPort (0, "127.0.0.1");
            oscpkt::Message connect ("/VORNAgorvel/control/ConnectRequest");
            connect.pushInt32 (socket.getBoundPort()).pushInt32 (50612).pushInt32 (40).pushStr ("Linux");
            send (connect);

            for (int round = 0; ! stop; ++round)
            {
                // Cycles through channels 1 to 8: round 7 gives channel 8, round 8 starts again at
                // 1.
                const auto channel = "/Vg/ui/1/ch/" + std::to_string (1 + round % 8);
                oscpkt::Message gain (channel + "/gaindB");
                // Values run from 0 down to -39 and then repeat, so successive gains differ.
                gain.pushFloat ((float) -(round % 40));
                send (gain);

                oscpkt::Message name (channel + "/name");
                name.pushStr ("C" + std::to_string (round % 10));
                send (name);

                // Connects again every 64 rounds, round 0 included, because UDP may lose a single
                // request.
                if (round % 64 == 0)
                    send (connect);

                std::this_thread::yield();
            }
        }

        const int port;
        const std::string id;
        juce::DatagramSocket socket { false };
        std::atomic<bool> stop { false };
        // Must stay the last member: the thread starts during construction and uses the port, id,
        // socket and stop flag, which have to exist by then.
        std::thread thread;
    };
}

class BinauralMonitorTeardownTests : public juce::UnitTest
{
public:
    BinauralMonitorTeardownTests() : juce::UnitTest ("BinauralMonitor teardown", "engine") {}

    void runTest() override
    {
        beginTest ("a running engine destroyed while a client sends, again and again");
        {
            int roundsWithClient = 0;

            for (int round = 0; round < 50; ++round)
            {
                auto fixture = std::make_unique<EngineFixture> (2, 8);
                fixture->engine->start();
                const int port = fixture->engine->getOscServer().getPort();

                // The identifier varies with the last digit of the round: round 13 uses "td30".
                BusyClient client (port, "td" + juce::String (round % 10) + "0");
                if (waitUntil ([&] { return fixture->engine->getDeviceList()->getDevice ("td" + juce::String (round % 10) + "0") != nullptr; }))
                    ++roundsWithClient;

                // Its messages keep arriving while the engine goes.
                fixture.reset();
            }

            // A round in which the client never registered would have tested an idle shutdown, so
            // all fifty must count.
            expectEquals (roundsWithClient, 50);
        }
    }
};

static BinauralMonitorTeardownTests binauralMonitorTeardownTests;
