/*
 * Drives a RecordingConnection through asking another device to connect to the same place as this
 * window, and through a burst of numbered messages. Announcements and setters build up the
 * connection's state, applyLostrepaneToLostrol or runOscThroughputTest acts on it, and the checks
 * read the log, the connection's record of sends, or what separate listeners received. The chosen
 * surface lives in the application settings, which connections share and which are kept apart by
 * receive port, so a block that chooses a surface sets the port first.
 */
#include "ClientTestSupport.h"
#include "messaging/CodeTexts.h"

// A control surface asked to follow the window, and the OSC throughput test.
class FollowModeTests : public juce::UnitTest
{
public:
    FollowModeTests() : juce::UnitTest ("Follow mode and throughput test", "client") {}

    // Registers the announcement that lets a connection translate between the name "Panel" and an
    // address, in either direction.
    static void addSurface (OscMsgSenderAdvanced& connection, const juce::String& address)
    {
        connection.updateKnownUser (makeAnnouncement ("Panel Mix", "Panel", "LP000001", address, 1, 6000));
    }

    void runTest() override
    {
        auto* settings = getAppSettings();
        const auto autoconnect = juce::String ("/Vq/control/autoconnect");

        beginTest ("every refusal logs its line and sends nothing");
        {
            // Declared before the connection, so it is destroyed after it.
            ScopedConnectionSettings scope;
            RecordingConnection connection;
            connection.setReceivePort (9111);

            struct Case { std::function<void()> arrange; const char* line; };
            // The cases share one connection and run in order, each changing only what is needed
            // to get past the previous refusal. The third, for example, still relies on the
            // surface chosen in the second, so reordering them changes which line is logged.
            const Case cases[] = {
                { [] {}, "LTL: LostrepaneToLostrol is disabled." },
                { [&] { connection.setLostrolTarget ("Panel", "127.0.0.6");
                        connection.setTarget (juce::IPAddress ("127.0.0.7"), 9110);
                        connection.setDeviceType (6000); },
                  "LTL: LostrepaneToLostrol is enabled but we are connected to a Lostrepane, so we do nothing." },
                { [&] { connection.setDeviceType (3000); connection.setTechnicianMode (30); },
                  "LTL: LostrepaneToLostrol is enabled but we are not in ADMIN mode." },
                { [&] { connection.setTechnicianMode (40); connection.setLostrolTarget ("Unknown", "");
                        // Mode 40 passes the check that mode 30 failed. No announcement carries
                        // the name "Unknown" and no address is given with it, so the lookup has
                        // nothing to fall back on.
                        connection.setTarget (juce::IPAddress ("127.0.0.7"), 9110); },
                  "LTL: LostrepaneToLostrol is enabled but we were not able to resolve IP for device . Unknown" },
                { [&] { connection.setLostrolTarget ("Panel", "127.0.0.6"); },
                  "LTL: LostrepaneToLostrol is enabled but we are not sure about device name or output which we want "
                  "Lostrepane to connect to: -1@" },
            };

            for (auto& c : cases)
            {
                c.arrange();
                // Clearing the sends and opening the capture only after arrange() keeps whatever
                // the setters send or log out of the checks. A new capture for each case also
                // stops an earlier case's line from satisfying a later one.
                connection.clearSent();
                LogCapture log;
                connection.applyLostrepaneToLostrol();
                expect (log.getLines().contains (c.line), c.line);
                expectEquals (connection.count (autoconnect), 0, c.line);
            }
        }

        beginTest ("the surface is told the device, the mix and \"0.0.0.0\" for a processor on this machine");
        {
            ScopedConnectionSettings scope;
            // Has to be listening before anything is sent, because a UDP datagram that arrives at
            // an unbound port is lost.
            PythonListeners listeners ({ "127.0.0.6:9111" }, 1);
            expect (listeners.isReady());

            RecordingConnection connection (true);
            connection.setReceivePort (9111);
            connection.setTechnicianMode (40);
            addSurface (connection, "127.0.0.6");
            connection.setLostrolTarget ("Panel", "127.0.0.99");
            connection.setTarget (juce::IPAddress::local(), 9110);
            connection.setDeviceType (3000);
            connection.setUserName ("Stage");
            connection.switchUser (2, true);

            LogCapture log;
            connection.applyLostrepaneToLostrol();
            connection.sendMessage (juce::IPAddress ("127.0.0.6"), 9111, makeEndMarker(), true, false, 0, false);

            const auto heard = PythonListeners::withPath (listeners.finish(), autoconnect, "127.0.0.6:9111");
            expectEquals (heard.size(), 1);
            // A failed expectation does not leave the test, so this guards the access to heard[0].
            if (heard.size() == 1)
            {
                expectEquals (heard[0]["types"].toString(), juce::String ("sisi"), "no identifier");
                const auto args = *heard[0]["args"].getArray();
                expectEquals (args[0].toString(), juce::String ("Stage"));
                expectEquals ((int) args[1], 2);
                expectEquals (args[2].toString(), juce::String ("0.0.0.0"));
                expectEquals ((int) args[3], 3000);
            }

            expect (log.getLines().contains ("LTL: LostrepaneToLostrol is enabled. We will ask the Lostrepane Panel@127.0.0.6:9111."
                                             " to connect to Stage:2@127.0.0.1 which is supposed to be a "
                                             + getDeviceTypeName (3000)));
            expectEquals (settings->getValue ("LostrepaneToLostrol9111"), juce::String ("127.0.0.6"),
                          "the address resolved by name is cached");
        }

        beginTest ("each window keeps its own choice; an address alone finds the name; clearing logs once");
        {
            ScopedConnectionSettings scope;
            RecordingConnection first, second;
            first.setReceivePort (9111);
            second.setReceivePort (9112);
            // Both connections are given the announcement, so a difference between them can only
            // come from the settings stored for their ports.
            addSurface (first, "127.0.0.6");
            addSurface (second, "127.0.0.6");

            LogCapture log;
            second.setLostrolTarget ("Panel", "127.0.0.6");
            expect (log.getLines().contains ("LTL: LostrepaneToLostrol changed to Panel@127.0.0.6"));
            expectEquals (settings->getValue ("NameOfLostrepaneToLostrol9112"), juce::String ("Panel"));
            expectEquals (settings->getValue ("LostrepaneToLostrol9112"), juce::String ("127.0.0.6"));
            expectEquals (second.getLostrolTargetName(), juce::String ("Panel"));
            expect (first.getLostrolTargetName().isEmpty());

            // Only the address key is written for port 9111, with no name beside it, so the name
            // has to come from the record announced at that address.
            settings->setValue ("LostrepaneToLostrol9111", "127.0.0.6");
            expectEquals (first.getLostrolTargetName(), juce::String ("Panel"), "the older form stored the address alone");
            expectEquals (first.resolveLostrolTargetAddress(), juce::String ("127.0.0.6"));

            settings->setValue ("NameOfLostrepaneToLostrol9111", "Gone");
            expectEquals (first.resolveLostrolTargetAddress(), juce::String ("127.0.0.6"), "the last stored address");
            expect (log.getLines().contains ("LTL: We did not find an IP based on the name: Gone"));

            // The second call finds nothing left to remove and must stay silent. Port 9111 keeps
            // its address throughout.
            second.clearLostrolTarget();
            second.clearLostrolTarget();
            expectEquals (log.countStartingWith ("LTL: Removing LostrepaneToLostrol flag as has been disabled."), 1);
            expect (! settings->containsKey ("LostrepaneToLostrol9112") && ! settings->containsKey ("NameOfLostrepaneToLostrol9112"));
            expectEquals (settings->getValue ("LostrepaneToLostrol9111"), juce::String ("127.0.0.6"));
        }

        beginTest ("the throughput test sends 1000 numbered messages, then the last one a second later");
        {
            ScopedConnectionSettings scope;
            const int port = findFreeUdpPort (10790);
            PythonListeners listeners ({ juce::String (port) }, 1, 30);
            expect (listeners.isReady());

            RecordingConnection connection (true);
            connection.setTarget (juce::IPAddress ("127.0.0.4"), port);
            connection.runOscThroughputTest (1500);
            connection.sendMessage (juce::IPAddress ("127.0.0.4"), port, makeEndMarker(), true, false, 0, false);

            const auto tests = PythonListeners::withPath (listeners.finish(), "/Vg/co/oscTest");
            // Numbers 0 to 999 make up the burst and the closing message carries 1000, which gives
            // 1001.
            expectEquals (tests.size(), 1001);

            juce::Array<int> numbers;
            bool shapeOk = true;
            for (auto& m : tests)
            {
                const auto args = *m["args"].getArray();
                numbers.add ((int) args[0]);
                shapeOk = shapeOk && m["types"].toString() == "iiis" && (int) args[1] == 1000 && (int) args[2] == 1500
                       && args[3].toString() == connection.getUuid();
            }

            expect (shapeOk);
            // Has to be checked before the sort below, which would put 1000 at the end whatever
            // the order of arrival.
            expect (! numbers.isEmpty() && numbers.getLast() == 1000, "the last one comes last");
            numbers.sort();
            // Starts out false when the count is wrong, so the loop is skipped. With the right
            // count, a lost or doubled number shows up as a shift: 0, 1, 1, 3 fails at index 2.
            bool each = numbers.size() == 1001;
            for (int i = 0; i < numbers.size() && each; ++i)
                each = numbers[i] == i;
            expect (each, "every number once");

            for (auto& s : connection.withAddress ("/Vg/co/oscTest"))
                expect (s.option == 1500 && ! s.deliverLocally && ! s.withoutId);
        }
    }
};

// The juce::UnitTest constructor adds the object to a global list, so this definition is what lets
// a test runner find the class.
static FollowModeTests followModeTests;
