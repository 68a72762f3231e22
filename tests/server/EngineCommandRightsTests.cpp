/*
 * Checks which engine commands a sender may give. Most scenarios call isEngineCommandAllowed
 * directly with a kind of command, a message, a source and a client list filled with made-up
 * records. Two others start a whole engine and send it datagrams through a LoopbackPeer, because
 * there the records come from the traffic itself and more than one thread handles it. Log lines
 * are the main evidence: a refusal leaves a warning, and the engine's progress leaves lines of its
 * own. A LogCapture therefore has to exist before the message whose lines it is to count.
 */
#include "EngineClientsTestSupport.h"
#include "engine/EngineTestSupport.h"
#include "server/ClientIdentity.h"
#include "server/EngineCommandRights.h"

namespace
{
    // The identifier goes last, where the engine's clients put it. With null the message ends in
    // the text "Show", which differs from the identifier "show" used below only in its case, so
    // the two must stay distinct.
    oscpkt::Message commandFrom (const char* clientId)
    {
        oscpkt::Message message ("/VORNAgorvel/control/presetDelete");
        message.pushBool (true).pushStr ("Show");
        if (clientId != nullptr)
            message.pushStr (clientId);
        return message;
    }

    oscpkt::Message offlineEditorStart (const juce::String& id)
    {
        oscpkt::Message m ("/Vg/co/OfflineEditor");
        m.pushInt32 (3000).pushInt32 (16).pushInt32 (2).pushBool (true).pushInt32 (128).pushStr (id.toStdString());
        return m;
    }

    // The port is the same for every record, so that only address, identifier and mode can make a
    // difference to the outcome.
    std::shared_ptr<RscOSCDevice> recordAt (const char* address, const char* id, int mode)
    {
        auto record = std::make_shared<RscOSCDevice> (juce::IPAddress (address), 9111, id, "vorna:app", nullptr);
        record->setUserMode (mode, mode);
        return record;
    }
}

class EngineCommandRightsTests : public juce::UnitTest
{
public:
    EngineCommandRightsTests() : juce::UnitTest ("EngineCommandRights", "server") {}

