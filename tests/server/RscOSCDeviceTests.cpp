/*
 * Drives peer records through real UDP sockets on this machine and checks what they send, refuse,
 * store and log. Where traffic is expected, a UdpTestReceiver is opened first and the decoded
 * messages are then waited for. Timeouts are reached by pushing the VornaTime test clock forward,
 * not by sleeping. A command that is put off goes through SendMessages, the record's own timer and
 * DeviceCheck to the engine's receive port. The clock offset is shared by the whole process and is
 * not taken back here, so ages count from when a record was built or last seen.
 */
#include "ServerTestSupport.h"
#include "messaging/VornaTime.h"

namespace
{
    // Moves add up: a step of timeout - 500 followed by one of 500 reaches the full timeout. The
    // value of the read that follows is dropped; only its effect inside VornaTime matters.
    void advance (juce::uint32 ms)
    {
        VornaTime::advanceForTesting (ms);
        VornaTime::getMillisecondCounter();
    }
}

class RscOSCDeviceTests : public juce::UnitTest
{
public:
    RscOSCDeviceTests() : juce::UnitTest ("RscOSCDevice", "server") {}

    void runTest() override
    {
        beginTest ("a record built with port 0 replies to 9111");
        {
            UdpTestReceiver receiver (9111);
            // Makes sure the receiver really got the port it asked for; otherwise the wait below
            // would fail for a reason that has nothing to do with the record.
            expectEquals (receiver.getPort(), 9111);
            RscOSCDevice peer (juce::IPAddress::local(), 0, "ab12", "vorna:app", nullptr);
            expectEquals (peer.getPort(), 9111);
            peer.sendError ("boom");

            const auto got = waitForMessages (receiver, 1);
            expect (findAddress (got, "/VORNAapp/error") != nullptr);
        }

        beginTest ("setPort keeps 1..65499 and dismisses the rest with a log line");
        {
            RscOSCDevice peer (juce::IPAddress::local(), 10400, "ab12", "vorna:app", nullptr);
            struct Case { int port; int expected; bool logged; };
            // All cases act on one record, so their order matters: a dismissed port leaves the one
            // before it. 65500 leaves 10400, 65499 is taken, 0 and -3 leave 65499, and 1 is taken.
            const Case cases[] = { { 65500, 10400, true }, { 65499, 65499, false }, { 0, 65499, true },
                                   { -3, 65499, true }, { 1, 1, false } };

            for (auto& c : cases)
            {
                // A new capture for each case keeps the dismissal lines of earlier ports out of
                // this count.
                LogCapture log;
                peer.setPort (c.port);
                expectEquals (peer.getPort(), c.expected, juce::String (c.port));
                expectEquals (log.countStartingWith ("DEBUG: Dismissing strange port: " + juce::String (c.port)),
                              c.logged ? 1 : 0);
            }
        }

        beginTest ("a port outside 1..65500 sends nothing");
        {
            // The port comes in through the constructor because setPort would dismiss it and leave
            // the record with a usable one.
            RscOSCDevice peer (juce::IPAddress::local(), 65501, "ab12", "vorna:app", nullptr);
            // The last argument forces the send, so this shows that the port check wins even over
            // a forced send.
            expect (! peer.sendMessage (oscpkt::Message ("/x"), false, true));
            expect (! peer.sendMessages ({ oscpkt::Message ("/x") }, false, true, 0));
        }

        beginTest ("versions and client types");
        {
            RscOSCDevice peer (juce::IPAddress::local(), 10400, "ab12", "VORNAgorvelGUI", nullptr);
            // 100000 is the highest version kept as given; 100001 is stored as 20200.
            for (auto [given, stored] : { std::pair { 100001, 20200 }, std::pair { 100000, 100000 }, std::pair { 20202, 20202 } })
            {
                peer.setVersion (given);
                expectEquals (peer.getVersion(), stored);
            }

            // Updates are switched off first so that a later "on" can only come from the client
            // type. VORNAgorvelGUI leaves them off and VORNA:APP turns them on, although it is
            // written in capitals; the stored text keeps its case.
            peer.setWantsUpdates (false);
            peer.setClientType ("VORNAgorvelGUI");
            expectEquals (peer.getClientType(), juce::String ("VORNAgorvelGUI"));
            expect (! peer.wantsUpdates());

            peer.setClientType ("VORNA:APP");
            expectEquals (peer.getClientType(), juce::String ("VORNA:APP"));
            expect (peer.wantsUpdates());

            // Both values are read after the type has changed as well, so 30000 ms and 60000 ms
            // are what the record holds after the two calls together.
            peer.setShortTimeouts();
            peer.setClientType ("vorna:quasel");
            expect (! peer.wantsUpdates());
            expectEquals ((int) peer.getTimeoutMs(), 30000);
            expectEquals ((int) peer.getRemoveAfterMs(), 60000);
        }

        beginTest ("a peer at 127.0.0.1 never times out; others time out and become deletable on time");
        {
            RscOSCDevice local (juce::IPAddress::local(), 10400, "lo01", "vorna:app", nullptr);
            RscOSCDevice remote (juce::IPAddress ("127.0.0.2"), 10400, "re01", "vorna:app", nullptr);
            RscOSCDevice named (juce::IPAddress ("127.0.0.2"), 10400, "local", "vorna:app", nullptr);

            // Real time passes as well while the test runs, so each "not yet" keeps a margin.
            advance (remote.getTimeoutMs() - 500);
            expect (! remote.hasTimedOut());
            // The two steps add up to the whole timeout, and real time only adds to that, so this
            // check cannot come too early.
            advance (500);
            expect (remote.hasTimedOut());
            expect (remote.getDescription().endsWith (" TIMEOUT!"));
            expect (! local.hasTimedOut());

            // The clock stands at the timeout, so this step ends 500 ms before removal and the
            // next one 1 ms past it. With a timeout of 30000 and removal at 60000 the steps would
            // end at 59500 and 60001.
            advance (remote.getRemoveAfterMs() - remote.getTimeoutMs() - 500);
            expect (! remote.isReadyForDeletion());
            advance (501);
            expect (remote.isReadyForDeletion());
            // As old as the remote record and at the same address, yet kept because of its name.
            expect (! named.isReadyForDeletion());
            // One rule for a client of this computer: it neither times out nor is deleted.
            expect (! local.isReadyForDeletion());
            // The age stays as it was; switching the timeout off is enough to take back the
            // permission to delete.
            remote.setTimeoutEnabled (false);
            expect (! remote.isReadyForDeletion());

            remote.markSeen();
            expect (! remote.hasTimedOut());
        }

        beginTest ("sending to a timed-out peer: refused unless forced, logged unless it is an announcement");
        {
            // Nothing listens on this port in the block: a true result below says that the message
            // was sent, not that somebody received it.
            RscOSCDevice peer (juce::IPAddress ("127.0.0.2"), 10499, "ab12", "vorna:app", nullptr);
            advance (peer.getTimeoutMs());

            LogCapture log;
            expect (! peer.sendMessage (oscpkt::Message ("/x/normal"), false, false));
            expect (! peer.sendMessages ({ oscpkt::Message ("/x/normal") }, false, false, 0));
            // Counts every line, so a refusal must be completely silent; only forced sends write
            // to the log.
            expectEquals (log.getLines().size(), 0);

            expect (peer.sendMessage (oscpkt::Message ("/x/normal"), false, true));
            expectEquals (log.countStartingWith ("DEBUG: Sending /x/normal though timed out, but forced send to vorna:app"), 1);
            expect (peer.sendMessage (oscpkt::Message ("/VORNAapp/control/UserInfo"), false, true));
            // The line about /x/normal is still in this capture, so the count looks for the
            // address instead of expecting an empty log.
            expectEquals (log.countContaining ("/VORNAapp/control/UserInfo"), 0);
            expect (peer.sendMessages ({ oscpkt::Message ("/x/normal") }, false, true, 0));
            expectEquals (log.countStartingWith ("DEBUG: Sending bunch of messages though timed out to "), 1);
        }

        beginTest ("a local app first seen at 127.0.0.1 keeps that address; real moves are counted");
        {
            RscOSCDevice peer (juce::IPAddress::local(), 10400, "ab12", "vorna:app", nullptr);
            // The new address is ignored altogether: it is neither stored nor counted as a change.
            peer.setIpAddress (juce::IPAddress ("198.51.100.1"), true);
            expectEquals (peer.getIpAddress().toString(), juce::String ("127.0.0.1"));
            expectEquals (peer.getAddressChangeCount(), 0);

            RscOSCDevice moving (juce::IPAddress ("127.0.0.2"), 10400, "cd34", "vorna:app", nullptr);
            // The flag decides whether a move is counted. Going from .2 to .3 counts once, the
            // repeated .3 is no move, and .4 is stored but not counted because the flag is false,
            // which leaves a count of 1.
            moving.setIpAddress (juce::IPAddress ("127.0.0.3"), true);
            moving.setIpAddress (juce::IPAddress ("127.0.0.3"), true);
            moving.setIpAddress (juce::IPAddress ("127.0.0.4"), false);
            expectEquals (moving.getAddressChangeCount(), 1);
            expectEquals (moving.getIpAddress().toString(), juce::String ("127.0.0.4"));
        }

        beginTest ("user binding, user mode and description");
        {
            EngineMix engine (4, 2, 64);
            RscOSCDevice peer (juce::IPAddress::local(), 10400, "ab12", "vorna:app", nullptr);
            expect (peer.getDescription().startsWith ("vorna:app, V0, ab12, 127.0.0.1:10400, *NO USER*, Mode: "));

            LogCapture log;
            peer.setUser (&engine.mix (1));
            // A new record starts at mode 0 with a limit of 1000, which is why both old values
            // appear in the expected line.
            peer.setUserMode (40, 40);
            expectEquals (log.countStartingWith ("INFO: Device changed usermode from 0 to 40 with Limit from 1000 to 40  "), 1);
            peer.setUser (&engine.mix (2));
            // The capture also covers the first setUser call, so binding a user and then replacing
            // it gives one such line in total, not two.
            expectEquals (log.countStartingWith ("INFO: Device changed user: "), 1);
            expect (peer.getDescription().contains (", Mix 2, Mode: "));
            expect (peer.getDescription().contains ("(40), LastMessage: "));

            juce::XmlElement info ("Device");
            peer.setOsName ("Windows");
            peer.writeInfoToXml (info);
            expectEquals (info.getStringAttribute ("UID"), juce::String ("ab12"));
            // Output holds the number of the bound mix, here 2 after the second setUser.
            expectEquals (info.getIntAttribute ("Output"), 2);
            expectEquals (info.getStringAttribute ("OS"), juce::String ("Windows"));
            expectEquals (info.getStringAttribute ("TimedOut"), juce::String ("0"));

            // The addressed user of a short per-user message is the mix it names.
            peer.setUserList (&engine.users);
            // Without a message the bound user is the answer. A message to mix 1 gives mix 1
            // although the record is bound to mix 2, and number 7, which does not exist among two
            // mixes, gives null instead of falling back to the bound user.
            expect (peer.getAddressedUser (nullptr) == &engine.mix (2));
            const oscpkt::Message toMix1 ("/Vg/ui/1/gaindB");
            expect (peer.getAddressedUser (&toMix1) == &engine.mix (1));
            const oscpkt::Message toNone ("/Vg/ui/7/gaindB");
            expect (peer.getAddressedUser (&toNone) == nullptr);
        }

        beginTest ("meters go to applications with a user that want them, second message first");
        {
            UdpTestReceiver receiver (10440);
            EngineMix engine (2, 1, 64);
            auto app = makePeer (receiver, engine, 1);
            // Mix 0 means no user. This record aims at the same receiver, so a meter sent by it
            // would show up in the count of 2 below.
            auto unbound = makePeer (receiver, engine, 0, "cd34");

            expect (! unbound->sendMeters (oscpkt::Message ("/m/out"), oscpkt::Message ("/m/in")));
            app->setWantsUpdates (false);
            expect (! app->sendMeters (oscpkt::Message ("/m/out"), oscpkt::Message ("/m/in")));
            app->setWantsUpdates (true);
            expect (app->sendMeters (oscpkt::Message ("/m/out"), oscpkt::Message ("/m/in")));

            const auto got = waitForMessages (receiver, 2);
            expectEquals ((int) got.size(), 2);
            // A failed expectation does not end the test, so the indexing needs its own guard.
            if (got.size() == 2)
            {
                expectEquals (juce::String (got[0].addressPattern()), juce::String ("/m/in"));
                expectEquals (juce::String (got[1].addressPattern()), juce::String ("/m/out"));
            }
        }

        beginTest ("a deferred command is re-sent to the engine only while the mix is below its channel limit");
        {
            UdpTestReceiver engineSocket (RscOSCDevice::engineReceivePort);
            // The record sends its retries to this fixed port, so the test can see them only if
            // the receiver owns it.
            expectEquals (engineSocket.getPort(), RscOSCDevice::engineReceivePort);

            // All four inputs are listed in the mix. A limit of 8 leaves room for the command,
            // while a limit of 4 is already used up.
            for (auto [limit, resent] : { std::pair { 8, true }, std::pair { 4, false } })
            {
                EngineMix engine (4, 1, limit);
                auto peer = std::make_unique<RscOSCDevice> (juce::IPAddress::local(), 10499, "ab12", "vorna:app",
                                                            &engine.mix (1));
                peer->setUserList (&engine.users);
                // The socket lives across both rounds and keeps what it received, so the second
                // round starts with the message of the first. Only the difference to this count
                // belongs to the round.
                const auto before = decodeAll (engineSocket).size();

                LogCapture log;
                // Mix 1 and channel 2 become /Vg/ui/1/ch/2/visible.
                const auto command = makeChannelVisibleMessage (1, 2, true);
                peer->SendMessages (1, command);
                expectEquals (log.countStartingWith ("INFO: I will retry command in two seconds: /Vg/ui/1/ch/2/visible"), 1);
                expect (peer->isTimerRunning());
                expectEquals (peer->getTimerInterval(), 2000);

                peer->DeviceCheck(); // what the timer does two seconds later
                expect (! peer->isTimerRunning());

                // An expected message can be waited for, but its absence can only be checked after
                // a pause.
                const auto after = resent ? waitForMessages (engineSocket, before + 1) : settleAndDecode (engineSocket);
                expectEquals ((int) (after.size() - before), resent ? 1 : 0);
                if (resent && after.size() > before)
                    expectEquals (juce::String (after.back().addressPattern()), juce::String ("/Vg/ui/1/ch/2/visible"));

                // The queue was emptied either way.
                peer->DeviceCheck();
                expectEquals ((int) settleAndDecode (engineSocket).size(), (int) after.size());
            }
        }

        beginTest ("the record's timer re-sends a deferred command by itself two seconds later");
        {
            // The receiver of the block above was destroyed at its closing brace, which frees the
            // same port for this one.
            UdpTestReceiver engineSocket (RscOSCDevice::engineReceivePort);
            EngineMix engine (4, 1, 8);
            RscOSCDevice peer (juce::IPAddress::local(), 10499, "ab12", "vorna:app", &engine.mix (1));
            peer.setUserList (&engine.users);

            // The record's retry is a framework timer, which runs on real time only.
            const auto start = juce::Time::getMillisecondCounter();
            peer.SendMessages (1, makeChannelVisibleMessage (1, 3, true));
            expect (waitUntil ([&] { return decodeAll (engineSocket).size() == 1; }), "the retried command");
            const auto got = decodeAll (engineSocket);
            // Not at once, but the framework's timer may fire a few hundred milliseconds early:
            // its thread counts the time it waited before the timer started against it (up
            // to 300 ms while the message thread is busy, more on a loaded machine; seen: 1789).
            expect (juce::Time::getMillisecondCounter() - start >= 1000,
                    juce::String ((int) (juce::Time::getMillisecondCounter() - start)) + " "
                        + (got.empty() ? juce::String() : juce::String (got[0].addressPattern())));
            // The timer stops after one run; if it went on, DeviceCheck would be called again
            // every two seconds.
            expect (! peer.isTimerRunning());
        }

        beginTest ("the retry line masks passwords");
        {
            RscOSCDevice peer (juce::IPAddress::local(), 10499, "ab12", "vorna:app", nullptr);
            oscpkt::Message switchUser ("/VORNAgorvel/control/SwitchUser");
            switchUser.pushInt32 (1).pushStr ("secret99");
            LogCapture log;
            peer.SendMessages (1, switchUser);
            expectEquals (log.countContaining ("secret99"), 0);
            // Without this check the one above would also pass if nothing had been logged at all.
            expectEquals (log.countStartingWith ("INFO: I will retry command in two seconds: "), 1);
            // Only the log line matters here, so the pending retry is cancelled before the record
            // goes out of scope.
            peer.stopTimer();
        }
    }
};

// Constructing a juce::UnitTest adds it to the global list that the test runner goes through, so
// this object has to exist for the tests to run.
static RscOSCDeviceTests rscOSCDeviceTests;
