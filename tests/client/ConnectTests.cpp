/*
 * Checks how a client connection connects, switches its mix, reconnects, stores its target and
 * moves to another device. The first section runs the whole path: a passing connection sends to an
 * in-process engine, a recorder on the engine's server notes what arrives, and a test window takes
 * the answers and feeds them back into the connection. The other sections use a connection that
 * only records, so they make announcements and state changes by hand. The application settings are
 * shared by all sections, which is why each one opens with a scope that clears the connection's
 * keys.
 */
#include "ClientTestSupport.h"
#include "engine/EngineTestSupport.h"

namespace
{
    // The in-process engine of the tests, started on its port.
    struct ListeningEngine
    {
        ListeningEngine()
        {
            fixture.engine->setShowLoaded (true);
            fixture.engine->start();
        }

        // Runs before the fixture member is destroyed, so the engine has stopped by the time it is
        // taken down.
        ~ListeningEngine() { fixture.engine->stop(); }

        EngineFixture fixture { 2, 4 };
    };
}

// Connecting, switching the mix and reconnecting, against the in-process engine on
// 127.0.0.1 at the engine port where the engine answers.
class ConnectTests : public juce::UnitTest
{
public:
    ConnectTests() : juce::UnitTest ("Connect, user switch and reconnect", "client") {}

