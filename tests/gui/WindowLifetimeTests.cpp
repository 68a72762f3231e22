// Lifetimes while the network goes on: a connection listener leaves only once no other
// thread is inside its call, pages and windows close while notifications and datagrams
// keep coming, the window's teardown waits for a job still running on its worker, and the
// worker never chooses the window's screen.

#include "GuiTestSupport.h"
#include "client/ConnectionChangeKind.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/connect/ConnectScreen.h"
#include "messaging/OscMsgSender.h"
#include "model/RscUser.h"

#include <atomic>
#include <thread>

namespace
{
    // A listener whose call holds until it is released, and that notes whether its removal
    // returned while the call was still under way.
    struct HeldListener : OscMsgSender::ConnectionChangeListener
    {
        // Runs on the notifying thread. It reports that it has been entered, then blocks until the
        // test releases it, which gives the test a stretch of time in which a removal must not
        // return.
        void connectionChanged (int, bool) override
        {
            ++calls;
            entered.signal();
            release.wait (generousWaitMs);
            // By now the test has given the remover time to finish. If the flag is already set
            // here, the removal came back while this call was under way. The result is kept once
            // true, so a later call cannot clear it.
            removedDuringCall = removedDuringCall || removed.load();
        }

        std::atomic<int> calls { 0 };
        std::atomic<bool> removed { false }, removedDuringCall { false };
        juce::WaitableEvent entered, release;
    };

    // A remote whose handling of a message holds the window's worker until the window's
    // teardown reports that it waits for it; then it uses the window's local mix.
    class TeardownHoldingRemote : public RscOSCRemoteDevice
    {
    public:
        // Done here and not left to the base class, since the log and the events that handleOSC
        // uses are gone once this destructor has ended.
        ~TeardownHoldingRemote() override { shutDownHandler(); }

        bool handleOSC (const juce::String&, const oscpkt::Message&, const OscAddress& address, bool) override
        {
            // The exchange comes last, so a message of another address, or one that arrives before
            // the window is set, does not use up the single hold. A second matching message
            // returns at once.
            if (! address.getText().startsWith ("/Vq/ui") || window == nullptr || held.exchange (true))
                return true;

            entered.signal();
            waitUntil ([this] { return log.countStartingWith ("ERROR: GUI-OSC still runs a job at teardown") > 0; });
            // Reads an object the window owns after the teardown has begun. It must still exist,
            // because the teardown has to wait for this job.
            localMixName = window->getLocalUser().getName();
            usedAfterReport = true;
            return true;
        }

        // Not owned. The test sets it before it hands over the message, as handleOSC holds nothing
        // without it.
        MainVORNAappComponent* window = nullptr;
        LogCapture log;
        juce::WaitableEvent entered;
        std::atomic<bool> held { false }, usedAfterReport { false };
        juce::String localMixName;
    };

    // The number n makes the texts differ from one announcement to the next, while the output
    // stays within 1 to 64: n = 63 gives 64 and n = 64 gives 1 again.
    oscpkt::Message lifetimeAnnouncement (const juce::String& address, int n)
    {
        oscpkt::Message m ("/VORNAapp/control/UserInfo");
        const auto id = juce::String (n);
        m.pushStr (("Mix " + id).toStdString()).pushStr ("singer").pushInt32 (1 + n % 64).pushBool (false);
        m.pushStr (("LT" + id).toStdString()).pushStr (address.toStdString()).pushInt32 (9110);
        m.pushStr (("Unit" + id).toStdString()).pushStr ("5.6.12").pushInt32 (0).pushStr (("ID-" + id).toStdString());
        return m;
    }
}

class WindowLifetimeTests : public juce::UnitTest
{
public:
    WindowLifetimeTests() : juce::UnitTest ("Window lifetimes under load", "gui") {}

