/*
 * Exercises the queue that evaluates passwords on a thread of its own, first directly and then
 * behind the device list of an engine with loopback peers. A password message fed in under a
 * source address becomes a check in the queue, and later messages from that source wait behind it
 * until the check is done. Where throttling matters, the queue reads a clock that the test moves
 * by hand, so a back-off of 30 s or ten quiet minutes cost no real time. The real waits either let
 * a thread finish or give it the chance to do something it must not do.
 */
#include "EngineClientsTestSupport.h"
#include "messaging/SettingsTestSupport.h"
#include "PasswordCheckTestClock.h"
#include "server/PasswordCheckQueue.h"

#include <atomic>

namespace
{
    const std::string pingReply ("/Vq/Ping");

    // The argument order is user number, password, requested mode, client identifier. The mode
    // defaults to 40, which the log prints as Admin; the back-off test also asks for 30 to tell
    // two otherwise equal requests apart.
    oscpkt::Message switchUserMessage (const juce::String& password, const juce::String& id, int mode = 40)
    {
        oscpkt::Message m ("/VORNAgorvel/control/SwitchUser");
        m.pushInt32 (1).pushStr (password.toStdString()).pushInt32 (mode).pushStr (id.toStdString());
        return m;
    }

    oscpkt::Message pingMessage (int sequence, int port, const juce::String& id)
    {
        oscpkt::Message m ("/Vg/Ping");
        m.pushInt32 (port).pushInt32 (sequence).pushStr (id.toStdString());
        return m;
    }

    // Hands the message straight to the list with a source address chosen by the caller, so no
    // socket decides who the sender is. The throttle is kept per source, so this text selects
    // whose wrong count changes.
    bool feedFrom (RscOSCDeviceListAdvanced& list, const juce::String& source, const oscpkt::Message& m)
    {
        return list.handleOSC (source, m, OscAddress (juce::String (m.addressPattern())), false);
    }

}

class PasswordCheckQueueTests : public juce::UnitTest
{
public:
    PasswordCheckQueueTests() : juce::UnitTest ("PasswordCheckQueue", "server") {}

