/*
 * Tests how a hardware control collects the XML reports of its reporters in one status tree and
 * sends them to subscribers. The first half runs reporters by hand on the test's thread against a
 * control that records its messages, so exact texts, targets and flags can be compared. The second
 * half sends real OSC over UDP from scripted python clients, first to a control with a server of
 * its own and then to a running engine. In those wire tests the subscriptions must be listed
 * before any update is requested, so the script and the test hand over to each other through
 * marker files.
 */
#include "HardwareTestSupport.h"
#include "devices/DeviceConfigFactory.h"
#include "devices/DeviceTestHelpers.h"
#include "engine/EngineTestSupport.h"
#include "hardware/VORNAUSBMonitor.h"
#include "hardware/VornaGorvelHardwareControl.h"
#include "messaging/OSCServer.h"
#include "messaging/OscAddresses.h"

namespace
{
    // Expected at the start of each message text that is compared or checked in the recording
    // tests. The one-line texts go on with a blank after it, a full update must merely start with
    // it.
    const juce::String declaration ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

    // What RecordingHardware records. A base of its own, constructed before the hardware
    // control, so that it exists before any reporter thread can reach the overrides.
    struct RecordedStatus
    {
        struct Sent
        {
            // An empty target means the message is for every subscriber, a filled one is the key
            // of a single requester.
            juce::String address, text, target;
            // The flag as the control passed it on, which is not always the one the caller gave: a
            // forced request that leads to a rebuild arrives here as false.
            bool forced;
        };

        // Guards the list of sent messages, which a reporter thread may extend while the test
        // reads and clears it.
        juce::CriticalSection lock;
        std::vector<Sent> sent;
        // Filled here already, so that a reporter asking for the tree during construction finds an
        // element and not null.
        std::unique_ptr<juce::XmlElement> tree = std::make_unique<juce::XmlElement> ("Status");
    };

    // A hardware control whose status messages are recorded instead of sent, and whose tree
    // the test owns. Its own reporters are taken off the pool first, so only the test's
    // publications reach the tree.
    struct RecordingHardware : public RecordedStatus,
                               public VornaGorvelHardwareControl
    {
        // The base control is complete when this body runs, so its reporters may already have
        // published through the overrides. The order matters: first stop the jobs, then replace
        // the tree, then drop the messages. Cleaning up before stopping them would let a late job
        // write into the new tree or the emptied list.
        RecordingHardware()
        {
            getStatusPool().removeAllJobs (true, 5000);
            tree = std::make_unique<juce::XmlElement> ("Status");
            takeSent();
        }

        // Stops the jobs while the overrides still exist. Once this body has ended, virtual calls
        // resolve to the base class, and the base control is destroyed before the recorded state
        // it was writing to.
        ~RecordingHardware() override { getStatusPool().removeAllJobs (true, 5000); }

        void sendToSubscribers (const oscpkt::Message& message, const juce::String& target, bool forced) override
        {
            const juce::ScopedLock sl (lock);
            // The text is kept only for a message with exactly one argument. With none or several
            // it is recorded as empty, so a comparison with an expected text fails instead of
            // passing on a part of the message.
            const auto& args = message.getArguments();
            sent.push_back ({ juce::String (message.addressPattern()),
                              args.size() == 1 ? juce::String::fromUTF8 (args[0].text.c_str()) : juce::String(), target, forced });
        }

        // Hands out the test's own tree without giving up ownership; the pointer is valid until
        // the tree is replaced or the control destroyed.
        juce::XmlElement* getStatusXml() override { return tree.get(); }

        std::vector<Sent> takeSent()
        {
            // Copying and clearing happen under one lock, so a message that arrives in between is
            // neither lost nor returned twice.
            const juce::ScopedLock sl (lock);
            auto copy = sent;
            sent.clear();
            return copy;
        }
    };

    // The element of a status message, parsed after its declaration.
    std::unique_ptr<juce::XmlElement> parseStatusText (const juce::String& text)
    {
        return juce::parseXML (text);
    }

