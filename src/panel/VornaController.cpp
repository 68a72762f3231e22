#include "VornaController.h"

namespace
{
    constexpr int maxQueuedMessages = 1000;
}

void VornaController::addMessage (const oscpkt::Message& message)
{
    const juce::GenericScopedLock<RscCriticalSection> sl (queueLock);
    if ((int) queue.size() < maxQueuedMessages)
        queue.push_back (message);
}

juce::StringArray VornaController::getQueuedAddresses() const
{
    const juce::GenericScopedLock<RscCriticalSection> sl (queueLock);
    juce::StringArray addresses;
    for (auto& m : queue)
        addresses.add (juce::String (m.addressPattern()));
    return addresses;
}
