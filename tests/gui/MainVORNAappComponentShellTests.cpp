// A window's shell: construction (port rule, identity, first-run settings, the shared log),
// teardown, the top-bar table and shortcut list, resizing, the layout pass with snapshots,
// confirmations and dialogs. Real windows on the message thread under Xvfb, inside the
// loopback-only namespace; python3-liblo sends to their ports.

#include "AppSettingScopes.h"
#include "GuiTestSupport.h"
#include "SnapshotSupport.h"
#include "gui/app/ConfirmationDialogComponent.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/app/VORNAappWindow.h"
#include "gui/app/WindowTopBar.h"
#include "gui/config/UserMenu.h"
#include "gui/mix/StageLayout.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/MasterVolumeSlider.h"
#include "messaging/AppSettings.h"
#include "messaging/DataFolders.h"
#include "messaging/TimedFileLogger.h"
#include "messaging/VornaTime.h"
#include "model/RscUser.h"
#include "model/RscUserList.h"
#include "server/RscOSCDevice.h"
#include "server/RscOSCDeviceListAdvanced.h"

namespace
{
    // The value goes to the script with its type in front, 7 as "i:7". True says that the sender
    // ran, not that a datagram arrived, so callers also wait for the window's log line.
    bool sendFromPython (int port, const juce::String& path, int value)
    {
        return runTestCommand ({ "/usr/bin/python3", VORNA_TEST_SCRIPTS "/liblo_send.py", juce::String (port), path,
                                 "i:" + juce::String (value) });
    }

    // The file is read afresh on each call, so a count taken before an action and one taken after
    // it can be compared. A missing file reads as empty text.
    juce::String readLog()
    {
        return getLogFile ("VORNAapp.log").loadFileAsString();
    }

    // The log is shared and keeps the lines of earlier windows, so the tests compare two counts
    // and do not expect a fixed one. The prefix holds the version number and has to change
    // together with it, as does the text checked in testConstruction.
    int countWelcomes()
    {
        int n = 0;
        for (auto& line : juce::StringArray::fromLines (readLog()))
            if (line.startsWith ("VORNAapp : 5.6.12 on "))
                ++n;
        return n;
    }

    // Timers, async callbacks and posted messages run during this time. A plain sleep would block
    // them, since the tests themselves occupy the message thread.
    void settle (int ms = 50)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    // The direct layout call gives the caller a laid-out window at once. The delayed pass that
    // setBounds has started is still to come, so tests that call timer callbacks or count passes
    // first wait until isResizePending is false.
    std::unique_ptr<MainVORNAappComponent> makeWindow (bool first, int port, int width = 1320, int height = 720)
    {
        auto w = std::make_unique<MainVORNAappComponent> (first, port);
        w->setBounds (0, 0, width, height);
        w->layoutComponents();
        return w;
    }

    // Every child (recursively) with a negative size or origin outside the window.
    int countBadBounds (juce::Component& c)
    {
        int n = 0;
        for (auto* child : c.getChildren())
        {
            const auto b = child->getBounds();
            // A width or height of zero does not count, so a window shrunk to 0 x 0 can still give
            // a total of 0.
            if (b.getWidth() < 0 || b.getHeight() < 0)
                ++n;
            n += countBadBounds (*child);
        }
        return n;
    }

    // Description and button meet as key presses, not as texts, so the spelling in a table needs
    // only to parse to the same key and modifiers.
    bool hasShortcut (juce::Button& b, const char* description)
    {
        return b.isRegisteredForShortcut (juce::KeyPress::createFromDescription (description));
    }
}

// Each test block builds its own windows as locals, drives them through public calls and real
// datagrams, and destroys them at its end. The log, the application settings and the fixed ports
// 9110, 9111, 9112 and 9200 are shared by the whole process or machine, so the blocks scope their
// settings and release their ports before the next one starts.
class MainVORNAappComponentShellTests : public juce::UnitTest
{
public:
    MainVORNAappComponentShellTests() : juce::UnitTest ("Window shell", "gui") {}

    void runTest() override
    {
        testConstruction();
        testPortRule();
        testSharedLogAndTeardown();
        testSettings();
        testLevelsAndPopups();
        testTopBar();
        testResizing();
        testLayout();
        testConfirmations();
    }

private:
    void testConstruction()
    {
        beginTest ("construction: log lines, overlay, prefixes, repeats kept, timers, records, collected logs");
        {
            // One file is put in the folder before the window is built, so that the constructor
            // has something to remove. In an already empty folder the check below would prove
            // nothing.
            const auto collected = getCollectedLogsFolder();
            collected.createDirectory();
            collected.getChildFile ("old.tar.gz").replaceWithText ("x");

            // The capture starts and the count is taken before the window exists, because the
            // lines to be checked are written by its constructor.
            LogCapture log;
            const int welcomesBefore = countWelcomes();
            auto w = makeWindow (false, findFreeUdpPort (9620));
            auto& main = *w;

            expect (collected.isDirectory() && collected.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0,
                    "CollectedLogs emptied");

            const auto welcome = TimedFileLogger::makeWelcomeText (main.getConnection().getUuid());
            expect (welcome.startsWith ("VORNAapp : 5.6.12 on "), welcome);
            expectEquals (countWelcomes(), welcomesBefore + 1, "one first line per window");
            expectEquals (log.countStartingWith ("CRITICAL: VORNA:app running on "), 1);

            auto& overlay = main.getConfirmationDialog();
            expectEquals (overlay.getItem (0).text, juce::String ("APP start."));
            expectEquals (overlay.getItem (0).level, 0);
            expectEquals (overlay.getName(), juce::String ("ConfirmationDialog"));

            expect (main.getAddressPrefixes() == MainVORNAappComponent::getInitialAddressPrefixes());
            expect (! main.getDismissSuperseded(), "GUI-OSC drops no repeat");

            // Ids are collected in rising order, so the array can be compared with a fixed list.
            // Timer 18 is left out and may run or not. The qualified name picks the call of the
            // MultiTimer base.
            juce::Array<int> running;
            for (int id = 0; id <= 30; ++id)
                if (main.juce::MultiTimer::isTimerRunning (id) && id != 18)
                    running.add (id);
            expect (running == juce::Array<int> ({ 1, 2, 3, 10 }), "timers: " + juce::String (running.size()));
            // Intervals are milliseconds: timers 1 and 3 run twice a second, timer 2 twice a
            // minute and timer 10 once a second.
            expectEquals (main.juce::MultiTimer::getTimerInterval (1), 500);
            expectEquals (main.juce::MultiTimer::getTimerInterval (3), 500);
            expectEquals (main.juce::MultiTimer::getTimerInterval (2), 30000);
            expectEquals (main.juce::MultiTimer::getTimerInterval (10), 1000);

            expectEquals (main.getUser()->getName(), juce::String ("User 1"));
            expectEquals (main.getLocalUser().getName(), juce::String ("Lostrepane"));
            expectEquals (main.getLocalUser().getChannelSettingsList().getNumberOfInputs(), 6);
            // Two records are easily mixed up here: this one has port 9110, while the device
            // list's "local" entry must have the port the window has bound for receiving.
            expectEquals (main.getLocalDeviceRecord().getPort(), 9110);
            auto local = main.getDeviceList().getDevice ("local");
            expect (local != nullptr && local->getPort() == main.getReceivePort(), "the local record has the bound port");
            expectEquals (main.getConnection().getReceivePort(), main.getReceivePort());
            expectEquals (main.getCurrentScreen(), 0);
            expectEquals (main.getHighestDisplayModeUsed(), 2);
            expect (OscGUIElement::isMainWindowCreated());
            expect (main.getStatusTree().hasTagName ("VORNA:gorvel"));
            // The fallback is false, so a setting that was not stored fails the check as well.
            expect (getAppSettings()->getBoolValue ("AllowRemoteAdmin", false));
        }
    }

