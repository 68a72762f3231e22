// The status report over a fixture tree of a large processor (tests/fixtures/gui): the report
// kinds by connection, the unit summary, the audio, card and Dante sections, engine B, the
// headphone output and the connected devices, the head tracker and the compact report of old
// firmware; compared as text. Also the report's side effects (log level, card notices) and
// hostile trees.

#include "DialogTestSupport.h"
#include "GuiTestSupport.h"
#include "gui/config/UserMenu.h"
#include "gui/status/StatusScreen.h"
#include "gui/status/TaggedReportText.h"
#include "messaging/TimedFileLogger.h"

#include <cstdlib>
#include <ctime>

namespace
{
    // Parses the file anew on every call, so a test can change its tree without affecting
    // another's. The result is null if the file is missing or is not valid XML, and the callers
    // use it unchecked, so a broken fixture crashes the run instead of failing an expectation.
    std::unique_ptr<juce::XmlElement> loadReportFixture()
    {
        return juce::parseXML (juce::File (VORNA_TEST_FIXTURES).getChildFile ("gui").getChildFile ("StatusReportUnit.xml"));
    }

    // Looks only at the direct children of Status, by "Name" with a capital N; the entries under
    // Settings use a lower-case "name". Returns null when no entry matches, and a tree without
    // Status must not be passed at all. The tests dereference the result directly, so the name has
    // to exist in the fixture.
    juce::XmlElement* entryOf (juce::XmlElement& tree, const char* name)
    {
        return tree.getChildByName ("Status")->getChildByAttribute ("Name", name);
    }

    // Overwrites the key's VALUE or appends one if the key is new, so that a key never gets a
    // second element, which a lookup for the first match would not see. The tree must have its
    // Settings element.
    void setSetting (juce::XmlElement& tree, const char* key, const juce::String& value)
    {
        auto* settings = tree.getChildByName ("Settings");
        auto* e = settings->getChildByAttribute ("name", key);
        if (e == nullptr)
        {
            e = settings->createNewChildElement ("VALUE");
            e->setAttribute ("name", key);
        }
        e->setAttribute ("val", value);
    }

    // A page bound to a recording connection of a type 3000 unit at 5.6.12, user mode 30.
    struct ReportFixture
    {
        // The connection gets its mode, address, type and version before the page is handed the
        // tree. The default mode 30 gives the ordinary report; tests that need the detailed lines
        // pass 45.
        explicit ReportFixture (int type = 3000, int mode = 30)
        {
            connection.setTechnicianMode (mode);
            connection.setTarget (juce::IPAddress ("127.0.0.2"), 9110);
            connection.setDeviceType (type);
            connection.setUnitVersion (5, 6, 12);
            tree = loadReportFixture();
            page.setStatusXml (tree.get());
        }

        // The tree is the last member and so is destroyed first, before the page. Handing the page
        // null here keeps it from holding a pointer to a tree that is about to be freed.
        ~ReportFixture() { page.setStatusXml (nullptr); }

        // Passes the tree as it stands at the call, so a test can change an entry and build again
        // on the same fixture to compare two reports.
        juce::String build() { return page.buildStatusReport (tree.get(), false); }

        // Declared before the page, which takes its address: members are built in this order and
        // destroyed in reverse, so the connection outlives the page.
        RecordingConnection connection;
        StatusScreen page { nullptr, &connection };
        std::unique_ptr<juce::XmlElement> tree;
    };

    // Sets the process's time zone for one scope. TZ is shared by the whole process, so without
    // the restoring destructor the last zone would carry over into whatever test runs next.
    struct ScopedTimeZone
    {
        explicit ScopedTimeZone (const char* zone)
        {
            // Copied into a string at once, because the pointer from getenv may no longer be valid
            // after the setenv below.
            if (auto* old = std::getenv ("TZ"))
                previous = old;
            setenv ("TZ", zone, 1);
            // Makes the C library read TZ again; changing the variable alone need not affect
            // conversions that follow.
            tzset();
        }

        ~ScopedTimeZone()
        {
            // An empty string stands for a variable that was not set before, which is then removed
            // again and not set to an empty value.
            if (previous.isEmpty())
                unsetenv ("TZ");
            else
                setenv ("TZ", previous.toRawUTF8(), 1);
            tzset();
        }

