// The rows of the CONNECT page: texts, grouping, selection, colours and badges by user
// mode, the fixed rows, the title line and the refresh that a connection change asks for.

#include "ConnectScreenTestSupport.h"
#include "PostedMessagesSupport.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/UpdateInfo.h"

#include <thread>

namespace
{
    namespace K = KnownUserRecord;

    // The set is taken by value, so the caller's announcement keeps its contents and the changed
    // copy is returned. A key that is already there is replaced, which is how later tests give a
    // processor another serial without building the whole announcement again.
    juce::PropertySet withValues (juce::PropertySet a, std::initializer_list<std::pair<const char*, juce::var>> values)
    {
        for (auto& [key, value] : values)
            a.setValue (key, value);
        return a;
    }

    juce::PropertySet processorMix (int output, const juce::String& deviceName = "Stage Left",
                                    const juce::String& address = "127.0.0.31")
    {
        return withValues (makeAnnouncement ("Mix " + juce::String (output), deviceName, "ZG0042", address, output, 1000),
                           { { "NumberOfInputs", 64 }, { "NumberOfOutputs", 32 }, { "Icon", "inst_guitar" } });
    }
}

// User modes appear as plain numbers throughout: 15 is kiosk, 20 Personal, 30 Show, 40 Admin and
// 45 Maintenance. Many expectations depend on which side of 30 or 40 a page lies.
class ConnectScreenRowsTests : public juce::UnitTest
{
public:
    ConnectScreenRowsTests() : juce::UnitTest ("Connect screen rows", "gui") {}