    void runTest() override
    {
        beginTest ("a connection listener's removal waits for its call on another thread; from within its own call it returns at once");
        {
            ScopedConnectionSettings settings;
            RecordingConnection connection;
            HeldListener listener;
            connection.addConnectionChangeListener (&listener);

            std::thread notifier ([&] { connection.notifyConnectionChange (ConnectionChangeKind::SERVERCHANGED); });
            // Without this wait the removal could come before the call had begun, and the test
            // would show nothing about waiting.
            expect (listener.entered.wait (generousWaitMs));

            std::thread remover ([&]
            {
                connection.removeConnectionChangeListener (&listener);
                // Set after the removal has returned, so the flag stands for the return and not
                // for the attempt.
                listener.removed = true;
            });

            // A removal that did not wait would be back long before this.
            waitUntil ([&] { return listener.removed.load(); }, 1000);
            listener.release.signal();
            remover.join();
            notifier.join();
            expect (! listener.removedDuringCall, "the removal returned only after the call");
            expect (listener.removed);

            // A listener still registered would be entered again here and raise the count to 2.
            connection.notifyConnectionChange (ConnectionChangeKind::SERVERCHANGED);
            expectEquals (listener.calls.load(), 1, "no call after the removal");

            // A listener that leaves from within its own call.
            struct Leaving : OscMsgSender::ConnectionChangeListener
            {
                explicit Leaving (OscMsgSender& c) : connection (c) {}
                // A removal that waited for the running call would wait for itself here and never
                // come back. The count is raised afterwards, so it also shows that the removal
                // returned.
                void connectionChanged (int, bool) override { connection.removeConnectionChangeListener (this); ++calls; }
                OscMsgSender& connection;
                int calls = 0;
            } leaving (connection);
            connection.addConnectionChangeListener (&leaving);
            connection.notifyConnectionChange (ConnectionChangeKind::SERVERCHANGED);
            // The first notification reaches the listener, which leaves during it. This second one
            // must find it gone, so the count stays at 1.
            connection.notifyConnectionChange (ConnectionChangeKind::SERVERCHANGED);
            expectEquals (leaving.calls, 1);
        }

        beginTest ("connect pages close while another thread notifies their connection without pause");
        {
            ScopedConnectionSettings settings;
            RecordingConnection connection;
            std::atomic<bool> stop { false };
            std::atomic<int> notified { 0 };
            std::thread notifier ([&]
            {
                while (! stop)
                {
                    connection.notifyConnectionChange (ConnectionChangeKind::SERVERCHANGED);
                    ++notified;
                }
            });

            for (int round = 0; round < 40; ++round)
            {
                // Each page stays open until more than 20 further notifications have gone out, so
                // it is closed in the middle of the stream and not before the first one.
                const int before = notified.load();
                auto page = std::make_unique<ConnectScreen> (nullptr, &connection);
                waitUntil ([&] { return notified.load() > before + 20; });
                page.reset();
            }

            stop = true;
            notifier.join();
            waitUntil ([] { return false; }, 200); // the pages' posted refreshes find no page
            expect (notified.load() > 40 * 20);
        }

        beginTest ("teardown waits for a job still running on the window's worker before it deletes what the job uses");
        {
            ScopedConnectionSettings settings;
            TeardownHoldingRemote remote;
            remote.setTarget (juce::IPAddress (console), 8200);
            RemoteDeviceList::add (&remote);

            auto window = std::make_unique<MainVORNAappComponent> (false, findFreeUdpPort (9670));
            // Set before the message is handed over. The remote is declared before the window and
            // so outlives it, also when the test ends early.
            remote.window = window.get();
            window->handleIncomingMessage (console, makeMessage ("/Vq/ui/1/x"), "/Vq/ui/1/x", false);
            // The job must be inside the remote before the window is reset, or the teardown would
            // find nothing to wait for.
            expect (remote.entered.wait (generousWaitMs), "the job runs");

            // Both sides depend on each other here: the teardown logs that a job still runs, that
            // line lets the remote go on, and the end of the job lets the teardown finish.
            window.reset();
            expect (remote.usedAfterReport, "the job ended before the teardown went on");
            expect (remote.localMixName.isNotEmpty(), "and found the local mix still there");
            expectEquals (remote.log.countStartingWith ("ERROR: GUI-OSC still runs a job at teardown"), 1);
            RemoteDeviceList::remove (&remote);
        }

        beginTest ("\"/VORNAapp/disconnect\" handled on the worker leaves the screen to the message thread");
        {
            ScopedConnectionSettings settings;
            MainVORNAappComponent main (false, findFreeUdpPort (9680));
            for (int id : { 1, 2, 3, 10 })
                main.stopTimer (id);
            main.getConnection().connectToDevice (juce::IPAddress (processor), 9110, 1, {});
            // This direct call runs on the test's own thread and opens the screen at once, while
            // handleIncomingMessage below goes through the worker.
            main.handleOSC ("127.0.0.1", makeMessage ("/Vq/screen/FADERS1"), OscAddress ("/Vq/screen/FADERS1"), false);
            expectEquals (main.getCurrentScreen(), 3);

            main.handleIncomingMessage (processor, makeMessage ("/VORNAapp/disconnect"), "/VORNAapp/disconnect", false);

            // Without running the message loop: the worker is done once the target is gone.
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) generousWaitMs;
            // Sleeping instead of waitUntil keeps posted messages undelivered, so a screen change
            // seen after this loop could come from nowhere but the worker.
            while ((main.getConnection().getTargetAddress() != juce::IPAddress() || main.getPool().getNumJobs() > 0)
                   && juce::Time::getMillisecondCounter() < end)
                juce::Thread::sleep (5);

            expect (main.getConnection().getTargetAddress() == juce::IPAddress(), "disconnected on the worker");
            expectEquals (main.getCurrentScreen(), 3, "the worker did not change the screen");
            expect (waitUntil ([&] { return main.getCurrentScreen() == 0; }), "the message thread shows the first screen");
            main.getConnection().setTarget ({}, 0);
        }

