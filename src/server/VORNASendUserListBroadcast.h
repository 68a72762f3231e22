#pragma once

#include "messaging/OscPacket.h"

#include <juce_events/juce_events.h>

#include <functional>

class RscOSCDeviceListAdvanced;

// The engine's announcement of itself to the applications on the network: "/Vq/HereIam",
// without arguments, to port 9111 on every broadcast address, first 30 s after the engine
// was created and then every 90 s. Runs on the message thread.
class VORNASendUserListBroadcast : private juce::Timer
{
public:
    static constexpr int firstIntervalMs = 30000;
    static constexpr int repeatIntervalMs = 90000;
    static constexpr int applicationPort = 9111;

    // Sends one message to a port on every broadcast address.
    using BroadcastSender = std::function<void (int port, oscpkt::Message message)>;

    // Starts the timer. The intervals can be shortened and the broadcast sending replaced
    // (tests, which have no broadcast address); by default it goes through the process-wide
    // sender.
    explicit VORNASendUserListBroadcast (int firstInterval = firstIntervalMs, int repeatInterval = repeatIntervalMs,
                                         BroadcastSender broadcastSender = {});
    ~VORNASendUserListBroadcast() override;

    virtual void setDeviceList (RscOSCDeviceListAdvanced* list);

    // One announcement, also out of turn; the first one switches the timer to the repeat interval.
    virtual void sendHereIAm();

    int getCurrentIntervalMs() const { return getTimerInterval(); }

private:
    void timerCallback() override;

    RscOSCDeviceListAdvanced* deviceList = nullptr;
    const int repeatInterval;
    BroadcastSender sender;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VORNASendUserListBroadcast)
};
