/*
 * Checks a list of OSC client records through its public calls: lookup and adding, behaviour while
 * the lock is taken, timed removal of silent clients, counting, the XML report and filtered
 * sending. Records come from makeRecord and go into a TestDeviceList local to the test block, so
 * nothing listed in one block reaches the next. Timeouts are reached by moving the VornaTime clock
 * with silenceFor and then calling cleanUpDevice for one step or hiResTimerCallback for a whole
 * round. A removed record passes from the list to a deletion queue and is let go by a later step,
 * so the order of clock moves and clean-up calls matters.
 */
#include "ServerTestSupport.h"
#include "messaging/VornaTime.h"

#include <thread>

namespace
{
    // The default address lies in the loopback range but is not the one that exempts a client from
    // deletion. A record made with the defaults can therefore time out and counts as remote, which
    // the clean-up and counting tests rely on.
    std::shared_ptr<RscOSCDevice> makeRecord (const juce::String& name, const juce::String& address = "127.0.0.2",
                                              RscUser* user = nullptr)
    {
        return std::make_shared<RscOSCDevice> (juce::IPAddress (address), 10499, name, "vorna:app", user);
    }

    // Holds the list's write side on another thread until the holder goes.
    struct WriterHold
    {
        // Returns once the other thread has the write side, or after generousWaitMs, so the
        // caller's next call on the list meets a busy lock. Entering and leaving the lock both
        // happen in the one lambda, so the thread that took it gives it back.
        explicit WriterHold (const RscReadWriteLock& l) : lock (l)
        {
            thread = std::thread ([this]
            {
                lock.enterWrite();
                held.signal();
                // The bounded wait lets go of the lock even if the release signal does not come in
                // time, so a hanging test cannot keep this thread alive for good.
                release.wait (generousWaitMs);
                lock.exitWrite();
            });
            held.wait (generousWaitMs);
        }

        ~WriterHold()
        {
            // The signal has to come before the join; the other way round, the join would last
            // until the thread's own wait ran out. The join is needed too, because destroying a
            // std::thread that is still joinable ends the program.
            release.signal();
            thread.join();
        }

        const RscReadWriteLock& lock;
        // A JUCE event stays signalled until a wait takes it, so a release signalled before the
        // thread reaches its wait is not lost.
        juce::WaitableEvent held, release;
        std::thread thread;
    };

    // Makes every record of the list silent for longer than its deletion delay.
    void silenceFor (juce::uint32 ms)
    {
        // Only the clock moves; no record is touched. The caller must pass more than the delay it
        // wants to outlast, which is why calls below use forms such as getRemoveAfterMs() + 1.
        VornaTime::advanceForTesting (ms);
        VornaTime::getMillisecondCounter();
    }
}

class RscOSCDeviceListTests : public juce::UnitTest
{
public:
    // The second argument is the JUCE test category, which lets a runner select the server tests
    // by themselves.
    RscOSCDeviceListTests() : juce::UnitTest ("RscOSCDeviceList", "server") {}

