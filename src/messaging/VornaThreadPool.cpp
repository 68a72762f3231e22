#include "VornaThreadPool.h"

#include <algorithm>

namespace
{
    // Finished jobs kept for the adding threads at most; beyond, the worker deletes them.
    // An adding thread that runs ahead of the worker and pauses (a receiving thread) finds
    // a burst's worth on its return.
    constexpr int maxFinishedJobs = 2048;

    // Finished jobs that a worker gathers before it hands them over in one exchange (it hands
    // over fewer when it runs out of work).
    constexpr int finishedBatch = 32;

    thread_local void (*beforeWaiting)() = nullptr;
    thread_local const VornaThreadPool* poolOfThisThread = nullptr;

    // Waits up to timeoutMs (woken whenever a job finishes) until isLeft, asked under the
    // pool's lock, holds for none of the jobs. The waiter counts itself under the same hold,
    // so that a job finishing after the look signals it.
    template <typename IsLeft>
    bool waitWhileAnyLeft (const juce::Array<VornaPoolJob*>& jobs, IsLeft&& isLeft, const VornaThreadPool::JobLock& lock,
                           std::atomic<int>& waiters, juce::WaitableEvent& finished, int timeoutMs)
    {
        const auto start = juce::Time::getMillisecondCounter();

        for (;;)
        {
            bool anyLeft = false;
            {
                const VornaThreadPool::ScopedJobLock sl (lock);
                for (auto* job : jobs)
                    anyLeft = anyLeft || isLeft (job);

                if (anyLeft)
                    ++waiters;
            }

            if (! anyLeft)
                return true;

            if (timeoutMs >= 0 && juce::Time::getMillisecondCounter() - start >= (juce::uint32) timeoutMs)
            {
                --waiters;
                return false;
            }

            finished.wait (20);
            --waiters;
        }
    }

    void runBeforeWaiting()
    {
        if (auto* fn = beforeWaiting)
        {
            beforeWaiting = nullptr;
            fn();
        }
    }
}

void VornaThreadPool::callBeforeWaiting (void (*fn)()) noexcept
{
    beforeWaiting = fn;
}

//==============================================================================
void VornaThreadPool::JobLock::enter() const noexcept
{
    const auto self = std::this_thread::get_id();

    if (owner.load (std::memory_order_relaxed) == self)
    {
        ++depth;
        return;
    }

    // About a microsecond of retries: longer than the lock is ever held for a push or a pop.
    bool locked = false;

    for (int i = 0; i < 64 && ! locked; ++i)
    {
        locked = mutex.try_lock();

        if (! locked)
        {
           #if defined (__x86_64__) || defined (__i386__)
            __builtin_ia32_pause();
           #endif
        }
    }

    if (! locked)
        mutex.lock();

    owner.store (self, std::memory_order_relaxed);
    depth = 1;
}

bool VornaThreadPool::JobLock::tryEnter() const noexcept
{
    const auto self = std::this_thread::get_id();

    if (owner.load (std::memory_order_relaxed) == self)
    {
        ++depth;
        return true;
    }

    if (! mutex.try_lock())
        return false;

    owner.store (self, std::memory_order_relaxed);
    depth = 1;
    return true;
}

void VornaThreadPool::JobLock::exit() const noexcept
{
    if (--depth > 0)
        return;

    owner.store (std::thread::id(), std::memory_order_relaxed);
    mutex.unlock();
}

//==============================================================================
bool VornaThreadPool::isWorkerThread() const noexcept
{
    return poolOfThisThread == this;
}

VornaPoolJob::VornaPoolJob (const juce::String& name)
    : jobName (name)
{
}

//==============================================================================
class VornaThreadPool::Worker : public juce::Thread
{
public:
    Worker (VornaThreadPool& p, const juce::String& threadName)
        : juce::Thread (threadName), pool (p) {}

    ~Worker() override { stopThread (-1); }

