#pragma once

#include "messaging/RscCriticalSection.h"
#include "messaging/OscPacket.h"

#include <juce_core/juce_core.h>

#include <vector>

// The front-panel logic of the personal-mixer control surface. For now it keeps the queue
// of "/Vq/Vz" messages handed to it, handled like the keys of a real surface once the
// panel is built.
class VornaController
{
public:
    virtual ~VornaController() = default;

    // Queues the message under the queue's lock.
    void addMessage (const oscpkt::Message& message);
    juce::StringArray getQueuedAddresses() const;

private:
    mutable RscCriticalSection queueLock;
    std::vector<oscpkt::Message> queue;
};
