/*
 * Feeds announcements into a RecordingConnection, shifts the VornaTime clock and calls
 * cleanUpKnownUsers directly, then checks which records stay, which ConnectRequest messages leave
 * and what is logged. The age of a silent record is measured against the last broadcast search, so
 * the ageing steps run in the order advance the clock, searchNow, clean up. Later blocks fill the
 * secondary device list from announced names or by hand and test which addresses count as part of
 * the cascade. The last block sends over real UDP and counts what listeners at three loopback
 * addresses hear. Each block has its own connection, so no record carries over to the next.
 */
#include "ClientTestSupport.h"

namespace K = KnownUserRecord;

// Silent records re-tried and dropped by the 60, 120 and 180 s rule, the full reset, and the
// units of a cascade as secondary devices.
class KnownUserUpkeepTests : public juce::UnitTest
{
public:
    KnownUserUpkeepTests() : juce::UnitTest ("Known-user upkeep and cascades", "client") {}

    // Filters the recorded requests by the text of their target address. The port is not compared,
    // so requests to two ports of one address would add up.
    static int connectRequestsTo (const RecordingConnection& connection, const juce::String& address)
    {
        int n = 0;
        for (auto& s : connection.withAddress ("/VORNAgorvel/control/ConnectRequest"))
            if (s.target.toString() == address)
                ++n;
        return n;
    }

    // A broadcast search that marks "now" as the time the next upkeep measures against.
    static void searchNow (OscMsgSenderAdvanced& connection)
    {
        connection.searchForServers (true, {}, false);
    }