    void run() override
    {
        poolOfThisThread = &pool;
        VornaPoolJob* job = nullptr;
        bool picked = false;

        while (! threadShouldExit())
        {
            if (! picked)
                job = pool.pickNextJob();

            picked = false;

            // A job picked after a stop was signalled is left unstarted: the pool runs nothing further.
            if (job != nullptr && threadShouldExit())
                break;

            if (job != nullptr)
            {
                const auto status = job->runJob();
                // The next job (or none, the worker then counted idle) comes with the same
                // hold of the lock.
                picked = ! threadShouldExit();
                job = pool.jobFinished (job, status, picked);
            }
            else
            {
                // Finished jobs are left to the adding thread while jobs keep coming; a
                // worker that waited in vain deletes them.
                runBeforeWaiting();
                if (! pool.waitForJob (500))
                    pool.deleteFinishedJobs();
            }
        }

        runBeforeWaiting();

        if (job != nullptr)
            pool.releaseUnstartedJob (job);
    }

private:
    VornaThreadPool& pool;
};

//==============================================================================
VornaThreadPool::VornaThreadPool (const juce::String& threadName, int numThreads)
    : name (threadName)
{
    for (int i = 0; i < juce::jmax (1, numThreads); ++i)
        workers.add (new Worker (*this, threadName));

    for (auto* w : workers)
        w->startThread();
}

VornaThreadPool::~VornaThreadPool()
{
    {
        const ScopedJobLock sl (lock); // wait for any scan to end: this is the last use
    }

    // The framework's pool takes its lock here however busy it is: removing nothing because a
    // scan held the lock would leave jobs queued that are not the pool's to delete.
    removeAll (true, 5000, true);

    for (auto* w : workers)
        w->signalThreadShouldExit();

    jobAdded.signal();
    workers.clear(); // joins the threads

    juce::Array<VornaPoolJob*> left;
    {
        const ScopedJobLock sl (lock);
        takeAddedJobsLocked();

        // Only jobs added while the pool went; the pool deletes those it was given to delete.
        for (auto* job : jobs)
            if (job->deleteWhenFinished)
                left.add (job);
        jobs.clear();
    }
    deleteJobs (left);
    deleteFinishedJobs();
}

void VornaThreadPool::addJob (VornaPoolJob* job, bool deleteJobWhenFinished)
{
    queueJob (job, deleteJobWhenFinished, true);
}

void VornaThreadPool::addJobWithoutWaking (VornaPoolJob* job, bool deleteJobWhenFinished)
{
    queueJob (job, deleteJobWhenFinished, false);
}

void VornaThreadPool::queueJob (VornaPoolJob* job, bool deleteJobWhenFinished, bool wake)
{
    jassert (job != nullptr);
    job->deleteWhenFinished = deleteJobWhenFinished;
    job->shouldStop = false;

    // Published by the exchange: whoever takes the list sees the job's fields.
    auto* head = added.load (std::memory_order_relaxed);
    do
        job->nextLinked = head;
    while (! added.compare_exchange_weak (head, job));

    if (wake)
        wakeWorker();

    deleteHandedOverJobs();
}

void VornaThreadPool::takeAddedJobsLocked() const noexcept
{
    if (added.load (std::memory_order_relaxed) == nullptr)
        return;

    // The list holds the newest job first: reversed, it is in the order of adding.
    VornaPoolJob* oldestFirst = nullptr;

    for (auto* job = added.exchange (nullptr); job != nullptr;)
    {
        auto* next = job->nextLinked;
        job->nextLinked = oldestFirst;
        oldestFirst = job;
        job = next;
    }

    for (auto* job = oldestFirst; job != nullptr; job = job->nextLinked)
        jobs.push_back (job);
}

void VornaThreadPool::deleteHandedOverJobs()
{
    if (handedOver.load (std::memory_order_relaxed) == nullptr)
        return;

    int count = 0;

    for (auto* job = handedOver.exchange (nullptr); job != nullptr; ++count)
    {
        // A destructor may queue a job in turn: the link is read first.
        auto* next = job->nextLinked;
        delete job;
        job = next;
    }

    numHandedOver -= count;
}

