/*
 * Checks which searches and list requests a connection sends, where they go and how often. Python
 * listeners are started first, the connection sends its requests followed by end markers, and
 * finish() hands back what was heard. Where timing or counting alone matters, the tests read the
 * connection's own record of sent messages or the log, and a frozen clock replaces real waiting.
 */
#include "ClientTestSupport.h"
#include "messaging/IpAddressTexts.h"

// Searches and list requests, heard by python3-liblo listeners (and plain sockets where one
// loopback address must be told from another) inside the loopback-only test namespace.
class ServerSearchTests : public juce::UnitTest
{
public:
    ServerSearchTests() : juce::UnitTest ("Server search and list requests", "client") {}

    void runTest() override
    {
        const auto connectRequest = juce::String ("/VORNAgorvel/control/ConnectRequest");

        beginTest ("two unforced searches 5 s apart send one broadcast and log one search line");
        {
            ScopedConnectionSettings scope;
            // Directs broadcasts to a loopback address, so the search reaches the listener without
            // leaving this machine.
            ScopedBroadcastAddress broadcast ("127.0.0.5");
            // The number after the addresses equals the count of end markers the block sends: one
            // here, two where two hosts or two ports are listened to.
            PythonListeners listeners ({ "9110" }, 1);
            // Must hold before the first send, because a UDP datagram sent to a port nobody has
            // opened yet is lost and not kept for later.
            expect (listeners.isReady());

            ScopedFrozenClock clock; // the intervals on the test clock, however slow the calls
            LogCapture log;
            RecordingConnection connection (true);
            connection.setReceivePort (9111);
            connection.searchForServers (false, {}, false);
            clock.advance (5000);
            connection.searchForServers (false, {}, false);
            // Sent last and by the same broadcast route, so a wrongly sent second search would
            // already have gone out before it.
            connection.broadcastMessage (makeEndMarker());

            const auto heard = listeners.finish();
            const auto requests = PythonListeners::withPath (heard, connectRequest);
            expectEquals (requests.size(), 1);
            expectEquals (log.countStartingWith ("DEBUG: Broadcasting Search for Servers."), 1);

            // 5000 + 16000 ms puts the clock 21 s after the first search. The listeners have
            // finished by now, so this broadcast is judged by its log line.
            clock.advance (16000);
            connection.searchForServers (false, {}, false);
            expectEquals (log.countStartingWith ("DEBUG: Broadcasting Search for Servers."), 2, "20 s after the first");
        }

        beginTest ("a forced search with an address sends one connect request there and leaves the interval alone");
        {
            ScopedConnectionSettings scope;
            PythonListeners listeners ({ "127.0.0.3:9110" }, 1);
            expect (listeners.isReady());

            LogCapture log;
            RecordingConnection connection (true);
            connection.setReceivePort (9111);
            connection.searchForServers (true, "127.0.0.3", false);
            // Goes to the address and port of the connect request, so the one listener there hears
            // both.
            connection.sendMessage (juce::IPAddress ("127.0.0.3"), 9110, makeEndMarker(), true, false, 0, false);

            const auto requests = PythonListeners::withPath (listeners.finish(), connectRequest, "127.0.0.3:9110");
            expectEquals (requests.size(), 1);
            // A failed expectation records the failure and carries on, so without this check an
            // empty result would be indexed below.
            if (requests.size() == 1)
            {
                // Five arguments in fixed order: the receive port 9111 set above, the program
                // version as a packed number (50612 for 5.6.12), the user mode 20, the system's
                // name and the client's identifier.
                const auto args = *requests[0]["args"].getArray();
                expectEquals (requests[0]["types"].toString(), juce::String ("iiiss"));
                expectEquals ((int) args[0], 9111);
                expectEquals ((int) args[1], 50612);
                expectEquals ((int) args[2], 20);
                expectEquals (args[3].toString(), juce::SystemStats::getOperatingSystemName());
                expectEquals (args[4].toString(), connection.getUuid());
            }

            expectEquals (log.countStartingWith ("DEBUG: Broadcasting Search for Servers."), 0);
            // Comes right after the forced search and still broadcasts, so a search at a given
            // address must not start the waiting time for ordinary ones.
            connection.searchForServers (false, {}, false);
            expectEquals (log.countStartingWith ("DEBUG: Broadcasting Search for Servers."), 1,
                          "no broadcast search before: the unforced one goes out");
        }

        beginTest ("a subnet search reaches every host of the subnet; short prefixes are refused");
        {
            ScopedConnectionSettings scope;
            const auto hosts = getSubnetHostAddresses ("127.0.0.0/30", false);
            expectEquals (hosts.joinIntoString (","), juce::String ("127.0.0.1,127.0.0.2"));

            PythonListeners listeners ({ "127.0.0.1:9110", "127.0.0.2:9110" }, 2);
            expect (listeners.isReady());

            RecordingConnection connection (true);
            connection.searchSubnet ("127.0.0.0/30");
            // One marker for each host, since each address has its own listener.
            for (auto& host : hosts)
                connection.sendMessage (juce::IPAddress (host), 9110, makeEndMarker(), true, false, 0, false);

            const auto heard = listeners.finish();
            for (auto& host : hosts)
                expectEquals (PythonListeners::withPath (heard, connectRequest, host + ":9110").size(), 1, host);

            // The connection has also recorded the two requests heard outside. Clearing the record
            // lets the refused searches below be checked against zero.
            expectEquals (connection.count (connectRequest), 2);
            connection.clearSent();

            LogCapture log;
            // Even the longest prefix here, /15, covers more than 130,000 addresses. Each refusal
            // must log one warning and send nothing.
            for (auto* refused : { "127.0.0.0/8", "127.0.0.0/1", "127.0.0.0/15", "127.0.0.0/0" })
                connection.searchSubnet (refused);
            expectEquals (log.countStartingWith ("WARNING: Subnet search refused for "), 4);
            expectEquals (connection.count (connectRequest), 0);

            connection.searchSubnet ("127.0.0.7");
            connection.searchSubnet ("0.0.0.0");
            connection.searchSubnet ("no address");
            expectEquals (connection.count (connectRequest), 1);
            expectEquals (connection.getSent()[0].target.toString(), juce::String ("127.0.0.7"));
        }

        beginTest ("in mode 30 the user list request goes alone; in mode 40 the tracker list follows it");
        {
            ScopedConnectionSettings scope;
            // One port per mode: the sender lets a newer request to the same place replace a waiting one.
            const int showPort = findFreeUdpPort (10760), adminPort = findFreeUdpPort (showPort + 1);
            // The second port was searched for from one above the first, so the two modes cannot
            // end up on the same port. Both are given without an address, which is why the results
            // below name them as "*:" and the port.
            PythonListeners listeners ({ juce::String (showPort), juce::String (adminPort) }, 2);
            expect (listeners.isReady());

            RecordingConnection connection (true);
            for (auto [mode, port] : { std::pair<int, int> { 30, showPort }, { 40, adminPort } })
            {
                connection.setTechnicianMode (mode);
                connection.setTarget (juce::IPAddress ("127.0.0.4"), port);
                // The unforced request follows the forced one at once and must add nothing: each
                // port expects a single user list request.
                connection.requestUserList (true);
                connection.requestUserList (false);
                connection.sendMessage (juce::IPAddress ("127.0.0.4"), port, makeEndMarker(), true, false, 0, false);
            }

            const auto heard = listeners.finish();
            for (auto [port, expected] : { std::pair<int, const char*> { showPort, "/VORNAgorvel/control/RequestUserList" },
                                           { adminPort, "/VORNAgorvel/control/RequestUserList "
                                                        "/VORNAgorvel/control/RequestListOfTrackers" } })
            {
                juce::StringArray paths;
                // Keeps only request paths heard on this port, in the order of arrival. The joined
                // text then checks both the order and that there is nothing more.
                for (auto& m : heard)
                    if (m["path"].toString().contains ("Request") && m["at"].toString() == "*:" + juce::String (port))
                        paths.add (m["path"].toString());

                expectEquals (paths.joinIntoString (" "), juce::String (expected));
            }
        }

        beginTest ("the other list requests and the current time");
        {
            ScopedConnectionSettings scope;
            ScopedFrozenClock clock;
            RecordingConnection connection;
            connection.setTarget (juce::IPAddress ("127.0.0.4"), 9110);

            // The clock stands still between these two calls, so they fall into the same 2 s and
            // only the first is sent. Advancing by 2001 ms goes just past that limit.
            connection.requestUserList (false);
            connection.requestUserList (false);
            expectEquals (connection.count ("/VORNAgorvel/control/RequestUserList"), 1, "at most one per 2 s");
            clock.advance (2001);
            connection.requestUserList (false);
            expectEquals (connection.count ("/VORNAgorvel/control/RequestUserList"), 2);

            connection.setTarget (juce::IPAddress ("127.0.0.4"), 12000);
            // Forcing gets past the waiting time but not past the rule for port 12000, so the
            // count stays at 2.
            connection.requestUserList (true);
            expectEquals (connection.count ("/VORNAgorvel/control/RequestUserList"), 2, "no request to port 12000");
            connection.setTarget (juce::IPAddress ("127.0.0.4"), 9110);

            connection.requestListOfSnapshots();
            // With this flag set, the user info request must carry one boolean argument that is
            // true, seen below as the type tag "T".
            connection.setMulticastArriving (true);
            connection.requestUserInfo (false);
            const auto info = connection.withAddress ("/VORNAgorvel/user/RequestUserInfo");
            expect (info.size() == 1 && info[0].message.typeTags() == "T");
            expectEquals (connection.count ("/VORNAgorvel/control/RequestListOfSnapshots"), 1);

            connection.sendCurrentTime (false);
            expectEquals (connection.count ("/VORNAgorvel/control/CurrentTime"), 0, "nothing in mode 20");

            // The mode leaves 20 first, since the check above shows that no time is sent in that
            // mode.
            connection.setTechnicianMode (30);
            connection.setTarget (juce::IPAddress ("127.0.0.4"), 9110);
            connection.sendCurrentTime (true);
            const auto times = connection.withAddress ("/VORNAgorvel/control/CurrentTime");
            expectEquals ((int) times.size(), 1);
            if (times.size() == 1)
            {
                const auto& args = times[0].message.getArguments();
                expectEquals (juce::String (times[0].message.typeTags()), juce::String ("ssT"));
                // JUCE's parser gives time zero for text it cannot read, so a value above zero
                // shows that the first argument is a valid ISO 8601 time.
                expect (juce::Time::fromISO8601 (args[0].text).toMilliseconds() > 0);
                expectEquals (juce::String (args[1].text), juce::String ("UTC"));
            }

            // Only the model changes here, and the count stays at the one message sent before.
            connection.setDeviceType (6000);
            connection.sendCurrentTime (true);
            expectEquals (connection.count ("/VORNAgorvel/control/CurrentTime"), 1, "not to a control surface");
        }
    }
};

static ServerSearchTests serverSearchTests;
