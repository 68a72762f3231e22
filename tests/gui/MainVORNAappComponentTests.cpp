// The window's dispatcher of incoming OSC: its prefixes, what waits for the message
// thread, what reaches the external-control remotes, the repair of unresolved senders
// inside the process, and the dismissal of waiting traffic.

#include "GuiTestSupport.h"
#include "gui/app/MainVORNAappComponent.h"
#include "messaging/AppSettings.h"

namespace
{
    // A window of its own, on a free port of the tests' range.
    struct DispatcherWindow
    {
        // Each window looks for a free port from 9400 upwards, so a port still in use by something
        // else does not stop a test from opening one.
        DispatcherWindow() : main (false, findFreeUdpPort (9400)) {}
        // A destructor's body runs before the members are destroyed, so the connection loses its
        // target while the window is still whole.
        ~DispatcherWindow() { main.getConnection().setTarget ({}, 0); }

        // Waits until the window's worker thread has handled everything queued before.
        bool drain()
        {
            // The count includes the job being handled, not just those behind it, so zero means
            // the last message is finished. Messages queued for the message thread are not jobs
            // here and may still be waiting.
            return waitUntil ([this] { return main.getPool().getNumJobs() == 0; });
        }

        // Public, because the tests drive the window directly through its handlers, queue counters
        // and timers.
        MainVORNAappComponent main;
    };
}

// Every block builds its own window, so queues, timers and targets do not carry over from one
// block to the next. What is set outside the window, such as the application settings and the
// debug level, has to be put back.
class MainVORNAappComponentTests : public juce::UnitTest
{
public:
    MainVORNAappComponentTests() : juce::UnitTest ("Window dispatcher", "gui") {}

