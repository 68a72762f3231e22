#include "TestHelpers.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"

#include <atomic>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace
{
    // Runs a function on its own thread; joined on destruction.
    struct Background
    {
        explicit Background (std::function<void()> f) : thread (std::move (f)) {}
        ~Background() { if (thread.joinable()) thread.join(); }
        std::thread thread;
    };

    juce::uint32 elapsedSince (juce::uint32 start) { return juce::Time::getMillisecondCounter() - start; }

    // The kernel's id of the calling thread.
    int timedLockThreadId() { return (int) syscall (SYS_gettid); }

    // Whether the thread sleeps now (the system's record of each thread of this process). A
    // thread that has set out on a timed entry sleeps only inside that entry's wait: nothing
    // else on its way there blocks.
    bool timedLockThreadSleeps (int threadId)
    {
        const auto stat = juce::File ("/proc/self/task/" + juce::String (threadId) + "/stat").loadFileAsString();
        return stat.fromLastOccurrenceOf (") ", false, false).startsWithChar ('S');
    }

    // A holder in the style of every guarded site: one line on a timeout, no work.
    bool guardedIncrement (const RscCriticalSection& section, int& counter, juce::uint32 timeout)
    {
        const RscLockTryGuard guard (section, timeout);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            return false;
        }

        ++counter;
        return true;
    }
}

class TimedLockTests : public juce::UnitTest
{
public:
    TimedLockTests() : juce::UnitTest ("Timed locks and guards", "messaging") {}