        // The value of TZ before this scope, empty if there was none.
        juce::String previous;
    };

    // The seven spaces that open a line within a section. Some lines of the reports have no indent
    // or a shorter one, such as the three spaces before "Software Version" in the compact report,
    // and are spelled out in the expectations.
    const juce::String indent { "       " };
}

// Compares reports as text, mostly by a fragment that includes the line's indent and line end, so
// that spacing and order within a line count too. Cases start from a freshly parsed tree; what
// they share is process-wide: the stored report summary, the test clock, TZ and the current
// logger. A case that changes one of the last two puts it back.
class StatusReportTests : public juce::UnitTest
{
public:
    StatusReportTests() : juce::UnitTest ("Status report", "gui") {}

    // Each method called here opens with beginTest, which JUCE needs before the first expectation
    // so that results have a test to be counted under.
    void runTest() override
    {
        testKinds();
        testUnitSummary();
        testAudioSections();
        testCards();
        testClosingSections();
        testTrackerAndLegacy();
        testSideEffects();
        testHostileTrees();
    }

    //==============================================================================
    void testKinds()
    {
        beginTest ("the report kind by connection: null, offline editor, another app, remote offline editor, demo, "
                   "old firmware, the full report, waiting for info");

        {
            ReportFixture f;
            expectEquals (f.page.buildStatusReport (nullptr, false), juce::String());
            // The summary is read through the class, not the page, so it is state shared by all
            // pages; a null tree must leave it empty as well.
            expectEquals (StatusScreen::getReportSummaryText(), juce::String());
        }
        {
            ReportFixture f (1000);
            f.connection.setTarget (juce::IPAddress ("127.0.0.1"), 9110);
            f.connection.setLocalEngineStartedForTesting (true, false);
            expectEquals (f.build(), "OFFLINE EDITOR:\n" + indent + "Type: VORNA:gorvel\n" + indent + "JQZ Version: 5.6.12\n");
            f.connection.setLocalEngineStartedForTesting (false, true);
            expectEquals (f.build(), "DEMO MODE\n" + indent + "VORNA:app\n");
            // Clears both flags before the fixture goes, so that no engine counts as started when
            // the connection is destroyed.
            f.connection.setLocalEngineStartedForTesting (false, false);
        }
        {
            ReportFixture f (200);
            expectEquals (f.build(), "VORNA:app running on another device:\n" + indent + "Version: 5.6.12\n");
        }
        {
            ReportFixture f;
            // The connection still points at a type 3000 unit on another address; this attribute
            // in the unit's own status is enough to replace the full report by the short one for a
            // remote offline editor.
            entryOf (*f.tree, "BinMon")->setAttribute ("IsOfflineEditor", 1);
            expectEquals (f.build(),
                          "REMOTE OFFLINE EDITOR:\n" + indent + "Type: VORNA:wemberast\n" + indent + "JQZ Version: 5.6.12\n");
        }
        {
            // The two versions lie on either side of the limit: 4.4.99 still gets the compact
            // report, 4.5.0 the full one. The version is set in the tree and on the connection
            // each time, so that both sources agree.
            ReportFixture f;
            entryOf (*f.tree, "VORNAgorvel")->setAttribute ("SoftwareVersion", "4.4.99");
            f.connection.setUnitVersion (4, 4, 99);
            const auto legacy = f.build();
            expect (legacy.startsWith ("VORNA:wemberast Stage Left REVISION: \n   Software Version: 4.4.99 \n"), legacy);

            entryOf (*f.tree, "VORNAgorvel")->setAttribute ("SoftwareVersion", "4.5.0");
            f.connection.setUnitVersion (4, 5, 0);
            const auto full = f.build();
            expect (full.startsWith ("VORNA:wemberast | Stage Left | VG3-0042: \n" + indent + "JQZ 4.5.0 \n"), full);
            expect (full.endsWith ("\n "));
            // The build was called from outside the page's own refresh, and its text must still be
            // the one the shared summary returns.
            expectEquals (StatusScreen::getReportSummaryText(), full, "an outside call leaves its report");
        }
        {
            ReportFixture f;
            // Without Settings the report cannot be filled in; it shows the waiting text and asks
            // the unit for its status.
            f.tree->removeChildElement (f.tree->getChildByName ("Settings"), true);
            VornaTime::advanceForTesting (2000); // past the process-wide request interval
            const int before = f.connection.count ("/VORNAgorvel/Hardware/StatusUpdate");
            expectEquals (f.build(), indent + "Waiting for info \n\n ");
            // The request interval is shared by the process, so a request from an earlier test may
            // still hold this one back. Either one more message is recorded, or a request is
            // marked as pending; both show that the build asked.
            expect (f.connection.count ("/VORNAgorvel/Hardware/StatusUpdate") == before + 1
                        || OscGUIElement::isStatusRequestPending(),
                    "one status request");
        }
        {
            ReportFixture f;
            // Here Status exists but lacks the unit's own entry. The heading keeps its separators
            // with an empty serial number, and the audio section must still follow the notice.
            f.tree->getChildByName ("Status")->removeChildElement (entryOf (*f.tree, "VORNAgorvel"), true);
            const auto report = f.build();
            expect (report.startsWith ("VORNA:wemberast | Stage Left | : \nNo info available \n\nAUDIO SYNC: \n"), report);
        }
    }

