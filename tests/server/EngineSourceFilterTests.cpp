#include "EngineClientsTestSupport.h"
#include "engine/EngineTestSupport.h"
#include "messaging/ControlMessages.h"
#include "messaging/DataFolders.h"
#include "server/EngineSourceFilter.h"

namespace
{
    // The id goes behind the arguments already pushed, so the helpers below call this last.
    oscpkt::Message withClientId (oscpkt::Message m, const char* id)
    {
        m.pushStr (id);
        return m;
    }

    oscpkt::Message connectRequest (int port, const char* id)
    {
        oscpkt::Message m ("/VORNAgorvel/control/ConnectRequest");
        m.pushInt32 (port).pushInt32 (50612).pushInt32 (40).pushStr ("Linux");
        return withClientId (m, id);
    }

    oscpkt::Message switchUser (const char* id)
    {
        oscpkt::Message m ("/VORNAgorvel/control/SwitchUser");
        m.pushInt32 (1).pushStr ("").pushInt32 (40);
        return withClientId (m, id);
    }

    oscpkt::Message presetDelete (const char* name, const char* id)
    {
        oscpkt::Message m ("/VORNAgorvel/control/presetDelete");
        m.pushBool (true).pushStr (name);
        return withClientId (m, id);
    }
}

class EngineSourceFilterTests : public juce::UnitTest
{
public:
    EngineSourceFilterTests() : juce::UnitTest ("EngineSourceFilter", "server") {}

