/*
 * Sends messages that carry a known secret through the code paths that log messages, and searches
 * the captured log for it. The paths cover slow and stuck jobs, a retry, big packets in both
 * directions, and the receive and send traces at debug levels 0 to 4. One recording handler, one
 * OSC server, one sender and one UDP receiver are shared by all rounds, while each round captures
 * its own log. A round first waits for the log line it is about, since an empty log would pass the
 * search without proving anything.
 */
#include "ServerTestSupport.h"
#include "messaging/OSCServer.h"
#include "messaging/OscAddresses.h"
#include "messaging/OscMessageText.h"
#include "messaging/RecordingOscHandler.h"
#include "messaging/VornaTime.h"

#include <functional>

namespace
{
    // An unusual word, so that a hit in the log can hardly come from anything but the message.
    const juce::String secretWord ("Gl4cier-Tr0ut");
    // Nineteen digits that still fit a signed 64-bit integer. It covers passwords sent as numbers,
    // which a mask for text arguments alone would let through.
    constexpr juce::int64 secretNumber = 7314159265358979321LL;

    // A password-carrying message: the secret as text and as 64-bit number, then an identifier.
    oscpkt::Message makeSecretMessage (const juce::String& address)
    {
        oscpkt::Message m (address.toStdString());
        m.pushInt32 (1).pushStr (secretWord.toStdString()).pushInt64 (secretNumber).pushStr ("ab12");
        return m;
    }

    // Packs the message into a bundle as it would arrive from the network. With padding the bundle
    // holds a second message, which callers must count as well.
    std::vector<char> toBytes (const oscpkt::Message& m, size_t paddingBytes = 0)
    {
        oscpkt::PacketWriter writer;
        writer.startBundle();
        writer.addMessage (m);

        if (paddingBytes > 0)
        {
            // Random bytes, so that the packet stays big when it is compressed.
            juce::Random random (42);
            std::vector<char> noise (paddingBytes);
            for (auto& b : noise)
                b = (char) random.nextInt (256);

            oscpkt::Message pad ("/Vg/pad");
            pad.pushBlob (noise.data(), noise.size());
            writer.addMessage (pad);
        }

        writer.endBundle();
        return std::vector<char> ((const char*) writer.packetData(), (const char*) writer.packetData() + writer.packetSize());
    }

    // Holds a handler inside handleOSC until released.
    struct HandlerGate
    {
        // The handler signals entered and the test signals release. Both events reset themselves
        // after a successful wait, so the same gate serves again for the next address.
        juce::WaitableEvent entered, release;
    };
}

class PasswordMaskingTests : public juce::UnitTest
{
public:
    PasswordMaskingTests() : juce::UnitTest ("PasswordMasking", "server") {}

