/*
 * Drives device selection elements through a connection that records what they send. Row links
 * eight elements and announce() feeds the connection known devices, so paging, neighbour links,
 * the firmware hint and a device push can be tested without a controller. The case without devices
 * goes through a whole controller and its OSC input instead. Wherever a row is used, the
 * connection is declared before it and so outlives the elements, which are given its address.
 */
#include "PanelTestSupport.h"
#include "panel/ControllerDeviceSelect.h"

namespace
{
    struct Row
    {
        // Two passes are needed because a link can only be set once both elements exist. Element
        // numbers count from 1 while slots count from 0, and the two ends keep one side unlinked,
        // which makes them the paging keys.
        explicit Row (RecordingConnection& connection)
        {
            for (int i = 0; i < 8; ++i)
                elements.add (new ControllerDeviceSelect (i + 1, &connection, nullptr));
            for (int i = 0; i < 8; ++i)
            {
                if (i > 0)
                    elements[i]->setLeftNeighbour (elements[i - 1]);
                if (i < 7)
                    elements[i]->setRightNeighbour (elements[i + 1]);
            }
        }

        juce::Array<int> indexes() const
        {
            juce::Array<int> result;
            for (auto* e : elements)
                result.add (e->getIndex());
            return result;
        }

        void push (int slot)
        {
            int mode = 0;
            elements[slot]->pushDown (mode);
        }

        void refresh()
        {
            for (auto* e : elements)
                e->updateDisplayText();
        }

        // Owns the elements: remove() deletes one and moves the later ones down a slot, so a slot
        // number means another element afterwards.
        juce::OwnedArray<ControllerDeviceSelect> elements;
    };

    juce::Array<int> range (int left, int count)
    {
        juce::Array<int> r;
        for (int i = 0; i < count; ++i)
            r.add (left + i);
        return r;
    }

    // Name, ZQ text and mix number differ in each announcement, so n calls give n known devices;
    // the paging case checks that count before it relies on it.
    void announce (RecordingConnection& c, int n, const juce::String& version = "5.6.12")
    {
        for (int i = 0; i < n; ++i)
            c.updateKnownUser (makeAnnouncement ("Mix " + juce::String (i + 1), "Unit", "ZQ" + juce::String (1000 + i),
                                                 "127.0.0.21", i + 1, 3000, version));
    }
}

class ControllerDeviceSelectTests : public juce::UnitTest
{
public:
    ControllerDeviceSelectTests() : juce::UnitTest ("Device selection elements", "panel") {}