    void runTest() override
    {
        beginTest ("serving only this computer: its addresses pass, another computer only with its search");
        {
            // Fixes the set of own addresses for this block, so the results do not depend on the
            // network of the machine running the test.
            ScopedOwnAddresses own ({ juce::IPAddress ("192.168.10.5"), juce::IPAddress::local() });
            EngineSourceFilter filter (true);

            struct Case { const char* sender; const char* address; bool passes; };
            const Case cases[] = {
                { "127.0.0.1", "/VORNAgorvel/control/SwitchUser", true },
                { "local", "/VORNAgorvel/control/presetDelete", true },
                { "192.168.10.5", "/Vg/ui/1/ch/1/gaindB", true },
                { "127.0.0.2", "/VORNAgorvel/control/ConnectRequest", true },
                { "192.168.10.7", "/VORNAgorvel/control/ConnectRequest", true },
                { "127.0.0.2", "/VORNAgorvel/control/SwitchUser", false },
                { "127.0.0.2", "/Vg/Ping", false },
                { "192.168.10.7", "/VORNAgorvel/control/presetSave", false },
                { "192.168.10.7", "/VORNAgorvel/control/ConnectRequestX", false },
                { "192.168.10.7", "/VORNAgorvel/Hardware/Restart", false },
            };

            for (auto& c : cases)
                expect (filter.accepts (c.sender, c.address) == c.passes, juce::String (c.sender) + " " + c.address);

            // Runs through the same table without looking at the expected results: with false, the
            // senders and addresses refused above have to pass as well.
            EngineSourceFilter everyone (false);
            for (auto& c : cases)
                expect (everyone.accepts (c.sender, c.address), "an engine that enforces passwords serves every sender");
        }

        beginTest ("one log line per dropping source and minute");
        {
            EngineSourceFilter filter (true);
            LogCapture log;

            // The two senders alternate, so a filter that remembered just the latest source would
            // log ten lines. One line for each requires a separate record per source.
            for (int i = 0; i < 5; ++i)
            {
                filter.accepts ("127.0.0.2", "/Vg/Ping");
                filter.accepts ("127.0.0.3", "/Vg/Ping");
            }

            expectEquals (log.countStartingWith ("WARNING: Ignoring /Vg/Ping from 127.0.0.2: "), 1);
            expectEquals (log.countStartingWith ("WARNING: Ignoring /Vg/Ping from 127.0.0.3: "), 1);

            // Moves the clock one millisecond past the interval instead of waiting. The capture
            // still holds the first line, so the expected count rises from 1 to 2.
            VornaTime::advanceForTesting (EngineSourceFilter::logIntervalMs + 1);
            filter.accepts ("127.0.0.2", "/Vg/Ping");
            expectEquals (log.countStartingWith ("WARNING: Ignoring /Vg/Ping from 127.0.0.2: "), 2);

            // Sends from three times as many different sources as maxLoggedSources. The division
            // and remainder by 250 keep the last octet between 0 and 249: i = 251 gives 10.1.1.1.
            for (int i = 0; i < 3 * EngineSourceFilter::maxLoggedSources; ++i)
                filter.accepts ("10.1." + juce::String (i / 250) + "." + juce::String (i % 250), "/Vg/Ping");
        }

        beginTest ("the application's engine on its port: 127.0.0.1 is served, 127.0.0.2 gets its answer and changes nothing");
        {
            const juce::File kept = getPresetsFolder().getChildFile ("KeptByFilter.VORNAshow");
            const juce::File savedRemote = getPresetsFolder().getChildFile ("FromRemote.VORNAshow");
            const juce::File savedLocal = getPresetsFolder().getChildFile ("FromLocal.VORNAshow");
            // Files left by an aborted run would spoil the checks: an old savedLocal would end the
            // wait for it at once, and an old savedRemote would look like a save that got through.
            for (auto& f : { kept, savedRemote, savedLocal })
                f.deleteFile();
            expect (kept.replaceWithText ("<x/>"));

            ScopedOwnAddresses own ({ juce::IPAddress ("192.168.10.5"), juce::IPAddress::local() });
            EngineFixture fixture (2, 4);
            fixture.engine->setShowLoaded (true);
            fixture.engine->start();
            auto& list = *fixture.engine->getDeviceList();
            expect (! list.getEnforcesPasswords(), "the application's own engine grants every password");
            expect (waitUntil ([&] { return list.getNumCachedAnnouncements() > 0; }));

            const int port = getEnginePort();
            LoopbackPeer remote ("127.0.0.2", 10710), local ("127.0.0.1", 10720);

            LogCapture log;
            // The name gives the search's answer a recognisable content. Several answers may
            // arrive, so the test then looks through all of them for one whose first argument is
            // this name.
            list.registerLocalAppInstance (7, "Desk A");
            remote.send (port, connectRequest (remote.getPort(), "rm01"));
            expect (remote.waitFor (controlUserInfo), "the search is answered");
            expect (waitUntil ([&]
            {
                for (auto& m : remote.withAddress (controlUserInfo))
                    if (! m.getArguments().empty() && m.getArguments()[0].text == "Desk A")
                        return true;
                return false;
            }), "with this computer's application instances");

            // Each of these three would leave a trace if it were handled: a listed device and an
            // answer, a new file, a deleted file.
            remote.send (port, switchUser ("rm01"));
            remote.send (port, withClientId (makePresetSaveMessage ("FromRemote", true), "rm01"));
            remote.send (port, presetDelete ("KeptByFilter", "rm01"));

            // The local application's messages come after and are served.
            local.send (port, connectRequest (local.getPort(), "lc01"));
            local.send (port, switchUser ("lc01"));
            expect (local.waitFor (switchedUser));
            local.send (port, withClientId (makePresetSaveMessage ("FromLocal", true), "lc01"));
            // This is the last message sent so far. Once its file exists, missing effects of the
            // earlier remote messages are unlikely to be mere delay.
            expect (waitUntil ([&] { return savedLocal.existsAsFile(); }));

            remote.settle();
            expectEquals (remote.count (switchedUser), 0);
            // The remote peer's search was answered, yet that alone must not create a device
            // record for it.
            expect (list.getDevice ("rm01") == nullptr, "the remote client was never listed");
            expect (list.getDevice ("lc01") != nullptr);
            expect (! savedRemote.exists());
            expect (kept.existsAsFile());
            expectEquals (log.countStartingWith ("WARNING: Ignoring /VORNAgorvel/control/SwitchUser from 127.0.0.2: "), 1);
            // Three messages were dropped but one line is expected, the one for SwitchUser, which
            // came first: the limit counts by source, not by OSC address.
            expectEquals (log.countContaining (" from 127.0.0.2: this application's engine serves only this computer."), 1,
                          "one line for the source");

            // An engine that enforces passwords, as a processor does, serves the other computer.
            list.setEnforcesPasswords (true);
            // The same message from the same sender as the one dropped above, so the answer shows
            // that the setting takes effect on an engine already running.
            remote.send (port, switchUser ("rm01"));
            expect (remote.waitFor (switchedUser));

            // Stopped before the files are deleted, so that a running engine does not touch them
            // during the cleanup.
            fixture.engine->stop();
            for (auto& f : { kept, savedRemote, savedLocal })
                f.deleteFile();
        }
    }
};

static EngineSourceFilterTests engineSourceFilterTests;