    void runTest() override
    {
        beginTest ("the window's handler accepts its prefixes, in their order");
        {
            DispatcherWindow w;
            expectEquals (w.main.getHandlerName(), juce::String ("GUI-OSC"));
            // Joining the list into one string checks content and order together: a missing, extra
            // or swapped prefix fails the comparison.
            expectEquals (w.main.getAddressPrefixes().joinIntoString (" "),
                          juce::String ("/VORNAapp /VORNAgorvel /Vg /VORNAGUI /Vq /dev/input /ZX/console /ZX/enable "
                                        "/ZX/session/load /ZX/session/! /Snapshots"));
            expect (w.main.isTimerRunning (1) && w.main.isTimerRunning (2) && w.main.isTimerRunning (3)
                    && w.main.isTimerRunning (10));
            expect (! w.main.isTimerRunning (19));
        }

        beginTest ("console-link records wait for the message thread and reach a remote there, in order");
        {
            DispatcherWindow w;
            ScopedConnectionSettings settings;
            getAppSettings()->setValue ("digiIP", console); // only the configured console is heard
            ScopedRemote r;
            r.remote.setTarget (juce::IPAddress (console), 8200);
            // A tick of timer 1 would empty the queue at a moment the test does not choose. With
            // it stopped, the count of 3 below holds until the explicit update.
            w.main.stopTimer (1);
            // Start-up traffic has to be gone first, or the zeros expected below could not be
            // blamed on the three messages sent here.
            expect (waitUntil ([&] { return w.main.getNumPendingOscJobs() == 0; }), "the window's start-up traffic is out");

            for (auto* a : { "/ZX/console/a", "/ZX/console/b", "/ZX/enable" })
                w.main.handleIncomingMessage (console, makeMessage (a), a, false);

            expectEquals (w.main.getNumQueuedConsoleMessages(), 3);
            expectEquals (w.main.getPool().getNumJobs(), 0, "none went to the worker thread");
            expectEquals (w.main.getNumPendingOscJobs(), 0, "nor counts as pending");
            expect (r.remote.getReceived().empty());

            // Called by hand in place of the stopped timer: this update empties the queue and
            // hands the messages on, on the thread running the test.
            w.main.updateFromState (false);
            expectEquals (w.main.getNumQueuedConsoleMessages(), 0);
            expectEquals (r.remote.getAddresses().joinIntoString (" "), juce::String ("/ZX/console/a /ZX/console/b /ZX/enable"));

            // The flag would stay true for an empty list, but the comparison above has already
            // established that three messages arrived.
            bool allOnMessageThread = true;
            for (auto& received : r.remote.getReceived())
                allOnMessageThread = allOnMessageThread && received.onMessageThread && received.source == console;
            expect (allOnMessageThread);
        }

        beginTest ("the messages waiting for the message thread are bounded, with one line when the bound bites");
        {
            DispatcherWindow w;
            LogCapture log;
            w.main.stopTimer (1);
            const auto message = makeMessage ("/ZX/console");

            // Five more than the bound: the queue ends at exactly maxConsoleQueue, and the five
            // refusals share one log line instead of writing five.
            for (int i = 0; i < MainVORNAappComponent::maxConsoleQueue + 5; ++i)
                w.main.handleIncomingMessage (console, message, "/ZX/console", false);

            expectEquals (w.main.getNumQueuedConsoleMessages(), MainVORNAappComponent::maxConsoleQueue);
            expectEquals (log.countContaining ("received messages wait for the window; further ones are dropped"), 1);

            // Emptying the queue is what lifts the bound, so the next message is accepted and the
            // count starts again at 1.
            w.main.updateFromState (false);
            w.main.handleIncomingMessage (console, message, "/ZX/console", false);
            expectEquals (w.main.getNumQueuedConsoleMessages(), 1, "taken again once the window caught up");
        }

        beginTest ("remote control waits for the message thread; \"/Vq/ui\" passes on at once");
        {
            DispatcherWindow w;
            ScopedRemote r;
            r.remote.setTarget (juce::IPAddress (console), 8200);

            // The "/Vq/ui" message is sent between the two screen messages, so a dispatcher that
            // treated the three alike would put it in the wrong list below.
            w.main.handleIncomingMessage (console, makeMessage ("/Vq/screen/STAGE"), "/Vq/screen/STAGE", false);
            w.main.handleIncomingMessage (console, makeMessage ("/Vq/ui/1/x"), "/Vq/ui/1/x", false);
            w.main.handleIncomingMessage (console, makeMessage ("/Vq/screen/FADERS1"), "/Vq/screen/FADERS1", false);
            // This covers the worker's share, "/Vq/ui/1/x". The two screen messages need the
            // message thread and are awaited separately.
            expect (w.drain());

            // The window's shortened timer 1 refreshes it soon: the queued ones arrive then.
            // The worker and the message thread run apart, so only each thread's order is fixed.
            expect (waitUntil ([&] { return r.remote.getReceived().size() == 3; }));
            // Sorting by receiving thread keeps the order within each list and drops the order
            // between the threads, which may differ from run to run.
            juce::StringArray onWorker, onMessageThread;
            for (auto& received : r.remote.getReceived())
                (received.onMessageThread ? onMessageThread : onWorker).add (received.address);

            expectEquals (onWorker.joinIntoString (" "), juce::String ("/Vq/ui/1/x"), "\"/Vq/ui\" on the worker thread");
            expectEquals (onMessageThread.joinIntoString (" "), juce::String ("/Vq/screen/STAGE /Vq/screen/FADERS1"),
                          "the others on the message thread, in their order");
            // Queued messages shorten timer 1 for a quick refresh; the interval must return to its
            // normal value afterwards, or the window would go on refreshing at the faster rate.
            expect (waitUntil ([&] { return w.main.getTimerInterval (1) == 500; }), "timer 1 back at 500 ms");
        }

        beginTest ("the debug trace of \"/Vq/test\", and the input-event trace");
        {
            DispatcherWindow w;
            LogCapture log;
            // The message holds one int32 but two are popped: the first pop gives a the value 1,
            // the second finds no argument left and b stays 0.
            oscpkt::Message broken ("/Vq/test/args");
            broken.pushInt32 (1);
            std::int32_t a = 0, b = 0;
            broken.arg().popInt32 (a).popInt32 (b);

            // handleOSC runs in the calling thread, so the log can be read straight afterwards
            // without draining the worker.
            w.main.handleOSC ("127.0.0.1", broken, OscAddress ("/Vq/test/args"), false);
            w.main.handleOSC ("127.0.0.1", makeMessage ("/dev/input/x", 5), OscAddress ("/dev/input/x"), false);
            expectEquals (log.countStartingWith ("ERROR: OSC Debug: Message from 127.0.0.1 /Vq/test/args with arg error: "), 1);
            expectEquals (log.countContaining ("/dev/input/x : 5"), 1);
        }

        beginTest ("meters, status trees and pings never reach a remote");
        {
            DispatcherWindow w;
            ScopedRemote r;
            r.remote.setTarget (juce::IPAddress (console), 8200);

            // The last address is the control case: its arrival proves that the remote can be
            // reached, so the absence of the other four is the dispatcher's choice.
            for (auto* a : { "/VORNAgorvel/user/OutputMeters", "/VORNAgorvel/user/InputMeters", "/VORNAGUI/StatusUpdate",
                             "/Vq/Ping", "/VORNAapp/control/Confirmation" })
                w.main.handleOSC (console, makeMessage (a), OscAddress (a), false);

            expectEquals (r.remote.getAddresses().joinIntoString (" "), juce::String ("/VORNAapp/control/Confirmation"));
        }

        beginTest ("who gets a translator template: this machine, the console, the processor and the remotes only");
        {
            DispatcherWindow w;
            ScopedRemote r;
            // The remote's address differs from each sender in the table, so no case passes merely
            // by matching it.
            r.remote.setTarget (juce::IPAddress ("127.0.0.9"), 8200);
            w.main.getConnection().setTarget (juce::IPAddress ("127.0.0.2"), 9110);
            w.main.getConnection().setTechnicianMode (40);
            getAppSettings()->setValue ("digiIP", "127.0.0.4");

            struct Case { const char* sender; bool handed; };
            const Case cases[] = { { "127.0.0.1", true }, { "REMOTE", true }, { "127.0.0.2", true },
                                   { "127.0.0.4", true }, { "127.0.0.5", false }, { "10.1.2.3", false } };

            for (auto& c : cases)
            {
                // Without clearing, the messages of earlier cases would add up and the expected 0
                // or 1 would no longer describe this sender.
                r.remote.clear();
                w.main.handleOSC (c.sender, makeMessage ("/template/load"), OscAddress ("/template/load"), true);
                expectEquals ((int) r.remote.getReceived().size(), c.handed ? 1 : 0, c.sender);
                if (! r.remote.getReceived().empty())
                    expect (! r.remote.getReceived()[0].relayed, "a template is never passed on as relayed");
            }

            getAppSettings()->removeValue ("digiIP");
        }

        beginTest ("the processor's messages for a remote, and REMOTE's own messages");
        {
            DispatcherWindow w;
            ScopedRemote r;
            r.remote.setTarget (juce::IPAddress (console), 8200);
            w.main.getConnection().setTarget (juce::IPAddress ("127.0.0.2"), 9110);

            struct Case { const char* sender; const char* address; bool handed; };
            // Sender and prefix decide together: "/VORNAgorvel/z" is handed over from the console
            // but not from the processor, and "/VORNAapp/y" from the processor but not from
            // REMOTE, whose own message would otherwise come back to it.
            const Case cases[] = { { "127.0.0.2", "/Vq/x", true }, { "127.0.0.2", "/VORNAapp/y", true },
                                   { "127.0.0.2", "/VORNAgorvel/z", false }, { "REMOTE", "/VORNAapp/y", false },
                                   { "127.0.0.5", "/VORNAapp/y", false }, { console, "/VORNAgorvel/z", true } };

            for (auto& c : cases)
            {
                r.remote.clear();
                w.main.handleOSC (c.sender, makeMessage (c.address), OscAddress (c.address), false);
                expectEquals ((int) r.remote.getReceived().size(), c.handed ? 1 : 0,
                              juce::String (c.sender) + " " + c.address);
            }
        }

        beginTest ("an unresolved sender inside the process is repaired; from the network it is dropped");
        {
            DispatcherWindow w;
            LogCapture log;
            w.main.getConnection().setTarget (juce::IPAddress ("127.0.0.2"), 9110);

            {
                ScopedRemote r;
                r.remote.setTarget (juce::IPAddress (console), 8200);
                r.remote.setDeviceAddress (juce::IPAddress ("127.0.0.2"));
                setOscDebugLevel (1);

                w.main.handleIncomingMessage ("0.0.0.0", makeMessage ("/VORNAapp/x"), "/VORNAapp/x", false);
                w.main.handleIncomingMessage ("[inet_ntoa error", makeMessage ("/midi/y"), "/midi/y", false);
                expect (w.drain());

                auto received = r.remote.getReceived();
                expect (received.size() == 2);
                // The expectation above records a failure but does not stop the test, so this
                // guard keeps the indexing inside the list.
                if (received.size() == 2)
                {
                    expectEquals (received[0].source, juce::String ("127.0.0.2"), "as from the processor");
                    expectEquals (received[1].source, juce::String (console), "as from the remote's console");
                }
                expectEquals (log.countStartingWith ("Strange Message from 0.0.0.0 /VORNAapp/x fixed to 127.0.0.2"), 1);

                // The same texts as a datagram's source claim nothing.
                r.remote.clear();
                // Entering through handleOSC skips the repair done in handleIncomingMessage, so
                // the source stays unresolved and the message is dropped.
                w.main.handleOSC ("0.0.0.0", makeMessage ("/VORNAapp/x"), OscAddress ("/VORNAapp/x"), false);
                expect (r.remote.getReceived().empty());
                expectEquals (log.countStartingWith ("DEBUG: Dropped /VORNAapp/x from the unresolved source 0.0.0.0"), 1);
                setOscDebugLevel (0);
            }

            // The remote went out of scope with the block above, so there is no console left to
            // attribute "/midi/y" to. Clearing the log removes the lines of the first part, which
            // could name the same address.
            log.clear();
            w.main.handleIncomingMessage ("0.0.0.0", makeMessage ("/midi/y"), "/midi/y", false);
            expect (w.drain());
            expectEquals (log.countContaining ("/midi/y"), 0, "without a remote it is dropped, quietly");
        }

        beginTest ("a link only switches screens");
        {
            DispatcherWindow w;
            ScopedRemote r;
            LogCapture log;
            r.remote.setTarget (juce::IPAddress (console), 8200);
            // Keeps the accepted message in the queue until it has been inspected below.
            w.main.stopTimer (1);

            w.main.handleIncomingMessage ("LINK", makeMessage ("/VORNAapp/control/SetProperty"), "/VORNAapp/control/SetProperty", false);
            w.main.handleIncomingMessage ("LINK", makeMessage ("/Vq/screen/FADERS1"), "/Vq/screen/FADERS1", false);
            expect (w.drain());

            // Of the two messages just the screen change is queued, still under its sender LINK;
            // SetProperty was refused before it got this far.
            expectEquals (w.main.describeQueuedConsoleMessages().joinIntoString ("|"), juce::String ("LINK /Vq/screen/FADERS1"));
            expectEquals (log.countStartingWith ("DEBUG: Dropped /VORNAapp/control/SetProperty from a link"), 1);
            w.main.updateFromState (false);
            expect (r.remote.getReceived().empty(), "nothing of a link reaches a remote");
        }

        beginTest ("dismissing the waiting traffic while the remote list stays locked clears only the window's pool");
        {
            DispatcherWindow w;
            ScopedRemote r;
            r.remote.setTarget (juce::IPAddress (console), 8200);
            // These two belong to the remote's own queue, which dismissal also clears, but only
            // when it can get the list's lock.
            r.remote.getMessagesForApp().add (makeMessage ("/Vq/a"));
            r.remote.getMessagesForApp().add (makeMessage ("/Vq/b"));

            {
                ForeignWriteHold hold (RemoteDeviceList::getLock(), 4000);

                // The first waits in the hand-over for the locked list; the others wait behind it.
                for (auto* a : { "/VORNAapp/first", "/VORNAapp/a", "/VORNAapp/b", "/VORNAapp/c" })
                    w.main.handleIncomingMessage (console, makeMessage (a), a, false);

                // Four jobs means the blocked first one plus the three behind it, so dismissal is
                // tested against a running job as well as waiting ones.
                expect (waitUntil ([&] { return w.main.getPool().getNumJobs() == 4; }));
                w.main.dismissOldestIncoming (false);

                expectEquals (w.main.getPool().getNumJobs(), 0, "the window's pool is empty");
                expectEquals (r.remote.getMessagesForApp().size(), 2, "the remote's queue is left");
            }

            // The hold ended with the block above, so the same call now gets the lock and the
            // remote's two messages go as well.
            w.main.dismissOldestIncoming (false);
            expectEquals (r.remote.getMessagesForApp().size(), 0, "with the list free it is cleared too");
            expect (r.remote.getReceived().empty());
        }
    }
};

// Constructing the object adds it to JUCE's list of unit tests, which is how a runner finds it;
// nothing else refers to it here.
static MainVORNAappComponentTests mainVORNAappComponentTests;
