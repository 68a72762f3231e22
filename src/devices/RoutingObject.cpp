/*
 * Holds the arithmetic and the conversions of a single audio connection: its usable length, its
 * blocks, and its text, OSC and XML forms. The merge code builds on the block splitting and
 * sinkOverlaps, while logs and connect messages use the usable count instead of the raw nCh. Sums
 * of channel numbers are made in 64 bits because the fields are public and may hold any int. The
 * port index conversions go through the port table's names in both directions.
 */
#include "RoutingObject.h"

#include "RoutingPorts.h"
#include "messaging/OscAddresses.h"

#include <limits>

namespace
{
    // One decimal is kept, in the log text and in the stored XML alike: a pad of 0.125 dB is
    // written as 0.1.
    juce::String padText (float padDb)
    {
        return juce::String (padDb, 1);
    }

    // The interface part of a port name ("Dante 3" gives "Dante") and the first channel of
    // its block (8 d - 7 for the block digit d).
    void splitPortName (int portIndex, juce::String& interfaceName, int& firstChannel)
    {
        // Relies on the block number being a single last character: "Dante 3" gives channel 8 * 3
        // - 7 = 17.
        const auto name = portIndexToName (portIndex);
        interfaceName = name.dropLastCharacters (1).removeCharacters (" ");
        firstChannel = 8 * juce::String::charToString (name.getLastCharacter()).getIntValue() - 7;
    }

    // Any channel of a block leads to the same port: 17 to 24 all give block 3. A name that is not
    // in the port table ends as the unknown port.
    int portIndexOf (const juce::String& interfaceName, int channel)
    {
        return portNameToIndex (interfaceName + " " + juce::String ((channel - 1) / 8 + 1));
    }
}

RoutingObject::RoutingObject (juce::String sink, int sinkChannel, juce::String source, int sourceChannel,
                              int numChannels, float padDb, int minimumResolution)
    : Snk (std::move (sink)), SnkCh (sinkChannel), Src (std::move (source)), SrcCh (sourceChannel),
      nCh (numChannels), PaddB (padDb), MinRes (minimumResolution)
{
}

RoutingObject::RoutingObject (int minimumResolution)
    : MinRes (minimumResolution)
{
}

RoutingObject::RoutingObject (const juce::XmlElement& node)
{
    Snk = node.getStringAttribute ("Snk", Snk);
    SnkCh = node.getIntAttribute ("SnkCh", SnkCh);
    Src = node.getStringAttribute ("Src", Src);
    SrcCh = node.getIntAttribute ("SrcCh", SrcCh);
    Mrg = node.getStringAttribute ("Mrg", Mrg);
    MrgCh = node.getIntAttribute ("MrgCh", MrgCh);
    nCh = node.getIntAttribute ("nCh", nCh);
    PaddB = (float) node.getDoubleAttribute ("PaddB", PaddB);
    Overlay = node.getBoolAttribute ("Overlay", Overlay);
    MinRes = node.getIntAttribute ("MinRes", 1);
}

void RoutingObject::setMerge (juce::String mergeInterface, int mergeChannel)
{
    Mrg = std::move (mergeInterface);
    MrgCh = mergeChannel;
}

int RoutingObject::getUsableChannelCount() const
{
    // In 64 bits: the fields of an entry need not be checked, and their sums must not wrap.
    using W = juce::int64;
    W n = nCh;

    // A run that passes a limit keeps only the channels up to it: 16 channels from sink 1020 leave
    // 1024 - 1020 + 1 = 5.
    if ((W) SnkCh + nCh - 1 > sinkChannelLimit || (W) SrcCh + nCh - 1 > sourceChannelLimit)
        n = juce::jmin ((W) nCh, (W) sinkChannelLimit - SnkCh + 1, (W) sourceChannelLimit - SrcCh + 1);

    // A start below 1 can pass the test above with more channels than the limit, so the count
    // itself is capped too.
    n = juce::jmin (n, (W) sinkChannelLimit, (W) sourceChannelLimit);
    // The resolution has the last word, even over the cut: the 5 channels above become 8 with a
    // MinRes of 8, and an entry with nCh 0 and the default MinRes reports 1.
    return (int) juce::jmax (n, (W) MinRes);
}

const char* const RoutingObject::malformedText = "ERROR: Routing message malformed: ";

// Each number is checked on its own, so a run that starts in range but ends past channel 1024
// passes; getUsableChannelCount shortens it later.
bool RoutingObject::hasValidChannelNumbers (bool checkResolution) const
{
    const auto isChannel = [] (int channel) { return channel >= 1 && channel <= defaultChannelLimit; };

    return isChannel (SnkCh) && isChannel (SrcCh) && (MrgCh <= 0 || isChannel (MrgCh))
           && nCh >= 0 && nCh <= defaultChannelLimit && (! checkResolution || isChannel (MinRes));
}

juce::String RoutingObject::toString() const
{
    const juce::String prefix (Overlay ? "Overlay-" : "");
    const juce::String channels (getUsableChannelCount());

    if (Mrg.isEmpty())
        return prefix + "Routing " + channels + " channels from " + Src + " Ch. " + juce::String (SrcCh)
             + " to " + Snk + " Ch. " + juce::String (SnkCh) + " with " + padText (PaddB) + "dB.";

    return prefix + "Merging " + channels + " channels from " + Src + " Ch. " + juce::String (SrcCh)
         + " and " + Mrg + " Ch. " + juce::String (MrgCh) + " to " + Snk + " Ch. " + juce::String (SnkCh);
}

