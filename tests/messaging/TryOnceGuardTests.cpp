/*
 * Checks that the try-once guards take a free read/write lock and release it at scope end, and
 * that they report failure at once, without releasing anything, when another thread holds it.
 * Second threads act as holder or contender, since a lock may admit its own holder again.
 */
#include "TestHelpers.h"
#include "messaging/RscLockGuards.h"

#include <thread>

class TryOnceGuardTests : public juce::UnitTest
{
public:
    TryOnceGuardTests() : juce::UnitTest ("Try-once lock guards", "messaging") {}

    void runTest() override
    {
        beginTest ("free lock: both guards take it and give it back");
        {
            RscReadWriteLock lock;
            {
                const ReadLockTryOnceGuard read (lock);
                expect (read.isLocked());
                expectEquals (lock.getNumReaders(), 1);
            }
            {
                const WriteLockTryOnceGuard write (lock);
                expect (write.isLocked() && lock.isLockedForWriting());
            }
            // Checked after both scopes: a read left behind need not have stopped the write, as a
            // lone reader may upgrade.
            expect (lock.getNumReaders() == 0 && ! lock.isLockedForWriting());
        }

        beginTest ("held elsewhere: not locked at once, and nothing released on leaving");
        {
            RscReadWriteLock lock;
            juce::WaitableEvent held, done;
            // The wait is bounded, so the join below ends even if the signal never comes.
            std::thread writer ([&] { lock.enterWrite(); held.signal(); done.wait (generousWaitMs); lock.exitWrite(); });
            expect (held.wait (generousWaitMs), "the writer holds the lock");

            // Waiting for the holder would last the generous bound, twice the bound below.
            const auto start = juce::Time::getMillisecondCounter();
            {
                const ReadLockTryOnceGuard read (lock);
                const WriteLockTryOnceGuard write (lock);
                expect (! read.isLocked() && ! write.isLocked());
            }
            expect (juce::Time::getMillisecondCounter() - start < (juce::uint32) generousWaitMs / 2, "did not wait for the holder");
            // Checked once both guards are destroyed, so a wrong release in either destructor
            // would show.
            expect (lock.isLockedForWriting()); // the other thread still holds it

            done.signal();
            writer.join();
            expect (! lock.isLockedForWriting());

            lock.enterRead();
            // Starts true, so the check fails unless the thread stores a refusal.
            std::atomic<bool> otherWrite { true };
            // Runs on another thread because this one, as the only reader, could be granted the
            // write.
            std::thread other ([&] { const WriteLockTryOnceGuard w (lock); otherWrite = w.isLocked(); });
            other.join();
            expect (! otherWrite.load());
            lock.exitRead();
        }
    }
};

// Constructing the static object registers the test with JUCE's list.
static TryOnceGuardTests tryOnceGuardTests;
