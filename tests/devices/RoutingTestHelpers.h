#pragma once

#include "devices/RoutingObject.h"

// A routing in the short notation of the routing tests: sink channel <- source channel x n.
inline RoutingObject route (const char* sink, int sinkChannel, const char* source, int sourceChannel,
                            int numChannels, int minimumResolution = 1, bool overlay = false, float padDb = 0.0f)
{
    RoutingObject routing (sink, sinkChannel, source, sourceChannel, numChannels, padDb, minimumResolution);
    routing.Overlay = overlay;
    return routing;
}

// "Snk SnkCh<-Src SrcCh xnCh", with " +Mrg MrgCh", " pad P" and " ov" where they apply.
inline juce::String shortText (const RoutingObject& r)
{
    juce::String text;
    text << r.Snk << " " << r.SnkCh << "<-" << r.Src << " " << r.SrcCh << " x" << r.nCh;

    if (r.Mrg.isNotEmpty())
        text << " +" << r.Mrg << " " << r.MrgCh;

    if (r.PaddB != 0.0f)
        text << " pad " << juce::String (r.PaddB, 1);

    if (r.Overlay)
        text << " ov";

    return text;
}

inline juce::String shortText (const RoutingTable& table)
{
    juce::StringArray texts;
    for (const auto& r : table)
        texts.add (shortText (r));
    return texts.joinIntoString ("; ");
}
