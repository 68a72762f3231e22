#pragma once

#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"
#include "remote/RscOSCRemoteDevice.h"

#include <optional>

// The process-wide translator list held for reading by a screen for one scope. The lock is
// tried in steps of 100 ms; after 2000 ms the hold is given up with the caller's
// "CRITICAL: Timeout: " line, and the caller skips its work.
class TranslatorListHold
{
public:
    TranslatorListHold (const char* sourceFile, int line)
    {
        for (juce::uint32 waited = 0; waited < totalMs; waited += stepMs)
        {
            guard.emplace (RemoteDeviceList::getLock(), stepMs);
            if (guard->isEntered())
                return;
            guard.reset();
        }

        VornaLog::timeout ("CRITICAL: ", sourceFile, line);
    }

    bool isHeld() const noexcept { return guard.has_value() && guard->isEntered(); }

private:
    static constexpr juce::uint32 stepMs = 100, totalMs = 2000;
    std::optional<ReadLockTryGuard> guard;

    JUCE_DECLARE_NON_COPYABLE (TranslatorListHold)
};
