// The INFO page's network dialogs driven through their fields, choices and buttons: IP
// CONNECT with its live check and interface scan (the ping scan on a worker), the fixed-IP
// wizard with its entries, presets and live check, the expert network settings, and what
// their results send to a scripted processor at 127.0.0.2:9110; the multicast Identify
// reaches a receiver of the group on lo.

#include "AppSettingScopes.h"
#include "SnapshotSupport.h"
#include "StatusDialogTestSupport.h"
#include "gui/status/ServiceDialogChecks.h"
#include "gui/status/ServiceDialogLayout.h"
#include "gui/status/StatusDialogResult.h"
#include "messaging/AppSettings.h"
#include "messaging/IpAddressTexts.h"

#include <atomic>

namespace NetworkDialogsTestsDetail
{
    // These constants are the exact names the dialog's fields and choices are looked up by.
    // getTextEditor and getComboBoxComponent return null for an unknown name, so a text changed in
    // the dialog has to be changed here too.
    constexpr const char* ipField = "IP Address to connect to:";
    constexpr const char* verdictField = "VALIDSTRING:";
    constexpr const char* scanChoice = "Scan Network Interface:";
    constexpr const char* pingableChoice = "Show only pingable:";
    constexpr const char* hostsChoice = "IPs on Network:";

    // Builds one interface entry from dotted texts. The fourth member stays empty, as these tests
    // compare only name, address and mask.
    VornaPlatform::InterfaceAddress record (const char* name, const char* address, const char* mask)
    {
        return { name, juce::IPAddress (address), juce::IPAddress (mask), {} };
    }

    // This computer as the tests make it: a /24, a /8 and the loopback.
    juce::Array<VornaPlatform::InterfaceAddress> ownInterfaces()
    {
        // The three entries cover different paths: the /24 can be listed host by host, the /8 is
        // too wide and gets narrowed to a /16, and the loopback must not be offered at all.
        return { record ("eth0", "192.168.1.20", "255.255.255.0"), record ("wide", "10.1.2.3", "255.0.0.0"),
                 record ("lo", "127.0.0.1", "255.0.0.0") };
    }

    // The wizard's fields carry the name of its preset choice as a prefix, so wizard ("IP:") gives
    // "Quick IP Wizard:IP:". The choice itself has the bare name "Quick IP Wizard:".
    juce::String wizard (const char* part) { return juce::String ("Quick IP Wizard:") + part; }

    // A pinger that answers for every tenth host once the test lets it, and tells where it ran.
    struct HeldPinger
    {
        // Installs the held pinger for the lifetime of this object and keeps the one it replaces.
        // The lambda captures this, so the object has to outlive any scan that is still asking it.
        HeldPinger()
        {
            previous = setHostPinger ([this] (const juce::Array<juce::IPAddress>& hosts)
            {
                // Stored before called is set: a test that has seen called become true can rely on
                // this value belonging to that same call.
                onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                called = true;
                // Held like the real pings, which end early when the scan is stopped.
                for (int waited = 0; waited < generousWaitMs && ! release.wait (20); waited += 20)
                    if (juce::Thread::currentThreadShouldExit())
                        break;
                std::vector<bool> answered;
                for (auto& h : hosts)
                    answered.push_back (h.address[3] % 10 == 0);
                return answered;
            });
        }

        ~HeldPinger()
        {
            // The release comes first so that a worker still waiting in the lambda goes on at once
            // instead of sitting out the time limit. Then the earlier pinger is put back for the
            // tests that follow.
            release.signal();
            setHostPinger (previous);
        }

        HostPinger previous;
        // Manual reset: once signalled it stays signalled, so later calls of the same pinger run
        // through without waiting. A test that needs a held scan again makes a new HeldPinger.
        juce::WaitableEvent release { true };
        // Written on the scan's worker and read by the test on the message thread, hence atomic.
        std::atomic<bool> called { false }, onMessageThread { false };
    };
}

// Each test method makes its own window and page, opens a dialog, fills its fields by name and
// ends it with a button's result code. Many reactions arrive later through the message loop, so
// the checks poll with waitUntil rather than read once. A dialog pointer is good only until that
// dialog closes and is fetched again after each opening. Tests that look at outgoing messages
// compare what the scripted processor recorded, after waiting for the expected number.
class NetworkDialogsTests : public juce::UnitTest
{
public:
    NetworkDialogsTests() : juce::UnitTest ("Network dialogs", "gui") {}

    // The tests share no window or page, so none needs the dialogs of an earlier one. The
    // multicast test, which changes the multicast flag and the route of lo, runs last.
    void runTest() override
    {
        testIpConnectDialog();
        testInterfaceScan();
        testIpConnectResults();
        testFixedIpWizard();
        testWizardResults();
        testExpertSettings();
        testMulticastAndDate();
    }

    // The scripted processor runs and records without answering: its announcements would set
    // the device type the test gives the window.
    bool startsRecordingOnly (ScriptedProcessor& unit)
    {
        // The result lets the caller leave its test early: without a running processor each later
        // wait for a recorded message would only run into its time limit. Callers do this before
        // they connect the window, so the silence is asked for ahead of the window's own traffic.
        expect (unit.started, "the scripted processor runs");
        if (unit.started)
            unit.send (oscpkt::Message ("/test/silence"));
        return unit.started;
    }

