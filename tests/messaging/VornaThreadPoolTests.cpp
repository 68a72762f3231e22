#include "TestHelpers.h"
#include "messaging/VornaThreadPool.h"

#include <algorithm>
#include <atomic>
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
