#pragma once

#include "messaging/TokenBucket.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <unordered_map>

// The window's first judgement of the announcements that anyone may send it (a processor's
// mix, "/VORNAapp/control/UserInfo", and a processor announcing itself, "/Vq/HereIam"): on
// the receive thread, before the message is queued or read, every other sender is held to a
// rate per source address, and all of them together to a further one, as the engine holds its
// waiting clients. A flood of fresh identities then costs the window a counter per datagram,
// and the processor, its units and this machine (which the caller lets pass uncounted) are
// served as before. Each bound logs one line when it begins to bite, and again at most every
// 10 s while it goes on biting. Thread-safe.
class AnnouncementGate
{
public:
    // A processor answers a search with one announcement per mix (at most 64) and repeats
    // them; a network of a few dozen units stays well below the common rate.
    static constexpr double perSourcePerSecond = 40.0, perSourceBurst = 160.0;
    static constexpr double allPerSecond = 400.0, allBurst = 1600.0;
    static constexpr int maxSources = 1024;
    static constexpr juce::uint32 logIntervalMs = 10000;

    AnnouncementGate() = default;

    // Whether the address text is one of the judged announcements.
    static bool isAnnouncement (const juce::String& addressText);

    // Whether one more announcement from the source (its IPv4 address as a number) may be
    // handled now; counts it either way.
    bool admit (juce::uint32 source, juce::uint32 nowMs);

    juce::int64 getNumAdmitted() const noexcept { return admitted.load(); }
    juce::int64 getNumDropped() const noexcept { return dropped.load(); }

private:
    using Budget = TokenBucket;

    bool makeRoomForSource (juce::uint32 now);
    void logBound (int bound, const juce::String& line, juce::uint32 now);

    juce::CriticalSection lock;
    std::unordered_map<juce::uint32, Budget> sources;
    Budget all;
    juce::uint32 lastPruned = 0;
    juce::uint32 lastLogged[3] {};
    bool everLogged[3] {};
    std::atomic<juce::int64> admitted { 0 }, dropped { 0 };

    JUCE_DECLARE_NON_COPYABLE (AnnouncementGate)
};