    //==============================================================================
    void testUnitSummary()
    {
        beginTest ("unit summary: versions, capacity, network, ping and losses, counters, time zone");
        {
            ReportFixture f;
            const auto report = f.build();
            expect (report.contains (indent + "FPGA Version: 12 2024/01/02 ab12 (64 Inputs  and 16 Mixes @ 1x Mode)\n"), report);
            expect (report.contains (indent + "IP: 127.0.0.2 (DHCP) | MAC: 00:11:22:AA:BB:CC | Revision: 2.0\n"), report);
            // The two bytes are the degree sign in UTF-8, passed through CharPointer_UTF8 because
            // a plain char pointer is taken as ASCII by juce::String. The "C" sits in a separate
            // literal; written straight after \xb0 it would be read as another hex digit.
            expect (report.contains ("\nLOAD:\n" + indent + "CPU: 23% | Memory: 41% | 100M | 200M | Temp: 45"
                                     + juce::String (juce::CharPointer_UTF8 ("\xc2\xb0")) + "C | 51"
                                     + juce::String (juce::CharPointer_UTF8 ("\xc2\xb0")) + "C | Net: 16ms<INFO> \n"),
                    report);
            expect (report.contains (indent + "FT:2 | CC:0 | LL:2 | EC:1 | TEC:3 | BC:17\n"), report);
            expect (! report.contains ("Localized System Time"), "log level 2 shows no time");
        }

        // The limit for showing losses: 0.4 rounds down to nothing and leaves the ping figure
        // alone, 0.5 is already shown as 1% with a warning.
        const struct { float loss; const char* piece; } losses[] = { { 0.4f, "Net: 16ms<INFO> \n" },
                                                                     { 0.5f, "Net: 16ms<INFO> @ 1% losses<WARN> \n" } };
        for (auto& row : losses)
        {
            ReportFixture f;
            // The loss rate is an attribute of the tree's root, not of an entry inside Status.
            f.tree->setAttribute ("NetworkOscPingLossRate", row.loss);
            expect (f.build().contains (row.piece), juce::String (row.loss));
        }

        {
            ReportFixture f;
            entryOf (*f.tree, "VORNAgorvel")->removeAttribute ("SRMode");
            // With the number of inputs gone, the line must drop the inputs together with the
            // "and" spacing, going straight from the FPGA text to the mixes. The missing SRMode
            // turns "1x" into "Auto-SR".
            f.tree->getChildByName ("Settings")->removeChildElement (
                f.tree->getChildByName ("Settings")->getChildByAttribute ("name", "NumberOfInputs"), true);
            expect (f.build().contains ("ab12 and 16 Mixes @ Auto-SR Mode)\n"));
        }

        // The same UTC time of day on both sides of daylight saving: 12:30Z is 13:30 CET in
        // January (one hour ahead) and 14:30 CEST in July (two hours). This needs the system's
        // time zone data for Berlin.
        const struct { const char* zone; const char* time; const char* expected; } zones[] = {
            { "Europe/Berlin", "2026-01-15T12:30:00Z", "Localized System Time: 15 Jan 2026 13:30 CET (2026-01-15T12:30:00Z)\n" },
            { "Europe/Berlin", "2026-07-15T12:30:00Z", "Localized System Time: 15 Jul 2026 14:30 CEST (2026-07-15T12:30:00Z)\n" },
        };
        for (auto& row : zones)
        {
            // Set before the report is built, as the conversion to local time uses the zone in
            // force at that moment.
            const ScopedTimeZone zone (row.zone);
            ReportFixture f;
            // The time line depends on the unit's log level; the fixture's level 2, checked above,
            // leaves it out.
            setSetting (*f.tree, "LogLevel", "4");
            entryOf (*f.tree, "VORNAgorvel")->setAttribute ("SystemTime", row.time);
            const auto report = f.build();
            expect (report.contains (indent + row.expected), report);
        }

        {
            ReportFixture f (1000);
            auto* psu = f.tree->getChildByName ("Status");
            auto* entry = psu->createNewChildElement ("Reporter");
            entry->setAttribute ("Name", "PSU");
            entry->setAttribute ("Ready", 1);
            // Readings for two supplies and a shared rail. ID 1 gives A its 4.69 V and 1500 mA,
            // shown as 1.50 A. ID 2 gives B 12 V and, having no current reading, 0.00 A. ID 3
            // appears in both lines with 15.50 V and 0.10 A. ID 7 belongs to neither and must not
            // show up. As ID 3 is common to both, the loss mark on A alone comes from ID 1.
            const struct { int id; const char* type; double measured; int flag; } rails[] = {
                { 1, "Voltage", 4.69, 1 }, { 1, "Current", 1500, 1 }, { 2, "Voltage", 12.0, 1 }, { 3, "Voltage", 15.5, 1 },
                { 3, "Current", 100, 0 }, { 7, "Voltage", 99, 1 },
            };
            for (auto& r : rails)
            {
                auto* m = entry->createNewChildElement ("M");
                m->setAttribute ("ID", r.id);
                m->setAttribute ("Type", r.type);
                m->setAttribute ("Measured", r.measured);
                m->setAttribute ("Value", r.flag);
            }
            const auto report = f.build();
            expect (report.contains ("\nPOWER SUPPLY: \n" + indent
                                     + "A: Power ON. In use. (4.69 V, 1.50 A; 15.50 V, 0.10 A) IMMINENT LOSS POSSIBLE!<ERROR>\n"
                                     + indent + "B: Power ON. As Backup. (12.00 V, 0.00 A; 15.50 V, 0.10 A)\n"),
                    report);
        }
    }

