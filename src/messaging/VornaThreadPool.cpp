#include "VornaThreadPool.h"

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
        while (! threadShouldExit())
        {
            if (auto* job = pool.pickNextJob())
            {
                const auto status = job->runJob();
                pool.jobFinished (job, status);
            }
            else
            {
                pool.jobAdded.wait (500);
            }
        }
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
        const juce::ScopedLock sl (lock); // wait for any scan to end: this is the last use
    }

    removeAllJobs (true, 5000);

    for (auto* w : workers)
        w->signalThreadShouldExit();

    jobAdded.signal();
    workers.clear(); // joins the threads

    juce::Array<VornaPoolJob*> left;
    {
        const juce::ScopedLock sl (lock);
        left.swapWith (jobs);
    }
    deleteJobs (left);
}

void VornaThreadPool::addJob (VornaPoolJob* job, bool deleteJobWhenFinished)
{
    jassert (job != nullptr);
    job->deleteWhenFinished = deleteJobWhenFinished;
    job->shouldStop = false;

    {
        const juce::ScopedLock sl (lock);
        jobs.add (job);
    }

    jobAdded.signal();
}

VornaPoolJob* VornaThreadPool::pickNextJob()
{
    const juce::ScopedLock sl (lock);

    for (auto* job : jobs)
    {
        if (! job->isRunning())
        {
            job->active = true;
            return job;
        }
    }

    return nullptr;
}

void VornaThreadPool::jobFinished (VornaPoolJob* job, VornaPoolJob::JobStatus status)
{
    bool toDelete = false;

    {
        const juce::ScopedLock sl (lock);

        if (jobs.contains (job))
        {
            if (status == VornaPoolJob::jobNeedsRunningAgain && ! job->shouldExit())
            {
                // back to the end of the queue
                jobs.removeFirstMatchingValue (job);
                jobs.add (job);
            }
            else
            {
                jobs.removeFirstMatchingValue (job);
                toDelete = job->deleteWhenFinished;
            }
        }

        job->active = false;
    }

    jobFinishedSignal.signal();

    if (toDelete)
        delete job;
    else
        jobAdded.signal();
}

bool VornaThreadPool::removeAllJobs (bool interruptRunningJobs, int timeoutMs)
{
    juce::Array<VornaPoolJob*> toDelete, running;

    {
        const juce::ScopedTryLock stl (lock);
        if (! stl.isLocked())
            return true;

        for (int i = jobs.size(); --i >= 0;)
        {
            auto* job = jobs.getUnchecked (i);

            if (job->isRunning())
            {
                running.add (job);
                if (interruptRunningJobs)
                    job->signalJobShouldExit();
            }
            else
            {
                jobs.remove (i);
                if (job->deleteWhenFinished)
                    toDelete.add (job);
            }
        }
    }

    deleteJobs (toDelete);

    // The wait happens outside the lock, so the worker can finish and unqueue the job.
    return waitForJobsToFinish (running, timeoutMs);
}

bool VornaThreadPool::stopRunningJobs (int timeoutMs)
{
    juce::Array<VornaPoolJob*> running;

    {
        const juce::ScopedLock sl (lock);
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
    return waitForJobsToFinish (running, timeoutMs);
}

bool VornaThreadPool::removeJob (VornaPoolJob* job, bool interruptIfRunning, int timeoutMs)
{
    bool toDelete = false;

    {
        const juce::ScopedLock sl (lock);

        if (! jobs.contains (job))
            return true;

        if (job->isRunning())
        {
            if (interruptIfRunning)
                job->signalJobShouldExit();
        }
        else
        {
            jobs.removeFirstMatchingValue (job);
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
    const auto start = juce::Time::getMillisecondCounter();

    for (;;)
    {
        bool anyLeft = false;
        {
            const juce::ScopedLock sl (lock);
            for (auto* job : toWaitFor)
                anyLeft = anyLeft || jobs.contains (job);
        }

        if (! anyLeft)
            return true;

        if (timeoutMs >= 0 && juce::Time::getMillisecondCounter() - start >= (juce::uint32) timeoutMs)
            return false;

        const_cast<juce::WaitableEvent&> (jobFinishedSignal).wait (20);
    }
}

void VornaThreadPool::deleteJobs (juce::Array<VornaPoolJob*>& toDelete)
{
    for (auto* job : toDelete)
        delete job;

    toDelete.clear();
}

int VornaThreadPool::getNumJobs() const noexcept
{
    const juce::ScopedLock sl (lock);
    return jobs.size();
}

VornaPoolJob* VornaThreadPool::getJob (int index) const noexcept
{
    const juce::ScopedLock sl (lock);
    return jobs[index];
}

bool VornaThreadPool::contains (const VornaPoolJob* job) const noexcept
{
    const juce::ScopedLock sl (lock);
    return jobs.contains (const_cast<VornaPoolJob*> (job));
}
