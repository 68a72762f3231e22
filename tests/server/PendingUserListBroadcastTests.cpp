/*
 * Checks the object that gathers requests for a user list broadcast and hands their flags over
 * together. Requests call schedule with a time, the sender asks isDue and then calls take, which
 * returns the merged flags and clears them. Time is passed in as plain numbers, so the first test
 * needs no waiting; the second runs schedule and take on two threads.
 */
#include "TestHelpers.h"
#include "server/PendingUserListBroadcast.h"

#include <thread>

class PendingUserListBroadcastTests : public juce::UnitTest
{
public:
    PendingUserListBroadcastTests() : juce::UnitTest ("PendingUserListBroadcast", "server") {}

    void runTest() override
    {
        beginTest ("a burst of requests becomes one broadcast 200 ms after the last, with all their flags");
        {
            PendingUserListBroadcast pending;
            expect (! pending.isDue (0));
            pending.schedule ({ true, false, false, false }, 1000);
            pending.schedule ({ false, false, true, false }, 1150);
            // The second request at 1150 restarts the 200 ms, so the broadcast is due at 1350.
            // Counted from the first request it would have been due at 1200, and this check would
            // fail.
            expect (! pending.isDue (1300));
            expect (pending.isDue (1350));

            const auto flags = pending.take();
            expect (flags.sendUserInfo && flags.sendSnapshotList && ! flags.sendUserList && ! flags.sendAllUserMessages);
            expect (! pending.isDue (5000));
            expect (! pending.take().any());
        }

        beginTest ("no request is lost while another thread takes the flags");
        {
            PendingUserListBroadcast pending;
            std::atomic<int> requested { 0 };
            std::atomic<bool> stop { false };
            std::atomic<int> taken { 0 };

            std::thread requester ([&]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    // Each request sets one flag after the previous one was seen taken.
                    while (requested.load() != taken && ! stop.load())
                        std::this_thread::yield();
                    pending.schedule ({ false, true, false, false }, 0);
                    ++requested;
                }
            });

            // A lost request stops all progress; a slow machine only slows it, so the bound
            // is on the wait for the next request, not on the whole run.
            auto lastProgress = juce::Time::getMillisecondCounter();
            while (taken < 20000 && juce::Time::getMillisecondCounter() - lastProgress < (juce::uint32) generousWaitMs)
            {
                if (pending.take().sendUserList)
                {
                    ++taken;
                    lastProgress = juce::Time::getMillisecondCounter();
                }
            }

            // Set before the join: if a request was lost, the other thread is still waiting for
            // its take and would not end otherwise.
            stop = true;
            requester.join();
            expectEquals (taken.load(), 20000);
        }
    }
};

static PendingUserListBroadcastTests pendingUserListBroadcastTests;