    //==============================================================================
    void testAudioSections()
    {
        beginTest ("audio sections: clock line, sources, PLL, MADI, Dante");
        {
            ReportFixture f;
            const auto report = f.build();
            expect (report.contains ("\nAUDIO SYNC: \n" + indent + "Clock Source: Word Cl. | "), report);
            expect (report.contains (indent + "XJQ1: NOT LOCKED <ERROR>@ 48000 Hz | 12"
                                     + juce::String (juce::CharPointer_UTF8 ("\xc2\xb0")) + "<ERROR>\n"),
                    report);
            // The fixture does hold such a source: the next block builds the same tree in user
            // mode 45 and gets the line, along with the PLL that is left out here.
            expect (! report.contains ("Word Clock: NO SIGNAL."), "a source without signal only in detailed mode");
            expect (! report.contains ("PLL:"), "a locked PLL is not listed");
        }
        {
            ReportFixture f (3000, 45);
            const auto report = f.build();
            expect (report.contains (indent + "Word Clock: NO SIGNAL.\n"), report);
            expect (report.contains (indent + "PLL: Ready. Locked @ 1 with No ClockSkipping and SMUX 0, Multiplier: 1.\n"));
        }
        {
            ReportFixture f;
            auto* router = entryOf (*f.tree, "Router");
            // A router without a master still gets its clock line, with an empty name and the
            // separator in place.
            router->removeAttribute ("Master");
            expect (f.build().contains (indent + "Clock Source:  | "));
        }
        {
            ReportFixture f (2000);
            auto* madi = f.tree->getChildByName ("Status")->createNewChildElement ("Reporter");
            madi->setAttribute ("Name", "MADI");
            madi->setAttribute ("Ready", 1);
            madi->setAttribute ("nChannels", 64);
            // Together with the stream that is present but not locked, this gives the "96k SMUX"
            // mode and the error.
            madi->setAttribute ("SMUX-RX", 2);
            madi->setAttribute ("StreamOK", 1);
            madi->setAttribute ("StreamLock", 0);
            // The clock is bad as well, yet the expected line ends right after the stream's error:
            // a missing stream lock is reported in place of the clock fault, not next to it.
            madi->setAttribute ("ClockOK", 0);
            expect (f.build().contains (indent + "MADI: 64 Ch. RX Mode: 96k SMUX. ERROR: Stream NOT locked. \n"));
        }
        {
            ReportFixture f;
            auto* dante = f.tree->getChildByName ("Status")->createNewChildElement ("Reporter");
            dante->setAttribute ("Name", "Dante");
            auto* p = dante->createNewChildElement ("Dante");
            // The two receive channels cover different cases: the first has no subscription, which
            // is mere information, while the second has one that does not resolve, which is an
            // error and names its source as "02@Desk", followed by the signal value. No follow
            // setting exists yet, hence "Dante Follow: OFF".
            const char* values[][2] = { { "FriendlyName", "Stage-Left" }, { "IP1:0", "127.0.0.9" }, { "SoftwareVersion", "4.2.1" },
                                        { "CurrentSampleRate", "48000" }, { "Mute", "1" },
                                        { "SubscriptionRX1", "No subscription" }, { "SubscriptionRX2", "Console unresolved" },
                                        { "ChannelRX2_SubChannel", "02" }, { "ChannelRX2_SubDevice", "Desk" },
                                        { "DeviceLock", "Unlocked" }, { "SignalRX2", "-20" }, { "SignalTX1", "ok" } };
            for (auto& v : values)
            {
                auto* e = p->createNewChildElement ("VALUE");
                e->setAttribute ("name", v[0]);
                e->setAttribute ("val", v[1]);
            }
            const auto report = f.build();
            expect (report.contains (indent + "Dante Device Name: Stage-Left | IP: 127.0.0.9 | Dante Firmware Version: 4.2.1 | "
                                     "48000Hz | Muted  | <WARN>IPCore (DanteIP-Zynq-DDR)\n" + indent + "Dante Follow: OFF\n"),
                    report);
            expect (report.contains (indent + "Receive (Left):   NO SUBSCRIPTION! <INFO>\n"));
            expect (report.contains (indent + "Receive (Right): 02@Desk | Console unresolved <ERROR>: -20\n"), report);
            expect (report.contains (indent + "Transmit (Return Right):  "));

            // Dante Follow on, with a transmitter the Dante network does not list.
            auto* app = f.tree->getChildByName ("Status")->createNewChildElement ("Reporter");
            // The two follow settings live in different places: the switch in the Settings of this
            // Status entry, the transmitter's name in the tree's top-level Settings. The report is
            // then built again on the same tree, with the Dante values from above still there.
            app->setAttribute ("Name", "AppSettings");
            auto* follow = app->createNewChildElement ("Settings")->createNewChildElement ("VALUE");
            follow->setAttribute ("name", "DanteAutoConnect");
            follow->setAttribute ("val", "1");
            auto* transmitter = f.tree->getChildByName ("Settings")->createNewChildElement ("VALUE");
            transmitter->setAttribute ("name", "DanteFollowName");
            transmitter->setAttribute ("val", "Desk2");
            const auto following = f.build();
            expect (following.contains (indent + "Dante Follow: ON | Transmitter Dante Device Name: Desk2 (Unavailable)<ERROR>\n"),
                    following);
        }
    }

