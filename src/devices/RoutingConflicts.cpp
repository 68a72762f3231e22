/*
 * Measures how far a routing is already present in a table, and resolves sink overlaps inside a
 * table in favour of later entries. Position in the table is precedence, so the merges take out
 * older entries and put pieces back at a chosen index. The full merge cuts an entry into blocks
 * when a later one covers part of it, while the reference merge cuts up the whole table first.
 * Both finish by joining adjacent runs, which lets timeMergeAgainstReference compare their results
 * entry by entry. Each pass holds the table's section while it works with indices.
 */
#include "RoutingConflicts.h"

#include "VORNAdeviceConfig.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"

#include <limits>

namespace
{
    // Channel arithmetic in 64 bits, so that no entry's numbers can make a sum wrap.
    using W = juce::int64;

    // Both ends are inclusive: runs 1..8 and 9..16 do not intersect because 8 >= 9 fails, while
    // 1..8 and 8..9 do.
    bool runsIntersect (int firstA, int countA, int firstB, int countB)
    {
        return (W) firstB + countB - 1 >= firstA && (W) firstA + countA - 1 >= firstB;
    }

    // The order of the arguments matters: b has to start on the channel right after a's last one.
    // Sink 1 with 8 channels is continued by sink 9, provided the source advances by 8 as well.
    // The merge channel counts only when there is a merge interface.
    bool continues (const RoutingObject& a, const RoutingObject& b)
    {
        return a.Snk == b.Snk && a.Src == b.Src && a.PaddB == b.PaddB
            && (W) a.SnkCh + a.nCh == b.SnkCh && (W) a.SrcCh + a.nCh == b.SrcCh
            && a.Mrg == b.Mrg && ((W) a.MrgCh + a.nCh == b.MrgCh || a.Mrg.isEmpty());
    }
}

juce::String getRoutingConnectionStateName (int state)
{
    switch (state)
    {
        case NOTCONNECTED:       return "NOTCONNECTED";
        case PARTIALLYCONNECTED: return "PARTIALLYCONNECTED";
        case FULLYCONNECTED:     return "FULLYCONNECTED";
        case LINEARCONNECTED:    return "LINEARCONNECTED";
        default:                 return "UNKOWN";
    }
}

// Both sides are cut on the same grid into blocks of equal length, so blocks that intersect
// normally share their start channels and differ at most in pad or overlay mark.
RoutingConnectionState findRoutingConflict (const RoutingTable& table, const RoutingObject& routing, int blockSize)
{
    // Held for the whole walk so that the size and the indices stay valid; a caller cannot tell
    // the timeout's answer from a real absence.
    const RscLockTryGuard guard (table.getLock(), 1000);

    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return NOTCONNECTED;
    }

    int overlapping = 0;
    int linear = 0;
    const auto routingBlocks = routing.splitIntoChannelBlocks (blockSize);

    for (int i = 0; i < table.size(); ++i)
    {
        const auto entry = table[i];

        if (entry.Snk != routing.Snk || entry.Src != routing.Src)
            continue;

        // An identical entry settles the answer at once, whatever was counted before it.
        if (entry == routing)
            return LINEARCONNECTED;

        for (const auto& entryBlock : entry.splitIntoChannelBlocks (blockSize))
        {
            for (const auto& routingBlock : routingBlocks)
            {
                if (entryBlock == routingBlock)
                {
                    ++overlapping;
                    ++linear;
                }
                else if (runsIntersect (entryBlock.SnkCh, entryBlock.nCh, routingBlock.SnkCh, routingBlock.nCh)
                         && runsIntersect (entryBlock.SrcCh, entryBlock.nCh, routingBlock.SrcCh, routingBlock.nCh))
                {
                    ++overlapping;

                    // A block that matches only by its channels counts as linear when it runs
                    // straight through, such as source 9 to sink 9.
                    if (entryBlock.SrcCh == entryBlock.SnkCh)
                        ++linear;
                }
            }
        }
    }

    if (overlapping == 0)
        return NOTCONNECTED;

    // Hits are counted in block pairs and the limit in channels: with a blockSize of 1, an
    // 8-channel routing leaves the partial state at eight hits.
    if (overlapping < routing.getUsableChannelCount())
        return PARTIALLYCONNECTED;

    return linear == overlapping ? LINEARCONNECTED : FULLYCONNECTED;
}

int hasRoutingConflict (VORNAdeviceConfig& config, const RoutingObject& routing, int blockSize)
{
    const auto mainState = findRoutingConflict (config.getMainRoutings(), routing, blockSize);

    if (mainState != NOTCONNECTED)
        return mainState;

    // The overlay state is reduced to yes or no, and it is looked up only when the main routings
    // gave NOTCONNECTED.
    return findRoutingConflict (config.getOverlayRoutings(), routing, blockSize) != NOTCONNECTED ? 4 : 0;
}