    // Runs one turn of a reporter on the calling thread and returns the text it published. The
    // hardware must already be a listener of the reporter, and earlier messages must have been
    // taken, since they would be counted too.
    juce::String publicationOf (VornaHardwareXmlReporter& reporter, RecordingHardware& hardware)
    {
        // Without this the turn could pass without a publication, because the reporter's interval
        // had not run out.
        reporter.makeDue();
        reporter.runJob();
        const auto sent = hardware.takeSent();
        // Anything but a single message gives a text such as "<0 messages>" or "<2 messages>",
        // which equals no expected XML and shows the count in the failure report.
        return sent.size() == 1 ? sent[0].text : juce::String ("<" + juce::String ((int) sent.size()) + " messages>");
    }

    // A reporter that publishes on every turn. A tagged one (tag and name) has a job name
    // unlike its tag; a plain one loses its "Name" attribute, so that only its tag finds it.
    struct NamedReporter : public ScriptedReporter
    {
        NamedReporter (const juce::String& tag, const juce::String& name) : ScriptedReporter (tag, name, 0) { count (true); }
        explicit NamedReporter (const juce::String& name) : ScriptedReporter (name, 0) { count (false); }

        void count (bool keepName)
        {
            // Captures the reporter itself, so the function must not outlive it or be handed to
            // another one. Returning true marks the report as changed.
            refresh = [this, keepName] (juce::XmlElement& working)
            {
                // Counted up before it is written, so the first publication carries Turn 1 and the
                // second Turn 2. The tests read this number to see that a later report replaced
                // the earlier one.
                working.setAttribute ("Turn", ++turns);
                if (! keepName)
                    working.removeAttribute ("Name");
                return true;
            };
        }

        int turns = 0;
    };
}

// A recording hardware control with the two reporters every status tree has: the USB
// monitor and the Settings of a configuration holding one name.
struct StatusTreeFixture
{
    StatusTreeFixture()
    {
        // Emptied first, so that the Settings report holds exactly one value and its whole text
        // can be predicted.
        config->clear();
        config->setValue ("UnitName", "Stage");
        // The casts give both pointers the common base type, which the braced list needs to have a
        // single element type.
        for (VornaHardwareXmlReporter* r : { (VornaHardwareXmlReporter*) &usb, (VornaHardwareXmlReporter*) &settings })
            r->addListener (&hardware);
    }

    // Members are destroyed in reverse order, so this goes last, after the configuration and
    // everything that uses it.
    ScopedGlobalDeviceConfigRestore restore;
    // Must stay above the settings reporter, which is given a plain pointer to this configuration
    // and does not own it.
    std::unique_ptr<VORNAdeviceConfig> config = createDeviceConfig (200);
    // Declared before the two reporters that have it as a listener, so it is still there while
    // they are destroyed.
    RecordingHardware hardware;
    VORNAUSBMonitor usb;
    VornaHardwareXmlReporterProperties settings { "Settings", 0, config.get() };
};

// The groups don't depend on each other: each block builds its own fixture or server. The first
// two call the control directly, the last two need python3 with liblo and free UDP ports.
class VornaGorvelHardwareControlStatusTests : public juce::UnitTest
{
public:
    VornaGorvelHardwareControlStatusTests() : juce::UnitTest ("VornaGorvelHardwareControlStatus", "hardware") {}

    void runTest() override
    {
        testTree();
        testStatusRequests();
        testWire();
        testEngineWire();
    }