    //==============================================================================
    void testCards()
    {
        beginTest ("interface cards: card lines, loss, Optocore IDs, update texts and their notices");
        {
            ReportFixture f (3000, 45);
            const auto report = f.build();
            const auto deg = juce::String (juce::CharPointer_UTF8 ("\xc2\xb0"));
            expect (report.contains ("\nXJQ CARDS:\n" + indent + "XJQ1: Optocore @ 48000Hz |  Temp: 41" + deg
                                     + "C | Firmware: 1.4 | FPGA: 2023/05/06 | Rev2  | Loss: 0.5% | ID: 13 | Channels to/from "
                                       "VORNA:wemberast 24/48. "),
                    report);
            expect (report.contains (indent + "XJQ2: AVB @ 48000Hz"));
            expect (! report.contains ("XJQ3:"), "a card that is not ready is not listed");
        }
        {
            // A card that reports no echo sent yet gets no loss figure.
            ReportFixture f (3000, 45);
            // The card is the first child of the interface's entry, and its CardStatus holds name
            // and val pairs like the unit's Settings.
            auto* status = entryOf (*f.tree, "XJQInterface")->getFirstChildElement()->getChildByName ("CardStatus");
            status->getChildByAttribute ("name", "EchosSent")->setAttribute ("val", "0");
            const auto report = f.build();
            expect (! report.contains ("Loss:"), report);
            // Checks that the loss is left out with its separator, so that the revision is
            // followed directly by the ID.
            expect (report.contains ("Rev2  | ID: 13"));
        }

        // Card notices through the window's overlay.
        const struct { int mode; const char* key; int shown; } notices[] = {
            { 30, "UpdatingTivaFinished", 1 }, { 20, "UpdatingTivaFinished", 0 }, { 30, "", 0 },
        };
        // Three rows: the finished update is announced in mode 30, held back in mode 20, and the
        // empty key adds no value at all, which shows that the fixture's cards cause no notice by
        // themselves.
        for (auto& row : notices)
        {
            DialogWindow w (9790);
            w.connect (row.mode, 3000, 9110);
            w.connection().setUnitVersion (5, 6, 12);
            auto tree = loadReportFixture();
            if (*row.key != 0)
            {
                auto* status = entryOf (*tree, "XJQInterface")->getFirstChildElement()->getChildByName ("CardStatus");
                auto* e = status->createNewChildElement ("VALUE");
                e->setAttribute ("name", row.key);
                e->setAttribute ("val", "1");
            }
            // Twice through the window's status merge, whose report runs for its side effects.
            const int before = w.main.getConfirmationDialog().getNumItems();
            // The second pass delivers the same state again, as a unit does with repeated updates.
            // The notice must still be counted once, so the row expects 1 and not 2.
            for (int i = 0; i < 2; ++i)
            {
                auto update = std::make_unique<juce::XmlElement> ("Status");
                // Copies, because addChildElement takes ownership of what it is given; the test's
                // tree stays whole for the second pass.
                update->addChildElement (new juce::XmlElement (*tree->getChildByName ("Status")));
                update->addChildElement (new juce::XmlElement (*tree->getChildByName ("Settings")));
                // Queueing hands the update over, and nothing is merged until
                // applyQueuedDeviceState runs, so the two calls belong together in this order.
                expect (w.main.queueDeviceState (MainVORNAappComponent::StateQueue::statusUpdates, std::move (update)));
                expect (w.main.applyQueuedDeviceState());
            }
            const int added = w.main.getConfirmationDialog().getNumItems() - before;
            expectEquals (added, row.shown, juce::String (row.mode) + " " + row.key);
            // The item at this index exists only if a notice was added; the count taken before the
            // loop is the index of the first new one.
            if (row.shown > 0)
                expect (w.main.getConfirmationDialog().getItem (before).text.startsWith (
                            "XJQ1: \n" + indent + indent + "Firmware update: Finished"),
                        w.main.getConfirmationDialog().getItem (before).text);
        }
    }

