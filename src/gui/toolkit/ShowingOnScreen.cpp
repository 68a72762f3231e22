#include "ShowingOnScreen.h"

#include "messaging/VornaTime.h"

#include <atomic>

namespace
{
    // The last answer, for one window. Read and written on the message thread only; atomic
    // so that a thread holding the message manager's lock reads a whole value.
    struct MinimisedAnswer
    {
        std::atomic<const juce::ComponentPeer*> peer { nullptr };
        std::atomic<juce::uint32> askedAt { 0 };
        std::atomic<bool> minimised { false };
    };

    MinimisedAnswer lastMinimisedAnswer;

    bool isWindowMinimised (const juce::ComponentPeer& peer)
    {
        const auto now = VornaTime::getMillisecondCounter();
        auto& last = lastMinimisedAnswer;

        if (last.peer.load() != &peer || now - last.askedAt.load() >= minimisedStateIntervalMs)
        {
            last.minimised = peer.isMinimised();
            last.askedAt = now;
            last.peer = &peer;
        }

        return last.minimised.load();
    }
}

bool isShowingOnScreen (const juce::Component& component)
{
    const juce::Component* top = &component;

    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
    {
        if (! c->isVisible())
            return false;

        top = c;
    }

    auto* peer = top->getPeer();
    return peer != nullptr && ! isWindowMinimised (*peer);
}