    void testTree()
    {
        beginTest ("publications: incremental Status and Settings messages, the tree keeps one child per reporter");
        {
            StatusTreeFixture fixture;
            auto& config = fixture.config;
            auto& hardware = fixture.hardware;
            auto& usb = fixture.usb;
            auto& settings = fixture.settings;

            // The framework's one-line writer puts a blank after the declaration.
            expectEquals (publicationOf (usb, hardware),
                          declaration + " <Status StatusChanged=\"1\"><Status><Device Name=\"USBStatus\"/></Status></Status>");
            // The two attributes tell which kind of report came last. The USB report sets
            // StatusChanged to 1 and SettingsChanged to 0, and the Settings publication below
            // turns both round.
            expectEquals (hardware.tree->getStringAttribute ("StatusChanged"), juce::String ("1"));
            expectEquals (hardware.tree->getStringAttribute ("SettingsChanged"), juce::String ("0"));

            const auto settingsText = publicationOf (settings, hardware);
            // With a single value in the configuration, the expected hash is that of its text,
            // "Stage", alone.
            const int hash = juce::String ("Stage").hashCode();
            expectEquals (settingsText, declaration + " <Settings SettingsChanged=\"1\"><Settings Hash=\"" + juce::String (hash)
                                            + "\"><VALUE name=\"UnitName\" val=\"Stage\"/></Settings></Settings>");
            expectEquals (hardware.tree->getStringAttribute ("SettingsChanged"), juce::String ("1"));
            expectEquals (hardware.tree->getStringAttribute ("StatusChanged"), juce::String ("0"));

            // Publishes both reports a second time with new content. The tree must replace their
            // children and not add to them, which the counts further down check.
            config->setValue ("UnitName", "Stage Left");
            publicationOf (settings, hardware);
            usb.clearReport();
            publicationOf (usb, hardware);

            NamedReporter first ("Device", "Twin"), second ("Device", "Twin"), plain ("Plain");
            // Both were built with the same tag and name. From here on only the Name attribute,
            // "Twin" against "Twin2", keeps their reports apart in the tree.
            second.setName ("Twin2");
            for (auto* r : { &first, &second, &plain })
                r->addListener (&hardware);

            // The first round adds three children, the second must find and replace them. The
            // inner Status then has 1 + 3 = 4 children; if reports were appended it would have 7.
            for (int round = 0; round < 2; ++round)
                for (auto* r : { &first, &second, &plain })
                    publicationOf (*r, hardware);

            expectEquals (hardware.tree->getNumChildElements(), 2, "one inner Status and one Settings");
            expect (hardware.tree->getChildElement (0)->hasTagName ("Status"), "in the order they were first added");
            expect (hardware.tree->getChildElement (1)->hasTagName ("Settings"));
            expect (hardware.tree->getChildElement (1)->getChildByAttribute ("val", "Stage Left") != nullptr);
            // The root and its child are both called Status. This fetches the child, which holds
            // one element per status report.
            auto* inner = hardware.tree->getChildByName ("Status");
            expectEquals (inner->getNumChildElements(), 4, "USBStatus, Twin, Twin2, Plain");
            expect (inner->getChildByAttribute ("Name", "Twin") != nullptr && inner->getChildByAttribute ("Name", "Twin2") != nullptr,
                    "the same job name under two names keeps two children");
            expectEquals (inner->getChildByAttribute ("Name", "Twin2")->getIntAttribute ("Turn"), 2);
            expectEquals (inner->getChildByName ("Plain")->getIntAttribute ("Turn"), 2, "a report without a name is found by its tag");
        }

        beginTest ("full updates: settings part first, one part per report; two rebuilds after a change; resend of the cache");
        {
            StatusTreeFixture fixture;
            auto& hardware = fixture.hardware;
            NamedReporter other ("Device", "Other");
            other.addListener (&hardware);
            // The order decides what is expected below. A status report comes last, so the tree
            // stands at StatusChanged 1 and SettingsChanged 0, and the USB report is added before
            // the one named Other.
            for (VornaHardwareXmlReporter* r : { (VornaHardwareXmlReporter*) &fixture.usb, (VornaHardwareXmlReporter*) &fixture.settings,
                                                 (VornaHardwareXmlReporter*) &other })
                publicationOf (*r, hardware);

            // Three parts are due: one for the Settings and one for each of the two status
            // reports. The empty target addresses all subscribers.
            hardware.sendStatusUpdate (false, {});
            const auto first = hardware.takeSent();
            expectEquals ((int) first.size(), 3);

            // Indexed by part number. Part 0 is the Settings part, which has no name to compare,
            // so its entry is never read.
            const juce::StringArray innerNames { "", "USBStatus", "Other" };
            for (size_t n = 0; n < first.size(); ++n)
            {
                const auto& m = first[n];
                const juce::String what ("part " + juce::String ((int) n));
                expectEquals (m.address, juce::String ("/VORNAGUI/StatusUpdate"), what);
                expect (m.text.startsWith (declaration) && ! m.text.containsAnyOf ("\r\n"), what);
                expect (m.target.isEmpty() && ! m.forced, what);

                auto part = parseStatusText (m.text);
                expect (part != nullptr && part->hasTagName ("Status"), what);
                // The parts are written before the control sets the attributes back, so they still
                // carry the 1 of the last publication, although the tree itself reads 0
                // afterwards.
                expectEquals (part->getStringAttribute ("StatusChanged"), juce::String ("1"), what + ": the attributes before the reset");
                expectEquals (part->getStringAttribute ("SettingsChanged"), juce::String ("0"), what);
                expectEquals (part->getNumChildElements(), 1, what);

                if (n == 0)
                    expect (part->getChildElement (0)->hasTagName ("Settings"), "the settings part comes first");
                else
                    expect (part->getChildElement (0)->hasTagName ("Status")
                                && part->getChildElement (0)->getChildElement (0)->getStringAttribute ("Name") == innerNames[(int) n], what);
            }

            expectEquals (hardware.tree->getStringAttribute ("StatusChanged"), juce::String ("0"));
            expectEquals (hardware.tree->getStringAttribute ("SettingsChanged"), juce::String ("0"));

            // No reporter has run since the last update, yet the attributes went from 1 to 0, and
            // that alone makes the tree differ from what was sent.
            hardware.sendStatusUpdate (false, {});
            const auto second = hardware.takeSent();
            expectEquals ((int) second.size(), 3, "resetting the attributes changed the tree: a second rebuild");
            expect (second[1].text.contains ("StatusChanged=\"0\""));

            // Now nothing differs any more: the second rebuild found both attributes at 0 already
            // and left them so.
            hardware.sendStatusUpdate (false, {});
            expectEquals ((int) hardware.takeSent().size(), 0, "an unchanged tree is not sent unless forced");

            // Forced on an unchanged tree, the control sends the messages of the last rebuild
            // again. They are compared with the second set, since the first still had
            // StatusChanged at 1.
            hardware.sendStatusUpdate (true, "pyBB");
            const auto resent = hardware.takeSent();
            expectEquals ((int) resent.size(), 3);
            for (size_t n = 0; n < resent.size(); ++n)
            {
                expectEquals (resent[n].text, second[n].text, "exactly the cached messages");
                expect (resent[n].forced && resent[n].target == "pyBB", "forced, to the requester only");
            }

            // A new publication makes the cache outdated, so the same forced call now takes the
            // other path. The report named Other is in its second turn, hence Turn 2 in the last
            // part.
            publicationOf (other, hardware);
            hardware.sendStatusUpdate (true, "pyBB");
            const auto rebuilt = hardware.takeSent();
            expectEquals ((int) rebuilt.size(), 3);
            expect (! rebuilt[0].forced && rebuilt[0].target == "pyBB", "a changed tree is rebuilt and sent to the requester");
            expect (rebuilt[2].text.contains ("Turn=\"2\""));
        }

        beginTest ("an empty tree sends nothing, forced or not, and is left with both change attributes at 0");
        {
            RecordingHardware hardware;

            // The first call meets a tree without the two attributes, the later ones a tree that
            // has them. A missing attribute would read as an empty text, so comparing with "0"
            // also proves that it was written.
            for (bool force : { false, true, false, true })
            {
                hardware.sendStatusUpdate (force, {});
                expectEquals ((int) hardware.takeSent().size(), 0);
                expectEquals (hardware.tree->getStringAttribute ("StatusChanged"), juce::String ("0"));
                expectEquals (hardware.tree->getStringAttribute ("SettingsChanged"), juce::String ("0"));
            }
        }
    }

