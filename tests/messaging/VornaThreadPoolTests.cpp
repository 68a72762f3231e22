#include "TestHelpers.h"
#include "messaging/VornaThreadPool.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    std::atomic<int> liveJobs { 0 };

    // Records its number when run; runs again `again` times; optionally deleted by the
    // thread that adds the next job.
    class NumberedJob : public VornaPoolJob
    {
    public:
        NumberedJob (int n, std::vector<int>& log, std::mutex& lock, bool deferred, int again = 0)
            : VornaPoolJob ("job " + juce::String (n)), number (n), ran (log), ranLock (lock), runsLeft (again)
        {
            deleteOnAddingThread = deferred;
            ++liveJobs;
        }

        ~NumberedJob() override { --liveJobs; }

        JobStatus runJob() override
        {
            {
                const std::lock_guard<std::mutex> sl (ranLock);
                ran.push_back (number);
            }

            return runsLeft-- > 0 ? jobNeedsRunningAgain : jobHasFinished;
        }

    private:
        const int number;
        std::vector<int>& ran;
        std::mutex& ranLock;
        int runsLeft;
    };

    // A job left for the adding thread whose destructor queues a further such job on a
    // pool (while that thread is deleting the finished jobs it took).
    class ChainingJob : public NumberedJob
    {
    public:
        ChainingJob (int n, std::vector<int>& log, std::mutex& lock, VornaThreadPool& next)
            : NumberedJob (n, log, lock, true), number (n), ran (log), ranLock (lock), target (next) {}

        ~ChainingJob() override { target.addJob (new NumberedJob (number + 100000, ran, ranLock, true), true); }

    private:
        const int number;
        std::vector<int>& ran;
        std::mutex& ranLock;
        VornaThreadPool& target;
    };

    // Counts its runs and its deletion in the test's tables, by its number.
    class CountedJob : public VornaPoolJob
    {
    public:
        CountedJob (int n, std::atomic<int>* runTable, std::atomic<int>* freeTable, bool deferred)
            : VornaPoolJob ("counted"), number (n), runs (runTable), frees (freeTable)
        {
            deleteOnAddingThread = deferred;
        }

        ~CountedJob() override { ++frees[number]; }

        JobStatus runJob() override
        {
            ++runs[number];
            return jobHasFinished;
        }

    private:
        const int number;
        std::atomic<int>* const runs;
        std::atomic<int>* const frees;
    };

    // Run and deletion counts of numbered jobs that several threads add.
    struct CountedJobs
    {
        explicit CountedJobs (int count) : n (count), runs (new std::atomic<int>[(size_t) count]()),
                                           frees (new std::atomic<int>[(size_t) count]()) {}

        // Each thread adds its share (every third job deleted at once, the rest by an adding
        // thread); atEach is called with the number of jobs added so far by every thread.
        void addFrom (int numThreads, VornaThreadPool& pool, std::function<void (int)> atEach = {})
        {
            std::vector<std::thread> adders;

            for (int t = 0; t < numThreads; ++t)
                adders.emplace_back ([this, &pool, atEach, t, numThreads]
                {
                    for (int i = t; i < n; i += numThreads)
                    {
                        pool.addJob (new CountedJob (i, runs.get(), frees.get(), i % 3 != 0), true);
                        const int added = ++numAdded;
                        if (atEach)
                            atEach (added);
                    }
                });

            for (auto& adder : adders)
                adder.join();
        }

        int totalRuns() const
        {
            int total = 0;
            for (int i = 0; i < n; ++i)
                total += runs[i].load();
            return total;
        }

        // The numbers of jobs not run exactly once (or at most once) or not freed exactly once.
        juce::String faults (bool mayBeUnrun) const
        {
            juce::StringArray found;
            for (int i = 0; i < n && found.size() < 10; ++i)
                if (frees[i].load() != 1 || runs[i].load() > 1 || (! mayBeUnrun && runs[i].load() != 1))
                    found.add (juce::String (i) + " ran " + juce::String (runs[i].load()) + ", freed "
                               + juce::String (frees[i].load()));
            return found.joinIntoString ("; ");
        }

        const int n;
        std::unique_ptr<std::atomic<int>[]> runs, frees;
        std::atomic<int> numAdded { 0 };
    };

    class BlockingJob : public VornaPoolJob
    {
    public:
        BlockingJob() : VornaPoolJob ("blocking") {}

        JobStatus runJob() override
        {
            entered.signal();
            release.wait (generousWaitMs);
            return jobHasFinished;
        }

        juce::WaitableEvent entered, release;
    };

    // Deleted by the worker right after it has picked the next job, it has another thread
    // stop the pool and waits until that stop has told the worker to end: the next job is
    // then picked but not started when the stop looks at the running jobs.
    class StopOnDeletionJob : public VornaPoolJob
    {
    public:
        StopOnDeletionJob (VornaThreadPool& p, std::thread& t, std::atomic<int>& stopResult, std::atomic<bool>& done)
            : VornaPoolJob ("stopping"), pool (p), stopper (t), result (stopResult), deleted (done) {}

        ~StopOnDeletionJob() override
        {
            stopper = std::thread ([this, &p = pool, &r = result] { r = p.stopRunningJobs (20000) ? 1 : 0; });
            waitUntil ([] { return juce::Thread::currentThreadShouldExit(); });
            deleted = true;
        }

        JobStatus runJob() override { return jobHasFinished; }

    private:
        VornaThreadPool& pool;
        std::thread& stopper;
        std::atomic<int>& result;
        std::atomic<bool>& deleted;
    };

    // Runs until its pool asks it or its worker to stop.
    class RunsUntilStoppedJob : public VornaPoolJob
    {
    public:
        RunsUntilStoppedJob() : VornaPoolJob ("until stopped") {}

        JobStatus runJob() override
        {
            entered.signal();
            waitUntil ([this] { return shouldExit() || juce::Thread::currentThreadShouldExit(); });

            // Once it has stopped, no user of its pool's lock between enterIfRunning and leave
            // remains (both sides write, then read the other's flag).
            stopped = true;
            while (inUse)
                std::this_thread::yield();

            return jobHasFinished;
        }

        // Another thread's use of the pool while this job runs: false once it has stopped.
        bool enterIfRunning()
        {
            inUse = true;
            if (! stopped)
                return true;
            inUse = false;
            return false;
        }

        void leave() { inUse = false; }

        juce::WaitableEvent entered;

    private:
        std::atomic<bool> stopped { false }, inUse { false };
    };

    // A pool whose worker runs a job that blocks until released, with a log of runs.
    struct BlockedPool
    {
        BlockedPool() { pool.addJob (&blocker, false); blocked = blocker.entered.wait (generousWaitMs); }

        std::vector<int> ran;
        std::mutex lock;
        BlockingJob blocker; // outlives the pool, which does not own it
        VornaThreadPool pool { "PoolTest", 1 };
        bool blocked = false;
    };
}

