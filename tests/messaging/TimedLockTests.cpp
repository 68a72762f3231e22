#include "TestHelpers.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"

#include <atomic>
#include <thread>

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
            Background holder ([&] { section.enter(); held.signal(); done.wait (5000); section.exit(); });
            held.wait (5000);

            // Upper bounds on real time stay far below the alternative (the holder's 5 s),
            // so that a busy machine cannot fail them.
            const auto start = juce::Time::getMillisecondCounter();
            expect (! section.tryEnterWithTimeout (0));
            expect (elapsedSince (start) < 2500);
            const auto timed = juce::Time::getMillisecondCounter();
            expect (! section.tryEnterWithTimeout (100));
            expect (elapsedSince (timed) >= 95);
            done.signal();
        }

        beginTest ("a waiter wakes when the holder leaves through the signalling exit");
        {
            RscCriticalSection section;
            juce::WaitableEvent held;
            std::atomic<bool> left { false };
            Background holder ([&] { section.enter(); held.signal(); juce::Thread::sleep (100);
                                     left = true; section.exit(); });
            held.wait (5000);

            const auto start = juce::Time::getMillisecondCounter();
            expect (section.tryEnterWithTimeout (10000));
            const auto waited = elapsedSince (start);
            expect (left.load(), "entered only after the holder left");
            expect (waited < 5000, "woken before the deadline: " + juce::String (waited));
            section.exit();
        }

        beginTest ("a waiter that comes just as the holder leaves is never left to its deadline");
        {
            // The holder leaves through the signalling exit at moments spread around the
            // waiter's first look: a wake-up lost between the two shows as a wait of 3 s.
            RscCriticalSection section;
            juce::uint32 longest = 0;
            int missed = 0;

            for (int round = 0; round < 300; ++round)
            {
                section.enter();
                std::atomic<juce::uint32> waited { 0 };
                std::atomic<bool> got { false };

                {
                    Background waiter ([&]
                    {
                        const auto start = juce::Time::getMillisecondCounter();
                        got = section.tryEnterWithTimeout (3000);
                        waited = elapsedSince (start);
                        if (got)
                            section.exit();
                    });

                    const auto until = juce::Time::getHighResolutionTicks()
                                       + juce::Time::secondsToHighResolutionTicks (round % 30 * 2.0e-6);
                    while (juce::Time::getHighResolutionTicks() < until) {}
                    section.exit();
                }

                missed += got ? 0 : 1;
                longest = juce::jmax (longest, waited.load());
            }

            expectEquals (missed, 0);
            expectLessThan ((int) longest, 2500, "a waiter slept through the holder's leave");
        }

        beginTest ("a waiter whose holder leaves silently gets the section only at its deadline");
        {
            RscCriticalSection section;
            juce::WaitableEvent held;
            Background holder ([&] { section.enter(); held.signal(); juce::Thread::sleep (50);
                                     section.juce::CriticalSection::exit(); });
            held.wait (5000);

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
                    result = section.tryEnterWithTimeout (5000);
                    took = elapsedSince (start);
                }
                RscCriticalSection& section;
                std::atomic<bool> result { true };
                std::atomic<juce::uint32> took { 99999 };
            } stopper (section);

            stopper.startThread();
            expect (stopper.waitForThreadToExit (3000));
            expect (! stopper.result);
            expect (stopper.took < 2500);
            section.exit();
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
            Background holder ([&] { section.enter(); held.signal(); done.wait (5000); section.exit(); });
            held.wait (5000);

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
            Background reader ([&] { lock.enterRead(); reading.signal(); done.wait (5000); lock.exitRead(); });
            reading.wait (5000);

            std::atomic<bool> thirdGotRead { false }, writerGot { true };
            std::atomic<juce::uint32> writerWaited { 0 };
            Background writer ([&]
            {
                const auto start = juce::Time::getMillisecondCounter();
                writerGot = tryEnterWriteWithTimeout (lock, 300);
                writerWaited = elapsedSince (start);
            });

            juce::Thread::sleep (50);
            Background third ([&]
            {
                thirdGotRead = tryEnterReadWithTimeout (lock, 0);
                if (thirdGotRead)
                    lock.exitRead();
            });
            third.thread.join();
            expect (thirdGotRead.load());
            writer.thread.join();
            expect (! writerGot.load());
            expect (writerWaited.load() >= 290);
            done.signal();
        }

        beginTest ("a writer gets the lock within its timeout once the readers leave");
        {
            RscReadWriteLock lock;
            juce::WaitableEvent reading;
            Background reader ([&] { lock.enterRead(); reading.signal(); juce::Thread::sleep (100); lock.exitRead(); });
            reading.wait (5000);

            const auto start = juce::Time::getMillisecondCounter();
            const WriteLockTryGuard guard (lock, 10000);
            expect (guard.isEntered());
            expect (elapsedSince (start) < 5000, "entered before the deadline");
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
                Background holder ([&] { c.hold(); held.signal(); letGo.wait (10000); c.release(); });
                held.wait (5000);

                {
                    ScopedFrozenClock clock;
                    clock.moveTo (0xffffffffu - 149u);

                    Background waiter ([&] { starting.signal(); got = c.tryWithLimit(); finished.signal(); });
                    starting.wait (5000);

                    // A generous bound of real time; a wait that misses its deadline goes on
                    // until the holder lets go.
                    for (int tick = 0; tick < 150 && ! finished.wait (20); ++tick)
                        clock.advance (200);

                    expect (finished.wait (0), juce::String (c.name) + ": the wait ended at its deadline");
                    letGo.signal();
                    finished.wait (10000);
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
            Background holder ([&] { section.enter(); held.signal(); done.wait (5000); section.exit(); });
            held.wait (5000);

            const RetryingTryLock none (section, -1);
            expect (! none.isEntered());
            expectEquals (none.getNumTries(), 0);

            const RetryingTryLock once (section, 0);
            expectEquals (once.getNumTries(), 1);

            const auto start = juce::Time::getMillisecondCounter();
            const RetryingTryLock timed (section, 100);
            const auto took = elapsedSince (start);
            expect (! timed.isEntered());
            expect (took >= 99 && took < 2500, juce::String (took));
            done.signal();
        }
    }
};

static TimedLockTests timedLockTests;
