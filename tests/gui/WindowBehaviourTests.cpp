// A window as a whole: connection changes as command messages, the refresh and the top-bar
// indicators, mix buttons, visibility, small operations, shortcuts, cue, the screen saver
// and the kiosk overlay. Real windows driven on the message thread under Xvfb, the
// processor a fake address (127.0.0.2) or python3-liblo listeners.

#include "IpConnectTestSupport.h"
#include "AppSettingScopes.h"
#include "GuiTestSupport.h"
#include "PostedMessagesSupport.h"
#include "SnapshotSupport.h"
#include "client/ConnectionChangeKind.h"
#include "client/ConnectionSettings.h"
#include "client/KnownUserRecord.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/app/ScreenSaver.h"
#include "gui/app/WindowTopBar.h"
#include "server/EngineClientsTestSupport.h"
#include "gui/app/platform/ShellOpen.h"
#include "gui/app/ShortcutKeys.h"
#include "messaging/DataFolders.h"
#include "gui/config/UserMenu.h"
#include "gui/mix/GroupLevels.h"
#include "gui/mix/LevelOverview.h"
#include "gui/mix/SliderGroup.h"
#include "gui/mix/StageLayout.h"
#include "gui/presets/DemoControl.h"
#include "gui/presets/PresetScreen.h"
#include "gui/status/StatusScreen.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/MasterVolumeSlider.h"
#include "gui/toolkit/ScreenCalls.h"
#include "gui/toolkit/TutorialComponent.h"
#include "messaging/AppSettings.h"
#include "messaging/OscMessageHandler.h"
#include "messaging/TimedFileLogger.h"
#include "messaging/VornaTime.h"
#include "model/RscUser.h"
#include "model/RscUserList.h"
#include "panel/controllerGUI.h"

#include <thread>

namespace
{
    // Used both for the connected device in connect() and for the mixes in announce(), so the
    // announced mixes carry the same type as the device the window is on. testVisibility puts it
    // back after trying another type.
    constexpr int processorType = 3000;

    // One real main window brought to rest for a test. The constructor silences the periodic
    // timers and waits out the first layout, connect() puts the window on a mix, and settle() lets
    // deferred work finish, so that a test can call one operation and count exactly what it
    // caused.
    struct BehaviourWindow
    {
        // Port 0 stands for "pick a free one", searched from 9600. A fixed port is passed where
        // the behaviour under test depends on the number, as with the test step on 9111 and 9112.
        explicit BehaviourWindow (int port = 0) : main (false, port > 0 ? port : findFreeUdpPort (9600))
        {
            // With these timers stopped they cannot fire between two steps of a test. The tests
            // call updateFromState, updateIndicators and rebuildMixButtons by hand instead, and
            // several compare counters before and after such a call.
            for (int id : { 1, 2, 3, 10 })
                main.stopTimer (id);
            main.setBounds (0, 0, 1200, 700);
            // A new size takes effect through a delayed resize. Without this wait the layout could
            // fall into the middle of a test and disturb its counts of layout passes or refreshes.
            waitUntil ([this] { return ! main.isResizePending(); });
        }

        ~BehaviourWindow()
        {
            // This runs before the member `main` is destroyed, so the window closes without a
            // target. The user mode goes back to 20 because it is kept in the application settings
            // and would otherwise carry over into the next window.
            connection().setTarget ({}, 0);
            connection().setTechnicianMode (20);
        }

        OscMsgSenderAdvanced& connection() { return main.getConnection(); }
        WindowTopBar& bar() { return main.getTopBar(); }

        // Connected to the fake processor on mix `output`, with mixes announced.
        void connect (int mode, std::initializer_list<int> mixes, int output = 1, int processorPort = 9110)
        {
            // The mode comes first because a change of user mode starts a new search for mixes;
            // mixes announced before it would have to be announced again.
            connection().setTechnicianMode (mode);
            connection().connectToDevice (juce::IPAddress (processor), processorPort, output, {});
            // The type is set directly instead of being learned from a reply, so connect() also
            // works where nothing answers at the address.
            connection().setDeviceType (processorType);
            for (int m : mixes)
                announce (m, {});
            connection().setConnectionState (true, false, "test");
            // While this flag is set the window treats a mix switch as pending and hides the
            // stage, the faders and the mix buttons. Clearing it leaves the window as it is once
            // the mix has arrived.
            connection().setMixChosenByUser (false);
            settle();
        }

        // Adds or refreshes the mix `output` in the list of known mixes, as if the processor had
        // announced it. The pairs in `extra` are set last, after the standard values and the icon,
        // and are how a test marks a mix as linked, used for cue or hidden.
        void announce (int output, std::initializer_list<std::pair<const char*, int>> extra)
        {
            auto a = makeAnnouncement ("Mix " + juce::String (output), "ZQ1234", "ZQ1234", processor, output, processorType);
            a.setValue ("Icon", "vorna_mic");
            for (auto& e : extra)
                a.setValue (e.first, e.second);
            connection().updateKnownUser (a);
        }

        // Lets the commands posted so far, and the deferred refreshes (timers 13 to 19) that
        // they start, run to their end; what those post in turn runs too.
        bool settle()
        {
            const auto deferred = [this]
            {
                for (int id = 13; id <= 19; ++id)
                    if (main.isTimerRunning (id))
                        return true;
                return false;
            };
            // The check is made twice in a row because the two kinds of work feed each other: a
            // delivered message can start one of the timers, and a timer that fires can post a
            // message. One quiet look could fall just between the two. The result tells the caller
            // whether the window came to rest.
            return waitUntil ([&] { return deliverPostedMessages() && ! deferred() && deliverPostedMessages() && ! deferred(); });
        }

        int numMixButtons() { return bar().mixButtons.size(); }

        // Passes the chord straight to the window's key handler, so no keyboard focus is needed,
        // and returns whether the window used the key. The description goes through ShortcutKeys,
        // so the chord is the one valid on this platform, which can differ from the text.
        bool key (const char* description)
        {
            return main.keyPressed (ShortcutKeys::forDescription (description), &main);
        }

        MainVORNAappComponent main;
    };

}

// Each block after beginTest opens a window of its own, so window state does not pass from one to
// the next. The application settings, help mode, GUI test mode and the OSC debug level are shared
// by the whole process, so a test that changes them has to put them back itself.
class WindowBehaviourTests : public juce::UnitTest
{
public:
    WindowBehaviourTests() : juce::UnitTest ("Window behaviour", "gui") {}

    void runTest() override
    {
        testCommands();
        testRefresh();
        testIndicators();
        testMixButtons();
        testVisibility();
        testOperations();
        testShortcuts();
        testCue();
        testCueOnClose();
        testScreenSaverAndTutorial();
    }

