/*
 * Feeds announcements, held as property sets, into a connection's list of known users and checks
 * what comes back by index, name, address, serial and comparison. updateKnownUser is the way in:
 * it adds or merges a record, marks conflicts, keeps the list sorted, and may also move or open
 * the connection itself. Blocks that use a connection first open a ScopedConnectionSettings,
 * because the sort key and the remembered device live in the application settings that connections
 * share. Later blocks push malformed and excessive input against the limits on records, addresses
 * and bytes.
 */
#include "ClientTestSupport.h"
#include "client/ProtectedSettings.h"
#include "messaging/CodeTexts.h"

namespace K = KnownUserRecord;

// The registry of announced mixes as pure calls: a recording connection whose send thread
// writes nothing, so the 10.x and 169.254.x cases only reach its record of sends.
class KnownUserRegistryTests : public juce::UnitTest
{
public:
    KnownUserRegistryTests() : juce::UnitTest ("Known-user registry", "client") {}

    // Reads the list by index, so the result shows the current sort order. An empty filter with
    // mode 0 includes records that are hidden in other modes, which lets tests count on seeing
    // them all.
    static juce::StringArray deviceNamesInOrder (const OscMsgSenderAdvanced& connection)
    {
        juce::StringArray names;
        for (int i = 0; i < connection.getNumKnownUsers ({}, 0); ++i)
            names.add (connection.getKnownUser (i, {}, 0)->getValue (K::deviceName));
        return names;
    }