    // Each block builds its own ShownPage, so announced devices, mode and connection state do not
    // carry over between tests. The application settings are shared through getAppSettings(), so
    // blocks that write them name the keys in a ScopedAppSettings first.
    void runTest() override
    {
        beginTest ("title: searching with nothing known, the console lock, DEVICES with (LOCKED) below Show mode");
        {
            ShownPage p (20);
            ScopedAppSettings keep ({ "LockToMix", "digiSyncDirection" });
            expectEquals (p.page.getTitleText(), juce::String ("Searching network..."));

            expect (p.announce (processorMix (1)));
            expectEquals (p.page.getTitleText(), juce::String ("DEVICES:"));
            // There is no refresh between this setting and the check, so the title has to follow
            // the setting by itself.
            getAppSettings()->setValue ("LockToMix", true);
            expectEquals (p.page.getTitleText(), juce::String ("DEVICES: (LOCKED)"));
            p.connection.setTechnicianMode (30);
            // The processor is announced again after the mode change, so a device stands behind
            // the DEVICES title whatever the change did to the list.
            p.announce (processorMix (1));
            expectEquals (p.page.getTitleText(), juce::String ("DEVICES:"), "from Show mode on no (LOCKED)");

            // The console drives the sync: connected, a translator registered for local
            // delivery and the integration active.
            RecordingRemote translator;
            p.connection.setTechnicianMode (90);
            p.connection.setNumRemoteConsoles (1);
            p.connection.addLocalHandler (&translator);
            p.connection.setConnectionState (true, true, "test");
            p.connection.setDigiSyncDirection (4);
            // LockToMix is still true, but at mode 90 it adds no suffix, so this text can only
            // come from the sync state set up above.
            expectEquals (p.page.getTitleText(), juce::String ("LOCKED (EXT CTRL ACTIVE)"));
            // Unlike the title, the visibility of the controls is checked only after a refresh.
            p.refresh();
            expect (! p.page.getSortMenu().isVisible() && ! p.page.getFilterLabel().isVisible());
            expect (! p.page.getIpConnectButton().isVisible() && p.page.getStopExtCtrlButton().isVisible());

            // triggerClick posts the click to the message loop instead of running the handler at
            // once, hence the wait for the direction to reach 0 before the title is checked.
            p.page.getStopExtCtrlButton().triggerClick();
            expect (waitUntil ([&] { return p.connection.getDigiSyncDirection() == 0; }), "Stop EXT CTRL clears the sync direction");
            p.announce (processorMix (1));
            expectEquals (p.page.getTitleText(), juce::String ("DEVICES:"), "Stop EXT CTRL ends the lock");
        }

        beginTest ("below Admin mode the version line is empty and UID and Identify are hidden");
        {
            ShownPage p (20);
            p.refresh();
            expectEquals (p.page.getVersionLine(), juce::String());
            expect (! p.page.getUidButton().isVisible() && ! p.page.getIdentifyButton().isVisible());
            expect (p.page.getRefreshButton().isVisible() && p.page.getAboutButton().isVisible()
                    && p.page.getOnlineHelpButton().isVisible() && p.page.getIpConnectButton().isVisible());

            // 40 is Admin mode. The same page is raised from 20 and refreshed, so the test also
            // covers controls that appear on a page already shown.
            p.connection.setTechnicianMode (40);
            p.refresh();
            expect (p.page.getVersionLine().isNotEmpty());
            expect (p.page.getUidButton().isVisible() && p.page.getIdentifyButton().isVisible());
            // Only the end of the line is compared. The whole line is passed as the message, so a
            // failure shows what stood in front of it.
            expect (p.page.getAddressLine().endsWith (" + :9111"), p.page.getAddressLine());
        }

        beginTest ("a SERVERCHANGED from another thread makes one forced refresh on the message thread");
        {
            ShownPage p (20);
            p.refresh (false);
            // A forced refresh of the settings page rebuilds its tracker entries: a marker
            // entry shows whether one came.
            auto& settings = p.page.getUserSettings();
            auto& trackers = settings.getTrackerCombo();
            // The id 4242 must differ from the id of every real tracker entry. If a rebuild
            // created an entry with that id, marked() would stay true and the refresh would go
            // unnoticed.
            auto mark = [&] { settings.setVisible (true); trackers.addItem ("marker", 4242); };
            // indexOfItemId returns -1 for an id that is not in the list, so this turns false as
            // soon as a rebuild drops the marker.
            auto marked = [&] { return trackers.indexOfItemId (4242) >= 0; };
            mark();

            // The lambda captures the page by reference, so the thread has to be joined before
            // this block ends.
            std::thread other ([&] {
                p.page.connectionChanged (ConnectionChangeKind::SERVERCHANGED, true);
                p.page.connectionChanged (ConnectionChangeKind::KNOWNUSERADDED, true);
            });
            // After the join both calls have returned, and this test has not yet waited for
            // messages. A marker that is still there therefore shows that connectionChanged queued
            // the refresh and did not run it inside the call.
            other.join();
            expect (marked(), "not on the calling thread");
            expect (waitUntil ([&] { return ! marked(); }), "the forced refresh comes");
            // Both calls were posted before the refresh came: what they posted has run by now.
            mark();
            expect (deliverPostedMessages(), "the other thread's calls are handled");
            expect (marked(), "other kinds are ignored");
        }

        beginTest ("Show mode: a processor of 32 mixes is one row with its serial, address and counts");
        {
            ShownPage p (30);
            // The 32 announcements share device name, serial and address and differ only in mix
            // name and output, so they must fold into one row.
            for (int output = 1; output <= 32; ++output)
                p.announce (processorMix (output));
            p.refresh();

            const auto names = p.rowNames();
            // The trailing space is part of the button text and has to stay in the expected
            // string.
            expectEquals (names[0], juce::String ("Stage Left "));
            expectEquals (p.page.getRow (0)->getLine1(), juce::String ("ZG0042 | 127.0.0.31"));
            expectEquals (p.page.getRow (0)->getLine2(), juce::String ("64 Inputs / 32 Mixes"));
            // Rows are counted by serial and not with getNumRows(), because the list can also hold
            // fixed rows such as DEMO MODE.
            int deviceRows = 0;
            for (int i = 0; i < p.page.getNumRows(); ++i)
                if (p.page.getRow (i)->getValue (K::serial) == "ZG0042")
                    ++deviceRows;
            expectEquals (deviceRows, 1, names.joinIntoString ("|"));
        }

        beginTest ("Admin mode groups a device's mixes under its first row with the mix texts");
        {
            ShownPage p (40);
            ScopedRemote remote;
            // The remote has the address of the announced device. Its aux 7, set for mix 2, is
            // what appears as "A7" in that mix's text below; mix 1 has no aux and its text has no
            // such part.
            remote.remote.setDeviceAddress (juce::IPAddress ("127.0.0.31"));
            remote.remote.setRemoteAux (2, 7, 64);
            p.announce (processorMix (1));
            // The mix is hidden for mode 20 and below. Admin mode is 40, so the row is still
            // listed and only gains "(hidden)" in its text.
            p.announce (withValues (processorMix (2), { { "IsHiddenForModeAndBelow", 20 } }));
            // The sensor has an empty device name, so its first line starts with the serial, with
            // no leading separator. Its QuaselStatus of 3 comes back in the button text as
            // "(ErrorID 3)".
            p.announce (withValues (makeAnnouncement ("Tracker", "", "ZQ0007", "127.0.0.32", 1, 100),
                                    { { "GorvelType", "VORNA:quasel" }, { "QuaselStatus", 3 } }));
            p.refresh();

            auto* first = p.page.findRow ("Mix 1 | Mix:1");
            expect (first != nullptr, p.rowNames().joinIntoString ("|"));
            if (first != nullptr)
            {
                expectEquals (first->getLine1(), juce::String ("Stage Left | ZG0042 | 127.0.0.31"));
                expectEquals (first->getLine2(), juce::String ("VORNA:gorvel 5.6.12"));
            }

            bool foundSecond = false;
            // A further row of a group has no button text, so it is looked up by its second line.
            // The flag becomes true only if that row exists and both its button text and first
            // line are empty.
            for (int i = 0; i < p.page.getNumRows(); ++i)
                if (p.page.getRow (i)->getLine2() == "Mix 2 | Mix:2 (hidden) | A7")
                    foundSecond = p.page.getRow (i)->getButtonText().isEmpty() && p.page.getRow (i)->getLine1().isEmpty();
            expect (foundSecond, "the further row of the group carries the mix text in line 2");

            auto* sensor = p.page.findRow ("Tracker (Assign user!) (ErrorID 3)");
            expect (sensor != nullptr, p.rowNames().joinIntoString ("|"));
            if (sensor != nullptr)
                expectEquals (sensor->getLine1(), juce::String ("ZQ0007 | 127.0.0.32"));
        }

        beginTest ("Maintenance lists like Admin, kiosk mode lists no device rows, Personal one row per mix");
        {
            struct Case { int mode; int deviceRows; };
            // Mode 15 lists no device rows although the modes on both sides of it, 10 and 20, list
            // two. Kiosk is a special case and cannot be expressed as "below some mode".
            for (auto c : { Case { 45, 2 }, Case { 15, 0 }, Case { 20, 2 }, Case { 10, 2 } })
            {
                // A new page for each mode keeps the rows of one case out of the count of the
                // next.
                ShownPage p (c.mode);
                p.announce (processorMix (1));
                p.announce (processorMix (2));
                p.refresh();

                int deviceRows = 0;
                for (int i = 0; i < p.page.getNumRows(); ++i)
                    if (p.page.getRow (i)->getValue (K::serial) == "ZG0042")
                        ++deviceRows;
                expectEquals (deviceRows, c.deviceRows, "mode " + juce::String (c.mode));
            }

            ShownPage p (20);
            p.announce (processorMix (3));
            p.refresh();
            // In Personal mode the output comes before the name, "Mix:3 | Mix 3", while Admin mode
            // shows "Mix 1 | Mix:1". The first line holds the device name alone, without serial
            // and address.
            expectEquals (p.page.getRow (0)->getButtonText(), juce::String ("Mix:3 | Mix 3"));
            expectEquals (p.page.getRow (0)->getLine1(), juce::String ("Stage Left"));
        }

        beginTest ("\"IP error\" rows take the error colour and the button-text-off colour in every mode");
        {
            for (int mode : { 20, 30, 40 })
            {
                ShownPage p (mode);
                p.announce (processorMix (1, "Rack IP error"));
                p.refresh();
                auto* row = p.page.getRow (0);
                expect (row != nullptr && row->getValue (K::deviceName) == "Rack IP error");
                // expect records a failure and carries on, so the pointer needs a check of its own
                // before the colours are read.
                if (row == nullptr)
                    continue;
                expect (row->findColour (juce::TextButton::buttonColourId) == getErrorColour(), "mode " + juce::String (mode));
                expect (row->findColour (InfoImageButton::textOffColourId) == getButtonTextOffColour(),
                        "mode " + juce::String (mode));
            }
        }

        beginTest ("badges: the set bits of ErrorCode on a group's first row from Show mode on");
        {
            ShownPage p (40);
            // ErrorCode is a hexadecimal string: "22" is 0x22, binary 100010, which has bits 1 and
            // 5 set counting from 0. Read as decimal it would give 1, 2 and 4. The very high
            // version keeps code 15, newer firmware, out of the exact comparison below.
            p.announce (withValues (processorMix (1), { { "ErrorCode", "22" }, { "GorvelVersion", "99.9.9" } }));
            p.announce (withValues (processorMix (2), { { "ErrorCode", "22" }, { "GorvelVersion", "99.9.9" } }));
            p.refresh();
            auto* first = p.page.findRow ("Mix 1 | Mix:1");
            expect (first != nullptr);
            if (first != nullptr)
                expect (first->getErrorButton().getCodes() == juce::Array<int> ({ 1, 5 }));

            // Mix 2 was announced with the same ErrorCode, so its empty list comes from its place
            // in the group and not from its data.
            for (int i = 0; i < p.page.getNumRows(); ++i)
                if (p.page.getRow (i)->getLine2().startsWith ("Mix 2"))
                    expect (p.page.getRow (i)->getErrorButton().getCodes().isEmpty(), "further rows carry none");

            ShownPage old (40);
            // This checks the precondition of the next expectation: without a newer firmware in
            // the built-in list, code 15 could not appear.
            expect (isNewerFirmwareAvailable (1000, "0.0.1", {}), "the built-in update list knows a newer firmware");
            // "2" sets bit 1 only. The 15 expected below is not in ErrorCode; it is added because
            // version 0.0.1 is outdated.
            old.announce (withValues (processorMix (1, "Old Unit"), { { "ErrorCode", "2" }, { "GorvelVersion", "0.0.1" } }));
            old.refresh();
            auto* oldRow = old.page.findRow ("Mix 1 | Mix:1");
            expect (oldRow != nullptr && oldRow->getErrorButton().getCodes() == juce::Array<int> ({ 1, 15 }),
                    "15 for a newer firmware");

            ShownPage personal (20);
            personal.announce (withValues (processorMix (1), { { "ErrorCode", "22" }, { "GorvelVersion", "99.9.9" } }));
            personal.refresh();
            expect (personal.page.getRow (0)->getErrorButton().getCodes().isEmpty(), "below Show mode none");
        }

        beginTest ("fixed rows: DEMO MODE, OFFLINE EDITOR and QUICK START WIZARD with their properties and colours");
        {
            ShownPage p (40);
            ScopedAppSettings keep ({ "DemoModeAvailable" });
            getAppSettings()->setValue ("DemoModeAvailable", true);
            p.refresh();
            // No device is announced, so the comparison covers the whole list: these three rows,
            // in this order and nothing else.
            expect (p.rowNames() == juce::StringArray ({ "DEMO MODE", "OFFLINE EDITOR", "QUICK START WIZARD" }),
                    p.rowNames().joinIntoString ("|"));

            // The last field is the radio group id. DEMO MODE is in group 23, the other two are in
            // 24.
            struct Case { const char* name; const char* line1; const char* line2; const char* deviceName; int group; };
            const Case cases[] = { { "DEMO MODE", "Please wear headphones.", "Press to start...", "VORNA:app", 23 },
                                   { "OFFLINE EDITOR", "Showfile preparation", "Press to start...", "VORNA:offline", 24 },
                                   { "QUICK START WIZARD", "Device not found?", "Click to start setup guide...", "", 24 } };
            for (auto& c : cases)
            {
                auto* row = p.page.findRow (c.name);
                expect (row != nullptr, c.name);
                if (row == nullptr)
                    continue;
                expectEquals (row->getLine1(), juce::String (c.line1));
                expectEquals (row->getLine2(), juce::String (c.line2));
                expectEquals (row->getValue (K::deviceName), juce::String (c.deviceName), c.name);
                expectEquals (row->getValue (K::address), juce::String ("127.0.0.1"));
                expectEquals (row->getIntValue (K::port), 9110);
                expectEquals (row->getValue (K::version), juce::String ("5.6.12"));
                expectEquals (row->getRadioGroupId(), c.group, c.name);
                expectEquals (row->getComponentID(), juce::String ("UserButton"));
                expect (row->getErrorButton().getCodes().isEmpty());
                expect (row->findColour (InfoImageButton::textOffColourId) == getButtonTextOffColour());
                // Two rows fit side by side with 16 pixels left over. A list 416 wide gives rows
                // of 200; the division drops an odd pixel.
                expectEquals (row->getWidth(), (p.page.getListWidth() - 16) / 2);
            }

            auto* demo = p.page.findRow ("DEMO MODE");
            if (demo == nullptr)
                return;
            expect (demo->findColour (juce::TextButton::buttonColourId) == juce::Colour (0xffffa500));
            expectEquals (demo->getValue (K::name), juce::String ("User 1"));
            expectEquals (demo->getValue ("Icon"), juce::String ("VORNA_G"));
            expectEquals (demo->getIntValue (K::output), 1);
            expect (demo->getProperties()["Tooltip"].toString().startsWith ("Experience immersive in-ear mixing"));
            expect (p.page.findRow ("OFFLINE EDITOR")->findColour (juce::TextButton::buttonColourId) == getOfflineEditorColour());
            expect (p.page.findRow ("QUICK START WIZARD")->findColour (juce::TextButton::buttonColourId) == getErrorColour());

            p.connection.setConnectionState (true, true, "test");
            p.refresh();
            expect (p.page.findRow ("QUICK START WIZARD") == nullptr, "the wizard row goes once connected");
            // The state is put back, so the pages below are compared with an unconnected one.
            p.connection.setConnectionState (false, true, "test");

            // DemoModeAvailable is still true here, so the missing OFFLINE EDITOR row is due to
            // mode 20 alone and DEMO MODE stays.
            ShownPage personal (20);
            personal.refresh();
            expect (personal.page.findRow ("OFFLINE EDITOR") == nullptr, "OFFLINE EDITOR from Admin mode on");
            expect (personal.page.findRow ("DEMO MODE") != nullptr);

            ShownPage second (40);
            // Mode 40 and the demo setting are as on the first page, so the receive port is the
            // difference that removes DEMO MODE and OFFLINE EDITOR. The wizard row does not depend
            // on it.
            second.connection.setReceivePort (9112);
            second.refresh();
            expect (second.rowNames() == juce::StringArray ({ "QUICK START WIZARD" }), "a second window offers neither");
        }

        beginTest ("demo mode: one processor announced on 127.0.0.1 and on another own address gives one local row, no DEMO MODE");
        {
            ScopedOwnMachineAddresses own (juce::Array<juce::IPAddress> { juce::IPAddress ("127.0.0.44") });
            ShownPage p (40);
            p.connection.setTarget (juce::IPAddress::local(), 9110);
            p.connection.setLocalEngineStartedForTesting (false, true);
            // The state set up above is verified first, since the row expectations below mean
            // little outside demo mode.
            expect (p.connection.isDemoMode());
            p.announce (withValues (processorMix (1, "Demo Unit", "127.0.0.1"), { { "Serial", "ZJ0001" } }));
            p.announce (withValues (processorMix (1, "Demo Unit", "127.0.0.44"), { { "Serial", "ZJ0001" } }));
            p.refresh();

            int local = 0;
            for (int i = 0; i < p.page.getNumRows(); ++i)
                if (p.page.getRow (i)->getValue (K::serial) == "ZJ0001")
                    ++local;
            expectEquals (local, 1, p.rowNames().joinIntoString ("|"));
            expect (p.page.findRow ("DEMO MODE") == nullptr);
        }

        beginTest ("selection: the target's mix; in Admin mode on this machine's engine every mix of this machine");
        {
            ShownPage p (20);
            p.announce (processorMix (1));
            p.announce (processorMix (2));
            // The third argument is the output, so of the two rows only "Mix:2 | Mix 2" may be
            // selected.
            p.connection.connectToDevice (juce::IPAddress ("127.0.0.31"), 9110, 2, {});
            p.refresh();
            juce::StringArray selected;
            for (int i = 0; i < p.page.getNumRows(); ++i)
                if (p.page.getRow (i)->getToggleState())
                    selected.add (p.page.getRow (i)->getButtonText());
            expect (selected == juce::StringArray ({ "Mix:2 | Mix 2" }), selected.joinIntoString ("|"));

            ShownPage admin (40);
            admin.announce (withValues (processorMix (1, "Here", "127.0.0.1"), { { "Serial", "ZG0050" } }));
            admin.announce (withValues (processorMix (2, "Here", "127.0.0.1"), { { "Serial", "ZG0050" } }));
            // This unit also announces mix 1. Selecting by mix number without comparing the
            // address would mark its row too.
            admin.announce (withValues (processorMix (1, "Elsewhere", "127.0.0.39"), { { "Serial", "ZG0051" } }));
            admin.connection.setTarget (juce::IPAddress::local(), 9110);
            admin.refresh();
            int here = 0, elsewhere = 0;
            for (int i = 0; i < admin.page.getNumRows(); ++i)
            {
                auto* row = admin.page.getRow (i);
                if (row->getToggleState())
                    ++(row->getValue (K::address) == "127.0.0.1" ? here : elsewhere);
            }
            expect (here == 2 && elsewhere == 0, juce::String (here) + " " + juce::String (elsewhere));
        }

        beginTest ("hostile entries: empty, long and control-character texts, wildcards, odd ports and counts are drawn");
        {
            ShownPage p (30);
            const juce::String control = juce::String::charToString (1) + "\t\n" + juce::String::charToString (0x7f);
            // 129 inputs is one above the highest accepted count; the next entry uses 0, one below
            // the lowest. The ports 0 and 12000 likewise stand for values that must be refused.
            p.announce (withValues (processorMix (1, control + "*?[", "127.0.0.33"),
                                    { { "GorvelPort", 0 }, { "NumberOfInputs", 129 }, { "Serial", "" } }));
            p.announce (withValues (processorMix (1, juce::String::repeatedString ("W", 1000), "127.0.0.34"),
                                    { { "GorvelPort", 12000 }, { "NumberOfInputs", 0 }, { "Serial", "Z" } }));
            p.refresh();
            // dontSendNotification keeps the label from telling its listeners, so the refresh that
            // follows is what works with the new filter text.
            p.page.getFilterLabel().setText ("*?", juce::dontSendNotification);
            p.refresh();
            SnapshotFolder folder;
            folder.snapshot (p.page, "connect-hostile");

            for (int i = 0; i < p.page.getNumRows(); ++i)
            {
                auto* row = p.page.getRow (i);
                if (! row->getValue (K::address).startsWith ("127.0.0.3"))
                    continue;

                // The output count is still a valid 32, yet the whole line is dropped because the
                // input count is out of range.
                expectEquals (row->getLine2(), juce::String(), "counts outside 1..128 give no line");
                // The handler is called directly, not through triggerClick, so the target can be
                // checked straight away. A default IPAddress means that no target was set.
                p.page.handleButtonClick (row);
                expect (p.connection.getTargetAddress() == juce::IPAddress(), "ports 0 and 12000 are not connected to");
            }
        }

        beginTest ("the sensor's ReceivedIndex moves with each refresh and stays in its range");
        {
            ShownPage p (30);
            // The start value lies 647 below the largest 32-bit integer, so adding a step of
            // 1000000 would overflow. The index has to stop at 2147483647.
            auto tree = makeStatusTree ("<VORNA:gorvel><VORNAquaselStat ReceivedIndex=\"2147483000\"/></VORNA:gorvel>");
            p.page.setStatusXml (tree.get());
            p.refresh();
            // The page changes the tree in place, so this pointer into it sees the new index after
            // each refresh. It is valid only as long as the tree lives.
            auto* sensor = tree->getChildByName ("VORNAquaselStat");
            expectEquals (sensor->getIntAttribute ("ReceivedIndex"), 2147483647, "held at the largest index, not wrapped");

            sensor->setAttribute ("ReceivedIndex", 5);
            p.refresh();
            // The step is 1000000 times w, so with w at 1 the index goes from 5 to 1000005.
            expectEquals (sensor->getIntAttribute ("ReceivedIndex"), 1000005, "w is 1 without a bound mix");
            // The tree is declared after the page and so is destroyed before it. Clearing the
            // pointer here keeps the page from holding a dead tree.
            p.page.setStatusXml (nullptr);
        }
    }
};

// The UnitTest constructor adds the object to JUCE's global list of tests, so this static instance
// is what lets a runner find the class.
static ConnectScreenRowsTests connectScreenRowsTests;
