/*
 * Checks the commands that travel with a preset select as extra text options and are carried out
 * after the load. The first test drives a running engine from loopback peers and reads the outcome
 * mainly from captured log lines. It has to keep a strict order: hold the load/save pool, queue
 * the load, let the requester disconnect, and only then free the pool. The second test calls
 * makePostLoadCommands directly, with no engine, and looks at the messages it builds.
 */
#include "ShowTestSupport.h"
#include "TestHelpers.h"
#include "engine/PostLoadCommands.h"
#include "messaging/DataFolders.h"
#include "messaging/OscMessageHandler.h"
#include "messaging/OscMessageText.h"
#include "server/EngineClientsTestSupport.h"

namespace
{
    // The message comes in by value, so the caller's own copy stays without an identifier. The
    // identifier has to be the last argument, because getTrailingIdArgument looks for it there.
    oscpkt::Message withSenderId (oscpkt::Message m, const juce::String& id)
    {
        m.pushStr (id.toStdString());
        return m;
    }

    // Each option becomes a string argument of its own between the name and the identifier. The
    // select with three options below therefore carries five strings.
    oscpkt::Message presetSelectMessage (const juce::String& name, const juce::StringArray& options, const juce::String& id)
    {
        oscpkt::Message m ("/VORNAgorvel/control/presetSelect");
        m.pushStr (name.toStdString());
        for (auto& option : options)
            m.pushStr (option.toStdString());
        return withSenderId (m, id);
    }

    // Holds the engine's load/save pool until released, so that a queued load runs only then.
    struct PoolBlocker : public VornaPoolJob
    {
        PoolBlocker() : VornaPoolJob ("blocker") {}
        // Signals started before it waits, so the test can tell that the job is really running and
        // not merely queued. The wait has a time limit, so a test that never signals release does
        // not hold the pool for good.
        JobStatus runJob() override { started.signal(); release.wait (generousWaitMs); return jobHasFinished; }
        juce::WaitableEvent started, release;
    };
}

class PostLoadCommandsTests : public juce::UnitTest
{
public:
    PostLoadCommandsTests() : juce::UnitTest ("PostLoadCommands", "engine") {}