    void runTest() override
    {
        beginTest ("hasDevice matches whole names exactly");
        {
            TestDeviceList list;
            expect (! list.hasDevice ("ab12"));
            expect (list.addDevice (makeRecord ("ab12")));
            expect (list.hasDevice ("ab12"));
            // Another case, a prefix and an empty text must all miss, since the name is the key
            // that tells one client from another.
            expect (! list.hasDevice ("AB12"));
            expect (! list.hasDevice ("ab1"));
            expect (! list.hasDevice (""));
            expectEquals (list.countDevicesNamed ("ab12"), 1);
            expect (list.getDevice ("ab12") != nullptr);
            expect (list.getDevice ("ab1") == nullptr);
        }

        beginTest ("a busy list: hasDevice answers false with one timeout line, addDevice reports the failure");
        {
            TestDeviceList list;
            list.addDevice (makeRecord ("ab12"));
            auto unlisted = makeRecord ("cd34");

            {
                // The extra braces limit the hold: its destructor frees the lock before the checks
                // after the block look at the list again.
                WriterHold hold (list.getLock());
                LogCapture log;
                // The record is in the list, yet the answer is false. False can thus mean that the
                // list could not be read in time, and a caller must not take it as proof that the
                // client is gone.
                expect (! list.hasDevice ("ab12"));
                expectEquals (log.countStartingWith ("INFO: Timeout: RscOSCDeviceList.cpp:"), 1);
                expect (! list.addDevice (unlisted));
            }

            expect (list.hasDevice ("ab12"));
            // The failed add must not be made up for once the lock is free; a caller that wants
            // the record listed has to add it again.
            expect (! list.hasDevice ("cd34"));
            expect (unlisted.use_count() == 1); // the caller still owns what was not listed
            expect (! list.addDevice (nullptr));
        }

        beginTest ("getSender reaches the process sender");
        {
            auto record = makeRecord ("ab12");
            expect (record->getSender() == OscMsgSender::getInstance());
        }

        beginTest ("a silent client is taken out, shown as a zombie, then deleted; a holder keeps its record");
        {
            TestDeviceList list;
            // Up to three owners share this record: this variable, the list and the pointer taken
            // from getDevice. The weak pointer adds no ownership, so it can tell when the last of
            // them has let go.
            auto silent = makeRecord ("ab12");
            std::weak_ptr<RscOSCDevice> watch (silent);
            list.addDevice (silent);
            auto held = list.getDevice ("ab12");
            silent.reset();

            expect (! list.cleanUpDevice (nullptr)); // not silent long enough yet
            silenceFor (held->getRemoveAfterMs() + 1);

            // True means that this step took a record out. The record then waits in the deletion
            // queue, where describeDevices still shows it while hasDevice no longer finds it.
            expect (list.cleanUpDevice (nullptr));
            expect (! list.hasDevice ("ab12"));
            expect (held->isRemovedFromList());
            expect (list.describeDevices().contains ("ZOMBIE RemoteDevice in TestList: vorna:app, V0, ab12"));

            // The clock has to move a second time, because the first move came before the record
            // was queued. The step that follows returns false although it empties the queue, since
            // no listed client was removed.
            silenceFor (RscOSCDeviceList::zombieDelayMs + 1);
            expect (! list.cleanUpDevice (nullptr)); // purges the queue
            expectEquals (list.getNumQueuedForDeletion(), 0);
            expect (! list.describeDevices().contains ("ZOMBIE"));

            // The handler that still holds the record can use it safely; it goes with the last holder.
            expect (held->getName() == "ab12");
            // The list, its queue and the first variable have all let go by now, so this is the
            // last owner. A reference left behind in the list would keep the weak pointer from
            // expiring.
            held.reset();
            expect (watch.expired());
        }

        beginTest ("clients named local, at 127.0.0.1 or with deletion disabled stay; a spared record stays");
        {
            TestDeviceList list;
            // Four separate reasons to stay are covered: the name, the disabled timeout, being the
            // record handed to cleanUpDevice, and the address. The records for the second and
            // third reason use the default address and would otherwise be removed.
            auto local = makeRecord ("local");
            auto kept = makeRecord ("kept");
            kept->setTimeoutEnabled (false);
            auto spared = makeRecord ("spared");
            auto window = makeRecord ("window", "127.0.0.1");
            for (auto& r : { local, kept, spared, window })
                list.addDevice (r);

            silenceFor (local->getRemoveAfterMs() + 1);
            // A step removes one client at most, so four steps give each of the four records a
            // chance to be removed wrongly.
            for (int step = 0; step < 4; ++step)
                expect (! list.cleanUpDevice (spared.get()));
            for (auto* name : { "local", "kept", "spared", "window" })
                expect (list.hasDevice (name), name);
        }

        beginTest ("the clean-up timer starts when the owner starts it, not while a derived list is built");
        {
            // The timer calls the derived list's clean-up: started by the base's constructor,
            // it would run on a list whose derived part is still being written.
            struct WitnessList : TestDeviceList
            {
                // The member is initialised after the base constructors have finished, so it keeps
                // what they left behind: true if one of them had started the timer.
                WitnessList() : timerRanWhileBuilding (isTimerRunning()) {}
                // Stopped here while the derived part still exists. Leaving this to a base
                // destructor would allow a callback to run on a half-destroyed object.
                ~WitnessList() override { stopTimer(); }
                const bool timerRanWhileBuilding;
            };

            WitnessList list;
            expect (! list.timerRanWhileBuilding, "no clean-up timer while a derived list is built");
            expect (! list.isTimerRunning());

            // The second call checks that starting a timer that already runs leaves it running.
            list.startCleanupTimer();
            list.startCleanupTimer();
            expect (list.isTimerRunning());
            // The first period is one millisecond short of the full one (see the callback).
            expect (list.getTimerInterval() >= list.getCleanupInterval() - 1
                        && list.getTimerInterval() <= list.getCleanupInterval(),
                    juce::String (list.getTimerInterval()));
        }

        beginTest ("one timer callback removes dead clients one per step, at most 21");
        {
            TestDeviceList list;
            // Names run from d000 to d024, which gives 25 distinct clients, four more than one
            // callback may remove.
            for (int i = 0; i < 25; ++i)
                list.addDevice (makeRecord ("d" + juce::String (i).paddedLeft ('0', 3)));

            silenceFor (70001);
            // Called directly, so the whole round runs on the test's thread and is finished when
            // the call returns.
            list.hiResTimerCallback();
            expectEquals (list.getNumQueuedForDeletion(), 21);
            list.hiResTimerCallback();
            // The second round takes the remaining four, 21 + 4 = 25. The clock was not advanced
            // in between, so the first 21 are still queued.
            expectEquals (list.getNumQueuedForDeletion(), 25);
            // The timer was not started in this block, so the full interval found here was set by
            // the callback itself.
            expectEquals (list.getTimerInterval(), list.getCleanupInterval());
        }

        beginTest ("a vanished sensor device resets the orientation of the user it tracks");
        {
            TestDeviceList list;
            RscUser user ("Mix 1");
            user.setIgnorePitchAndRoll (false);
            // The tracker name must equal the record's name below; it is the link between the
            // sensor and this user.
            user.setTracker ("q123");
            // This orientation has w at 0, while the identity has w at 1, so the last check of
            // this block can tell a reset from an untouched value.
            user.setTrackerOrientation (0.0f, 1.0f, 0.0f, 0.0f);
            auto sensor = makeRecord ("q123", "127.0.0.2", &user);
            sensor->setClientType ("vorna:quasel");
            list.addDevice (sensor);

            LogCapture log;
            silenceFor (sensor->getRemoveAfterMs() + 1);
            expect (list.cleanUpDevice (nullptr));
            expectEquals (log.countStartingWith ("INFO: Quasel timed out. Resetting quaternion"), 1);
            // The blank after q123 closes the name, so a line about a longer name starting the
            // same way would not be counted.
            expectEquals (log.countStartingWith ("INFO: Removing device from list TestList q123 "), 1);
            expectEquals (user.getTrackerOrientation().w, 1.0f);
        }

        beginTest ("counting clients by mode, and the device report");
        {
            TestDeviceList list;
            struct Client { const char* name; const char* address; int mode; const char* os; };
            const Client clients[] = {
                { "a", "127.0.0.2", 40, "Windows" }, { "b", "127.0.0.2", 20, "Linux" },
                { "c", "127.0.0.1", 40, "Mac" },     { "d", "127.0.0.3", 90, "Windows" },
            };

            for (auto& c : clients)
            {
                auto r = makeRecord (c.name, c.address);
                r->setUserMode (c.mode, c.mode);
                r->setOsName (c.os);
                r->markSeen();
                list.addDevice (r);
            }

            expectEquals (list.countRemoteClientsOfUser (40), 1);    // c sits at 127.0.0.1
            expectEquals (list.countRemoteClientsOfUser (20), 0);    // b runs on Linux
            expectEquals (list.countRemoteClientsOfUser (90), 1);
            // With no mode asked for, three of the four clients count, although the counts for 40,
            // 20 and 90 add up to only two.
            expectEquals (list.countRemoteClientsOfUser (RscOSCDeviceList::anyUserMode), 3);
            expectEquals (list.countLinuxClients ("Linux"), 1);

            juce::XmlElement report ("Status");
            // A leftover entry from an earlier report. Writing into the same element must drop
            // clients that are no longer listed as well as add the present ones.
            report.createNewChildElement ("Device")->setAttribute ("UID", "gone");
            list.writeDevicesToXml (report);
            expectEquals (report.getIntAttribute ("Admin"), 1);
            expectEquals (report.getIntAttribute ("Lostrepane"), 1);
            expect (report.getChildByAttribute ("UID", "gone") == nullptr);
            expect (report.getChildByAttribute ("UID", "d") != nullptr);
            expectEquals (report.getChildByAttribute ("UID", "d")->getIntAttribute ("Mode"), 90);
            expectEquals (report.getChildByAttribute ("UID", "a")->getStringAttribute ("User"), juce::String ("*NO USER*"));
            // One entry for each of the four listed clients. Client c is included, although the
            // remote counts leave it out, and the leftover entry is gone.
            expectEquals (report.getNumChildElements(), 4);
        }

        beginTest ("sendToDevices reaches the clients of the name, mode and version asked for");
        {
            // A socket for each client shows who was reached. The records take their port from the
            // receiver, so the numbers stand in one place.
            UdpTestReceiver admin (10410), personal (10420), remote (10430);
            TestDeviceList list;
            struct Client { const char* name; int port; int mode; };
            for (auto c : { Client { "ad01", admin.getPort(), 40 }, Client { "pe01", personal.getPort(), 20 },
                            Client { "re01", remote.getPort(), 1000 } })
            {
                // Built directly because makeRecord fixes the port, and these three clients share
                // an address and differ by port.
                auto r = std::make_shared<RscOSCDevice> (juce::IPAddress::local(), c.port, c.name, "vorna:app", nullptr);
                r->setUserMode (c.mode, c.mode);
                list.addDevice (r);
            }

            // An empty name sets no name filter, and the largest int as version limit lets every
            // version pass, so the mode 40 alone decides.
            list.sendToDevices (oscpkt::Message ("/x/all40"), {}, false, 2147483647, 40);
            // Mode 0 sets no mode filter: the client named pe01 has mode 20 and still gets the
            // message.
            list.sendToDevices (oscpkt::Message ("/x/named"), "pe01", false, 2147483647, 0);
            // With a version limit of 0, neither the admin nor the remote client may receive this,
            // although name and mode are left open.
            list.sendToDevices (oscpkt::Message ("/x/old"), {}, false, 0, 0);

            const auto a = waitForMessages (admin, 1);
            const auto p = waitForMessages (personal, 1);
            // Silence cannot be awaited by a message count, so this lets the traffic settle first
            // and then expects an empty result.
            const auto r = settleAndDecode (remote);
            expect (findAddress (a, "/x/all40") != nullptr && findAddress (a, "/x/named") == nullptr);
            expect (findAddress (p, "/x/named") != nullptr && findAddress (p, "/x/all40") == nullptr);
            expect (r.empty());
            expect (findAddress (a, "/x/old") == nullptr);
        }
    }
};

// Constructing a JUCE UnitTest enters it in the global list of tests, so the runner finds this
// object although no code names it.
static RscOSCDeviceListTests rscOSCDeviceListTests;
