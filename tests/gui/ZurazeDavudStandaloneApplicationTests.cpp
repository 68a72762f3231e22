// The application object: its command line, its slots, the first window with the engine
// behind it (size, "Bounds", delayed layout, help-mode clicks, the offline editor on
// request), a second launch, further windows, links, and the built-in test report.

#include "IpConnectTestSupport.h"
#include "GuiTestSupport.h"
#include "model/RscUser.h"
#include "model/RscUserList.h"
#include "gui/app/BuiltInUnitTests.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/app/OpenedLinks.h"
#include "gui/app/StandaloneFilterWindow.h"
#include "gui/app/ZurazeDavudStandaloneApplication.h"
#include "gui/status/StatusScreen.h"
#include "gui/app/ConfirmationDialogComponent.h"
#include "gui/app/platform/SingleInstance.h"
#include "engine/BinauralMonitor.h"
#include "messaging/AppSettings.h"
#include "messaging/DataFolders.h"

namespace
{
    // The callback is empty because only the return value matters. The first-window test relies on
    // it twice: it must be false before initialise and false again after shutdown.
    bool hasEngine()
    {
        return BinauralMonitor::withExistingInstance ([] (BinauralMonitor&) {});
    }

    // Runs a child process to its end, keeping the message loop running meanwhile.
    juce::String runToEnd (const juce::StringArray& command, int& exitCode, int timeoutMs = 60000)
    {
        // exitCode is -1 both when the child can't be started and when it is still running at the
        // timeout, so a caller that expects 0 also proves that the child started and ended in
        // time.
        TestChildProcess child;
        exitCode = -1;
        if (! child.start (command))
            return {};

        bool ended = false;
        const auto output = readChildOutputWithin (child, command[0], timeoutMs, ended);
        exitCode = ended ? (int) child.getExitCode() : -1;
        return output;
    }

    void sendMessageDatagram (int port, const oscpkt::Message& message)
    {
        // The serialised bytes stay in a local so that the pointer given to write remains valid
        // for the whole call.
        const auto bytes = message.serialise();
        juce::DatagramSocket socket (false);
        socket.write ("127.0.0.1", port, bytes.data(), (int) bytes.size());
    }

    // The juce::UnitTest constructor adds the object to the global list of tests and the
    // destructor takes it off again, so this one is in that list only while the report test holds
    // it as a local.
    struct FailingTest : juce::UnitTest
    {
        FailingTest() : juce::UnitTest ("A test that fails", "never-registered") {}
        void runTest() override
        {
            beginTest ("fails");
            // One unconditional failure per run, which is the number the report's "failures"
            // attribute is checked against.
            expect (false, "on purpose");
        }
    };

    // Answers the window's OK/Cancel questions in the test's place.
    struct ScopedAnswers
    {
        // The handler is static and captures this, so the object must stay in place until its
        // destructor clears the handler. The destructor sets an empty function and does not bring
        // back an earlier handler, so two of these must not be nested. The answer is given inside
        // the call that asks, so no dialog has to be worked.
        explicit ScopedAnswers (bool ok)
        {
            MainVORNAappComponent::setConfirmationQuestionForTesting (
                [this, ok] (const juce::String& title, const juce::String& message, std::function<void (bool)> answer)
                {
                    questions.add (title + ": " + message);
                    answer (ok);
                });
        }

        ~ScopedAnswers() { MainVORNAappComponent::setConfirmationQuestionForTesting ({}); }

        // Each entry is "title: message" in the order asked. Tests use the count to prove that a
        // question was or was not put, and the text to check what the user would have read.
        juce::StringArray questions;
    };
}

// The blocks of runTest run from top to bottom on the message thread, which the dispatch loop
// inside them needs. They share process-wide state, namely the settings, the help flag, the
// confirmation handler and the engine instance, so a block that changes one of these has to put it
// back before the next begins.
class ZurazeDavudStandaloneApplicationTests : public juce::UnitTest
{
public:
    ZurazeDavudStandaloneApplicationTests() : juce::UnitTest ("ZurazeDavudStandaloneApplication", "gui") {}