    void runTest() override
    {
        beginTest ("The local application is a source on this computer whose record, if any, is here too");
        {
            // Fixes what counts as this computer, whatever machine runs the test. Declared before
            // the engine's client list, so it stays in force until that list is gone.
            ScopedOwnAddresses own (juce::Array<juce::IPAddress> { juce::IPAddress ("192.168.1.5") });
            EngineClients engine;
            engine.list.addDevice (recordAt ("192.168.1.20", "ab12", 0));  // another computer, listed
            engine.list.addDevice (recordAt ("127.0.0.1", "win1", 20));    // a window here, Personal mode
            engine.list.addDevice (recordAt ("127.0.0.2", "show", 30));    // another computer in Show mode
            engine.list.addDevice (recordAt ("127.0.0.3", "admn", 40));    // another computer in Admin mode
            engine.list.addWaitingDevice (recordAt ("127.0.0.4", "wait", 90)); // waiting: no mode counts

            // A null clientId stands for a message without an identifier.
            struct Case { EngineCommandKind kind; const char* clientId; const char* source; bool allowed; };
            using K = EngineCommandKind;
            const Case cases[] = {
                { K::anySender, "ab12", "192.168.1.20", true },
                { K::anySender, nullptr, "10.0.0.7", true },
                { K::changing, nullptr, "127.0.0.1", true },
                { K::changing, nullptr, "local", true },
                { K::changing, nullptr, "127.0.0.1:9111", true },
                { K::changing, nullptr, "192.168.1.5", true },     // an own address
                { K::changing, "zz99", "127.0.0.1", true },        // an identifier nobody holds yet
                { K::changing, "win1", "127.0.0.1", true },        // a window in mode 20 starts the demo
                { K::localOnly, "win1", "127.0.0.1", true },
                { K::changing, "win1", "127.0.0.2", false },       // the window's identifier from elsewhere
                { K::changing, nullptr, "", false },               // what cannot be read is remote
                { K::changing, nullptr, "host.example", false },
                { K::changing, nullptr, "192.168.1.20", false },
                { K::changing, "zz99", "192.168.1.20", false },
                { K::changing, nullptr, "127.0.0.2", false },
                { K::changing, "ab12", "127.0.0.1", false },       // a copy made here keeps the remote rights
                { K::changing, "ab12", "192.168.1.20", false },
                { K::changing, "wait", "127.0.0.1", false },       // a waiting record also names its computer
                { K::changing, "show", "127.0.0.2", true },        // Show mode changes shows
                { K::admin, "show", "127.0.0.2", false },
                { K::admin, "admn", "127.0.0.3", true },
                { K::admin, "admn", "127.0.0.2", false },          // the Admin's identifier from elsewhere
                { K::changing, "show", "127.0.0.3", false },
                { K::admin, nullptr, "127.0.0.1", true },
                { K::localOnly, "admn", "127.0.0.3", false },
                { K::localOnly, "show", "127.0.0.1", false },
                { K::localOnly, nullptr, "10.0.0.7", false },
            };

            for (const auto& c : cases)
            {
                const auto what = juce::String ((int) c.kind) + " " + (c.clientId != nullptr ? c.clientId : "-") + " "
                                  + c.source;
                // A new capture for each case, so that the count below starts from zero and a
                // refusal has to log exactly one line.
                LogCapture log;
                expect (isEngineCommandAllowed (c.kind, commandFrom (c.clientId), c.source, &engine.list) == c.allowed,
                        what);
                expectEquals (log.countStartingWith ("Warning: Refused /VORNAgorvel/control/presetDelete from "),
                              c.allowed ? 0 : 1, what);
            }
        }

        beginTest ("The offline editor starts from a new window every time, whichever thread sees it first");
        {
            // The engine's command handler and the client list get the datagram on two
            // threads; the list may already hold its new record of the window when the
            // command is judged.
            EngineFixture fixture (2, 4);
            fixture.engine->setShowLoaded (true);
            fixture.engine->start();
            auto& list = *fixture.engine->getDeviceList();
            LoopbackPeer window ("127.0.0.1", 10800);
            const int enginePort = getEnginePort();

            // Which thread is first varies from run to run, so one try could pass by luck; fifty
            // make it likely that both orders occur.
            for (int attempt = 0; attempt < 50; ++attempt)
            {
                // Attempt 7 gives "w007": four characters, and an identifier the engine has not
                // met in an earlier attempt.
                const auto id = "w" + juce::String (attempt).paddedLeft ('0', 3);
                LogCapture log;
                expect (window.send (enginePort, offlineEditorStart (id)));

                expect (waitUntil ([&] { return log.countStartingWith ("CRITICAL: OfflineEditor Started") == 1; }),
                        "started on attempt " + juce::String (attempt));
                // Looked at after the start was seen, so a command that was both refused and
                // started does not pass.
                expectEquals (log.countStartingWith ("Warning: Refused"), 0, id);
                // The number 16 cannot be left over: the fixture has 2 mixes, and the attempt
                // before this one ended by waiting for 0.
                expect (waitUntil ([&] { return list.getNumCachedAnnouncements() == 16; }),
                        "16 mixes announced on attempt " + juce::String (attempt) + ": "
                            + juce::String (list.getNumCachedAnnouncements()));

                // Stopped, and announced as stopped (the next message of any client hands the
                // change of the mixes to the list), so that the next try starts from nothing.
                oscpkt::Message stop ("/Vg/co/stopOfflineEditor");
                stop.pushStr (id.toStdString());
                expect (window.send (enginePort, stop));
                // The ping may only follow once the stop is done. Handled earlier, it would find
                // no change to hand over, and the wait for 0 announcements could run out.
                expect (waitUntil ([&] { return log.countStartingWith ("CRITICAL: OfflineEditor Stopped") == 1; }), id);

                oscpkt::Message ping ("/Vg/Ping");
                ping.pushInt32 (window.getPort()).pushInt32 (attempt).pushStr (id.toStdString());
                expect (window.send (enginePort, ping));
                expect (waitUntil ([&] { return list.getNumCachedAnnouncements() == 0; }), id);
            }

            // Stopped here, while the window and the fixture that the engine works with both still
            // exist.
            fixture.engine->stop();
        }

        beginTest ("A window in the default Personal mode starts the demo: the engine commands after its connect");
        {
            EngineFixture fixture (2, 4);
            fixture.engine->setShowLoaded (true);
            fixture.engine->start();
            auto& list = *fixture.engine->getDeviceList();
            LoopbackPeer window ("127.0.0.1", 10810);
            const int enginePort = getEnginePort();
            const juce::String id ("dm20");

            oscpkt::Message connect ("/VORNAgorvel/control/ConnectRequest");
            connect.pushInt32 (window.getPort()).pushInt32 (50612).pushInt32 (20).pushStr ("Linux").pushStr ("dm20");
            expect (window.send (enginePort, connect));
            // The commands below have to meet a listed record in mode 20. Sent sooner, they could
            // be judged as coming from an identifier nobody holds, which is allowed from this
            // computer and would prove nothing about the mode.
            expect (waitUntil ([&] { auto r = list.getDevice (id); return r != nullptr && r->getUserMode() == 20; }));

            // Begins after the start and the connect, so that lines the engine logged while
            // starting up are not taken for the effect of the counts.
            LogCapture log;
            // Takes the message by value, so the identifier is added to a copy and the message
            // passed in stays as it was.
            const auto withId = [&] (oscpkt::Message m) { m.pushStr (id.toStdString()); return m; };
            oscpkt::Message counts ("/VORNAgorvel/control/AjustInputsUsers");
            counts.pushInt32 (24).pushInt32 (1);
            expect (window.send (enginePort, withId (counts)));
            expect (waitUntil ([&] { return log.countStartingWith ("DEBUG: Initializing HRTF list") >= 1; }),
                    "the counts re-initialise the engine");

            oscpkt::Message select ("/VORNAgorvel/control/presetSelect");
            select.pushStr ("ZuduDi.xml");
            oscpkt::Message files ("/VORNAgorvel/convolver/switchPlaybackFiles");
            files.pushStr ("ZuduDi");
            oscpkt::Message playback ("/VORNAgorvel/convolver/startPlayback");
            playback.pushBool (true);
            oscpkt::Message convolver ("/VORNAgorvel/convolver/startConvolver");
            convolver.pushBool (true);

            for (auto* m : { &select, &files, &playback, &convolver })
                expect (window.send (enginePort, withId (*m)));

            // At least one and not exactly one, since the text is only a prefix: a line with 50
            // would match it as well as one with 5.
            expect (waitUntil ([&] { return log.countStartingWith ("INFO: Progress: 5") >= 1; }),
                    "the show load began");
            // The load can begin before the last commands have been judged, so their refusals get
            // time to appear before the count is taken.
            window.settle (500);
            expectEquals (log.countStartingWith ("Warning: Refused"), 0);

            fixture.engine->stop();
        }

        beginTest ("Without a device list a loopback message still counts as the local application");
        {
            // With no list there is no record to look up, so the source alone decides. The same
            // identifier from the same address is refused in the first scenario, where its record
            // is on another computer.
            expect (isEngineCommandAllowed (EngineCommandKind::changing, commandFrom ("ab12"), "127.0.0.1", nullptr));
            expect (! isEngineCommandAllowed (EngineCommandKind::changing, commandFrom ("ab12"), "192.168.1.20", nullptr));
        }

        beginTest ("Work done on a client's behalf is judged by the rights captured when it asked");
        {
            EngineClients engine;
            // This record is local and has mode 90, so it would let through the cases expected to
            // be refused if the list were asked in place of the captured rights.
            engine.list.addDevice (recordAt ("127.0.0.1", "ab12", 90)); // whatever holds the identifier now

            struct Case { const char* id; int mode; bool local; EngineCommandKind kind; bool allowed; };
            using K = EngineCommandKind;
            // The limits are the same as for a direct sender: a captured mode 30 may change but
            // not administer, and 20 may not change. A captured local application passes even with
            // mode 0.
            const Case cases[] = {
                { "ab12", 30, false, K::changing, true },
                { "ab12", 30, false, K::admin, false },
                { "ab12", 30, false, K::localOnly, false },
                { "ab12", 20, false, K::changing, false },
                { "ab12", 0, true, K::localOnly, true },
                { "", 0, true, K::changing, true },
            };

            for (const auto& c : cases)
            {
                ClientIdentity::DelegatedRights rights;
                rights.clientId = c.id;
                rights.mode = c.mode;
                rights.localApplication = c.local;

                // The rights travel as text in the place of the source address, so they reach the
                // check through the same parameter. Reading them back first shows that mode, place
                // and identifier all survive the trip.
                const auto source = ClientIdentity::makeDelegatedSource (rights);
                ClientIdentity::DelegatedRights read;
                expect (ClientIdentity::parseDelegatedSource (source, read), source);
                expect (read.clientId == rights.clientId && read.mode == rights.mode
                        && read.localApplication == rights.localApplication, source);

                LogCapture log;
                expect (isEngineCommandAllowed (c.kind, commandFrom (c.id), source, &engine.list) == c.allowed, source);
                // Code that expects an address here gets the unreadable one, which the first
                // scenario shows to be treated as remote.
                expect (ClientIdentity::parseSourceAddress (source) == ClientIdentity::unreadableAddress(), source);
            }

            // Each text breaks the form in one way: nothing after the prefix, a mode that is no
            // number, an unknown word for the place, the place and identifier left out, and a
            // plain address without the prefix.
            for (auto* text : { "onbehalf:", "onbehalf:x:remote:ab12", "onbehalf:30:elsewhere:ab12", "onbehalf:30",
                                "127.0.0.1" })
                expect (! ClientIdentity::isDelegatedSource (text), text);
        }
    }
};

static EngineCommandRightsTests engineCommandRightsTests;