    void runTest() override
    {
        namespace S = ConnectionSettings;
        auto* settings = getAppSettings();

        beginTest ("an announcement from this machine's own address is stored with 127.0.0.1; the caller's set stays");
        {
            ScopedConnectionSettings scope;
            ScopedOwnMachineAddresses own (juce::Array<juce::IPAddress> { juce::IPAddress ("10.20.30.40") });
            RecordingConnection connection;

            auto announced = makeAnnouncement ("Drums", "Studio", "ZJ000001", "10.20.30.40", 1);
            expect (connection.updateKnownUser (announced));
            expectEquals (announced.getValue (K::address), juce::String ("10.20.30.40"));
            expectEquals (connection.getKnownUser (0, {}, 0)->getValue (K::address), juce::String ("127.0.0.1"));
            expect (connection.getKnownUser (0, {}, 0)->getValue (K::lastResponse).containsChar ('T'));

            connection.updateKnownUser (makeAnnouncement ("Bass", "Remote", "ZJ000002", "10.20.30.41", 1));
            // The lookup by device name ignores case: "remote" finds "Remote".
            expectEquals (connection.getAddressForDeviceName ("remote"), juce::String ("10.20.30.41"));
            expect (connection.isKnownAddress ("10.20.30.40") && connection.isKnownAddress ("10.20.30.41"));
            expect (! connection.isKnownAddress ("10.20.30.42"));
            expectEquals (connection.getRemoteDeviceAddresses().joinIntoString (","), juce::String ("10.20.30.41"));
        }

        beginTest ("two devices named Stage with different serials: every record carries bit 4");
        {
            ScopedConnectionSettings scope;
            RecordingConnection connection;
            connection.updateKnownUser (makeAnnouncement ("Drums", "Stage", "ZJ000001", "127.0.0.2", 1));
            // Same name and same serial is one device with a second output, which is no conflict.
            // Only the next announcement, with another serial, creates one.
            connection.updateKnownUser (makeAnnouncement ("Keys", "Stage", "ZJ000001", "127.0.0.2", 2));
            connection.updateKnownUser (makeAnnouncement ("Vocals", "Stage", "ZJ000009", "127.0.0.3", 1));
            connection.updateKnownUser (makeAnnouncement ("Other", "Side", "ZJ000005", "127.0.0.4", 1));

            expectEquals (connection.getNumKnownUsers ({}, 1000), 4);
            for (int i = 0; i < 4; ++i)
            {
                const auto record = connection.getKnownUser (i, {}, 0);
                const bool stage = record->getValue (K::deviceName) == "Stage";
                // The code is text in hexadecimal: bit 4 is 16, written "10". The first two
                // records were stored before the conflict arose, so the third announcement has to
                // mark them as well.
                expectEquals (record->getValue (K::errorCode), juce::String (stage ? "10" : "0"));
            }
        }

        beginTest ("the address guard: a record keeps its routable address; a link-local target moves to it");
        {
            ScopedConnectionSettings scope;
            RecordingConnection connection;
            connection.updateKnownUser (makeAnnouncement ("Drums", "Stage", "ZJ000001", "10.0.0.5", 2));
            // The same mix seen through a link-local address merges into the existing record, so
            // the count stays at one, and it must not replace the routable address.
            connection.updateKnownUser (makeAnnouncement ("Drums", "Stage", "ZJ000001", "169.254.3.4", 2));
            expectEquals (connection.getNumKnownUsers ({}, 0), 1);
            expectEquals (connection.getKnownUser (0, {}, 0)->getValue (K::address), juce::String ("10.0.0.5"));

            // Puts the connection on the link-local address with the output and name of the stored
            // record, so that the next announcement concerns the connected mix.
            connection.setTarget (juce::IPAddress ("169.254.3.4"), 9110);
            connection.switchUser (2, true);
            connection.setUserName ("Stage");

            LogCapture log;
            // Returns false because this announcement is spent on moving the target to 10.0.0.5.
            // The record keeps the name "Drums" until the same announcement comes again.
            expect (! connection.updateKnownUser (makeAnnouncement ("Renamed", "Stage", "ZJ000001", "10.0.0.5", 2)));
            expectEquals (log.countStartingWith ("CRITICAL: We were connected to 169.254.3.4 but will now connect to 10.0.0.5"), 1);
            expectEquals (connection.getTargetAddress().toString(), juce::String ("10.0.0.5"));
            expectEquals (connection.getKnownUser (0, {}, 0)->getValue (K::name), juce::String ("Drums"), "not updated");

            // Connected through the routable address, the announcement is an update.
            expect (connection.updateKnownUser (makeAnnouncement ("Renamed", "Stage", "ZJ000001", "10.0.0.5", 2)));
            expectEquals (connection.getKnownUser (0, {}, 0)->getValue (K::name), juce::String ("Renamed"));
        }

        beginTest ("sorting by type: control surfaces after processors, ZJED names after both; sensors first by name");
        {
            ScopedConnectionSettings scope;
            RecordingConnection connection;
            connection.setDeviceSortKey (K::typeName);
            expectEquals (settings->getValue (S::sortKey), juce::String (K::typeName));

            const auto surfaceType = getDeviceTypeName (6000);
            auto surface = makeAnnouncement ("Panel", "Alpha Panel", "ZJ000010", "127.0.0.2", 1, 6000);
            surface.setValue (K::typeName, surfaceType);
            auto editor = makeAnnouncement ("Mix", "ZJEDITOR", "ZJEDITOR", "127.0.0.1", 1, 1000);
            auto processor = makeAnnouncement ("Drums", "Zulu Stage", "ZJ000011", "127.0.0.3", 1, 3000);
            // Builds a sensor record of type 100 with output 0; only the name and serial differ
            // between the two.
            auto tracker = [] (const char* name, const char* serial)
            {
                auto t = makeAnnouncement ("Head", name, serial, "127.0.0.4", 0, 100);
                t.setValue (K::typeName, getDeviceTypeName (100));
                return t;
            };

            // Announced in exactly the reverse of the expected order, so the result cannot come
            // from the order of arrival.
            for (auto* a : { &editor, &surface, &processor })
                connection.updateKnownUser (*a);

            // By name alone "Alpha Panel" would come first, so "Zulu Stage" leading shows that the
            // kind of device outranks the name.
            expectEquals (deviceNamesInOrder (connection).joinIntoString ("|"), juce::String ("Zulu Stage|Alpha Panel|ZJEDITOR"));
            expectEquals (OscMsgSenderAdvanced::compareKnownUsers (K::typeName, processor, surface), -1);
            expectEquals (OscMsgSenderAdvanced::compareKnownUsers (K::typeName, surface, processor), 1);
            expectEquals (OscMsgSenderAdvanced::compareKnownUsers (K::typeName, editor, surface), 1);

            connection.updateKnownUser (tracker ("Tracker B", "ZQ00000B"));
            connection.updateKnownUser (tracker ("Tracker A", "ZQ00000A"));
            expectEquals (deviceNamesInOrder (connection).joinIntoString ("|"),
                          juce::String ("Tracker A|Tracker B|Zulu Stage|Alpha Panel|ZJEDITOR"));
            // The names here are the serials without their first two characters, and B stays ahead
            // of A as announced, although the sorted list has A first.
            expectEquals (connection.getActiveTrackerNames().joinIntoString (","), juce::String ("00000B,00000A"));

            // By name, the default key.
            connection.setDeviceSortKey (S::defaultSortKey);
            expectEquals (deviceNamesInOrder (connection).joinIntoString ("|"),
                          juce::String ("Tracker A|Tracker B|Alpha Panel|ZJEDITOR|Zulu Stage"));
        }

        beginTest ("the comparison: natural order of the key, then names, addresses and outputs");
        {
            // Varies only what the comparison can fall back on; the mix name stays "m", so sorting
            // by "Name" ties and the device name decides.
            auto set = [] (const char* name, const char* address, int output)
            {
                return makeAnnouncement ("m", name, "ZJ1", address, output);
            };

            struct Case { juce::PropertySet a, b; const char* key; int expected; };
            const Case cases[] = {
                { set ("Stage 2", "127.0.0.1", 1), set ("Stage 10", "127.0.0.1", 1), "GorvelName", -1 },
                { set ("stage", "127.0.0.2", 1), set ("STAGE", "127.0.0.10", 1), "GorvelName", -1 },
                { set ("Stage", "127.0.0.2", 5), set ("Stage", "127.0.0.2", 2), "GorvelName", 1 },
                { set ("Stage", "127.0.0.2", 2), set ("Stage", "127.0.0.2", 2), "GorvelName", 0 },
                { set ("B", "127.0.0.2", 1), set ("A", "127.0.0.2", 1), "Name", 1 },
                { set ("Stage", "127.0.0.2", std::numeric_limits<int>::min()),
                  set ("Stage", "127.0.0.2", std::numeric_limits<int>::max()), "GorvelName", -1 },
                { set ("Stage", "127.0.0.2", 1), makeAnnouncement ("t", "A", "ZQ1", "127.0.0.2", 1, 100), "GorvelName", 1 },
            };

            for (auto& c : cases)
                expectEquals (OscMsgSenderAdvanced::compareKnownUsers (c.key, c.a, c.b), c.expected);

            // A missing value defaults to "a" on the left and "b" on the right, so two empty sets
            // never compare as equal, even when both arguments are the same object.
            juce::PropertySet empty;
            expectEquals (OscMsgSenderAdvanced::compareKnownUsers ("GorvelName", empty, empty), -1, "defaults \"a\" and \"b\"");
        }

        beginTest ("an order that contradicts itself is still sorted inside the list, every record kept");
        {
            ScopedConnectionSettings scope;
            RecordingConnection connection;
            connection.setDeviceSortKey (K::typeName);

            // "ZJEDx" and "ZJEy" each sort before the other under the type key.
            for (int i = 0; i < 40; ++i)
            {
                const auto name = juce::String (i % 2 == 0 ? "ZJEDx" : "ZJEy") + juce::String (i % 7);
                auto a = makeAnnouncement ("m", name, "ZJ" + juce::String (i), "127.0.0.2", 1 + i % 3);
                a.setValue (K::typeName, i % 3 == 0 ? getDeviceTypeName (6000) : juce::String ("X"));
                connection.updateKnownUser (a);
            }

            // A standard sort given an inconsistent comparison has undefined behaviour and may run
            // past the ends of the list. No particular order is expected here, only that the
            // records survive.
            connection.sortKnownUsers (K::typeName);
            expectEquals (connection.getNumKnownUsers ({}, 0), 40);
            // Forty positions holding forty different serials mean that none was lost or doubled
            // while records were being moved.
            juce::StringArray serials;
            for (int i = 0; i < 40; ++i)
                serials.addIfNotAlreadyThere (connection.getKnownUser (i, {}, 0)->getValue (K::serial));
            expectEquals (serials.size(), 40);
        }

        beginTest ("finding a mix: the exact device name, then a name the text ends with, then the serial");
        {
            ScopedConnectionSettings scope;
            RecordingConnection connection;
            connection.updateKnownUser (makeAnnouncement ("B3", "B", "ZJ000001", "127.0.0.2", 3));
            connection.updateKnownUser (makeAnnouncement ("U3", "Unit", "VN00424242", "127.0.0.3", 3));
            // An empty device name and a serial of two letters are traps: every text ends with an
            // empty string, so a careless match on endings would return this record for "Nothing".
            connection.updateKnownUser (makeAnnouncement ("N3", "", "VN", "127.0.0.4", 3));

            struct Case { int output; const char* text; const char* foundName; };
            // "Stage B" ends with the device name "B", and "Box 00424242" ends with the serial of
            // "Unit" without its two letters. The output has to match too, so asking for output 2
            // finds nothing.
            for (auto c : { Case { 3, "Stage B", "B3" }, Case { 3, "B", "B3" }, Case { 3, "Box 00424242", "U3" },
                            Case { 2, "Stage B", nullptr }, Case { 3, "Nothing", nullptr } })
            {
                const auto found = connection.findKnownUser (c.output, c.text);
                // A null foundName turns into an empty juce::String, the same value that a missing
                // record gives on the left.
                expectEquals (found != nullptr ? found->getValue (K::name) : juce::String(), juce::String (c.foundName));
            }

            // The text still ends with "B", but a device of exactly that name now exists and takes
            // precedence over the match on the ending.
            connection.updateKnownUser (makeAnnouncement ("SB3", "Stage B", "ZJ000002", "127.0.0.5", 3));
            expectEquals (connection.findKnownUser (3, "Stage B")->getValue (K::name), juce::String ("SB3"), "the first pass wins");
            expectEquals (connection.findKnownUserIndex (3, "Nothing"), -1);

            expectEquals (connection.getDeviceTypeForName ("Unit"), 3000);
            expectEquals (connection.getDeviceSerialForName ("Unit"), juce::String ("VN00424242"));
            expectEquals (connection.getDeviceVersionNumberForName ("Unit"), 50612);
            expectEquals (connection.getDeviceNameForAddress ("127.0.0.3"), juce::String ("Unit"));
            expect (connection.findKnownUserByName ("stage b") && ! connection.findKnownUserByName ("Stage C"));
        }

        beginTest ("visibility by mode and filter");
        {
            ScopedConnectionSettings scope;
            RecordingConnection connection;
            auto hidden = makeAnnouncement ("Hidden Mix", "Stage", "ZJ000001", "127.0.0.2", 1);
            // The limit is inclusive: the mix is hidden in mode 20 and visible in mode 30. Modes 0
            // and 1000 show it as well.
            hidden.setValue (K::hiddenForModeAndBelow, 20);
            connection.updateKnownUser (hidden);
            connection.updateKnownUser (makeAnnouncement ("Drums", "Stage", "ZJ000001", "127.0.0.2", 2));

            struct Case { const char* filter; int mode; int count; };
            // The filter takes wildcards and ignores case, and hiding applies on top of it, so
            // "*Mix*" finds nothing in mode 20. Device names are searched in mode 1000 but not in
            // mode 0, as "*Stage*" shows. A caller has to supply the stars, since plain "Drums"
            // matches nothing.
            for (auto c : { Case { "", 0, 2 }, Case { "", 1000, 2 }, Case { "", 20, 1 }, Case { "", 30, 2 },
                            Case { "*drums*", 30, 1 }, Case { "*Mix*", 20, 0 }, Case { "*Mix*", 30, 1 },
                            Case { "*Stage*", 1000, 2 }, Case { "*Stage*", 0, 0 }, Case { "Drums", 30, 0 } })
                expectEquals (connection.getNumKnownUsers (c.filter, c.mode), c.count,
                              juce::String (c.filter) + " in mode " + juce::String (c.mode));

            // The index counts visible records only, so the same index names different mixes in
            // different modes. An index is valid only together with the filter and mode it was
            // obtained with.
            expectEquals (connection.getKnownUser (0, {}, 20)->getValue (K::name), juce::String ("Drums"));
            expectEquals (connection.getKnownUser (0, {}, 30)->getValue (K::name), juce::String ("Hidden Mix"));
            // With two records, 2 is one past the end. Indexes out of range on either side give a
            // null pointer instead of failing.
            expect (connection.getKnownUser (2, {}, 0) == nullptr && connection.getKnownUser (-1, {}, 0) == nullptr);

            expect (! OscMsgSenderAdvanced::isKnownUserVisibleForMode (connection.getKnownUser (0, {}, 0).get(), 20));
            expect (OscMsgSenderAdvanced::isKnownUserVisibleForMode (connection.getKnownUser (0, {}, 0).get(), 30));
            expect (! OscMsgSenderAdvanced::isKnownUserVisibleForMode (nullptr, 1000));

            expectEquals (connection.getNumSelectableUsers ({}, 30, false), 0, "not connected");
            // Selectable mixes are those of the connected device, so target, output, type and
            // state are all set before counting again.
            connection.setTarget (juce::IPAddress ("127.0.0.2"), 9110);
            connection.switchUser (2, true);
            connection.setDeviceType (3000);
            connection.setConnectionState (true, false, {});
            expectEquals (connection.getNumSelectableUsers ({}, 30, false), 2);
            // The musician's count leaves out the hidden mix that mode 30 still includes.
            expectEquals (connection.getNumSelectableUsersForMusician ({}), 1);
            expectEquals (connection.copyCurrentKnownUser().getValue (K::name), juce::String ("Drums"));
        }

        beginTest ("the remembered device reconnects once when it announces itself; nothing is remembered without a name");
        {
            ScopedConnectionSettings scope;
            {
                RecordingConnection connection;
                connection.updateKnownUser (makeAnnouncement ("", "", "ZJ000001", "127.0.0.2", 0));
                expectEquals (connection.count ("/VORNAgorvel/control/SwitchUser"), 0, "no stored name: no reconnect");
            }

            // Written before the next connection is created. The name is in lower case on purpose,
            // since it has to match the announced "Stage" regardless of case.
            settings->setValue (S::deviceName, "stage");
            settings->setValue (S::userId, 2);
            settings->setValue (S::ipAddress, "127.0.0.2");
            ProtectedSettings::write (*settings, S::password, "remembered");

            RecordingConnection connection;
            // Name and address match the remembered device but the output is 1 instead of 2, and
            // all three have to agree before a reconnect.
            connection.updateKnownUser (makeAnnouncement ("Keys", "Stage", "ZJ000001", "127.0.0.2", 1));
            expectEquals (connection.count ("/VORNAgorvel/control/ConnectRequest"), 0, "another output");

            // The remembered name at another address: a row to choose, no password sent.
            {
                LogCapture log;
                connection.updateKnownUser (makeAnnouncement ("Drums", "Stage", "ZJ000666", "127.0.0.7", 2));
                expectEquals (connection.count ("/VORNAgorvel/control/ConnectRequest"), 0, "not where it last succeeded");
                expectEquals (connection.count ("/VORNAgorvel/control/SwitchUser"), 0);
                expect (connection.isKnownAddress ("127.0.0.7"), "offered on the connect page");
                expectEquals (log.countStartingWith ("INFO: Stage announces itself at 127.0.0.7, not where it was connected last"), 1);
            }

            // Name, output and address now all match, so this announcement triggers the
            // connection, with no call to connect from the test.
            connection.updateKnownUser (makeAnnouncement ("Drums", "Stage", "ZJ000001", "127.0.0.2", 2));
            const auto requests = connection.withAddress ("/VORNAgorvel/control/ConnectRequest");
            expectEquals ((int) requests.size(), 1);
            expectEquals (requests[0].target.toString(), juce::String ("127.0.0.2"));

            const auto switches = connection.withAddress ("/VORNAgorvel/control/SwitchUser");
            // The loop below would pass without checking anything if no message had been recorded.
            expect (! switches.empty());
            for (auto& s : switches)
            {
                const auto& args = s.message.getArguments();
                // The first argument is the remembered output and the second the password as it
                // was before ProtectedSettings stored it.
                expect (args.size() == 3 && args[0].intValue == 2 && args[1].text == "remembered");
            }

            // Empties the record of sends, so the count below covers only the repeated
            // announcement.
            connection.clearSent();
            connection.updateKnownUser (makeAnnouncement ("Drums", "Stage", "ZJ000001", "127.0.0.2", 2));
            expectEquals (connection.count ("/VORNAgorvel/control/ConnectRequest"), 0, "once");
            expectEquals (connection.getTargetAddress().toString(), juce::String ("127.0.0.2"));
        }

        beginTest ("without a stored address the remembered name connects nowhere by itself: the device is a row to choose");
        {
            ScopedConnectionSettings scope;
            // The same memory as in the block before, except that S::ipAddress is left unset. Name
            // and output alone must not be enough to send the password to whichever device claims
            // them.
            settings->setValue (S::deviceName, "stage");
            settings->setValue (S::userId, 2);
            ProtectedSettings::write (*settings, S::password, "remembered");

            RecordingConnection connection;
            connection.updateKnownUser (makeAnnouncement ("Drums", "Stage", "ZJ000001", "127.0.0.7", 2));
            expectEquals (connection.count ("/VORNAgorvel/control/ConnectRequest"), 0);
            expectEquals (connection.count ("/VORNAgorvel/control/SwitchUser"), 0, "the password goes nowhere");
            expect (connection.isKnownAddress ("127.0.0.7"));
            expect (connection.getTargetAddress() == juce::IPAddress());
        }

        beginTest ("the connected mix refreshes the connection: name, model, version and the stored target");
        {
            ScopedConnectionSettings scope;
            RecordingConnection connection;
            connection.updateKnownUser (makeAnnouncement ("Drums", "Stage", "ZJ000001", "127.0.0.2", 1, 2000, "5.4.1"));
            connection.setTarget (juce::IPAddress ("127.0.0.2"), 9110);
            connection.switchUser (1, true);
            connection.setConnectionState (true, false, {});

            // Announces output 2 of the connected device while the connection is on output 1. The
            // name, type and version are taken over, but the stored output has to remain 1.
            connection.updateKnownUser (makeAnnouncement ("Keys", "Stage", "ZJ000001", "127.0.0.2", 2, 2000, "5.4.1"));
            expectEquals (connection.getUserName(), juce::String ("Stage"));
            expectEquals (connection.getDeviceType(), 2000);
            expectEquals (connection.getDeviceFirmwareVersionString(), juce::String ("5.4.1"));
            expectEquals (settings->getValue (S::ipAddress), juce::String ("127.0.0.2"));
            expectEquals (settings->getIntValue (S::userId), 1);
            expectEquals (settings->getIntValue (S::deviceTypeId), 2000);
            settings->removeValue (AppSettingsKeys::shortUuid);
        }

        beginTest ("bad announcements: missing, mistyped, huge or endless ones never crash and never pass the bound");
        {
            ScopedConnectionSettings scope;
            RecordingConnection connection;

            std::vector<juce::PropertySet> hostile;
            // An empty set, so every value the registry reads has to come from a default.
            hostile.emplace_back();
            {
                juce::PropertySet p;
                // The output is not a number, the port does not fit into 64 bits, the type is one
                // below the smallest 32-bit int, and the address has an octet above 255.
                p.setValue (K::output, "seven");
                p.setValue (K::port, "99999999999999999999");
                p.setValue (K::deviceType, "-2147483649");
                p.setValue (K::address, "300.1.2.3");
                hostile.push_back (p);
            }
            {
                auto p = makeAnnouncement ("Drums", "Stage", "ZJ000001", "not an address", 1);
                p.setValue (K::port, 40000);
                // Too large for the packed version number, which must stop at the largest int and
                // not wrap round; the lookup for "Stage" below checks this.
                p.setValue (K::version, "99999999999.99999999.9");
                hostile.push_back (p);
            }
            {
                auto p = makeAnnouncement (juce::String::repeatedString ("x", 100000), "Stage", "ZJ000002", "127.0.0.2", 1);
                hostile.push_back (p);
            }
            {
                auto p = makeAnnouncement ("Drums", "Stage", "ZJ000003", "127.0.0.2", 1);
                for (int i = 0; i < 200; ++i)
                    p.setValue ("Key" + juce::String (i), i);
                hostile.push_back (p);
            }

            LogCapture log;
            for (auto& p : hostile)
                connection.updateKnownUser (p);

            // The second record is the one with the oversized version. The name of 100000
            // characters and the set with 200 extra keys add no record.
            expectEquals (connection.getNumKnownUsers ({}, 0), 2, "the empty and the mistyped set are one record");
            expectEquals (log.countStartingWith ("WARNING: Announcements with more than 64 values"), 1);
            expectEquals (connection.getDeviceVersionNumberForName ("Stage"), std::numeric_limits<int>::max());
            connection.connectToDevice (juce::IPAddress ("127.0.0.2"), 40000, 1, {});
            expect (connection.getTargetAddress() == juce::IPAddress(), "a port of 12000 or more connects nowhere");

            // Each announcement has its own serial and address, so they neither merge nor reach
            // the limit for one address first. For i = 250 the address is 127.0.12.51.
            for (int i = 0; i < OscMsgSenderAdvanced::maxKnownUsers + 500; ++i)
                connection.updateKnownUser (makeAnnouncement ("Mix", "Flood", "FL" + juce::String (i),
                                                              "127.0." + juce::String (10 + i / 100) + "." + juce::String (1 + i % 100), 1));

            expectEquals (connection.getNumKnownUsers ({}, 1000), OscMsgSenderAdvanced::maxKnownUsers);
            // Hundreds of announcements arrive after the list is full, yet the warning may appear
            // only once, or a flood of announcements would become a flood of log lines.
            expectEquals (log.countStartingWith ("WARNING: 4096 known users are listed"), 1);

            connection.cleanUpKnownUsers (true, false);
            expectEquals (connection.getNumKnownUsers ({}, 1000), 0);
        }

        beginTest ("bounds from announcements: 128 mixes for one address, and the texts of all records in bytes");
        {
            ScopedConnectionSettings scope;
            LogCapture log;
            {
                RecordingConnection connection;
                // All 300 have different serials and so count as separate records, although the
                // outputs repeat after 64. Only the limit for one address holds them back.
                for (int i = 0; i < 300; ++i)
                    connection.updateKnownUser (makeAnnouncement ("Mix " + juce::String (i), "One", "ON" + juce::String (i),
                                                                  "127.0.0.9", 1 + i % 64));
                expectEquals (connection.getNumKnownUsers ({}, 1000), OscMsgSenderAdvanced::maxKnownUsersPerAddress);
                expect (connection.updateKnownUser (makeAnnouncement ("Mix", "Two", "TW1", "127.0.0.10", 1)),
                        "another address still has room");
                expectEquals (log.countStartingWith ("WARNING: 128 known users are listed for one address"), 1);
            }

            // Long texts (each below the bound of one text) reach the bound in bytes long before
            // the bound in records.
            RecordingConnection connection;
            // The index at the end keeps the texts different from one record to the next.
            const auto longText = [] (int i) { return juce::String::repeatedString ("t", 1000) + juce::String (i); };
            int offered = 0;
            for (; offered < OscMsgSenderAdvanced::maxKnownUsers; ++offered)
            {
                auto a = makeAnnouncement (longText (offered), longText (offered), "LT" + juce::String (offered),
                                           "127.1." + juce::String (offered / 100) + "." + juce::String (1 + offered % 100), 1);
                // With the mix name and the device name this makes six texts of about 1000
                // characters in a record. At one byte a character, 8 MiB hold roughly 1400 such
                // records, well below the limit of 4096.
                for (auto* key : { "Icon", "MachineID", "ConnectedUser", "GorvelType" })
                    a.setValue (key, longText (offered));
                connection.updateKnownUser (a);
            }

            const auto bytes = connection.getKnownUserBytes();
            // Leaves 16384 bytes of room above the limit, more than the six texts of one record
            // take, so the total may end slightly over it.
            expect (bytes <= OscMsgSenderAdvanced::maxKnownUserBytes + 16384, juce::String ((juce::int64) bytes));
            // After the loop, offered equals maxKnownUsers, so fewer than half of the permitted
            // records may have been kept.
            expect (connection.getNumKnownUsers ({}, 1000) < offered / 2, "the bytes bound bit first");
            expectEquals (log.countStartingWith ("WARNING: the known users hold 8 MiB"), 1);
        }
    }
};

// Constructing the object registers it with JUCE's list of unit tests; nothing else in the code
// refers to it by name.
static KnownUserRegistryTests knownUserRegistryTests;
