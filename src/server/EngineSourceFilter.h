#pragma once

#include "messaging/OscMessageHandler.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <memory>

// Which senders the engine serves. Inside the desktop application the engine grants
// Remote mode for any password, so it serves only this computer (the in-process source,
// 127.0.0.1 and this computer's own addresses): from another computer only a search
// ("/VORNAgorvel/control/ConnectRequest") passes, which the engine answers with the mixes
// and application instances on offer; everything else is dropped before any handler sees
// it, with one log line per source and minute. An engine that enforces passwords serves
// every sender. Thread-safe.
class EngineSourceFilter
{
public:
    static constexpr juce::uint32 logIntervalMs = 60000;
    static constexpr int maxLoggedSources = 1024;

    explicit EngineSourceFilter (bool onlyThisComputer);

    void setServesOnlyThisComputer (bool onlyThisComputer) noexcept { servesOnlyThisComputer = onlyThisComputer; }
    bool isServingOnlyThisComputer() const noexcept { return servesOnlyThisComputer.load(); }

    // Whether a message from the sender to the address (without "/Relayed") is served.
    bool accepts (const juce::String& sender, const juce::String& addressText);

    // The filter in the form a receive server takes; it keeps the filter alive.
    static OscMessageHandler::MessageFilter asMessageFilter (std::shared_ptr<EngineSourceFilter> filter);

private:
    void noteDropped (const juce::String& sender, const juce::String& addressText);

    std::atomic<bool> servesOnlyThisComputer;
    juce::CriticalSection logLock;
    std::map<juce::String, juce::uint32> lastLogged;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EngineSourceFilter)
};