    void runTest() override
    {
        beginTest ("the table holds every address whose arguments carry a password");
        {
            juce::StringArray texts;
            for (auto* a : OscAddresses::getPasswordCarrying())
                texts.add (a->getText());

            for (auto* expected : { "/Vg/co/setPW", "/Vg/co/removePWs", "/VORNAgorvel/control/SwitchUser",
                                    "/VORNAgorvel/Hardware/ConnectSinkToSource", "/VORNAgorvel/control/setPW",
                                    "/VORNAapp/askForPW" })
                expect (texts.contains (expected), expected);

            expect (! isPasswordCarryingAddress ("/VORNAgorvel/control/ConnectRequest"));
            // An address with something appended to a listed one counts as password-carrying too.
            // The main loop below relies on this when it adds /Relayed.
            expect (isPasswordCarryingAddress ("/VORNAgorvel/control/setPW/Relayed"));
        }

        beginTest ("no log line that prints a message shows its password, on any path and debug level");
        {
            struct Path
            {
                const char* name;
                const char* marker; // a line of this path contains it
                std::function<void (const oscpkt::Message&)> run;
            };

            RecordingOscHandler handler ("MaskingTest", { "/" });
            HandlerGate gate;
            std::atomic<juce::uint32> slowBy { 0 };
            std::atomic<bool> blockNext { false };
            handler.action = [&] (const oscpkt::Message&)
            {
                // The exchange clears the flag as it reads it, so one message blocks and the one
                // queued behind it passes. Otherwise the second would wait on the gate as well.
                if (blockNext.exchange (false))
                {
                    gate.entered.signal();
                    gate.release.wait (generousWaitMs);
                }

                // Makes the job look slow by moving the program clock from inside the handler, so
                // a job of 6000 ms takes no real time.
                VornaTime::advanceForTesting (slowBy.load());
            };

            const auto queue = [&handler] (const oscpkt::Message& m)
            {
                handler.queueOscPacket (new OscMessageHandler::HandleOSC ("127.0.0.1", std::make_unique<oscpkt::Message> (m),
                                                                          nullptr, false));
            };

            const auto runQueued = [&] (const oscpkt::Message& m, juce::uint32 duration)
            {
                const int before = handler.count();
                // With the clock frozen, the measured duration is exactly what the handler adds:
                // 1500 ms gives the INFO line and 6000 ms the CRITICAL one. The delay and the
                // freeze are undone afterwards so that they do not reach the next path.
                VornaTime::freezeForTesting (true);
                slowBy = duration;
                queue (m);
                expect (handler.waitForCount (before + 1, generousWaitMs));
                slowBy = 0;
                VornaTime::freezeForTesting (false);
            };

            UdpTestReceiver receiver (10820);
            OscMsgSender sender;
            sender.setUseCompression (true);

            // The sender makes its socket on its first pass; a packet written before that is
            // refused, so one message goes through first.
            sender.sendMessage (juce::IPAddress::local(), receiver.getPort(), oscpkt::Message ("/ready"), true, false);
            expect (waitUntil ([&] { return receiver.getNumDatagrams() > 0; }), "the sender's first message arrives");

            OSCServer server;
            server.registerHandler (&handler);

            const auto receive = [&] (const oscpkt::Message& m, size_t padding)
            {
                // The count is taken before the datagram is queued, as the handler may run at once
                // on another thread. A padded bundle raises it by 2, a plain one by 1.
                const int before = handler.count();
                const auto bytes = toBytes (m, padding);
                expect (server.queueDatagram (bytes.data(), (int) bytes.size(), "127.0.0.1"));
                expect (handler.waitForCount (before + (padding > 0 ? 2 : 1), generousWaitMs));
            };

            const Path paths[] = {
                { "INFO took", "INFO: took ", [&] (const oscpkt::Message& m) { runQueued (m, 1500); } },
                { "CRITICAL took", "CRITICAL: took ", [&] (const oscpkt::Message& m) { runQueued (m, 6000); } },
                { "stuck job", " takes very long: ", [&] (const oscpkt::Message& m)
                  {
                      const int before = handler.count();
                      blockNext = true;
                      queue (m);
                      // The handler must be inside the job before the clock moves, or the 6000 ms
                      // would not count towards its running time.
                      expect (gate.entered.wait (generousWaitMs));
                      VornaTime::advanceForTesting (6000);
                      // A request whose queued copies are checked starts the scan of the pool.
                      queue (makeSecretMessage (OscAddresses::controlSwitchUser.getText()));
                      gate.release.signal();
                      // Two messages were queued, the blocked one and the one that started the
                      // scan. Waiting for both leaves the handler idle for the next path.
                      expect (handler.waitForCount (before + 2, generousWaitMs));
                  } },
                { "retry", "INFO: I will retry command in two seconds: ", [&] (const oscpkt::Message& m)
                  {
                      RscOSCDevice peer (juce::IPAddress::local(), receiver.getPort(), "ab12", "vorna:app", nullptr);
                      peer.SendMessages (1, m);
                  } },
                { "big packet sent", "INFO: Message is big: ", [&] (const oscpkt::Message& m)
                  {
                      // The 4000 bytes of noise keep the packet big although the sender
                      // compresses.
                      const auto bytes = toBytes (m, 4000);
                      sender.writePacket ("127.0.0.1", receiver.getPort(), bytes.data(), (int) bytes.size());
                  } },
                { "big packet received", "DEBUG: I received a big packet", [&] (const oscpkt::Message& m)
                  { receive (m, 4000); } },
            };

            for (auto* carrying : OscAddresses::getPasswordCarrying())
            {
                // Every listed address is tried as it stands and with a suffix, because masking
                // that compares whole addresses would miss the second form.
                for (auto& address : { carrying->getText(), carrying->getText() + "/Relayed" })
                {
                    const auto message = makeSecretMessage (address);

                    for (auto& path : paths)
                    {
                        LogCapture log;
                        path.run (message);
                        // expect records a failure and goes on, so a path that logs nothing is
                        // reported by name and the remaining paths still run.
                        expect (waitUntil ([&] { return log.countContaining (path.marker) > 0; }),
                                juce::String (path.name) + " logged nothing for " + address);
                        expectNoSecret (log, juce::String (path.name) + " " + address);
                    }

                    // The traces of received and sent messages at every debug level.
                    for (int level = 0; level <= 4; ++level)
                    {
                        const ScopedOscDebugLevel debug (level);
                        LogCapture log;
                        // Receives without padding, so the trace at this level concerns the
                        // message with the secret alone.
                        receive (message, 0);
                        // Read before sending, so that the wait below is ended by a new datagram
                        // and not by one from an earlier round.
                        const auto datagrams = receiver.getNumDatagrams();
                        sender.sendMessage (juce::IPAddress::local(), receiver.getPort(), message, true, false);
                        expect (waitUntil ([&] { return receiver.getNumDatagrams() > datagrams; }));
                        // Incoming messages are traced from level 3 and outgoing ones from level
                        // 2. Below that no trace is demanded, but the search for the secret still
                        // runs.
                        if (level >= 3)
                            expect (waitUntil ([&] { return log.countContaining ("OSC IN: ") > 0; }), address);
                        if (level >= 2)
                            expect (waitUntil ([&] { return log.countContaining ("OSC OUT: ") > 0; }), address);
                        expectNoSecret (log, "debug level " + juce::String (level) + " " + address);
                    }
                }
            }

            sender.flushOutgoingMessages();
        }
    }

private:
    // One check over every line: how many lines other threads log meanwhile varies.
    void expectNoSecret (const LogCapture& log, const juce::String& what)
    {
        juce::StringArray showing;
        // Looks for the word and for the number in decimal, and collects the offending lines so
        // that a failure shows where the secret came out.
        for (auto& line : log.getLines())
            if (line.contains (secretWord) || line.contains (juce::String (secretNumber)))
                showing.add (line);

        expect (showing.isEmpty(), what + ": " + showing.joinIntoString (" | "));
    }
};

static PasswordMaskingTests passwordMaskingTests;
