// The send pass against a network that fails: readiness and write results come from the
// sender's transport hooks, so nothing is written to a socket.

#include "TestHelpers.h"
#include "messaging/OscMsgSender.h"
#include "messaging/platform/SocketSendOptions.h"

#include <chrono>

namespace
{
    // One datagram as the pass wrote it: "#" before a bundle's messages, each message as
    // its address and, for a first int argument, "=" and the value.
    juce::String datagramText (const std::vector<char>& datagram)
    {
        juce::StringArray out;
        if (! datagram.empty() && datagram[0] == '#')
            out.add ("#");

        oscpkt::PacketReader reader (datagram.data(), datagram.size());
        while (auto* m = reader.popMessage())
        {
            std::int32_t value = 0;
            const bool hasInt = m->typeTags().rfind ("i", 0) == 0;
            if (hasInt)
                m->arg().popInt32 (value);

            out.add (juce::String (m->addressPattern()) + (hasInt ? "=" + juce::String (value) : juce::String()));
        }

        return out.joinIntoString (" ");
    }

    // A network whose readiness and write results a test sets, recording what is written.
    struct FakeNetwork
    {
        explicit FakeNetwork (OscMsgSender& sender)
        {
            OscMsgSender::TransportHooks hooks;
            hooks.waitUntilReady = [this] (int)
            {
                ++readinessAsked;
                return ready.load() ? 1 : 0;
            };
            hooks.write = [this] (const juce::String& address, int port, const void* data, int size)
            {
                const juce::ScopedLock sl (lock);
                datagrams.emplace_back (static_cast<const char*> (data), static_cast<const char*> (data) + size);
                targets.add (address + ":" + juce::String (port));
                const int result = nextResults.isEmpty() ? size : nextResults.removeAndReturn (0);
                return result < 0 ? result : juce::jmin (result, size);
            };
            sender.setTransportHooksForTesting (std::move (hooks));
        }

        std::vector<std::vector<char>> getDatagrams() const { const juce::ScopedLock sl (lock); return datagrams; }
        size_t getNumDatagrams() const { const juce::ScopedLock sl (lock); return datagrams.size(); }
        void resultOfNextWrite (int bytes) { const juce::ScopedLock sl (lock); nextResults.add (bytes); }
        juce::StringArray getTargets() const { const juce::ScopedLock sl (lock); return targets; }

        std::atomic<bool> ready { true };
        std::atomic<int> readinessAsked { 0 };

    private:
        juce::CriticalSection lock;
        std::vector<std::vector<char>> datagrams;
        juce::Array<int> nextResults;
        juce::StringArray targets; // address text and port of each write
    };

    // Waits until the sender's thread has run the passes that asked the readiness n more times.
    bool waitForFailedPasses (FakeNetwork& network, int n)
    {
        const int target = network.readinessAsked.load() + n;
        return waitUntil ([&] { return network.readinessAsked.load() >= target; });
    }

    // A new sender's first passes may find its socket ready (the real one, or the fake one
    // before the test takes it away) or not. This makes it the same every time: one message
    // is sent, then the network goes and the pass that finds it gone drops its one message
    // and closes the socket, so that each later pass first asks again and keeps its entries.
    bool takeNetworkAwayAfterUse (OscMsgSender& sender, FakeNetwork& network, const LogCapture& log)
    {
        network.ready = true;
        const auto written = network.getNumDatagrams();
        sender.sendMessage (loopback, 10709, message ("/before/ready"));
        if (! waitUntil ([&] { return network.getNumDatagrams() > written; }))
            return false;

        network.ready = false;
        sender.sendMessage (loopback, 10709, message ("/before/dropped"));
        return waitUntil ([&] { return log.countStartingWith ("CRITICAL: Network out Timeout.") == 1; });
    }
}

class OscMsgSenderPassTests : public juce::UnitTest
{
public:
    OscMsgSenderPassTests() : juce::UnitTest ("OscMsgSender send pass", "messaging") {}

