#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class VornaThreadPool;

// One job of a VornaThreadPool.
class VornaPoolJob
{
public:
    enum JobStatus
    {
        jobHasFinished = 0,
        jobNeedsRunningAgain
    };

    explicit VornaPoolJob (const juce::String& name);
    virtual ~VornaPoolJob() = default;

    virtual JobStatus runJob() = 0;

    // The name given at construction; a job may make its name only when asked.
    virtual juce::String getJobName() const { return jobName; }
    bool isRunning() const noexcept { return active.load(); }

    // The framework's request to a running job to finish early; the job reads shouldExit().
    void signalJobShouldExit() noexcept { shouldStop = true; }
    bool shouldExit() const noexcept { return shouldStop.load(); }

protected:
    // A finished job that the pool deletes is then deleted by the next thread that adds a
    // job (or by the worker once it runs out of work), not by the worker: memory that the
    // adding thread allocated is then freed on that thread, with no contention between the
    // two over the allocator's locks. For small jobs queued in large numbers.
    bool deleteOnAddingThread = false;

    // Called once, under the pool's lock, when a deleteOnAddingThread job has finished and
    // waits for deletion (no queue holds it any longer): only brief lock-free work here.
    virtual void finishedAwaitingDeletion() noexcept {}

private:
    friend class VornaThreadPool;

    const juce::String jobName;
    std::atomic<bool> active { false }, shouldStop { false };
    bool deleteWhenFinished = false;
    VornaPoolJob* nextLinked = nullptr; // in the pool's list of added or of finished jobs

    JUCE_DECLARE_NON_COPYABLE (VornaPoolJob)
};

// A job named after its pool, queued first (the pool deletes it); it only reads its name,
// since the pool's threads carry the name already.
class VornaSetThreadName : public VornaPoolJob
{
public:
    explicit VornaSetThreadName (const juce::String& name) : VornaPoolJob (name) {}

    JobStatus runJob() override
    {
        juce::ignoreUnused (getJobName());
        return jobHasFinished;
    }
};

// A job pool whose worker threads carry the owner's name. Jobs run in queue order; with
// one thread (the usual case) the job at index 0 is the one that runs. The queue pushes
// and pops at its ends in constant time, and a worker is woken only when one waits.
// An adding thread takes no lock: it links the job into a list of added jobs with one
// atomic exchange, and whoever holds the job lock next moves that list to the queue's end,
// so every use of the queue sees the job in its place. A busy worker thus never contends
// with the threads that feed it.
class VornaThreadPool
{
public:
    // The queue's lock: recursive, and without the priority inheritance of the framework's
    // critical section. It is held only for a push, a pop or a scan, so a thread that finds it
    // taken tries again for a moment before it sleeps: the holder is nearly always done by
    // then, and a sleep and its wake-up cost far more than the hold.
    class JobLock
    {
    public:
        void enter() const noexcept;
        bool tryEnter() const noexcept;
        void exit() const noexcept;

    private:
        mutable std::mutex mutex;
        mutable std::atomic<std::thread::id> owner {};
        mutable int depth = 0;
    };

    using ScopedJobLock = juce::GenericScopedLock<JobLock>;

    VornaThreadPool (const juce::String& threadName, int numThreads = 1);
    virtual ~VornaThreadPool();

    virtual void addJob (VornaPoolJob* job, bool deleteJobWhenFinished);

    // Queues a job as addJob does but wakes no worker: the caller wakes it later with
    // wakeIdleWorker, so that one wake-up serves several jobs queued in quick succession.
    void addJobWithoutWaking (VornaPoolJob* job, bool deleteJobWhenFinished);
    void wakeIdleWorker() { wakeWorker(); }

    // A function that a pool's worker thread calls (once) before it next waits for work:
    // a job that held wake-ups back on this thread releases them there. Set from a job.
    static void callBeforeWaiting (void (*fn)()) noexcept;

    // True on a worker thread of this pool.
    bool isWorkerThread() const noexcept;

    // Removes every queued job that is not running and waits up to timeoutMs for running
    // ones (asking them to stop when told to interrupt). When the job lock is busy it
    // removes nothing and returns true, so that it never waits behind a scan.
    virtual bool removeAllJobs (bool interruptRunningJobs, int timeoutMs);

    // Asks the running jobs and the worker threads to stop, so that a wait of theirs for the
    // message-manager lock gives up, and waits up to timeoutMs for the running jobs. The pool
    // runs nothing further. False when a job still runs at the end.
    bool stopRunningJobs (int timeoutMs);

    // Removes one job; a running job is waited for (up to timeoutMs).
    bool removeJob (VornaPoolJob* job, bool interruptIfRunning, int timeoutMs);

    int getNumJobs() const noexcept;
    VornaPoolJob* getJob (int index) const noexcept;
    bool contains (const VornaPoolJob* job) const noexcept;

    // Held by scans over the queue; the worker takes it only briefly between jobs.
    const JobLock& getJobLock() const noexcept { return lock; }

    const juce::String& getThreadName() const noexcept { return name; }

private:
    class Worker;

    VornaPoolJob* pickNextJob();
    // removeAllJobs, or with waitForLock the framework's own, which waits for a busy lock.
    bool removeAll (bool interruptRunningJobs, int timeoutMs, bool waitForLock);
    VornaPoolJob* pickNextJobLocked();
    // Returns the next job to run (marked running) when asked for one.
    VornaPoolJob* jobFinished (VornaPoolJob* job, VornaPoolJob::JobStatus status, bool pickNext);
    void releaseUnstartedJob (VornaPoolJob* job);
    bool waitForJobsToFinish (const juce::Array<VornaPoolJob*>& jobs, int timeoutMs) const;
    void deleteJobs (juce::Array<VornaPoolJob*>& jobs);
    bool isQueuedLocked (const VornaPoolJob* job) const noexcept;
    void removeQueuedLocked (const VornaPoolJob* job);
    bool waitForJob (int timeoutMs);
    void wakeWorker();
    void deleteFinishedJobs();
    void queueJob (VornaPoolJob* job, bool deleteJobWhenFinished, bool wake);

    // Moves the jobs added since to the queue's end, in the order they were added.
    void takeAddedJobsLocked() const noexcept;

    // Hands the worker's finished jobs to the adding threads (or deletes them when too many
    // wait already); takes and deletes those handed over.
    void handOverFinished (VornaPoolJob* first, VornaPoolJob* last, int count);
    void deleteHandedOverJobs();

    const juce::String name;
    JobLock lock;
    mutable std::deque<VornaPoolJob*> jobs;

    // Each on a cache line of its own: the list of added jobs (written by adding threads),
    // the finished deleteOnAddingThread jobs handed over to them (written by the worker in
    // batches), and the worker's idle count.
    alignas (64) mutable std::atomic<VornaPoolJob*> added { nullptr };
    alignas (64) std::atomic<VornaPoolJob*> handedOver { nullptr };
    std::atomic<int> numHandedOver { 0 };
    alignas (64) std::atomic<int> idleWorkers { 0 };

    // Finished deleteOnAddingThread jobs not yet handed over (under the lock).
    VornaPoolJob* finishedFirst = nullptr;
    VornaPoolJob* finishedLast = nullptr;
    int numFinished = 0;

    mutable std::atomic<int> finishWaiters { 0 };
    juce::OwnedArray<Worker> workers;
    juce::WaitableEvent jobAdded { false }, jobFinishedSignal { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornaThreadPool)
};
