// One wire inside the process: an OscMsgSender sends over loopback to an OSCServer,
// whose handler sees what the dismissal rules let through.

#include "TestHelpers.h"
#include "messaging/OSCServer.h"
#include "messaging/OscMsgSender.h"

#include <map>

namespace
{
    // Sorts incoming messages into two records: the latest gain of an address, where a newer value
    // replaces the older, and the list of "/seq" numbers in order of arrival, where a loss, a
    // repeat or a swap stays visible.
    class GainHandler : public OscMessageHandler
    {
    public:
        GainHandler() : OscMessageHandler ("GainHandler") { addAddressPrefix ("/Vg/ui/"); addAddressPrefix ("/seq"); }
        ~GainHandler() override { shutDownHandler(); }

        bool handleOSC (const juce::String&, const oscpkt::Message& m, const OscAddress& address, bool) override
        {
            // The test reads the same members from its own thread, so the whole update happens
            // under the lock.
            const juce::ScopedLock sl (lock);

            if (address.getText() == "/seq")
            {
                std::int32_t n = -1;
                m.arg().popInt32 (n);
                sequence.add (n);
                return true;
            }

            float gain = 0;
            if (m.arg().popFloat (gain).isOk())
            {
                lastGain[address.getText()] = gain;
                ++gains;
            }
            return true;
        }

        juce::CriticalSection lock;
        std::map<juce::String, float> lastGain;
        juce::Array<int> sequence;
        int gains = 0;
    };
}

// Checks both sides of the delivery rule over real loopback traffic. Gains that a newer value for
// the same address overtakes may be missing, but the last one must arrive; "/seq" messages must
// arrive complete and in order.
class SendReceiveWireTests : public juce::UnitTest
{
public:
    SendReceiveWireTests() : juce::UnitTest ("Sender to receive server", "messaging") {}

    void runTest() override
    {
        beginTest ("10,000 gain messages: the last value of every channel arrives, and nothing else is lost");
        {
            // Declared before the server, so it is destroyed after it and outlives the server's
            // use of the pointer.
            GainHandler handler;
            OSCServer server;
            server.setPortAndAddHandler (&handler, 10650);
            server.start();
            expect (server.isReady());
            // Read back after the start, so the sender follows the port the server reports.
            const int port = server.getPort();

            OscMsgSender sender;
            const juce::IPAddress loopback ("127.0.0.1");
            constexpr int channels = 64, total = 10000, sequenced = 1000;

            std::map<juce::String, float> sent;
            for (int i = 0; i < total; ++i)
            {
                // Channels run 1 to 64 in turn. The last message, i = 9999, goes to channel 16,
                // since 9999 % 64 is 15.
                const int channel = 1 + i % channels;
                const auto address = "/Vg/ui/1/ch/" + juce::String (channel) + "/gaindB";
                // Rises from -60 in steps of 0.1 and starts over after 600 messages, so successive
                // values of one channel differ and an outdated one is noticed.
                const float gain = -60.0f + (float) (i % 600) * 0.1f;

                oscpkt::Message m (address.toStdString());
                m.pushFloat (gain);
                sender.sendMessage (loopback, port, m);
                sent[address] = gain;

                // Every tenth gain is followed by a sequence message: i = 0, 10, ... 9990 give the
                // numbers 0 to 999.
                if (i % (total / sequenced) == 0)
                {
                    oscpkt::Message s ("/seq");
                    s.pushInt32 (i / (total / sequenced));
                    sender.sendMessage (loopback, port, s);
                }
            }

            // Takes the lock anew for each poll and gives it up in between, so the handler can go
            // on recording. The sizes are compared first because operator[] adds an address that
            // is not there yet.
            const auto done = [&]
            {
                const juce::ScopedLock sl (handler.lock);
                if (handler.sequence.size() < sequenced || handler.lastGain.size() < (size_t) channels)
                    return false;
                for (auto& [address, gain] : sent)
                    if (handler.lastGain[address] != gain)
                        return false;
                return true;
            };

            expect (waitUntil (done), "every sequenced message and the last gain of every channel");

            const juce::ScopedLock sl (handler.lock);
            expectEquals (handler.sequence.size(), sequenced);
            for (int i = 0; i < handler.sequence.size(); ++i)
                expectEquals (handler.sequence[i], i);

            // Exact comparison is right here: OSC carries the 32 bits of the float unchanged.
            for (auto& [address, gain] : sent)
                expectEquals (handler.lastGain[address], gain, address);

            // The count has a range because overtaken gains may be dropped: at least one for each
            // of the 64 channels, at most the 10,000 sent.
            expect (handler.gains >= channels && handler.gains <= total);
            server.stop (generousWaitMs);
        }
    }
};

static SendReceiveWireTests sendReceiveWireTests;