    //==============================================================================
    void testClosingSections()
    {
        beginTest ("engine B, headphone output, connected devices");
        // Request minus reply is what counts, in milliseconds. 200000 - 80000 is exactly 120
        // seconds and still fine, so the section is missing (null); 79999 makes it one millisecond
        // more and gives the error. Two zeros mean nothing has been exchanged yet, which is only
        // information.
        const struct { int request, reply; const char* expected; } engine[] = {
            { 200000, 80000, nullptr },
            { 200000, 79999, "ERROR: Engine B did not send over any hardware info in 120 seconds. <ERROR>\n" },
            { 0, 0, "Engine B did not send over any hardware info yet. <INFO>\n" },
        };
        for (auto& row : engine)
        {
            ReportFixture f;
            entryOf (*f.tree, "EngineB")->setAttribute ("LastRequest", row.request);
            entryOf (*f.tree, "EngineB")->setAttribute ("LastReply", row.reply);
            const auto report = f.build();
            if (row.expected == nullptr)
                expect (! report.contains ("ENGINE B"), report);
            else
                expect (report.contains ("\nENGINE B:\n" + indent + row.expected), report);
        }
        {
            // In user mode 45 the section appears for the fixture's unchanged entry, headed by the
            // second engine's own name line and not by a notice.
            ReportFixture f (3000, 45);
            const auto report = f.build();
            expect (report.contains ("\nENGINE B:\nVORNA:wemberast | VG3-0042B: \n"), report);
        }
        {
            // The tree still contains the EngineB entry, so it is the connection's device type
            // that keeps the section out.
            ReportFixture f (2000);
            expect (! f.build().contains ("ENGINE B"), "only the large model");
        }

        {
            ReportFixture f;
            const auto report = f.build();
            expect (report.contains ("\n\nHEADPHONE OUTPUT: \n" + indent
                                     + "Volume Knob: -40.0dB (50%) | Gain Settings: +0dB (digital) | +6dB (analog)\n"),
                    report);
            expect (report.contains (indent + "Amplifier Output Voltage: Theoretical Max: 4dBV | Predicted: <-60dBV | "
                                              "Predicted (Peak Hold): -12dBV <WARN>\n"),
                    report);
            expect (! report.contains ("Estimated Headphone Volume"), "no sensitivity set");
        }

        {
            ReportFixture f;
            auto* devices = entryOf (*f.tree, "BinMon")->getChildByName ("Devices");
            // A second remote device turns the count into an error with a request to the user; the
            // other counts on the line come from the fixture.
            devices->setAttribute ("Remote", 2);
            const auto report = f.build();
            expect (report.contains ("\nCONNECTED DEVICES: \n" + indent + "Devices per User Mode: Musician: 1 | Personal: 0 | "
                                     ":lostrepane: 1 | Show: 0 | Admin: 1 | Remote: 2<ERROR> Please only use only one VORNA:app with Ext CRTL\n"),
                    report);
            // The line for mix 10 is expected before that for mix 2, so the devices are not listed
            // by the number of their mix.
            const auto expectedLines = indent + "Mix:10 | Bass @ VORNA:app 5.6.0 (QC) on Windows  | IP: 127.0.0.6\n" + indent
                                       + "Mix:2 | Drums @ VORNA:lostrepane 5.6.12 |   | IP: 127.0.0.5";
            expect (report.contains (expectedLines), report);
            expect (! report.contains ("Keys") && ! report.contains ("Local @"), "timed out and local devices are left out");
        }

        // With dB, 59.5 lies below the floor and reads "<60dB"; with dBV the floor is at -60, so
        // -61 reads "<-60dBV". Levels above the floor are rounded up to whole numbers: 60.2
        // becomes 61 and 84.2 becomes 85, where ordinary rounding would give 60 and 84.
        expectEquals (formatLevelWithFloor (59.5f, "dB", -100.0f), juce::String ("<60dB"));
        expectEquals (formatLevelWithFloor (60.2f, "dB", -100.0f), juce::String ("61dB"));
        expectEquals (formatLevelWithFloor (-61.0f, "dBV", -100.0f), juce::String ("<-60dBV"));
        expectEquals (formatLevelWithFloor (84.2f, "dB", -100.0f), juce::String ("85dB"));
    }