    void runTest() override
    {
        beginTest ("Commands after a load run with the rights the requester held, also once it has gone");
        {
            EngineFixture fixture (2, 4);
            auto& engine = *fixture.engine;
            engine.setShowLoaded (true);
            engine.start();
            auto& list = *engine.getDeviceList();
            list.setEnforcesPasswords (true); // a unit's engine: it serves other computers
            const int port = getEnginePort();

            const auto show = getPresetsFolder().getChildFile ("Stage.VORNAshow");
            // The select further down needs a real show to load, so the engine's own state is
            // written out as one. The file goes into the presets folder, not a temporary one, and
            // is deleted at the end of the test.
            expect (BinauralMonitor::writeShowFile (showText (engine).get(), show, true, nullptr, nullptr));

            // A client of another computer in Show mode.
            LoopbackPeer remote ("127.0.0.2", 10820);
            oscpkt::Message connect ("/VORNAgorvel/control/ConnectRequest");
            connect.pushInt32 (remote.getPort()).pushInt32 (50612).pushInt32 (30).pushStr ("Linux");
            expect (remote.send (port, withSenderId (connect, "rm30")));
            oscpkt::Message switchUser ("/VORNAgorvel/control/SwitchUser");
            switchUser.pushInt32 (1).pushStr ("").pushInt32 (30);
            expect (remote.send (port, withSenderId (switchUser, "rm30")));
            // The messages are handled by the running engine, so the test has to wait for their
            // effect. A select sent earlier could be judged by other rights than those of Show
            // mode.
            expect (waitUntil ([&] { auto r = list.getDevice ("rm30"); return r != nullptr && r->getUserMode() == 30; }),
                    "the remote client is listed in Show mode");

            auto* blocker = new PoolBlocker();
            // The pool takes over the job made with new, so blocker is not used again once release
            // has been signalled and the job can finish.
            engine.getLoadSavePool().addJob (blocker, true);
            expect (blocker->started.wait (generousWaitMs), "the blocker holds the pool");

            LogCapture log;
            // One command for each outcome: setPW is dropped, UnitsTests is refused, and
            // meterUpdateRate runs. The value 60 comes back in the log line that proves it ran.
            const juce::StringArray options { "OSC_POST_SEND:/Vg/co/setPW s SHOW s stolen",
                                              "OSC_POST_SEND:/Vg/co/UnitsTests",
                                              "OSC_POST_SEND:/VORNAgorvel/control/meterUpdateRate i 60" };
            expect (remote.send (port, presetSelectMessage ("Stage.VORNAshow", options, "rm30")));
            // The blocker counts as one job, so two means that the select was handled and its load
            // is waiting behind it.
            expect (waitUntil ([&] { return engine.getLoadSavePool().getNumJobs() >= 2; }), "the load is queued");

            // The client is gone before its load runs.
            expect (remote.send (port, withSenderId (oscpkt::Message ("/VORNAgorvel/control/Disconnect"), "rm30")));
            // The record must be gone before the pool is freed. Otherwise the load could still
            // look the rights up in the live record, and the test would not show that they were
            // kept from the time of asking.
            expect (waitUntil ([&] { return list.findRecord ("rm30") == nullptr; }), "the remote client's record is gone");
            blocker->release.signal();

            expect (waitUntil ([&] { return log.countStartingWith ("INFO: Meter updates at 60 ms") == 1; }),
                    "Show mode held when asking changes the engine");
            // The two commands are turned down in different ways, one with a warning and one with
            // a debug line, so each is matched by its own prefix.
            expect (waitUntil ([&] { return log.countStartingWith ("Warning: Refused /Vg/co/UnitsTests from ") == 1
                                            && log.countStartingWith ("DEBUG: Dropped /Vg/co/setPW from ") == 1; }),
                    "the refusals are logged");
            // What follows checks that things did not happen, and there is no event to wait for in
            // that case. The settling time gives late effects a chance to show up first.
            remote.settle (300);
            expect (! list.getCredentials().hasEntries(), "no password was set");
            expectEquals (log.countStartingWith ("Warning: Refused /VORNAgorvel/control/meterUpdateRate"), 0);
            expect (list.findRecord ("rm30") == nullptr, "no record is made for the client's commands");

            // A window of this computer, registered in the default Personal mode.
            LoopbackPeer window ("127.0.0.1", 10825);
            connect = oscpkt::Message ("/VORNAgorvel/control/ConnectRequest");
            connect.pushInt32 (window.getPort()).pushInt32 (50612).pushInt32 (20).pushStr ("Linux");
            expect (window.send (port, withSenderId (connect, "wn20")));
            expect (waitUntil ([&] { return list.getDevice ("wn20") != nullptr; }), "the window is listed");
            // The pool is free now, so this load runs without being held back. The rate is 70 and
            // not 60, so its log line cannot be mistaken for that of the remote client.
            expect (window.send (port, presetSelectMessage ("Stage.VORNAshow",
                                                     { "OSC_POST_SEND:/VORNAgorvel/control/meterUpdateRate i 70" }, "wn20")));
            expect (waitUntil ([&] { return log.countStartingWith ("INFO: Meter updates at 70 ms") == 1; }),
                    "the local application's commands run");

            // The engine is stopped before the password entries and the show file are removed, so
            // that it is not running while they go.
            engine.stop();
            list.getCredentials().removeAll();
            show.deleteFile();
        }

        beginTest ("Commands after a load carry the requesting client's identifier, or none");
        {
            // Two of these six options become commands. "Routing" and "PresetLoad" lack the
            // prefix, the prefix in small letters does not count as one, and "not an address" has
            // the prefix but fails as an OSC address.
            const juce::StringArray options { "Routing", "OSC_POST_SEND:/Vg/co/RandomMeters b 1", "PresetLoad",
                                              "OSC_POST_SEND:not an address", "osc_post_send:/Vg/co/autosave",
                                              "OSC_POST_SEND:/VORNAgorvel/control/presetDelete b 1 s Show s zz99" };

            // With a requesting client its identifier comes last, so that a text cannot name
            // another client; without one the commands are the text as it stands.
            struct Case { const char* clientId; const char* firstId; const char* secondId; };
            // In the first row ab12 is added after zz99, so it is the trailing identifier of both
            // commands. In the second row nothing is added: RandomMeters ends in a bool and yields
            // an empty text, while presetDelete yields the zz99 of its own text.
            const Case cases[] = { { "ab12", "ab12", "ab12" }, { "", "", "zz99" } };

            for (const auto& c : cases)
            {
                LogCapture log;
                const auto commands = makePostLoadCommands (options, c.clientId);
                expectEquals ((int) commands.size(), 2);
                // A failed expectation does not end the test, so this keeps the indexing below
                // from reading past a shorter list.
                if (commands.size() != 2)
                    continue;

                expectEquals (juce::String (commands[0].addressPattern()), juce::String ("/Vg/co/RandomMeters"));
                expectEquals (juce::String (commands[1].addressPattern()),
                              juce::String ("/VORNAgorvel/control/presetDelete"));

                expectEquals (getTrailingIdArgument (commands[0]), juce::String (c.firstId));
                expectEquals (getTrailingIdArgument (commands[1]), juce::String (c.secondId));

                // Exactly one error line: options that lack the exact prefix are passed over
                // without a message.
                expectEquals (log.countStartingWith ("ERROR: Invalid OSC address: "), 1);
            }
        }
    }
};

// Constructing a juce::UnitTest adds it to JUCE's list of tests, so this static object is all that
// the test runner needs to find it.
static PostLoadCommandsTests postLoadCommandsTests;