    void runTest() override
    {
        beginTest ("a device last heard 90 s before the search is re-tried once, for output 1, and both mixes stay");
        {
            ScopedConnectionSettings scope;
            RecordingConnection connection;
            // Both mixes share one serial number and one address, so they are two records of a
            // single unit. That is why one request is expected below for two silent records.
            connection.updateKnownUser (makeAnnouncement ("Drums", "Stage", "ZJ000001", "127.0.0.2", 1));
            connection.updateKnownUser (makeAnnouncement ("Keys", "Stage", "ZJ000001", "127.0.0.2", 2));

            VornaTime::advanceForTesting (90000);
            searchNow (connection);
            // Cleared after the search, so that the count below holds just what the upkeep itself
            // sends.
            connection.clearSent();

            // The capture lives to the end of the block, so the log counts below are running
            // totals and not counts per upkeep.
            LogCapture log;
            connection.cleanUpKnownUsers (false, true);
            expectEquals (connectRequestsTo (connection, "127.0.0.2"), 1);
            // The first count names the record of output 1, the second takes any name. Both being
            // 1 shows that Keys, on output 2 of the same unit, got no re-try of its own.
            expectEquals (log.countStartingWith ("INFO: Re-Trying known user Drums@127.0.0.2 last seen on "), 1);
            expectEquals (log.countStartingWith ("INFO: Re-Trying known user "), 1);
            expectEquals (connection.getNumKnownUsers ({}, 0), 2);

            // A record without an address is not re-tried: the search would be a broadcast,
            // whose upkeep would re-try it again, without end.
            auto nowhere = makeAnnouncement ("Lost", "Nowhere", "ZJ000009", "", 1);
            connection.updateKnownUser (nowhere);
            // Drums and Keys are now 180 s silent and go, while Lost is 90 s silent and stays,
            // which gives the count of 1 below.
            VornaTime::advanceForTesting (90000);
            searchNow (connection);
            connection.cleanUpKnownUsers (false, true);
            expectEquals (log.countStartingWith ("INFO: Re-Trying known user Lost@"), 0);
            expectEquals (connection.getNumKnownUsers ({}, 0), 1);
            // Lost is kept under its empty address and can still be looked up by it, so the
            // missing re-try is not due to a missing record.
            expect (connection.getDeviceNameForAddress ("").isNotEmpty());

            // From 120 s on, the silent device goes.
            VornaTime::advanceForTesting (40000);
            searchNow (connection);
            connection.cleanUpKnownUsers (false, true);
            expectEquals (connection.getNumKnownUsers ({}, 0), 0);
            // The total over all three upkeeps: none at 90 s, then Drums and Keys at 180 s, then
            // Lost at 90 + 40 = 130 s.
            expectEquals (log.countStartingWith ("INFO: Removing known user "), 3);
        }

        beginTest ("the connected mix stays while connected, a cascade unit up to 180 s; both go once disconnected");
        {
            ScopedConnectionSettings scope;
            RecordingConnection connection;
            connection.updateKnownUser (makeAnnouncement ("Drums", "Stage (A)", "ZJ000001", "127.0.0.3", 1));
            connection.updateKnownUser (makeAnnouncement ("Drums", "Stage (B)", "ZJ000002", "127.0.0.4", 1));
            connection.updateKnownUser (makeAnnouncement ("Other", "Elsewhere", "ZJ000003", "127.0.0.6", 1));
            connection.setTarget (juce::IPAddress ("127.0.0.3"), 9110);
            connection.switchUser (1, true);
            connection.setConnectionState (true, false, {});
            connection.addSecondaryDevice ("Stage (B)", "ZJ000002", juce::IPAddress ("127.0.0.4"), 9110, 3000);

            // 150 s lies between the two limits: past 120 s for the unrelated unit, short of 180 s
            // for the cascade unit.
            VornaTime::advanceForTesting (150000);
            searchNow (connection);
            connection.cleanUpKnownUsers (false, true);
            // The two records left are both called Drums, on different units. A size of 2
            // therefore also shows that equal names are not merged in this list.
            expectEquals (connection.getKnownUserNames().size(), 2);
            expect (connection.getDeviceNameForAddress ("127.0.0.6").isEmpty(), "an unrelated device goes at 150 s");
            expect (connection.getDeviceNameForAddress ("127.0.0.4").isNotEmpty(), "a cascade unit stays up to 180 s");

            VornaTime::advanceForTesting (600000);
            searchNow (connection);
            connection.cleanUpKnownUsers (false, true);
            expectEquals (connection.getKnownUserNames().joinIntoString (","), juce::String ("Drums"));
            expectEquals (connection.getDeviceNameForAddress ("127.0.0.3"), juce::String ("Stage (A)"), "minutes silent");

            // Moved to another target, the silent mix is no longer the connected one.
            connection.setTarget (juce::IPAddress ("127.0.0.9"), 9110);
            // The clock is not moved before this upkeep. Drums was long overdue, and losing its
            // place as the connected mix is enough to have it removed.
            connection.cleanUpKnownUsers (false, true);
            expectEquals (connection.getNumKnownUsers ({}, 0), 0);

            connection.setTarget (juce::IPAddress ("127.0.0.3"), 9110);
            // Announced afresh, so its age cannot explain the removal that follows; the disconnect
            // alone has to empty the registry.
            connection.updateKnownUser (makeAnnouncement ("Drums", "Stage (A)", "ZJ000001", "127.0.0.3", 1));
            connection.setConnectionState (false, false, "test");
            expectEquals (connection.getNumKnownUsers ({}, 0), 0, "disconnecting resets the registry");
        }

        beginTest ("a full reset re-searches every distinct address; unreachable records stay unless seen directly");
        {
            ScopedConnectionSettings scope;
            RecordingConnection connection;
            connection.updateKnownUser (makeAnnouncement ("Drums", "Stage", "ZJ000001", "127.0.0.5", 1));
            connection.updateKnownUser (makeAnnouncement ("Keys", "Stage", "ZJ000001", "127.0.0.5", 2));
            connection.updateKnownUser (makeAnnouncement ("Drums", "Stage", "ZJ000001", "127.0.0.6", 3));

            auto unreachable = makeAnnouncement ("Far", "Remote", "ZJ000007", "127.0.0.7", 1);
            // Starts from the error code "0" and sets the address error bit in it, which is what
            // marks the record as unreachable.
            unreachable.setValue (K::errorCode, K::setErrorBit ("0", OscMsgSenderAdvanced::addressErrorBit));
            connection.updateKnownUser (unreachable);
            // Shares the serial number ZJ000001 with the reachable records above. The update
            // therefore leaves it out at once, without waiting for an upkeep.
            auto alsoSeen = makeAnnouncement ("Near", "Stage", "ZJ000001", "127.0.0.8", 9);
            alsoSeen.setValue (K::errorCode, K::setErrorBit ("0", OscMsgSenderAdvanced::addressErrorBit));
            connection.updateKnownUser (alsoSeen);
            expect (! connection.getKnownUserNames().contains ("Near"), "a unit also seen directly needs no unreachable record");

            // Three cases: a serial number with reachable records, one whose sole record carries
            // the address error, and one that is not known. The last two both give false, so false
            // does not mean that the unit is known.
            expect (connection.hasKnownUserWithoutAddressError ("ZJ000001"));
            expect (! connection.hasKnownUserWithoutAddressError ("ZJ000007"));
            expect (! connection.hasKnownUserWithoutAddressError ("ZJ000099"));

            connection.clearSent();
            LogCapture log;
            connection.cleanUpKnownUsers (true, true);

            for (auto* address : { "127.0.0.5", "127.0.0.6", "127.0.0.7" })
                expectEquals (connectRequestsTo (connection, address), 1, address);

            // One line covers the whole reset, however many records go. Far is left because its
            // unit has not been seen directly.
            expectEquals (log.countStartingWith ("INFO: Removing ALL known users "), 1);
            expectEquals (connection.getKnownUserNames().joinIntoString (","), juce::String ("Far"));

            // The upkeep drops an unreachable record once the unit is seen directly.
            connection.updateKnownUser (makeAnnouncement ("Far", "Remote", "ZJ000007", "127.0.0.17", 2));
            connection.cleanUpKnownUsers (false, true);
            expectEquals (connection.getKnownUserNames().joinIntoString (","), juce::String ("Far"));
            expectEquals (connection.getAddressForDeviceName ("Remote"), juce::String ("127.0.0.17"));
        }

        beginTest ("a user-mode change keeps the known mixes and asks their units again");
        {
            ScopedConnectionSettings scope;
            RecordingConnection connection;
            connection.updateKnownUser (makeAnnouncement ("Drums", "Stage", "ZJ000001", "127.0.0.5", 1));
            connection.updateKnownUser (makeAnnouncement ("Keys", "Stage", "ZJ000001", "127.0.0.5", 2));
            connection.updateKnownUser (makeAnnouncement ("Bass", "Side", "ZJ000002", "127.0.0.6", 1));
            // Taken before the first mode change and compared as joined text in each pass, so a
            // change in the order of the names fails as well as a lost one.
            const auto before = connection.getKnownUserNames();
            expectEquals (before.size(), 3);

            for (int mode : { 30, 40, 20 })
            {
                connection.clearSent();
                LogCapture log;
                connection.setTechnicianMode (mode);
                expectEquals (connection.getKnownUserNames().joinIntoString (","), before.joinIntoString (","),
                              "mode " + juce::String (mode));
                // Guards the way the list is kept: the mode change must ask the units again
                // without going through the full reset, which would drop these reachable records.
                expectEquals (log.countStartingWith ("INFO: Removing ALL known users "), 0);
                for (auto* address : { "127.0.0.5", "127.0.0.6" })
                    expect (connectRequestsTo (connection, address) >= 1, address);
            }
        }

        beginTest ("Stage (A) takes Stage (B) and Stage (C) as secondary devices, Stage B not");
        {
            ScopedConnectionSettings scope;
            RecordingConnection connection;
            connection.setTechnicianMode (40);
            connection.setUserName ("Stage (A)");
            // The serial number is built from the device name, so the three count as different
            // units. Mix name and output are the same for all, which leaves the device name to
            // decide who joins the cascade.
            for (auto [name, address] : { std::pair<const char*, const char*> { "Stage (B)", "127.0.0.2" },
                                          { "Stage (C)", "127.0.0.3" }, { "Stage B", "127.0.0.4" } })
                connection.updateKnownUser (makeAnnouncement ("Mix", name, juce::String ("ZJ") + name, address, 1));

            // Joins the entries in list order, so the comparisons below pin the order as well as
            // the members.
            auto names = [&connection]
            {
                juce::StringArray list;
                for (auto& d : connection.getSecondaryDeviceList())
                    list.add (d.name + "@" + d.address.toString());
                return list.joinIntoString (",");
            };

            // Nothing has rebuilt the list explicitly so far: the announcements alone put the two
            // units on it.
            expectEquals (names(), juce::String ("Stage (B)@127.0.0.2,Stage (C)@127.0.0.3"));

            // No announcement came from 127.0.0.5. After the rebuild the target is on the list
            // too, at its end, under the name given to setUserName.
            connection.setTarget (juce::IPAddress ("127.0.0.5"), 9110);
            connection.setDeviceType (3000);
            connection.rebuildSecondaryDevices();
            expectEquals (names(), juce::String ("Stage (B)@127.0.0.2,Stage (C)@127.0.0.3,Stage (A)@127.0.0.5"));

            expect (connection.isTargetOrPlainSecondaryAddress (juce::IPAddress ("127.0.0.2")));
            expect (connection.isTargetOrSecondaryAddress (juce::IPAddress ("127.0.0.5")));
            expect (! connection.isTargetOrSecondaryAddress (juce::IPAddress ("127.0.0.4")));
            // A default-constructed juce::IPAddress is the null address 0.0.0.0. It must not match
            // while the list has entries, nor after it has been cleared below.
            expect (! connection.isTargetOrSecondaryAddress (juce::IPAddress()));

            const auto b = connection.findKnownUser (1, "Stage (B)");
            const auto plain = connection.findKnownUser (1, "Stage B");
            // The null test comes first in each condition, so a record that is not found fails the
            // check instead of being dereferenced.
            expect (b != nullptr && connection.isKnownUserOnConnectedUnit (*b));
            expect (plain != nullptr && ! connection.isKnownUserOnConnectedUnit (*plain));

            connection.clearSecondaryDevices();
            expect (connection.getSecondaryDeviceList().isEmpty());
            expect (! connection.isTargetOrSecondaryAddress (juce::IPAddress()), "no device: nothing is a secondary address");
        }

        beginTest ("copies to the other units of a cascade never reach the target, even when it is on the list");
        {
            ScopedConnectionSettings scope;
            const int port = findFreeUdpPort (10780);
            // One port serves all three places, as they differ in their loopback address. The
            // order matters later: places[2] is the target.
            const juce::StringArray places { "127.0.0.2:" + juce::String (port), "127.0.0.3:" + juce::String (port),
                                             "127.0.0.5:" + juce::String (port) };
            PythonListeners listeners (places, 3);
            expect (listeners.isReady());

            RecordingConnection connection (true);
            connection.setTechnicianMode (30);
            connection.setTarget (juce::IPAddress ("127.0.0.5"), port);
            connection.setDeviceType (3000);
            connection.addSecondaryDevice ("Stage (B)", "B", juce::IPAddress ("127.0.0.2"), port, 3000);
            connection.addSecondaryDevice ("Stage (C)", "C", juce::IPAddress ("127.0.0.3"), port, 3000);
            // Puts the target itself on the list, the case in which a plain walk over the entries
            // would send it a second copy.
            connection.addSecondaryDevice ("Stage (A)", "A", juce::IPAddress ("127.0.0.5"), port, 3000);

            const oscpkt::Message request ("/VORNAgorvel/control/RequestUserList");
            // The two calls differ in their last argument alone, 0 and then 3. Each of the two
            // other units is expected to hear one request in total, not two.
            connection.sendToSecondaryDevices (request, false, 0);
            connection.sendToSecondaryDevices (request, false, 3);

            // Sent after the requests and to the target as well. With all three markers heard, the
            // count of 0 at places[2] means that no request came, not that nobody listened.
            for (auto& place : places)
                connection.sendMessage (juce::IPAddress (place.upToFirstOccurrenceOf (":", false, false)), port,
                                        makeEndMarker(), true, false, 0, false);

            const auto heard = listeners.finish();
            expectEquals (PythonListeners::withPath (heard, "/VORNAgorvel/control/RequestUserList", places[0]).size(), 1);
            expectEquals (PythonListeners::withPath (heard, "/VORNAgorvel/control/RequestUserList", places[1]).size(), 1);
            expectEquals (PythonListeners::withPath (heard, "/VORNAgorvel/control/RequestUserList", places[2]).size(), 0);
            expectEquals (PythonListeners::withPath (heard, "/test/end").size(), 3);
        }
    }
};

// Constructing a juce::UnitTest enters it in JUCE's list of tests, so this object is what lets a
// runner find the class.
static KnownUserUpkeepTests knownUserUpkeepTests;