    //==============================================================================
    void testTrackerAndLegacy()
    {
        beginTest ("head tracker and compact report");
        {
            ReportFixture f (100);
            // A sensor without a StatusCode is headed "?". The two trees that follow show that a
            // lower-case code is printed as it is and an upper-case one leaves the heading empty.
            auto tracker = makeStatusTree ("<T><VORNAquaselStat><Sensor/></VORNAquaselStat></T>");
            expectEquals (f.page.buildTrackerStatus (tracker.get()),
                          "VORNA:quasel \n\n\n\nPOWER SUPPLY:\n" + indent + "USB connection enabled...\n\nSENSOR ?:\n" + indent
                              + "Overcurrent since boot: No");
            tracker = makeStatusTree ("<T><VORNAquaselStat><Sensor StatusCode=\"ready\"/></VORNAquaselStat></T>");
            expect (f.page.buildTrackerStatus (tracker.get()).contains ("SENSOR ready:\n"));
            tracker = makeStatusTree ("<T><VORNAquaselStat><Sensor StatusCode=\"READY\"/></VORNAquaselStat></T>");
            expect (f.page.buildTrackerStatus (tracker.get()).contains ("SENSOR :\n"));
        }
        {
            ReportFixture f (2000);
            f.connection.setUnitVersion (4, 4, 0);
            entryOf (*f.tree, "VORNAgorvel")->setAttribute ("SoftwareVersion", "4.4.0");
            entryOf (*f.tree, "VORNAgorvel")->setAttribute ("SRMode", 0);
            auto* router = entryOf (*f.tree, "Router");
            router->setAttribute ("GlobalMute", 0);
            // The ID matches the ClockSource setting of 5 below. GlobalMute is 0, so the "Muted"
            // in the clock line comes from this entry's own flag. The number 5 has no source name
            // in the compact report, which prints INVALID.
            router->getFirstChildElement()->setAttribute ("ID", 5);
            router->getFirstChildElement()->setAttribute ("Muted", 1);
            setSetting (*f.tree, "ClockSource", "5");
            const auto report = f.build();
            expect (report.contains (indent + "DSP Firmware:  | 12   (64 Inputs  and 16 Mixes)\n"), report);
            expect (report.contains ("\nPOWER SUPPLY: \n" + indent + "\nXJQ AUDIO: \n"), "no line end without a PSU entry");
            expect (report.contains (indent + "Clock: Ready and Locked and Muted  @ 48000 Hz. Source: INVALID.\n"), report);
        }
    }