void VornaThreadPool::handOverFinished (VornaPoolJob* first, VornaPoolJob* last, int count)
{
    if (first == nullptr)
        return;

    if (numHandedOver.load (std::memory_order_relaxed) >= maxFinishedJobs)
    {
        // No thread adds jobs: they are deleted here after all.
        while (first != nullptr)
        {
            auto* next = first->nextLinked;
            delete first;
            first = next;
        }

        return;
    }

    numHandedOver += count;

    auto* head = handedOver.load (std::memory_order_relaxed);
    do
        last->nextLinked = head;
    while (! handedOver.compare_exchange_weak (head, first));
}

void VornaThreadPool::deleteFinishedJobs()
{
    VornaPoolJob* first = nullptr;

    {
        const ScopedJobLock sl (lock);
        first = finishedFirst;
        finishedFirst = finishedLast = nullptr;
        numFinished = 0;
    }

    while (first != nullptr)
    {
        auto* next = first->nextLinked;
        delete first;
        first = next;
    }

    deleteHandedOverJobs();
}

// A worker that finds nothing counts itself idle under the lock, so that a job added after
// its look is sure to signal it; the event keeps that signal until the worker waits.
VornaPoolJob* VornaThreadPool::pickNextJob()
{
    const ScopedJobLock sl (lock);
    return pickNextJobLocked();
}

VornaPoolJob* VornaThreadPool::pickNextJobLocked()
{
    takeAddedJobsLocked();

    for (auto* job : jobs)
    {
        if (! job->isRunning())
        {
            job->active = true;
            return job;
        }
    }

    ++idleWorkers;
    return nullptr;
}

bool VornaThreadPool::waitForJob (int timeoutMs)
{
    // A job added after the worker's look but before it counted itself idle woke no one.
    if (added.load() != nullptr)
    {
        --idleWorkers;
        return true;
    }

    const bool woken = jobAdded.wait (timeoutMs);
    --idleWorkers;
    return woken;
}

void VornaThreadPool::wakeWorker()
{
    if (idleWorkers.load() > 0)
        jobAdded.signal();
}

bool VornaThreadPool::isQueuedLocked (const VornaPoolJob* job) const noexcept
{
    takeAddedJobsLocked();
    return std::find (jobs.begin(), jobs.end(), job) != jobs.end();
}

void VornaThreadPool::removeQueuedLocked (const VornaPoolJob* job)
{
    takeAddedJobsLocked();
    const auto found = std::find (jobs.begin(), jobs.end(), job);
    if (found != jobs.end())
        jobs.erase (found);
}

void VornaThreadPool::releaseUnstartedJob (VornaPoolJob* job)
{
    const ScopedJobLock sl (lock);
    job->active = false;
}

VornaPoolJob* VornaThreadPool::jobFinished (VornaPoolJob* job, VornaPoolJob::JobStatus status, bool pickNext)
{
    bool toDelete = false;
    const bool deferred = job->deleteOnAddingThread;
    VornaPoolJob* next = nullptr;
    VornaPoolJob *handFirst = nullptr, *handLast = nullptr;
    int handCount = 0;

    {
        const ScopedJobLock sl (lock);
        takeAddedJobsLocked();

        const auto found = std::find (jobs.begin(), jobs.end(), job);

        if (found != jobs.end())
        {
            jobs.erase (found);

            if (status == VornaPoolJob::jobNeedsRunningAgain && ! job->shouldExit())
                jobs.push_back (job); // back to the end of the queue
            else
                toDelete = job->deleteWhenFinished;
        }

        job->active = false;

        if (toDelete && deferred)
        {
            // Before the job is on the list: from then on an adding thread may delete it.
            job->finishedAwaitingDeletion();
            job->nextLinked = nullptr;

            if (finishedLast != nullptr)
                finishedLast->nextLinked = job;
            else
                finishedFirst = job;

            finishedLast = job;
            ++numFinished;
        }

        if (pickNext)
            next = pickNextJobLocked();

        // Handed over in batches, and all of them when the worker runs out of work.
        if (numFinished >= finishedBatch || (numFinished > 0 && next == nullptr))
        {
            handFirst = finishedFirst;
            handLast = finishedLast;
            handCount = numFinished;
            finishedFirst = finishedLast = nullptr;
            numFinished = 0;
        }
    }

    if (finishWaiters.load() > 0)
        jobFinishedSignal.signal();

    handOverFinished (handFirst, handLast, handCount);

    if (toDelete && ! deferred)
        delete job;
    else if (! toDelete)
        wakeWorker();

    return next;
}

