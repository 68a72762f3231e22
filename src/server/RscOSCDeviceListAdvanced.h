#pragma once

#include "PendingUserListBroadcast.h"
#include "RscOSCDeviceList.h"
#include "messaging/OscMessageHandler.h"

#include <juce_core/juce_core.h>

#include <atomic>

class Convolver;
class RscUserList;

// The engine's client list and its OSC handler for "/VORNAgorvel", "/VORNAapp" and "/Vg".
//
// For now the least the engine needs: the user list it serves, the announced unit name,
// the pending user-list broadcast, and a handler that wakes the engine thread after every
// message but "/Vg/Ping". The client dispatcher, the sends to clients and the meter cycle
// come with the engine's client handling and replace these bodies.
class RscOSCDeviceListAdvanced : public RscOSCDeviceList
{
public:
    explicit RscOSCDeviceListAdvanced (int numberOfPools);
    ~RscOSCDeviceListAdvanced() override;

    bool handleOSC (const juce::String& source, const oscpkt::Message& message,
                    const OscAddress& address, bool relayed) override;

    void idleHook() override {}

    void setUserList (RscUserList* list) noexcept { userList = list; }
    RscUserList* getUserList() const noexcept { return userList.load(); }

    // ORs the flags into the pending user-list broadcast, due 200 ms from now.
    void scheduleUserListBroadcast (bool userInfo, bool userList, bool snapshotList, bool allUserMessages);

    PendingUserListBroadcast& getPendingUserListBroadcast() noexcept { return pendingBroadcast; }

    // To every application client whose sending is enabled.
    virtual void sendToAllApps (const oscpkt::Message& message);

    // Logs "INFO: Progress: " + value and sends the value to every enabled application client.
    virtual void sendProgressToAllApps (float value);

    // Called by the engine's meter thread every meter interval with the meter source.
    void sendPeriodicUpdates (Convolver* meterSource) override;

    int getNumberOfPools() const noexcept { return numberOfPools; }

private:
    const int numberOfPools;
    std::atomic<RscUserList*> userList { nullptr };
    PendingUserListBroadcast pendingBroadcast;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RscOSCDeviceListAdvanced)
};
