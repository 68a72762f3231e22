#pragma once

#include "server/RscOSCDeviceList.h"

// The subscribers of the unit's status updates ("HardwareList"). The hardware control hands
// it every hardware command; here "/VORNAgorvel/Hardware/KeepMePosted" lists a new
// subscriber of a recent enough version, and pings, subscriptions, status requests and
// device listings keep the records current. Records are keyed by the client identifier the
// peer appends, else by its address.
class RscOscDeviceListHardware : public RscOSCDeviceList
{
public:
    RscOscDeviceListHardware();
    ~RscOscDeviceListHardware() override;

    bool handleOSC (const juce::String& source, const oscpkt::Message& message, const OscAddress& address,
                    bool relayed) override;
    void idleHook() override {}

    // The trailing client identifier (4 or 32 characters), else the source up to its first ":".
    static juce::String getClientKey (const juce::String& source, const oscpkt::Message& message);

    // The IPv4 address at the start of a source text ("a.b.c.d" or "a.b.c.d:port"); the null
    // address for anything else.
    static juce::IPAddress readSenderAddress (const juce::String& source);

    // Subscribers beyond this many are refused (one log line each time the list fills up).
    static constexpr int maxSubscribers = 256;
    static constexpr const char* clientType = "VORNAgorvelGUI";

private:
    void addSubscriber (const juce::String& key, const juce::IPAddress& address, const oscpkt::Message& message);
    int countEntries() const;

    std::atomic<bool> fullLogged { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RscOscDeviceListHardware)
};
