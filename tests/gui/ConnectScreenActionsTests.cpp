// What the CONNECT page does on a click: rows connect (with the version check, the
// recovery alert, the demo, the offline editor and the wizard), the service buttons, the
// identify sequence, drag scrolling and the automatic test step.

#include "IpConnectTestSupport.h"
#include "ConnectScreenTestSupport.h"
#include "PostedMessagesSupport.h"
#include "client/ConnectionMessages.h"
#include "engine/BinauralMonitor.h"
#include "engine/EngineTestSupport.h"
#include "gui/app/ConfirmationDialogComponent.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/app/WebPages.h"
#include "gui/config/UserMenu.h"
#include "gui/status/StatusScreen.h"

namespace
{
    namespace K = KnownUserRecord;

    // Pages the window asked the browser for, instead of a browser.
    struct ScopedWebPages
    {
        // The opener keeps a pointer to this object, so the object must not move, and the
        // destructor has to take the opener out again before the list it fills is gone.
        ScopedWebPages()
        {
            WebPages::setOpenerForTesting ([this] (const juce::URL& url)
            {
                // The true keeps the URL's parameters in the text, so the tests compare the whole
                // address that was asked for.
                opened.add (url.toString (true));
                return true;
            });
        }

        ~ScopedWebPages() { WebPages::setOpenerForTesting ({}); }

        juce::StringArray opened;
    };

    // A window (no engine behind it) with a CONNECT page of its own on the window's
    // connection, shown on the desktop.
    struct WindowPage
    {
        // A port of 0 leaves the choice to findFreeUdpPort; the demo test passes a fixed one
        // because it checks the window's receive port. The page member already exists when the
        // body runs, but it gets its rows only when a test calls updateFromState, by which time
        // the mode is set.
        explicit WindowPage (int mode, int port = 0)
            : main (false, port > 0 ? port : findFreeUdpPort (9400))
        {
            connection().setTechnicianMode (mode);
            page.setLookAndFeel (&lf);
            page.setSize (1600, 900);
            page.addToDesktop (juce::ComponentPeer::windowIsTemporary);
            page.setVisible (true);
        }

        // The page leaves the desktop and drops its look-and-feel while both are alive. The
        // members then go in reverse order: the page first, and the window that owns its
        // connection later.
        ~WindowPage()
        {
            page.removeFromDesktop();
            page.setLookAndFeel (nullptr);
        }

        OscMsgSenderAdvanced& connection() { return main.getConnection(); }

        // Reads the overlay's item list, not the lines on show, so a message still counts after
        // its display time has run out. The const_cast is there because getConfirmationDialog is
        // not a const method; nothing is changed through it.
        juce::StringArray confirmations (int level) const
        {
            juce::StringArray texts;
            auto& dialog = const_cast<MainVORNAappComponent&> (main).getConfirmationDialog();
            for (int i = 0; i < dialog.getNumItems(); ++i)
                if (dialog.getItem (i).level == level)
                    texts.add (dialog.getItem (i).text);
            return texts;
        }

        // Gives the first row with that device name, or nullptr if there is none, which callers
        // check before clicking. The pointer belongs to the page, so it is looked up after the
        // updateFromState call that fills the rows.
        InfoImageButton* rowOf (const juce::String& deviceName)
        {
            for (int i = 0; i < page.getNumRows(); ++i)
                if (page.getRow (i)->getValue (K::deviceName) == deviceName)
                    return page.getRow (i);
            return nullptr;
        }

        ScopedConnectionSettings settings;
        ScopedWebPages web;
        MainVORNAappComponent main;
        VORNALookAndFeel lf;
        ConnectScreen page { nullptr, &main.getConnection() };
    };