        beginTest ("windows close while peers at 127.0.0.2-40 flood their port");
        {
            std::vector<std::unique_ptr<juce::DatagramSocket>> peers;
            juce::StringArray addresses;
            for (int host = 2; host <= 40; ++host)
            {
                auto socket = std::make_unique<juce::DatagramSocket> (false);
                if (socket->bindToPort (0, "127.0.0." + juce::String (host)))
                {
                    // Addresses and sockets are added together, so one index finds both the socket
                    // and the address it sends from.
                    addresses.add ("127.0.0." + juce::String (host));
                    peers.push_back (std::move (socket));
                }
            }
            expect (peers.size() > 30);

            for (int round = 0; round < 3; ++round)
            {
                ScopedConnectionSettings settings;
                auto window = std::make_unique<MainVORNAappComponent> (false, findFreeUdpPort (9690));
                // Read beforehand, because the flood goes on sending to this port after the window
                // is gone.
                const int port = window->getReceivePort();
                std::atomic<bool> stop { false };
                std::atomic<int> sent { 0 };

                std::thread flood ([&]
                {
                    for (int n = 0; ! stop; ++n)
                    {
                        const auto p = (size_t) n % peers.size();
                        // The announcement names the sending peer's own address, as one that names
                        // a different address registers nothing.
                        const auto data = lifetimeAnnouncement (addresses[(int) p], n).serialise();
                        peers[p]->write ("127.0.0.1", port, data.data(), (int) data.size());
                        const auto other = makeMessage (n % 2 == 0 ? "/Vq/screen/FADERS1" : "/VORNAapp/disconnect").serialise();
                        peers[p]->write ("127.0.0.1", port, other.data(), (int) other.size());
                        ++sent;
                    }
                });

                // The count starts at 0 in each round, so the window lives through more than 2000,
                // 4000 and then 6000 passes of two datagrams each.
                waitUntil ([&] { return sent.load() > 2000 * (round + 1); });
                window.reset();
                // Another 500 passes after the window has closed let late datagrams meet whatever
                // the teardown left behind.
                waitUntil ([&] { return sent.load() > 2000 * (round + 1) + 500; });
                stop = true;
                flood.join();
            }
            // This check cannot fail. The test shows a fault through a crash, a hang or a
            // sanitizer's report.
            expect (true, "no sanitizer report");
        }
    }
};

// Constructing the object enters it in JUCE's list of unit tests, from which the runner takes it.
static WindowLifetimeTests windowLifetimeTests;