    void runTest() override
    {
        using App = ZurazeDavudStandaloneApplication;

        beginTest ("the command line: words at blanks, line feeds, carriage returns and tabs, quoted stretches kept");
        {
            // The words are written joined by "|", so one string checks their number, order and
            // quotes. "a\nb\rc\td  e" must give a|b|c|d|e: the two blanks before e make no empty
            // word. Quotes stay part of a word, so "UNITTESTS" in quotes is a different word from
            // the bare one and the mode stays normal. The two test words count in either order,
            // but only in capitals, and ASSERTONFAILURE alone starts nothing.
            struct Case { const char* line; const char* words; App::StartMode mode; };
            const Case cases[] = {
                { "UNITTESTS", "UNITTESTS", App::StartMode::unitTests },
                { "UNITTESTS ASSERTONFAILURE", "UNITTESTS|ASSERTONFAILURE", App::StartMode::unitTestsAssertingOnFailure },
                { "ASSERTONFAILURE\tUNITTESTS", "ASSERTONFAILURE|UNITTESTS", App::StartMode::unitTestsAssertingOnFailure },
                { "unittests", "unittests", App::StartMode::normal },
                { "\"UNITTESTS\"", "\"UNITTESTS\"", App::StartMode::normal },
                { "ASSERTONFAILURE", "ASSERTONFAILURE", App::StartMode::normal },
                { "a\nb\rc\td  e", "a|b|c|d|e", App::StartMode::normal },
                { "open \"My Show.VORNAshow\" now", "open|\"My Show.VORNAshow\"|now", App::StartMode::normal },
                { "\"UNITTESTS ASSERTONFAILURE\"", "\"UNITTESTS ASSERTONFAILURE\"", App::StartMode::normal },
                { "", "", App::StartMode::normal },
            };

            for (auto& c : cases)
            {
                const auto words = App::splitCommandLine (c.line);
                expectEquals (words.joinIntoString ("|"), juce::String (c.words), c.line);
                expect (App::getStartMode (words) == c.mode, c.line);
            }
        }

        beginTest ("the slots: name, version, one instance per user, resumed, an unhandled exception");
        {
            // This object is never initialised, so each slot here, shutdown included, has to work
            // without a window or an engine.
            App app;
            LogCapture log;
            expectEquals (app.getApplicationName(), juce::String ("VORNAapp"));
            expectEquals (app.getApplicationVersion(), juce::String ("5.6.12"));
            expect (App::singleInstance);

            app.resumed();
            // JUCE passes a null exception when the thrown object doesn't derive from
            // std::exception, so the log line has to be built from the file name and line number
            // alone.
            app.unhandledException (nullptr, "MainVORNAappComponent.cpp", 321);
            app.anotherInstanceStarted ("--open Show1.VORNAshow");
            expectEquals (log.countStartingWith ("RESUMED"), 1);
            expectEquals (log.countStartingWith ("Error: MainVORNAappComponent.cpp 321"), 1);
            expectEquals (log.countStartingWith ("--open Show1.VORNAshow"), 1);
            app.shutdown();
        }

        beginTest ("the test report: a failing test is reported, and the run ends with 1");
        {
            FailingTest failing;
            // The list limits the run to the one failing test. The result is false as soon as
            // something failed, and the exit code checks below map false to 1 and true to 0.
            expect (! runUnitTestsWithJUnitReport (false, { &failing }));
            auto report = juce::parseXML (getAppSettingsFile().getSiblingFile ("TestResults.xml"));
            // The null checks come first, so a missing or unreadable report fails the expectation
            // instead of crashing the run.
            expect (report != nullptr && report->getChildByName ("testsuite") != nullptr
                    && report->getChildByName ("testsuite")->getIntAttribute ("failures") == 1);
            expectEquals (App::getUnitTestExitCode (false), 1);
            expectEquals (App::getUnitTestExitCode (true), 0);
        }

        beginTest ("the first window, full screen, with the engine behind it");
        {
            ScopedConnectionSettings restoreSettings;
            // Stored before initialise, so that there is a saved position the window could wrongly
            // take up. Without it the full-screen check below would prove less.
            getAppSettings()->setValue (StandaloneFilterWindow::boundsKey, "10 10 800 600");
            expect (! hasEngine(), "no engine before the application");
            BinauralMonitor::allowNewInstanceForTesting();

            // The capture has to exist before initialise, because the engine's listening line is
            // logged while the application starts.
            LogCapture log;
            App app;
            app.setStandaloneServices (false);
            app.initialise ({});

            auto* window = app.getMainWindow();
            expect (window != nullptr && app.getEngine() != nullptr && hasEngine());
            // What follows dereferences both pointers. The return leaves runTest altogether, so
            // the blocks further down don't run either.
            if (window == nullptr || window->getContent() == nullptr)
                return;

            // This reference, like the window and the child pointers taken from it below, is valid
            // only until app.shutdown() removes the window.
            auto& main = *window->getContent();
            expectEquals (window->getName(), juce::String ("VORNAapp"));
            expectEquals (main.getReceivePort(), 9111);
            expect (app.getEngine()->isThreadStarted());
            expectEquals (log.countStartingWith ("DEBUG: BinauralMonitor listening on Port 9110"), 1);

            // The comparison is with totalArea, not userArea, because a full-screen window also
            // covers the space of panels and task bars. It is polled since the window system may
            // apply the state only after some events have been handled.
            const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
            expect (waitUntil ([&] { return window->isFullScreen() && window->getScreenBounds() == screen; }),
                    "the stored 10 10 800 600 is not applied: " + window->getScreenBounds().toString());

            // JUCE puts "fs" in front of the state string of a full-screen window. Leaving full
            // screen first means the stored text must be a plain rectangle, which the check after
            // the wait confirms.
            window->setFullScreen (false);
            window->setBounds (30, 40, 640, 480);
            expect (waitUntil ([&] { return getAppSettings()->getValue (StandaloneFilterWindow::boundsKey) == window->getWindowStateAsString(); }));
            expect (! getAppSettings()->getValue (StandaloneFilterWindow::boundsKey).startsWith ("fs"),
                    getAppSettings()->getValue (StandaloneFilterWindow::boundsKey));

            // Two resizes 100 ms apart: one layout, more than 190 ms after the second.
            expect (waitUntil ([&] { return ! main.isResizePending(); }));
            // The count is taken only after the layout caused by setBounds above is done.
            // Otherwise that pass would be added to the ones counted here and the check for passes
            // + 1 would fail.
            const auto passes = main.getNumLayoutPasses();
            window->setSize (700, 500);
            // 100 ms is shorter than the layout delay, so the first resize is still pending when
            // the second arrives. If the wait ran on from the first resize, the layout could come
            // about 90 ms after the second, and the check for more than 190 ms would catch it.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
            window->setSize (720, 520);
            const auto second = juce::Time::getMillisecondCounter();
            expect (! main.isVisible(), "hidden until laid out");
            expect (waitUntil ([&] { return main.getNumLayoutPasses() > passes; }));
            // The counter is an unsigned 32-bit value, so the difference stays right even if it
            // wraps between the two readings. Polling can only make the measured time longer than
            // the real one.
            const auto after = juce::Time::getMillisecondCounter() - second;
            expect (after > 190, "laid out " + juce::String ((int) after) + " ms after the second resize");
            expect (waitUntil ([&] { return ! main.isResizePending(); }));
            // Checked once nothing is pending any more, so a second pass for the earlier resize
            // would have been counted by now.
            expectEquals (main.getNumLayoutPasses(), passes + 1);
            expect (main.isVisible());

            // The window's port takes the input-event trace.
            sendMessageDatagram (9111, makeMessage ("/dev/input/x", 5));
            expect (waitUntil ([&] { return log.countContaining ("/dev/input/x : 5") == 1; }));

            // Help mode: a click on a control shows its help, the next hides it; the help
            // button ends help mode; a control without help hides the tip.
            OscGUIElement::setHelpFlag (true);
            // The refresh is called directly, so the mouse check below doesn't have to wait for a
            // timer.
            main.updateFromState (false);
            // Both start as true, so the false values expected below can only have come from the
            // call.
            bool clicks = true, childClicks = true;
            main.getInterceptsMouseClicks (clicks, childClicks);
            // With both flags false JUCE skips the component and its children when it looks for
            // the mouse target, so the event lands on the window, whose handleHelpClick then works
            // out which control was meant.
            expect (! clicks && ! childClicks, "in help mode clicks reach the window");
            auto* help = main.getHelpButton();
            // Without a connection CONFIG is the screen button shown.
            auto* stage = main.findChildWithID ("CONFIG");
            OscGUIElement::setHelpTooltip (*stage, "The stage", {}, 0.0f);
            // handleHelpClick takes a point in the window's coordinates, so the control's centre
            // is converted from its own space first.
            auto positionOf = [&] (juce::Component& c) { return window->getLocalPoint (&c, c.getLocalBounds().getCentre()); };

            window->handleHelpClick (positionOf (*stage));
            // An index of 0 or more means a tip is showing and -1 means none.
            expect (window->getLastTooltipIndex() >= 0, "the tip shows");
            window->handleHelpClick (positionOf (*stage));
            expectEquals (window->getLastTooltipIndex(), -1, "a second click hides it");
            window->handleHelpClick (positionOf (*stage));
            window->handleHelpClick (positionOf (*main.findChildWithID ("CONFIG")));
            expectEquals (window->getLastTooltipIndex(), -1, "a control without help hides the tip");
            // Hiding a tip must not end help mode. Only the click on the help button below does.
            expect (OscGUIElement::isHelpFlagSet());
            window->handleHelpClick (positionOf (*help));
            expect (! OscGUIElement::isHelpFlagSet(), "the help button ends help mode");
            // There is no updateFromState in between, so the click on the help button must itself
            // have given the mouse back to the controls. Both variables still hold false from the
            // first reading.
            main.getInterceptsMouseClicks (clicks, childClicks);
            expect (clicks && childClicks);

            // The connect page starts the offline editor; an independent peer then sees mixes 1 to 16.
            main.getConnection().startOfflineEditor();
            expectEquals (log.countStartingWith ("CRITICAL: OfflineEditor Starting"), 1);
            int exitCode = -1;
            // The engine being asked runs in this same process, so a blocking wait for the script
            // would leave it unable to answer. runToEnd keeps the message loop going. 9110 is the
            // engine's port from the log line above.
            const auto peer = runToEnd ({ "/usr/bin/python3", VORNA_TEST_SCRIPTS "/app_peer.py", "9301", "9110", "3" }, exitCode);
            expectEquals (exitCode, 0);
            expect (peer.contains ("\"userInfoMixes\": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]"), peer);

            // The window itself becomes connected to the offline editor with mix 1 bound: the
            // engine took its switch to mix 1 and sent that mix's state, which timer 1 applied.
            auto* engineMix = app.getEngine()->getUserList().getUserForMix (1);
            expect (engineMix != nullptr);
            expect (waitUntil ([&]
                    {
                        // The bound user is fetched anew in each poll because the binding happens
                        // while the loop waits. Equal names and channel counts show that the mix's
                        // state has arrived, not just its number. The last condition makes sure
                        // that this automatic binding isn't recorded as a choice of the user.
                        auto* bound = main.getUser();
                        return main.getConnection().isConnected() && bound != nullptr && engineMix != nullptr
                            && bound->getOutChannelLeft() == 1 && bound->getName() == engineMix->getName()
                            && bound->getChannelSettingsList().size() == engineMix->getChannelSettingsList().size()
                            && ! main.getConnection().isMixChosenByUser();
                    }),
                    "connected with mix 1 bound");
            // The offline editor's secondary, when its announcement is handled after the first
            // user list, clears the flag until the next list: the window asks for one then.
            if (! waitUntil ([&] { return main.hasFirstUserList(); }, 3000))
                main.getConnection().requestUserInfo (true);
            expect (waitUntil ([&] { return main.hasFirstUserList(); }), "the first user list");
            // At least 16, not exactly 16, since users other than the engine's own mixes may be
            // known as well.
            expect (waitUntil ([&] { return main.getConnection().getNumKnownUsers ({}, 90) >= 16; }),
                    "the engine's mixes are known");

            // The demo: the window ends up bound to the demo unit's one mix with the song's tracks.
            main.getConnection().stopOfflineEditor();
            // Started only after the offline editor has been stopped, so its mix 1 doesn't compete
            // with the demo's.
            main.getConnection().startDemoMode();
            expect (waitUntil ([&]
                    {
                        auto* bound = main.getUser();
                        // Looked up in each poll, not kept from the check above, so the comparison
                        // is with the mix the engine holds now, even if starting the demo has
                        // replaced it. The 24 channels tell the demo's mix from a binding left
                        // over from before.
                        auto* demoMix = app.getEngine()->getUserList().getUserForMix (1);
                        return main.getConnection().isConnected() && bound != nullptr && demoMix != nullptr
                            && bound->getChannelSettingsList().size() == 24 && bound->getName() == demoMix->getName()
                            && ! main.getConnection().isMixChosenByUser();
                    }),
                    "the demo's mix is bound: " + juce::String (main.getUser() != nullptr ? main.getUser()->getChannelSettingsList().size() : -1));

            // An IP CONNECT dialog left open goes with the program's end, before the framework.
            main.getUserMenu().getStatusScreen()->showIpConnectDialog();
            // A SafePointer turns null when its component is deleted, so the check after shutdown
            // can see that the dialog is gone without touching freed memory.
            juce::Component::SafePointer<juce::Component> ipConnect (findIpConnectDialog (main));
            expect (ipConnect != nullptr);
            // Called by hand, while app is still in scope, so that what shutdown leaves behind can
            // be checked before the object is destroyed.
            app.shutdown();
            expect (app.getMainWindow() == nullptr && ! hasEngine(), "the engine and the window are gone");
            expect (ipConnect == nullptr, "the IP CONNECT dialog is gone");
            // The engine's instance permission, its test-run setting and the help flag are static
            // and outlive app. They are reset here so that the later blocks don't inherit them.
            BinauralMonitor::allowNewInstanceForTesting();
            BinauralMonitor::setUnitTestRun ({});
            OscGUIElement::setHelpFlag (false);
        }

        beginTest ("a second launch hands its command line to the running instance");
        {
            App app;
            LogCapture log;
            // The test plays the running instance: it holds the channel and passes each received
            // line to app, which logs it. The lambda refers to app, so channel is declared after
            // it and goes first.
            auto channel = SingleInstance::claim ([&app] (const juce::String& line) { app.anotherInstanceStarted (line); });
            expect (channel != nullptr);
            expect (SingleInstance::claim ({}) == nullptr, "a second claim finds the first");

            int exitCode = -1;
            // The program is launched for real. While it runs, the message loop goes on in this
            // process, so the line can be delivered. The two arguments arrive as one line, "second
            // launch".
            runToEnd ({ VORNA_APP_BINARY, "second", "launch" }, exitCode);
            expectEquals (exitCode, 0, "the second launch ends at once");
            // Polled, because the line may be handled only after the child has already ended.
            expect (waitUntil ([&] { return log.countStartingWith ("second launch") == 1; }));

            // Closing the channel has two effects to prove: sending now reports that nobody is
            // there, and the claim that returned null above succeeds.
            channel.reset();
            expect (! SingleInstance::sendToRunningInstance ("nobody listens"));
            auto again = SingleInstance::claim ({});
            expect (again != nullptr, "a closed channel can be claimed again");
        }

        beginTest ("further windows: numbered by port, 300 by 400 without an active window, closed once");
        {
            auto creator = std::make_unique<MainVORNAappComponent> (false, 9111);
            expectEquals (creator->getReceivePort(), 9111);

            auto* window = creator->openFurtherWindow();
            expect (window != nullptr);
            if (window != nullptr)
            {
                // The creator has port 9111 and the new window gets the next one, 9112. The 2 in
                // its name fits that port counted from 9110.
                expectEquals (window->getName(), juce::String ("VORNA:app 2"));
                expectEquals (window->getWidth(), 300);
                expectEquals (window->getHeight(), 400);
                expectEquals (MainVORNAappComponent::getLastReceivePort(), 9112);
                expectEquals (creator->getNumFurtherWindows(), 1);

                // The creator drops the window during this call, so the pointer must not be used
                // afterwards. Window and main component are counted separately: the first count
                // falls to 0 while the second stays at 1.
                window->closeButtonPressed();
                expectEquals (creator->getNumFurtherWindows(), 0, "the closed window is gone");
                expectEquals (creator->getNumFurtherComponents(), 1, "its main component stays");
            }

            {
                // The refusal is tied to this object's lifetime, so it sits in a block of its own,
                // and the earlier window was opened before it existed.
                ScopedRemote remote;
                expect (creator->openFurtherWindow() == nullptr, "not while a remote runs");
                auto& overlay = creator->getConfirmationDialog();
                // The refusal is looked for as the newest item, as the overlay may already hold
                // others.
                const auto last = overlay.getItem (overlay.getNumItems() - 1);
                expectEquals (last.text, juce::String (MainVORNAappComponent::multipleWindowsRefusedText));
                expectEquals (last.level, 2);
            }

            // The creator still holds the closed window's main component here, so its destructor
            // has one left to delete. Reaching the next line is the actual check, since a double
            // delete would be likely to end the process.
            creator.reset();
            expect (true, "the creator deleted nothing twice");
        }

        beginTest ("links: \"vornaapp:osc?\" and \"vornaapp:app?\" queue their message from LINK; others drop");
        {
            MainVORNAappComponent main (false, findFreeUdpPort (9400));
            LogCapture log;
            // Every question is refused for the whole block, so no link in the table can get
            // anything confirmed.
            ScopedAnswers no (false);
            // Timer 1 applies queued messages. With it running, a message could leave the queue
            // before the test has looked at it.
            main.stopTimer (1);

            // A null queued means that the link must leave nothing behind. The queue's description
            // names only sender and address, so METER+i+2 is expected as plain METER: the address
            // ends at the first plus sign.
            struct Case { const char* link; const char* queued; };
            const Case cases[] = {
                { "vornaapp:osc?/Vq/screen/FADERS1", "LINK /Vq/screen/FADERS1" },
                { "vornaapp:app?/Vq/screen/STAGE", "LINK /Vq/screen/STAGE" },
                { "vornaapp:osc?/Vq/screen/METER+i+2", "LINK /Vq/screen/METER" },
                { "VORNAAPP:osc?/Vq/screen/FADERS1", nullptr },
                { "vornaapp:foo?/Vq/screen/FADERS1", nullptr },
                { "vornaapp:osc?/VORNAapp/control/SetProperty&s&PW&s&x", nullptr },
                { "vornaapp:", nullptr },
                { "vornaapp:osc?", nullptr },
                { "vornaapp:osc?&&&", nullptr },
                { "vornaapp:osc?/Vq/screen%ZZ%", nullptr },
                { "vornaapp:jqz?", nullptr },
                { "http://127.0.0.1:9/x", nullptr },
                { "%%%", nullptr },
            };

            for (auto& c : cases)
            {
                // createWithoutParsing leaves the text after the question mark in place instead of
                // splitting it into parameters, so the handler gets malformed links such as "%%%"
                // just as they are written.
                OpenedLinks::handle (juce::URL::createWithoutParsing (c.link), &main);
                // This marker is queued after the link. Once it shows up, the link's own message
                // would be there too, so an empty rest means dropped and not merely late. For the
                // first link the queue holds FADERS1 and MARK, and taking MARK away leaves
                // FADERS1. For a dropped link it leaves an empty string.
                main.handleIncomingMessage ("LINK", makeMessage ("/Vq/screen/MARK"), "/Vq/screen/MARK", false);
                expect (waitUntil ([&] { return main.describeQueuedConsoleMessages().contains ("LINK /Vq/screen/MARK"); }));

                auto queued = main.describeQueuedConsoleMessages();
                queued.removeString ("LINK /Vq/screen/MARK");
                expectEquals (queued.joinIntoString ("|"), juce::String (c.queued != nullptr ? c.queued : ""), c.link);
                // Handles and so removes the queued messages, which lets the next case start with
                // an empty queue.
                main.updateFromState (false);

                // The handled screen messages ask for a deferred refresh, which would take the
                // next case's messages off the queue before they are looked at.
                for (int id = 13; id <= 17; ++id)
                    main.stopTimer (id);
            }

            // Three links name FADERS1, but two of them have a wrong scheme or a wrong command. A
            // count of one shows that only the accepted link reached the handling code.
            expectEquals (log.countStartingWith ("ERROR: Called to handle in app /Vq/screen/FADERS1"), 1);
        }

        beginTest ("links that send: only after OK on a question that shows message and target");
        {
            MainVORNAappComponent main (false, findFreeUdpPort (9400));
            const auto port = findFreeUdpPort (9500);
            juce::DatagramSocket receiver (false);
            // Bound before any link is opened, so a message that slipped out despite the refusal
            // would be waiting here.
            expect (receiver.bindToPort (port, "127.0.0.1"));
            main.getConnection().setTarget (juce::IPAddress ("127.0.0.1"), port);

            {
                ScopedAnswers no (false);
                OpenedLinks::handle (juce::URL::createWithoutParsing ("vornaapp:jqz?/Vq/refused&i&1"), &main);
                OpenedLinks::handle (juce::URL::createWithoutParsing ("vornaapp:jqzbc?/Vq/broadcast"), &main);
                // Each link asks once. The first question must show the set address and port. The
                // broadcast has no single target, so its question must speak of every device
                // instead.
                expectEquals (no.questions.size(), 2);
                expect (no.questions[0].contains ("/Vq/refused") && no.questions[0].contains ("127.0.0.1:" + juce::String (port)),
                        no.questions[0]);
                expect (no.questions[1].contains ("/Vq/broadcast") && no.questions[1].contains ("every device"), no.questions[1]);
            }
            {
                ScopedAnswers yes (true);
                OpenedLinks::handle (juce::URL::createWithoutParsing ("vornaapp:jqz?/Vq/sent"), &main);
            }

            char buffer[4096];
            juce::String received;
            if (receiver.waitUntilReady (true, 5000) > 0)
            {
                // Reads one datagram without blocking. The refused links came before the confirmed
                // one, so a message sent by the first of them would normally be read here in place
                // of /Vq/sent.
                const auto n = receiver.read (buffer, (int) sizeof (buffer), false);
                // OSC pads its strings with zero bytes, and a zero would end the text early. Bytes
                // outside printable ASCII therefore become blanks. If read fails, n is negative
                // and the loop doesn't run.
                for (int i = 0; i < n; ++i)
                    received << (buffer[i] >= 32 && buffer[i] < 127 ? buffer[i] : ' ');
            }
            expect (received.contains ("/Vq/sent"), received);
            expect (! received.contains ("/Vq/refused"), "the refused message never left");
            main.getConnection().setTarget ({}, 0);
        }

        beginTest ("file links import after OK, never over another file");
        {
            MainVORNAappComponent main (false, findFreeUdpPort (9400));
            ScopedTempFolder temp;
            LogCapture log;
            const auto source = temp.get().getChildFile ("Show1.VORNAshow");
            source.replaceWithText ("<BinauralMonitorSettings/>");
            const auto presets = getPresetsFolder();
            const auto target = presets.getChildFile ("Show1.VORNAshow");
            // The import goes to the application's presets folder and not to a temporary one.
            // Files left there by an earlier run would change the target's name and make the check
            // for nothing without OK fail.
            for (auto& f : presets.findChildFiles (juce::File::findFiles, false, "Show1*"))
                f.deleteFile();

            {
                ScopedAnswers no (false);
                OpenedLinks::handle (juce::URL (source), &main);
                expectEquals (no.questions.size(), 1);
                expect (! target.exists(), "nothing without OK");
            }
            {
                ScopedAnswers yes (true);
                OpenedLinks::handle (juce::URL (source), &main);
                expect (target.existsAsFile());
                expectEquals (log.countStartingWith ("CRITICAL: CONFIRMATION to all instances: Show1.VORNAshow has been imported."), 1);

                // The same file name with other content, so that the two imports can be told apart
                // afterwards.
                source.replaceWithText ("<BinauralMonitorSettings Other=\"1\"/>");
                // Worked out before the import. Asked for afterwards, it would give the next free
                // name and not the one the import has just used.
                const auto sibling = target.getNonexistentSibling (true);
                OpenedLinks::handle (juce::URL (source), &main);
                expect (target.loadFileAsString().contains ("<BinauralMonitorSettings/>"), "the first import is kept");
                expect (sibling.loadFileAsString().contains ("Other"), "the second goes beside it: " + sibling.getFileName());
                expectEquals (log.countStartingWith ("CRITICAL: CONFIRMATION to all instances: " + sibling.getFileName()
                                                     + " has been imported."), 1);

                const auto files = presets.findChildFiles (juce::File::findFiles, false).size();
                // The link points at the imported file itself. It is still asked about and
                // confirmed in the log, which brings that file's count to 2, but no copy is made,
                // so the number of files stays the same.
                OpenedLinks::handle (juce::URL (target), &main);
                expectEquals (presets.findChildFiles (juce::File::findFiles, false).size(), files,
                              "a file of the folder imports in place");
                expectEquals (log.countStartingWith ("CRITICAL: CONFIRMATION to all instances: Show1.VORNAshow has been imported."), 2);

                OpenedLinks::handle (juce::URL (temp.get().getChildFile ("missing.VORNAshow")), &main);
                // The three questions are the first import, the changed file and the file already
                // in the folder. A fourth would mean that the missing file had been asked about.
                expectEquals (yes.questions.size(), 3, "a missing file asks nothing");
            }

            // The pattern matches both the first import and the numbered one beside it, so the
            // presets folder is left without either.
            for (auto& f : presets.findChildFiles (juce::File::findFiles, false, "Show1*"))
                f.deleteFile();
        }
    }
};

// Constructing this object puts the tests into JUCE's global list, which is how a runner finds
// them. Nothing else refers to it.
static ZurazeDavudStandaloneApplicationTests zurazeDavudStandaloneApplicationTests;