    //==============================================================================
    void testIpConnectDialog()
    {
        using namespace NetworkDialogsTestsDetail;
        beginTest ("IP CONNECT: fields, buttons, the empty setting's verdict and the live check of typed texts");
        const ScopedAppSettings kept ({ "IP" });
        // With the setting gone the dialog opens on an empty address, and the first verdict has to
        // say that it is invalid without anything being typed.
        getAppSettings()->removeValue ("IP");
        DialogWindow w (9760);
        StatusDialogPage s (w);
        // Set before the dialog opens, so that its interface choice is filled from these entries
        // and the result does not depend on the network cards of the computer running the test.
        s.page->setOwnInterfacesForTesting (ownInterfaces());

        s.page->showIpConnectDialog();
        auto* d = s.dialog();
        expect (d != nullptr && d->getName() == "IP CONNECT");
        // A failed expect only records the failure and goes on, so the null case has to leave the
        // method before the pointer is used.
        if (d == nullptr)
            return;

        // The number behind each button is the result code the dialog ends with, and the same
        // number is what press() takes: 0 cancels here, 41 connects.
        expectEquals (describeButtons (*d), juce::String ("Cancel=0|Online Help=39|Quick Start Wizard=40|CONNECT=41*"));
        auto* verdict = d->getTextEditor (verdictField);
        // The check runs some time after opening, so its text is waited for instead of read at
        // once.
        expect (waitUntil ([&] { return verdict->getText() == "IP Address invalid!"; }), verdict->getText());
        expect (! verdict->isEnabled(), "the verdict only shows");
        expectEquals (itemsOf (d->getComboBoxComponent (scanChoice)).joinIntoString ("|"),
                      juce::String ("|eth0: 192.168.1.20/24|wide: 10.1.2.3/8"), "the empty entry first, no loopback");
        expect (waitUntil ([&]
        {
            return ! d->getComboBoxComponent (pingableChoice)->isVisible() && ! d->getComboBoxComponent (hostsChoice)->isVisible();
        }), "only the interface choice shows after opening");

        struct Case { juce::String typed; const char* verdict; };
        const auto notInSubnet = "IP is NOT in any subnet | Ping ERROR";
        const Case cases[] = {
            { "192.168.1.50", "Ping ERROR" },
            { "10.200.0.1", "Ping ERROR" },
            { "172.16.0.1", notInSubnet },
            { "255.0.255.0", notInSubnet },
            { "0.0.0.0", "IP Address invalid!" },
            { "192.168.1.010", "IP Address invalid!" },
            { " 192.168.1.5", "IP Address invalid!" },
            { "1.2.3", "IP Address invalid!" },
            { "999.1.1.1", "IP Address invalid!" },
            { "/0", "IP Address invalid!" },
            { "192.168.1.0/24", "IP Address invalid!" },
            { "192.168.1.5\n", "IP Address invalid!" },
            { juce::String ("192.168.1.5") + juce::String::charToString ((juce::juce_wchar) 1), "IP Address invalid!" },
            { juce::String::repeatedString ("1", 10000), "IP Address invalid!" },
            { "", "IP Address invalid!" },
        };
        for (auto& c : cases)
        {
            // Several cases in a row expect the same verdict. The dash wipes the previous one, so
            // the wait can only be met by a check that ran for the text typed now.
            verdict->setText ("-", false);
            expect (s.type (ipField, c.typed));
            expect (waitUntil ([&] { return verdict->getText() == c.verdict; }),
                    c.typed.substring (0, 40) + " gave " + verdict->getText());
        }

        // What the user typed last opens with its verdict.
        getAppSettings()->setValue ("IP", "172.16.0.1");
        // The dialog is cancelled before the next one opens, and d is fetched again because the
        // old pointer belongs to the closed dialog.
        expect (s.press (0));
        s.page->showIpConnectDialog();
        d = s.dialog();
        expect (d != nullptr && waitUntil ([&] { return d->getTextEditor (verdictField)->getText() == notInSubnet; }));

        // The window as the user sees it: no stray label, the typed address whole, one click.
        SnapshotFolder shots;
        d->getTextEditor (ipField)->setText ("192.168.100.200", true);
        expect (waitUntil ([&] { return d->getTextEditor (verdictField)->getText() == notInSubnet
                                        && ! d->getComboBoxComponent (hostsChoice)->isVisible(); }));
        // Taken only after the verdict has arrived and the hosts choice is hidden; an earlier
        // picture could show the dialog half arranged.
        const auto image = shots.snapshot (*d, "ip-connect-dialog");
        expect (image.isValid());
        expectEquals (findLayoutFaults (*d), juce::String(), "the typed text fits its field, labels above their fields");
        // The window's layout pass re-lays its dialogs out as the framework does (a component
        // added and removed): the fields are laid out again after it.
        {
            // This component lives on the stack and the dialog does not own it, so it must be
            // taken out again before the block ends. Being added last, it has the highest index.
            juce::Component relayout;
            d->addCustomComponent (&relayout);
            d->removeCustomComponent (d->getNumCustomComponents() - 1);
        }
        // The fields are arranged again a little after the layout pass, so a fault seen right
        // after it is not yet a failure; only one that stays is.
        expect (waitUntil ([&] { return findLayoutFaults (*d).isEmpty(); }),
                "laid out again after the window's layout pass: " + findLayoutFaults (*d));
        const auto* field = d->getTextEditor (ipField);
        // Fifteen characters is the longest a dotted address can be. The 10 pixels leave room for
        // the space between the field's edges and its text.
        expect (field->getFont().getStringWidthFloat ("255.255.255.255") < (float) field->getWidth() - 10.0f, "a whole address fits");
        // A label with the title is accepted only if its text colour is transparent, since the
        // user cannot see it then.
        for (auto* child : d->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                expect (label->findColour (juce::Label::textColourId).isTransparent() || ! label->getText().contains ("IP CONNECT"),
                        "no label shows the title again: " + label->getText());
    }

    //==============================================================================
    void testInterfaceScan()
    {
        using namespace NetworkDialogsTestsDetail;
        beginTest ("the interface scan: all hosts, a picked host, the /16 of a shorter prefix (one log line)");
        DialogWindow w (9760);
        StatusDialogPage s (w);
        s.page->setOwnInterfacesForTesting (ownInterfaces());
        s.page->showIpConnectDialog();
        auto* d = s.dialog();
        expect (d != nullptr);
        if (d == nullptr)
            return;

        auto* scan = d->getComboBoxComponent (scanChoice);
        auto* pingable = d->getComboBoxComponent (pingableChoice);
        auto* hosts = d->getComboBoxComponent (hostsChoice);
        auto* ip = d->getTextEditor (ipField);
        // The host choices get hidden shortly after opening. Waiting for that makes sure the
        // visibility checked next comes from the picked interface and not from the opening state.
        expect (waitUntil ([&] { return ! hosts->isVisible(); }));

        // The synchronous notification runs the dialog's handlers inside this call, so the list,
        // the address field and the layout can be checked on the next lines without waiting.
        scan->setSelectedItemIndex (1, juce::sendNotificationSync);
        expect (hosts->isVisible() && pingable->isVisible());
        // A /24 has 256 addresses; without the network address and the broadcast address 254 hosts
        // remain, .1 to .254.
        expectEquals (hosts->getNumItems(), 254);
        expectEquals (hosts->getItemText (0) + " " + hosts->getItemText (253), juce::String ("192.168.1.1 192.168.1.254"));
        expectEquals (ip->getText(), juce::String ("192.168.1.20/24"), "the interface's subnet to search");
        expectEquals (findLayoutFaults (*d), juce::String(), "the shown choices lie above the buttons");

        // The list starts at .1, so index 2 is the third host, 192.168.1.3. A picked host replaces
        // the subnet in the address field and starts the live check like a typed one.
        hosts->setSelectedItemIndex (2, juce::sendNotificationSync);
        expectEquals (ip->getText(), juce::String ("192.168.1.3"));
        expect (waitUntil ([&] { return d->getTextEditor (verdictField)->getText() == "Ping ERROR"; }));

        {
            // Capturing starts just before the pick, so the count of one covers this choice alone.
            LogCapture log;
            scan->setSelectedItemIndex (2, juce::sendNotificationSync);
            expectEquals (hosts->getNumItems(), 65534, "the /16 holding 10.1.2.3, not the 16 million hosts of its /8");
            expectEquals (hosts->getItemText (0) + " " + hosts->getItemText (65533), juce::String ("10.1.0.1 10.1.255.254"));
            expectEquals (ip->getText(), juce::String ("10.1.2.3/16"));
            expectEquals (log.countContaining ("IP CONNECT scans 10.1.2.3/16 of the interface 10.1.2.3/8"), 1);
        }

        scan->setSelectedItemIndex (0, juce::sendNotificationSync);
        expect (! hosts->isVisible() && ! pingable->isVisible(), "the empty interface hides both");
        // The buttons must stay below the choice even when the two lower choices are hidden and
        // the dialog has been laid out again.
        expect (findDialogButton (*d, "CONNECT")->getY() > scan->getBottom());

        beginTest ("only pingable hosts: the pings run on a worker while the window goes on; the answer fills the list");
        {
            // Installed before the choice that starts a scan, otherwise the first scan would use
            // the pinger that was there before.
            HeldPinger pinger;
            scan->setSelectedItemIndex (1, juce::sendNotificationSync);
            hosts->setSelectedItemIndex (4, juce::sendNotificationSync);
            pingable->setSelectedItemIndex (1, juce::sendNotificationSync);
            expect (waitUntil ([&] { return pinger.called.load(); }), "the pinger is asked");
            expect (! pinger.onMessageThread, "not on the message thread");
            // The pinger is still held at this point, so the scan cannot have finished and the
            // placeholder text and the cleared pick can be checked without a race.
            expect (s.page->isHostScanRunning());
            expectEquals (hosts->getTextWhenNothingSelected(), juce::String ("Pinging the hosts of 192.168.1.20/24..."));
            expectEquals (hosts->getSelectedId(), 0, "the pick is removed");
            expectEquals (ip->getText(), juce::String ("192.168.1.20/24"));

            // The message loop and the window's timers go on while the pings wait.
            bool ran = false;
            // If the scan blocked the message thread, this call would never be delivered. Checking
            // isHostScanRunning in the same expression proves that it ran during the scan and not
            // after it.
            juce::MessageManager::callAsync ([&ran] { ran = true; });
            expect (waitUntil ([&] { return ran; }) && s.page->isHostScanRunning(), "the message thread runs during the scan");

            pinger.release.signal();
            // Only after the release may the list shrink from 254 entries to the 25 whose last
            // number divides by ten.
            expect (waitUntil ([&] { return hosts->getNumItems() == 25; }), juce::String (hosts->getNumItems()));
            expectEquals (hosts->getItemText (0) + " " + hosts->getItemText (24), juce::String ("192.168.1.10 192.168.1.250"));
            // The end of the scan is waited for before pinger leaves its scope, as the worker uses
            // that object.
            expect (waitUntil ([&] { return ! s.page->isHostScanRunning(); }));
        }

        beginTest ("a scan whose dialog or choice went meanwhile fills nothing");
        {
            HeldPinger pinger;
            // The choice already stands at index 1, and selecting the current entry again sends no
            // notification. Going through index 0 makes the second line a real change that starts
            // a new scan.
            pingable->setSelectedItemIndex (0, juce::sendNotificationSync);
            pingable->setSelectedItemIndex (1, juce::sendNotificationSync);
            expect (waitUntil ([&] { return pinger.called.load(); }));
            // Dropping the interface ends the scan while the pinger is still held. Its waiting
            // loop notices the stopped thread, so no release is needed here.
            scan->setSelectedItemIndex (0, juce::sendNotificationSync);
            expect (! s.page->isHostScanRunning(), "choosing no interface stops the scan");

            // Cleared so that the next wait sees the call of the second scan and not the flag left
            // by the first. The pingable choice still stands at index 1, so picking the interface
            // is enough to start pinging again.
            pinger.called = false;
            scan->setSelectedItemIndex (1, juce::sendNotificationSync);
            expect (waitUntil ([&] { return pinger.called.load(); }));
            // The order is the point of this case: the dialog is cancelled while the pinger is
            // held, and the release follows. The answer then comes from a scan whose dialog is
            // gone.
            expect (s.press (0));
            pinger.release.signal();
            expect (waitUntil ([&] { return ! s.page->isHostScanRunning(); }));
            // Gives a late answer 50 ms to arrive through the message loop, so that a use of the
            // closed dialog or a reopened one would show up inside this test.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            expect (s.dialog() == nullptr);
        }
    }

    //==============================================================================
    void testIpConnectResults()
    {
        using namespace NetworkDialogsTestsDetail;
        beginTest ("CONNECT: a subnet is searched and not connected, /8 refused, bad addresses refused, "
                   "a foreign address warned and still connected on 9110, output 1");
        DialogWindow w (9760);
        ScriptedProcessor unit (findFreeUdpPort (9812));
        expect (unit.started, "the scripted processor runs");
        if (! unit.started)
            return;

        StatusDialogPage s (w);
        s.page->setOwnInterfacesForTesting ({ record ("eth0", "192.168.1.20", "255.255.255.0") });
        w.connection().setTechnicianMode (40);

        // Opens a fresh dialog, types the entry and returns only the messages that CONNECT adds:
        // the count is taken after typing and before the button. Each returned line has the form
        // number, colon, text.
        const auto connectWith = [&] (const juce::String& entry)
        {
            s.page->showIpConnectDialog();
            expect (s.type (ipField, entry));
            const int before = countConfirmations (w);
            expect (s.press (41), entry);
            return confirmationsSince (w, before);
        };

        auto shown = connectWith ("127.0.0.0/29");
        expect (! shown.joinIntoString ("/").contains ("IP Address") && ! shown.joinIntoString ("/").contains ("refused"),
                shown.joinIntoString (" / "));
        expect (waitUntil ([&] { return unit.received ("/VORNAgorvel/control/ConnectRequest").size() > 0; }),
                "the host 127.0.0.2 of the subnet gets a connect request");
        expect (w.connection().getTargetAddress().isNull(), "no connection: " + w.connection().getTargetAddress().toString());

        // Both texts count as subnets here, so CONNECT answers with the refusal for wide subnets
        // and not with the message for a bad address, although the live check calls "/0" invalid.
        for (auto* wide : { "127.0.0.0/8", "/0" })
        {
            shown = connectWith (wide);
            expectEquals (shown.joinIntoString (" / "),
                          juce::String ("3:Subnet search refused: only subnets of /16 or smaller are searched host by host."), wide);
        }

        // None of these may set a target. The address with the leading zero is refused as a whole
        // rather than read as 192.168.1.10.
        for (auto* bad : { "0.0.0.0", "192.168.1.010", "text", "", "1.2.3" })
        {
            shown = connectWith (bad);
            expectEquals (shown.joinIntoString (" / "), juce::String ("3:IP Address is not valid."), bad);
            expect (w.connection().getTargetAddress().isNull());
        }

        // The entry is a well-formed address outside the known /24. The warning and the failed
        // ping are only told; target, port and output are set all the same.
        shown = connectWith (peer);
        expect (shown.contains ("2:IP Address does not seem to be reachable from this machine. But will try it anyways."),
                shown.joinIntoString (" / "));
        expect (shown.contains ("1:Ping to 127.0.0.2: ERROR"), shown.joinIntoString (" / "));
        expectEquals (w.connection().getTargetAddress().toString(), juce::String (peer));
        expectEquals (w.connection().getTargetPort(), 9110);
        expectEquals (w.connection().getSelectedOutput(), 1);

        // Inside an own subnet there is no warning.
        s.page->setOwnInterfacesForTesting ({ record ("lo", "127.0.0.1", "255.0.0.0") });
        shown = connectWith (peer);
        expect (! shown.joinIntoString ("/").contains ("does not seem"), shown.joinIntoString (" / "));
        // Clears the target at the end, so the window no longer holds the processor as its
        // connection when both are torn down.
        w.connection().setTarget ({}, 0);
    }

    //==============================================================================
    void testFixedIpWizard()
    {
        using namespace NetworkDialogsTestsDetail;
        beginTest ("fixed-IP wizard: entries, NONE, the next address, presets by unit, firmware hides the gateway");
        const ScopedAppSettings kept ({ "LastSetFixedIpViaApp" });
        DialogWindow w (9760);
        StatusDialogPage s (w);
        s.page->setOwnInterfacesForTesting (ownInterfaces());
        w.connect (40, 3000, 9110);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        // The setting has the form address/prefix;gateway. The wizard offers it with the last
        // number raised by one, so .50 becomes .51 while prefix and gateway stay.
        getAppSettings()->setValue ("LastSetFixedIpViaApp", "192.168.1.50/24;192.168.1.1");
        s.setTree (makeUnitTree ([] { juce::StringPairArray p; p.set ("FixedIP", "0.0.0.0"); p.set ("UnitName", "Stage (1)"); return p; }(),
                                 "<Reporter Name=\"VORNAgorvel\" LocalIP=\"192.168.1.77/24\"/>"));
        // The argument selects the variant: false opens the wizard for the unit's own address,
        // true the one for its Dante address.
        s.page->showFixedIpWizard (false);
        auto* d = s.dialog();
        expect (d != nullptr && d->getName() == "Set Fixed/Static IP");
        if (d == nullptr)
            return;

        expectEquals (describeButtons (*d), juce::String ("Cancel=0|Online Help=42|Revert=4|SET=3*"));
        auto* presets = d->getComboBoxComponent ("Quick IP Wizard:");
        const auto entries = itemsOf (presets);
        expectEquals (entries[0], juce::String ("NONE"));
        expectEquals (entries[1], juce::String ("192.168.1.51/24;192.168.1.1 (Next IP with your last settings)"));
        expect (entries.contains ("192.168.x.x/16 (DiGiCo default)") && entries.contains ("10.10.10.x/24"));
        expect (entries.joinIntoString ("|").contains ("(Convert DHCP IP to Fixed IP)"), entries.joinIntoString ("|"));
        // Interface presets keep the first three numbers and leave only the last open, whatever
        // the prefix: the /8 interface gives 10.1.2.x/8 and not 10.x.x.x/8.
        expect (entries.contains ("192.168.1.x/24 (eth0)") && entries.contains ("10.1.2.x/8 (wide)"), entries.joinIntoString ("|"));
        expect (! entries.joinIntoString ("|").contains ("127.0.0."), "no loopback preset");

        // The first entry ("NONE") fills the fields once its notification arrives.
        expect (waitUntil ([&] { return d->getTextEditor (wizard ("Subnet:"))->getText() == "16"; }));
        expectEquals (d->getTextEditor (wizard ("IP:"))->getText(), juce::String ("0.0.0.0"));

        // Each x is replaced when the preset is picked: the last one becomes 201 for this device
        // type, and an x in the third place becomes 1, so 192.168.x.x gives 192.168.1.201. The
        // third preset has no x and is taken over as it stands.
        const struct { const char* preset; const char* ip; const char* subnet; } picks[] = {
            { "192.168.x.x/16 (DiGiCo default)", "192.168.1.201", "16" },
            { "10.10.10.x/24", "10.10.10.201", "24" },
            { "192.168.1.51/24;192.168.1.1 (Next IP with your last settings)", "192.168.1.51", "24" },
        };
        for (auto& p : picks)
        {
            // Picked by text rather than by a fixed index, since the number of entries before it
            // depends on the settings and interfaces.
            presets->setSelectedItemIndex (entries.indexOf (p.preset), juce::sendNotificationSync);
            expectEquals (d->getTextEditor (wizard ("IP:"))->getText(), juce::String (p.ip), p.preset);
            expectEquals (d->getTextEditor (wizard ("Subnet:"))->getText(), juce::String (p.subnet), p.preset);
        }

        beginTest ("the wizard's live check: verdict, the typed mask, a bad gateway filled with the first host");
        auto* verdict = d->getTextEditor (wizard ("VALIDSTRING:"));
        auto* mask = d->getTextEditor (wizard ("VALIDSUBNET:"));
        auto* gateway = d->getTextEditor (wizard ("Gateway:"));
        expect (! verdict->isEnabled() && ! mask->isEnabled());

        s.type (wizard ("Gateway:"), "");
        s.type (wizard ("Subnet:"), "255.255.252.0");
        expect (waitUntil ([&] { return mask->getText() == "/22 = 255.255.252.0"; }), mask->getText());
        s.type (wizard ("Subnet:"), "24");
        expect (waitUntil ([&] { return mask->getText() == "/24 = 255.255.255.0"; }), mask->getText());

        s.type (wizard ("Gateway:"), "1.2.3");
        s.type (wizard ("IP:"), "192.168.1.77");
        expect (waitUntil ([&] { return gateway->getText() == "192.168.1.1"; }), gateway->getText());
        expect (waitUntil ([&] { return verdict->getText().startsWith ("IP settings are valid. "); }), verdict->getText());

        const struct { const char* ip; const char* subnet; const char* verdictPart; } checks[] = {
            { "0.1.2.3", "24", "ERROR: IP must not start with 0" },
            { "192.168.1.255", "24", "ERROR: IP must not end with 0, 1 or 255" },
            { "169.254.3.4", "16", "ERROR: IP range is reserved for zero conf auto ip" },
            { "192.168.1.77", "/0", "ERROR: Subnet mask invalid" },
            { "999.1.1.1", "24", "ERROR:" },
            { "192.168.1.77", "255.0.255.0", "ERROR: Subnet mask invalid" },
        };
        for (auto& c : checks)
        {
            // The old verdict is wiped so it cannot meet the next wait, and the gateway is emptied
            // so that one filled in for an earlier address takes no part in this case.
            verdict->setText ("-", false);
            gateway->setText ({}, false);
            s.type (wizard ("Subnet:"), c.subnet);
            s.type (wizard ("IP:"), c.ip);
            expect (waitUntil ([&] { return verdict->getText().contains (c.verdictPart); }),
                    juce::String (c.ip) + "/" + c.subnet + " gave " + verdict->getText());
        }
        // Far more text than an address can hold, with a tab and a control character at the end,
        // must still lead to an ordinary error verdict.
        s.type (wizard ("IP:"), juce::String::repeatedString ("9", 10000) + "\t\x01");
        expect (waitUntil ([&] { return verdict->getText().contains ("ERROR:"); }), verdict->getText());
        expect (s.press (0));

        beginTest ("firmware 5.6.9 hides the gateway, 5.6.10 shows it; the Dante variant");
        // The pair tells a comparison by numbers from one by text: 10 is greater than 9, but as
        // text "5.6.10" sorts before "5.6.9".
        for (auto [minor, patch, shownGateway] : { std::tuple<int, int, bool> { 6, 9, false }, { 6, 10, true } })
        {
            // The version is set before the dialog opens, because the gateway's visibility is
            // checked right after opening.
            w.connection().setUnitVersion (5, minor, patch);
            s.page->showFixedIpWizard (false);
            d = s.dialog();
            auto* g = d->getTextEditor (wizard ("Gateway:"));
            expect (g->isVisible() == shownGateway, juce::String (patch));
            if (! shownGateway)
                expect (d->getTextEditor (wizard ("VALIDSTRING:"))->getY() - d->getTextEditor (wizard ("VALIDSUBNET:"))->getBottom() < 30,
                        "no gap where the gateway was");
            expectEquals (findLayoutFaults (*d), juce::String(), juce::String (patch));
            SnapshotFolder shots;
            shots.snapshot (*d, "fixed-ip-wizard-" + juce::String (patch));
            expect (s.press (0));
        }

        // The Dante variant has its own result codes, 38 to set and 91 to revert, and offers no
        // conversion of the DHCP address even though the tree still holds a LocalIP.
        s.page->showFixedIpWizard (true);
        d = s.dialog();
        expect (d != nullptr && d->getName() == "Set Fixed/Static Dante IP");
        expectEquals (describeButtons (*d), juce::String ("Cancel=0|Online Help=42|Revert=91|Set Dante IP=38*"));
        expect (! itemsOf (d->getComboBoxComponent ("Quick IP Wizard:")).joinIntoString ("|").contains ("Convert DHCP"));
        expect (s.press (0));

        // A control surface numbers its host 101; a current fixed address is the first entry.
        w.connection().setDeviceType (6000);
        s.setTree (makeUnitTree ([] { juce::StringPairArray p; p.set ("FixedIP", "10.0.0.5"); p.set ("FixedSubnet", "255.0.0.0");
                                      p.set ("FixedGateway", "0.0.0.0"); return p; }()));
        s.page->showFixedIpWizard (false);
        d = s.dialog();
        presets = d->getComboBoxComponent ("Quick IP Wizard:");
        expectEquals (presets->getItemText (0), juce::String ("10.0.0.5/8 (Current Fixed IP Settings)"));
        expect (! itemsOf (presets).joinIntoString ("|").contains ("Convert DHCP"), "no unit address known: no entry for it");
        // The same kind of preset ended in .201 for the earlier device type; for 6000 the open
        // last number becomes 101.
        presets->setSelectedItemIndex (itemsOf (presets).indexOf ("172.16.0.x/24"), juce::sendNotificationSync);
        expectEquals (d->getTextEditor (wizard ("IP:"))->getText(), juce::String ("172.16.0.101"));
        expect (s.press (0));
    }

    //==============================================================================
    void testWizardResults()
    {
        using namespace NetworkDialogsTestsDetail;
        beginTest ("wizard SET: an ERROR verdict sends nothing; else FixedIP (s s s) and the setting; Revert; Dante");
        const ScopedAppSettings kept ({ "LastSetFixedIpViaApp" });
        DialogWindow w (9760);
        ScriptedProcessor unit (findFreeUdpPort (9812));
        if (! startsRecordingOnly (unit))
            return;
        StatusDialogPage s (w);
        w.connect (40, 3000, 9110);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        // Fills and ends one wizard and returns the messages its button adds. The code decides the
        // variant as well: 38 and 91 belong to the Dante wizard, 3 and 4 to the other.
        const auto setWith = [&] (int code, const juce::String& ip, const juce::String& subnet, const juce::String& gateway)
        {
            s.page->showFixedIpWizard (code == 38 || code == 91);
            auto* d = s.dialog();
            // The first entry's fill ("NONE": 0.0.0.0/16) arrives asynchronously: typed fields come after it.
            waitUntil ([&] { return d->getTextEditor (wizard ("Subnet:"))->getText() == "16"; });
            d->getTextEditor (wizard ("IP:"))->setText (ip, false);
            d->getTextEditor (wizard ("Subnet:"))->setText (subnet, false);
            d->getTextEditor (wizard ("Gateway:"))->setText (gateway, false);
            const int before = countConfirmations (w);
            expect (s.press (code));
            return confirmationsSince (w, before);
        };

        // An error verdict has to be the only message, and nothing may reach the unit. The list of
        // received messages at the end starts with the third call and so proves it for both
        // refused entries.
        auto shown = setWith (3, "0.1.2.3", "24", "");
        expectEquals (shown.joinIntoString (" / "), juce::String ("3:ERROR: IP must not start with 0"));
        shown = setWith (3, "192.168.1.77", "/1", "");
        expect (shown.size() == 1 && shown[0].startsWith ("3:ERROR: Subnet mask invalid"), shown.joinIntoString (" / "));

        shown = setWith (3, "192.168.1.77", "24", "192.168.1.1");
        expectEquals (shown.joinIntoString (" / "), juce::String ("2:IP settings will be applied. This might take a few seconds..."));
        expectEquals (getAppSettings()->getValue ("LastSetFixedIpViaApp"), juce::String ("192.168.1.77/24;192.168.1.1"));
        setWith (3, "10.0.0.9", "255.255.0.0", "0.0.0.0");
        expectEquals (getAppSettings()->getValue ("LastSetFixedIpViaApp"), juce::String ("10.0.0.9/16"));
        setWith (4, {}, {}, {});
        shown = setWith (38, "192.168.2.9", "24", "");
        expectEquals (shown.joinIntoString (" / "), juce::String ("2:IP settings will be applied. This might take a few seconds..."));
        setWith (91, {}, {}, {});

        // Five messages are due: two fixed addresses, one revert, one Dante address and one Dante
        // revert. They arrive over the network, so they are waited for; the exact comparison below
        // would also show a message too many.
        expect (waitUntil ([&] { return receivedUnder (unit, "/VORNAgorvel/Hardware/").size() >= 5; }),
                receivedPaths (receivedUnder (unit, "/VORNAgorvel/")));
        const auto got = receivedUnder (unit, "/VORNAgorvel/Hardware/");
        juce::StringArray lines;
        for (auto& m : got)
        {
            juce::StringArray args;
            // Only the first three arguments and type letters are compared. The limit also keeps a
            // shorter message from being read past its end.
            for (int i = 0; i < juce::jmin (3, m["args"].size()); ++i)
                args.add (m["args"][i].toString());
            lines.add (m["path"].toString().fromLastOccurrenceOf ("/", false, false) + " " + m["types"].toString().substring (0, 3)
                       + " [" + args.joinIntoString (",") + "]");
        }
        expectEquals (lines.joinIntoString ("\n"),
                      juce::String ("FixedIP sss [192.168.1.77,255.255.255.0,192.168.1.1]\n"
                                    "FixedIP sss [10.0.0.9,255.255.0.0,0.0.0.0]\n"
                                    "FixedIP sss [,255.255.255.0,]\n"
                                    "DanteIP sss [192.168.2.9,255.255.255.0,]\n"
                                    "DanteIP sss [,,]"));
    }

    //==============================================================================
    void testExpertSettings()
    {
        using namespace NetworkDialogsTestsDetail;
        beginTest ("EXPERT NETWORK SETTINGS: 4094 VLAN entries, modes by unit, IGMP only in mode 45 and never on 6000");
        DialogWindow w (9760);
        ScriptedProcessor unit (findFreeUdpPort (9812));
        if (! startsRecordingOnly (unit))
            return;
        StatusDialogPage s (w);

        // One unit state and what the dialog must show for it. The indexes count from 0, so the
        // VLAN ID is vlanIndex plus 1.
        struct Case { int mode, type; const char* danteVlan; const char* controlVlan; int switchIndex; int vlanIndex; bool igmp; };
        // Control VLAN 7 differs from the untagged 1, so the second switch mode and index 6 are
        // selected. Dante VLAN 0 on type 5000 selects the third mode. An ID that is too large ends
        // at the last entry, 99999 at 4094, and a text that is no number falls back to the first.
        // IGMP needs mode 45 and a type other than 6000.
        const Case cases[] = {
            { 45, 3000, "1", "1", 0, 0, true },
            { 40, 3000, "1", "7", 1, 6, false },
            { 45, 6000, "1", "1", 0, 0, false },
            { 45, 5000, "0", "1", 2, 0, true },
            { 45, 3000, "1", "99999", 1, 4093, true },
            { 45, 3000, "1", "not a number", 0, 0, true },
        };
        for (auto& c : cases)
        {
            const auto what = juce::String (c.mode) + "/" + juce::String (c.type) + "/" + c.controlVlan;
            w.connect (c.mode, c.type, 9110);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            juce::StringPairArray settings;
            settings.set ("VLAN_ID_DANTE", c.danteVlan);
            settings.set ("VLAN_ID_CONTROL", c.controlVlan);
            s.setTree (makeUnitTree (settings));

            s.page->showExpertNetworkDialog();
            auto* d = s.dialog();
            expect (d != nullptr && d->getName() == "EXPERT NETWORK SETTINGS", what);
            if (d == nullptr)
                continue;
            expectEquals (describeButtons (*d), juce::String ("Cancel=0|Online Help=20|Default=15|SET=14*"));
            auto* vlan = d->getComboBoxComponent ("Control VLAN ID:");
            auto* mode = d->getComboBoxComponent ("Dante Switch Mode:");
            expectEquals (vlan->getNumItems(), 4094, what);
            expectEquals (vlan->getItemText (0) + "|" + vlan->getItemText (1) + "|" + vlan->getItemText (4093),
                          juce::String ("1 untagged (default)|2 tagged|4094 tagged"));
            // isItemEnabled takes an item's ID, not its index as getItemText does. ID 1 is the
            // untagged entry, which is shown but cannot be picked by the user; ID 2 is the first
            // tagged one.
            expect (! vlan->isItemEnabled (1) && vlan->isItemEnabled (2), "the untagged entry is not offered");
            expectEquals (mode->getNumItems(), c.type == 5000 ? 3 : 2, what);
            expect (waitUntil ([&] { return mode->getSelectedItemIndex() == c.switchIndex; }), what + " mode " + mode->getText());
            expect (waitUntil ([&] { return vlan->getSelectedItemIndex() == c.vlanIndex; }), what + " vlan " + vlan->getText());
            // The choices are absent, not merely hidden, when IGMP does not apply, so code that
            // reads them has to allow for null.
            expect ((d->getComboBoxComponent ("IGMP snooping:") != nullptr) == c.igmp, what);
            expect ((d->getComboBoxComponent ("IGMP querier:") != nullptr) == c.igmp, what);
            expect (getDialogMessage (*d).contains ("Manually restart the device!") == (c.type != 6000), what);
            expect (s.press (0));
        }

        beginTest ("the switch mode sets the VLAN choice: default and Separate Control untagged and fixed, tagged from 2 on");
        w.connect (45, 5000, 9110);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        // An empty set of settings gives the default state. It also stays in place for the apply
        // calls below, which wait for exactly that state.
        s.setTree (makeUnitTree ({}));
        s.page->showExpertNetworkDialog();
        auto* d = s.dialog();
        auto* vlan = d->getComboBoxComponent ("Control VLAN ID:");
        auto* mode = d->getComboBoxComponent ("Dante Switch Mode:");
        expect (waitUntil ([&] { return ! vlan->isEnabled(); }), "default: the VLAN is fixed");
        // The second mode frees the VLAN choice and moves it to index 1, ID 2, since the untagged
        // ID 1 is not allowed there. The change of the entry may come later than the enabling, so
        // only the entry is waited for.
        mode->setSelectedItemIndex (1, juce::sendNotificationSync);
        expect (vlan->isEnabled() && waitUntil ([&] { return vlan->getSelectedItemIndex() == 1; }), vlan->getText());
        mode->setSelectedItemIndex (2, juce::sendNotificationSync);
        expect (! vlan->isEnabled() && waitUntil ([&] { return vlan->getSelectedItemIndex() == 0; }));
        expectEquals (findLayoutFaults (*d), juce::String());
        SnapshotFolder shots;
        shots.snapshot (*d, "expert-network");
        expect (s.press (0));

        beginTest ("expert SET and Default: IGMP first (mode 45, not 6000), VLAN filtering, then the restart");
        // Connects as the given unit, opens the dialog, makes the choices and ends it with SET
        // (14) or Default (15). The messages returned are those the button adds.
        const auto apply = [&] (int mode, int type, int code, int switchIndex, int vlanIndex, bool snooping)
        {
            w.connect (mode, type, 9110);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            s.page->showExpertNetworkDialog();
            auto* open = s.dialog();
            auto* m = open->getComboBoxComponent ("Dante Switch Mode:");
            auto* v = open->getComboBoxComponent ("Control VLAN ID:");
            // The asynchronous first selections arrive before the user's.
            waitUntil ([&] { return m->getSelectedItemIndex() == 0 && ! v->isEnabled(); });
            m->setSelectedItemIndex (switchIndex, juce::sendNotificationSync);
            // A new switch mode selects its own VLAN entry, partly through the message loop.
            // Letting that finish first keeps it from overwriting the VLAN chosen on the next
            // line.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            v->setSelectedItemIndex (vlanIndex, juce::dontSendNotification);
            // The snooping choice exists only for units with IGMP, so for the others the snooping
            // argument has no effect.
            if (auto* snoop = open->getComboBoxComponent ("IGMP snooping:"))
                snoop->setSelectedItemIndex (snooping ? 1 : 0, juce::dontSendNotification);
            const int before = countConfirmations (w);
            expect (s.press (code));
            return confirmationsSince (w, before);
        };

        // VLAN index 41 stands for ID 42, which is the number expected in the sent message. This
        // is the full sequence: IGMP, VLAN filtering, restart.
        auto shown = apply (45, 3000, 14, 1, 41, true);
        expectEquals (shown.joinIntoString (" / "), juce::String ("1:Expert network settings will now be applied on the device. Device will reboot now!"));
        apply (40, 3000, 14, 1, 9, false);
        // Type 6000 gets the VLAN message alone, without IGMP and without a restart, and the
        // message to the user differs to match.
        shown = apply (45, 6000, 14, 1, 3, true);
        expectEquals (shown.joinIntoString (" / "),
                      juce::String ("1:Expert network settings will now be applied on the device. Network will be reconfigured..."));
        apply (45, 5000, 14, 2, 0, false);
        // Default sends snooping off and VLAN 1 but no restart, so the user is told to restart by
        // hand.
        shown = apply (45, 3000, 15, 0, 0, false);
        expectEquals (shown.joinIntoString (" / "),
                      juce::String ("1:Expert network settings will be reverted to factory defaults. You must now manually restart the device!"));
        apply (45, 6000, 15, 0, 0, false);

        // Twelve messages come from the six calls: 3 + 2 + 1 + 3 + 2 + 1. Type 6000 accounts for
        // the two single ones.
        expect (waitUntil ([&] { return receivedUnder (unit, "/VORNAgorvel/Hardware/").size() >= 12; }),
                receivedPaths (receivedUnder (unit, "/VORNAgorvel/Hardware/")));
        juce::StringArray lines;
        for (auto& m : receivedUnder (unit, "/VORNAgorvel/Hardware/"))
        {
            // The last argument is the window's identifier.
            juce::StringArray args;
            // The bound i + 1 leaves out the last argument and holds for a message without
            // arguments too, where the loop does not run.
            for (int i = 0; i + 1 < m["args"].size(); ++i)
                args.add (m["args"][i].toString());
            lines.add (m["path"].toString().fromLastOccurrenceOf ("/", false, false) + " " + args.joinIntoString (","));
        }
        const auto text = lines.joinIntoString ("\n");
        // The order within each call matters as much as the content: the restart has to come last,
        // or the unit would go down before its new settings arrive. The last VLAN number is 0 only
        // for the third switch mode.
        expectEquals (text, juce::String ("IGMPsnooping 1,0\n" "VLANFiltering 0,42,1\n" "Restart Reboot,\n"
                                          "VLANFiltering 0,10,1\n" "Restart Reboot,\n"
                                          "VLANFiltering 0,4,1\n"
                                          "IGMPsnooping 0,0\n" "VLANFiltering 0,1,0\n" "Restart Reboot,\n"
                                          "IGMPsnooping 0,0\n" "VLANFiltering 0,1,1\n"
                                          "VLANFiltering 0,1,1"));
    }

    //==============================================================================
    void testMulticastAndDate()
    {
        using namespace NetworkDialogsTestsDetail;
        beginTest ("multicast test: Join and Leave to the unit, Identify to the group on lo, a non-multicast group refused");
        ScopedBroadcastAddress broadcast (peer);
        DialogWindow w (9760);
        ScriptedProcessor unit (findFreeUdpPort (9812));
        if (! startsRecordingOnly (unit))
            return;
        StatusDialogPage s (w);
        w.connect (45, 3000, 9110);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        // Join and an accepted Identify reopen the test dialog by its menu command, with the
        // group kept: that dialog is waited for and cancelled, so no late one replaces the next.
        const auto finish = [&] (int code, const juce::String& group)
        {
            // A small stand-alone dialog with the test dialog's name and group field is enough
            // here: the page reads the group from the field and acts on the result code given to
            // exitModalState.
            auto dialog = std::make_unique<VornaAlertWindow> ("IGMP MULTICAST SNOOPING TESTING");
            dialog->addTextEditor ("Multicast", group);
            dialog->addButton ("Cancel", 0);
            // Taken before the dialog is handed over, as the unique_ptr is empty afterwards. The
            // SafePointer turns null when the dialog is deleted, which shows that its result has
            // been dealt with.
            juce::Component::SafePointer<juce::Component> shown (dialog.get());
            s.page->showServiceDialog (std::move (dialog));
            const int before = countConfirmations (w);
            s.dialog()->exitModalState (code);
            expect (waitUntil ([&] { return shown == nullptr; }), "the dialog answers " + juce::String (code));
            // Identify is accepted when it added no message; a refused group adds one and leaves
            // the dialog closed.
            const bool reopens = code == StatusDialogResult::MulticastJoin
                                 || (code == StatusDialogResult::MulticastIdentify && confirmationsSince (w, before).isEmpty());
            if (reopens)
            {
                expect (waitUntil ([&]
                {
                    auto* again = s.dialog();
                    return again != nullptr && again->getName() == "IGMP MULTICAST SNOOPING TESTING"
                           && getDialogText (again, "Multicast") == s.page->getMulticastGroupText();
                }), "the test dialog reopens with the group after " + juce::String (code));
                expect (s.press (0));
            }
            else
            {
                // Nothing should appear here, and that cannot be waited for, so the message loop
                // gets 50 ms in which a wrong reopening would show.
                juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
                expect (s.dialog() == nullptr, "nothing reopens after " + juce::String (code));
            }
            return confirmationsSince (w, before);
        };

        const bool isolated = isLoopbackOnlyNamespace();
        expect (isolated, "the multicast test runs only in the loopback-only namespace");
        // The commands below change the network setup, so the test must not go on outside a
        // namespace that has only the loopback.
        if (! isolated)
            return;
        runTestCommand ({ "ip", "link", "set", "lo", "multicast", "on" });
        runTestCommand ({ "ip", "route", "replace", "224.0.0.0/4", "dev", "lo" });

        // The receiver shows by this file that it has joined. A datagram sent before the join
        // would be lost, so nothing is sent until the file exists; the wait also ends early if the
        // receiver has stopped.
        juce::TemporaryFile ready;
        TestChildProcess receiver;
        expect (receiver.start (juce::StringArray { "/usr/bin/python3", VORNA_TEST_SCRIPTS "/multicast_listener.py", "239.4.5.6",
                                                    "9110", ready.getFile().getFullPathName(), "1",
                                                    juce::String (generousWaitMs / 1000) })
                && waitUntil ([&] { return ready.getFile().existsAsFile() || ! receiver.isRunning(); })
                && ready.getFile().existsAsFile(), "the group's receiver joined");

        expect (finish (32, "239.4.5.6").isEmpty());
        expectEquals (s.page->getMulticastGroupText(), juce::String ("239.4.5.6"));
        expect (finish (34, "239.4.5.6").isEmpty());
        // The first is a valid address but lies outside the multicast range, the others are no
        // addresses at all. A refused text must neither be sent nor replace the group kept by the
        // page.
        for (auto* bad : { "192.168.1.5", "239.4.5", "999.4.5.6", "text", "" })
        {
            auto shown = finish (34, bad);
            expectEquals (shown.joinIntoString (" / "),
                          juce::String ("3:The multicast group must be an IPv4 multicast address (224.0.0.0 to 239.255.255.255)."), bad);
            expectEquals (s.page->getMulticastGroupText(), juce::String ("239.4.5.6"), "the group kept");
        }
        finish (33, "239.4.5.6");
        finish (13, {});

        // Sent to the group after all dialogs, so it closes the receiver's list: a blink caused by
        // one of the refused texts would stand before it.
        w.connection().sendMessage (juce::IPAddress ("239.4.5.6"), 9110, makeEndMarker(), true, false, 0, false);
        juce::StringArray atGroup;
        // The receiver prints one JSON object per line; blank lines are skipped, as they would add
        // empty paths to the comparison.
        for (auto& line : juce::StringArray::fromLines (receiver.readAllProcessOutput()))
            if (line.trim().isNotEmpty())
                atGroup.add (juce::JSON::parse (line)["path"].toString());
        expectEquals (atGroup.joinIntoString (" "), juce::String ("/VORNAgorvel/Hardware/DisplayBlink /test/end"),
                      "one blink at the group, none for the refused texts");

        // Join and Leave go to the unit itself and not to the group, so they are looked for in the
        // processor's record, with the group as first argument.
        expect (waitUntil ([&] { return receivedUnder (unit, "/VORNAgorvel/Hardware/Multicast").size() >= 2; }));
        juce::StringArray unitPaths;
        for (auto& m : receivedUnder (unit, "/VORNAgorvel/Hardware/Multicast"))
            unitPaths.add (m["path"].toString() + "=" + m["args"][0].toString());
        expectEquals (unitPaths.joinIntoString (" "), juce::String ("/VORNAgorvel/Hardware/MulticastJoin=239.4.5.6 "
                                                                    "/VORNAgorvel/Hardware/MulticastLeave=239.4.5.6"));
        expect (waitUntil ([&] { return ! receivedUnder (unit, "/VORNAgorvel/control/CurrentTime").isEmpty(); }),
                "the forced date reaches the unit");
        // More than one time message may have been recorded, and not each has to be forced. One
        // whose third argument is true is enough.
        bool forced = false;
        for (auto& m : receivedUnder (unit, "/VORNAgorvel/control/CurrentTime"))
            forced = forced || (bool) m["args"][2];
        expect (forced, "forced");
    }
};

// The constructor of juce::UnitTest enters the object in the global list of tests. Without this
// instance the class would compile but the test runner would not find it.
static NetworkDialogsTests networkDialogsTests;