    void runTest() override
    {
        beginTest ("critical section: free, held elsewhere, recursive");
        {
            RscCriticalSection section;
            expect (section.tryEnterWithTimeout (0));
            expect (section.tryEnterWithTimeout (0)); // recursive
            section.exit();
            section.exit();

            juce::WaitableEvent held, done;
            Background holder ([&] { section.enter(); held.signal(); done.wait (generousWaitMs); section.exit(); });
            expect (held.wait (generousWaitMs), "the holder has the section");

            // An upper bound on real time stays far below the alternative (waiting for the
            // holder, which holds for the generous bound), so that a busy machine cannot fail it.
            const auto start = juce::Time::getMillisecondCounter();
            expect (! section.tryEnterWithTimeout (0));
            expect (elapsedSince (start) < (juce::uint32) generousWaitMs / 2);
            const auto timed = juce::Time::getMillisecondCounter();
            expect (! section.tryEnterWithTimeout (100));
            expect (elapsedSince (timed) >= 95);
            done.signal();
        }

        beginTest ("a waiter wakes when the holder leaves through the signalling exit");
        {
            // The holder leaves once this thread sleeps inside its entry. A wake-up lost would
            // leave it asleep until its limit, twice the bound below.
            RscCriticalSection section;
            juce::WaitableEvent held;
            std::atomic<bool> left { false }, trying { false };
            const int waiter = timedLockThreadId();
            Background holder ([&] { section.enter(); held.signal();
                                     waitUntil ([&] { return trying && timedLockThreadSleeps (waiter); });
                                     left = true; section.exit(); });
            expect (held.wait (generousWaitMs), "the holder has the section");

            trying = true;
            const auto start = juce::Time::getMillisecondCounter();
            expect (section.tryEnterWithTimeout ((juce::uint32) (2 * generousWaitMs)));
            const auto waited = elapsedSince (start);
            expect (left.load(), "entered only after the holder left");
            expect (waited < (juce::uint32) generousWaitMs, "woken before the deadline: " + juce::String (waited));
            section.exit();
        }

        beginTest ("a waiter that comes just as the holder leaves is never left to its deadline");
        {
            // The holder leaves through the signalling exit at moments spread around the
            // waiter's first look: a wake-up lost between the two leaves the waiter asleep until
            // its limit, twice the bound it is given here to end; it is then woken by hand.
            RscCriticalSection section;
            int missed = 0, slept = 0;

            for (int round = 0; round < 300 && slept == 0; ++round)
            {
                section.enter();
                juce::WaitableEvent finished;
                std::atomic<bool> got { false };

                {
                    Background waiter ([&]
                    {
                        got = section.tryEnterWithTimeout ((juce::uint32) (2 * generousWaitMs));
                        if (got)
                            section.exit();
                        finished.signal();
                    });

                    const auto until = juce::Time::getHighResolutionTicks()
                                       + juce::Time::secondsToHighResolutionTicks (round % 30 * 2.0e-6);
                    while (juce::Time::getHighResolutionTicks() < until) {}
                    section.exit();

                    if (! finished.wait (generousWaitMs))
                    {
                        ++slept;
                        section.signalRelease();
                    }
                }

                missed += got ? 0 : 1;
            }

            expectEquals (missed, 0);
            expectEquals (slept, 0, "a waiter slept through the holder's leave");
        }

        beginTest ("a waiter whose holder leaves silently gets the section only at its deadline");
        {
            // The holder leaves once this thread sleeps inside its entry, and the clock stands
            // still, so that the entry cannot give up before that however slow the holder is: it
            // finds the section free when its sleep of the whole limit ends, and not before.
            RscCriticalSection section;
            juce::WaitableEvent held;
            std::atomic<bool> trying { false };
            const int waiter = timedLockThreadId();
            ScopedFrozenClock clock;
            Background holder ([&] { section.enter(); held.signal();
                                     waitUntil ([&] { return trying && timedLockThreadSleeps (waiter); });
                                     section.juce::CriticalSection::exit(); });
            expect (held.wait (generousWaitMs), "the holder has the section");

            trying = true;
            const auto start = juce::Time::getMillisecondCounter();
            expect (section.tryEnterWithTimeout (400));
            expect (elapsedSince (start) >= 390);
            section.exit();
        }

        beginTest ("a thread asked to stop gives up without waiting");
        {
            RscCriticalSection section;
            section.enter();

            struct Stopper : juce::Thread
            {
                explicit Stopper (RscCriticalSection& s) : juce::Thread ("Stopper"), section (s) {}
                void run() override
                {
                    signalThreadShouldExit();
                    const auto start = juce::Time::getMillisecondCounter();
                    result = section.tryEnterWithTimeout ((juce::uint32) (2 * generousWaitMs));
                    took = elapsedSince (start);
                    if (result)
                        section.exit();
                }
                RscCriticalSection& section;
                std::atomic<bool> result { true };
                std::atomic<juce::uint32> took { 99999 };
            } stopper (section);

            // Waiting would last twice the bounds below.
            stopper.startThread();
            expect (stopper.waitForThreadToExit (generousWaitMs));
            expect (! stopper.result);
            expect (stopper.took < (juce::uint32) generousWaitMs);
            section.exit();
            stopper.waitForThreadToExit (-1);
        }

        beginTest ("RscLockTryGuard enters, times out, and signals the release event either way");
        {
            RscCriticalSection section;
            int counter = 0;
            LogCapture log;

            expect (guardedIncrement (section, counter, 100));
            expectEquals (counter, 1);
            expect (section.tryEnter());
            section.juce::CriticalSection::exit();

            juce::WaitableEvent held, done;
            Background holder ([&] { section.enter(); held.signal(); done.wait (generousWaitMs); section.exit(); });
            expect (held.wait (generousWaitMs), "the holder has the section");

            expect (! guardedIncrement (section, counter, 100));
            expectEquals (counter, 1);
            const auto timeouts = log.getLines();
            expectEquals (timeouts.size(), 1);
            expect (timeouts[0].startsWith ("INFO: Timeout: TimedLockTests.cpp:"), timeouts[0]);
            expect (timeouts[0].fromLastOccurrenceOf (":", false, false).getIntValue() > 0);
            done.signal();
        }

        beginTest ("reader/writer lock: timed write against a reader, readers still admitted");
        {
            RscReadWriteLock lock;
            juce::WaitableEvent reading, done;
            Background reader ([&] { lock.enterRead(); reading.signal(); done.wait (generousWaitMs); lock.exitRead(); });
            expect (reading.wait (generousWaitMs), "the reader reads");

            // The clock stands still until the third reader has come while the writer sleeps in
            // its wait; then it moves past the writer's limit. The writer measures on that clock.
            ScopedFrozenClock clock;
            std::atomic<bool> thirdGotRead { false }, writerGot { true };
            std::atomic<juce::uint32> writerWaited { 0 };
            std::atomic<int> writerThread { 0 };
            Background writer ([&]
            {
                writerThread = timedLockThreadId();
                const auto start = VornaTime::getMillisecondCounter();
                writerGot = tryEnterWriteWithTimeout (lock, 300);
                writerWaited = VornaTime::getMillisecondCounter() - start;
            });

            expect (waitUntil ([&] { return writerThread != 0 && timedLockThreadSleeps (writerThread); }), "the writer waits");
            Background third ([&]
            {
                thirdGotRead = tryEnterReadWithTimeout (lock, 0);
                if (thirdGotRead)
                    lock.exitRead();
            });
            third.thread.join();
            expect (thirdGotRead.load());
            clock.advance (300);
            writer.thread.join();
            expect (! writerGot.load());
            expect (writerWaited.load() >= 290);
            done.signal();
        }

        beginTest ("a writer gets the lock within its timeout once the readers leave");
        {
            // The reader leaves once this thread sleeps inside its entry. A wake-up lost would
            // leave it asleep until its limit, twice the bound below.
            RscReadWriteLock lock;
            juce::WaitableEvent reading;
            std::atomic<bool> trying { false };
            const int writer = timedLockThreadId();
            Background reader ([&] { lock.enterRead(); reading.signal();
                                     waitUntil ([&] { return trying && timedLockThreadSleeps (writer); });
                                     lock.exitRead(); });
            expect (reading.wait (generousWaitMs), "the reader reads");

            trying = true;
            const auto start = juce::Time::getMillisecondCounter();
            const WriteLockTryGuard guard (lock, (juce::uint32) (2 * generousWaitMs));
            expect (guard.isEntered());
            expect (elapsedSince (start) < (juce::uint32) generousWaitMs, "entered before the deadline");
            expect (lock.isLockedForWriting());
        }

        beginTest ("the only reader upgrades; a held write refuses others at once");
        {
            RscReadWriteLock lock;
            {
                const ReadLockTryGuard read (lock, 0);
                expect (read.isEntered());
                const WriteLockTryGuard write (lock, 0);
                expect (write.isEntered());
            }
            expectEquals (lock.getNumReaders(), 0);
            expect (! lock.isLockedForWriting());

            lock.enterWrite();
            std::atomic<bool> otherRead { true };
            Background other ([&] { otherRead = tryEnterReadWithTimeout (lock, 0); });
            other.thread.join();
            expect (! otherRead.load());
            expect (lock.tryEnterRead()); // the writer may read
            lock.exitRead();
            lock.exitWrite();

            const ReadLockTryOnceGuard once (lock);
            expect (once.isEntered());
        }

        beginTest ("ReadLockReleaseGuard lets a writer in and takes the read side back");
        {
            RscReadWriteLock lock;
            lock.enterRead();
            std::atomic<bool> writerGot { false };
            {
                const ReadLockReleaseGuard release (lock);
                expectEquals (lock.getNumReaders(), 0);
                Background writer ([&] { writerGot = tryEnterWriteWithTimeout (lock, 1000); if (writerGot) lock.exitWrite(); });
            }
            expect (writerGot.load());
            expectEquals (lock.getNumReaders(), 1);
            lock.exitRead();
        }

        beginTest ("waits that overshoot their deadline across the clock's wrap end there");
        {
            // The clock stands 150 ms before the 32-bit wrap: a 100 ms limit ends before the
            // wrap, and the test clock then jumps 200 ms at a time, so the waiter's next
            // reading lies past its deadline on the far side of the wrap.
            RscCriticalSection section;
            RscReadWriteLock rwLock;

            struct Case
            {
                const char* name;
                std::function<void()> hold, release;
                std::function<bool()> tryWithLimit;
            };

            const Case cases[] = {
                { "critical section", [&] { section.enter(); }, [&] { section.exit(); },
                  [&] { const bool got = section.tryEnterWithTimeout (100); if (got) section.exit(); return got; } },
                { "timed write against a reader", [&] { rwLock.enterRead(); }, [&] { rwLock.exitRead(); },
                  [&] { const bool got = tryEnterWriteWithTimeout (rwLock, 100); if (got) rwLock.exitWrite(); return got; } },
                { "timed read against a writer", [&] { rwLock.enterWrite(); }, [&] { rwLock.exitWrite(); },
                  [&] { const bool got = tryEnterReadWithTimeout (rwLock, 100); if (got) rwLock.exitRead(); return got; } },
            };

            for (auto& c : cases)
            {
                juce::WaitableEvent held, letGo, starting, finished { true };
                std::atomic<bool> got { true };
                Background holder ([&] { c.hold(); held.signal(); letGo.wait (generousWaitMs); c.release(); });
                expect (held.wait (generousWaitMs), juce::String (c.name) + ": held");

                {
                    ScopedFrozenClock clock;
                    clock.moveTo (0xffffffffu - 149u);

                    Background waiter ([&] { starting.signal(); got = c.tryWithLimit(); finished.signal(); });
                    expect (starting.wait (generousWaitMs), juce::String (c.name) + ": the waiter starts");

                    // A generous bound of real time; a wait that misses its deadline goes on
                    // until the holder lets go (the clock moved by then is still far from its
                    // next wrap).
                    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) generousWaitMs;
                    while (! finished.wait (20) && juce::Time::getMillisecondCounter() < end)
                        clock.advance (200);

                    expect (finished.wait (0), juce::String (c.name) + ": the wait ended at its deadline");
                    letGo.signal();
                    finished.wait (generousWaitMs);
                }

                expect (! got.load(), juce::String (c.name) + ": gave up while the lock was held");
            }
        }

        beginTest ("RetryingTryLock: one try at 0, none when negative, stops at its deadline");
        {
            juce::CriticalSection section;
            {
                const RetryingTryLock zero (section, 0);
                expect (zero.isEntered());
                expectEquals (zero.getNumTries(), 1);
            }

            juce::WaitableEvent held, done;
            Background holder ([&] { section.enter(); held.signal(); done.wait (generousWaitMs); section.exit(); });
            expect (held.wait (generousWaitMs), "the holder has the section");

            const RetryingTryLock none (section, -1);
            expect (! none.isEntered());
            expectEquals (none.getNumTries(), 0);

            const RetryingTryLock once (section, 0);
            expectEquals (once.getNumTries(), 1);

            const auto start = juce::Time::getMillisecondCounter();
            const RetryingTryLock timed (section, 100);
            const auto took = elapsedSince (start);
            expect (! timed.isEntered());
            // The deadline, not the count (one try a microsecond: 100001), ends the tries: a
            // try and its sleep take longer than a microsecond.
            expect (took >= 99 && timed.getNumTries() <= 100000,
                    juce::String (took) + " ms, " + juce::String (timed.getNumTries()) + " tries");
            done.signal();
        }
    }
};

static TimedLockTests timedLockTests;