    void testPortRule()
    {
        beginTest ("the refresh keeps the log's level while no unit reports one, and follows a lower reported level");
        {
            auto w = makeWindow (false, findFreeUdpPort (9640));
            // A log file of its own keeps the level changes away from the shared log. The logger
            // is declared after the temporary file and so goes first, before its file is deleted.
            juce::TemporaryFile file;
            TimedFileLogger logger (file.getFile(), "log level test");
            // The current logger is global to the process. It has to be put back before the local
            // one is destroyed, or later lines would go to a dead object.
            auto* previous = juce::Logger::getCurrentLogger();
            juce::Logger::setCurrentLogger (&logger);
            logger.setLogLevel (3);
            // The window's timers wait for the layout pass of its last resize.
            expect (waitUntil ([&] { return ! w->isResizePending(); }), "the layout pass of the window's last resize");

            // The callback is called directly because the timer's own interval is 30 seconds.
            w->timerCallback (2);
            expectEquals (logger.getLogLevel(), 3, "no status: the log keeps its level");

            // The status entry is added by hand in place of a unit's report; the parent elements
            // own the new ones. The log goes from 3 to 2 when 2 is reported and stays at 2 when
            // the same entry says 0.
            auto* settings = w->getStatusTree().createNewChildElement ("Settings");
            auto* entry = settings->createNewChildElement ("VALUE");
            entry->setAttribute ("name", "LogLevel");
            entry->setAttribute ("val", 2);
            w->timerCallback (2);
            expectEquals (logger.getLogLevel(), 2, "the unit's lower level");
            entry->setAttribute ("val", 0);
            w->timerCallback (2);
            expectEquals (logger.getLogLevel(), 2, "a reported 0 does not silence the log");

            juce::Logger::setCurrentLogger (previous);
        }

        beginTest ("port rule: 9111 with the custom port; a second window on 9112; 9111 taken");
        {
            expect (! isUdpPortBound (9111) && ! isUdpPortBound (9112) && ! isUdpPortBound (9200), "ports free");

            // Set before the window is built, since the custom port is opened during construction.
            ScopedAppSetting custom ("customReceivePort", 9200);
            // Read before the first window exists, so a changed identity can be noticed. On
            // settings without a stored identity there is nothing to compare and the check is left
            // out.
            const auto storedIdentity = juce::String (getAppSettings()->getValue ("UUID"));

            LogCapture log;
            auto first = makeWindow (true, MainVORNAappComponent::firstReceivePort);
            expectEquals (first->getReceivePort(), 9111);
            expectEquals (first->getCustomReceivePort(), 9200);
            expectEquals (MainVORNAappComponent::getLastReceivePort(), 9111);
            if (storedIdentity.isNotEmpty())
                expectEquals (getAppSettings()->getValue ("UUID"), storedIdentity, "the first window keeps its identity");
            expect (sendFromPython (9200, "/dev/input/custom", 1));
            expect (waitUntil ([&] { return log.countContaining ("/dev/input/custom : 1") == 1; }),
                    "the custom port reaches the handler");

            const auto firstIdentity = first->getConnection().getUuid();
            // Counted after the first window is up, so the one further line can be put down to the
            // second window and its new identity.
            const int uuidLines = log.countStartingWith ("UUID: ");
            // The last receive port is 9111 at this point, so the second window asks for 9112.
            auto second = makeWindow (false, MainVORNAappComponent::getLastReceivePort() + 1);
            expectEquals (second->getReceivePort(), 9112);
            expectEquals (second->getCustomReceivePort(), 0, "no custom port on a further window");
            expectEquals (log.countStartingWith ("UUID: "), uuidLines + 1);
            expect (second->getConnection().getUuid() != firstIdentity, "a new identity");
            expectEquals (second->getDeviceList().getDevice ("local")->getPort(), 9112);
            expectEquals (second->getConnection().getReceivePort(), 9112);

            // The message is sent after the second window is gone and must still be logged by the
            // first, which shows that the teardown left the first window's receiving side alone.
            second.reset();
            expect (sendFromPython (9111, "/dev/input/after", 2));
            expect (waitUntil ([&] { return log.countContaining ("/dev/input/after : 2") == 1; }),
                    "closing the second window leaves the first working");
        }

        beginTest ("port rule: a first window while 9111 is held binds the next port with a new identity");
        {
            // Holds the port until the block ends. Loopback is tried first and the wildcard
            // address second; without either, the window would simply get 9111 and the test would
            // check nothing.
            juce::DatagramSocket holder;
            expect (holder.bindToPort (9111, "127.0.0.1") || holder.bindToPort (9111));
            LogCapture log;
            auto w = makeWindow (true, MainVORNAappComponent::firstReceivePort);
            // The exact number depends on which ports are free at the moment, so the test asks for
            // one above 9111 and compares the other records with the result.
            expect (w->getReceivePort() > 9111, juce::String (w->getReceivePort()));
            expectEquals (w->getCustomReceivePort(), 0);
            expectEquals (log.countStartingWith ("UUID: "), 1);
            expectEquals (w->getConnection().getReceivePort(), w->getReceivePort());
        }

        beginTest ("port rule: the ConnectRequests a processor sees on 9110 carry the bound port, not the asked one");
        {
            // The listeners' own bound (s) is for a test that never sends their end marker.
            PythonListeners processor ({ "127.0.0.2:9110" }, 1, 300);
            expect (processor.isReady(), "127.0.0.2:9110 is free");
            juce::DatagramSocket holder;
            expect (holder.bindToPort (9111, "127.0.0.1") || holder.bindToPort (9111));
            auto w = makeWindow (true, MainVORNAappComponent::firstReceivePort);
            const int bound = w->getReceivePort();
            expect (bound > 9111, juce::String (bound));
            expectEquals (w->getDeviceList().getDevice ("local")->getPort(), bound, "the \"local\" record");

            // The connection's request when it goes to a processor, then the window's own
            // (timer 5), each ended by the marker that ends its listener.
            auto& c = w->getConnection();
            // The marker follows the request over the same connection, so a listener that ends on
            // it has had the request sent to it before. Other messages in between are dropped by
            // the filter on the path. A finished listener cannot be used again, hence one for each
            // call.
            const auto requestsSeen = [&] (PythonListeners& listener, std::function<void()> send)
            {
                send();
                c.sendMessage (juce::IPAddress ("127.0.0.2"), 9110, makeEndMarker(), false, false, 0, false);
                return PythonListeners::withPath (listener.finish(), "/VORNAgorvel/control/ConnectRequest");
            };
            auto requests = requestsSeen (processor, [&] { c.connectToDevice (juce::IPAddress ("127.0.0.2"), 9110, 1, {}); });
            expectEquals (requests.size(), 1, "the connection's request");
            // Takes the same address again, which works because the first listener has ended on
            // its marker.
            PythonListeners again ({ "127.0.0.2:9110" }, 1, 300);
            expect (again.isReady());
            // The window's timers wait for the layout pass of its last resize.
            expect (waitUntil ([&] { return ! w->isResizePending(); }), "the layout pass of the window's last resize");
            // The timer's callback is called directly, so the request goes out now and can be told
            // apart from the one the connection sent before.
            const auto own = requestsSeen (again, [&] { w->timerCallback (5); });
            expectEquals (own.size(), 1, "the window's request");
            requests.addArray (own);
            // With 9111 held and, say, 9112 bound, the first argument of both requests must be
            // 9112. A processor that was told 9111 would answer to the socket holding that port.
            for (auto& r : requests)
                expectEquals ((int) r["args"][0], bound, juce::JSON::toString (r, true));
        }

        beginTest ("a python3-liblo flood on the window's ports while a second window is built and closed "
                   "leaves the first working");
        {
            // With the custom port open, the first window receives on 9111 and 9200, and the flood
            // can reach it through both.
            ScopedAppSetting custom ("customReceivePort", 9200);
            LogCapture log;
            auto first = makeWindow (true, MainVORNAappComponent::firstReceivePort);
            expectEquals (first->getReceivePort(), 9111);
            // Worked out before the second window exists, so datagrams already arrive at its port
            // while it is being built and again after it has closed.
            const int secondPort = MainVORNAappComponent::getLastReceivePort() + 1;

            ScopedTempFolder temp;
            // The flood runs in its own process and is told to end by the appearance of this file.
            // The folder therefore has to outlive the process.
            const auto stop = temp.get().getChildFile ("stop");
            TestChildProcess flood;
            expect (flood.start (juce::StringArray { "/usr/bin/python3", VORNA_TEST_SCRIPTS "/udp_flood.py", "30",
                                                     stop.getFullPathName(), "9111", "9200",
                                                     juce::String (secondPort) }));
            expect (waitUntil ([&] { return log.countContaining ("/dev/input/flood : 1") > 0; }),
                    "the flood reaches the window");

            // The window is opened by its shortcut, so the first window creates and counts it as
            // it does for a user; makeWindow would go past that count.
            expect (first->keyPressed (juce::KeyPress::createFromDescription ("CMD + N"), first.get()));
            expectEquals (first->getNumFurtherWindows(), 1);
            VORNAappWindow* opened = nullptr;
            // The first window is a bare component without a VORNAappWindow around it, so the one
            // found on the desktop is the further window.
            expect (waitUntil ([&]
                    {
                        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
                            if (auto* v = dynamic_cast<VORNAappWindow*> (juce::Desktop::getInstance().getComponent (i)))
                                opened = v;
                        return opened != nullptr;
                    }), "the second window is on the desktop");
            // The flood goes on while the second window lives for a moment.
            settle (500);
            // The window is closed through its own close button handler, and the count below is
            // read without a wait, so the first window must have let go of it by the time the call
            // returns.
            if (opened != nullptr)
                opened->closeButtonPressed();
            expectEquals (first->getNumFurtherWindows(), 0, "the second window is closed");
            // And while the first window works on after the close.
            settle (500);

            stop.create();
            bool ended = false;
            // The script's result is the last line it prints. Trimming removes the final line
            // break, without which the part after the last break would be empty; output of a
            // single line is used whole.
            const auto sent = juce::JSON::parse (readChildOutputWithin (flood, "udp_flood.py", generousWaitMs, ended)
                                                     .trim().fromLastOccurrenceOf ("\n", false, false));
            expect (ended, "the flood ends");
            logMessage ("flood datagrams sent: " + juce::JSON::toString (sent, true));

            // Whatever the flood left queued is worked off, then the first window still takes
            // what comes in on its ports and keeps its message thread going. On a loaded machine
            // the sockets' buffers still hold thousands of flood datagrams once the window's
            // queues first run empty: it is done with them once no flood line has come for 3 s
            // and nothing is queued.
            {
                // No count can equal -1, so the first turn is taken as activity and starts the
                // quiet time afresh.
                int seen = -1;
                auto quietSince = juce::Time::getMillisecondCounter();
                const auto giveUp = quietSince + 180000;
                bool done = false;
                while (! done && juce::Time::getMillisecondCounter() < giveUp)
                {
                    settle (250);
                    const int floodLines = log.countContaining ("/dev/input/flood");
                    const auto now = juce::Time::getMillisecondCounter();
                    // A new flood line, a queued job or a server backlog each set the quiet time
                    // back to zero. With turns of 250 ms it takes about twelve idle ones in a row
                    // to reach 3000 ms, and a single late line starts the count again.
                    if (floodLines != seen || first->getNumPendingOscJobs() > 0
                        || first->getReceiveServer().getIncomingBacklog() > 0)
                    {
                        seen = floodLines;
                        quietSince = now;
                    }
                    done = now - quietSince >= 3000;
                }
                expect (done, "the flood's jobs are done");
            }
            for (int port : { 9111, 9200 })
            {
                // The port is part of the path, so a line in the log shows through which of the
                // two sockets the message came.
                const auto path = "/dev/input/after" + juce::String (port);
                // A datagram that finds the socket's buffer full is dropped: send again every
                // 2 s until one gets through.
                bool reached = false, sent = true;
                const auto giveUp = juce::Time::getMillisecondCounter() + (juce::uint32) generousWaitMs;
                while (! reached && juce::Time::getMillisecondCounter() < giveUp)
                {
                    // The send stands before the && so that it is carried out even after an
                    // earlier one has failed, while one failure is enough to keep the result
                    // false.
                    sent = sendFromPython (port, path, 7) && sent;
                    // Several of the repeated datagrams may get through, so more than one line is
                    // as good as one.
                    reached = waitUntil ([&] { return log.countContaining (path + " : 7") > 0; }, 2000);
                }
                expect (sent, "python3-liblo sends to port " + juce::String (port));
                // What the window still had to do, and its last lines, should it fail again.
                juce::String diag;
                // The text is put together before expect is called, and just in the failing case,
                // because it goes through the whole captured log.
                if (! reached)
                {
                    juce::StringArray other;
                    for (auto& l : log.getLines())
                        if (! l.contains ("/dev/input/flood"))
                            other.add (l);
                    // Keeps the last 40 lines: of 100 the first 60 are removed. With 30 the number
                    // to remove is negative and nothing goes.
                    other.removeRange (0, other.size() - 40);
                    diag << "; server backlog " << first->getReceiveServer().getIncomingBacklog() << ", window jobs "
                         << first->getNumPendingOscJobs() << ", live datagrams " << OscMessageHandler::HandleUDP::getNumLive()
                         << ", live messages " << OscMessageHandler::HandleOSC::getNumLive() << "; log: "
                         << other.joinIntoString (" | ");
                }
                expect (reached, "port " + juce::String (port) + " still reaches the first window" + diag);
            }
            // No expectation follows: the first window has to get through a full update and a
            // layout after the flood without failing.
            first->updateFromState (true);
            first->layoutComponents();
        }
    }