    void testStatusRequests()
    {
        beginTest ("a status request is answered to its sender's key only: the identifier, else the address");
        {
            RecordingHardware hardware;
            // Needed here because the requests go through the control's OSC handler, unlike the
            // direct calls of the tests above.
            hardware.enable();
            VORNAUSBMonitor usb;
            usb.addListener (&hardware);
            // Puts one report into the tree, since an empty tree would send nothing and leave no
            // target to check.
            publicationOf (usb, hardware);

            // Calls the handler directly, with the source standing for the sender's address. The
            // arguments are a flag, the reply port and, if given, the identifier; a null pointer
            // leaves the identifier out altogether.
            const auto request = [&] (const juce::String& source, const char* id)
            {
                oscpkt::Message m (OscAddresses::hardwareStatusUpdate.getText().toStdString());
                m.pushBool (true).pushInt32 (10601);
                if (id != nullptr)
                    m.pushStr (id);
                hardware.handleOSC (source, m, OscAddresses::hardwareStatusUpdate, false);
                return hardware.takeSent();
            };

            auto sent = request ("127.0.0.1", "pyAA");
            expect (! sent.empty());
            for (auto& m : sent)
                expectEquals (m.target, juce::String ("pyAA"));

            // The first answer set the change attributes back, so this request is answered with
            // parts as well, and only the target differs.
            sent = request ("10.0.0.9", nullptr);
            expect (! sent.empty());
            for (auto& m : sent)
                expectEquals (m.target, juce::String ("10.0.0.9"), "never every subscriber");
        }
    }

