#pragma once

#include "RoutingObject.h"
#include "VORNAenums.h"

class VORNAdeviceConfig;

// Holds a routing table's section for a scope, without a time limit; leaving signals the
// section's release event so that timed waiters wake at once.
class RoutingTableLock
{
public:
    explicit RoutingTableLock (const RoutingTable& table) noexcept : section (table.getLock()) { section.enter(); }
    ~RoutingTableLock() noexcept { section.exit(); }

private:
    const RscCriticalSection& section;

    JUCE_DECLARE_NON_COPYABLE (RoutingTableLock)
};

// The text of a connection state; "UNKOWN" for any other value.
juce::String getRoutingConnectionStateName (int state);

// How far the routing is already in the table, counted in blocks of blockSize channels.
// Only entries with the routing's own sink and source interfaces count. A table that stays
// busy for 1000 ms answers NOTCONNECTED.
RoutingConnectionState findRoutingConflict (const RoutingTable& table, const RoutingObject& routing, int blockSize);

// The state against the configuration's main routings; when those do not connect it, 4 if
// the overlay routings do, else 0.
int hasRoutingConflict (VORNAdeviceConfig& config, const RoutingObject& routing, int blockSize);

// Resolves sink overlaps inside the table: the later entry wins, an older entry that is
// only partly covered keeps its uncovered minimum-resolution blocks. Entries the model
// refuses are dropped; adjacent runs are joined at the end.
void mergeRoutingTable (VORNAdeviceConfig& config, RoutingTable& table);

// The reference merge: every entry is expanded into its blocks first, then any entry that a
// later one overlaps is dropped. Slower, but the same result as mergeRoutingTable.
void mergeRoutingTableSimple (VORNAdeviceConfig& config, RoutingTable& table);

// Joins entries that continue one another (same interfaces and pad, consecutive channels
// on every side) into one longer entry.
void joinAdjacentRoutings (RoutingTable& table);

// Replaces every entry that carries more channels than its minimum resolution by its
// minimum-resolution blocks.
void expandToMinimumResolution (RoutingTable& table);

// Runs the merge and the reference merge on copies of the input and logs, without a level
// word, the reference's and the merge's elapsed high-resolution ticks, the label (such as
// "no conflicts") and the speed-up ratio. Hands back the merged table and tells whether
// both merges gave the same table.
bool timeMergeAgainstReference (VORNAdeviceConfig& config, const RoutingTable& input,
                                const juce::String& label, RoutingTable& merged);
