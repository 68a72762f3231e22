#pragma once

#include "messaging/OscMessageHandler.h"

class OscMsgSender;
class OscMsgSenderAdvanced;

// The translator between a mixing console's OSC and the processor's OSC.
//
// This holds what the messaging core and the mix model use of it: it stands for its
// console's address when the sender delivers messages in-process, and keeps weak
// references to the window's connection.
class RscOSCRemoteDevice : public OscMessageHandler
{
public:
    explicit RscOSCRemoteDevice (const juce::String& name);
    ~RscOSCRemoteDevice() override;

    void setConsoleAddress (const juce::IPAddress& address);
    juce::IPAddress getLocalDeliveryAddress() const override;

    void setConnection (OscMsgSender* sender);
    void setAppConnection (OscMsgSenderAdvanced* connection);
    OscMsgSenderAdvanced* getAppConnection() const;

private:
    juce::IPAddress consoleAddress;
    mutable juce::CriticalSection addressLock;
    juce::WeakReference<OscMsgSender> connection;
    juce::WeakReference<OscMsgSenderAdvanced> appConnection;
};