    // A hardware control reached over UDP on a test port.
    struct ServedHardware
    {
        // The control is enabled and registered before the server starts, so the first packet
        // already finds its handler. The constructor returns once the server is ready, and clients
        // may send from then on.
        explicit ServedHardware (int port)
        {
            hardware.enable();
            server.setPortAndAddHandler (&hardware, port);
            server.start();
            server.waitUntilReady();
        }

        // Stops the server thread before closing its socket. The server is also declared after the
        // control, so it is destroyed first and never holds a pointer to a control that is gone.
        ~ServedHardware() { server.stop (2000); server.closeSocket(); }

        // Waits until the reporters published the parts a full update would send.
        int waitForParts (const juce::StringArray& names)
        {
            // Stays 0 if the reports don't appear in time. Otherwise it is one for the Settings
            // plus one per child of the inner Status, so three status reports give 4.
            int parts = 0;
            waitUntil ([&]
            {
                // A copy, because the control's own reporters go on changing the tree on their
                // threads while it is searched here.
                auto tree = hardware.getStatusXmlCopy();
                auto* inner = tree != nullptr ? tree->getChildByName ("Status") : nullptr;
                if (tree == nullptr || tree->getChildByName ("Settings") == nullptr || inner == nullptr)
                    return false;
                for (auto& n : names)
                    if (inner->getChildByAttribute ("Name", n) == nullptr)
                        return false;
                parts = 1 + inner->getNumChildElements();
                return true;
            });
            return parts;
        }

        VornaGorvelHardwareControl hardware;
        OSCServer server;
    };