    void runTest() override
    {
        using Outcome = PasswordCheckQueue::Outcome;

        beginTest ("five wrong passwords throttle their source: 1 s, doubling up to 30 s; a correct one or 10 quiet minutes end it");
        {
            PasswordCheckQueue queue;
            // Declared after the queue, so it is destroyed first and takes its clock function out
            // of the queue while the queue still exists.
            PasswordCheckTestClock clock (queue);
            std::atomic<int> done { 0 };

            // Returns the number of finished checks from before the submit. Callers wait for that
            // value plus one; reading the counter after the submit could already include this
            // check, and the wait would then expect one too many.
            const auto check = [&] (const juce::String& source, Outcome outcome)
            {
                const int before = done.load();
                expect (queue.submit (source, [outcome] { PasswordCheckQueue::Result r; r.outcome = outcome; return r; },
                                      [&done] (const PasswordCheckQueue::Result&) { ++done; }));
                return before;
            };

            const auto waitDone = [&] (int n) { return waitUntil ([&] { return done.load() >= n; }); };

            for (int i = 0; i < 5; ++i)
            {
                // An unthrottled source may be checked now, so its earliest time equals the clock.
                // The comparison can be exact because the clock stands still between calls to
                // advance.
                expect (queue.getEarliestCheckTime ("127.0.0.2") == clock.now.load(), "not throttled before five");
                expect (waitDone (check ("127.0.0.2", Outcome::wrong) + 1));
            }

            // The waits after 5, 6, 7 and more wrong passwords: 1000 doubles up to 16000, and the
            // next doubling to 32000 is cut to 30000. The last value appears twice to show that
            // the wait stays there.
            const juce::uint32 intervals[] = { 1000, 2000, 4000, 8000, 16000, 30000, 30000 };

            for (auto interval : intervals)
            {
                expectEquals ((int) (queue.getEarliestCheckTime ("127.0.0.2") - clock.now.load()), (int) interval);

                const int before = check ("127.0.0.2", Outcome::wrong);
                check ("127.0.0.3", Outcome::neutral);
                expect (waitDone (before + 1), "another source is not held");
                // Real time for the check thread to run the held check by mistake. The test clock
                // does not move meanwhile, so the count must stay at before + 1.
                juce::Thread::sleep (150);
                expectEquals (done.load(), before + 1, "the throttled check waits");

                // Tests the edge of the interval: with 1000 ms the check must still wait at 999
                // and run at 1000. It is wrong again, which starts the next, longer interval.
                clock.advance (interval - 1);
                juce::Thread::sleep (150);
                expectEquals (done.load(), before + 1);
                clock.advance (1);
                expect (waitDone (before + 2));
            }

            // A correct password ends the throttle.
            clock.advance (30000);
            expect (waitDone (check ("127.0.0.2", Outcome::correct) + 1));
            expectEquals (queue.getWrongCount ("127.0.0.2"), 0);
            expect (queue.getEarliestCheckTime ("127.0.0.2") == clock.now.load());

            // So do ten minutes without an attempt.
            for (int i = 0; i < 6; ++i)
            {
                // Steps of 30 s outlast the back-off after the fifth wrong password, so all six
                // checks run without a further wait. Together they span far less than ten minutes,
                // so the count still reaches six and the source is throttled afterwards.
                clock.advance (30000);
                expect (waitDone (check ("127.0.0.4", Outcome::wrong) + 1));
            }

            expect (queue.getEarliestCheckTime ("127.0.0.4") != clock.now.load());
            clock.advance (PasswordCheckQueue::quietResetMs);
            // The count is read after one more check has run. That check is neutral, so a count of
            // 0 comes from the quiet time and not from a correct password.
            const int before = check ("127.0.0.4", Outcome::neutral);
            expect (waitDone (before + 1));
            expectEquals (queue.getWrongCount ("127.0.0.4"), 0);
        }

        beginTest ("the queue is bounded; a stopped queue takes nothing");
        {
            PasswordCheckQueue queue;
            juce::WaitableEvent release, entered;
            std::atomic<int> done { 0 };
            // Occupies the check thread until released, so that nothing leaves the queue while it
            // is being filled. The wait has a limit so that a failing test cannot hang here.
            const auto blocking = [&] { entered.signal(); release.wait (generousWaitMs); return PasswordCheckQueue::Result {}; };

            expect (queue.submit ("127.0.0.9", blocking, [&] (const PasswordCheckQueue::Result&) { ++done; }));
            // The first check must have been taken out of the queue before the filling starts.
            // Otherwise it could still use up a place, and one submit fewer would be accepted.
            expect (entered.wait (generousWaitMs));

            int accepted = 0;
            // Offers ten more than fit. The refused ones return false and their callbacks do not
            // run, so the final count is maxQueued plus the one blocking check.
            for (int i = 0; i < PasswordCheckQueue::maxQueued + 10; ++i)
                accepted += queue.submit ("10.0.0." + juce::String (i % 250), [] { return PasswordCheckQueue::Result {}; },
                                          [&] (const PasswordCheckQueue::Result&) { ++done; }) ? 1 : 0;

            expectEquals (accepted, PasswordCheckQueue::maxQueued);
            release.signal();
            expect (waitUntil ([&] { return done.load() == PasswordCheckQueue::maxQueued + 1; }));

            queue.stop();
            expect (! queue.submit ("127.0.0.9", [] { return PasswordCheckQueue::Result {}; }, {}));
        }

        beginTest ("50 wrong guesses, then the right one twice: both pass after the back-off, in order; another source is not slowed");
        {
            EngineClients engine;
            engine.list.getCredentials().setPassword ("SHOW", "stage");
            PasswordCheckTestClock clock (engine.list.getPasswordChecks());
            auto& checks = engine.list.getPasswordChecks();

            // Two loopback addresses stand for two computers, since the throttle tells sources
            // apart by address.
            LoopbackPeer guesser ("127.0.0.2", 10660), other ("127.0.0.3", 10670);
            engine.connect (guesser, "cd34");
            engine.connect (other, "ef56");

            const juce::String source ("127.0.0.2");
            for (int i = 0; i < 5; ++i)
            {
                feedFrom (engine.list, source, switchUserMessage ("guess" + juce::String (i), "cd34"));
                // Waiting after each guess lets all five be evaluated. Fed without a pause, later
                // guesses would meet a check still pending and could be dropped instead of
                // counted.
                engine.waitForPasswordChecks (source);
            }

            expectEquals (checks.getWrongCount (source), 5);
            const int evaluatedBefore = checks.getNumEvaluated();

            // The dropped attempts are logged once per second of the program clock: it stands
            // still, so that feeding them takes no time however slowly the machine runs.
            ScopedFrozenClock frozen;
            LogCapture log;
            // Guess number 5 is the sixth attempt and waits for its turn; the 44 after it, numbers
            // 6 to 49, are dropped without being evaluated.
            for (int i = 5; i < 50; ++i)
                feedFrom (engine.list, source, switchUserMessage ("guess" + juce::String (i), "cd34"));

            // The right password twice (here asking for Show, then Admin, to tell the two
            // apart), then a message whose log line shows the mode it found.
            feedFrom (engine.list, source, switchUserMessage ("stage", "cd34", 30));
            feedFrom (engine.list, source, switchUserMessage ("stage", "cd34", 40));
            oscpkt::Message listDevices ("/VORNAgorvel/control/ListDevices");
            listDevices.pushStr ("cd34");
            feedFrom (engine.list, source, listDevices);
            // The sequence number 77 comes back as the first argument of the reply, which
            // identifies the answer to this ping at the end of the test.
            feedFrom (engine.list, source, pingMessage (77, guesser.getPort(), "cd34"));

            // The other source switches at once while the guesser waits.
            feedFrom (engine.list, "127.0.0.3", switchUserMessage ("stage", "ef56"));
            expect (other.waitFor (switchedUser));
            expect (engine.list.isWaitingForPasswordCheck (source));
            const int dropLines = log.countStartingWith ("WARNING: Messages from 127.0.0.2 wait behind a password check; ");
            expectEquals (dropLines, 1, "one line per second for the dropped attempts");

            // Gives a reply sent too early time to arrive. Without this pause the counts of 0
            // would prove little.
            guesser.settle (300);
            expectEquals (guesser.count (switchedUser), 0, "nothing is evaluated before the back-off");
            expectEquals (guesser.count (pingReply), 0, "the later messages wait too");
            expectEquals (checks.getNumEvaluated(), evaluatedBefore + 1, "only the other source's check ran");

            // The sixth guess runs after 1 s, then the right one after 2 s more.
            clock.advance (1000);
            expect (waitUntil ([&] { return checks.getWrongCount (source) == 6; }));
            guesser.settle (300);
            expectEquals (guesser.count (switchedUser), 0);

            // Two seconds is the back-off after six wrong passwords. The first correct one then
            // resets the count, so the second runs without another move of the clock, and both
            // replies can be awaited together.
            clock.advance (2000);
            expect (guesser.waitFor (switchedUser, 2));
            expect (guesser.waitFor (pingReply));
            engine.waitForPasswordChecks (source);

            // The four are the other source's check, the sixth guess and the two correct
            // passwords.
            expectEquals (checks.getNumEvaluated(), evaluatedBefore + 4, "guesses 7 to 50 were dropped, not evaluated");
            expectEquals (checks.getWrongCount (source), 0, "the correct password ended the throttle");
            expectEquals (engine.record ("cd34")->getUserMode(), 40);
            expect (engine.record ("cd34")->getUserOfDevice() == engine.users.getUserForMix (1, false));

            // Argument 1 of the reply is the mode. 30 before 40 shows that the two requests were
            // answered in the order they were fed.
            const auto switched = guesser.withAddress (switchedUser);
            expectEquals ((int) switched[0].getArguments()[1].intValue, 30);
            expectEquals ((int) switched[1].getArguments()[1].intValue, 40);

            // The later message was handled after both switches: it found the client in Admin mode.
            juce::StringArray listed;
            for (auto& line : log.getLines())
                if (line.startsWith ("CRITICAL: ") && line.contains ("cd34"))
                    listed.add (line);

            expectEquals (listed.size(), 1, listed.joinIntoString ("|"));
            expect (listed[0].contains ("cd34, 127.0.0.2:" + juce::String (guesser.getPort())) && listed[0].contains ("Mode: Admin(40)"),
                    listed[0]);
            expectEquals ((int) guesser.withAddress (pingReply).front().getArguments()[0].intValue, 77);
        }

        beginTest ("setting level passwords checks the current one on the check thread, throttled with the rest");
        {
            EngineClients engine;
            engine.list.getAccessLevels().setValue ("PW-40", "adm1n");
            auto& checks = engine.list.getPasswordChecks();
            PasswordCheckTestClock clock (checks);
            LoopbackPeer remote ("127.0.0.2", 10680);
            engine.connect (remote, "cd34");

            // The arguments are the current password, the level to change, its new password and
            // the client identifier. Here the current one is wrong each time, so level 30 must
            // stay without an entry.
            const auto setPW = [] (const juce::String& current)
            {
                oscpkt::Message m ("/VORNAgorvel/control/setPW");
                m.pushStr (current.toStdString()).pushInt32 (30).pushStr ("n3w").pushStr ("cd34");
                return m;
            };

            for (int i = 0; i < 5; ++i)
            {
                feedFrom (engine.list, "127.0.0.2", setPW ("wrong" + juce::String (i)));
                engine.waitForPasswordChecks ("127.0.0.2");
            }

            expect (remote.waitFor ("/VORNAapp/error", 5));
            expectEquals (checks.getWrongCount ("127.0.0.2"), 5);
            // The times are unsigned 32-bit milliseconds that may wrap. Taking the difference as a
            // signed number still tells later from earlier, where a plain comparison would fail
            // across the wrap.
            expect ((juce::int32) (checks.getEarliestCheckTime ("127.0.0.2") - clock.now.load()) > 0);
            expect (! engine.list.getAccessLevels().containsKey ("PW-30"));
        }

        beginTest ("the maintenance password is no access password: no prompt for it, removing the passwords leaves it");
        {
            const ScopedMaintenancePasswordStore maintenance;
            const juce::String word ("M4int-W0rd");
            expect (MaintenancePasswordStore::getInstance().set (word));

            ScopedOwnAddresses own ({ juce::IPAddress ("192.168.10.5"), juce::IPAddress::local() });
            EngineClients engine;
            expect (! engine.list.getCredentials().hasEntries());

            engine.list.rebuildUserInfoMessages();
            const auto announcements = engine.list.getCachedAnnouncements();
            expect (! announcements.empty());
            for (auto& a : announcements)
                expect (a.getArguments().size() > 3 && a.getArguments()[3].type == 'F', "\"WantsPassword\" stays false");

            LoopbackPeer local ("127.0.0.1", 10690), remote ("127.0.0.2", 10695);
            engine.connect (remote, "cd34", 40);
            expectEquals (engine.record ("cd34")->getUserMode(), 40, "another computer needs no password either");

            engine.connect (local, "ab12");
            // Switches with an empty password, which has to come before the next line sets one for
            // SHOW.
            engine.switchUser (local, "ab12", 1, "");
            engine.list.getCredentials().setPassword ("SHOW", "stage");
            engine.send ("127.0.0.1", oscpkt::Message ("/Vg/co/removePWs"), "ab12");
            expect (! engine.list.getCredentials().hasEntries());
            expect (MaintenancePasswordStore::getInstance().matches (word));

            // Searches the files under the temporary store, the engine's folder and the real
            // settings folder, because the password must not be written in plain text to any of
            // them.
            for (auto& folder : { maintenance.temp.get(), engine.folder.get(), getAppSettingsFile().getParentDirectory() })
            {
                for (auto& file : folder.findChildFiles (juce::File::findFiles, true))
                {
                    juce::MemoryBlock bytes;
                    file.loadFileAsData (bytes);
                    expect (! bytes.toString().contains (word), file.getFullPathName());
                }
            }
        }
    }
};

// Constructing a juce::UnitTest adds it to JUCE's global list of tests, which is how the runner
// finds this one.
static PasswordCheckQueueTests passwordCheckQueueTests;