    // Builds a drag event as if the left button had gone down at (10, 10) in the row and moved
    // distanceY pixels, positive meaning down. The start point is passed separately from the
    // current one, so the event's distance from the drag start is distanceY: 11 gives a position
    // of y = 21 and a distance of 11. The last argument marks the mouse as moved, which makes it a
    // drag rather than a click.
    juce::MouseEvent makeDrag (juce::Component& row, int distanceY)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::Point<float> start (10.0f, 10.0f);
        return juce::MouseEvent (source, start.translated (0.0f, (float) distanceY), juce::ModifierKeys::leftButtonModifier,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &row, &row,
                                 juce::Time::getCurrentTime(), start, juce::Time::getCurrentTime(), 1, true);
    }

    // An alert window's component name is its title, so type and name together tell the wanted
    // alert from other windows on the desktop.
    int countAlertWindows (const juce::String& title)
    {
        int n = 0;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* c = juce::Desktop::getInstance().getComponent (i))
                if (dynamic_cast<juce::AlertWindow*> (c) != nullptr && c->getName() == title)
                    ++n;
        return n;
    }

    // Ends every alert window on the desktop; true once their answers have been handled.
    bool closeAlertWindows()
    {
        // Counts down because an alert that ends can leave the desktop, which would shift the
        // indices of those after it. The answers are posted, not given inside exitModalState,
        // hence the delivery before returning; with no alert open only that delivery happens.
        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
                alert->exitModalState (0);
        return deliverPostedMessages();
    }
}

class ConnectScreenActionsTests : public juce::UnitTest
{
public:
    ConnectScreenActionsTests() : juce::UnitTest ("Connect screen actions", "gui") {}