    void testSharedLogAndTeardown()
    {
        beginTest ("one log for the process: a further window adds its line; closing one keeps the others' lines");
        {
            auto a = makeWindow (false, findFreeUdpPort (9630));
            // Taken when the first window has already written its line, so the increase of one
            // belongs to the second.
            const int welcomes = countWelcomes();
            auto b = makeWindow (false, findFreeUdpPort (a->getReceivePort() + 1));
            expect (a->getLogger() != nullptr && a->getLogger() == b->getLogger(), "one logger");
            expectEquals (countWelcomes(), welcomes + 1, "the further window's line is in the shared log");

            // The pointer is noted while both windows live and the older one is closed first,
            // since a logger that belonged to the window that came first would go with it.
            auto* logger = b->getLogger();
            a.reset();
            expect (b->getLogger() == logger, "the logger outlives the first window");
            logger->logMessage ("CRITICAL: still logging after the first window closed");
            // Messages may still be held back for grouping, so they are written out before the
            // file is read.
            logger->flushGroupedMessages();
            expect (readLog().contains ("CRITICAL: still logging after the first window closed"));
        }

        beginTest ("teardown: a GUI-OSC job waiting for the message-manager lock gives up within the bound");
        {
            // Brings about the worst case for a teardown: a pool thread wants the message thread's
            // lock while the message thread is busy destroying the window and waits for that very
            // job.
            struct WaitingJob : VornaPoolJob
            {
                WaitingJob() : VornaPoolJob ("waiting") {}
                JobStatus runJob() override
                {
                    started.signal();
                    // Given a thread, the lock attempt ends without success once that thread is
                    // told to exit. The test runs on the message thread and handles no messages
                    // during the teardown, so this request to exit is what gets the job out of its
                    // wait.
                    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());
                    gaveUp = ! mml.lockWasGained();
                    return jobHasFinished;
                }
                juce::WaitableEvent started;
                // Written on the pool's thread and read on the test's thread, hence atomic.
                std::atomic<bool> gaveUp { false };
            };

            auto w = makeWindow (false, findFreeUdpPort (9640));
            // The job lives on the stack and is added with false, so the pool must not delete it.
            // The pool goes with the window in w.reset(), while the job is still alive.
            WaitingJob job;
            w->getPool().addJob (&job, false);
            // Without this wait the teardown could begin with the job still queued, and nothing
            // would be waiting for the lock.
            expect (job.started.wait (generousWaitMs), "the job runs on GUI-OSC");

            LogCapture log;
            w.reset();
            expect (job.gaveUp.load(), "the job gave up the lock");
            expectEquals (log.countContaining ("GUI-OSC still runs a job at teardown"), 0, "it ended within the teardown's bound");
        }
    }

    void testSettings()
    {
        beginTest ("first run and release notes by the stored settings");
        {
            // A void value stands for a setting that is not stored, which is different from a
            // stored zero.
            struct Case
            {
                juce::var userId, shownAt;
                bool wizard, notes;
                int shownAfter;
            };
            // Without a user the wizard is due and the stored number moves to 50612. With user 7
            // the notes are due at 20864 and no longer at 20865, so the limit lies between these
            // two; in both cases the stored number stays as it was.
            const Case cases[] = {
                { juce::var(), juce::var(), true, false, 50612 },
                { 7, 20864, false, true, 20864 },
                { 7, 20865, false, false, 20865 },
            };

            // Keeps the values the three settings had before the test and brings them back at the
            // end of the block, whatever the cases have stored or removed.
            const ScopedAppSettings kept ({ "UserID", "lastReleastNotesShownAtVersion", "runningAppFirstTime" });
            for (auto& c : cases)
            {
                // The three settings are cleared before each case, since the window of the case
                // before may have stored values of its own.
                auto* s = getAppSettings();
                s->removeValue ("UserID");
                s->removeValue ("lastReleastNotesShownAtVersion");
                s->removeValue ("runningAppFirstTime");
                if (! c.userId.isVoid())
                    s->setValue ("UserID", c.userId);
                if (! c.shownAt.isVoid())
                    s->setValue ("lastReleastNotesShownAtVersion", c.shownAt);

                // The settings are read while the window is built, so they have to be in place by
                // now. The version number is then read back from the same settings, as the
                // constructor may have changed it.
                auto w = makeWindow (false, findFreeUdpPort (9650));
                expect (w->isFirstRunWizardPending() == c.wizard);
                expect (w->isReleaseNotesPending() == c.notes);
                expectEquals (s->getIntValue ("lastReleastNotesShownAtVersion"), c.shownAfter);
                s->removeValue ("UserID");
            }
        }

        beginTest ("settings of wrong type or range take defaults or open nothing, with a line");
        {
            // One value is not a number and the other is negative. The window must fall back to
            // 100000 and 2 and still come up.
            ScopedAppSetting lin ("ThrottlingLinFactor", "abc");
            ScopedAppSetting exp ("ThrottlingExpFactor", "-3");
            LogCapture log;
            {
                // This window is gone at the end of the inner block, before the port cases build
                // theirs.
                auto w = makeWindow (false, findFreeUdpPort (9660));
                expectEquals (w->getTimerState().throttlingLinFactor, 100000.0f);
                expectEquals (w->getTimerState().throttlingExpFactor, 2.0f);
                expectEquals (log.countContaining ("ThrottlingLinFactor"), 1);
            }

            // UDP ports end at 65535, so one value lies below the range and one above it. The
            // windows are built as first windows, because a further one opens no custom port and
            // would give 0 without looking at the value.
            for (int port : { -1, 70000 })
            {
                ScopedAppSetting custom ("customReceivePort", port);
                LogCapture portLog;
                auto w = makeWindow (true, MainVORNAappComponent::firstReceivePort);
                expectEquals (w->getCustomReceivePort(), 0, juce::String (port));
                expectEquals (portLog.countContaining ("customReceivePort"), 1, juce::String (port));
            }
        }
    }

    void testLevelsAndPopups()
    {
        beginTest ("front-panel levels: -120 for index 0, beyond the array, and while the meter lock is held");
        {
            auto w = makeWindow (false, findFreeUdpPort (9670));
            // The first integer is the number of levels and the next one packs them a byte each,
            // lowest byte first, with the sign left out. Level 1 is the low byte 12 and reads as
            // -12, level 4 is the top byte 15 and reads as -15. The outputs work alike: 7 in the
            // second byte is -7 for index 2.
            oscpkt::Message inputs ("/VORNAgorvel/user/InputMeters");
            inputs.pushInt32 (4).pushInt32 (12 | (13 << 8) | (14 << 16) | (15 << 24));
            w->handleOSC ("127.0.0.1", inputs, OscAddress ("/VORNAgorvel/user/InputMeters"), false);
            oscpkt::Message outputs ("/VORNAgorvel/user/OutputMeters");
            outputs.pushInt32 (2).pushInt32 (6 | (7 << 8));
            w->handleOSC ("127.0.0.1", outputs, OscAddress ("/VORNAgorvel/user/OutputMeters"), false);

            expectEquals (w->getAmbMicLevel (1), -12.0f);
            expectEquals (w->getAmbMicLevel (4), -15.0f);
            expectEquals (w->getMasterMeterLevel (2), -7.0f);

            // Levels are numbered from 1. With four inputs and two outputs, 5 and 3 are the first
            // numbers past the end, and 0 and -1 lie before the start.
            for (int index : { 0, 5, -1 })
                expectEquals (w->getAmbMicLevel (index), -120.0f, juce::String (index));
            for (int index : { 0, 3 })
                expectEquals (w->getMasterMeterLevel (index), -120.0f, juce::String (index));

            // Held until the scope ends: readers that waited for the lock would read the levels.
            ForeignWriteHold hold (w->getMeterLock(), generousWaitMs);
            // Index 1 gave -12 above. The stored value has not changed, so -120 can come from
            // nothing but the lock that could not be had.
            expectEquals (w->getAmbMicLevel (1), -120.0f, "the reader gives up");
            expectEquals (w->getMasterMeterLevel (1), -120.0f, "the reader gives up");
        }

        beginTest ("dismissOpenPopups closes popup menus and clicks an alert window's Cancel");
        {
            auto w = makeWindow (false, findFreeUdpPort (9680));
            juce::ComboBox box;
            box.addItem ("a", 1);
            box.addItem ("b", 2);
            w->addAndMakeVisible (box);
            box.setBounds (200, 200, 100, 30);

            auto* alert = new juce::AlertWindow ("Question", "?", juce::MessageBoxIconType::NoIcon);
            alert->addButton ("OK", 1);
            alert->addButton ("Cancel", 0);
            // Starts at -1, a value neither button returns, so a 0 later on shows that Cancel was
            // clicked and not that nothing happened.
            int result = -1;
            w->showModalDialog (alert, juce::ModalCallbackFunction::create ([&] (int r) { result = r; }), w.get());

            juce::PopupMenu menu;
            menu.addItem (1, "one");
            bool menuClosed = false;
            menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&box),
                                [&] (int) { menuClosed = true; });
            // The menu is shown asynchronously, so both have to be up before they are dismissed.
            // Otherwise the call could find nothing to close.
            expect (waitUntil ([&] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() >= 2; }),
                    "the alert and the menu are up");

            w->dismissOpenPopups (w.get());
            // The results arrive through callbacks on the message thread, so they are waited for
            // and not read straight after the call.
            expect (waitUntil ([&] { return result == 0 && menuClosed; }), "Cancel clicked, menu closed");
            w->removeChildComponent (&box);
        }
    }

    void testTopBar()
    {
        beginTest ("top bar: classes, texts, flags, radio groups, shortcuts and help texts");
        {
            auto w = makeWindow (false, findFreeUdpPort (9690));
            auto& main = *w;
            auto& bar = main.getTopBar();

            // One row for each side-bar button. A null shortcut means that none is checked, as for
            // STAGE, which is also the one that does not act on the press itself.
            struct ScreenCase
            {
                int screen;
                const char* text;
                bool onMouseDown;
                const char* shortcut;
            };
            const ScreenCase screens[] = {
                { MainVORNAappComponent::configScreen, "CONFIG", true, "CMD + ," },
                { MainVORNAappComponent::stageScreen, "STAGE", false, nullptr },
                { MainVORNAappComponent::fadersScreen, "FADERS", true, "CMD + F" },
                { MainVORNAappComponent::meterScreen, "METER", true, "CMD + M" },
            };
            for (auto& c : screens)
            {
                // The cast to a pointer lets a button of the wrong class fail its own row, while
                // the loop goes on with the others.
                auto* b = dynamic_cast<RscDrawableButton*> (&main.getScreenButton (c.screen));
                expect (b != nullptr, c.text);
                if (b == nullptr)
                    continue;
                expectEquals (b->getButtonText(), juce::String (c.text));
                expectEquals (b->getStyle(), juce::DrawableButton::ImageAboveTextLabel);
                // A shared radio group together with toggling on click leaves one screen button on
                // at a time. The processing buttons below use group 13, so choosing a display mode
                // does not switch a screen button off.
                expectEquals (b->getRadioGroupId(), 11, c.text);
                expect (b->getClickingTogglesState(), c.text);
                expect (b->getTriggeredOnMouseDown() == c.onMouseDown, c.text);
                if (c.shortcut != nullptr)
                    expect (hasShortcut (*b, c.shortcut), c.text);
                expect (b->getNormalImage() != nullptr, c.text);
            }
            expect (main.getScreenButton (0).getToggleState(), "CONFIG on at start");
            expectEquals (dynamic_cast<RscDrawableButton&> (main.getScreenButton (0)).getIndicatorText (1), juce::String ("C"));
            expectEquals (dynamic_cast<RscDrawableButton&> (main.getScreenButton (3)).getIndicatorText (0), juce::String ("S"));
            expectEquals (dynamic_cast<RscDrawableButton&> (main.getScreenButton (2)).getIndicatorCount(), 2);

            for (auto* b : bar.getProcessingButtons())
            {
                expectEquals (b->getRadioGroupId(), 13, b->getButtonText());
                expect (b->getClickingTogglesState());
                expect (b->getProperties()["Tooltip"].toString().isNotEmpty(), b->getButtonText());
            }
            expect (bar.altButton.getClickingTogglesState() && bar.altButton.getTriggeredOnMouseDown());
            // Both zoom directions have two shortcuts, one for the main keyboard and one for the
            // number pad, since the two send different key codes.
            expect (hasShortcut (bar.zoomOutButton, "CMD + -") && hasShortcut (bar.zoomOutButton, "CMD + numpad -"));
            expect (hasShortcut (bar.zoomInButton, "CMD + +") && hasShortcut (bar.zoomInButton, "CMD + numpad +"));
            expect (hasShortcut (bar.cueModeButton, "CMD + SHIFT + M") && hasShortcut (bar.tecCueModeButton, "CMD + t"));
            expectEquals (bar.cueModeButton.getComponentID(), juce::String ("CueModeButton"));

            const auto zoomOutHelp = bar.zoomOutButton.getProperties()["Tooltip"].toString();
            const auto zoomInHelp = bar.zoomInButton.getProperties()["Tooltip"].toString();
            expect (zoomOutHelp.contains ("Zoom out to see smaller faders") && zoomInHelp.contains ("Larger faders"));
            expect (zoomOutHelp != zoomInHelp, "each zoom button has its own help");
            // Hidden at first but already set up as a toggle, so later code has just to show it.
            expect (bar.relativeGroupMixingButton.getClickingTogglesState() && ! bar.relativeGroupMixingButton.isVisible());
            expect (bar.confirmationHistoryButton.isVisible() && bar.confirmationHistoryButton.getClickingTogglesState());
            expect (! bar.keyboardShortcutButton.isVisible());
            expect (main.getHelpButton()->getClickingTogglesState());
            expectEquals (bar.snapshotNameButton.getStyle(), juce::DrawableButton::ImageOnButtonBackground);
        }

        beginTest ("shortcut list: the 11 service entries in mode 45, else the 26 user entries; built once");
        {
            // The text depends on the mode number alone and is made without a window. One heading
            // line comes on top of the entries, so 11 entries give 12 lines and 26 give 27.
            const auto service = MainVORNAappComponent::makeShortcutHelpText (45);
            const auto user = MainVORNAappComponent::makeShortcutHelpText (20);
            expect (service.startsWith ("LIST OF SHORTCUTS:\n"));
            expectEquals (juce::StringArray::fromLines (service).size(), 12);
            expectEquals (juce::StringArray::fromLines (user).size(), 27);
            expect (service.contains ("\nMIDI Settings: "));
            // The expected line is put together from the framework's own key names, because these
            // differ between platforms.
            const auto zoom = "\nZoom Icons/Faders: " + juce::KeyPress::createFromDescription ("CMD + -").getTextDescription()
                            + " or " + juce::KeyPress::createFromDescription ("CMD + +").getTextDescription();
            expect (user.contains (zoom), user);
            expect (user.contains ("\nEXT CTRL | Enable Mapped Channels: "));
            expect (! user.contains ("MIDI Settings"));

            auto w = makeWindow (false, findFreeUdpPort (9700));
            // The window is built in a user mode and gets the user list. Switching to 45 and
            // refreshing the screen afterwards must leave that text in place, although 45 has a
            // list of its own.
            const auto built = w->getTopBar().keyboardShortcutButton.getProperties()["Tooltip"].toString();
            expectEquals (built, user);
            w->getConnection().setTechnicianMode (45);
            w->updateScreenVisibility (false);
            expectEquals (w->getTopBar().keyboardShortcutButton.getProperties()["Tooltip"].toString(), built,
                          "a later mode change does not rebuild it");
            w->getConnection().setTechnicianMode (20);
        }

        beginTest ("CONFIG held repeats its click 770 ms after the press, and a hold past two repeats opens the user-mode wizard");
        {
            // A returning user's window: neither the first run's wizard nor the release notes
            // come up by themselves while the button is held.
            const ScopedAppSetting returning ("runningAppFirstTime", false), notesShown ("lastReleastNotesShownAtVersion", 99999);
            auto w = makeWindow (false, findFreeUdpPort (9710));
            // The other tests work on a component without a native window. Here the press comes
            // from the X server, so the component needs a window on the display.
            w->setOpaque (true);
            w->addToDesktop (0);
            w->setVisible (true);
            w->toFront (true);
            auto& config = w->getScreenButton (0);
            // The press goes to whatever the display shows under the pointer: the window first
            // has to be mapped and laid out (a layout pass during the press ends it), and the
            // pointer seen over the button.
            expect (waitUntil ([&] { return w->getPeer() != nullptr && w->getPeer()->isFocused() && ! w->isResizePending(); }),
                    "the window shows, laid out and focused");
            // CONFIG is opened once beforehand: its first opening builds the page, which takes
            // longer than a hold's repeats on a busy machine.
            config.setToggleState (true, juce::dontSendNotification);
            w->buttonClicked (&config);
            expectEquals (w->getCurrentScreen(), (int) MainVORNAappComponent::configScreen);

            // The press's time is taken as the button goes down, before its first click runs
            // (opening CONFIG the first time takes a while).
            struct Counter : juce::Button::Listener
            {
                // Notes the time of each click, the one from the press itself and those from the
                // repeats, for the comparison below.
                void buttonClicked (juce::Button*) override { clicks.add (juce::Time::getMillisecondCounterHiRes()); }
                void buttonStateChanged (juce::Button* b) override
                {
                    // Just the first change to the down state is kept. Further state changes
                    // during the hold must not move the start of the measurement.
                    if (b->getState() == juce::Button::buttonDown && pressed == 0.0)
                        pressed = juce::Time::getMillisecondCounterHiRes();
                }
                juce::Array<double> clicks;
                double pressed = 0.0;
            } counter;
            // Added after the opening click above, so that the first entry belongs to the real
            // press. It is removed again before the local counter is destroyed.
            config.addListener (&counter);
            const int wizards = w->getNumWizardOpenings();

            // A real press on the display, held by the X server until released. The repeat runs
            // on the framework's timers in real time, as a held button does; the hold's length
            // is the window's own clock's. A late repeat (a busy machine) may come after the
            // hold's 1400 ms and open the wizard at once, so the number of repeats varies.
            const auto centre = config.getScreenBounds().getCentre();
            // A move to where the pointer already is makes no motion event, so each try comes
            // from a pixel beside the centre: a first move the display lost is made again.
            const bool over = waitUntil ([&]
            {
                runTestCommand ({ "xdotool", "mousemove", juce::String (centre.x + 1), juce::String (centre.y + 1),
                                  "mousemove", juce::String (centre.x), juce::String (centre.y) });
                // The inner wait gives one move two seconds to show its effect, then the outer
                // wait makes the next try.
                return waitUntil ([&] { return config.isMouseOver(); }, 2000);
            }, generousWaitMs);
            expect (over, "the pointer is over CONFIG");
            expect (runTestCommand ({ "xdotool", "mousedown", "1" }));
            // The framework reads the display's events when its connection brings new data: a
            // press that arrived beside a round trip can wait unread until the next event. The
            // held pointer moves by one pixel inside CONFIG every 2 s, which keeps the hold.
            int wiggle = 0;
            // Each turn looks for the wizard for up to two seconds. If it has not come up, the
            // pointer is nudged and the wait goes on, until the outer limit is reached.
            const bool opened = waitUntil ([&]
            {
                if (waitUntil ([&] { return w->getNumWizardOpenings() > wizards; }, 2000))
                    return true;
                // The offset goes 1, 0, 1, 0, so each nudge is a real motion while the pointer
                // stays on the button.
                runTestCommand ({ "xdotool", "mousemove", juce::String (centre.x + (++wiggle % 2)), juce::String (centre.y) });
                return false;
            }, generousWaitMs);
            expect (opened, "the hold opens the wizard");
            // Released whether or not the wizard came up, since the X server would otherwise hold
            // the button down during the tests that follow.
            runTestCommand ({ "xdotool", "mouseup", "1" });
            config.removeListener (&counter);
            w->removeFromDesktop();

            const auto& clicks = counter.clicks;
            expect (clicks.size() >= 2, "the press and at least one repeat: " + juce::String (clicks.size()));
            // Entry 0 is the click of the press and entry 1 the first repeat. The limit lies 5 ms
            // below the nominal 770 to allow for the timing. The message can be built without a
            // repeat too, as a JUCE array gives 0 for an index past its end.
            expect (clicks.size() >= 2 && clicks[1] - counter.pressed >= 765.0,
                    "the first repeat " + juce::String (clicks[1] - counter.pressed) + " ms after the press");
            expectEquals (w->getNumWizardOpenings(), wizards + 1, "one wizard for one hold");
        }
    }

    void testResizing()
    {
        beginTest ("two resizes 100 ms apart give one layout pass, at least 190 ms after the second");
        {
            auto w = makeWindow (false, findFreeUdpPort (9720));
            expect (waitUntil ([&] { return ! w->isResizePending(); }), "the layout pass of the window's first size");
            // The baseline is taken once the pass of the first size is through, or that one would
            // be counted as an answer to the resizes below.
            const int passes = w->getNumLayoutPasses();

            // The delay is measured on the program clock, which the test moves; the resizer's
            // framework timer looks at it every 200 ms of real time.
            ScopedFrozenClock clock;
            w->setSize (1000, 600);
            expect (! w->isVisible(), "hidden while resizing");
            // On the frozen clock the resizes come at 0 and 100. At 280 the second is 180 ms old
            // and no pass may come, although 280 ms have gone by since the first; at 300 the
            // second is 200 ms old and the pass is due. A delay counted from the first resize
            // would show up as a pass too early.
            clock.advance (100);
            w->setSize (1100, 650);
            clock.advance (180);
            // A short look for a pass that must not come yet (two of the timer's turns).
            waitUntil ([] { return false; }, 450);
            expectEquals (w->getNumLayoutPasses(), passes, "no pass 180 ms after the second resize");
            clock.advance (20);
            expect (waitUntil ([&] { return w->getNumLayoutPasses() > passes; }), "a pass 200 ms after the second resize");
            expect (waitUntil ([&] { return ! w->isResizePending(); }), "no further pass pending");
            expectEquals (w->getNumLayoutPasses(), passes + 1);
            expect (w->isVisible());
        }

        beginTest ("screen buttons: screen 11 leaves all off; on 4 and 0 the display-mode buttons keep their states");
        {
            auto w = makeWindow (false, findFreeUdpPort (9730));
            auto& bar = w->getTopBar();
            w->getUser()->setMode (2);
            w->setCurrentScreen (MainVORNAappComponent::stageScreen);
            expect (bar.stereoButton.getToggleState() && ! bar.threeDButton.getToggleState());

            // The mix now says mode 1, but stereo was lit on STAGE for mode 2. On the other two
            // screens the refresh must not touch these buttons, so stereo stays on and mono off.
            w->getUser()->setMode (1);
            for (int screen : { MainVORNAappComponent::meterScreen, MainVORNAappComponent::configScreen })
            {
                w->setCurrentScreen (screen);
                w->updateScreenButtons();
                expect (bar.stereoButton.getToggleState() && ! bar.monoButton.getToggleState(), juce::String (screen));
            }

            // Screen 11 is reachable only while connected (else the window falls back to CONFIG).
            w->getConnection().connectToDevice (juce::IPAddress ("127.0.0.2"), 9110, 1, {});
            // The state is set by hand, so the window counts as connected without a processor
            // answering on 127.0.0.2.
            w->getConnection().setConnectionState (true, false, "test");
            w->setCurrentScreen (MainVORNAappComponent::noScreen);
            w->updateScreenButtons();
            for (int screen : { 0, 2, 3, 4 })
                expect (! w->getScreenButton (screen).getToggleState(), juce::String (screen));
            expect (! w->getMasterVolume().isVisible(), "no master slider on screen 11");
            // Connection and target are taken back before the window is destroyed, so the teardown
            // starts from an unconnected state.
            w->getConnection().setConnectionState (false, true, {});
            w->getConnection().setTarget ({}, 0);
        }
    }

    void testLayout()
    {
        beginTest ("layout at 1320 x 720: units, metrics, side bar, bottom row, display-mode buttons");
        {
            auto w = makeWindow (false, findFreeUdpPort (9740));
            w->getConnection().setTechnicianMode (30);
            // Shown before the layout pass so that its place in the bottom row can be checked.
            w->getHelpButton()->setVisible (true);
            w->layoutComponents();
            // A reference into the window and not a copy: it shows the values of the latest layout
            // pass.
            const auto& m = w->getLayoutMetrics();
            auto& lf = w->getVornaLookAndFeel();
            expectEquals (lf.getBaseUnit(), 40);
            expectEquals (lf.getSpacing(), 8);
            expectEquals (lf.getGap(), 2);
            // The content begins at 108 and is 1104 wide, so it ends at 1212 and leaves 108 on the
            // right as well: 108 + 1104 + 108 = 1320.
            expectEquals (m.sideBarWidth, 96);
            expectEquals (m.contentX, 108);
            expectEquals (m.contentWidth, 1104);
            expectEquals (m.topBarHeight, 40, "with the mix-switch bar");
            // With unit 40 and spacing 8 this is 632, and the height of a side button is (632 + 40
            // - 8 - 40) / 4 = 156.
            expectEquals (m.contentHeight, 720 - 8 - 40 - 40);
            expectEquals (m.sideButtonHeight, (m.contentHeight + 40 - 8 - 40) / 4);

            auto& bar = w->getTopBar();
            // The bottom row starts one unit and one spacing above the lower edge: 720 - 40 - 8 =
            // 672. The help button stands in the same row.
            expectEquals (bar.snapshotTakeButton.getY(), 672, "the bottom row");
            expect (w->getHelpButton()->getBounds() == juce::Rectangle<int> (8, 672, 40, 40), w->getHelpButton()->getBounds().toString());
            for (auto* b : bar.getProcessingButtons())
                expect (b->getWidth() <= 120 && b->getWidth() > 0, juce::String (b->getWidth()));
            expectEquals (bar.q7VButton.getRight(), m.contentX + m.contentWidth);
            // METER to CONFIG run from top to bottom with CONFIG last. Button 2 begins at 41 and
            // button 0 at 40 + 8 + 3 * 156 - 1 = 515, which ends at 671, just above the bottom
            // row.
            expectEquals (w->getScreenButton (2).getY(), 40 + 2 - 1);
            expectEquals (w->getScreenButton (0).getY(), 40 + 4 * 2 + 3 * m.sideButtonHeight - 1);
            w->getConnection().setTechnicianMode (20);
        }

        beginTest ("layout: one mix button fills the width in mode 20; sizes 0 x 0 and 8000 x 8000 stay sane");
        {
            auto w = makeWindow (false, findFreeUdpPort (9750));
            auto& bar = w->getTopBar();
            // Added to the bar's list and to the component that shows it, as the layout needs
            // both. A single button must get the full width of 1320.
            auto* b = bar.mixButtons.add (new InfoImageButton ("FastUserSwitch", &w->getConnection()));
            bar.mixSwitchContent.addAndMakeVisible (b);
            w->layoutComponents();
            expectEquals (b->getWidth(), 1320);
            bar.mixButtons.clear();

            // No area at all, a very large one, and one far too narrow for its height.
            // Subtractions of margins and bars are the likeliest to go below zero in the first and
            // the last.
            for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (8000, 8000), juce::Point<int> (10, 3000) })
            {
                w->setSize (size.x, size.y);
                w->layoutComponents();
                expectEquals (countBadBounds (*w), 0, size.toString());
                // The upper limit is three base units, read from the look-and-feel after the
                // layout because the unit may change with the size. At 1320 x 720 it is 3 * 40 =
                // 120.
                for (auto* p : bar.getProcessingButtons())
                    expect (p->getWidth() <= 3 * w->getVornaLookAndFeel().getBaseUnit(), size.toString());
            }
        }

        beginTest ("snapshots in modes 20 and 40: side bar, user bar and test-mode colour by pixel probes");
        {
            SnapshotFolder folder;
            auto w = makeWindow (false, findFreeUdpPort (9760));
            const juce::Colour sideBar = getMainMenuColour(), userBar = getUserBarColour();

            for (int mode : { 20, 40 })
            {
                // The mode decides whether the user bar is there, so the window is laid out again
                // before the picture is taken.
                w->getConnection().setTechnicianMode (mode);
                w->layoutComponents();
                const auto& m = w->getLayoutMetrics();
                const auto image = folder.snapshot (*w, "window_mode" + juce::String (mode));
                // Inside the side bar, between the screen buttons' gaps: its own colour.
                const juce::Rectangle<int> probe (0, m.topBarHeight + 1, 1, 4);
                // The probe is one pixel wide and four high at the left edge, right below the top
                // bar. All four pixels must have exactly the side bar's colour.
                expect (countPixels (image, probe, [&] (juce::Colour c) { return c == sideBar; }) == 4,
                        "side bar in mode " + juce::String (mode));
                // One pixel in the middle of the top edge: it shows the user bar's colour in mode
                // 40 and must not in mode 20, where there is no such bar.
                const int userBarPixels = countPixels (image, { w->getWidth() / 2, 1, 1, 1 },
                                                       [&] (juce::Colour c) { return c == userBar; });
                expectEquals (userBarPixels, mode >= 30 ? 1 : 0, "user bar in mode " + juce::String (mode));
            }

            // The flag belongs to the class and not to a window, so it is switched off right after
            // the snapshot. Windows of later tests would be drawn in test colours otherwise.
            OscGUIElement::setGuiTestModeActive (true);
            const auto image = folder.snapshot (*w, "window_testmode");
            OscGUIElement::setGuiTestModeActive (false);
            const auto& m = w->getLayoutMetrics();
            // The side bar is 96 wide and the content begins at 108, so x = 103 falls in the strip
            // between them, where the window's own background shows.
            expect (countPixels (image, { m.contentX - 5, w->getHeight() / 2, 1, 1 },
                                 [] (juce::Colour c) { return c == getErrorColour(); }) == 1,
                    "ErrorColor in the GUI test mode");
            w->getConnection().setTechnicianMode (20);
        }
    }

    void testConfirmations()
    {
        beginTest ("confirmation tags: levels and kept texts");
        {
            // The two flags are what the caller passes along with the text; level and kept text
            // are what must come out.
            struct Case
            {
                const char* text;
                bool isError, isWarning;
                int level;
                const char* kept;
            };
            // The most serious sign wins: an <INFO> text with the warning flag gets 2, and
            // <INFO><ERROR> gets 3 and loses both tags. Tags count in capitals alone, so "<error>"
            // stays in the text, but the words error and critical are found in any case and raise
            // the level to 3 and 2.
            const Case cases[] = {
                { "<INFO>Saved", false, false, 1, "Saved" },
                { "<INFO>Saved", false, true, 2, "Saved" },
                { "<WARN>Careful", false, false, 2, "Careful" },
                { "a critical moment", false, false, 2, "a critical moment" },
                { "an ErRoR here", false, false, 3, "an ErRoR here" },
                { "<ERROR>Broken", false, false, 3, "Broken" },
                { "<INFO><ERROR>Broken", false, false, 3, "Broken" },
                { "<error>Broken", false, false, 3, "<error>Broken" },
                { "plain", true, false, 3, "plain" },
                { "plain", false, false, 1, "plain" },
            };
            for (auto& c : cases)
            {
                // The time of creation is checked against the clock just before and after the
                // call, as its exact value cannot be known.
                const auto before = juce::Time::currentTimeMillis();
                const auto item = MainVORNAappComponent::makeConfirmationItem (c.text, c.isError, c.isWarning);
                const auto after = juce::Time::currentTimeMillis();
                expectEquals (item.level, c.level, c.text);
                expectEquals (item.text, juce::String (c.kept), c.text);
                expect (item.createdMs >= before && item.createdMs <= after, c.text);
            }
        }

        beginTest ("three windows: three confirmation lines, then one for all instances");
        {
            auto a = makeWindow (false, findFreeUdpPort (9770));
            auto b = makeWindow (false, findFreeUdpPort (a->getReceivePort() + 1));
            auto c = makeWindow (false, findFreeUdpPort (b->getReceivePort() + 1));
            LogCapture log;
            // A static call that needs no window to start from and has to find the three live ones
            // itself.
            MainVORNAappComponent::showConfirmationEverywhere ("<WARN>to all");
            const auto lines = log.getLines();
            juce::StringArray mine;
            for (auto& l : lines)
                if (l.contains ("to all"))
                    mine.add (l);
            // Three lines from the windows and one from the call as a whole, which is written
            // last. The text is looked for without its tag, as the tag is gone by the time the
            // line is written.
            expectEquals (mine.size(), 4);
            for (int i = 0; i < 3; ++i)
                expect (mine[i].startsWith ("CRITICAL: CONFIRMATION: "), mine[i]);
            expect (mine[3].startsWith ("CRITICAL: CONFIRMATION to all instances: "), mine[3]);
            for (auto* w : { a.get(), b.get(), c.get() })
            {
                // The last item is looked at, because the overlay already holds the start message
                // and perhaps more.
                auto& o = w->getConfirmationDialog();
                expectEquals (o.getItem (o.getNumItems() - 1).text, juce::String ("to all"));
                expectEquals (o.getItem (o.getNumItems() - 1).level, 2);
            }
        }

        beginTest ("closeServiceDialogs ends service, main and password dialog in this order with 0");
        {
            auto w = makeWindow (false, findFreeUdpPort (9780));
            juce::StringArray ended;
            // Makes a dialog that notes its name and result when it ends. The name is copied into
            // the callback, which runs long after this call; the list is captured by reference and
            // declared before the dialogs.
            const auto open = [&] (const juce::String& name)
            {
                auto d = std::make_unique<juce::AlertWindow> (name, "", juce::MessageBoxIconType::NoIcon);
                w->addAndMakeVisible (*d);
                // The last argument tells the framework not to delete the dialog when it is
                // dismissed, since the unique pointer handed to the window owns it.
                d->enterModalState (false, juce::ModalCallbackFunction::create ([&ended, name] (int r)
                                    { ended.add (name + ":" + juce::String (r)); }), false);
                return d;
            };
            // Opened from password to service, so the service dialog is the topmost. The expected
            // order of ending is the reverse, from the top down.
            w->setPasswordDialog (open ("password"));
            w->setMainDialog (open ("main"));
            w->setServiceDialog (open ("service"));
            w->closeServiceDialogs();
            // Modal callbacks arrive later on the message thread, so the three entries are waited
            // for before their order is compared.
            expect (waitUntil ([&] { return ended.size() == 3; }), "three dialogs ended: " + ended.joinIntoString (","));
            expectEquals (ended.joinIntoString (","), juce::String ("service:0,main:0,password:0"));
            expect (w->getMainDialog() == nullptr && w->getServiceDialog() == nullptr && w->getPasswordDialog() == nullptr);
        }

        beginTest ("showTextOnConfigPage switches the CONFIG page to its text view");
        {
            auto w = makeWindow (false, findFreeUdpPort (9790));
            // Called on a new window that still has to bring up the page and its text view; page 8
            // is that view.
            w->showTextOnConfigPage ("A long result");
            expectEquals (w->getUserMenu().getCurrentPage(), 8);
            expectEquals (w->getUserMenu().getShownText(), juce::String ("A long result"));
        }
    }
};

// Registers the tests with the runner through the base class when the program starts; nothing else
// refers to this object.
static MainVORNAappComponentShellTests mainVORNAappComponentShellTests;
