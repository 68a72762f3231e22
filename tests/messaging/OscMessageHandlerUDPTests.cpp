// Decoding of received datagrams, fed straight to a decoding handler.

#include "RecordingOscHandler.h"
#include "TestHelpers.h"
#include "messaging/OscMessageHandler.h"
#include "messaging/OscAddresses.h"
#include "messaging/VornaOscMeasure.h"
#include "messaging/VornaTime.h"

#include <zlib.h>

namespace
{
    using Bytes = std::vector<char>;

    // A negative firstInt means no argument at all, so a message carrying a negative number cannot
    // be built here. The recording handler's entries show -1 as firstInt for such a bare message,
    // as the last test expects for its blocking message.
    oscpkt::Message oscMessage (const char* address, int firstInt = -1)
    {
        oscpkt::Message m (address);
        if (firstInt >= 0)
            m.pushInt32 (firstInt);
        return m;
    }

    // Packs the messages into one bundle in list order. The tests compare arrival order against
    // this order, so it must not change here.
    Bytes bundleOf (std::initializer_list<oscpkt::Message> messages)
    {
        oscpkt::PacketWriter w;
        w.startBundle();
        for (auto& m : messages)
            w.addMessage (m);
        w.endBundle();
        return Bytes (w.packetData(), w.packetData() + w.packetSize());
    }

    Bytes zlibCompressed (const Bytes& plain)
    {
        // compressBound gives the worst-case length, which compress2 needs as the capacity passed
        // in through size. On return size holds the length really written, so the buffer is
        // trimmed to it below; untrimmed, stray zero bytes would follow the stream. Empty input
        // still gives a short, valid stream.
        uLongf size = compressBound ((uLong) plain.size());
        Bytes out (size);
        compress2 (reinterpret_cast<Bytef*> (out.data()), &size, reinterpret_cast<const Bytef*> (plain.data()),
                   (uLong) plain.size(), 1);
        out.resize (size);
        return out;
    }

    // A bundle of one message whose blob makes the bundle exactly bundleSize bytes long.
    Bytes bundleOfSize (size_t bundleSize)
    {
        // bundle header 16, element size 4, address "/Vg/co/bulk" 12, type tags 4, blob size 4
        const Bytes blob (bundleSize - 40, 7);
        oscpkt::Message m ("/Vg/co/bulk");
        m.pushBlob (blob.data(), blob.size());
        auto b = bundleOf ({ m });
        // Holds only for sizes that are a multiple of four, because OSC pads a blob to four bytes,
        // and that are at least 40, because the subtraction above is unsigned. For 131072 the blob
        // is 131032 bytes long.
        jassert (b.size() == bundleSize);
        return b;
    }

    // Makes a handler wait inside handleOSC for one address until released.
    struct HandlerBlock
    {
        // The test waits on entered to know that the handler is occupied, and signals release to
        // let it go on.
        juce::WaitableEvent entered, release;

        void install (RecordingOscHandler& handler, std::string address)
        {
            // The lambda keeps a pointer to this block, so the block must outlive the last message
            // sent to that address. Installing replaces any action set on the handler before.
            handler.action = [this, address] (const oscpkt::Message& m)
            {
                if (m.addressPattern() == address)
                {
                    entered.signal();
                    // The wait is bounded, so a test that fails before signalling release does not
                    // hang the handler's thread for good.
                    release.wait (generousWaitMs);
                }
            };
        }
    };

    // A decoding handler with the server's handler list, fed directly.
    struct Decoding
    {
        RecordingOscHandler vg { "HandlerVg", { "/Vg" } };
        RecordingOscHandler gorvel { "HandlerGorvel", { "/VORNAgorvel" } };
        OscMessageHandler::HandlerArray handlers;
        // Members are destroyed in reverse order, so the decoder goes first, while the handlers
        // that its jobs may still reach exist. Keep it declared after them.
        OscMessageHandler decoder { "UDPtoOSC" };

        Decoding()
        {
            handlers.add (&vg);
            handlers.add (&gorvel);
        }

        void feed (const Bytes& datagram, const juce::String& sender = "127.0.0.1")
        {
            // The handler list goes along with each datagram, so a test can add a handler to it
            // before feeding and needs no registration with the decoder. No socket is involved,
            // and the sender is whatever text the test passes.
            decoder.queueUdpPacket (datagram.data(), (int) datagram.size(), sender, handlers);
        }