void mergeRoutingTable (VORNAdeviceConfig& config, RoutingTable& table)
{
    const RoutingTableLock lock (table);

    int a = 0;

    while (a < table.size())
    {
        // Kept as a copy because the entry is still needed after it has been removed from the
        // table.
        const auto older = table[a];

        if (! config.isInterfaceSupported (older))
        {
            table.remove (a);
            continue;
        }

        bool changed = false;

        for (int b = a + 1; b < table.size(); ++b)
        {
            const auto newer = table[b];

            if (! older.sinkOverlaps (newer))
                continue;

            const int olderCount = older.getUsableChannelCount();

            // The newer entry takes exactly the same sink channels, so nothing of the older one
            // can remain.
            if (older.SnkCh == newer.SnkCh && olderCount == newer.getUsableChannelCount())
            {
                table.remove (a);
            }
            else if (older.MinRes < olderCount)
            {
                // Cut the older entry down to the blocks the newer one leaves free; the
                // pieces take the newer entry's place.
                table.remove (b);
                // The higher index goes first; removing a before b would shift the newer entry
                // down to b - 1.
                table.remove (a);

                // The older pieces are added first so that the newer ones win here too. With a
                // MinRes of 1 or more, an expanded block carries exactly MinRes channels, so the
                // nested merge does not cut again.
                RoutingTable pieces;
                pieces.add (older);
                pieces.add (newer);
                expandToMinimumResolution (pieces);
                mergeRoutingTable (config, pieces);
                joinAdjacentRoutings (pieces);

                // Two entries are gone, one of them below b, so the newer entry's old place is now
                // b - 1. With a = 0 and b = 2, the entry between them moves to 0 and the pieces
                // start at 1.
                int position = b - 1;
                for (const auto& piece : pieces)
                    table.insert (position++, piece);
            }
            else
            {
                // The older entry is already a single block and cannot be cut further, so even a
                // partial overlap removes it whole.
                table.remove (a);
            }

            changed = true;
            break;
        }

        if (! changed)
            ++a;
    }

    joinAdjacentRoutings (table);
}

// After the expansion an entry is either kept or dropped whole, so no pieces have to be put back.
// The main routings' section is taken before the table's own and held to the end.
void mergeRoutingTableSimple (VORNAdeviceConfig& config, RoutingTable& table)
{
    const RoutingTableLock mainLock (config.getMainRoutings());

    expandToMinimumResolution (table);

    {
        const RoutingTableLock lock (table);

        int a = 0;

        while (a < table.size())
        {
            const auto older = table[a];
            bool drop = ! config.isInterfaceSupported (older);

            for (int b = a + 1; ! drop && b < table.size(); ++b)
                drop = older.sinkOverlaps (table[b]);

            if (drop)
                table.remove (a);
            else
                ++a;
        }
    }

    joinAdjacentRoutings (table);
}

// For each a the search restarts at index 0, because the continuation of an entry may stand before
// it in the table.
void joinAdjacentRoutings (RoutingTable& table)
{
    const RoutingTableLock lock (table);

    for (int a = 0; a < table.size(); ++a)
    {
        int b = 0;

        // Removing an entry below a shortens the table under both indices, so a has to be tested
        // again as well.
        while (b < table.size() && a < table.size())
        {
            auto first = table[a];
            const auto next = table[b];

            if (continues (first, next))
            {
                // b may be a itself (an entry of no channels): it then grows and goes.
                first.nCh = (int) juce::jmin ((W) std::numeric_limits<int>::max(),
                                              (W) first.nCh + next.getUsableChannelCount());
                // Written back before the removal, which shifts index a when b is the lower one.
                table.set (a, first);
                table.remove (b);
            }
            else
            {
                ++b;
            }
        }
    }
}

void expandToMinimumResolution (RoutingTable& table)
{
    const RoutingTableLock lock (table);

    int i = 0;

    while (i < table.size())
    {
        const auto entry = table[i];

        // An entry that already fits in one block stays as it is, and so does one without a
        // positive resolution.
        if (entry.MinRes < 1 || entry.MinRes >= entry.getUsableChannelCount())
        {
            ++i;
            continue;
        }

        // The blocks go in where the entry stood, which keeps its precedence. The index stays put:
        // the first block is looked at again and then passed, as its count equals its MinRes.
        table.remove (i);

        int position = i;
        for (const auto& block : entry.splitIntoMinimumResolutionBlocks())
            table.insert (position++, block);
    }
}

// Both copies are made before their clocks start, so only the merging is timed. The tables must
// agree in order too, but a difference in merge channels or MinRes goes unnoticed because entry
// equality leaves them out.
bool timeMergeAgainstReference (VORNAdeviceConfig& config, const RoutingTable& input,
                                const juce::String& label, RoutingTable& merged)
{
    RoutingTable reference (input);
    const auto referenceStart = juce::Time::getHighResolutionTicks();
    mergeRoutingTableSimple (config, reference);
    const auto referenceTicks = juce::Time::getHighResolutionTicks() - referenceStart;

    merged = input;
    const auto mergeStart = juce::Time::getHighResolutionTicks();
    mergeRoutingTable (config, merged);
    const auto mergeTicks = juce::Time::getHighResolutionTicks() - mergeStart;

    // At least one tick is assumed, which avoids a division by zero; 3000 reference ticks against
    // 1000 give 3, and values above 1 mean the full merge was faster.
    const double speedup = (double) referenceTicks / (double) juce::jmax ((juce::int64) 1, mergeTicks);
    VornaLog::write (juce::String (referenceTicks) + " vs " + juce::String (mergeTicks) + " " + label
                     + " Speedup: " + juce::String (speedup));

    return merged.size() == reference.size() && merged == reference;
}