juce::String RoutingObject::toShortString() const
{
    if (Mrg.isNotEmpty())
        return toString();

    return juce::String (getUsableChannelCount() > 1 ? "+" : "") + Src + " Ch:" + juce::String (SrcCh) + " to " + Snk
         + " Ch:" + juce::String (SnkCh);
}

// The arguments are positional, so their order and types are part of the message format. A
// disconnection still sends the source channel, and the pad goes out unrounded.
oscpkt::Message RoutingObject::makeConnectMessage (bool connect) const
{
    oscpkt::Message message (OscAddresses::hardwareRoute.getText().toStdString());
    message.pushStr (Snk.toStdString())
        .pushInt32 (SnkCh)
        .pushStr (connect ? Src.toStdString() : std::string ("Silence"))
        .pushInt32 (SrcCh)
        .pushInt32 (getUsableChannelCount())
        .pushFloat (PaddB)
        .pushBool (Overlay);
    return message;
}

// The raw nCh is stored, not the usable count, so a run past the limit comes back unchanged when
// the node is read.
std::unique_ptr<juce::XmlElement> RoutingObject::toXml() const
{
    auto node = std::make_unique<juce::XmlElement> ("Node");
    node->setAttribute ("Snk", Snk);
    node->setAttribute ("SnkCh", SnkCh);
    node->setAttribute ("Src", Src);
    node->setAttribute ("SrcCh", SrcCh);
    node->setAttribute ("nCh", nCh);
    node->setAttribute ("PaddB", padText (PaddB));
    node->setAttribute ("Mrg", Mrg);
    node->setAttribute ("MrgCh", MrgCh);
    node->setAttribute ("Overlay", Overlay ? "1" : "0");
    node->setAttribute ("MinRes", MinRes);
    return node;
}

// Copies keep pad, overlay mark and MinRes; only the channels and the count change. With blocks of
// 8, a run of 16 from channel 11 gives blocks at 9 and 17, since 10 / 8 = 1 selects the second
// grid block.
RoutingTable RoutingObject::splitIntoChannelBlocks (int blockSize) const
{
    // Every caller passes at least 1; anything smaller is taken as single channels.
    using W = juce::int64;
    const W n = juce::jmax (1, blockSize);

    // No channel run is longer than the channel limit, so no more blocks are made than it
    // holds, whatever the count says.
    const W mostBlocks = ((W) juce::jmax (sinkChannelLimit, sourceChannelLimit) + n - 1) / n;
    // The division rounds a partial block up: 9 channels in blocks of 8 give 8 / 8 = 1, hence two
    // blocks. With nCh 0 the quotient is 0 for larger blocks, giving one block, but -1 for single
    // channels, giving none.
    const W lastBlock = juce::jmin (((W) nCh - 1) / n, mostBlocks - 1);

    const auto gridStart = [n] (W k, int first)
    {
        return (int) juce::jlimit ((W) std::numeric_limits<int>::min(), (W) std::numeric_limits<int>::max(),
                                   n * (k + ((W) first - 1) / n) + 1);
    };

    RoutingTable blocks;

    for (W k = 0; k <= lastBlock; ++k)
    {
        RoutingObject block (*this);
        block.SrcCh = gridStart (k, SrcCh);
        block.SnkCh = gridStart (k, SnkCh);

        // An unset merge channel has to stay unset; the grid formula would turn -1 into channel 1.
        if (MrgCh > 0)
            block.MrgCh = gridStart (k, MrgCh);

        // The last block also gets the full length, even when the run ends inside it.
        block.nCh = (int) n;
        blocks.add (block);
    }

    return blocks;
}

RoutingTable RoutingObject::splitIntoMinimumResolutionBlocks() const
{
    return splitIntoChannelBlocks (MinRes);
}

// Main and overlay routings never clash with each other here, and the raw nCh decides, not the
// usable count.
bool RoutingObject::sinkOverlaps (const RoutingObject& other) const
{
    using W = juce::int64;
    return Overlay == other.Overlay
        && Snk == other.Snk
        && (W) other.SnkCh + other.nCh - 1 >= SnkCh
        && (W) SnkCh + nCh - 1 >= other.SnkCh;
}

// Replaces the count and the resolution as well, since a port of the older format is one block of
// 8 channels.
void RoutingObject::setSinkFromPortIndex (int portIndex)
{
    splitPortName (portIndex, Snk, SnkCh);
    nCh = 8;
    MinRes = 8;
}

void RoutingObject::setSourceFromPortIndex (int portIndex)
{
    splitPortName (portIndex, Src, SrcCh);
    nCh = 8;
    MinRes = 8;
}

int RoutingObject::getSinkPortIndex() const
{
    return portIndexOf (Snk, SnkCh);
}

int RoutingObject::getSourcePortIndex() const
{
    return portIndexOf (Src, SrcCh);
}

// Pads are compared exactly, so an entry read back from XML can differ from its original once the
// pad has been rounded to one decimal.
bool RoutingObject::operator== (const RoutingObject& other) const noexcept
{
    return Snk == other.Snk && Src == other.Src && nCh == other.nCh && SrcCh == other.SrcCh
        && SnkCh == other.SnkCh && PaddB == other.PaddB && Overlay == other.Overlay;
}