    //==============================================================================
    void testCommands()
    {
        namespace K = ConnectionChangeKind;

        beginTest ("every connection change logs its line; unknown ids are ignored");
        {
            BehaviourWindow w;
            LogCapture log;
            // Each row is a command and the start of the log line it must give; text after the
            // prefix is not compared. The window has never been connected, hence DISCONNECTED for
            // 5007, and 5010 is the row that logs under "Remote changed".
            const std::pair<int, const char*> rows[] = {
                { K::SERVERCHANGED, "INFO: Connection changed: 5001 SERVERCHANGED" },
                { K::USERCHANGED, "INFO: Connection changed: 5002 USERCHANGED" },
                { K::DEMOMODECHANGED, "INFO: Connection changed: 5003 DEMOMODECHANGED" },
                { K::CUEMODECHANGED, "INFO: Connection changed: 5005 CUEMODECHANGED" },
                { K::CONNECTIONSTATECHANGED, "INFO: Connection changed: 5007 CONNECTIONSTATECHANGED to DISCONNECTED" },
                { K::SECONDARYADDED, "INFO: Connection changed: 5008 SECONDARYADDED" },
                { K::CASCADEMODECHANGED, "INFO: Connection changed: 5009 CASCADEMODECHANGED" },
                { K::REMOTESETTINGSCHANGED, "INFO: Remote changed: 5010 REMOTESETTINGSCHANGED" },
                { K::PREPARINGUSERSWITCH, "INFO: Connection changed: 5012 PREPARINGUSERSWITCH" },
            };
            for (auto& row : rows)
            {
                // The capture is emptied for each row, so the count of 1 belongs to this command
                // alone. The handler is called directly and has logged by the time it returns, so
                // nothing has to settle first.
                log.clear();
                w.main.handleCommandMessage (row.first);
                expectEquals (log.countStartingWith (row.second), 1, row.second);
            }

            // The first three are real change kinds that are handled without a log line; the other
            // three are no known command, with zero and a negative number among them. Just the
            // "Connection changed" prefix is ruled out here.
            for (int silent : { (int) K::KNOWNUSERADDED, (int) K::KNOWNUSERRENAMED, (int) K::USERMODECHANGED, 4242, -1, 0 })
            {
                log.clear();
                w.main.handleCommandMessage (silent);
                expectEquals (log.countStartingWith ("INFO: Connection changed: "), 0, juce::String (silent));
            }
        }

        beginTest ("five SECONDARYADDED within 20 ms give one forced refresh (timer 14)");
        {
            BehaviourWindow w;
            expect (w.settle(), "the new window settles");
            // The window has settled before this count is read, otherwise the refreshes of its own
            // start-up would be added to the one under test. The counter stands in for the number
            // of refreshes: five commands must raise it by 1, not by 5.
            const int before = w.main.getNumConfigIconUpdates();
            for (int i = 0; i < 5; ++i)
                w.main.handleCommandMessage (K::SECONDARYADDED);
            expect (w.main.isTimerRunning (14));
            expect (waitUntil ([&] { return ! w.main.isTimerRunning (14); }), "timer 14 runs");
            expect (w.settle(), "the refresh settles");
            expectEquals (w.main.getNumConfigIconUpdates() - before, 1);
        }

        beginTest ("5007 handled after the link dropped logs DISCONNECTED and empties the status tree");
        {
            BehaviourWindow w;
            w.connect (20, { 1 });
            // The tree is given an entry first; on an empty tree the final count of 0 would prove
            // nothing.
            w.main.getStatusTree().createNewChildElement ("Status")->createNewChildElement ("Entry")->setAttribute ("Name", "Router");
            // The change is posted while the window is still connected, and the link is dropped
            // before the message is delivered. When settle() runs the handler it has to report the
            // state at that moment, DISCONNECTED, and not the state at the time of posting.
            w.main.connectionChanged (K::CONNECTIONSTATECHANGED, true);
            w.connection().setConnectionState (false, false, "test");
            LogCapture log;
            expect (w.settle(), "the window settles");
            expect (log.countContaining ("CONNECTIONSTATECHANGED to DISCONNECTED") >= 1);
            expectEquals (w.main.getStatusTree().getNumChildElements(), 0);
        }

        beginTest ("1002 without a pending switch notifies nothing; connectionChanged on a worker only posts");
        {
            BehaviourWindow w;
            CountingListener counter;
            w.connection().addConnectionChangeListener (&counter);
            // connect() has cleared the pending switch, so this command has nothing to complete.
            // The listener is asked after the window has settled, so that a notification that was
            // merely posted would be counted too.
            w.main.handleCommandMessage (1002);
            expect (w.settle(), "the window settles");
            expectEquals (counter.count (K::USERCHANGED), 0);

            LogCapture log;
            // The join makes the result certain: the change has been posted, but the message
            // thread is busy in this test and cannot have delivered it yet. The log therefore has
            // to be empty now and hold exactly one line after settle().
            std::thread worker ([&] { w.main.connectionChanged (K::SECONDARYADDED, true); });
            worker.join();
            expectEquals (log.countContaining ("5008 SECONDARYADDED"), 0, "nothing ran on the worker");
            expect (w.settle(), "the posted change runs");
            expectEquals (log.countContaining ("5008 SECONDARYADDED"), 1);
        }

        beginTest ("5012 discards queued XML; XML queued after it applies");
        {
            BehaviourWindow w;
            // Both queues and the status tree are filled, so that the three zeros below show the
            // discard reaching each of them.
            w.main.queueDeviceState (MainVORNAappComponent::StateQueue::userLists, std::make_unique<juce::XmlElement> ("Late"));
            w.main.queueDeviceState (MainVORNAappComponent::StateQueue::statusUpdates, std::make_unique<juce::XmlElement> ("VORNA:gorvel"));
            w.main.getStatusTree().createNewChildElement ("Status");
            w.main.handleCommandMessage (K::PREPARINGUSERSWITCH);
            expectEquals (w.main.getNumQueuedDeviceStates (MainVORNAappComponent::StateQueue::userLists), 0);
            expectEquals (w.main.getNumQueuedDeviceStates (MainVORNAappComponent::StateQueue::statusUpdates), 0);
            expectEquals (w.main.getStatusTree().getNumChildElements(), 0);

            // The discard must not close the queue, since state that arrives after it belongs to
            // the mix being switched to. No message is delivered between queueing and counting, so
            // the 1 means that the element is still waiting.
            w.main.queueDeviceState (MainVORNAappComponent::StateQueue::statusUpdates, std::make_unique<juce::XmlElement> ("VORNA:gorvel"));
            expectEquals (w.main.getNumQueuedDeviceStates (MainVORNAappComponent::StateQueue::statusUpdates), 1);
        }

        beginTest ("6666 opens the simulator, a second closes it; 5003 leaving demo clicks nothing");
        {
            BehaviourWindow w;
            // One command both opens and closes, depending on whether a simulator exists. Opening
            // it must leave the user mode at 20.
            w.main.handleCommandMessage (MainVORNAappComponent::simulatorCommand);
            expect (w.main.getSimulator() != nullptr);
            expectEquals (w.connection().getTechnicianMode(), 20);
            w.main.handleCommandMessage (MainVORNAappComponent::simulatorCommand);
            expect (w.main.getSimulator() == nullptr);

            // The screen is set to a known one before the command, so that a simulated click on a
            // screen button would show up as a change.
            w.main.setCurrentScreen (MainVORNAappComponent::configScreen);
            w.main.handleCommandMessage (K::DEMOMODECHANGED);
            expect (w.settle(), "the window settles");
            expectEquals (w.main.getCurrentScreen(), (int) MainVORNAappComponent::configScreen);
        }
    }

    //==============================================================================
    void testRefresh()
    {
        beginTest ("a pending password request: the dialog's fields and buttons in order");
        {
            BehaviourWindow w;
            w.connect (20, { 1 });
            // Setting the request opens nothing by itself; the next updateFromState sees it and
            // creates the dialog.
            w.main.setPendingPasswordRequest (1);
            w.main.updateFromState (true);
            auto* dialog = w.main.getPasswordDialog();
            expect (dialog != nullptr);
            if (dialog != nullptr)
            {
                expectEquals (dialog->getName(), juce::String ("SHOW/ADMIN PASSWORD REQUIRED"));
                juce::StringArray editors;
                // Children are read by index, so the joined text also fixes their order. Each name
                // gets " hidden" or " masked" where that applies, which lets one comparison cover
                // order, visibility and password masking: the user ID field exists but is not
                // shown.
                for (int i = 0; i < dialog->getNumChildComponents(); ++i)
                    if (auto* e = dynamic_cast<juce::TextEditor*> (dialog->getChildComponent (i)))
                        editors.add (e->getName() + (e->isVisible() ? "" : " hidden")
                                     + (e->getPasswordCharacter() != 0 ? " masked" : ""));
                expectEquals (editors.joinIntoString (","),
                              juce::String ("newProcessorIP,newProcessorName,newProcessorUserID hidden,Password masked"));
                juce::StringArray buttons;
                for (auto* c : dialog->getChildren())
                    if (auto* b = dynamic_cast<juce::TextButton*> (c))
                        buttons.add (b->getName());
                expectEquals (buttons.joinIntoString (","), juce::String ("Cancel,Online Help,OK"));
                // The qualified call asks the juce::Component base directly, whatever other
                // isEnabled the window class may offer.
                expect (! w.main.juce::Component::isEnabled(), "a dialog disables the window");
            }
            w.main.closePasswordDialog();
        }

        beginTest ("the snapshot label: #3:Verse in mode 20, \" #\" above it without an active one");
        {
            BehaviourWindow w;
            w.connect (20, { 1 });
            auto& users = w.connection().getUserList();
            users.takeSnapshot ("Intro", 0, true);
            users.takeSnapshot ("Chorus", 1, true);
            // takeSnapshot returns the position in the list, which getSnapshotIdAt turns into the
            // snapshot's id; updateSnapshot then makes that one active. "Verse" is at position 2,
            // and the label counts from 1, so it reads #3.
            const int id = users.getSnapshotIdAt (users.takeSnapshot ("Verse", 2, true));
            users.updateSnapshot (id, true);
            w.main.updateFromState (false);
            expectEquals (w.bar().snapshotNameButton.getButtonText(), juce::String ("#3:Verse"));

            // The same three snapshots are still in the list, so the shorter label comes from the
            // change of mode. Its leading blank is part of the expected text.
            w.connection().setTechnicianMode (30);
            w.main.updateFromState (false);
            expectEquals (w.bar().snapshotNameButton.getButtonText(), juce::String (" #"));
        }

        beginTest ("with the simulator open only it refreshes");
        {
            BehaviourWindow w;
            w.connect (30, { 1 });
            w.main.handleCommandMessage (MainVORNAappComponent::simulatorCommand);
            w.main.setCurrentScreen (MainVORNAappComponent::fadersScreen);
            // Both counters are read after the simulator has opened and the screen has changed, so
            // refreshes caused by those steps do not count. FADERS is chosen because the slider
            // group would otherwise be on show and due for a refresh.
            const int faders = w.main.getSliderGroup().getNumRefreshes();
            const int sim = w.main.getSimulator()->getNumRefreshes();
            for (int i = 0; i < 3; ++i)
                w.main.updateFromState (true);
            expectEquals (w.main.getSliderGroup().getNumRefreshes(), faders);
            // The exact number is left open: it is enough that the simulator went on refreshing
            // while the faders stood still over three calls.
            expect (w.main.getSimulator()->getNumRefreshes() > sim);
        }

        beginTest ("console import 8 -> 9 -> 0; the status tooltip's texts");
        {
            BehaviourWindow w;
            LogCapture log;
            // The test enters at state 9, the last step before the end. One refresh takes it to 0
            // and logs this once; the logged line starts with a blank, which the prefix has to
            // include.
            w.main.setAutoDiGiCoImportState (9);
            w.main.updateFromState (false);
            expectEquals (log.countStartingWith (" automaticDiGiCoImport going to 0"), 1);
            expectEquals (w.main.getAutoDiGiCoImportState(), 0);

            // The text depends on the two arguments alone, so it is checked without bringing a
            // window into each state. Beginnings, endings and single passages are compared: the
            // offline text ends with the O entry, mode 40 has the clock and external device parts,
            // and mode 30 must lack the external control part.
            const auto offline = MainVORNAappComponent::makeStatusHelpText (true, 20);
            expect (offline.startsWith ("Connect and manage VORNA devices on the network. Once connected, VORNA:app remembers"));
            expect (offline.endsWith ("to change the app user mode.\n\n O=OFFLINE EDITOR"));
            const auto admin = MainVORNAappComponent::makeStatusHelpText (false, 40);
            expect (admin.contains ("\n\n C=CLOCK \n - Green: Clock sync is OK."));
            expect (admin.endsWith (" - Green: External Device connection OK."));
            expect (! MainVORNAappComponent::makeStatusHelpText (false, 30).contains ("EXT CTRL"));
        }

        beginTest ("firmware progress: 66 + d / 3, and a second update reports from 0 again");
        {
            BehaviourWindow w;
            w.connect (40, { 1 });
            // The progress is read from an entry in the status tree whose Status is text with a
            // percent sign. The download fills the last third of the page: "50%" gives 66 + 50 / 3
            // = 82.67, and 100 would give 99.33.
            auto* download = w.main.getStatusTree().createNewChildElement ("Status")->createNewChildElement ("Entry");
            download->setAttribute ("Name", "UpdateDownload");
            download->setAttribute ("Status", "50%");
            w.main.updateFromState (false);
            expectWithinAbsoluteError (w.main.getUpdatePageProgress(), 66.0 + 50.0 / 3.0, 0.001);
            // The entry has to go before the progress is set by hand, or the next refresh would
            // work out 82.67 from it again.
            w.main.getStatusTree().deleteAllChildElements();

            w.main.setUpdatePageProgress (50.0);
            w.main.updateFromState (false);
            expectWithinAbsoluteError (w.main.getLastFirmwareProgressSent(), 50.0f, 0.01f);
            // Reaching 100 ends the update, and the remembered value drops to 0 in the same
            // refresh. The next step sends 20, which is below the 50 of the first update, so a
            // value left over from that update would show there.
            w.main.setUpdatePageProgress (100.0);
            w.main.updateFromState (false);
            expectEquals (w.main.getLastFirmwareProgressSent(), 0.0f, "a completed update starts again from 0");
            w.main.setUpdatePageProgress (20.0);
            w.main.updateFromState (false);
            expectWithinAbsoluteError (w.main.getLastFirmwareProgressSent(), 20.0f, 0.01f);
        }
    }

