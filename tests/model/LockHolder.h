#pragma once

#include "messaging/RscCriticalSection.h"
#include "messaging/RscReadWriteLock.h"
#include "messaging/VornaTime.h"

#include <atomic>
#include <functional>
#include <thread>

// Holds a lock on a thread of its own. While it holds it, it moves the test clock past
// any time limit and wakes the waiters, so that a timed entry gives up at once instead
// of after its real limit.
class LockHolder
{
public:
    LockHolder (const RscReadWriteLock& rw) : LockHolder ([&rw] { rw.enterWrite(); }, [&rw] { rw.enterRead(); rw.exitRead(); },
                                                          [&rw] { rw.exitWrite(); }) {}
    LockHolder (const RscCriticalSection& cs) : LockHolder ([&cs] { cs.enter(); }, [&cs] { cs.enter(); cs.exit(); },
                                                            [&cs] { cs.exit(); }) {}

    ~LockHolder()
    {
        stop = true;
        thread.join();
    }

private:
    LockHolder (std::function<void()> take, std::function<void()> wake, std::function<void()> release)
        : thread ([this, take, wake, release]
                  {
                      take();
                      held = true;
                      while (! stop)
                      {
                          VornaTime::advanceForTesting (2500);
                          wake();
                          juce::Thread::sleep (1);
                      }
                      release();
                  })
    {
        while (! held)
            juce::Thread::sleep (1);
    }

    std::atomic<bool> held { false }, stop { false };
    std::thread thread;
};