    void runTest() override
    {
        beginTest ("entries kept while the socket is not ready go first; a newer one supersedes a kept one");
        {
            LogCapture log;
            OscMsgSender sender;
            FakeNetwork network (sender);
            expect (takeNetworkAwayAfterUse (sender, network, log), "the network was used, then went");
            const auto before = network.getNumDatagrams();

            sender.holdPassesForTesting (true);
            sender.sendMessage (loopback, 10700, message ("/Vg/ui/1/ch/3/gaindB", 1));
            sender.sendMessage (loopback, 10700, message ("/kept", 2));
            sender.holdPassesForTesting (false);
            expect (waitForFailedPasses (network, 1));

            sender.sendMessage (loopback, 10700, message ("/Vg/ui/1/ch/3/gaindB", 3));
            sender.sendMessage (loopback, 10700, message ("/new", 4));
            expect (waitForFailedPasses (network, 2), "the newer entries were merged into the kept ones");
            expectEquals ((int) (network.getNumDatagrams() - before), 0);

            network.ready = true;
            expect (waitUntil ([&] { return network.getNumDatagrams() > before; }), "a datagram once the network is back");
            expect (log.countStartingWith ("Error: Outgoing Port timed out, reconnecting.") >= 1);
            expectEquals (datagramText (network.getDatagrams()[before]),
                          juce::String ("# /kept=2 /Vg/ui/1/ch/3/gaindB=3 /new=4"));
        }

        beginTest ("kept entries too old to be sent, or beyond the bound, are dropped when the queue is merged");
        {
            LogCapture log;
            OscMsgSender sender;
            FakeNetwork network (sender);
            expect (takeNetworkAwayAfterUse (sender, network, log), "the network was used, then went");

            {
                ScopedFrozenClock clock;
                sender.sendMessage (loopback, 10700, message ("/aged", 1));
                expect (waitForFailedPasses (network, 1));
                clock.advance (200000);
                sender.sendMessage (loopback, 10700, message ("/fresh", 2));
                // The pass that takes "/fresh" drops the aged entry. (Broadcast passes ask the
                // readiness too, and "/aged" alone is also one kept entry: neither tells it.)
                const auto agedLine = "CRITICAL: Not sending old packet. 1 kept while the network was not ready are older than 200000 ms.";
                expect (waitUntil ([&] { return log.countStartingWith (agedLine) > 0; }), "the aged entry is dropped");
                expect (waitUntil ([&] { return sender.getNumKeptForTesting() == 1; }));
                expectEquals (log.countStartingWith (agedLine), 1);
            }

            sender.holdPassesForTesting (true);
            for (int i = 0; i < OscMsgSender::maxKeptEntries + 10; ++i)
                sender.sendMessage (loopback, 10700, message ("/seq", i), true, false);
            sender.holdPassesForTesting (false);

            // The pass that keeps them, then the one that bounds them.
            expect (waitForFailedPasses (network, 2));
            expect (waitUntil ([&] { return sender.getNumKeptForTesting() == OscMsgSender::maxKeptEntries; }));
            expectEquals (log.countStartingWith ("CRITICAL: Dropping 11 outgoing messages kept while the network was not ready: at most 100000 are kept."), 1);

            sender.flushOutgoingMessages();
        }

        beginTest ("a write of nothing is an error: the target is skipped for the rest of the pass");
        {
            LogCapture log;
            OscMsgSender sender;
            FakeNetwork network (sender);

            // Port 8199 is never bundled: two datagrams for one target in one pass.
            network.resultOfNextWrite (0);
            sender.holdPassesForTesting (true);
            sender.sendMessage (loopback, 8199, message ("/one", 1));
            sender.sendMessage (loopback, 8199, message ("/two", 2));
            sender.holdPassesForTesting (false);

            expect (waitUntil ([&] { return log.countStartingWith ("CRITICAL: Msg not sent because  IP 127.0.0.1 is blacklisted.") == 1; }));
            expectEquals ((int) network.getNumDatagrams(), 1);
            expectEquals (log.countStartingWith ("CRITICAL: Message send error: 1, Bytes send: 0 of "), 1);

            // A short write is an error too; a whole one is not.
            log.clear();
            network.resultOfNextWrite (3);
            sender.sendMessage (loopback, 8199, message ("/three", 3));
            expect (waitUntil ([&] { return network.getNumDatagrams() == 2; }));
            expect (waitUntil ([&] { return log.countStartingWith ("CRITICAL: Message send error: 1, Bytes send: 3 of ") == 1; }));

            log.clear();
            sender.sendMessage (loopback, 8199, message ("/four", 4));
            expect (waitUntil ([&] { return network.getNumDatagrams() == 3; }));
            expect (waitUntil ([&] { return sender.getNumKeptForTesting() == 0; }));
            expectEquals (log.countStartingWith ("CRITICAL: Message send error"), 0);
        }

        beginTest ("each datagram of a pass goes to its own target's address text");
        {
            OscMsgSender sender;
            FakeNetwork network (sender);
            const juce::IPAddress other ("127.0.0.2"), mapped ("::ffff:127.0.0.1");

            // The mapped address counts as the same target as 127.0.0.1, but it is written as
            // its own text; so is a second target between two datagrams for the first.
            sender.holdPassesForTesting (true);
            sender.sendMessage (loopback, 10700, message ("/a1", 1));
            sender.sendMessage (other, 10700, message ("/b1", 2));
            sender.sendMessage (loopback, 10702, message ("/a2", 3));
            sender.sendMessage (mapped, 10701, message ("/m1", 4));
            sender.sendMessage (loopback, 10702, message ("/a3", 5));
            sender.holdPassesForTesting (false);

            expect (waitUntil ([&] { return network.getNumDatagrams() >= 4; }));
            expect (waitUntil ([&] { return sender.getNumKeptForTesting() == 0; }));
            expectEquals (network.getTargets().joinIntoString (" "),
                          "127.0.0.1:10700 127.0.0.2:10700 127.0.0.1:10702 " + mapped.toString() + ":10701");
            juce::StringArray written;
            for (auto& d : network.getDatagrams())
                written.add (datagramText (d));
            expectEquals (written.joinIntoString (" | "), juce::String ("# /a1=1 | # /b1=2 | # /a2=3 /a3=5 | # /m1=4"));
        }

        beginTest ("the lines of a big packet show secrets masked");
        {
            LogCapture log;
            OscMsgSender sender;
            FakeNetwork network (sender);

            // Random letters compress to more than twice the threshold.
            juce::Random random (4711);
            juce::String password;
            for (int i = 0; i < 6000; ++i)
                password << juce::String::charToString ((juce::juce_wchar) ('a' + random.nextInt (26)));

            oscpkt::Message setPassword ("/Vg/co/setPW");
            setPassword.pushStr (password.toStdString()).pushInt32 (40);
            sender.sendMessage (loopback, 10700, setPassword);

            expect (waitUntil ([&] { return log.countStartingWith ("INFO: Message is big: Bytes that should be sent: ") == 1; }));
            expect (waitUntil ([&] { return log.countStartingWith ("INFO: /Vg/co/setPW") == 1; }));
            expectEquals (log.countContaining (password.substring (0, 32)), 0);

            for (auto& line : log.getLines())
                if (line.startsWith ("INFO: /Vg/co/setPW"))
                    expect (line.contains ("***"), line);
        }

        beginTest ("pauses between datagrams last at least as long as asked, also below the system's sleep");
        {
            for (const juce::int64 ns : { (juce::int64) 20000, (juce::int64) 60000, (juce::int64) 1000000 })
            {
                int short_ = 0;

                for (int i = 0; i < 20; ++i)
                {
                    const auto start = std::chrono::steady_clock::now();
                    SocketSendOptions::pauseNanoseconds (ns);
                    const auto took = std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - start).count();

                    if (took < ns)
                        ++short_;
                }

                expectEquals (short_, 0, "pauses shorter than " + juce::String (ns) + " ns");
            }
        }
    }
};

static OscMsgSenderPassTests oscMsgSenderPassTests;
