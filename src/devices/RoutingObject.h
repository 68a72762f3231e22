#pragma once

#include <juce_core/juce_core.h>

// One routing: a run of sink channels fed from a run of source channels of two audio
// interfaces, optionally merged with a third.
class RoutingObject
{
public:
    juce::String sinkInterface;   // "Snk"
    int sinkChannel = 0;          // "SnkCh"
    juce::String sourceInterface; // "Src"
    int sourceChannel = 0;        // "SrcCh"
    juce::String mergeInterface;  // "Mrg"; empty when the routing does not merge
    int numChannels = 1;
    int minimumChannels = 1;

    juce::String toString() const;
    int getUsableChannelCount() const;
};
