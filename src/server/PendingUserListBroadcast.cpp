/*
 * Gathers broadcast requests in atomics, without a lock. The running cycle asks isDue and, once
 * that is true, calls take and acts on the returned flags. The flags alone mark a request as
 * pending; the due time is never cleared.
 */
#include "PendingUserListBroadcast.h"

void PendingUserListBroadcast::schedule (const Flags& flags, juce::uint32 nowMs) noexcept
{
    // The time moves first, so that a cycle that sees a new flag also sees its due time.
    broadcastAt.store (nowMs + delayMs);

    if (flags.sendUserInfo)        sendUserInfo.store (true);
    if (flags.sendUserList)        sendUserList.store (true);
    if (flags.sendSnapshotList)    sendSnapshotList.store (true);
    if (flags.sendAllUserMessages) sendAllUserMessages.store (true);
}

bool PendingUserListBroadcast::isDue (juce::uint32 nowMs) const noexcept
{
    const bool pending = sendUserInfo.load() || sendUserList.load() || sendSnapshotList.load()
                         || sendAllUserMessages.load();
    // The signed difference survives the counter's wrap. Requests at 0 and 150 ms fall due
    // together at 350.
    return pending && (juce::int32) (nowMs - broadcastAt.load()) >= 0;
}

PendingUserListBroadcast::Flags PendingUserListBroadcast::take() noexcept
{
    Flags flags;
    flags.sendUserInfo = sendUserInfo.exchange (false);
    flags.sendUserList = sendUserList.exchange (false);
    flags.sendSnapshotList = sendSnapshotList.exchange (false);
    flags.sendAllUserMessages = sendAllUserMessages.exchange (false);
    return flags;
}