    void testWire()
    {
        beginTest ("python3-liblo subscribers: versions, reply ports, full updates read by python's XML parser, pings");
        {
            const int port = findFreeUdpPort (10600, 10620);
            // Finding a port does not reserve it, so each search starts one above the last result.
            // If a is 10620, b is looked for from 10621 on, and no two clients share a port.
            const int a = findFreeUdpPort (10620, 10640), b = findFreeUdpPort (a + 1, 10640), c = findFreeUdpPort (b + 1, 10640),
                      e = findFreeUdpPort (c + 1, 10640);
            ServedHardware served (port);
            const int parts = served.waitForParts ({ "USBStatus", "AppSettings" });
            // The Settings part and the two reports waited for make three; the control's other
            // reporters may add more.
            expect (parts >= 3);

            using S = std::vector<std::pair<juce::String, juce::var>>;
            // The arguments are a true flag, the reply port, the client's version and its
            // identifier. A status request, below, has the same form without the version.
            const auto subscribe = [] (const char* id, int reply, int version)
            {
                return StatusSteps::send ("/VORNAgorvel/Hardware/KeepMePosted", S { { "T", {} }, { "i", reply }, { "i", version }, { "s", id } });
            };
            const auto ask = [] (const char* id, int reply)
            {
                return StatusSteps::send ("/VORNAgorvel/Hardware/StatusUpdate", S { { "T", {} }, { "i", reply }, { "s", id } });
            };

            // The hardware list takes the subscriptions on a thread of its own: the requests go
            // out once the test saw the one that is to be listed.
            const SubscriptionHandover handover ("a");
            // Each client shows one case. Version 50000 is accepted, 49999 is too low and 200000
            // too high, while the client e asks for an update without having subscribed. All four
            // send the same request, so only the subscription decides who is answered.
            const juce::Array<juce::var> steps {
                StatusSteps::client ("a", a), StatusSteps::client ("b", b), StatusSteps::client ("c", c), StatusSteps::client ("e", e),
                subscribe ("pyA1", a, 50000), subscribe ("pyB1", b, 49999), subscribe ("pyC1", c, 200000),
                StatusSteps::mark (handover.sent), StatusSteps::wait (handover.go),
                StatusSteps::send ("/Vg/Ping", S { { "s", "pyA1" } }),
                ask ("pyA1", a), ask ("pyB1", b), ask ("pyC1", c), ask ("pyE1", e),
                StatusSteps::until ("a", parts),
                StatusSteps::listen (0.5), // for what the refused ones might get: a slow machine only sees less
            };

            // The script runs on a thread of its own, which leaves this one free to watch the
            // hardware list and to release the script at the right moment.
            BackgroundScript script ([&] { return runStatusClients (port, steps); });
            expect (script.waitForMark (handover.sent), "the subscriptions were sent");
            // Only the accepted client can be waited for. The refused ones never appear, so their
            // absence is checked at the end.
            expect (waitUntil ([&] { return served.hardware.getHardwareList().hasDevice ("pyA1"); }), "pyA1 is listed");
            handover.go.create();
            const auto result = script.finish();

            // One check for all updates: how many periodic ones come meanwhile varies.
            const auto updates = statusUpdatesOf (result, "a");
            juce::StringArray unread;
            int full = 0;
            for (auto& u : updates)
            {
                if (! ((bool) u["declared"] && (bool) u["oneLine"] && u["xml"].isObject()))
                    unread.add (juce::JSON::toString (u, true));
                // A single status publication carries StatusChanged alone, while a part of a full
                // update has both attributes. This keeps the periodic status messages out of the
                // count.
                if (u["xml"]["attrs"].hasProperty ("SettingsChanged"))
                {
                    const auto child = u["xml"]["children"][0]["tag"].toString();
                    expectEquals (child, juce::String (full == 0 ? "Settings" : "Status"), "part " + juce::String (full));
                    ++full;
                }
            }
            expect (unread.isEmpty(), "updates that python's parser did not read as one declared line: "
                                          + unread.joinIntoString (" | "));
            expectEquals (full, parts, "one part per published report and the settings part");

            for (auto* refused : { "b", "c", "e" })
                expectEquals (statusUpdatesOf (result, refused).size(), 0, refused);

            auto& list = served.hardware.getHardwareList();
            // The list takes the ping on its own thread too.
            expect (waitUntil ([&] { auto r = list.getDevice ("pyA1"); return r != nullptr && r->getClientType() == "vorna:app"; }),
                    "the ping reached the list");
            auto record = list.getDevice ("pyA1");
            expect (record != nullptr);
            // A failed expectation does not end the test, so the record is checked again before it
            // is used.
            if (record != nullptr)
            {
                expectEquals (record->getClientType(), juce::String ("vorna:app"), "the ping makes it an application");
                // The port named in the subscription is where the answers go.
                expectEquals (record->getPort(), a);
                expectEquals ((int) record->getTimeoutMs(), 5000);
                expectEquals ((int) record->getRemoveAfterMs(), 30000);
            }
            expect (! list.hasDevice ("pyB1") && ! list.hasDevice ("pyC1") && ! list.hasDevice ("pyE1"));
        }

        beginTest ("python3-liblo: a requester alone gets its update, rebuilt twice, then the cache; publications reach all");
        {
            const int port = findFreeUdpPort (10600, 10620);
            // Another range than in the test before, so late packets from there can't reach these
            // clients.
            const int a = findFreeUdpPort (10640, 10660), b = findFreeUdpPort (a + 1, 10660);
            ServedHardware served (port);
            const int parts = served.waitForParts ({ "USBStatus", "AppSettings" });

            using S = std::vector<std::pair<juce::String, juce::var>>;
            // The unique name keeps test runs at the same time from seeing each other's marker.
            const juce::File marker (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                         .getChildFile ("vorna-status-" + juce::Uuid().toDashedString()));
            // Counted by reference: the var in the step list below takes it over, so it is not
            // deleted here.
            auto* mark = new juce::DynamicObject();
            mark->setProperty ("mark", marker.getFullPathName());
            const auto ask = [] (const char* id, int reply)
            {
                return StatusSteps::send ("/VORNAgorvel/Hardware/StatusUpdate", S { { "T", {} }, { "i", reply }, { "s", id } });
            };

            const SubscriptionHandover handover ("ab");
            // The numbers to wait for are running totals per client. With 5 parts, a waits for 5,
            // then 10, and b for 5; after the marker each waits for one more. Every request is
            // answered in full before the next goes out, so it is known which one meets the
            // changed tree, the reset tree and the cache.
            const juce::Array<juce::var> steps {
                StatusSteps::client ("a", a), StatusSteps::client ("b", b),
                StatusSteps::send ("/VORNAgorvel/Hardware/KeepMePosted", S { { "T", {} }, { "i", a }, { "i", 50612 }, { "s", "pyA2" } }),
                StatusSteps::send ("/VORNAgorvel/Hardware/KeepMePosted", S { { "T", {} }, { "i", b }, { "i", 50612 }, { "s", "pyB2" } }),
                StatusSteps::mark (handover.sent), StatusSteps::wait (handover.go),
                ask ("pyA2", a), StatusSteps::until ("a", parts),
                ask ("pyA2", a), StatusSteps::until ("a", 2 * parts),
                ask ("pyB2", b), StatusSteps::until ("b", parts),
                StatusSteps::listen (0.3),
                juce::var (mark),
                StatusSteps::until ("b", parts + 1),
                StatusSteps::until ("a", 2 * parts + 1),
            };

            BackgroundScript script ([&] { return runStatusClients (port, steps); });
            expect (script.waitForMark (handover.sent), "the subscriptions were sent");
            auto& list = served.hardware.getHardwareList();
            expect (waitUntil ([&] { return list.hasDevice ("pyA2") && list.hasDevice ("pyB2"); }), "both are listed");
            handover.go.create();
            // The new option must not be merged before this. It would change the tree, and the
            // second client would get a rebuild in place of the cached messages.
            expect (script.waitForMark (marker), "the full updates came");

            // A publication after the full updates goes to every subscriber.
            juce::StringPairArray options;
            options.set ("VBAP", "Amplitude panning");
            served.hardware.getStereoTypesReporter().mergeOptions (options);

            const auto result = script.finish();
            marker.deleteFile();

            // Keeps the parts of full updates only and turns each into one line of JSON, so that
            // whole messages can be compared as text.
            const auto full = [] (const juce::Array<juce::var>& updates)
            {
                juce::StringArray texts;
                for (auto& u : updates)
                    if (u["xml"]["attrs"].hasProperty ("SettingsChanged"))
                        texts.add (juce::JSON::toString (u["xml"], true));
                return texts;
            };

            const auto forA = full (statusUpdatesOf (result, "a")), forB = full (statusUpdatesOf (result, "b"));
            expectEquals (forA.size(), 2 * parts, "two rebuilds for the first requester, nothing of the second's");
            expectEquals (forB.size(), parts, "the second requester got the cached update");
            // The list holds both updates one after the other. With 5 parts, entry 0 begins the
            // first rebuild and entry 5 the second.
            expect (forA[0].contains ("\"StatusChanged\": \"1\"") && forA[parts].contains ("\"StatusChanged\": \"0\""),
                    "the first rebuild carries the change, the second the reset");
            // The second half of what a received. The cache was last filled by that rebuild, so b
            // must have got the same texts in the same order.
            juce::StringArray second;
            for (int n = parts; n < forA.size(); ++n)
                second.add (forA[n]);
            expect (second == forB, "the cached messages again");

            for (auto* client : { "a", "b" })
            {
                bool incremental = false;
                // The name sits two levels below the root: the message's Status holds an inner
                // Status, which holds the report. Any matching message will do, since other
                // reporters may publish in between.
                for (auto& u : statusUpdatesOf (result, client))
                    incremental = incremental || (u["xml"]["attrs"]["StatusChanged"].toString() == "1"
                                                  && ! u["xml"]["attrs"].hasProperty ("SettingsChanged")
                                                  && u["xml"]["children"][0]["children"][0]["attrs"]["Name"].toString() == "StereoTypes");
                expect (incremental, juce::String (client) + " heard of the new option");
            }
        }
    }