    void runTest() override
    {
        namespace S = ConnectionSettings;
        auto* settings = getAppSettings();
        const juce::IPAddress local ("127.0.0.1");

        beginTest ("connecting sends the request, the time, the switch and the subscription in order; the engine answers");
        {
            // The order of these locals matters, as they are destroyed in reverse: the window goes
            // before the connection its handler refers to, and the recorder before the engine it
            // is registered with.
            ScopedConnectionSettings scope;
            ScopedGlobalConfigRestore configRestore;
            ListeningEngine engine;
            EngineMessageRecorder recorder (engine.fixture.engine->getOscServer());

            LogCapture log;
            // True passes messages on to the engine as well as recording them; the default would
            // leave the engine without any.
            RecordingConnection connection (true);
            TestWindow window (connection);
            connection.setTechnicianMode (30);
            connection.setPassword ("open sesame");

            connection.connectToDevice (local, getEnginePort(), 1, {});

            const juce::StringArray sequence { "/VORNAgorvel/control/ConnectRequest", "/VORNAgorvel/control/CurrentTime",
                                               "/VORNAgorvel/control/SwitchUser", "/VORNAgorvel/Hardware/KeepMePosted" };
            // The last of the four messages, so once it is here the other three should be as well.
            // The comparison after it leaves out other addresses, but a repeated or swapped one of
            // the four makes it fail.
            expect (recorder.waitFor ("/VORNAgorvel/Hardware/KeepMePosted"));
            expectEquals (recorder.getAddressesAmong (sequence).joinIntoString (" "), sequence.joinIntoString (" "));

            const auto switches = recorder.withAddress ("/VORNAgorvel/control/SwitchUser");
            expect (! switches.empty());
            // A failed expect does not end the test, so the index below needs this guard of its
            // own.
            if (! switches.empty())
            {
                const auto& args = switches[0].getArguments();
                // The tags stand for the output, the password, the technician mode and the
                // connection's UUID, in that order.
                expectEquals (juce::String (switches[0].typeTags()), juce::String ("isis"));
                expect (args[0].intValue == 1 && args[1].text == "open sesame" && args[2].intValue == 30);
                expectEquals (juce::String (args[3].text), connection.getUuid());
            }

            const auto posted = recorder.withAddress ("/VORNAgorvel/Hardware/KeepMePosted");
            // The T tag takes a place in the argument list, so the receive port, the first i, is
            // found at index 1. That port is the one the test window's server got, which may not
            // be 9111 if that was taken.
            expect (posted.size() == 1 && posted[0].typeTags() == "Tiis");
            if (posted.size() == 1)
                expect (posted[0].getArguments()[1].intValue == connection.getReceivePort()
                        && posted[0].getArguments()[2].intValue == 50612);

            expect (window.handler.waitFor ("/VORNAapp/control/SwitchedUser"));
            expect (window.handler.waitFor ("/VORNAapp/user/UserInfo"));
            // The handler records SwitchedUser before it marks the connection connected, so the
            // message can be seen a moment before the state changes; hence a wait and not a plain
            // check.
            expect (waitUntil ([&] { return connection.isConnected(); }));
            expectEquals (log.countStartingWith ("CRITICAL: Connected to "), 1);

            // The engine's announcements fill the registry.
            expect (waitUntil ([&] { return connection.getNumKnownUsers ({}, 1000) >= 2; }));
            expectEquals (connection.getKnownUser (0, {}, 0)->getValue (KnownUserRecord::address), juce::String ("127.0.0.1"));

            // The same target only switches the mix.
            CountingListener listener;
            connection.addConnectionChangeListener (&listener);
            // From here the sent messages count only for the second connect. The log is not
            // cleared, so the "Switched user" count below is 2, one for each connect.
            connection.clearSent();
            connection.connectToDevice (local, getEnginePort(), 2, {});
            expectEquals (connection.count ("/VORNAgorvel/control/ConnectRequest"), 0);
            expectEquals (connection.count ("/VORNAgorvel/control/SwitchUser"), 1);
            expectEquals (connection.count ("/VORNAgorvel/Hardware/KeepMePosted"), 0);
            expectEquals (listener.count (ConnectionChangeKind::PREPARINGUSERSWITCH), 0);
            expectEquals (listener.count (ConnectionChangeKind::SERVERCHANGED), 0);
            expectEquals (connection.getSelectedOutput(), 2);
            expectEquals (log.countStartingWith ("CRITICAL: Switched user "), 2);
            expectEquals (log.countContaining ("@127.0.0.1 Output 2 JQZ: "), 1);

            connection.disconnect (false);
            expectEquals (log.countStartingWith ("CRITICAL:  Disconnected from "), 1);
            expect (! connection.isConnected());
            expect (connection.getTargetAddress() == juce::IPAddress() && connection.getSelectedOutput() == -1);
            expectEquals (connection.getTargetPort(), 9110);
        }

        beginTest ("a switch to an unknown mix asks for the user list; forced, it switches with the name \"1\"");
        {
            ScopedConnectionSettings scope;
            RecordingConnection connection;
            connection.setTarget (juce::IPAddress ("127.0.0.2"), 9110);
            // Output 1 is the only mix the connection knows here, which makes output 3 the unknown
            // one below.
            connection.updateKnownUser (makeAnnouncement ("Drums", "Stage", "ZJ000001", "127.0.0.2", 1));

            connection.switchUser (3, false);
            expectEquals (connection.count ("/VORNAgorvel/control/SwitchUser"), 0);
            expectEquals (connection.count ("/VORNAgorvel/control/RequestUserList"), 1);
            expectEquals (connection.getSelectedOutput(), -1);

            connection.switchUser (3, true);
            expectEquals (connection.count ("/VORNAgorvel/control/SwitchUser"), 1);
            // The name is "1" although output 3 was asked for, so it is a fixed stand-by name and
            // not the output number.
            expectEquals (connection.getSelectedMixName(), juce::String ("1"));

            connection.switchUser (1, false);
            expectEquals (connection.getSelectedMixName(), juce::String ("Drums"));
            // The two user names differ: getUserName gives the record's device name, while the
            // stored userName holds the name of the mix.
            expectEquals (connection.getUserName(), juce::String ("Stage"));
            expectEquals (settings->getValue (S::userName), juce::String ("Drums"), "a processor on the network is remembered");
            expectEquals (settings->getValue (S::firmwareVersion), juce::String ("5.6.12"));
            // The fallback is true, so a missing key fails as well: the setting has to be present
            // and false.
            expect (! settings->getBoolValue (S::updateAvailable, true));
        }

        beginTest ("the connection state: no target stays disconnected; the stored target follows a connection");
        {
            ScopedConnectionSettings scope;
            LogCapture log;
            RecordingConnection connection;
            // Reporting a connection without a target must change nothing, neither the state nor
            // the log.
            connection.setConnectionState (true, false, {});
            expect (! connection.isConnected());
            connection.setConnectionState (false, false, {});
            expectEquals (log.getLines().size(), 0, "nothing changed, nothing logged");

            // Announced before the connect, as this record is where the device name "Stage" in the
            // log line and the settings comes from.
            connection.updateKnownUser (makeAnnouncement ("Drums", "Stage", "ZJ000001", "127.0.0.2", 1));
            connection.connectToDevice (juce::IPAddress ("127.0.0.2"), 9110, 1, {});
            // No engine answers in this section, so the test reports the connection itself; the
            // last argument becomes the reason after "because" in the log.
            connection.setConnectionState (true, false, "answers");
            expect (connection.isConnected());
            expect (log.getLines().contains ("CRITICAL: Connected to Stage@127.0.0.2 Output 1 JQZ: 0 because answers"));
            expectEquals (settings->getValue (S::ipAddress), juce::String ("127.0.0.2"));
            expectEquals (settings->getValue (S::deviceName), juce::String ("Stage"));
            expectEquals (settings->getIntValue (S::port), 9110);
            expectEquals (settings->getIntValue (S::userId), 1);

            connection.disconnect (true);
            for (auto* key : { S::ipAddress, S::deviceName, S::port, S::userId, S::userName })
                expect (! settings->containsKey (key), key);
            // The line keeps the device name but shows the address and output already reset. The
            // two spaces after "CRITICAL:" are part of the text matched.
            expect (log.getLines().contains ("CRITICAL:  Disconnected from Stage@0.0.0.0 Output -1 JQZ: 0"));
        }

        beginTest ("two reconnects within a second reconnect once; a forced one always");
        {
            ScopedConnectionSettings scope;
            ScopedFrozenClock clock; // "within a second" on the test clock, however slow the calls
            LogCapture log;
            RecordingConnection connection;
            connection.setTarget (juce::IPAddress ("127.0.0.2"), 9110);

            // With the clock frozen, the first call goes through and the second, 0 ms later, is
            // dropped; the forced one then passes at the same instant, which makes two.
            connection.reconnect (false);
            connection.reconnect (false);
            expectEquals (log.countStartingWith ("CRITICAL: Reconnecting..."), 1);
            connection.reconnect (true);
            expectEquals (log.countStartingWith ("CRITICAL: Reconnecting..."), 2);
            // One millisecond past the second, so an unforced reconnect is let through again.
            clock.advance (1001);
            connection.reconnect (false);
            expectEquals (log.countStartingWith ("CRITICAL: Reconnecting..."), 3);
            // Each reconnect that went through sent one switch and the dropped one sent none:
            // three from four calls.
            expectEquals (connection.count ("/VORNAgorvel/control/SwitchUser"), 3);
        }

        beginTest ("a password is stored when it is confirmed, and an empty one forgets the last");
        {
            ScopedConnectionSettings scope;
            RecordingConnection connection;
            connection.setTarget (juce::IPAddress ("127.0.0.2"), 9110);
            connection.setPassword ("first");
            connection.switchUser (1, true);
            expectEquals (juce::String (connection.withAddress ("/VORNAgorvel/control/SwitchUser")[0].message.getArguments()[1].text),
                          juce::String ("first"));

            connection.setPassword ("");
            // Without this, index 0 below would still be the first switch, with the old password.
            connection.clearSent();
            connection.switchUser (1, true);
            expectEquals (juce::String (connection.withAddress ("/VORNAgorvel/control/SwitchUser")[0].message.getArguments()[1].text),
                          juce::String());
        }

        beginTest ("changing the device forgets the old one, remembers the new one and connects to it");
        {
            ScopedConnectionSettings scope;
            RecordingConnection connection;
            connection.changeDevice ("Side Stage", "127.0.0.3", 4, "moved");
            expectEquals (settings->getValue (S::deviceName), juce::String ("Side Stage"));
            expectEquals (settings->getIntValue (S::userId), 4);
            expectEquals (settings->getValue (S::ipAddress), juce::String ("127.0.0.3"));
            expectEquals (connection.getTargetAddress().toString(), juce::String ("127.0.0.3"));
            expectEquals (connection.getSelectedOutput(), 4);
            expectEquals (connection.count ("/VORNAgorvel/control/ConnectRequest"), 2, "the connect, and the search of the stored address");
            for (auto& request : connection.withAddress ("/VORNAgorvel/control/ConnectRequest"))
                expectEquals (request.target.toString(), juce::String ("127.0.0.3"));

            connection.changeDevice ("Nowhere", "not an address", 1, {});
            expect (connection.getTargetAddress() == juce::IPAddress());
            expect (! settings->containsKey (S::ipAddress));
        }
    }
};

// A juce::UnitTest adds itself to JUCE's global list when constructed, so this object is what lets
// the runner find the test.
static ConnectTests connectTests;