    void runTest() override
    {
        beginTest ("version check: 5.8.0 in Show mode warns once (two blanks kept), 4.9.9 errs once, a second click neither");
        {
            WindowPage w (30);
            // The app reports 5.6.12. This unit differs from it in the minor number, 8 against 6,
            // which gives a level 2 warning; the next differs in the major number, 4 against 5,
            // which gives a level 3 error.
            w.connection().updateKnownUser (makeAnnouncement ("A", "Newer", "ZG0101", "127.0.0.81", 1, 1000, "5.8.0"));
            w.connection().updateKnownUser (makeAnnouncement ("B", "Older", "ZG0102", "127.0.0.82", 1, 1000, "4.9.9"));
            w.page.updateFromState (true);
            auto* newer = w.rowOf ("Newer");
            auto* older = w.rowOf ("Older");
            expect (newer != nullptr && older != nullptr);
            if (newer == nullptr || older == nullptr)
                return;

            w.page.handleButtonClick (newer);
            const auto warnings = w.confirmations (2);
            expectEquals (warnings.size(), 1);
            expect (warnings[0].startsWith ("Minor Revision difference (This VORNA:app:  5.6.12 vs VORNA hardware:5.8.0) . "
                                            "Some features may not work as expected."),
                    warnings[0]);
            expectEquals (w.connection().getTargetAddress().toString(), juce::String ("127.0.0.81"), "and it connects");
            expectEquals (w.connection().getUnitVersionMinor(), 8);

            w.page.handleButtonClick (older);
            const auto errors = w.confirmations (3);
            expectEquals (errors.size(), 1);
            expect (errors[0].startsWith ("Major Revision conflict (This VORNA:app: 5.6.12 vs VORNA hardware: 4.9.9). "
                                          "This will most probably not work."),
                    errors[0]);

            // The connection is dropped before the second clicks. The messages are remembered by
            // device name and not by connection, so connecting anew must leave both counts at 1.
            w.connection().setConnectionState (false, true, "test");
            w.page.handleButtonClick (newer);
            w.page.handleButtonClick (older);
            expectEquals (w.confirmations (2).size(), 1, "once per device name");
            expectEquals (w.confirmations (3).size(), 1);
        }

        beginTest ("version check in Personal mode: no message, but the unit version is set");
        {
            WindowPage w (20);
            w.connection().updateKnownUser (makeAnnouncement ("A", "Newer", "ZG0101", "127.0.0.81", 1, 1000, "5.8.3"));
            w.page.updateFromState (true);
            // The count is taken before the click and compared afterwards, so messages the window
            // may already hold do not matter.
            const auto before = w.confirmations (2).size() + w.confirmations (3).size();
            auto* row = w.rowOf ("Newer");
            expect (row != nullptr);
            if (row == nullptr)
                return;
            w.page.handleButtonClick (row);
            expectEquals (w.confirmations (2).size() + w.confirmations (3).size(), before);
            int major = 0, minor = 0, patch = 0;
            w.connection().getUnitVersion (major, minor, patch);
            expect (major == 5 && minor == 8 && patch == 3);
            // The output comes from the announcement, and the click also has to mark the mix as
            // the user's own choice.
            expectEquals (w.page.getSelectedOutput(), 1);
            expect (w.connection().isMixChosenByUser());
        }

        beginTest ("DEMO MODE connects to the engine with output 1, starts the demo and shows STAGE; OFFLINE EDITOR then stops its playback first");
        {
            ScopedConnectionSettings scope;
            ScopedGlobalConfigRestore configRestore;
            auto engine = std::make_unique<BinauralMonitor>();
            // The test device configuration has to be in place before initialise, and the engine
            // has to be running before a window talks to it.
            engine->setDeviceConfig (std::make_unique<EngineTestConfig> (1, 24));
            engine->initialise (false);
            engine->setShowLoaded (true);
            engine->start();
            // The engine must hold 9110 itself, because the window below is given 9111 and reaches
            // the engine through this port.
            expectEquals (getEnginePort(), 9110);

            {
                // The inner block ends the window and the recorder, which is built on the engine's
                // OSC server, before the engine is stopped and destroyed.
                EngineMessageRecorder recorder (engine->getOscServer());
                WindowPage w (40, 9111);
                expectEquals (w.main.getReceivePort(), 9111);
                auto& connection = w.connection();
                w.page.updateFromState (true);

                auto* demo = w.page.findRow ("DEMO MODE");
                expect (demo != nullptr, "rows: " + juce::String (w.page.getNumRows()));
                if (demo != nullptr)
                {
                    // Calls the page's handler directly, so the connection's new state can be
                    // checked on the next lines without waiting; what the engine has to confirm is
                    // waited for further down.
                    w.page.handleButtonClick (demo);
                    expect (connection.isDemoMode());
                    expectEquals (connection.getTargetAddress().toString(), juce::String ("127.0.0.1"));
                    expectEquals (connection.getTargetPort(), getEnginePort());
                    expectEquals (connection.getSelectedOutput(), 1);
                    // STAGE shows once the engine has confirmed the switch to mix 1 (at once on an idle
                    // machine, later on a loaded one; until then the window shows CONFIG).
                    expect (recorder.waitFor ("/VORNAgorvel/control/SwitchUser", generousWaitMs), "the demo switches to mix 1");
                    expect (waitUntil ([&] { return w.main.getCurrentScreen() == MainVORNAappComponent::stageScreen; }),
                            "STAGE shows; the screen is " + juce::String (w.main.getCurrentScreen()));
                    expect (recorder.waitFor (ConnectionMessages::changeTrackerAddress, generousWaitMs),
                            "the demo's set-up went out");
                }

                w.page.updateFromState (true);
                auto* offline = w.page.findRow ("OFFLINE EDITOR");
                expect (offline != nullptr);
                if (offline != nullptr)
                {
                    // What the demo's start posted runs before the engine's record starts over.
                    expect (deliverPostedMessages(), "the demo's start is handled");
                    // Without this the demo's own playback messages would come first in the
                    // record, and the order checked below would describe the start of the demo
                    // rather than its stop.
                    recorder.clear();
                    offline->triggerClick(); // as a click does: on first, then the page hears of it
                    expect (recorder.waitFor (ConnectionMessages::offlineEditorAddress, generousWaitMs),
                            "the offline editor is asked for");

                    // Keeps only these three addresses, in the order in which they reached the
                    // engine. The wait above was for the last of them, so the two stops must
                    // already be in the record if they were sent first.
                    const auto order = recorder.getAddressesAmong ({ ConnectionMessages::startPlaybackAddress,
                                                                     ConnectionMessages::startConvolverAddress,
                                                                     ConnectionMessages::offlineEditorAddress });
                    // Only the first three entries are fixed; later repeats of the same addresses
                    // are allowed.
                    expect (order.size() >= 3 && order[0] == ConnectionMessages::startPlaybackAddress
                                && order[1] == ConnectionMessages::startConvolverAddress
                                && order[2] == ConnectionMessages::offlineEditorAddress,
                            order.joinIntoString (" "));
                    for (auto* address : { ConnectionMessages::startPlaybackAddress, ConnectionMessages::startConvolverAddress })
                    {
                        const auto sent = recorder.withAddress (address);
                        // A first argument of 0 is what makes these "start" messages stop playback
                        // and convolver, so the address alone would not prove the stop.
                        expect (! sent.empty() && sent[0].getArguments()[0].intValue == 0, address);
                    }

                    expect (waitUntil ([&] { return connection.isOfflineEditor(); }), "the window is on the offline editor");
                    connection.stopOfflineEditor();
                }
            }

            engine->stop();
        }

        beginTest ("a device in RECOVERY shows the alert, opens the recovery page, and is connected all the same");
        {
            WindowPage w (40);
            // The device name contains RECOVERY, which is what the page reacts to here. The output
            // is 2, so the check further down can tell that the announced mix was taken over and
            // not a default of 1.
            w.connection().updateKnownUser (makeAnnouncement ("A", "Rack RECOVERY", "ZG0103", "127.0.0.83", 2, 1000));
            w.page.updateFromState (true);
            auto* row = w.rowOf ("Rack RECOVERY");
            expect (row != nullptr);
            if (row == nullptr)
                return;
            w.page.handleButtonClick (row);
            // The alert may come up only after the click handler has returned, so it is waited
            // for; the connection is checked while the alert is still unanswered, which shows that
            // connecting does not depend on the answer.
            expect (waitUntil ([] { return countAlertWindows ("RECOVERY STATE") == 1; }), "the RECOVERY STATE alert shows");
            expect (w.web.opened.size() == 1 && w.web.opened[0].endsWith ("/recovery"), w.web.opened.joinIntoString (" "));
            expectEquals (w.connection().getTargetAddress().toString(), juce::String ("127.0.0.83"));
            expectEquals (w.connection().getSelectedOutput(), 2);
            // The alert is modal, so it must be gone before the next block clicks anything.
            expect (closeAlertWindows(), "the alert is answered");
        }

        beginTest ("the wizard row opens the wizard and connects nowhere");
        {
            WindowPage w (20);
            w.page.updateFromState (true);
            auto* row = w.page.findRow ("QUICK START WIZARD");
            expect (row != nullptr);
            if (row == nullptr)
                return;
            const auto target = w.connection().getTargetAddress();
            w.page.handleButtonClick (row);
            expect (w.main.getQuickStartWizard() != nullptr);
            expect (w.connection().getTargetAddress() == target);
            // Ending the modal state only starts the closing. The wizard is gone once messages
            // have run, so the test waits for the window's pointer to become null before the
            // window itself is destroyed.
            w.main.getQuickStartWizard()->exitModalState (0);
            expect (waitUntil ([&] { return w.main.getQuickStartWizard() == nullptr; }), "the wizard closes");
        }

        beginTest ("UID renews and confirms; update opens update/app/ + the system's name up to its first blank");
        {
            WindowPage w (40);
            const auto before = w.connection().getUuid();
            w.page.handleButtonClick (&w.page.getUidButton());
            expect (w.connection().getUuid() != before);
            expect (w.confirmations (1).contains ("New UID for VORNA:app was generated and applied"));

            w.page.handleButtonClick (&w.page.getUpdateAppButton());
            // Keeps the first word of the system's name, so "Windows 11" gives "Windows"; a name
            // without a blank, such as "Linux", stays whole.
            const auto os = juce::SystemStats::getOperatingSystemName().upToFirstOccurrenceOf (" ", false, false);
            expect (w.web.opened.size() == 1 && w.web.opened[0].endsWith ("/update/app/" + os), w.web.opened.joinIntoString (" "));
            // The update button also copies the address it opens, so this test overwrites the
            // system clipboard.
            expect (juce::SystemClipboard::getTextFromClipboard() == w.web.opened[0]);

            w.page.handleButtonClick (&w.page.getOnlineHelpButton());
            expect (w.web.opened.size() == 2 && w.web.opened[1].endsWith ("/quick-start"));

            startGuiTestMode (100000);
            w.page.handleButtonClick (&w.page.getOnlineHelpButton());
            // The test mode is not tied to this window, so it is ended before the blocks that
            // follow; the page count staying at 2 shows that the second help click opened nothing.
            stopGuiTestMode();
            expectEquals (w.web.opened.size(), 2, "nothing opens in the test mode");

            w.page.handleButtonClick (&w.page.getAboutButton());
            expect (w.main.getUserMenu().isLicenseTextShown());
            expect (w.main.getUserMenu().getLicenseText().contains ("Upstream-Name: lato"));

            w.page.handleButtonClick (&w.page.getIpConnectButton());
            expect (findIpConnectDialog (w.main) != nullptr);
            expect (closeIpConnectDialog (w.main), "the IP connect dialog closes");
        }

        beginTest ("refresh: a press over 5000 ms flips DemoModeAvailable and refreshes; a short one only refreshes");
        {
            ShownPage p (20);
            // Puts the user's stored value under the scope's care, since the presses below change
            // the real application settings.
            ScopedAppSettings keep ({ "DemoModeAvailable" });
            getAppSettings()->setValue ("DemoModeAvailable", true);
            p.refresh();
            expect (p.page.getNumRows() > 0);

            p.page.refreshClicked (100);
            // The fallback is the opposite of the expected value in each of these checks, so a
            // missing setting fails the test instead of passing by default.
            expect (getAppSettings()->getBoolValue ("DemoModeAvailable", false));
            expectEquals (p.page.getNumRows(), 0, "the list starts over");
            expect (p.page.isTimerRunning (ConnectScreen::refreshSearchTimer) && p.page.isSearchGloballyNext());

            p.page.refreshClicked (5001);
            // 5001 ms is just over the limit and flips true to false; the 6000 ms press after it
            // flips it back, so the press toggles the value and does not merely clear it.
            expect (! getAppSettings()->getBoolValue ("DemoModeAvailable", true));
            p.page.refreshClicked (6000);
            expect (getAppSettings()->getBoolValue ("DemoModeAvailable", false));
        }

        beginTest ("identify: six messages to the target's 9110 and 9111 and the broadcast address, one time stamp");
        {
            // Sends broadcasts to a loopback address, where a listener on this machine can receive
            // them and no other device is reached.
            ScopedBroadcastAddress broadcast ("127.0.0.95");
            // Four sockets, and one end marker for each: finish returns when all four markers are
            // in or the time, given here in seconds, is up. They must be ready before the click,
            // as UDP messages sent to a closed port are lost.
            PythonListeners listeners ({ "127.0.0.91:9110", "127.0.0.91:9111", "127.0.0.95:9110", "127.0.0.95:9111" }, 4,
                                       generousWaitMs / 1000);
            expect (listeners.isReady());
            WindowPage w (40);
            w.connection().setTarget (juce::IPAddress ("127.0.0.91"), 9110);
            w.page.handleButtonClick (&w.page.getIdentifyButton());

            // The broadcast to the engines' port goes through the sender's broadcast queue: that
            // listener's end marker follows it there, so that it cannot overtake it.
            for (auto* at : { "127.0.0.91", "127.0.0.95" })
                for (int port : { 9110, 9111 })
                    if (juce::String (at) != "127.0.0.95" || port != 9110)
                        w.connection().sendMessage (juce::IPAddress (at), port, makeEndMarker(), true, false);
            w.connection().broadcastMessage (makeEndMarker(), true);

            const auto got = listeners.finish();
            const auto blink = PythonListeners::withPath (got, "/VORNAgorvel/Hardware/DisplayBlink", "127.0.0.91:9110");
            const auto logs = PythonListeners::withPath (got, "/VORNAgorvel/Hardware/LogMessage");
            const auto confirmation = PythonListeners::withPath (got, "/Vq/control/confirmation", "127.0.0.91:9111");
            const auto appLogs = PythonListeners::withPath (got, "/Vq/control/log");
            // The six messages are one blink, one confirmation and four log markers: the target
            // and the broadcast address each get a marker on 9110 and on 9111.
            expectEquals (blink.size(), 1);
            expectEquals (confirmation.size(), 1);
            if (confirmation.size() == 1)
                expectEquals (confirmation[0]["args"][0].toString(), juce::String ("<CRITICAL>### IDENTIFY ###"));

            juce::StringArray markers;
            for (auto& m : logs)
                markers.add (m["at"].toString() + " " + m["args"][0].toString());
            for (auto& m : appLogs)
                markers.add (m["at"].toString() + " " + m["args"][0].toString());
            expectEquals (markers.size(), 4, markers.joinIntoString ("\n"));

            juce::StringArray stamps;
            for (auto& line : markers)
            {
                const bool broadcastMarker = line.contains ("BROADCAST");
                // A marker must say BROADCAST exactly when it arrived at the broadcast address, so
                // neither a missing word nor a wrong one passes.
                expect (broadcastMarker == line.startsWith ("127.0.0.95"), line);
                // Cuts the time stamp out from between the two runs of # and collects the distinct
                // ones. A single entry means that the stamp was taken once and shared by all four
                // markers.
                stamps.addIfNotAlreadyThere (line.fromFirstOccurrenceOf ("###################", false, false)
                                                 .upToFirstOccurrenceOf (" ######", false, false));
            }
            expectEquals (stamps.size(), 1, stamps.joinIntoString (" / "));
            expect (w.confirmations (1).joinIntoString ("\n").contains (" will blink now. A marker will be written to the Logs of all devices."));
        }

        beginTest ("a mix that a python3-liblo processor announces to the window becomes a row, and its click goes there");
        {
            WindowPage w (20);
            PythonListeners listeners ({ "127.0.0.1:9397" }, 1, generousWaitMs / 1000);
            expect (listeners.isReady());
            w.page.updateFromState (true);
            // The row must be absent first, so that finding it later can only come from the
            // announcement sent below.
            expect (w.page.findRow ("Mix:1 | Peer mix") == nullptr);

            const juce::StringArray send { "/usr/bin/python3", VORNA_TEST_SCRIPTS "/liblo_send.py",
                                           juce::String (w.main.getReceivePort()), "/VORNAapp/control/UserInfo",
                                           "Peer mix", "inst_guitar", "i:1", "F", "ZG7777", "127.0.0.1", "i:9397",
                                           "VORNA:gorvel", "5.6.12", "i:0", "abcd" };
            expect (runTestCommand (send));
            // The announcement comes in over the network at its own time, and the page shows it
            // only after an update, so each try updates the page before looking for the row.
            expect (waitUntil ([&]
                    {
                        w.page.updateFromState (true);
                        return w.page.findRow ("Mix:1 | Peer mix") != nullptr;
                    }),
                    "rows: " + juce::String (w.page.getNumRows()));

            if (auto* row = w.page.findRow ("Mix:1 | Peer mix"))
                w.page.handleButtonClick (row);
            // Sent whether or not the row was found, so that the listener ends on its marker and
            // does not run into its time limit.
            w.connection().sendMessage (juce::IPAddress::local(), 9397, makeEndMarker(), true, false);

            const auto got = listeners.finish();
            expect (! PythonListeners::withPath (got, "/VORNAgorvel/control/SwitchUser").isEmpty(),
                    "the click asked the announced processor for its mix");
        }

        beginTest ("drag: downward past a fifth of a row does not connect; upward it does");
        {
            ShownPage p (40);
            p.announce (makeAnnouncement ("A", "Unit", "ZG0104", "127.0.0.84", 1, 1000));
            p.refresh();
            InfoImageButton* row = nullptr;
            for (int i = 0; i < p.page.getNumRows(); ++i)
                if (p.page.getRow (i)->getValue (K::serial) == "ZG0104")
                    row = p.page.getRow (i);
            expect (row != nullptr);
            if (row == nullptr)
                return;

            // The threshold is a fifth of the row's height, rounded down: a row 50 pixels high
            // gives 10, and a drag of 11 is the smallest whole distance past it.
            const int fifth = (int) (row->getHeight() * 0.2);
            p.page.mouseDrag (makeDrag (*row, fifth + 1));
            expect (p.page.isDraggingList());
            p.page.handleButtonClick (row);
            expectEquals (p.connection.getTargetAddress().toString(), juce::String ("0.0.0.0"), "no connect after a drag down");
            p.page.mouseUp (makeDrag (*row, 0));
            expect (! p.page.isDraggingList());

            // Three times the threshold, but upward: the direction decides here, not the distance,
            // so the click that follows still connects.
            p.page.mouseDrag (makeDrag (*row, -3 * fifth));
            expect (! p.page.isDraggingList(), "an upward drag only scrolls");
            p.page.handleButtonClick (row);
            expectEquals (p.connection.getTargetAddress().toString(), juce::String ("127.0.0.84"));
        }

        beginTest ("test mode in Maintenance: a row is clicked at most every 15 s, never one that begins with Demo");
        {
            ScopedFrozenClock clock;
            ShownPage p (45);
            p.connection.setReceivePort (9412);
            p.announce (makeAnnouncement ("Demo mix", "Unit D", "ZG0105", "127.0.0.85", 1, 1000));
            p.announce (makeAnnouncement ("Other", "Unit O", "ZG0106", "127.0.0.86", 1, 1000));
            p.refresh();
            p.page.setVisible (false);

            struct ClickCounter : juce::Button::Listener
            {
                void buttonClicked (juce::Button* b) override { clicked.add (b->getButtonText()); }
                juce::StringArray clicked;
            } counter;

            // A button keeps its listeners as plain pointers, and counter is destroyed before the
            // page. The listeners are therefore taken off again after each run of steps.
            for (int i = 0; i < p.page.getNumRows(); ++i)
                p.page.getRow (i)->addListener (&counter);

            // Each step's click is posted: it is delivered before the clock moves on.
            bool delivered = true;
            // 40 steps of 2000 ms make 80 s on the frozen clock. The integer division 80 / 15 is
            // 5, and the click at the start makes the limit 6. This run sets only an upper limit;
            // that rows are clicked at all is shown by the second run.
            for (int step = 0; step < 40; ++step)
            {
                p.page.testModeStep();
                // The call stands before && delivered so that messages are still delivered after
                // one failed step; the other way round the rest would be skipped.
                delivered = deliverPostedMessages() && delivered;
                clock.advance (2000);
            }
            expect (delivered, "the steps' clicks are delivered");

            for (int i = 0; i < p.page.getNumRows(); ++i)
                p.page.getRow (i)->removeListener (&counter);

            // 80 s: one click at the start, then at most one per 15 s.
            expect (counter.clicked.size() <= 80 / 15 + 1, counter.clicked.joinIntoString ("|"));

            // Without the interval, 50 steps click the rows that are not Demo rows.
            const int before = counter.clicked.size();
            // The clock stands still during the next 50 steps, so clicks can no longer depend on
            // time passing between them.
            p.page.setTestRowClickInterval (-1);
            for (int i = 0; i < p.page.getNumRows(); ++i)
                p.page.getRow (i)->addListener (&counter);
            for (int step = 0; step < 50; ++step)
            {
                p.page.testModeStep();
                delivered = deliverPostedMessages() && delivered;
            }
            expect (delivered, "the steps' clicks are delivered");
            for (int i = 0; i < p.page.getNumRows(); ++i)
                p.page.getRow (i)->removeListener (&counter);

            // More than 10 clicks from 50 steps is a loose limit: not every step has to click a
            // row, but enough must for the Demo check below to mean something.
            expect (counter.clicked.size() > before + 10, juce::String (counter.clicked.size() - before));
            juce::StringArray demoClicks;
            // The list was not emptied between the two runs, so this covers the clicks of both.
            for (auto& name : counter.clicked)
                if (name.startsWithIgnoreCase ("Demo"))
                    demoClicks.add (name);
            expect (demoClicks.isEmpty(), "clicked: " + demoClicks.joinIntoString ("|"));
        }
    }
};

// Constructing a juce::UnitTest enters it in the global list that a test runner goes through, so
// this object is what makes the class's tests available to run.
static ConnectScreenActionsTests connectScreenActionsTests;