        // Holds the decoding thread until released, so that datagrams queue up behind it.
        struct Hold : VornaPoolJob
        {
            // Works like the events of HandlerBlock, but occupies the decoder's own pool instead
            // of a handler's thread.
            juce::WaitableEvent entered, release;
            Hold() : VornaPoolJob ("Hold") {}
            JobStatus runJob() override
            {
                entered.signal();
                release.wait (generousWaitMs);
                return jobHasFinished;
            }
        };

        // Waits until every queued datagram has been decoded.
        bool settle()
        {
            // Looks at the decoder's pool only. Decoded messages may still be queued at their
            // handlers, so a test that counts handled messages must also wait for the handler's
            // count or for its pool to empty.
            return waitUntil ([this] { return decoder.getPool().getNumJobs() == 0; });
        }
    };
}

// Each test builds its own Decoding, so handlers and queues start empty. The test clock, the debug
// level and the live-job counters lie outside it, which is why tests raise the debug level through
// a scoped object and compare counters with a starting value.
class OscMessageHandlerUDPTests : public juce::UnitTest
{
public:
    OscMessageHandlerUDPTests() : juce::UnitTest ("Datagram decoding", "messaging") {}

    void runTest() override
    {
        beginTest ("messages, bundles, nested bundles and zlib streams reach the handlers of their prefix");
        {
            Decoding d;
            d.feed (bytesOf (oscMessage ("/Vg/co/requestLogFile", 1)));
            // One bundle with messages for both handlers: each message must be routed by its own
            // prefix, not the whole datagram by its first address.
            d.feed (bundleOf ({ oscMessage ("/Vg/ui/1/mute", 2), oscMessage ("/VORNAgorvel/control/SwitchUser", 3) }));

            oscpkt::PacketWriter nested;
            // Message 4 sits in the outer bundle, 5 and 6 in the inner one. The expected lists
            // below require the contents to come out in the order written, outer before inner.
            nested.startBundle().addMessage (oscMessage ("/Vg/a", 4)).startBundle().addMessage (oscMessage ("/Vg/b", 5))
                .addMessage (oscMessage ("/VORNAgorvel/c", 6)).endBundle().endBundle();
            d.feed (Bytes (nested.packetData(), nested.packetData() + nested.packetSize()));

            d.feed (zlibCompressed (bundleOf ({ oscMessage ("/Vg/z1", 7), oscMessage ("/Vg/z2", 8) })));

            // Numbers 1, 2, 4, 5, 7 and 8 go to the first handler, 3 and 6 to the second. The
            // received addresses are passed as the failure text, so a missing message can be
            // identified.
            expect (d.vg.waitForCount (6) && d.gorvel.waitForCount (2),
                    d.vg.getAddresses().joinIntoString (" ") + " | " + d.gorvel.getAddresses().joinIntoString (" "));
            expectEquals (d.vg.getAddresses().joinIntoString (" "),
                          juce::String ("/Vg/co/requestLogFile /Vg/ui/1/mute /Vg/a /Vg/b /Vg/z1 /Vg/z2"));
            expectEquals (d.gorvel.getAddresses().joinIntoString (" "),
                          juce::String ("/VORNAgorvel/control/SwitchUser /VORNAgorvel/c"));

            // A handler's thread bears the handler's name, so this shows that the messages were
            // handed over and not run on the decoding thread.
            for (auto& e : d.vg.getEntries())
            {
                expectEquals (e.thread, juce::String ("HandlerVg"));
                expectEquals (e.source, juce::String ("127.0.0.1"));
            }
        }

        beginTest ("pings and console messages run at once on the decoding thread");
        {
            // Declared before the Decoding so that it outlives the decoder, which is given a
            // pointer to it with each datagram.
            RecordingOscHandler zx ("HandlerZX", { "/ZX" });
            Decoding d;
            d.handlers.add (&zx);

            d.feed (bytesOf (oscMessage ("/Vg/Ping")));
            d.feed (bytesOf (oscMessage ("/ZX/console/fader", 1)));
            d.feed (bytesOf (oscMessage ("/Vg/co/requestLogFile")));
            expect (d.vg.waitForCount (2) && zx.waitForCount (1));

            // The ping is certain to be the first entry, since it has run by the time the decoding
            // thread turns to the later datagrams. The ordinary message that follows shows the
            // normal hand-over to the handler's thread.
            auto entries = d.vg.getEntries();
            expectEquals (entries[0].address + " " + entries[0].thread, juce::String ("/Vg/Ping UDPtoOSC"));
            expectEquals (entries[1].address + " " + entries[1].thread, juce::String ("/Vg/co/requestLogFile HandlerVg"));
            expectEquals (zx.getEntries()[0].thread, juce::String ("UDPtoOSC"));
        }

        beginTest ("the relay suffix in any letter case is cut off and flagged");
        {
            Decoding d;
            for (auto* suffix : { "/Relayed", "/relayed", "/RELAYED" })
                d.feed (bytesOf (oscMessage ((juce::String ("/VORNAgorvel/control/SwitchUser") + suffix).toRawUTF8())));
            // The same address without a suffix is the counter-check: it must arrive with
            // identical text but without the flag, hence the comparison with i < 3 below.
            d.feed (bytesOf (oscMessage ("/VORNAgorvel/control/SwitchUser")));

            expect (d.gorvel.waitForCount (4));
            auto entries = d.gorvel.getEntries();
            for (int i = 0; i < 4; ++i)
            {
                expectEquals (entries[i].address, juce::String ("/VORNAgorvel/control/SwitchUser"));
                expect (entries[i].relayed == (i < 3));
            }
        }

        beginTest ("each of many addresses in turn keeps its own text, relay flag and dispatch");
        {
            // More addresses than the decoding keeps facts of at once, sent three times over and
            // mixed with relayed, ping and over-long forms of them: none may be taken for another.
            Decoding d;
            const juce::String longTail (juce::String::repeatedString ("x", 300));
            juce::StringArray expected;

            for (int round = 0; round < 3; ++round)
                for (int i = 0; i < 300; ++i)
                {
                    const auto base = "/Vg/ui/" + juce::String (i) + (i % 7 == 0 ? "/Ping" : "/mute");
                    // The kind shifts by one each round, so every number is sent once plain, once
                    // relayed and once with the long tail. For i = 7 the rounds give kinds 1, 2
                    // and 0.
                    const auto kind = (i + round) % 3;
                    const auto sent = kind == 0 ? base : kind == 1 ? base + "/Relayed" : base + "/" + longTail;
                    d.feed (bytesOf (oscMessage (sent.toRawUTF8(), i)));
                    // Builds the line that the received entry must produce. For i = 7 in round 0
                    // the datagram goes to "/Vg/ui/7/Ping/Relayed" and the line is "/Vg/ui/7/Ping
                    // relayed 7 at once". With the long tail the address stays as sent, and a ping
                    // among them still runs at once.
                    expected.add ((kind == 2 ? sent : base) + (kind == 1 ? " relayed" : "") + " " + juce::String (i)
                                  + (i % 7 == 0 ? " at once" : ""));
                }

            expect (d.vg.waitForCount (expected.size()), juce::String (d.vg.count()) + " of " + juce::String (expected.size()));
            juce::StringArray got;
            // Formats the entries exactly as the expected lines were built; the two formats must
            // be changed together.
            for (auto& e : d.vg.getEntries())
                got.add (e.address + (e.relayed ? " relayed" : "") + " " + juce::String (e.firstInt)
                         + (e.thread == "UDPtoOSC" ? " at once" : ""));

            // Messages run at once overtake queued ones: compare each kind apart, in order.
            auto only = [] (const juce::StringArray& lines, bool atOnce)
            {
                juce::StringArray out;
                for (auto& l : lines)
                    if (l.endsWith (" at once") == atOnce)
                        out.add (l);
                return out.joinIntoString ("\n");
            };

            expectEquals (only (got, true), only (expected, true));
            expectEquals (only (got, false), only (expected, false));
        }

        beginTest ("address ranges become one message each, in order");
        {
            Decoding d;
            // Both ends of a range are included, so 1:3 gives three messages. The range 2:1 counts
            // downwards and gives 2, then 1, which makes five in all.
            auto m = oscMessage ("/Vg/ui/1:3/mute", 1);
            d.feed (bytesOf (m));
            d.feed (bytesOf (oscMessage ("/Vg/ui/2:1/solo/Relayed", 9)));
            expect (d.vg.waitForCount (5));

            auto entries = d.vg.getEntries();
            expectEquals (d.vg.getAddresses().joinIntoString (" "),
                          juce::String ("/Vg/ui/1/mute /Vg/ui/2/mute /Vg/ui/3/mute /Vg/ui/2/solo /Vg/ui/1/solo"));
            expectEquals (entries[0].firstInt, 1);
            expectEquals (entries[4].firstInt, 9);
            // The suffix follows the range in the second address, so it has to be cut off and
            // flagged for the copies too. The integer argument is likewise carried into each copy.
            expect (! entries[0].relayed && entries[4].relayed);
            expectEquals (entries[0].thread, juce::String ("HandlerVg"));
        }

        beginTest ("range expansion is capped per datagram");
        {
            LogCapture log;
            Decoding d;
            d.feed (bytesOf (oscMessage ("/Vg/ui/1:2000000000/mute")));
            // Both ranges of the bundle draw on one allowance of 4096 copies: 3000 for mute leave
            // 1096 for solo, so the last solo address is number 1096. The datagram before it uses
            // up its own 4096, which makes 8192 in total.
            d.feed (bundleOf ({ oscMessage ("/Vg/ui/1:3000/mute"), oscMessage ("/Vg/ui/1:3000/solo") }));
            expect (d.settle());
            expect (d.vg.waitForCount (8192), juce::String (d.vg.count()));
            // Waiting for the count alone would miss surplus copies that arrive later. Once the
            // queue is empty the exact comparison below is final.
            expect (waitUntil ([&] { return d.vg.getPool().getNumJobs() == 0; }), "every copy is handled");

            expectEquals (d.vg.count(), 8192);
            // One line for each datagram that was cut short, however many copies were left out.
            expectEquals (log.countStartingWith ("CRITICAL: Address range too large"), 2);
            expect (d.vg.getAddresses().contains ("/Vg/ui/1096/solo") && ! d.vg.getAddresses().contains ("/Vg/ui/1097/solo"));
        }

        beginTest ("range copies of a large message stop at the byte bound of a datagram");
        {
            LogCapture log;
            Decoding d;
            const Bytes blob (60000, 1);
            // 200 copies are far below the limit on their number, so only the byte bound can stop
            // the expansion: 200 times 60000 bytes would be 12000000, more than 8 MiB.
            oscpkt::Message m ("/Vg/ui/1:200/blob");
            m.pushBlob (blob.data(), blob.size());
            d.feed (bytesOf (m));
            expect (d.settle());
            expect (waitUntil ([&] { return d.vg.getPool().getNumJobs() == 0; }), "every copy is handled");

            // 8 MiB of copies: about 139 of these.
            expect (d.vg.count() > 100 && d.vg.count() < 150, juce::String (d.vg.count()));
            expectEquals (log.countStartingWith ("CRITICAL: Address range too large"), 1);
        }

        beginTest ("a backlog of decoding jobs is logged at every 10000");
        {
            LogCapture log;
            Decoding d;
            juce::WaitableEvent entered, release;
            // A ping is handled on the decoding thread itself, so blocking its handler stops all
            // decoding and lets the datagrams fed afterwards pile up.
            d.vg.action = [&] (const oscpkt::Message& m)
            {
                if (m.addressPattern() == "/Vg/Ping")
                {
                    entered.signal();
                    release.wait (generousWaitMs);
                }
            };

            d.feed (bytesOf (oscMessage ("/Vg/Ping")));
            expect (entered.wait (generousWaitMs), "the ping's handler is entered");
            // No handler takes this address, so the backlog consists of decoding jobs alone and no
            // handler queue grows with it.
            const auto tiny = bytesOf (oscMessage ("/nobody"));
            // Enough to pass 10000 once while staying far from 20000, so exactly one backlog line
            // is due.
            for (int i = 0; i < 10001; ++i)
                d.feed (tiny);

            // The release must come before settle, which could not see an empty pool while the
            // ping's handler still blocks the thread.
            release.signal();
            expect (d.settle());
            expectEquals (log.countStartingWith ("CRITICAL: UDP/OSC Backlog: 10000"), 1);
            expectEquals (log.countContaining ("Backlog"), 1);
        }

        beginTest ("a message with malformed type tags is dispatched under its address alone");
        {
            Decoding d;
            // The address has 21 characters and the three zeros pad it to 24 bytes, a multiple of
            // four as OSC requires. The datagram ends there, so no type tag string follows. The
            // literal's own closing zero is not sent.
            const char raw[] = "/Vg/co/requestLogFile\0\0\0";
            d.feed (Bytes (raw, raw + 24));
            expect (d.vg.waitForCount (1));
            expectEquals (d.vg.getEntries()[0].address, juce::String ("/Vg/co/requestLogFile"));
            expectEquals (d.vg.getEntries()[0].numArguments, 0);
        }

        beginTest ("broken datagrams are logged as given; an empty zlib stream is ignored silently");
        {
            LogCapture log;
            Decoding d;
            // Five bytes cannot be an OSC packet, whose length is a multiple of four. The eight
            // letters further down have a fitting length, but no address that starts with a slash.
            const char five[] = { 1, 2, 3, 4, 5 };
            d.feed (Bytes (five, five + 5), "127.0.0.9");
            d.feed (zlibCompressed ({}));
            d.feed (Bytes (8, 'x'), "127.0.0.8");
            expect (d.settle());

            // Three datagrams but only two lines: the compressed empty one must not be reported.
            // Different senders let each line be matched to its datagram.
            expectEquals (log.countContaining ("Broken"), 2);
            expectEquals (log.countStartingWith ("CRITICAL: Broken UDP/OSC Packet from  127.0.0.9, ErrorNo: 9"), 1);
            expectEquals (log.countStartingWith ("CRITICAL: Broken UDP/OSC Packet from  127.0.0.8, ErrorNo: "), 1);
            expectEquals (d.vg.count() + d.gorvel.count(), 0);
        }

        beginTest ("a zlib stream that inflates past 131072 bytes is cut at that bound");
        {
            LogCapture log;
            Decoding d;

            // Exactly at the bound, then zeros: the cut leaves the whole bundle.
            auto atBound = bundleOfSize (131072);
            // The stream inflates to 231072 bytes, of which the first 131072 are the complete
            // bundle. The cut therefore removes nothing but the zeros.
            atBound.resize (atBound.size() + 100000, 0);
            d.feed (zlibCompressed (atBound));

            // Four bytes past it: the cut leaves a bundle element short.
            d.feed (zlibCompressed (bundleOfSize (131076)), "127.0.0.5");
            expect (d.settle());
            expect (d.vg.waitForCount (1));

            expectEquals (d.vg.count(), 1);
            // The full blob length shows that the cut did not take any of the bundle's own bytes.
            expectEquals ((int) d.vg.getEntries()[0].blobSize, 131072 - 40);
            expectEquals (log.countStartingWith ("CRITICAL: Broken UDP/OSC Packet from  127.0.0.5, ErrorNo: 10"), 1);
        }

        beginTest ("unhandled addresses are logged only while debugging");
        {
            LogCapture log;
            Decoding d;
            d.feed (bytesOf (oscMessage ("/nobody/here")));
            expect (d.settle());
            expectEquals (log.countContaining ("Unhandled"), 0);

            {
                const ScopedOscDebugLevel debug (1);
                d.feed (bytesOf (oscMessage ("/nobody/here")));
                // Waits inside the scope, so that the datagram is decoded while the debug level is
                // still raised.
                expect (d.settle());
            }

            // The captured log covers both datagrams, so a count of one also confirms that the
            // first stayed silent.
            expectEquals (log.countStartingWith ("OSC: Unhandled Address: /nobody/here"), 1);
        }

        beginTest ("a datagram older than 200000 ms when decoded is dropped");
        {
            LogCapture log;
            Decoding d;
            juce::WaitableEvent entered, release;
            d.vg.action = [&] (const oscpkt::Message& m)
            {
                if (m.addressPattern() == "/Vg/Ping")
                {
                    entered.signal();
                    release.wait (generousWaitMs);
                }
            };

            d.feed (bytesOf (oscMessage ("/Vg/Ping")));
            expect (entered.wait (generousWaitMs), "the ping's handler is entered");
            // Queued behind the blocked ping, so it gets its arrival time now but is decoded only
            // after the clock has been moved.
            d.feed (bytesOf (oscMessage ("/Vg/co/late")));
            // Moves the test clock one millisecond past the limit instead of waiting. This must
            // happen after the datagram is queued and before the ping is released, or the datagram
            // would not look old.
            VornaTime::advanceForTesting (200001);
            release.signal();
            expect (d.settle());
            // A message that was not dropped would be handled by the time the queue is empty.
            expect (waitUntil ([&] { return d.vg.getPool().getNumJobs() == 0; }), "the handler's queue empties");

            // Just one line, because the ping was already being handled when the clock moved.
            expectEquals (log.countStartingWith ("CRITICAL: Dismissing UDP packet that is "), 1);
            expect (! d.vg.getAddresses().contains ("/Vg/co/late"));
        }

        beginTest ("test bursts are measured for own senders or while debugging");
        {
            LogCapture log;
            // The decoder is given plain pointers to these, so they are declared before it and
            // outlive it.
            VornaOscMeasure measureA ("UDP /Vg"), measureB ("UDP /ZX");
            Decoding d;
            d.decoder.testReceiverA = &measureA;
            d.decoder.testReceiverB = &measureB;

            auto burst = [&d] (const char* prefix, const juce::String& sender)
            {
                for (int i = 1; i <= 3; ++i)
                {
                    oscpkt::Message m ((juce::String (prefix) + juce::String (i)).toStdString());
                    // The first integer is the message's place in the burst, the second the size
                    // of the burst. The measure reports loss and order from the messages it has
                    // been given.
                    m.pushInt32 (i).pushInt32 (3);
                    d.feed (bytesOf (m), sender);
                }
                // The burst must be fully decoded before report is called, otherwise the measure
                // could report on a part of it.
                d.settle();
            };

            // The measures' own lines only: a loaded run's handlers may log their slow jobs.
            auto report = [&log] (VornaOscMeasure& measure)
            {
                // Clearing first leaves only what this one callback logs. The callback is invoked
                // directly after moving the test clock, so no real timer has to fire; an empty
                // result means that there was nothing to report.
                log.clear();
                VornaTime::advanceForTesting (2500);
                measure.hiResTimerCallback();
                juce::StringArray lines;
                for (const auto& line : log.getLines())
                    if (line.startsWith ("CRITICAL: UDP /"))
                        lines.add (line);
                return lines.joinIntoString ("|");
            };

            burst ("/Vg/x/", "127.0.0.1");
            expect (report (measureA).startsWith ("CRITICAL: UDP /Vg : Test with 3 messages of which we lost none. Correct Order."));

            // No handler in this test takes that prefix, so the measuring does not depend on a
            // message being dispatched.
            burst ("/ZX/x/", "127.0.0.1");
            expect (report (measureB).startsWith ("CRITICAL: UDP /ZX : Test with 3 messages"));

            // Another sender with debugging off: nothing may be measured. The same burst is
            // repeated below with debugging on and is then reported.
            burst ("/Vg/x/", "127.0.0.2");
            expectEquals (report (measureA), juce::String());

            {
                const ScopedOscDebugLevel debug (1);
                burst ("/Vg/x/", "127.0.0.2");
            }
            expect (report (measureA).startsWith ("CRITICAL: UDP /Vg : Test with 3 messages"));

            // The test messages are dispatched as usual besides.
            expect (d.vg.waitForCount (9) && waitUntil ([&] { return d.vg.getPool().getNumJobs() == 0; }),
                    juce::String (d.vg.count()));
            expectEquals (d.vg.count(), 9);
        }

        beginTest ("throughput-test counters while debugging");
        {
            LogCapture log;
            Decoding d;
            const ScopedOscDebugLevel debug (1);

            auto test = [] (int number, int total)
            {
                oscpkt::Message m ("/Vg/co/oscTest");
                m.pushInt32 (number).pushInt32 (total);
                return m;
            };

            // Number 0 starts a run, 2 shows that 1 is missing, and 5 equals the total and ends
            // the run. The closing line is expected to give one lost message, so the step from 2
            // to 5 adds nothing to the count.
            d.feed (bundleOf ({ test (0, 5), test (2, 5), test (5, 5) }));
            expect (d.settle());

            expectEquals (log.countStartingWith ("OSCTEST: SERVER Start"), 1);
            expectEquals (log.countStartingWith ("OSCTEST: SERVER We lost something: Last was: 0 In came 2 so far we lost 1"), 1);
            expectEquals (log.countStartingWith ("OSCTEST: SERVER FINISHED with 5 packets of which we lost 1"), 1);
        }

        beginTest ("a stream of datagrams reaches each handler in queue order on its own thread, and lone ones at once");
        {
            Decoding d;
            Decoding::Hold hold;
            d.decoder.getPool().addJob (&hold, false);
            // Feeding starts only once the thread is known to be occupied, so that no datagram is
            // decoded before the others are queued.
            expect (hold.entered.wait (generousWaitMs), "the decoding thread is held");

            // Single messages and bundles of several, to both handlers, queued behind the hold:
            // decoded as one stream, more than maxHeldWakes jobs per handler.
            juce::StringArray vgExpected, gorvelExpected;
            int n = 0;

            // Every third datagram is a bundle with one message for the second handler. Over 3 *
            // maxHeldWakes + 10 datagrams that makes maxHeldWakes + 4 messages, so even the
            // handler with fewer messages goes beyond the limit.
            for (int i = 0; i < 3 * OscMessageHandler::maxHeldWakes + 10; ++i)
            {
                if (i % 3 == 0)
                {
                    d.feed (bundleOf ({ oscMessage ("/Vg/ui/1/mute", n), oscMessage ("/VORNAgorvel/control/SwitchUser", n + 1),
                                        oscMessage ("/Vg/ui/2/mute", n + 2) }));
                    vgExpected.add ("/Vg/ui/1/mute " + juce::String (n));
                    gorvelExpected.add ("/VORNAgorvel/control/SwitchUser " + juce::String (n + 1));
                    vgExpected.add ("/Vg/ui/2/mute " + juce::String (n + 2));
                    // Each message has its own number: a bundle uses up three, a single message
                    // one. A swapped, lost or doubled message therefore shows in the lists.
                    n += 3;
                }
                else
                {
                    d.feed (bytesOf (oscMessage ("/Vg/co/requestLogFile", n)));
                    vgExpected.add ("/Vg/co/requestLogFile " + juce::String (n++));
                }
            }

            hold.release.signal();
            expect (d.vg.waitForCount (vgExpected.size()) && d.gorvel.waitForCount (gorvelExpected.size()),
                    juce::String (d.vg.count()) + " and " + juce::String (d.gorvel.count()) + " messages");
            expect (d.settle());

            auto described = [] (const RecordingOscHandler& h, const juce::String& thread)
            {
                juce::StringArray out;
                // The thread is added only where it is not the expected one, so a wrong thread
                // makes the comparison fail and names itself in the output.
                for (auto& e : h.getEntries())
                    out.add (e.address + " " + juce::String (e.firstInt) + (e.thread == thread ? "" : " on " + e.thread));
                return out;
            };

            expectEquals (described (d.vg, "HandlerVg").joinIntoString (", "), vgExpected.joinIntoString (", "));
            expectEquals (described (d.gorvel, "HandlerGorvel").joinIntoString (", "), gorvelExpected.joinIntoString (", "));

            // Each lone datagram wakes its handler when it is decoded. A wake-up held back would
            // leave the job until the idle worker looks again by itself, after its real wait of
            // 500 ms (not on the test clock), so only real time tells the two apart. The median
            // round keeps a slow moment of a loaded machine from counting.
            juce::Array<int> rounds;
            for (int i = 0; i < 20; ++i)
            {
                const auto began = juce::Time::getMillisecondCounter();
                d.feed (bytesOf (oscMessage ("/VORNAgorvel/control/SwitchUser", 1000 + i)));
                // The count is cumulative, so each round waits for the messages of the stream plus
                // all lone ones sent so far.
                expect (d.gorvel.waitForCount (gorvelExpected.size() + i + 1));
                rounds.add ((int) (juce::Time::getMillisecondCounter() - began));
                juce::Thread::sleep (1); // let the worker go idle again
            }

            // Sorts a copy, so that the failure text can list the rounds in the order they were
            // run.
            auto sorted = rounds;
            sorted.sort();
            juce::StringArray texts;
            for (auto r : rounds)
                texts.add (juce::String (r));
            // The limit is half of the idle worker's 500 ms, so a wake-up that was held back in
            // most rounds would push the median over it.
            expectLessThan (sorted[sorted.size() / 2], 250, "median of the rounds (ms): " + texts.joinIntoString (" "));
        }

        beginTest ("decoded datagrams and taken messages that wait to be freed no longer count as live");
        {
            // Finished jobs are freed later, by the next adding thread; the backlog checks
            // count what is still to be done.
            Decoding d;
            HandlerBlock block;
            block.install (d.gorvel, "/VORNAgorvel/block");
            // The counters are shared by all decoders and handlers of the process, so only the
            // difference from here on belongs to this test.
            const auto udpBefore = OscMessageHandler::HandleUDP::getNumLive();
            const auto oscBefore = OscMessageHandler::HandleOSC::getNumLive();

            d.feed (bytesOf (oscMessage ("/VORNAgorvel/block")));
            expect (block.entered.wait (generousWaitMs), "the handler is held");
            for (int i = 0; i < 9; ++i)
                d.feed (bytesOf (oscMessage ("/VORNAgorvel/control/SwitchUser", i)));

            // Decoding finishes although the handler is blocked, because ordinary messages are
            // only queued for the handler's thread.
            expect (d.settle());
            expectEquals (OscMessageHandler::HandleUDP::getNumLive() - udpBefore, 0,
                          "datagram jobs counted as live once decoded");
            // The blocking message that is being handled still counts, together with the nine
            // queued behind it.
            expectEquals (OscMessageHandler::HandleOSC::getNumLive() - oscBefore, 10,
                          "messages still to be taken");

            block.release.signal();
            expect (d.gorvel.waitForCount (10));
            expect (waitUntil ([&] { return d.gorvel.getPool().getNumJobs() == 0; }));
            expectEquals (OscMessageHandler::HandleOSC::getNumLive() - oscBefore, 0,
                          "messages counted as live once taken");
        }

        beginTest ("superseded copies in a burst and in one datagram are dismissed as when queued one by one");
        {
            // Runs the same check with the copies as separate datagrams and as one bundle; both
            // ways must leave the same messages.
            for (const bool oneDatagram : { false, true })
            {
                Decoding d;
                d.gorvel.setDismissSuperseded (true);
                HandlerBlock block;
                block.install (d.gorvel, "/VORNAgorvel/block");

                d.feed (bytesOf (oscMessage ("/VORNAgorvel/block")));
                expect (block.entered.wait (generousWaitMs), "the handler is held");

                // index 0 is the running job; copies 1..24 follow it
                std::vector<oscpkt::Message> copies;
                for (int i = 1; i <= 24; ++i)
                {
                    // All copies share the address and the text argument and differ only in the
                    // integer, which tells them apart in the result.
                    oscpkt::Message m (OscAddresses::controlRequestUserList.getText().toStdString());
                    m.pushInt32 (i).pushStr ("ab12");
                    copies.push_back (m);
                }

                if (oneDatagram)
                {
                    // Written out here because bundleOf takes a fixed initializer list, while
                    // these messages are collected at run time.
                    oscpkt::PacketWriter w;
                    w.startBundle();
                    for (auto& m : copies)
                        w.addMessage (m);
                    w.endBundle();
                    d.feed (Bytes (w.packetData(), w.packetData() + w.packetSize()));
                }
                else
                {
                    for (auto& m : copies)
                        d.feed (bytesOf (m));
                }

                expect (d.settle());
                // Checked while the handler is still blocked, so the number shows what was
                // dismissed on queueing and not what has been handled: the running job, copies 1
                // to 19, and of copies 20 to 24 only the newest.
                expectEquals (d.gorvel.getPool().getNumJobs(), 21);
                block.release.signal();
                expect (d.gorvel.waitForCount (21));

                juce::StringArray firsts;
                for (auto& e : d.gorvel.getEntries())
                    firsts.add (juce::String (e.firstInt));

                expectEquals (firsts.joinIntoString (" "),
                              juce::String ("-1 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 24"));
            }
        }
    }
};

// Constructing the object enters it in JUCE's list of unit tests, from which a test runner picks
// it up.
static OscMessageHandlerUDPTests oscMessageHandlerUDPTests;