    //==============================================================================
    void testIndicators()
    {
        beginTest ("network indicator: loss and ping time rules, offline editor O, packet limit");
        {
            BehaviourWindow w;
            w.connect (30, { 1 });
            LogCapture log;
            auto& s = w.main.getTimerState();
            auto& status = w.bar().statusButton;

            // Loss rate and ping time are judged together. With a loss of 10 the ping decides: 100
            // is fine, 600 gives the information colour. With a ping of 100 the loss decides: 60
            // is a warning and 90 an error. A null line means that no log text is checked for that
            // case.
            struct Case { float loss, ping; juce::Colour colour; const char* line; };
            const Case cases[] = { { 30.0f, 200.0f, getInfoColour(), "INFO: Loss rate is " },
                                   { 10.0f, 600.0f, getInfoColour(), "INFO: Loss rate is " },
                                   { 10.0f, 100.0f, getLockedColour(), nullptr },
                                   { 60.0f, 100.0f, getWarningColour(), "CRITICAL: Loss rate is " },
                                   { 90.0f, 100.0f, getErrorColour(), "ERROR: Loss rate is " } };
            for (auto& c : cases)
            {
                // Two ticks show that the line is logged each time and not just when the level
                // changes. The inputs are written again before each tick, so that both judge the
                // same values.
                for (int tick = 0; tick < 2; ++tick)
                {
                    log.clear();
                    s.lossRate = c.loss;
                    s.pingTime = c.ping;
                    w.main.updateIndicators();
                    expect (status.getIndicatorColour (0) == c.colour, juce::String (c.loss) + "/" + juce::String (c.ping));
                    if (c.line != nullptr)
                        expectEquals (log.countStartingWith (c.line), 1, "each tick");
                }
            }
            expectEquals (status.getIndicatorText (0), juce::String ("N"));
            s.pingTime = 10.0f;
            w.main.updateIndicators();
            expectEquals (w.connection().getPacketLimit(), 10000000, "100000 x 10 ^ 2");

            // Timer 7 is started by hand to put the window into its throttled state, shown by T in
            // place of N. With no traffic to hold back, one update cuts its interval from 5000 to
            // 1000. It is stopped afterwards so that the T does not stand in the way of the next
            // check.
            w.main.startTimer (7, 5000);
            w.main.updateIndicators();
            expectEquals (status.getIndicatorText (0), juce::String ("T"));
            expectEquals (w.main.getTimerInterval (7), 1000, "quiet traffic shortens the throttle");
            w.main.stopTimer (7);

            w.connection().setLocalEngineStartedForTesting (true, false);
            // The test flag alone need not make this window an offline editor, so the check is
            // skipped where it does not. The flag is taken back in either case.
            if (w.main.isOfflineEditor())
            {
                w.main.updateIndicators();
                expectEquals (status.getIndicatorText (0), juce::String ("O"));
                expect (status.getIndicatorColour (0) == getOfflineEditorColour());
            }
            w.connection().setLocalEngineStartedForTesting (false, false);
        }

        beginTest ("a clock error shows its confirmation once; a lite remote without outputs does not blink red");
        {
            BehaviourWindow w;
            w.connect (40, { 1 });
            auto& tree = w.main.getStatusTree();
            // The clock entry reports Locked 0, which is what the indicator turns into an error.
            // Mode 40 matters too: isClockStatusShown confirms below that the clock is displayed
            // at all in this window.
            auto* statusChild = tree.createNewChildElement ("Status");
            auto* clock = statusChild->createNewChildElement ("Entry");
            clock->setAttribute ("Name", "MasterClock");
            clock->setAttribute ("Locked", 0);
            statusChild->createNewChildElement ("Entry")->setAttribute ("Name", "Router");
            LogCapture log;
            expect (w.main.isClockStatusShown());
            w.main.updateIndicators();
            // The second tick meets the same error again and must not repeat the confirmation, so
            // one line is expected from two updates. The colour, in contrast, has to stay on the
            // error.
            w.main.updateIndicators();
            expectEquals (log.countContaining ("CLOCK ERROR: "), 1);
            expectEquals (log.countContaining ("\nCheck CONFIG > ROUTING for details."), 1);
            expect (w.bar().statusButton.getIndicatorColour (1) == getErrorColour());

            // External control, mode 45 with one console translator.
            w.connection().setTechnicianMode (45);
            w.connect (45, { 1 });
            ScopedRemote remote;
            remote.remote.setInputMapping (1, 1, 128);
            // The activity counter is refilled before each update so that the console counts as
            // heard from; a silent one would be judged by other rules. The value returned is the
            // colour of the third indicator, the one for external control.
            auto tick = [&]
            {
                remote.remote.setConsoleActivityCounter (100);
                w.main.updateIndicators();
                return w.bar().statusButton.getIndicatorColour (2);
            };

            {
                // The connection keeps the template it read: it is set through it.
                ScopedAppSetting lite ("OscTemplate", "OSC_DiGiCo_2023_lite_template.VORNAremote");
                w.connection().setOscTemplate ("OSC_DiGiCo_2023_lite_template.VORNAremote");
                w.connection().setDigiSyncDirection (4);
                tick(); // the first answer after silence re-initialises the remotes in the text colour
                // Blinking alternates from tick to tick, so one look could happen to meet the
                // right colour. Three equal colours in a row rule it out.
                for (int i = 0; i < 3; ++i)
                    expect (tick() == getLockedColour(), "a lite template needs no outputs");
            }
            // Nothing but the template changes here. The direction is still 4 and there are still
            // no outputs, so the red that follows comes from the template no longer being a lite
            // one.
            w.connection().setOscTemplate ("OSC_DiGiCo_2023_template.VORNAremote");

            expect (tick() == getErrorColour(), "without outputs and not lite: blinking red");

            // This gives the remote an output, which ends the red state and lets the sync
            // direction decide the colour.
            remote.remote.setRemoteAux (1, 1, 64);
            w.connection().setDigiSyncDirection (1);
            // The three initialisers run from left to right, each finished before the next starts,
            // so the values are three consecutive ticks. The middle one must be grey and differ
            // from the first, and one of its neighbours must be the locked colour.
            const auto first = tick(), second = tick(), third = tick();
            expect (first != second && second == juce::Colour (0xff808080) && (third == getLockedColour() || first == getLockedColour()),
                    "sync direction 1 blinks green and grey");
            w.connection().setDigiSyncDirection (0);
        }

        beginTest ("a translator that heard nothing of its processor's maps asks again, at most every 2000 ms");
        {
            BehaviourWindow w;
            w.connection().setTechnicianMode (45);
            w.connect (45, { 1 });
            // The listening peer has its own loopback address, and the remote is pointed at it
            // below. Requests counted here are therefore those sent to the remote's processor.
            LoopbackPeer processor ("127.0.0.6", 10781);
            ScopedRemote remote;
            remote.remote.setDeviceAddress (processor.getAddress());
            remote.remote.setDevicePort (processor.getPort());
            w.main.updateIndicators();
            w.main.updateIndicators();
            expect (processor.waitFor ("/VORNAgorvel/user/RequestUserInfo"));
            expect (remote.remote.getVariable ("MapRetry", {}).isNotEmpty());
            // The remote keeps the time of its last request in this variable. Setting it 3000 ms
            // back lets the 2000 ms limit pass without waiting. Of the three updates, the first
            // two share one request because they come close together, and the third sends the
            // second.
            remote.remote.setVariable ("MapRetry", juce::String (VornaTime::currentTimeMillis() - 3000));
            w.main.updateIndicators();
            expect (processor.waitFor ("/VORNAgorvel/user/RequestUserInfo", 2));
            // The peer settles before the final count, so that a surplus request still on its way
            // would arrive and be counted.
            processor.settle();
            expectEquals (processor.count ("/VORNAgorvel/user/RequestUserInfo"), 2, "one per 2000 ms");
        }
    }

