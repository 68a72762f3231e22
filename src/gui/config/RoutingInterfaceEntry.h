#pragma once

#include <juce_core/juce_core.h>

// One interface of the routing page's interface-level matrix: its name, the channels it
// offers as a source and takes as a sink, and the smallest block it routes in. Two lists
// are equal when their entries agree pairwise in name and both channel counts; the
// resolution takes no part, so a list re-read from the same status changes nothing.
struct RoutingInterfaceEntry
{
    juce::String name;
    int sourceChannels = 0;
    int sinkChannels = 0;
    int minimumResolution = 1;

    bool sameInterfaceAs (const RoutingInterfaceEntry& other) const noexcept
    {
        return name == other.name && sourceChannels == other.sourceChannels && sinkChannels == other.sinkChannels;
    }

    static bool listsEqual (const juce::Array<RoutingInterfaceEntry>& a, const juce::Array<RoutingInterfaceEntry>& b)
    {
        if (a.size() != b.size())
            return false;

        for (int i = 0; i < a.size(); ++i)
            if (! a.getReference (i).sameInterfaceAs (b.getReference (i)))
                return false;

        return true;
    }
};