class VornaThreadPoolTests : public juce::UnitTest
{
public:
    VornaThreadPoolTests() : juce::UnitTest ("VornaThreadPool", "messaging") {}

    void runTest() override
    {
        beginTest ("Jobs run once each in queue order, deleted at once or by the adding thread alike");
        {
            for (const bool deferred : { false, true })
            {
                std::vector<int> ran;
                std::mutex lock;

                {
                    VornaThreadPool pool ("PoolTest", 1);

                    for (int i = 0; i < 2000; ++i)
                        pool.addJob (new NumberedJob (i, ran, lock, deferred), true);

                    expect (waitUntil ([&] { const std::lock_guard<std::mutex> sl (lock); return ran.size() == 2000; }));
                    // Once the worker runs out of work, the jobs left for the adding thread go too.
                    expect (waitUntil ([] { return liveJobs.load() == 0; }), "jobs left alive: " + juce::String (liveJobs.load()));
                }

                const std::lock_guard<std::mutex> sl (lock);
                bool inOrder = ran.size() == 2000;
                for (size_t i = 0; inOrder && i < ran.size(); ++i)
                    inOrder = ran[i] == (int) i;
                expect (inOrder, deferred ? "deferred" : "immediate");
            }
        }

        beginTest ("The destructor of a finished job may queue jobs, on its own pool or another");
        {
            std::vector<int> ran, chained;
            std::mutex lock, chainedLock;

            {
                VornaThreadPool other ("PoolTestOther", 1);
                VornaThreadPool pool ("PoolTest", 1);

                for (int i = 0; i < 1000; ++i)
                    pool.addJob (i % 2 == 0 ? (VornaPoolJob*) new ChainingJob (i, ran, lock, pool)
                                            : new ChainingJob (i, chained, chainedLock, other), true);

                auto countOf = [] (std::vector<int>& v, std::mutex& l) { const std::lock_guard<std::mutex> sl (l); return v.size(); };
                expect (waitUntil ([&] { return countOf (ran, lock) == 1000 && countOf (chained, chainedLock) == 1000; }));
                expect (waitUntil ([] { return liveJobs.load() == 0; }), "jobs left alive: " + juce::String (liveJobs.load()));
            }

            // Every job ran once; the chained ones after the job that queued them.
            std::sort (ran.begin(), ran.end());
            std::sort (chained.begin(), chained.end());
            bool once = ran.size() == 1000 && chained.size() == 1000;
            for (int i = 0; once && i < 500; ++i)
                once = ran[(size_t) i] == 2 * i && ran[(size_t) i + 500] == 2 * i + 100000
                       && chained[(size_t) i] == 2 * i + 1 && chained[(size_t) i + 500] == 2 * i + 100001;
            expect (once);
        }

        beginTest ("A job that needs running again goes to the end of the queue");
        {
            BlockedPool f;
            expect (f.blocked);

            f.pool.addJob (new NumberedJob (1, f.ran, f.lock, true, 2), true);
            f.pool.addJob (new NumberedJob (2, f.ran, f.lock, true), true);
            f.pool.addJob (new NumberedJob (3, f.ran, f.lock, false), true);
            f.blocker.release.signal();

            expect (waitUntil ([&] { const std::lock_guard<std::mutex> sl (f.lock); return f.ran.size() == 5; }));
            const std::lock_guard<std::mutex> sl (f.lock);
            expect (f.ran == std::vector<int> ({ 1, 2, 3, 1, 1 }));
        }

        beginTest ("Adding threads never wait for a holder of the job lock, whose scan sees their jobs in order");
        {
            BlockedPool f;
            expect (f.blocked);

            constexpr int numAdders = 4, perAdder = 500;
            std::atomic<int> numAdded { 0 };
            std::vector<std::thread> adders;

            {
                const VornaThreadPool::ScopedJobLock sl (f.pool.getJobLock());

                for (int t = 0; t < numAdders; ++t)
                    adders.emplace_back ([&f, &numAdded, t]
                    {
                        for (int i = 0; i < perAdder; ++i)
                        {
                            f.pool.addJob (new NumberedJob (t * 10000 + i, f.ran, f.lock, i % 2 == 0), true);
                            ++numAdded;
                        }
                    });

                const bool noneWaited = waitUntil ([&] { return numAdded.load() == numAdders * perAdder; }, 20000);
                expect (noneWaited, "added while the lock was held: " + juce::String (numAdded.load()));

                if (noneWaited)
                {
                    // The scan under the held lock: the running job first, then each adder's in its order.
                    expectEquals (f.pool.getNumJobs(), 1 + numAdders * perAdder);
                    expect (f.pool.getJob (0) == &f.blocker);

                    std::vector<int> next (numAdders, 0);
                    bool inOrder = true;
                    for (int i = 1; i < f.pool.getNumJobs() && inOrder; ++i)
                    {
                        const auto name = f.pool.getJob (i)->getJobName().fromFirstOccurrenceOf ("job ", false, false);
                        const int number = name.getIntValue(), t = number / 10000;
                        inOrder = t < numAdders && number % 10000 == next[(size_t) t]++;
                    }
                    expect (inOrder);
                }
            }

            for (auto& adder : adders)
                adder.join();

            f.blocker.release.signal();
            expect (waitUntil ([&] { const std::lock_guard<std::mutex> sl (f.lock); return f.ran.size() == numAdders * perAdder; }));
            expect (waitUntil ([] { return liveJobs.load() == 0; }), "jobs left alive: " + juce::String (liveJobs.load()));
        }

        beginTest ("Several adding threads and workers: every job runs once and is freed once");
        {
            CountedJobs counted (20000);

            {
                VornaThreadPool pool ("PoolTest", 3);
                counted.addFrom (4, pool);
                expect (waitUntil ([&] { return counted.totalRuns() == counted.n; }),
                        "runs: " + juce::String (counted.totalRuns()));
            }

            expectEquals (counted.faults (false), juce::String());
        }

        beginTest ("Jobs added while the pool stops and after it stopped are freed with it, none run twice");
        {
            CountedJobs counted (12000);
            std::atomic<bool> stopped { false };

            {
                // One adding thread stops the pool while the others go on adding; the jobs it
                // adds itself afterwards can no longer run.
                VornaThreadPool pool ("PoolTest", 2);

                counted.addFrom (3, pool, [&] (int added)
                {
                    if (added == counted.n / 3)
                        stopped = pool.stopRunningJobs (generousWaitMs);
                });

                expect (stopped.load());
            }

            expectEquals (counted.faults (true), juce::String());
            expect (counted.totalRuns() < counted.n, "all ran: the stop came too late to test");
        }

        beginTest ("A stop while the worker holds a picked job it has not started yet: the stop ends, the job stays unrun");
        {
            std::thread stopper;
            std::atomic<int> stopResult { -1 };
            std::atomic<bool> deleted { false };

            {
                BlockedPool f;
                expect (f.blocked);

                f.pool.addJob (new StopOnDeletionJob (f.pool, stopper, stopResult, deleted), true);
                f.pool.addJob (new NumberedJob (1, f.ran, f.lock, false), true);
                f.blocker.release.signal();

                expect (waitUntil ([&] { return deleted.load() && stopResult.load() >= 0; }));
                if (stopper.joinable())
                    stopper.join();
                expectEquals (stopResult.load(), 1, "the stop waited in vain for the unstarted job");

                const std::lock_guard<std::mutex> sl (f.lock);
                expect (f.ran.empty());
            }

            expectEquals (liveJobs.load(), 0);
        }

        beginTest ("A pool that goes while another thread keeps taking its job lock frees its own queued jobs only");
        {
            // Going, the pool removes its queue however busy its lock is, and deletes only the
            // jobs it was given to delete. Another thread spins on the lock so that it often
            // holds it at that moment.
            int rounds = 0, wronglyFreed = 0, ownNotFreed = 0, notStarted = 0;

            for (; rounds < 300 && wronglyFreed == 0 && notStarted == 0; ++rounds)
            {
                std::atomic<int> runs[2] {}, frees[2] {};
                RunsUntilStoppedJob running; // outlives the pool, which does not own it
                auto* notOwned = new CountedJob (0, runs, frees, false);
                auto pool = std::make_unique<VornaThreadPool> ("PoolTest", 1);

                pool->addJob (&running, false);
                if (! running.entered.wait (generousWaitMs))
                {
                    ++notStarted;
                    break;
                }

                pool->addJob (notOwned, false);
                pool->addJob (new CountedJob (1, runs, frees, false), true);

                std::atomic<int> holds { 0 };
                std::thread contender ([&running, &holds, &lock = pool->getJobLock()]
                {
                    while (running.enterIfRunning())
                    {
                        if (lock.tryEnter())
                        {
                            ++holds;
                            lock.exit();
                        }
                        running.leave();
                    }
                });

                if (! waitUntil ([&holds] { return holds.load() > 0; }))
                    ++notStarted;

                pool.reset();
                contender.join();

                wronglyFreed += frees[0].load();
                ownNotFreed += frees[1].load() == 1 ? 0 : 1;
                if (frees[0].load() == 0)
                    delete notOwned;
            }

            expectEquals (notStarted, 0);
            expectEquals (wronglyFreed, 0, "the pool freed a job it was not given to delete, in round " + juce::String (rounds));
            expectEquals (ownNotFreed, 0);
        }

        beginTest ("removeAllJobs drops the queued jobs, keeps the running one, and indices stay checked");
        {
            BlockedPool f;
            expect (f.blocked);

            for (int i = 0; i < 10; ++i)
                f.pool.addJob (new NumberedJob (i, f.ran, f.lock, i % 2 == 0), true);

            expectEquals (f.pool.getNumJobs(), 11);
            expect (f.pool.getJob (0) == &f.blocker);
            expect (f.pool.getJob (11) == nullptr && f.pool.getJob (-1) == nullptr);
            expect (f.pool.contains (&f.blocker));

            expect (! f.pool.removeAllJobs (false, 50)); // the running job does not finish in time
            expectEquals (f.pool.getNumJobs(), 1);
            expect (f.pool.getJob (0) == &f.blocker);
            expectEquals (liveJobs.load(), 0);

            f.blocker.release.signal();
            expect (waitUntil ([&] { return f.pool.getNumJobs() == 0; }));
            const std::lock_guard<std::mutex> sl (f.lock);
            expect (f.ran.empty());
        }
    }
};

static VornaThreadPoolTests vornaThreadPoolTests;
