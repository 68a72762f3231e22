/*
 * Judges an announcement in three steps under one lock: room for the sender's entry, the sender's
 * own bucket, then the bucket shared by all. The first refusal ends the judgement, raises the
 * dropped count and offers a log line for its bound.
 */
#include "AnnouncementGate.h"

#include "messaging/VornaLog.h"

namespace
{
    // Index into lastLogged and everLogged, which hold three entries each; a further bound needs
    // both arrays enlarged.
    enum GateBound { perSourceBound, allBound, sourcesBound };

    juce::String sourceText (juce::uint32 source)
    {
        return juce::String ((source >> 24) & 0xff) + "." + juce::String ((source >> 16) & 0xff) + "."
               + juce::String ((source >> 8) & 0xff) + "." + juce::String (source & 0xff);
    }
}

bool AnnouncementGate::isAnnouncement (const juce::String& addressText)
{
    return addressText.startsWith ("/VORNAapp/control/UserInfo") || addressText.startsWith ("/Vq/HereIam");
}

bool AnnouncementGate::makeRoomForSource (juce::uint32 now)
{
    if ((int) sources.size() < maxSources)
        return true;

    // Sources silent long enough to have refilled their budget are forgotten, at most once a
    // second: forgetting them gives nothing away.
    if ((juce::int32) (now - lastPruned) >= 1000)
    {
        lastPruned = now;
        // 160 / 40 a second gives 4000 ms, the time an empty bucket needs to refill.
        const auto refillMs = (juce::uint32) (perSourceBurst * 1000.0 / perSourcePerSecond);
        for (auto it = sources.begin(); it != sources.end();)
            it = (juce::int32) (now - it->second.last) >= (juce::int32) refillMs ? sources.erase (it) : std::next (it);
    }

    return (int) sources.size() < maxSources;
}

void AnnouncementGate::logBound (int bound, const juce::String& line, juce::uint32 now)
{
    // The first line passes at whatever value the clock has; the signed difference stays right
    // when the 32-bit millisecond counter wraps.
    if (everLogged[bound] && (juce::int32) (now - lastLogged[bound]) < (juce::int32) logIntervalMs)
        return;

    everLogged[bound] = true;
    lastLogged[bound] = now;
    VornaLog::write ("WARNING: " + line);
}

bool AnnouncementGate::admit (juce::uint32 source, juce::uint32 now)
{
    const juce::ScopedLock sl (lock);

    auto found = sources.find (source);
    if (found == sources.end())
    {
        if (! makeRoomForSource (now))
        {
            ++dropped;
            logBound (sourcesBound, "Announcements from more than " + juce::String (maxSources)
                                        + " addresses at once: those of further addresses are dropped", now);
            return false;
        }

        found = sources.emplace (source, Budget()).first;
    }

    if (! found->second.take (perSourcePerSecond, perSourceBurst, now))
    {
        ++dropped;
        logBound (perSourceBound, "Announcements from " + sourceText (source) + " beyond "
                                      + juce::String ((int) perSourcePerSecond) + " a second are dropped", now);
        return false;
    }

    // Asked last, so that a sender beyond its own rate takes nothing from the shared budget.
    if (! all.take (allPerSecond, allBurst, now))
    {
        ++dropped;
        logBound (allBound, "Announcements beyond " + juce::String ((int) allPerSecond)
                                + " a second from the network are dropped", now);
        return false;
    }

    ++admitted;
    return true;
}
