#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// A user-list broadcast that callers on any thread ask for and the meter cycle runs: four
// flags that callers OR in, and a due time 200 ms after the last request, so that a burst
// of requests becomes one broadcast. Each flag is taken and cleared in one atomic step, so
// a request that arrives while a broadcast runs is kept for the next one.
class PendingUserListBroadcast
{
public:
    static constexpr juce::uint32 delayMs = 200;

    struct Flags
    {
        bool sendUserInfo = false, sendUserList = false, sendSnapshotList = false, sendAllUserMessages = false;

        bool any() const noexcept { return sendUserInfo || sendUserList || sendSnapshotList || sendAllUserMessages; }
    };

    void schedule (const Flags& flags, juce::uint32 nowMs) noexcept;

    // Whether a flag is set and the due time has come.
    bool isDue (juce::uint32 nowMs) const noexcept;

    // The flags, cleared.
    Flags take() noexcept;

private:
    std::atomic<bool> sendUserInfo { false }, sendUserList { false }, sendSnapshotList { false },
        sendAllUserMessages { false };
    std::atomic<juce::uint32> broadcastAt { 0 };
};
