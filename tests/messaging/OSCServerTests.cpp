// The UDP receive server on loopback: datagrams from oscsend, python3 and our own sockets.

#include "RecordingOscHandler.h"
#include "TestHelpers.h"
#include "ScopedTestDeviceConfig.h"
#include "messaging/AppSettings.h"
#include "messaging/OSCServer.h"
#include "messaging/VornaTime.h"

namespace
{
    // The blocks below add different offsets to this port. A taken port makes a server move on to
    // the next one, and datagrams sent to the expected number would then miss it.
    constexpr int basePort = 10500;

    void sendBytesFrom (const juce::String& sourceAddress, int port, const std::vector<char>& bytes)
    {
        juce::DatagramSocket socket (false);
        socket.bindToPort (0, sourceAddress);
        socket.write ("127.0.0.1", port, bytes.data(), (int) bytes.size());
    }

    void sendToPort (int port, const oscpkt::Message& m, const juce::String& sourceAddress = "127.0.0.1")
    {
        sendBytesFrom (sourceAddress, port, m.serialise());
    }

    bool runCommand (const juce::StringArray& args, juce::String* output = nullptr)
    {
        return runTestCommand (args, output);
    }

    // Gives an empty string when no line matches, so a check on the line's content then fails
    // instead of reading a missing entry.
    juce::String firstLineStartingWith (const LogCapture& log, const juce::String& start)
    {
        for (auto& l : log.getLines())
            if (l.startsWith (start))
                return l;

        return {};
    }

    // A started server on a port with its handlers registered.
    struct RunningServer
    {
        // Registers every handler before the thread starts, so no datagram is taken from the
        // socket while a handler is still to be added.
        RunningServer (int port, std::initializer_list<OscMessageHandler*> handlers)
        {
            for (auto* h : handlers)
                server.setPortAndAddHandler (h, port);

            server.start();
        }

        // Goes down with this object. Handlers and a LogCapture are declared before the
        // RunningServer in the tests, so they outlive it and also see the lines it logs while
        // opening its port.
        OSCServer server;
    };

    // Builds the first three arguments of a load request: how many messages, the pause, and the
    // address prefix they get. Callers may push two more, the loss in percent and a flag for
    // packing into bundles.
    oscpkt::Message loadMessage (int count, int pause, const char* prefix)
    {
        oscpkt::Message m ("/LOAD");
        m.pushInt32 (count).pushInt32 (pause).pushStr (prefix);
        return m;
    }
}

// Runs real servers on real sockets, so arrival is awaited with a time limit, while absence can
// only be checked by a short sleep after the last expected message. The blocks run in order in one
// process and share its log, settings and server list; each one therefore brings its own handlers
// and captures, and puts back what it changes.
class OSCServerTests : public juce::UnitTest
{
public:
    OSCServerTests() : juce::UnitTest ("OSCServer on loopback", "messaging") {}

