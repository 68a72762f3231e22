/*
 * Tests what a RscUserList does when one of its internal locks is already held elsewhere. In most
 * cases the test takes a lock reached through Access, runs a list operation against it, then
 * checks the log and compares stateOf before and after to show that nothing was half changed. The
 * lock-order test adds a second thread: the test thread plays one lock holder while the real
 * operation runs into it. LogCapture, the lock and the list share nested scopes, so the order in
 * which they are created and released is part of each test.
 */
#include "LockHolder.h"
#include "TestHelpers.h"
#include "UserListLockAccess.h"
#include "UserListTestSupport.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaTime.h"

#include <atomic>
#include <functional>
#include <thread>

class RscUserListLockTests : public juce::UnitTest
{
public:
    // The base constructor puts the object in JUCE's global test list, so the static instance at
    // the end of the file is what makes these tests available to a runner.
    RscUserListLockTests() : juce::UnitTest ("RscUserList lock time-outs", "model") {}

    void runTest() override
    {
        using Access = RscUserListTestAccess;
        const auto document = makeWholeStateDocument();

        beginTest ("A load that cannot have one of its locks changes nothing and says so");
        {
            struct Case
            {
                const char* lock;
                // Hands back the holder by pointer so that the caller's scope decides how long the
                // lock stays held.
                std::function<std::unique_ptr<LockHolder> (RscUserList&)> hold;
                // Prefix expected for the time-out. The users lock is reported as CRITICAL, while
                // the other seven locks in the table give an INFO line.
                const char* line;
            };

            const Case cases[] = {
                { "users", [] (RscUserList& l) { return std::make_unique<LockHolder> (Access::usersLock (l)); }, "CRITICAL: Timeout: " },
                { "snapshots", [] (RscUserList& l) { return std::make_unique<LockHolder> (Access::snapshotsLock (l)); }, "INFO: Timeout: " },
                { "channel EQ store", [] (RscUserList& l) { return std::make_unique<LockHolder> (Access::channelFiltersLock (l)); }, "INFO: Timeout: " },
                { "channel EQ hashes", [] (RscUserList& l) { return std::make_unique<LockHolder> (Access::hashesLock (l)); }, "INFO: Timeout: " },
                { "input map", [] (RscUserList& l) { return std::make_unique<LockHolder> (Access::inputMapLock (l)); }, "INFO: Timeout: " },
                { "output map", [] (RscUserList& l) { return std::make_unique<LockHolder> (Access::outputMapLock (l)); }, "INFO: Timeout: " },
                { "recall-safe settings", [] (RscUserList& l) { return std::make_unique<LockHolder> (Access::recallSafeSettingsLock (l)); }, "INFO: Timeout: " },
                { "recall-safe mixes", [] (RscUserList& l) { return std::make_unique<LockHolder> (Access::recallSafeMixesLock (l)); }, "INFO: Timeout: " },
            };

            for (const auto& c : cases)
            {
                // A fresh list for each lock keeps the successful load at the end of one case from
                // becoming the starting state of the next.
                RscUserList list;
                fillEverySection (list);
                const auto before = stateOf (list);
                {
                    // Must outlive the load below and be gone before the second load, hence the
                    // inner block. The same document is then loaded twice, first against the held
                    // lock and then against a free one.
                    const auto holder = c.hold (list);
                    LogCapture log;
                    list.loadFromXml (document.get(), {}, false, false);
                    expectEquals (log.countStartingWith (c.line), 1, c.lock);
                    // A total of one line shows that the load stops at its first time-out: a load
                    // that went on to other sections could log further lines.
                    expectEquals (log.getLines().size(), 1, juce::String (c.lock) + ": the time-out is the only line");
                }
                expectEquals (stateOf (list), before, c.lock);

                // The retry proves that the failed load left none of its own locks behind and that
                // the earlier refusal came from the held lock, not from the document.
                list.loadFromXml (document.get(), {}, false, false);
                expectEquals (list.getUserForMix (3)->getName(), juce::String ("Vocals"), juce::String (c.lock) + ": loads once free");
            }
        }

        beginTest ("A load and the list's other holders take its locks in one order: neither waits the other out");
        {
            // One side is simulated on this thread: it holds its first lock, lets the real
            // operation run into it, then asks for its second lock as the real holder does. In
            // the wrong order the operation holds that second lock while it waits, and both
            // give up after their time-outs.
            struct Case
            {
                const char* name;
                // Entering and leaving are separate callbacks because the two first locks have
                // different interfaces: enter and exit for the EQ store, enterWrite and exitWrite
                // for the snapshots. Both run on the test thread, which has to be the one that
                // releases what it took.
                std::function<void (RscUserList&)> takeFirst, releaseFirst;
                // Returned by reference so that the test thread can probe the very lock the
                // operation will ask for.
                std::function<const RscCriticalSection& (RscUserList&)> second;
                std::function<bool (RscUserList&, const juce::XmlElement&)> operation; // true when it did its work
            };

            // Traced for the first row: this thread holds the EQ store and the load starts. If the
            // load took the hash cache before the store, it would sit on the hash cache while
            // waiting here, and tryEnter on that cache would fail. In the right order it waits
            // empty-handed and tryEnter succeeds.
            const Case cases[] = {
                { "a load while the channel EQ store is written for a client (store, then its hash cache)",
                  [] (RscUserList& l) { Access::channelFiltersLock (l).enter(); },
                  [] (RscUserList& l) { Access::channelFiltersLock (l).exit(); },
                  [] (RscUserList& l) -> const RscCriticalSection& { return Access::hashesLock (l); },
                  [] (RscUserList& l, const juce::XmlElement& d) { return l.loadFromXml (&d, {}, false, false); } },
                { "the snapshot list asked for while a show loads (snapshots, then the recall-safe list)",
                  [] (RscUserList& l) { Access::snapshotsLock (l).enterWrite(); },
                  [] (RscUserList& l) { Access::snapshotsLock (l).exitWrite(); },
                  [] (RscUserList& l) -> const RscCriticalSection& { return Access::recallSafeSettingsLock (l); },
                  [] (RscUserList& l, const juce::XmlElement&) { return ! l.makeSnapshotListMessages().empty(); } },
            };

            for (const auto& c : cases)
            {
                RscUserList list;
                fillEverySection (list);
                auto& second = c.second (list);
                LogCapture log;

                // The clock stands still while this thread holds the first lock: the operation
                // cannot give up on it however long this thread takes.
                ScopedFrozenClock clock;
                // Taken before the thread starts, so the operation is bound to meet a held lock.
                c.takeFirst (list);
                // Atomic because the operation's thread writes them while this one polls. The
                // result is stored before done is set, so a reader that sees done also has the
                // result.
                std::atomic<bool> done { false }, worked { false };
                // The lambda captures locals by reference, so the thread must be joined before
                // this loop pass ends.
                std::thread operation ([&] { worked = c.operation (list, *document); done = true; });

                // Until the operation waits for the first lock; in the wrong order it holds
                // the second one by then. Nothing tells when it waits: a short look, which a
                // slow run only makes weaker.
                bool secondTaken = false;
                // Ends early if the second lock is found taken or the operation finishes. In the
                // right order neither happens, since the operation is stuck on the first lock, so
                // a passing case spends the full 500 ms here.
                for (const auto end = juce::Time::getMillisecondCounter() + 500;
                     ! secondTaken && ! done && juce::Time::getMillisecondCounter() < end;)
                {
                    // A successful probe is undone at once. Keeping the lock would make this
                    // thread the one that blocks the operation.
                    if (second.tryEnter())
                        second.exit();
                    else
                        secondTaken = true;
                    juce::Thread::sleep (1);
                }

                // As the real holder would, but by real time: on the stopped clock a timed entry
                // against an operation that holds the second lock would never give up.
                const bool secondHad = ! secondTaken && waitUntil ([&]
                {
                    // Skipped altogether when the first loop already found the lock taken, as the
                    // case has failed by then and waiting would add nothing.
                    if (! second.tryEnter())
                        return false;
                    second.exit();
                    return true;
                });
                // Has to come before the join: the operation waits for this lock on a stopped
                // clock, so it could not time out and the join would hang.
                c.releaseFirst (list);
                operation.join();

                expect (! secondTaken, juce::String (c.name) + ": the operation waits before it takes the second lock");
                expect (secondHad, juce::String (c.name) + ": the holder gets its second lock");
                expect (worked.load(), juce::String (c.name) + ": the operation does its work");
                // Matches the bare word, so a time-out of any severity, from either thread, fails
                // the case.
                expectEquals (log.countContaining ("Timeout"), 0, c.name);
            }
        }

        beginTest ("User, snapshot and writer operations on a held lock fail cleanly with their line");
        {
            struct Case
            {
                const char* name;
                bool usersLockHeld; // else the snapshots lock
                // Operations without a result simply return true; for those the log line and the
                // unchanged state carry the proof. The others report failure by a zero size, a
                // null pointer or an id of -1.
                std::function<bool (RscUserList&)> operation; // true when it reported the failure
                const char* line;
            };

            // takeSnapshot has two rows because it needs both locks and must give up cleanly on
            // either one.
            const Case cases[] = {
                { "size", true, [] (RscUserList& l) { return l.size() == 0; }, "CRITICAL: Timeout: " },
                { "getUserForMix with create", true, [] (RscUserList& l) { return l.getUserForMix (3, true, "Three") == nullptr; }, "CRITICAL: Timeout: " },
                { "addUser", true, [] (RscUserList& l) { return l.addUser ("New") == nullptr; }, "CRITICAL: Timeout: " },
                { "removeUser", true, [] (RscUserList& l) { l.removeUser ("Keys"); return true; }, "CRITICAL: Timeout: " },
                { "clear", true, [] (RscUserList& l) { l.clear(); return true; }, "CRITICAL: Timeout: " },
                { "writeToXml", true, [] (RscUserList& l) { juce::XmlElement p ("Show"); return l.writeToXml (&p, 100) == nullptr; }, "CRITICAL: Timeout: " },
                { "takeSnapshot (users)", true, [] (RscUserList& l) { return l.takeSnapshot ("X", -1, false) == -1; }, "CRITICAL: Timeout: " },
                { "takeSnapshot (snapshots)", false, [] (RscUserList& l) { return l.takeSnapshot ("X", -1, false) == -1; }, "CRITICAL: Timeout: " },
                { "deleteSnapshot", false, [] (RscUserList& l) { l.deleteSnapshot (1); return true; }, "CRITICAL: Timeout: " },
                { "recallSnapshot", true, [] (RscUserList& l) { l.recallSnapshot (0, true); return true; }, "CRITICAL: Timeout: " },
            };

            for (const auto& c : cases)
            {
                RscUserList list;
                fillEverySection (list);
                // The snapshot is taken while mix 1 is called "Before" and the mix is then
                // renamed, so live state and snapshot differ and a recall that got past its lock
                // would have something to alter.
                list.getUserForMix (1)->setName ("Before", false, false);
                list.takeSnapshot ("Named", -1, false);
                list.getUserForMix (1)->setName ("Now", false, false);
                const auto before = stateOf (list);
                {
                    const auto holder = c.usersLockHeld ? std::make_unique<LockHolder> (Access::usersLock (list))
                                                        : std::make_unique<LockHolder> (Access::snapshotsLock (list));
                    LogCapture log;
                    expect (c.operation (list), c.name);
                    // At least one, not exactly one as for the load: an operation may run into the
                    // held lock more than once.
                    expectGreaterOrEqual (log.countStartingWith (c.line), 1, c.name);
                }
                expectEquals (stateOf (list), before, c.name);
            }
        }

        beginTest ("Store and map setters on a held lock change nothing");
        {
            RscUserList list;
            fillEverySection (list);
            const auto before = stateOf (list);
            {
                // Each setter gets its own block, so the EQ lock is free again before the input
                // map lock is taken and only one lock is held at a time.
                const LockHolder holder (Access::channelFiltersLock (list));
                LogCapture log;
                list.setChannelFilterBand (2, 1, "LowPass", 100.0f, 0.7f, 1.0f, 1, 0.0f, 1.0f);
                expectEquals (log.countStartingWith ("INFO: Timeout: "), 1);
            }
            {
                const LockHolder holder (Access::inputMapLock (list));
                LogCapture log;
                // This setter gives up silently, so the state comparison after the block is what
                // shows that the entry was not written.
                list.setInputMapEntry (3, 33, 4);
                expectEquals (log.getLines().size(), 0, "map time-outs log nothing");
            }
            expectEquals (stateOf (list), before);
        }
    }
};

static RscUserListLockTests rscUserListLockTests;
