#pragma once

// What the window notes on a queued mix state when it arrives, besides the counts of
// MainVORNAappComponent: the count of its own mix changes at its last request for the
// unit's state. Judged with the arrival's counts, a state that was on its way during a
// change stays stale even when a request goes out before it is applied.
namespace QueuedStateAttributes
{
    constexpr const char* mixChangesAtRequest = "VornaAppMixChangesAtRequest";
}