    void runTest() override
    {
        beginTest ("datagrams from oscsend and python3 reach the handler of their prefix on its own thread");
        {
            LogCapture log;
            // Two handlers with different prefixes on one server show that a message goes only to
            // the handler whose prefix fits.
            RecordingOscHandler vg ("HandlerVg", { "/Vg" }), gorvel ("HandlerGorvel", { "/VORNAgorvel" });
            RunningServer s (basePort, { &vg, &gorvel });
            expect (s.server.isReady());
            const auto url = "osc.udp://127.0.0.1:" + juce::String (basePort);

            expect (runCommand ({ "oscsend", url, "/Vg/co/requestLogFile", "is", "7", "ab12" }));
            expect (runCommand ({ "oscsend", url, "/Vg/Ping" }));
            expect (runCommand ({ "/usr/bin/python3", VORNA_TEST_SCRIPTS "/osc_send.py", juce::String (basePort),
                                  "plain", "bundle", "nested", "zlib", "broken", "zlib-empty" }));

            // Eight is two messages from oscsend and six from the script: one plain, one from the
            // bundle, an outer and an inner one from the nested bundle, and two from the
            // compressed data.
            expect (vg.waitForCount (8) && gorvel.waitForCount (2),
                    vg.getAddresses().joinIntoString (" ") + " | " + gorvel.getAddresses().joinIntoString (" "));
            expect (waitUntil ([&] { return log.countContaining ("Broken") == 1; }), "the broken datagram is logged");
            juce::Thread::sleep (100); // a datagram too many would come meanwhile: only a short look

            // Sorted because messages handled on different threads may be recorded in any order.
            auto addresses = vg.getAddresses();
            addresses.sort (false);
            expectEquals (addresses.joinIntoString (" "),
                          juce::String ("/Vg/Ping /Vg/co/py/bundle /Vg/co/py/inner /Vg/co/py/outer /Vg/co/py/plain "
                                        "/Vg/co/py/zlib1 /Vg/co/py/zlib2 /Vg/co/requestLogFile"));
            expectEquals (gorvel.getAddresses().size(), 2);

            for (auto& e : vg.getEntries())
            {
                expectEquals (e.source, juce::String ("127.0.0.1"));
                // Ping is the exception to the handler's own thread: it is answered directly on
                // the thread that receives the datagrams.
                expectEquals (e.thread, juce::String (e.address == "/Vg/Ping" ? "UDPtoOSC" : "HandlerVg"), e.address);

                if (e.address == "/Vg/co/requestLogFile")
                    expectEquals (e.firstInt, 7);
            }

            expectEquals (log.countStartingWith ("CRITICAL: Broken UDP/OSC Packet from  127.0.0.1, ErrorNo: 9"), 1);
        }

        beginTest ("a second server on 9111 binds 9112; a range address arrives as three messages");
        {
            LogCapture log;
            RecordingOscHandler first ("First", { "/Vg" }), second ("Second", { "/Vg" });
            RunningServer a (9111, { &first });
            // The first server is still alive and holds 9111, so this one fails there once and
            // takes the next port.
            RunningServer b (9111, { &second });

            expectEquals (a.server.getPort(), 9111);
            expectEquals (b.server.getPort(), 9112);
            expectEquals (log.countStartingWith ("Error opening port 9111"), 1);
            expectEquals (log.countStartingWith ("INFO: OSC server init, will listen to packets on 9112"), 1);

            // The range 1:3 stands for 1, 2 and 3. The server expands it before dispatching, so
            // the handler sees three ordinary addresses in rising order.
            sendToPort (9112, oscpkt::Message ("/Vg/ui/1:3/mute"));
            expect (second.waitForCount (3), second.getAddresses().joinIntoString (" "));
            expectEquals (second.getAddresses().joinIntoString (" "),
                          juce::String ("/Vg/ui/1/mute /Vg/ui/2/mute /Vg/ui/3/mute"));
            expectEquals (first.count(), 0);
        }

        beginTest ("the global server list finds the server of a handler");
        {
            RecordingOscHandler h ("Listed", { "/Vg" }), elsewhere ("Unlisted", { "/Vg" });
            // Counted relative to what is already there, so servers living elsewhere in the
            // process do not disturb the check.
            const int before = getNumServers();
            {
                OSCServer server;
                server.registerHandler (&h);
                // Registering the same handler again must not list the server twice.
                server.registerHandler (&h);
                expectEquals (getNumServers(), before + 1);
                expect (getServer (before) == &server && getServer (before + 1) == nullptr);
                expect (findServerOfHandler (&h) == &server);
                expect (findServerOfHandler (&elsewhere) == nullptr);
                expect (! server.isReady()); // registering alone opens nothing
            }
            expectEquals (getNumServers(), before);
            // Destroying the server took it off the list, so the handler, which is still alive, no
            // longer leads to a dangling pointer.
            expect (findServerOfHandler (&h) == nullptr);
        }

        beginTest ("receive-buffer negotiation homes in on what the system grants");
        {
            // A model of how a system answers a buffer request: it may double the number, as Linux
            // does, and then limits it to the cap. With the first entry a request of 300000
            // becomes 600000 and is granted as 425984.
            struct Kernel { int cap; bool doubles; };
            for (auto kernel : { Kernel { 425984, true }, Kernel { 8388608, false }, Kernel { 100000000, false } })
            {
                LogCapture log;
                juce::Array<int> requests;
                const auto granted = OSCServer::negotiateReceiveBuffer ([&] (int request)
                {
                    requests.add (request);
                    return juce::jmin (kernel.doubles ? request * 2 : request, kernel.cap);
                });

                // The number of requests is fixed and does not depend on the kernel model.
                expectEquals (requests.size(), 14);
                expectEquals (log.countStartingWith ("DEBUG: Receive Buffer is this big: "), 14);
                // Fourteen requests have thirteen steps between them. 10383360 halved thirteen
                // times is 1267 when rounded down, so the last step shows that the search narrows
                // by halves.
                expectEquals (std::abs (requests[13] - requests[12]), 1267);

                // Every request after a short grant is lower, after a full one higher.
                for (int i = 1; i < requests.size(); ++i)
                {
                    // Repeats the model's answer to the previous request. A grant above the
                    // request, as a doubling kernel gives, makes the difference below negative and
                    // so counts as full.
                    const auto previousGrant = juce::jmin (kernel.doubles ? requests[i - 1] * 2 : requests[i - 1], kernel.cap);
                    expect ((requests[i] < requests[i - 1]) == (requests[i - 1] - previousGrant > 1));
                }

                // The result may not exceed the cap and must be more than half of what could be
                // had: above 212992 for the first kernel, above 5191680 for the last, where the
                // cap lies beyond the search's own limit.
                expect (granted <= kernel.cap && granted > juce::jmin (kernel.cap, 10383360) / 2);
            }

            // The same negotiation against the real system. What it grants is unknown here, so
            // only the order is checked: the buffer must not end up smaller than it was.
            LogCapture log;
            RecordingOscHandler h ("Buffer", { "/Vg" });
            RunningServer s (basePort + 1, { &h });
            const auto before = firstLineStartingWith (log, "CRITICAL: Default Receive Buffer is this big: ");
            const auto after = firstLineStartingWith (log, "CRITICAL: Assigned Receive Buffer is this big: ");
            expect (before.isNotEmpty() && after.isNotEmpty());
            // The size is the last word of each line.
            expect (after.fromLastOccurrenceOf (" ", false, false).getIntValue()
                        >= before.fromLastOccurrenceOf (" ", false, false).getIntValue(), before + " / " + after);
        }

        beginTest ("the port search ends at 65535 or when the thread is asked to exit");
        {
            LogCapture log;
            juce::Array<int> tried;
            // The last port is tried as well: 65530 to 65535 makes six attempts, after which -1
            // reports failure.
            expectEquals (OSCServer::searchPort (65530, [&] (int p) { tried.add (p); return false; }, [] { return false; }), -1);
            expectEquals (tried.size(), 6);
            expectEquals (tried.getLast(), 65535);
            // The shortened number fits all six ports from 65530 to 65535.
            expectEquals (log.countStartingWith ("Error opening port 6553"), 6);

            expectEquals (OSCServer::searchPort (10000, [] (int p) { return p == 10003; }, [] { return false; }), 10003);
            int calls = 0;
            // The request to exit is looked at after a failed attempt, so one port is still tried.
            expectEquals (OSCServer::searchPort (10000, [&] (int) { ++calls; return false; }, [] { return true; }), -1);
            expectEquals (calls, 1);

            // Live: a server whose thread is asked to exit gives up on a taken port.
            log.clear();
            juce::DatagramSocket blocker (false);
            // Without this the system might let the server share the port, and the bind that has
            // to fail would succeed.
            blocker.setEnablePortReuse (false);
            expect (blocker.bindToPort (basePort + 20));

            RecordingOscHandler h ("Search", { "/Vg" });
            OSCServer server;
            // The flag is set before the port is opened, since it is setPortAndAddHandler that
            // runs the search. The server then fails on the taken port and does not go on to the
            // next.
            server.signalThreadShouldExit();
            server.setPortAndAddHandler (&h, basePort + 20);

            expect (! server.isReady());
            // After giving up, the server still reports the port it was asked for.
            expectEquals (server.getPort(), basePort + 20);
            expectEquals (log.countStartingWith ("DEBUG: Init OscServer while Paused."), 1);
            expectEquals (log.countStartingWith ("Error opening port " + juce::String (basePort + 20)), 1);
            expectEquals (log.countStartingWith ("Error opening port " + juce::String (basePort + 21)), 0);
        }

        beginTest ("stop on a server that never started returns at once and disables its handlers");
        {
            RecordingOscHandler h ("Stopped", { "/Vg" });
            OSCServer server;
            server.setPortAndAddHandler (&h, basePort + 2);
            // The port is already open although start was never called; only the receiving thread
            // is missing.
            expect (server.isReady());

            // Waiting for a thread would last the whole time-out, which only a fault reaches.
            const auto started = juce::Time::getMillisecondCounter();
            server.stop (generousWaitMs);
            expect (juce::Time::getMillisecondCounter() - started < (juce::uint32) generousWaitMs / 2, "did not wait for a thread");
            expect (! server.isReady() && ! h.isEnabled());
        }

        beginTest ("a handler built where a destroyed one lived is registered anew and reached");
        {
            // The allocator often gives a new window the memory of the one before it.
            alignas (RecordingOscHandler) unsigned char storage[sizeof (RecordingOscHandler)];
            OSCServer server;

            // Both handlers are built by hand in the same storage, which forces the equal address
            // that an allocator would only give by chance. Their destructors must therefore be
            // called by hand too.
            auto* first = new (storage) RecordingOscHandler ("First", { "/Vg" });
            server.setPortAndAddHandler (first, basePort + 8);
            server.start();
            expect (server.isReady());
            first->~RecordingOscHandler();
            // The old pointer serves only as an address to look up. If the entry outlived its
            // handler, the next one at this address would be taken for already registered.
            expect (! server.holdsHandler (first), "a destroyed handler is no longer held");

            auto* second = new (storage) RecordingOscHandler ("Second", { "/Vg" });
            server.registerHandler (second);
            expect (server.holdsHandler (second));
            sendToPort (basePort + 8, oscpkt::Message ("/Vg/reached").pushInt32 (5));
            expect (second->waitForCount (1), "the new handler is reached");
            expectEquals (second->getAddresses().joinIntoString (" "), juce::String ("/Vg/reached"));

            // The thread has to be stopped before the handler is destroyed, because it may still
            // be dispatching to it.
            server.stop (generousWaitMs);
            second->~RecordingOscHandler();
        }

        beginTest ("a datagram received while no handler is registered is dropped without a log line");
        {
            // Debug output is switched on so that a line about the dropped datagram would have its
            // chance to appear.
            const ScopedOscDebugLevel debug (1);
            OSCServer server;
            server.setPortAndAddHandler (nullptr, basePort + 3);
            server.start();
            expect (server.isReady());

            // Capturing begins only after the start, so the lines about opening the port do not
            // count.
            LogCapture log;
            sendToPort (basePort + 3, oscpkt::Message ("/Vg/nobody"));
            expect (waitUntil ([&] { return server.getIncomingBacklog() == 0; }));
            // Nothing tells when the datagram has been dropped: a line it caused would come
            // within this short look (a slow run only sees less).
            juce::Thread::sleep (200);
            expectEquals (log.getLines().size(), 0, log.getLines().joinIntoString ("|"));
            // Without a handler the server refuses a datagram at the queue and says so with false.
            expect (! server.queueDatagram ("x", 1, "127.0.0.1"));
        }

        beginTest ("LOAD from this machine runs the load test; from elsewhere it is just a message");
        {
            LogCapture log;
            // The handler also takes /LOAD itself, so each request adds one message to the count:
            // ten loaded messages make eleven.
            RecordingOscHandler zx ("LoadTarget", { "/ZX/x", "/LOAD" });
            RunningServer s (basePort + 4, { &zx });

            sendToPort (basePort + 4, loadMessage (10, 0, "/ZX/x/"));
            // The load test logs its line before its own message is dispatched.
            expect (zx.waitForCount (11), zx.getAddresses().joinIntoString (" "));
            juce::Thread::sleep (50); // a message too many would come meanwhile: only a short look

            juce::StringArray expected;
            // The numbers are padded to the width of the highest one, so ten messages run from 01
            // to 10.
            for (int i = 1; i <= 10; ++i)
                expected.add ("/ZX/x/" + juce::String (i).paddedLeft ('0', 2));

            // The request is taken out first, as only the order of the loaded messages matters
            // here. They are not sorted, so they must arrive in the order they were sent.
            auto addresses = zx.getAddresses();
            addresses.removeString ("/LOAD");
            expectEquals (addresses.joinIntoString (" "), expected.joinIntoString (" "));
            expectEquals (zx.count(), 11);
            for (auto& e : zx.getEntries())
                expectEquals (e.source, juce::String ("127.0.0.1"));

            expectEquals (log.countStartingWith ("Took "), 1);
            // Without bundles each message is a packet of its own: ten packets of 52 bytes make
            // 520.
            expect (firstLineStartingWith (log, "Took ").contains (" ms to send 10 messages with a total of 520 bytes")
                    && firstLineStartingWith (log, "Took ").endsWith (" in 10 Packets. \n"), firstLineStartingWith (log, "Took "));

            // With bundles: packed while a bundle is shorter than 1024 bytes (36 of these each).
            log.clear();
            zx.clear();
            auto bundled = loadMessage (100, 0, "/ZX/x/");
            // No loss, and bundling switched on.
            bundled.pushFloat (0.0f).pushBool (true);
            sendToPort (basePort + 4, bundled);
            expect (zx.waitForCount (101), juce::String (zx.count()));
            // With 36 messages to a bundle, a hundred fill two and leave 28 for the third.
            expect (firstLineStartingWith (log, "Took ").contains ("100 messages with a total of 2932 bytes")
                    && firstLineStartingWith (log, "Took ").endsWith (" in 3 Packets. \n"), firstLineStartingWith (log, "Took "));

            // The count is capped at a million; with 100 % loss only the first and last are made.
            log.clear();
            zx.clear();
            auto capped = loadMessage (2000000000, 0, "/ZX/x/");
            // Total loss leaves out all messages between the first and the last, so the highest
            // number can be checked without sending a million datagrams.
            capped.pushFloat (100.0f);
            sendToPort (basePort + 4, capped);
            // The request itself, the first message and the last.
            expect (zx.waitForCount (3), zx.getAddresses().joinIntoString (" "));
            juce::Thread::sleep (50); // a message too many would come meanwhile: only a short look
            expect (zx.getAddresses().contains ("/ZX/x/1000000"), zx.getAddresses().joinIntoString (" "));
            expect (firstLineStartingWith (log, "Took ").contains (" 2 messages "), firstLineStartingWith (log, "Took "));

            // Another machine's LOAD (a foreign address while not debugging) is only dispatched.
            log.clear();
            zx.clear();
            // Only the sender's address differs from the first request, so it alone decides that
            // no load test runs.
            sendToPort (basePort + 4, loadMessage (10, 0, "/ZX/x/"), "127.0.0.2");
            expect (zx.waitForCount (1), "the foreign LOAD is dispatched");
            juce::Thread::sleep (200); // loaded messages would come meanwhile: only a short look
            expectEquals (zx.getAddresses().joinIntoString (" "), juce::String ("/LOAD"));
            expectEquals (zx.getEntries()[0].source, juce::String ("127.0.0.2"));
            expectEquals (log.countStartingWith ("Took "), 0);
        }

        beginTest ("a socket that was shut down is reopened, not polled in a loop");
        {
            LogCapture log;
            RecordingOscHandler h ("Reopen", { "/Vg" });
            RunningServer s (basePort + 7, { &h });

            // Closes the socket under the running thread, as a fault in the system might do.
            s.server.shutDownSocketForTesting();
            // Exactly one line is expected: a thread spinning on the dead socket would log again
            // and again. Readiness is part of the condition because the line may appear before the
            // port is open.
            expect (waitUntil ([&] { return log.countStartingWith ("CRITICAL: Port was closed reopening") == 1
                                            && s.server.isReady(); }), "the server reopens its port");
            expectEquals (s.server.getPort(), basePort + 7);

            sendToPort (basePort + 7, oscpkt::Message ("/Vg/co/afterReopen"));
            expect (h.waitForCount (1), "a datagram after the reopening arrives");
        }

        beginTest ("engine A of the large model forwards every datagram but engine B's to engine B");
        {
            // Engine B is this process's own 127.0.0.1: a forwarded copy comes back from it
            // and, coming from engine B, is not forwarded again.
            ScopedTestDeviceConfig config (16, 24);
            // Has to be set before the server is built, together with the device type that makes
            // this process engine A.
            config.get().setValue ("EngineB_IP", "127.0.0.1");
            OSCServer::setOwnDeviceTypeForTesting (3000);

            {
                RecordingOscHandler h ("EngineA", { "/Vg" });
                RunningServer s (OSCServer::enginePort, { &h });
                expectEquals (s.server.getPort(), 9110);

                sendToPort (9110, oscpkt::Message ("/Vg/co/fromClient"), "127.0.0.3");
                expect (h.waitForCount (2), "the client's datagram and its forwarded copy");
                sendToPort (9110, oscpkt::Message ("/Vg/co/fromEngineB"), "127.0.0.1");
                // Two messages from before and this one. Forwarding it as well would make a
                // fourth, and every copy would cause another.
                expect (h.waitForCount (3), "engine B's datagram");
                juce::Thread::sleep (300); // a copy forwarded again would come meanwhile: only a short look

                juce::StringArray seen;
                for (auto& e : h.getEntries())
                    seen.add (e.address + " " + e.source);
                seen.sort (false);
                expectEquals (seen.joinIntoString (", "),
                              juce::String ("/Vg/co/fromClient 127.0.0.1, /Vg/co/fromClient 127.0.0.3, "
                                            "/Vg/co/fromEngineB 127.0.0.1"));
            }

            // The first server has left its scope by now, so the engine port is free for the next
            // one. This value also stays in force after the block, so later tests do not forward.
            OSCServer::setOwnDeviceTypeForTesting (0);
            {
                // Any other device type: nothing is forwarded.
                RecordingOscHandler h ("NotEngineA", { "/Vg" });
                RunningServer s (OSCServer::enginePort, { &h });
                sendToPort (9110, oscpkt::Message ("/Vg/co/fromClient"), "127.0.0.3");
                expect (h.waitForCount (1), "the client's datagram");
                juce::Thread::sleep (300); // a forwarded copy would come meanwhile: only a short look
                expectEquals (h.count(), 1);
            }
        }

        beginTest ("multicast: joined where it has a route, one rejoin and unicast kept where it has none");
        {
            // This leaves runTest altogether, not just the block, so a block added further down
            // would be skipped outside the namespace too.
            if (! isLoopbackOnlyNamespace())
            {
                logMessage ("Skipped: routes are changed only inside the loopback-only test namespace");
                return;
            }

            auto* settings = getAppSettings();
            // Remembers whether the setting existed at all, since an absent setting has to be
            // removed again and not written back as a value.
            const bool hadSetting = settings->containsKey ("JoinMulticasts");
            const auto previous = settings->getValue ("JoinMulticasts");
            settings->setValue ("JoinMulticasts", true);

            {
                // No multicast route in the namespace: the join fails.
                LogCapture log;
                RecordingOscHandler h ("NoRoute", { "/Vg" });
                RunningServer s (basePort + 5, { &h });

                // Two failures are the first attempt and the single rejoin. Both have happened by
                // the time the server is built, so nothing has to be awaited.
                expectEquals (log.countStartingWith ("CRITICAL: Multicast join failed"), 2);
                expectEquals (log.countStartingWith ("CRITICAL: Multicast join given up, receiving unicast only on port "), 1);
                expect (s.server.isReady());

                // Losing multicast must not cost the socket: direct datagrams still arrive.
                sendToPort (basePort + 5, oscpkt::Message ("/Vg/co/unicast"));
                expect (h.waitForCount (1));
            }

            {
                // The engine's port never joins.
                LogCapture log;
                RecordingOscHandler h ("EnginePort", { "/Vg" });
                RunningServer s (OSCServer::enginePort, { &h });
                expectEquals (log.countContaining ("Multicast"), 0);
                // Asking for it directly is refused as well, even with the setting switched on.
                expect (! s.server.joinMulticastGroup());
            }

            // The loopback device needs both the multicast flag and a route for the multicast
            // range before a join can succeed. The server below must therefore be built after
            // these two commands.
            expect (runCommand ({ "ip", "link", "set", "lo", "multicast", "on" }));
            expect (runCommand ({ "ip", "route", "add", "224.0.0.0/4", "dev", "lo" }));

            {
                LogCapture log;
                RecordingOscHandler h ("Route", { "/Vg" });
                RunningServer s (basePort + 6, { &h });
                expectEquals (log.countContaining ("Multicast"), 0);
                expect (s.server.joinMulticastGroup());

                sendToPort (basePort + 6, oscpkt::Message ("/Vg/co/unicast"));
                expect (h.waitForCount (1));
            }

            // Undone in reverse order once the server is gone. The results are not checked, as
            // this is only tidying up.
            runCommand ({ "ip", "route", "del", "224.0.0.0/4", "dev", "lo" });
            runCommand ({ "ip", "link", "set", "lo", "multicast", "off" });

            if (hadSetting)
                settings->setValue ("JoinMulticasts", previous);
            else
                settings->removeValue ("JoinMulticasts");

            // Writes the restored state out, so the value used by the test does not stay in the
            // settings file.
            settings->saveIfNeeded();
        }
    }
};

static OSCServerTests oscServerTests;
