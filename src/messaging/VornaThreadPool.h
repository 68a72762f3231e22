#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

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

    const juce::String& getJobName() const noexcept { return jobName; }
    bool isRunning() const noexcept { return active.load(); }

    // The framework's request to a running job to finish early; the job reads shouldExit().
    void signalJobShouldExit() noexcept { shouldStop = true; }
    bool shouldExit() const noexcept { return shouldStop.load(); }

private:
    friend class VornaThreadPool;

    const juce::String jobName;
    std::atomic<bool> active { false }, shouldStop { false };
    bool deleteWhenFinished = false;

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
// one thread (the usual case) the job at index 0 is the one that runs.
class VornaThreadPool
{
public:
    VornaThreadPool (const juce::String& threadName, int numThreads = 1);
    virtual ~VornaThreadPool();

    virtual void addJob (VornaPoolJob* job, bool deleteJobWhenFinished);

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
    const juce::CriticalSection& getJobLock() const noexcept { return lock; }

    const juce::String& getThreadName() const noexcept { return name; }

private:
    class Worker;

    VornaPoolJob* pickNextJob();
    void jobFinished (VornaPoolJob* job, VornaPoolJob::JobStatus status);
    bool waitForJobsToFinish (const juce::Array<VornaPoolJob*>& jobs, int timeoutMs) const;
    void deleteJobs (juce::Array<VornaPoolJob*>& jobs);

    const juce::String name;
    juce::CriticalSection lock;
    juce::Array<VornaPoolJob*> jobs;
    juce::OwnedArray<Worker> workers;
    juce::WaitableEvent jobAdded { false }, jobFinishedSignal { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornaThreadPool)
};
