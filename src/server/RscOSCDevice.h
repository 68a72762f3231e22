#pragma once

#include "messaging/OscMsgSender.h"

#include <juce_core/juce_core.h>

// The engine's record of one client. This holds the sender through which the engine
// answers that client; the rest of the record comes with the engine's client handling.
class RscOSCDevice
{
public:
    explicit RscOSCDevice (OscMsgSender* sender = nullptr) : senderRef (sender) {}
    virtual ~RscOSCDevice() = default;

    // The sender the record reaches; null once that sender is gone.
    OscMsgSender* getSender() const { return senderRef.get(); }

private:
    juce::WeakReference<OscMsgSender> senderRef;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RscOSCDevice)
};