    void testEngineWire()
    {
        beginTest ("the running engine's hardware control on the engine port: the BinMon part and the engine's options");
        {
            EngineFixture fixture (2, 4);
            fixture.engine->setShowLoaded (true);
            fixture.engine->start();
            // The control belongs to the engine, with the reporters the engine gave it; the test
            // only borrows the pointer while the fixture lives.
            auto* hardware = fixture.engine->getHardwareControl();

            int parts = 0;
            expect (waitUntil ([&]
            {
                auto tree = hardware->getStatusXmlCopy();
                auto* inner = tree != nullptr ? tree->getChildByName ("Status") : nullptr;
                // Without a tree there is no inner element either, so testing that first also
                // covers the access to the tree.
                if (inner == nullptr || tree->getChildByName ("Settings") == nullptr)
                    return false;
                for (auto* n : { "BinMon", "StereoTypes", "BinauralTypes", "AppSettings", "USBStatus" })
                    if (inner->getChildByAttribute ("Name", n) == nullptr)
                        return false;
                // Counts every report present and not just the five waited for, because a full
                // update sends a part for each of them.
                parts = 1 + inner->getNumChildElements();
                return true;
            }));

            const int reply = findFreeUdpPort (10660, 10680);
            using S = std::vector<std::pair<juce::String, juce::var>>;
            const SubscriptionHandover handover ("a");
            const juce::Array<juce::var> steps {
                StatusSteps::client ("a", reply),
                StatusSteps::send ("/VORNAgorvel/Hardware/KeepMePosted", S { { "T", {} }, { "i", reply }, { "i", 50612 }, { "s", "pyEN" } }),
                StatusSteps::mark (handover.sent), StatusSteps::wait (handover.go),
                StatusSteps::send ("/VORNAgorvel/Hardware/StatusUpdate", S { { "T", {} }, { "i", reply }, { "s", "pyEN" } }),
                StatusSteps::until ("a", parts),
            };

            // The requests go to the engine's own port; no separate server is started here.
            BackgroundScript script ([&] { return runStatusClients (getEnginePort(), steps); });
            expect (script.waitForMark (handover.sent), "the subscription was sent");
            expect (waitUntil ([&] { return hardware->getHardwareList().hasDevice ("pyEN"); }), "pyEN is listed");
            handover.go.create();
            const auto result = script.finish();
            juce::StringArray names;
            // Collects the report names from the full update. The Settings part is left out, as
            // its child holds values and not a named report.
            for (auto& u : statusUpdatesOf (result, "a"))
                if (u["xml"]["attrs"].hasProperty ("SettingsChanged") && u["xml"]["children"][0]["tag"].toString() == "Status")
                    names.add (u["xml"]["children"][0]["children"][0]["attrs"]["Name"].toString());

            for (auto* n : { "BinMon", "StereoTypes", "BinauralTypes", "AppSettings", "USBStatus" })
                expect (names.contains (n), n);

            fixture.engine->stop();
        }
    }
};

// Constructing a juce::UnitTest adds it to the list the test runner goes through, so this object
// is all the registration there is.
static VornaGorvelHardwareControlStatusTests vornaGorvelHardwareControlStatusTests;