    void runTest() override
    {
        beginTest ("without known devices: search key, No Devices, this computer's address, the version");
        {
            ScopedPanelSettings settings;
            ScopedConnectionSettings connectionSettings;
            ControllerFixture f ({}, false);
            f.controller->updateFromState (false);

            auto* c = f.controller.get();
            juce::StringArray titles, lines2, lines3;
            juce::Array<juce::uint32> colours;
            // The texts are copied out under withSlots() and compared after it returns, so no
            // element pointer is kept beyond the callback.
            c->withSlots ([&] (VornaController::Slots& slots)
            {
                for (auto* e : slots)
                {
                    auto* d = dynamic_cast<ControllerDeviceSelect*> (e);
                    expect (d != nullptr);
                    titles.add (d->getTitle());
                    lines2.add (d->getLine2Text());
                    lines3.add (d->getLine3Text());
                    colours.add (d->getColour().getARGB());
                }
            });
            expect (titles[0] == "SEARCH" && lines2[0] == "<<>>");
            expect (titles[1].isEmpty() && lines2[1] == "No" && lines3[1] == "Devices");
            expectEquals ((juce::int64) colours[1], (juce::int64) juce::Colours::red.getARGB());
            expectEquals (titles[2], juce::String ("IP:"));
            expect (titles[3] == "JQZ" && lines2[3] == "5.6.12");

            LogCapture log;
            f.input ("/Vq/Vz/rotaryPush/1/Down");
            expectEquals (log.countContaining ("DEBUG: Broadcasting Search for Servers."), 1, "the push starts a search");
            // The log is not cleared between the pushes, so a count of 2 means that the second
            // push searched again although it came straight after the first.
            f.input ("/Vq/Vz/rotaryPush/1/Down");
            expectEquals (log.countContaining ("DEBUG: Broadcasting Search for Servers."), 2, "forced: not held back");
        }

        beginTest ("paging through ten, twenty and three devices");
        {
            ScopedPanelSettings settings;
            ScopedConnectionSettings connectionSettings;
            // leftAfter is the index at the left end; the other seven must follow in steps of one,
            // so a single number describes the whole row.
            struct Case { int devices; std::vector<int> pushes; int leftAfter; };
            // Index -1 is the search key and devices count from 0. With 20 devices the left end
            // goes from -1 to 5 and 11, six further each time, then stops at 13, where the right
            // end shows 20, one past the last device. Ten devices stop at 10 - 7 = 3 in the same
            // way, and three devices still move to 0. Pushing the left end goes back, but not
            // below -1.
            const Case cases[] = { { 10, { 7 }, 3 }, { 10, { 7, 7 }, 3 }, { 10, { 7, 0 }, -1 },
                                   { 20, { 7 }, 5 }, { 20, { 7, 7 }, 11 }, { 20, { 7, 7, 7 }, 13 },
                                   { 3, { 7 }, 0 }, { 3, { 7, 0 }, -1 } };
            for (auto& c : cases)
            {
                // A new connection and row for each entry, so that paging starts at -1 again and
                // no devices are carried over.
                RecordingConnection connection;
                announce (connection, c.devices);
                expectEquals (connection.getNumKnownUsers ({}, connection.getTechnicianMode()), c.devices);
                Row row (connection);
                expect (row.indexes() == range (-1, 8));
                for (int p : c.pushes)
                    row.push (p);
                expect (row.indexes() == range (c.leftAfter, 8),
                        juce::String (c.devices) + ": " + juce::String (row.indexes()[0]));
            }

            RecordingConnection connection;
            announce (connection, 3);
            Row row (connection);
            row.push (7);
            // After the push on slot 7 the row starts at 0, so slot 4 has index 4, beyond the last
            // of the three devices, which is 2.
            row.push (4);
            expect (row.indexes() == range (0, 8), "a middle element at or beyond the count does nothing");
        }

        beginTest ("an element of the row freed while its neighbours live on: they no longer reach it");
        {
            ScopedPanelSettings settings;
            ScopedConnectionSettings connectionSettings;
            RecordingConnection connection;
            announce (connection, 20);
            Row row (connection);

            // A screen replaces the rightmost element and frees the old one: the element left
            // of it is the row's end now and pages forward by itself.
            row.elements.remove (7);
            expect (! row.elements[6]->hasRightNeighbour());
            // Slot 6 has index 5 here, an existing device, so as a middle element it would select
            // that device. Without a right neighbour it pages instead, and the seven remaining
            // elements start at 5.
            row.push (6);
            expect (row.indexes() == range (5, 7), juce::String (row.indexes()[0]));

            // A middle element freed: both sides lose their link to it.
            row.elements.remove (3);
            expect (! row.elements[2]->hasRightNeighbour() && ! row.elements[3]->hasLeftNeighbour());
            // The elements on both sides of the gap are now ends of two separate rows. No index is
            // checked: the pushes and the refresh only have to run without following a link to the
            // freed element.
            row.push (2);
            row.push (3);
            row.refresh();
        }

        beginTest ("firmware hint: a minor version apart asks for an update, a patch apart does not");
        {
            ScopedPanelSettings settings;
            ScopedConnectionSettings connectionSettings;
            // The panel's own version is 5.6.12, as the first case shows. So 5.7.0 differs in the
            // minor number and gets the hint, while 5.6.9 differs only in the patch number.
            for (auto& [version, hint] : { std::pair<const char*, bool> { "5.7.0", true }, { "5.6.9", false }, { "5.6.12", false } })
            {
                RecordingConnection connection;
                announce (connection, 1, version);
                Row row (connection);
                row.refresh();
                expect (row.elements[1]->getTitle() == "Mix 1" && row.elements[1]->getLine2Text() == "Unit");
                expectEquals (row.elements[1]->getLine3Text(), juce::String (hint ? "Pls Updt" : ""), version);
            }
        }

        beginTest ("pushing a device: the log, the connection, the tracking service and the Dante follow name");
        {
            ScopedPanelSettings settings;
            ScopedConnectionSettings connectionSettings;
            UdpTestReceiver tracker (9002);
            UdpTestReceiver processor (9110, "127.0.0.21");
            // The receivers must hold their ports before the push, as datagrams to an unbound port
            // are lost. Checking the port numbers tells an occupied port apart from a message that
            // was never sent.
            expect (tracker.getPort() == 9002 && processor.getPort() == 9110);

            RecordingConnection connection (true);
            auto secret = makeAnnouncement ("Mix 1", "Unit", "ZQ1000", "127.0.0.21", 1);
            secret.setValue ("GorvelPW", "hunter2");
            connection.updateKnownUser (secret);
            Row row (connection);
            row.refresh();
            getAppSettings()->setValue ("DanteFollowName", "Somewhere");

            LogCapture log;
            row.push (1);
            expectEquals (log.countStartingWith ("CRITICAL: User selected button 2 with index 0 to switch to "), 1);
            expect (log.countContaining ("GorvelIP = 127.0.0.21") == 1, log.getLines().joinIntoString ("\n"));
            expectEquals (log.countContaining ("hunter2"), 0, "no secret in the log");
            expectEquals (log.countContaining ("INFO: Resetting DanteFollowName due to unit change"), 1);
            // The default "x" would come back if the key were missing, so this passes only when
            // the key is still stored with an empty value.
            expect (getAppSettings()->getValue ("DanteFollowName", "x").isEmpty());

            // Datagrams arrive some time after the push, so the whole list is read again on each
            // try; the order of the two messages does not matter.
            expect (waitUntil ([&] {
                juce::StringArray a;
                for (auto& m : messagesOf (processor.getDatagrams()))
                    a.add (m.addressPattern());
                return a.contains ("/VORNAgorvel/control/ConnectRequest") && a.contains ("/VORNAgorvel/control/SwitchUser");
            }), "the processor sees the connection");
            expect (waitUntil ([&] {
                for (auto& m : messagesOf (tracker.getDatagrams()))
                {
                    auto r = m.arg();
                    std::string ip;
                    std::int32_t port = 0, output = 0;
                    // isOk() is false as soon as one argument has another type, so the values are
                    // compared only after all three were read as text, integer, integer.
                    if (m.addressPattern() == "/VORNAquasel/SetTarget" && r.popStr (ip).popInt32 (port).popInt32 (output).isOk())
                        return ip == "127.0.0.21" && port == 9110 && output == 1;
                }
                return false;
            }), "the tracking service is told the unit and mix");

            // Emptied so that the count of 0 below covers the second push alone; the first one did
            // log a reset.
            log.clear();
            row.push (1);
            expectEquals (log.countContaining ("Resetting DanteFollowName"), 0, "the same unit keeps the name");
        }
    }
};

// Constructing the object enters the test in JUCE's global list, from which a runner picks it up.
static ControllerDeviceSelectTests controllerDeviceSelectTests;