    //==============================================================================
    void testMixButtons()
    {
        beginTest ("mix buttons: mode 20 one on; mode 30 twelve with CMD + 1..0 on the first ten; type 200 none");
        {
            BehaviourWindow w;
            w.connect (20, { 1, 2, 3 });
            w.main.rebuildMixButtons();
            // Three mixes are known, but mode 20 offers just the window's own, which is mix 1
            // after connect(). Its button is therefore also the one switched on.
            expectEquals (w.numMixButtons(), 1);
            expect (w.bar().mixButtons[0]->getToggleState());

            // A new user mode searches again; the mixes answer again.
            w.connection().setTechnicianMode (30);
            // The new search has to run before the mixes are announced again. If it ran
            // afterwards, it could take away mixes that had just been added.
            expect (w.settle(), "the mode change runs");
            for (int m = 1; m <= 12; ++m)
                w.announce (m, {});
            w.main.rebuildMixButtons();
            {
                juce::StringArray outputs;
                for (int i = 0; i < w.connection().getNumKnownUsers ({}, 1000); ++i)
                    if (auto r = w.connection().getKnownUser (i, {}, 0))
                        outputs.add (r->getValue ("Output", {}) + "/" + r->getValue ("Name", {}));
                // The joined outputs and names are collected for the failure message, so that a
                // wrong count shows which mixes were known.
                expectEquals (w.connection().getNumKnownUsers ({}, 1000), 12, outputs.joinIntoString (","));
            }
            expectEquals (w.numMixButtons(), 12);
            for (int k = 0; k < w.numMixButtons(); ++k)
            {
                // The digit is (k + 1) % 10: button 0 has 1, button 8 has 9 and button 9 has 0.
                // Button 10 comes round to 1 again and must not be registered for it, or one chord
                // would press two buttons.
                const auto key = juce::KeyPress::createFromDescription ("CMD + " + juce::String ((k + 1) % 10));
                expect (w.bar().mixButtons[k]->isRegisteredForShortcut (key) == (k < 10), juce::String (k));
            }

            w.connection().setDeviceType (200);
            w.main.rebuildMixButtons();
            expectEquals (w.numMixButtons(), 0);
        }

        beginTest ("a bar with fewer buttons than it may hold is laid out when it changes, not at every refresh");
        {
            // Mode 20 shows the button of the window's own mix 1, which has not been announced.
            BehaviourWindow w;
            w.connect (20, { 2, 3 });
            w.main.rebuildMixButtons();
            expectEquals (w.numMixButtons(), 0);
            expect (w.settle());

            // Read after the window has settled, so that the layout caused by connecting is
            // already included and just the three refreshes below can add to it.
            const int passes = w.main.getNumLayoutPasses();
            for (int refresh = 0; refresh < 3; ++refresh)
            {
                w.main.rebuildMixButtons();
                // A layout is deferred to a timer, so each refresh has to settle before the count
                // means anything. Without this an unwanted pass would still be pending when the
                // numbers are compared.
                expect (w.settle());
            }
            expectEquals (w.main.getNumLayoutPasses(), passes, "layout passes of an unchanged bar");

            w.announce (1, {});
            w.main.rebuildMixButtons();
            expectEquals (w.numMixButtons(), 1);
            // Checked before settle(), because the timer has run out once the window is at rest.
            // After that the count must have risen by exactly one pass.
            expect (w.main.isTimerRunning (17), "the bar that got its button is laid out");
            expect (w.settle());
            expectEquals (w.main.getNumLayoutPasses(), passes + 1);
        }

        beginTest ("sixteen mixes overflow the bar: a drag scrolls it to the last, and chooses no mix");
        {
            BehaviourWindow w;
            w.connect (30, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 });
            w.main.rebuildMixButtons();
            expectEquals (w.numMixButtons(), 16);
            // On the desktop the window gets a native peer, which the mouse events below are sent
            // through. Together with setVisible it also makes the viewport count as showing.
            w.main.addToDesktop (0);
            w.main.setBounds (0, 0, 1320, 720);
            w.main.setVisible (true);
            // Laid out after the delayed resize, and shown then.
            expect (waitUntil ([&] { return ! w.main.isResizePending() && w.main.isVisible() && w.bar().mixSwitchViewport.isShowing(); }));

            auto& viewport = w.bar().mixSwitchViewport;
            auto* last = w.bar().mixButtons.getLast();
            // Both rectangles are in the coordinates of the scrolled content: the view area moves
            // along as the bar scrolls, while the button's bounds stay put. The last button must
            // lie completely inside.
            auto lastVisible = [&] { return viewport.getViewArea().contains (last->getBounds()); };
            expect (! lastVisible(), "the last mix lies beyond the bar");

            auto* peer = w.main.getPeer();
            expect (peer != nullptr);
            if (peer != nullptr)
            {
                const auto y = (float) viewport.getBounds().getCentreY();
                const auto down = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
                // Events enter at the peer, the way those from the system do, so hover, press,
                // drag and release are worked out by the toolkit itself. Calling the mouse
                // handlers of a single component would pass over the scrolling under test.
                auto event = [&] (float x, juce::ModifierKeys mods)
                {
                    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { x, y }, mods,
                                            juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
                };
                const auto chosen = w.connection().getSelectedOutput();
                const float right = (float) viewport.getRight() - 30.0f;
                // The order makes one complete gesture: move in without a button, press, drag left
                // in steps of 40 pixels, and release at 30. The first drag event repeats the point
                // of the press. A jump straight to the end would not resemble a hand drag.
                event (right, {});
                event (right, down);
                for (float x = right; x > 30.0f; x -= 40.0f)
                    event (x, down);
                event (30.0f, {});
                expect (lastVisible(), "dragged to the end: " + viewport.getViewArea().toString());
                // A click would choose its mix through a posted message, so the queue is emptied
                // before the selected output is compared with the one noted before the drag.
                expect (deliverPostedMessages());
                expectEquals (w.connection().getSelectedOutput(), chosen, "the drag chose no mix");
            }
            w.main.removeFromDesktop();
        }