bool VornaThreadPool::removeAllJobs (bool interruptRunningJobs, int timeoutMs)
{
    return removeAll (interruptRunningJobs, timeoutMs, false);
}

bool VornaThreadPool::removeAll (bool interruptRunningJobs, int timeoutMs, bool waitForLock)
{
    juce::Array<VornaPoolJob*> toDelete, running;

    {
        if (waitForLock)
            lock.enter();
        else if (! lock.tryEnter())
            return true;

        struct ExitAtEnd { const JobLock& held; ~ExitAtEnd() { held.exit(); } } exitAtEnd { lock };

        takeAddedJobsLocked();

        std::deque<VornaPoolJob*> kept;

        for (auto i = jobs.size(); i-- > 0;)
        {
            auto* job = jobs[i];

            if (job->isRunning())
            {
                running.add (job);
                kept.push_front (job);
                if (interruptRunningJobs)
                    job->signalJobShouldExit();
            }
            else if (job->deleteWhenFinished)
            {
                toDelete.add (job);
            }
        }

        jobs.swap (kept);
    }

    deleteJobs (toDelete);
    deleteFinishedJobs();

    // The wait happens outside the lock, so the worker can finish and unqueue the job.
    return waitForJobsToFinish (running, timeoutMs);
}

bool VornaThreadPool::stopRunningJobs (int timeoutMs)
{
    juce::Array<VornaPoolJob*> running;

    {
        const ScopedJobLock sl (lock);
        takeAddedJobsLocked();

        for (auto* job : jobs)
        {
            if (job->isRunning())
            {
                job->signalJobShouldExit();
                running.add (job);
            }
        }

        for (auto* w : workers)
            w->signalThreadShouldExit();
    }

    jobAdded.signal();

    // A job that a worker had picked but not started when told to stop stays queued, unstarted:
    // the wait ends when none runs. A queued job is alive, so it is asked only while queued.
    return waitWhileAnyLeft (running, [this] (const VornaPoolJob* job) { return isQueuedLocked (job) && job->isRunning(); },
                             lock, finishWaiters, jobFinishedSignal, timeoutMs);
}

bool VornaThreadPool::removeJob (VornaPoolJob* job, bool interruptIfRunning, int timeoutMs)
{
    bool toDelete = false;

    {
        const ScopedJobLock sl (lock);

        if (! isQueuedLocked (job))
            return true;

        if (job->isRunning())
        {
            if (interruptIfRunning)
                job->signalJobShouldExit();
        }
        else
        {
            removeQueuedLocked (job);
            toDelete = job->deleteWhenFinished;
            job = toDelete ? job : nullptr;
        }
    }

    if (toDelete)
    {
        delete job;
        return true;
    }

    if (job == nullptr)
        return true;

    return waitForJobsToFinish ({ job }, timeoutMs);
}

bool VornaThreadPool::waitForJobsToFinish (const juce::Array<VornaPoolJob*>& toWaitFor, int timeoutMs) const
{
    return waitWhileAnyLeft (toWaitFor, [this] (const VornaPoolJob* job) { return isQueuedLocked (job); }, lock,
                             finishWaiters, const_cast<juce::WaitableEvent&> (jobFinishedSignal), timeoutMs);
}

void VornaThreadPool::deleteJobs (juce::Array<VornaPoolJob*>& toDelete)
{
    for (auto* job : toDelete)
        delete job;

    toDelete.clear();
}

int VornaThreadPool::getNumJobs() const noexcept
{
    const ScopedJobLock sl (lock);
    takeAddedJobsLocked();
    return (int) jobs.size();
}

VornaPoolJob* VornaThreadPool::getJob (int index) const noexcept
{
    const ScopedJobLock sl (lock);
    takeAddedJobsLocked();
    return index >= 0 && (size_t) index < jobs.size() ? jobs[(size_t) index] : nullptr;
}

bool VornaThreadPool::contains (const VornaPoolJob* job) const noexcept
{
    const ScopedJobLock sl (lock);
    return isQueuedLocked (job);
}