    //==============================================================================
    void testSideEffects()
    {
        beginTest ("side effects: the unit's log level is adopted");
        ScopedTempFolder temp;
        // Declared after the temporary folder and so destroyed before it, while the folder with
        // its log file still exists.
        TimedFileLogger logger (temp.get().getChildFile ("VORNAapp.log"), "welcome");
        auto* previous = juce::Logger::getCurrentLogger();
        juce::Logger::setCurrentLogger (&logger);
        // Starts at a level other than the 4 in the tree, so that the check can tell an adopted
        // level from one that was there already.
        logger.setLogLevel (2);
        {
            ReportFixture f;
            setSetting (*f.tree, "LogLevel", "4");
            // The text is of no interest here; building the report is what passes the unit's log
            // level on to the current logger.
            f.build();
            expectEquals (logger.getLogLevel(), 4);
        }
        // Must happen before the local logger goes out of scope: JUCE keeps a plain pointer to the
        // current logger and does not own it.
        juce::Logger::setCurrentLogger (previous);
        expect (temp.get().getChildFile ("VORNAapp.log").loadFileAsString().contains ("CRITICAL: Loglevel set to 4"));
    }

    //==============================================================================
    void testHostileTrees()
    {
        beginTest ("hostile trees: huge, empty, non-numeric and oddly nested values give defaults");
        ReportFixture f (3000, 45);
        auto* unit = entryOf (*f.tree, "VORNAgorvel");
        // A number far beyond any integer type. The load must stop at 2147483647, the largest
        // 32-bit value, and not wrap around.
        unit->setAttribute ("ProcessorLoad", juce::String::repeatedString ("9", 100000));
        unit->setAttribute ("CurMemoryLoad", "lots");
        unit->setAttribute ("CoreTemp", "nan");
        f.tree->setAttribute ("NetworkOscPingTime", "1e300");
        auto* devices = entryOf (*f.tree, "BinMon")->getChildByName ("Devices");
        for (int i = 0; i < 10000; ++i)
        {
            auto* d = devices->createNewChildElement ("Device");
            d->setAttribute ("User", "U" + juce::String (i));
            d->setAttribute ("IP", "127.0.1.1");
            // About -1e20, too low even for 64 bits, so the mix number must stop at -2147483648.
            // The 10000 devices also make the list itself very long.
            d->setAttribute ("Output", "-99999999999999999999");
        }
        // An empty Status with Settings inside the router, where the report could come across it
        // while going through the children.
        entryOf (*f.tree, "Router")->createNewChildElement ("Status")->createNewChildElement ("Settings");
        const auto report = f.build();
        expect (report.contains ("CPU: 2147483647%"), "a huge count saturates");
        expect (report.contains ("Mix:-2147483648 | U0 @"), "a huge negative count saturates");
        // The usual end of a full report, which shows that the build got through to its last
        // section despite the values above.
        expect (report.endsWith ("\n "));
    }

};

// Constructing the object is what registers the test: the juce::UnitTest constructor adds it to
// the list that the runner goes through.
static StatusReportTests statusReportTests;
