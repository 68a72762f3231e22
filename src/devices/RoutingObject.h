#pragma once

#include "messaging/OscPacket.h"
#include "messaging/RscCriticalSection.h"

#include <juce_core/juce_core.h>
#include <memory>

class RoutingObject;

// A routing table: every array operation holds the table's section for its duration, and
// the owning thread may enter it again. Out-of-range reads give a default entry.
using RoutingTable = juce::Array<RoutingObject, RscCriticalSection>;

// One audio connection: nCh consecutive channels of the source interface, optionally mixed
// with as many channels of a merge interface, feed as many channels of the sink interface,
// with a pad in dB. Channels count from 1; -1 means not set. The fields carry the names of
// their XML attributes. Interface names are compared byte for byte.
class RoutingObject
{
public:
    // Highest addressable sink and source channel.
    static constexpr int defaultChannelLimit = 1024;

    RoutingObject() = default;
    RoutingObject (juce::String sink, int sinkChannel, juce::String source, int sourceChannel,
                   int numChannels, float padDb, int minimumResolution);
    explicit RoutingObject (int minimumResolution);

    // Reads a "Node" element; missing attributes keep their defaults.
    explicit RoutingObject (const juce::XmlElement& node);

    juce::String getSnk() const { return Snk; }
    juce::String getSrc() const { return Src; }
    juce::String getMrg() const { return Mrg; }
    void setSnk (juce::String sink) { Snk = std::move (sink); }
    void setSrc (juce::String source) { Src = std::move (source); }
    void setMerge (juce::String mergeInterface, int mergeChannel);

    // The channels this routing really carries: its run cut at the channel limits, but never
    // fewer than its minimum resolution.
    int getUsableChannelCount() const;

    // Whether the numbers of an entry made from outside input (a routing command, a read
    // "Node" element) lie within what a processor has: SnkCh and SrcCh 1..1024, MrgCh 0 or
    // less (no merge) or 1..1024, nCh 0..1024 and, when checkResolution, MinRes 1..1024.
    // Every reader of outside routings refuses the others before a table sees them.
    bool hasValidChannelNumbers (bool checkResolution) const;
    // The line a refused routing is logged with, followed by what was refused.
    static const char* const malformedText; // "ERROR: Routing message malformed: "

    // The readable form used in every routing log line.
    juce::String toString() const;

    // The short form of screens and reports: a merge gives the long form, otherwise
    // source and sink with their first channels, led by "+" when more than one channel.
    juce::String toShortString() const;

    // "/VORNAgorvel/Hardware/Route" for a processor's hardware layer; a disconnection sends
    // "Silence" as the source. The merge is never sent.
    oscpkt::Message makeConnectMessage (bool connect) const;

    // The "Node" element of the stored routing document, with every attribute.
    std::unique_ptr<juce::XmlElement> toXml() const;

    // Copies of this entry on the grid of blockSize channels, starting with the grid block
    // that holds the first channel; the number of blocks follows nCh alone, up to the
    // blocks the channel limit holds.
    RoutingTable splitIntoChannelBlocks (int blockSize) const;
    RoutingTable splitIntoMinimumResolutionBlocks() const;

    // Same overlay kind, same sink interface and intersecting sink runs (by nCh).
    bool sinkOverlaps (const RoutingObject& other) const;

    // Conversions to and from the 8-channel ports of the older property format.
    void setSinkFromPortIndex (int portIndex);
    void setSourceFromPortIndex (int portIndex);
    int getSinkPortIndex() const;
    int getSourcePortIndex() const;

    // Names, channels, count, pad and overlay kind; the merge and the resolution take no part.
    bool operator== (const RoutingObject& other) const noexcept;
    bool operator!= (const RoutingObject& other) const noexcept { return ! operator== (other); }

    juce::String Snk;
    int SnkCh = -1;
    juce::String Src;       // "Silence" means no source
    int SrcCh = -1;
    juce::String Mrg;       // empty: no merge
    int MrgCh = -1;         // 0 or less: none
    int nCh = 0;
    float PaddB = 0.0f;
    bool Overlay = false;
    int MinRes = 1;

    // Not persisted; nothing changes them.
    int sinkChannelLimit = defaultChannelLimit;
    int sourceChannelLimit = defaultChannelLimit;
};