        beginTest ("hidden mixes get none; the cue line; a maximum from 8 to 1 deletes seven and starts 16 and 17");
        {
            BehaviourWindow w;
            // Mix 3 is left out here because it is announced next with its cue values, and mix 9
            // follows as the hidden one. Nine mixes are then known and eight buttons expected.
            w.connect (30, { 1, 2, 4, 5, 6, 7, 8 });
            w.announce (3, { { "LinkedOutput", 3 }, { "HardCueOut", 3 } });
            w.announce (9, { { "IsHiddenForModeAndBelow", 10 } });
            w.main.rebuildMixButtons();
            expectEquals (w.numMixButtons(), 8);
            bool found = false;
            for (auto* b : w.bar().mixButtons)
            {
                expect (b->getIntValue ("Output") != 9, "hidden");
                if (b->getIntValue ("Output") == 3)
                {
                    found = true;
                    // Both cue values are set on this mix, and their two texts are joined without
                    // a blank or line break between them.
                    expectEquals (b->getLine2(), juce::String ("CUE from: 3To CUE Output"));
                }
            }
            // Guards the loop: if mix 3 had no button, the check of its second line would be
            // passed over without a failure.
            expect (found);

            w.connection().setTechnicianMode (20);
            for (int m = 1; m <= 8; ++m)
                w.announce (m, {});
            // Both timers may still be running from earlier steps. Stopped here, they can be
            // running afterwards only because rebuildMixButtons started them when it cut eight
            // buttons down to one.
            w.main.stopTimer (16);
            w.main.stopTimer (17);
            w.main.rebuildMixButtons();
            expectEquals (w.numMixButtons(), 1);
            expect (w.main.isTimerRunning (16) && w.main.isTimerRunning (17));
        }
    }

    //==============================================================================
    void testVisibility()
    {
        beginTest ("visibility: losing the connection on STAGE shows CONFIG on CONNECT and hides the mix buttons");
        {
            BehaviourWindow w;
            w.connect (30, { 1, 2 });
            w.main.rebuildMixButtons();
            // Menu page and screen both start away from the expected result, so that the window
            // has to change each of them when the connection is lost.
            w.main.getUserMenu().showPage (UserMenu::presetPage);
            w.main.setCurrentScreen (MainVORNAappComponent::stageScreen);
            w.connection().setConnectionState (false, false, "test");
            w.main.updateScreenVisibility (false);
            expect (w.settle(), "the window settles");
            expectEquals (w.main.getCurrentScreen(), 0);
            expect (w.main.getUserMenu().isVisible());
            expectEquals (w.main.getUserMenu().getCurrentPage(), (int) UserMenu::connectPage);
            for (auto* b : w.bar().mixButtons)
                expect (! b->isVisible());
        }

        beginTest ("visibility: a pending switch hides STAGE, FADERS, METER, the master volume and the mix buttons");
        {
            BehaviourWindow w;
            w.connect (30, { 1, 2 });
            w.main.rebuildMixButtons();
            w.main.setCurrentScreen (MainVORNAappComponent::stageScreen);
            // The flag alone stands for a switch in progress; the connection itself stays up.
            // Clearing it and updating again must bring the stage and the master volume back, so
            // the visibility is worked out anew at each call and not remembered.
            w.connection().setMixChosenByUser (true);
            w.main.updateScreenVisibility (false);
            expect (! w.main.getStageLayout()->isVisible() && ! w.main.getSliderGroup().isVisible());
            expect (! w.main.getLevelOverview().isVisible() && ! w.main.getMasterVolume().isVisible());
            for (auto* b : w.bar().mixButtons)
                expect (! b->isVisible());
            w.connection().setMixChosenByUser (false);
            w.main.updateScreenVisibility (false);
            expect (w.main.getStageLayout()->isVisible() && w.main.getMasterVolume().isVisible());
        }

        beginTest ("visibility: snapshots, processing buttons, screen 5, control surface, kiosk overlay");
        {
            BehaviourWindow w;
            w.connect (20, { 1 });
            w.main.setCurrentScreen (MainVORNAappComponent::stageScreen);
            w.main.updateScreenVisibility (false);
            auto& bar = w.bar();
            // No snapshot has been taken in this window, so there is nothing to name or to step
            // to: these buttons are shown but disabled. Taking a first one has to stay possible.
            expect (bar.snapshotNameButton.isVisible() && ! bar.snapshotNameButton.isEnabled() && ! bar.snapshotNextButton.isEnabled());
            expect (bar.snapshotTakeButton.isEnabled());

            {
                // The setting removes just the processing buttons; taking snapshots and zooming
                // must stay. The scope puts the setting back at the end of the block, before the
                // later checks of the same bar.
                ScopedAppSetting off ("MonoStereo3DAvailable", false);
                w.main.updateScreenVisibility (false);
                for (auto* b : bar.getProcessingButtons())
                    expect (! b->isVisible());
                expect (bar.snapshotTakeButton.isVisible() && bar.zoomInButton.isVisible());
            }

            w.main.setCurrentScreen (MainVORNAappComponent::groupScreen);
            w.main.updateScreenVisibility (false);
            expect (! bar.zoomInButton.isVisible() && bar.relativeGroupMixingButton.isVisible());

            // This type stands for the control surface. The ALT button then belongs to CONFIG and
            // disappears on FADERS, and the button leading to STAGE is disabled. The normal type
            // is put back before the kiosk check.
            w.connection().setDeviceType (6000);
            w.main.setCurrentScreen (MainVORNAappComponent::configScreen);
            w.main.updateScreenVisibility (false);
            expect (bar.altButton.isVisible());
            expect (! w.main.getScreenButton (MainVORNAappComponent::stageScreen).isEnabled());
            w.main.setCurrentScreen (MainVORNAappComponent::fadersScreen);
            w.main.updateScreenVisibility (false);
            expect (! bar.altButton.isVisible());
            w.connection().setDeviceType (processorType);

            // Mode 15 creates the overlay during the visibility update. A second update has to
            // find the existing one, so the pointers are compared, and leaving the mode must
            // delete it.
            w.connection().setTechnicianMode (15);
            w.main.updateScreenVisibility (false);
            auto* tutorial = w.main.getTutorial();
            expect (tutorial != nullptr);
            w.main.updateScreenVisibility (false);
            expect (w.main.getTutorial() == tutorial, "created once");
            w.connection().setTechnicianMode (20);
            w.main.updateScreenVisibility (false);
            expect (w.main.getTutorial() == nullptr);
        }
    }

    //==============================================================================
    void testOperations()
    {
        beginTest ("deferred steps keep the larger interval; the delayed init keeps its kind");
        {
            BehaviourWindow w;
            // A shorter request must not bring a longer wait forward: after 500, the request for
            // 100 changes nothing and the one for 800 takes over. The timer is stopped before it
            // can fire, since just its interval matters.
            w.main.scheduleDelayedRemap (500);
            w.main.scheduleDelayedRemap (100);
            expectEquals (w.main.getTimerInterval (11), 500);
            w.main.scheduleDelayedRemap (800);
            expectEquals (w.main.getTimerInterval (11), 800);
            w.main.stopTimer (11);

            // The second request carries 0 and must not wipe out the 3 that is already waiting;
            // otherwise the delayed initialisation would lose its start value.
            w.main.scheduleDelayedInit (500, 3);
            w.main.scheduleDelayedInit (500, 0);
            expectEquals (w.main.getConsoleInitStartAux(), 3);
            w.main.stopTimer (21);
        }

        beginTest ("setCustomReceivePort (0) closes the port and removes the key; the same screen refreshes nothing");
        {
            BehaviourWindow w;
            LogCapture log;
            const int port = findFreeUdpPort (9700);
            // Sends one integer from a separate process, so the message comes in through the real
            // socket. The result tells whether the command itself succeeded, not whether the
            // window received anything.
            const auto sendFromPython = [port] (int value)
            {
                return runTestCommand ({ "/usr/bin/python3", VORNA_TEST_SCRIPTS "/liblo_send.py", juce::String (port),
                                         "/dev/input/custom", "i:" + juce::String (value) });
            };

            expect (w.main.setCustomReceivePort (port));
            expectEquals (w.main.getCustomReceivePort(), port);
            expect (sendFromPython (1));
            expect (waitUntil ([&] { return log.countContaining ("/dev/input/custom : 1") == 1; }),
                    "the extra port reaches the window");

            w.main.setCustomReceivePort (0);
            expectEquals (w.main.getCustomReceivePort(), 0);
            // Closing removes the key altogether instead of storing a 0 in it.
            expect (! getAppSettings()->containsKey ("customReceivePort"));
            // The socket need not be free at the moment the call returns, so the test waits for
            // it. Sending earlier could still reach the old receiver.
            expect (waitUntil ([&] { return ! isUdpPortBound (port); }), "the extra port closes");

            // Sent after the port closed: lost. The window's own port shows that later
            // traffic is still handled, so the lost one cannot be merely late.
            expect (sendFromPython (2));
            expect (runTestCommand ({ "/usr/bin/python3", VORNA_TEST_SCRIPTS "/liblo_send.py",
                                      juce::String (w.main.getReceivePort()), "/dev/input/own", "i:3" }));
            expect (waitUntil ([&] { return log.countContaining ("/dev/input/own : 3") == 1; }), "the window's own port is handled");
            expectEquals (log.countContaining ("/dev/input/custom : 2"), 0, "lost once the port is closed");

            const int before = w.main.getNumConfigIconUpdates();
            // Choosing the screen that is already showing has to return without a refresh, so the
            // counter must not move.
            w.main.setCurrentScreen (w.main.getCurrentScreen());
            expectEquals (w.main.getNumConfigIconUpdates(), before);
        }

        beginTest ("remote set-up: mode 45 with mapping 2 runs timer 12 at 10000, 500 after state 2; state 0");
        {
            BehaviourWindow w;
            ScopedAppSetting mapping ("digiMappingMode", 2);
            PythonListeners listeners ({ "127.0.0.2:9531" }, 1);
            expect (listeners.isReady());
            // Port 9531 is the one the listener is bound to, so what the window sends to its
            // processor can be read back at the end of the test.
            w.connect (45, { 1 }, 1, 9531);
            expect (w.main.updateRemoteSetupTimer());
            expectEquals (w.main.getTimerInterval (12), 10000);
            w.connection().setDigiSyncDirection (0);
            w.main.setConsoleLinkState (2);
            // State 2 shortens the interval of the running set-up timer from 10000 to 500.
            expectEquals (w.main.getTimerInterval (12), 500);

            // The switch to mode 90 reconnected; the processor is the target again.
            w.connection().connectToDevice (juce::IPAddress (processor), 9531, 1, {});
            expectEquals (w.connection().getTargetAddress().toString(), juce::String (processor));
            LogCapture log;
            w.main.setConsoleLinkState (0);
            expectEquals (log.countStartingWith ("INFO: STOPPING REMOTE: "), 0);
            expectEquals (w.connection().getTechnicianMode(), 90);
            expect (w.settle(), "the window settles");
            // The marker is sent after everything else to the same port and tells the listener
            // that the run is over, so finish() can return what came before it.
            w.connection().sendMessage (juce::IPAddress (processor), 9531, makeEndMarker(), true, false, 0, false);
            const auto received = listeners.finish();
            const auto selects = PythonListeners::withPath (received, "/VORNAgorvel/control/presetSelect");
            // These paths serve as the failure message: if the expected preset is missing, it
            // shows what the processor received instead.
            juce::StringArray paths;
            for (auto& m : received)
                paths.add (m["path"].toString() + " " + juce::JSON::toString (m["args"], true));
            expect (! selects.isEmpty() && selects.getFirst()["args"][0].toString() == "defaultOFF",
                    paths.joinIntoString ("; "));
            // Leaving the remote set-up can leave delayed steps waiting. They are stopped so that
            // none fires while the window is being taken down.
            for (int id : { 11, 12, 21, 22 })
                w.main.stopTimer (id);
            w.connection().setDigiSyncDirection (0);
        }

        beginTest ("the custom-OSC preview: type T ends with the type and a blank");
        {
            BehaviourWindow w;
            w.main.showSendCustomOscDialog();
            auto* dialog = w.main.getCustomOscDialog();
            expect (dialog != nullptr);
            if (dialog != nullptr)
            {
                dialog->getTextEditor ("CustomOscTargetIP:")->setText ("127.0.0.1");
                dialog->getTextEditor ("CustomOscRcvPort:")->setText ("9110");
                dialog->getTextEditor ("CustomOscAddress:")->setText ("/Vq/x");
                dialog->getTextEditor ("CustomOscArgument:")->setText ("7");
                dialog->getComboBoxComponent ("CustomOscType:")->setText ("T true");
                w.main.updateCustomOscPreview();
                // Type T carries its value in the type itself and has no argument, so the 7
                // entered above must not appear. The blank that would separate the argument
                // remains at the end of the text.
                expectEquals (dialog->getTextEditor ("VORNAoscStr")->getText(), juce::String ("VORNAosc 127.0.0.1 9110 /Vq/x T "));
                dialog->exitModalState (0);
            }
        }
    }

    //==============================================================================
    void testShortcuts()
    {
        beginTest ("shortcuts reach their operations, each row once");
        {
            BehaviourWindow w;
            w.connect (30, { 1 });
            const std::pair<const char*, const char*> rows[] = {
                { "SHIFT + CTL + P", "MainVORNAappComponent::showSetPropertyDialog" },
                { "CMD + CTL + ALT + SHIFT + W", "MainVORNAappComponent::showAudioRoutingWizard" },
                { "CMD + CTL + ALT + SHIFT + M", "MainVORNAappComponent::showSendMessageDialog" },
            };
            // The connect dialog is closed before the next chord is tried, because an open dialog
            // disables the window. The key comes first in the condition: the search for the dialog
            // makes sense only after the chord has run.
            expect (w.key ("CMD + SHIFT + C") && findIpConnectDialog (w.main) != nullptr);
            expect (closeIpConnectDialog (w.main));

            for (auto& row : rows)
            {
                // The call counters run on through the whole process, so the difference is taken.
                // Exactly 1 also catches a chord that is handled twice.
                const int before = ScreenCalls::count (row.second);
                expect (w.key (row.first), row.first);
                expectEquals (ScreenCalls::count (row.second) - before, 1, row.first);
            }

            // The two settings-menu shortcuts run their command on the INFO page: 70 opens the
            // sync dialog and holds the menu off; 97 opens this application's gain steps.
            auto* info = w.main.getUserMenu().getStatusScreen();
            expect (info != nullptr);
            if (info != nullptr)
            {
                // The hold-off is cleared first, so that a time at least 2000 ms ahead of `before`
                // can come only from the command under test.
                info->setMenuHoldOff (juce::RelativeTime());
                const auto before = juce::Time::currentTimeMillis();
                expect (w.key ("SHIFT + CTL + CMD + ALT + B"));
                expect (info->getMenuHoldOffTime() >= before + 2000, "70 sets the hold-off");
                auto* sync = info->getServiceDialog();
                expect (sync != nullptr && sync->getName() == "SYNC SETTINGS FROM OTHER VORNA DEVICE", "70 opens the sync dialog");
                if (sync != nullptr)
                    sync->exitModalState (0);
                // Leaving the modal state is completed later on the message thread. The page has
                // to let go of this dialog before the next chord, or the check after it could find
                // the old one.
                expect (waitUntil ([info] { return info->getServiceDialog() == nullptr; }), "Cancel closes the sync dialog");
                expect (w.key ("SHIFT + CTL + CMD + ALT + G"));
                auto* gainSteps = info->getServiceDialog();
                expect (gainSteps != nullptr && gainSteps->getName() == "GAIN STEPS on THIS :app");
                if (gainSteps != nullptr)
                    gainSteps->exitModalState (0);
                expect (waitUntil ([info] { return info->getServiceDialog() == nullptr; }), "Cancel releases the dialog");
            }

            // The bulk-edit and personal-preset dialogs open on the preset page (the tone with beta features
            // on a unit that has it).
            getAppSettings()->setValue ("BetaFeatures", true);
            w.connection().setUnitVersion (5, 6, 12);
            const std::pair<const char*, const char*> dialogs[] = { { "CMD + SHIFT + G", "RELATIVE CHANGES" },
                                                                    { "CMD + SHIFT + T", "CHANNEL TONE" },
                                                                    { "CMD + SHIFT + S", "SET VALUES" },
                                                                    { "CMD + ALT + SHIFT + S", "SAVE THIS MIX TO PERSONAL PRESET" },
                                                                    { "CMD + ALT + SHIFT + O", "RESTORE THIS MIX FROM PERSONAL PRESET" } };
            for (auto& d : dialogs)
            {
                auto* presets = w.main.getUserMenu().getPresetPage();
                expect (w.key (d.first) && presets != nullptr, d.first);
                auto* open = presets != nullptr ? presets->getOpenDialog() : nullptr;
                expect (open != nullptr && open->getName() == d.second, d.first);
                // Each dialog is closed before the next chord, so that getOpenDialog cannot return
                // the previous one.
                if (presets != nullptr)
                    presets->closeOpenDialog();
            }
            getAppSettings()->removeValue ("BetaFeatures");

            // INFO and ROUTING show from mode 40 on: the shortcuts open only visible tabs.
            w.connection().setTechnicianMode (40);
            const std::pair<const char*, int> pages[] = { { "CMD + I", UserMenu::infoPage },
                                                          { "CMD + R", UserMenu::routingPage } };
            for (auto& p : pages)
            {
                // Going back to STAGE before each chord means that the chord itself has to bring
                // up screen 0 and its page; the second one could otherwise profit from the first.
                w.main.setCurrentScreen (MainVORNAappComponent::stageScreen);
                expect (w.key (p.first));
                expectEquals (w.main.getCurrentScreen(), 0);
                expectEquals (w.main.getUserMenu().getCurrentPage(), p.second, p.first);
            }
            w.main.handleCommandMessage (MainVORNAappComponent::simulatorCommand);
            expect (w.key ("SHIFT + CMD + CTL + ALT + P"));
            // The whole queue is compared, so the chord must add this one address and nothing
            // else. It goes into the simulator's controller, which is why the chord has no effect
            // once the simulator is closed, though it still counts as handled.
            expect (w.main.getSimulator()->getController().getQueuedAddresses() == juce::StringArray ("/Vq/Vz/Screenshot"));
            w.main.handleCommandMessage (MainVORNAappComponent::simulatorCommand);
            expect (w.key ("SHIFT + CMD + CTL + ALT + P"), "without the simulator nothing, silently");

            // The key press stands to the left of &&, so the mode is read after the toggle. The
            // flag is shared by the application, and the second press is needed to leave it off
            // for the following tests.
            expect (w.key ("CMD + CTL + ALT + T") && OscGUIElement::isGuiTestModeActive());
            expect (w.key ("CMD + CTL + ALT + T") && ! OscGUIElement::isGuiTestModeActive());

            expect (w.key ("CMD + ALT + H"));
            expectEquals (w.main.getStageLayout()->getViewMode(), 1);
            expectEquals (w.main.getCurrentScreen(), (int) MainVORNAappComponent::stageScreen);

            // CMD is the Ctrl key here: a chord naming CTL that equals a CMD-only one takes Shift,
            // else Alt as well, so that the CMD-only rows do what the table says.
            expect (ShortcutKeys::commandIsControl());
            // SHIFT + CTL + N would equal CMD + SHIFT + N, so it gains Alt. CMD + ALT + CTL + R
            // would fall on ctrl + alt + R and gains Shift. The L chord collides with nothing and
            // keeps its keys, and the CMD-only O chord is never moved.
            const std::pair<const char*, const char*> moved[] = { { "CMD + ALT + CTL + R", "ctrl + shift + alt + R" },
                                                                  { "SHIFT + CTL + N", "ctrl + shift + alt + N" },
                                                                  { "CMD + CTL + ALT + L", "ctrl + alt + L" },
                                                                  { "CMD + ALT + O", "ctrl + alt + O" } };
            for (auto& m : moved)
                expect (ShortcutKeys::forDescription (m.first) == juce::KeyPress::createFromDescription (m.second),
                        juce::String (m.first) + " is " + ShortcutKeys::describe (m.first));
            // Both ways out are taken here: ctrl + alt + O belongs to CMD + ALT + O, and with
            // Shift added it belongs to CMD + ALT + SHIFT + O, which restores a personal preset.
            // The description therefore gives an invalid key, and the help text has to say so.
            expect (! ShortcutKeys::forDescription ("CMD + CTL + ALT + O").isValid(), "no free chord is left for the OSC test");
            expect (MainVORNAappComponent::makeShortcutHelpText (45).contains ("OSC Test Mode: (not on this keyboard)"));

            expect (w.key ("SHIFT + CTL + N") && w.main.getStatisticsView() != nullptr, "row 18 on its own chord");
            expect (w.key ("SHIFT + CTL + N") && w.main.getStatisticsView() == nullptr);
            expect (w.key ("CMD + SHIFT + N") && w.main.getStatisticsView() == nullptr, "row 46 (a snapshot), not the statistics");
            w.main.setCurrentScreen (MainVORNAappComponent::stageScreen);
            expect (w.key ("CMD + ALT + O"));
            expectEquals (w.main.getUserMenu().getCurrentPage(), (int) UserMenu::presetPage, "CMD + ALT + O shows PRESET");

            juce::Array<juce::File> shown;
            // The opener is replaced by one that records the files, so no file manager starts
            // during the test. It refers to the local array and must be taken out again before
            // that array goes out of scope.
            setShellOpenerForTesting ([&] (const juce::File& f) { shown.add (f); return true; });
            expect (w.key ("CMD + CTL + ALT + X"));
            setShellOpenerForTesting ({});
            expectEquals (shown.size(), 3);
            expect (shown[0] == getProcessorSettingsFile() && shown[1] == getAppDataFolder() && shown[2] == getLogFile ({}));

            expect (w.key ("return"), "Return is used up");
            expect (! w.key ("CMD + Q"), "anything else is not handled");
            // Goes past ShortcutKeys on purpose: text that describes no key must still give
            // something the window declines.
            expect (! w.main.keyPressed (juce::KeyPress::createFromDescription ("not a key at all + + "), &w.main));
        }

        beginTest ("an overlay takes every key; Escape leaves help mode, closes the simulator, else is not handled");
        {
            BehaviourWindow w;
            juce::Component overlay;
            // While an overlay is set, the window declines each key before looking at it, so help
            // mode survives the Escape below and ends only with the first Escape after the overlay
            // has gone.
            w.main.setOverlayComponent (&overlay);
            expect (! w.key ("CMD + SHIFT + C"));
            OscGUIElement::setHelpFlag (true);
            expect (! w.key ("escape"), "not even Escape");
            expect (OscGUIElement::isHelpFlagSet());
            // The overlay is a local object declared after the window and is destroyed before it,
            // so the window has to give up both its pointer and the child before the block ends.
            w.main.setOverlayComponent (nullptr);
            w.main.removeChildComponent (&overlay);

            expect (w.key ("escape"));
            expect (! OscGUIElement::isHelpFlagSet());
            // Each Escape undoes one thing at most. Help mode is off by now and no simulator is
            // open, so nothing is left to undo and the key is passed on.
            expect (! w.key ("escape"));
            w.main.handleCommandMessage (MainVORNAappComponent::simulatorCommand);
            expect (w.key ("escape") && w.main.getSimulator() == nullptr);
        }

        beginTest ("next mix on the last one clicks nothing; debug level bounds; mode 45 refusals");
        {
            BehaviourWindow w;
            w.connect (30, { 1, 2 }, 2);
            w.main.rebuildMixButtons();
            CountingListener counter;
            // The window is on output 2, the last of the two mixes. The chord still counts as
            // handled, but it must neither run past the end nor wrap round to mix 1.
            expect (w.key ("CMD + cursor right"));
            expect (w.settle(), "the window settles");
            expectEquals (w.connection().getSelectedOutput(), 2);

            // The level stays within 0 to 5: F6 at 5 and F5 at 0 leave it where it is. Checking
            // the lower bound last also leaves the shared level at 0.
            setOscDebugLevel (5);
            w.key ("CMD + CTL + ALT + F6");
            expectEquals (getOscDebugLevel(), 5);
            setOscDebugLevel (0);
            w.key ("CMD + CTL + ALT + F5");
            expectEquals (getOscDebugLevel(), 0);

            w.connection().setTechnicianMode (45);
            LogCapture log;
            // In mode 45 the chord is recognised but refused, and a refusal returns false like a
            // key that is not handled. The log line is what tells the two apart.
            expect (! w.key ("CMD + N"));
            expectEquals (w.main.getNumFurtherWindows(), 0);
            expectEquals (log.countContaining (MainVORNAappComponent::multipleWindowsRefusedText), 1);
            expect (! w.key ("CMD + CTL + ALT + P"));
            expect (w.main.getAudioTestComponent() == nullptr);
        }

        beginTest ("a window of 0 x 0 lays out, refreshes and takes its keys");
        {
            BehaviourWindow w;
            w.connect (30, { 1, 2 });
            w.main.setBounds (0, 0, 0, 0);
            // Called directly, so the layout works with the empty size now and not after the
            // delayed resize. The button count at the end shows that buttons are made even where
            // there is no room for them.
            w.main.layoutComponents();
            w.main.updateFromState (true);
            w.main.updateIndicators();
            expect (w.key ("CMD + cursor right"));
            expectEquals (w.numMixButtons(), 2);
        }

        beginTest ("CMD + CTL + ALT + 4 with 3 further windows only arranges them");
        {
            BehaviourWindow w;
            for (int i = 0; i < 3; ++i)
                expect (w.main.openFurtherWindow() != nullptr);
            // The number on the key counts this window as well: four are wanted and 1 + 3 exist,
            // so none is opened. Both counts are checked so that a window cannot be left without
            // its content.
            expect (w.key ("CMD + CTL + ALT + 4"));
            expectEquals (w.main.getNumFurtherWindows(), 3);
            expectEquals (w.main.getNumFurtherComponents(), 3);
        }

        beginTest ("grid: 5 windows make 3 x 2, window 4 in column 1 of row 1; 0 and 1 windows");
        {
            // Five windows need 3 columns and 2 rows, so a cell is 900 / 3 = 300 wide and 600 / 2
            // = 300 high, with 40 of the height left free. Window 4 is in column 4 % 3 = 1 and row
            // 4 / 3 = 1, at 300, 300; window 2 ends the first row at 600, 0.
            const auto cells = MainVORNAappComponent::arrangeGrid (5, { 0, 0, 900, 600 });
            expectEquals (cells.size(), 5);
            expect (cells[4] == juce::Rectangle<int> (300, 300, 300, 260));
            expect (cells[2] == juce::Rectangle<int> (600, 0, 300, 260));
            expect (MainVORNAappComponent::arrangeGrid (0, { 0, 0, 0, 0 }).isEmpty());
            // In an empty area, taking 40 off the height would give a negative size; the height
            // has to stop at 0.
            expect (MainVORNAappComponent::arrangeGrid (1, { 0, 0, 0, 0 })[0] == juce::Rectangle<int> (0, 0, 0, 0));
        }

        beginTest ("the log window in the slot is replaced by the statistics window; row 8 copies the address");
        {
            BehaviourWindow w;
            w.connect (30, { 1 });
            // The log window needs the application's own file logger. Where another logger is
            // installed this part is left out, and the statistics window is checked on an empty
            // slot.
            if (dynamic_cast<TimedFileLogger*> (juce::Logger::getCurrentLogger()) != nullptr)
            {
                expect (w.key ("CMD + CTL + ALT + L"));
                expect (w.main.getLogView() != nullptr && w.main.getServiceWindow() != nullptr);
            }
            expect (w.key ("SHIFT + CTL + N"));
            // The two views share one service window, so opening the statistics has to drop the
            // log view. Timer 8 runs while the statistics are shown.
            expect (w.main.getLogView() == nullptr && w.main.getStatisticsView() != nullptr);
            expect (w.main.getServiceWindow() != nullptr && w.main.isTimerRunning (8));
            expect (w.key ("CMD + CTL + ALT + D"), "closes the service window");
            expect (w.main.getServiceWindow() == nullptr);

            expect (w.key ("CMD + SHIFT + CTL + ALT + I"));
            expectEquals (juce::SystemClipboard::getTextFromClipboard(), juce::String (processor));
        }

        beginTest ("the test step on 9111 never posts 6666; on 9112 it opens the simulator once");
        {
            for (int port : { 9111, 9112 })
            {
                // These port numbers are what the test step looks at, so no free port can take
                // their place. If one is occupied, before the window opens or by the time it has,
                // its case is skipped instead of failing.
                if (isUdpPortBound (port))
                    continue;
                BehaviourWindow w (port);
                if (w.main.getReceivePort() != port)
                    continue;
                w.main.testModeStep();
                expect (w.settle(), "the window settles");
                const auto* opened = w.main.getSimulator();
                expect ((opened != nullptr) == (port == 9112), juce::String (port));

                // A further step opens no second one; its random click may land on a screen
                // button, which closes the simulator first.
                w.main.testModeStep();
                expect (w.settle(), "the window settles");
                expect (w.main.getSimulator() == nullptr || w.main.getSimulator() == opened, juce::String (port));
                // The test step leaves the shared GUI test mode on; ending it here keeps the next
                // window and the later tests out of it.
                stopGuiTestMode();
            }
        }
    }

    //==============================================================================
    void testCue()
    {
        beginTest ("cue: musician cue on outputs 5/6 links 3 (again after a reconnect); engineer cue with mix 4");
        {
            BehaviourWindow w;
            PythonListeners listeners ({ "127.0.0.2:9532", "127.0.0.3:9533" }, 2);
            expect (listeners.isReady());
            w.connect (30, { 3, 4 }, 3, 9532);
            w.main.getUser()->setOutputChannels (5, 6);

            // Tried with cue still off, to show that starting the link does nothing by itself. If
            // it did send, the list of link messages at the end would have an entry too many.
            w.main.startMonitorLink();
            expectEquals (w.main.getMonitorLinkOutput(), 0, "cue mode 0 sends nothing");

            w.main.setMusicianCue (true);
            expectEquals (w.main.getMonitorLinkOutput(), 3);
            // Stands for a reconnect: the handler is called directly while musician cue is on, and
            // has to send the link again because a processor that was away may have lost it.
            w.main.handleCommandMessage (ConnectionChangeKind::CONNECTIONSTATECHANGED);
            w.connection().addSecondaryDevice ("Unit B", "B", juce::IPAddress ("127.0.0.3"), 9533, 1000);

            w.main.setMusicianCue (false);
            // Engineer cue is tried on another mix than musician cue, so that the 4 in the
            // messages cannot be mistaken for the earlier 3. The switch is then marked as finished
            // by hand.
            w.connection().switchUser (4, false);
            w.connection().setMixChosenByUser (false);
            w.main.setEngineerCue (true);
            expectEquals (w.main.getMonitorLinkOutput(), -1);
            const int selected = w.connection().getSelectedOutput();
            w.main.setEngineerCue (false);
            expectEquals (w.connection().getSelectedOutput(), selected, "switching it off switches no mix");
            expect (w.settle(), "the window settles");

            // Each listener needs its own end marker, and both go out after the window has
            // settled, so that posted messages are already ahead of them.
            w.connection().sendMessage (juce::IPAddress (processor), 9532, makeEndMarker(), true, false, 0, false);
            w.connection().sendMessage (juce::IPAddress ("127.0.0.3"), 9533, makeEndMarker(), true, false, 0, false);
            const auto received = listeners.finish();

            juce::StringArray links, assignsProcessor, assignsSecondary;
            for (auto& m : PythonListeners::withPath (received, "/VORNAgorvel/user/LinkMonitorOutput", "127.0.0.2:9532"))
                links.add (m["args"][0].toString());
            for (auto& m : PythonListeners::withPath (received, "/VORNAgorvel/control/AssignCueOut", "127.0.0.2:9532"))
                assignsProcessor.add (m["args"][0].toString());
            for (auto& m : PythonListeners::withPath (received, "/VORNAgorvel/control/AssignCueOut", "127.0.0.3:9533"))
                assignsSecondary.add (m["args"][0].toString());

            // The first 3 comes from switching musician cue on, the second from the reconnect and
            // the 0 from switching it off.
            expectEquals (links.joinIntoString (","), juce::String ("3,3,0"));
            expectEquals (assignsProcessor.joinIntoString (","), juce::String ("4,0"));
            // The secondary gets 0 both times: mix 4 belongs to the processor, so while that one
            // is told 4 the other device is told to have no cue. Switching off sends 0 to both.
            expectEquals (assignsSecondary.joinIntoString (","), juce::String ("0,0"));
        }
    }

    void testCueOnClose()
    {
        beginTest ("closing a window in engineer cue sends 0 to the processor and the secondaries");
        {
            PythonListeners listeners ({ "127.0.0.2:9534", "127.0.0.3:9535" }, 2);
            expect (listeners.isReady());
            // A separate sender for the end markers, since the window's own connection no longer
            // exists when they are due.
            OscMsgSenderAdvanced sender;
            {
                // The window alone: nothing but its own destructor runs at the close.
                auto main = std::make_unique<MainVORNAappComponent> (false, findFreeUdpPort (9600));
                auto& c = main->getConnection();
                c.setTechnicianMode (30);
                c.connectToDevice (juce::IPAddress (processor), 9534, 2, {});
                c.addSecondaryDevice ("Unit B", "B", juce::IPAddress ("127.0.0.3"), 9535, 1000);
                main->setCueMode (2);
                main.reset();
                // Does what the destructor of BehaviourWindow does elsewhere: mode 30 would
                // otherwise stay in the settings for the next window.
                getAppSettings()->setValue (ConnectionSettings::technicianMode, 20);
            }
            sender.sendMessage (juce::IPAddress (processor), 9534, makeEndMarker(), true, false, 0, false);
            sender.sendMessage (juce::IPAddress ("127.0.0.3"), 9535, makeEndMarker(), true, false, 0, false);
            const auto received = listeners.finish();
            const auto atProcessor = PythonListeners::withPath (received, "/VORNAgorvel/control/AssignCueOut", "127.0.0.2:9534");
            const auto atSecondary = PythonListeners::withPath (received, "/VORNAgorvel/control/AssignCueOut", "127.0.0.3:9535");
            // The count covers the whole run, so the single message has to be the 0 sent at the
            // close; a repeated one would fail as well.
            expect (atProcessor.size() == 1 && (int) atProcessor[0]["args"][0] == 0);
            expect (atSecondary.size() == 1 && (int) atSecondary[0]["args"][0] == 0);
        }
    }

    //==============================================================================
    void testScreenSaverAndTutorial()
    {
        beginTest ("screen saver: the information line");
        {
            using A = ScreenSaver::Address;
            // Holds four entries and is named after the two that reach the line. The first and
            // third are left out, the others keep their order, and each is followed by its prefix
            // length.
            juce::Array<A> two;
            two.add (A { juce::IPAddress ("127.0.0.1"), 8 });
            two.add (A { juce::IPAddress ("10.1.2.3"), 24 });
            two.add (A { juce::IPAddress ("198.51.100.1"), 24 });
            two.add (A { juce::IPAddress ("192.0.2.7"), 16 });
            juce::Array<A> loopbackOnly;
            loopbackOnly.add (A { juce::IPAddress ("127.0.0.1"), 8 });
            // The second name is dropped when it equals the first, as here, or is empty, as in the
            // next case. The two flags add the MADI and the version part. The separator stays at
            // the end even when there is no address to follow it.
            expectEquals (ScreenSaver::makeInfoLine ("ZQ1", "ZQ1", false, true, {}), juce::String ("ZQ1 | JQZ 5.6.12 | "));
            expectEquals (ScreenSaver::makeInfoLine ("ZQ1", {}, true, false, {}), juce::String ("ZQ1 | MADI | "));
            expectEquals (ScreenSaver::makeInfoLine ("ZQ1", "Stage", false, false, loopbackOnly),
                          juce::String ("ZQ1 | Stage | "));
            expectEquals (ScreenSaver::makeInfoLine ("ZQ1", "Stage", false, true, two),
                          juce::String ("ZQ1 | Stage | JQZ 5.6.12 | 10.1.2.3/24 , 192.0.2.7/16"));
        }

        beginTest ("screen saver: a click posts command 1, which hides it; showing it cancels an open alert");
        {
            BehaviourWindow w;
            auto& saver = w.main.getScreenSaver();
            auto* alert = new juce::AlertWindow ("Question", "?", juce::MessageBoxIconType::NoIcon);
            alert->addButton ("Cancel", 0);
            alert->addButton ("OK", 1);
            w.main.addAndMakeVisible (alert);
            bool cancelled = false;
            // The last argument makes the alert delete itself once it is dismissed, so it is
            // created with new and never deleted here. Result 0 is that of its Cancel button, and
            // the callback uses it to tell cancelling from OK.
            alert->enterModalState (false, juce::ModalCallbackFunction::create ([&] (int r) { cancelled = r == 0; }), true);

            saver.setVisible (true);
            expect (waitUntil ([&] { return cancelled; }), "the alert was cancelled");
            // triggerClick only posts the click, and the screen saver in turn posts a command to
            // the window, so the test waits for the effect instead of checking at once.
            saver.getOkButton().triggerClick();
            expect (waitUntil ([&] { return ! saver.isVisible(); }), "the click hides the screen saver");
        }

        beginTest ("tutorial: a short footer press changes nothing; over 3000 ms leaves kiosk mode");
        {
            // The window first: its layout waits for the clock to move on.
            BehaviourWindow w;
            ScopedFrozenClock clock;
            getAppSettings()->setValue (AppSettingsKeys::skin, "x.VORNAskin");
            w.connection().setTechnicianMode (15);
            TutorialComponent tutorial (nullptr, &w.connection());
            tutorial.setSize (800, 600);
            auto& footer = tutorial.getFooterButton();

            // The press time is taken when the button goes down, so the state is set before the
            // clock moves. The clock is frozen, which makes the hold exactly 3000 ms: the limit
            // itself still counts as short, and 3001 below is the first value beyond it.
            footer.setState (juce::Button::buttonDown);
            VornaTime::advanceForTesting (3000);
            tutorial.buttonClicked (&footer);
            footer.setState (juce::Button::buttonNormal);
            expectEquals (w.connection().getTechnicianMode(), 15);
            expect (getAppSettings()->containsKey (AppSettingsKeys::skin));

            footer.setState (juce::Button::buttonDown);
            VornaTime::advanceForTesting (3001);
            // A new component starts out invisible. It is shown first so that the last check can
            // tell that the long press hid it.
            tutorial.setVisible (true);
            tutorial.buttonClicked (&footer);
            expectEquals (w.connection().getTechnicianMode(), 20);
            expect (! getAppSettings()->containsKey (AppSettingsKeys::skin));
            expect (! tutorial.isVisible());
        }

        beginTest ("tutorial: without a kiosk skin the footer shows the placeholder");
        {
            // Both pointers are null: the component has to build and draw itself without a
            // connection.
            TutorialComponent tutorial (nullptr, nullptr);
            tutorial.setSize (1000, 300);
            SnapshotFolder folder;
            const auto image = folder.snapshot (tutorial, "tutorial-placeholder");
            expect (image.isValid() && image.getWidth() == 1000);

            // A flat window: the footer as high as the window, 2.5 % of the width left free.
            auto& footer = tutorial.getFooterButton();
            // The height follows from the full width and the aspect, 1000 / aspect, but is capped
            // at the window's 300: an aspect of 2 would give 500 and be cut to 300. The footer
            // stands on the lower edge and is 1000 - 25 = 975 wide.
            const int expectedHeight = juce::jmin (300, juce::roundToInt (1000.0f / tutorial.getFooterAspect()));
            expect (footer.getBounds() == juce::Rectangle<int> (0, 300 - expectedHeight, 975, expectedHeight));
            // At a height of 3000 the cap no longer applies, so the footer takes the height given
            // by the aspect alone.
            tutorial.setSize (1000, 3000);
            expectEquals (footer.getHeight(), juce::roundToInt (1000.0f / tutorial.getFooterAspect()), "a tall window");
        }
    }
};

// The constructor of juce::UnitTest enters the object in the global list of tests, so this one
// instance is what makes the runner find the class. It needs no further reference.
static WindowBehaviourTests windowBehaviourTests;
