#pragma once

#include "TestHelpers.h"

#include <atomic>
#include <memory>

// Runs the message loop until every message posted to it before the call has been delivered
// (clicks, asynchronous notifications, modal callbacks): the loop delivers in the order of
// posting, so a marker posted now comes after all of them. What those messages post in turn
// may still be pending.
inline bool deliverPostedMessages()
{
    auto delivered = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([delivered] { delivered->store (true); });
    return waitUntil ([delivered] { return delivered->load(); });
}
