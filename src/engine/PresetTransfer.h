#pragma once

#include "messaging/OscPacket.h"

#include <juce_core/juce_core.h>

#include <vector>

// One incoming segmented preset transfer: the key that names it and one block per segment
// index (an empty block: not received yet).
class PresetTransfer
{
public:
    PresetTransfer (const juce::String& key, const juce::String& owner, juce::uint32 now);

    // True when every block 0 to count - 1 holds data.
    bool isComplete() const;
    juce::MemoryBlock joinParts() const;

    const juce::String key;
    const juce::String owner; // the client that opened it
    juce::Array<juce::MemoryBlock> parts;
    juce::uint32 lastActivity;
};

// The engine's incoming segmented transfers. Used only on the engine handler's thread.
//
// Intake is bounded: a segment with a count of 0 or less, above maxSegmentCount, or an
// index outside 0..count - 1 is ignored; a record that received nothing for idleLimitMs is
// dropped at the next segment. What peers can make the engine hold is bounded too: a
// segment carries at most segmentBytes (so a transfer holds at most 10,000,000 bytes), a
// client keeps at most maxTransfersPerClient open, and all open transfers together hold at
// most maxHeldBytes. A refused segment changes nothing; each bound logs one line when it
// bites, not one per refused segment.
class PresetTransferList
{
public:
    static constexpr int maxSegmentCount = 10000;
    static constexpr juce::uint32 idleLimitMs = 60000;
    static constexpr size_t segmentBytes = 1000;
    static constexpr int maxTransfersPerClient = 4;
    static constexpr size_t maxHeldBytes = 64 * 1024 * 1024;

    enum class SegmentResult
    {
        ignored,
        pending,
        complete
    };

    // Stores one segment in the transfer of its key and owner (the sending client: its
    // record's name, else its address), so that another client's segments never join it;
    // a count that differs from the record's restarts the collection, and a repeated index
    // replaces the earlier block.
    SegmentResult addSegment (const juce::String& key, const void* data, size_t size, int index, int count,
                              const juce::String& owner = {});

    // The joined file of the owner's transfer of that key, removing its record; empty when
    // there is none.
    juce::MemoryBlock takeFile (const juce::String& key, const juce::String& owner = {});

    int size() const noexcept { return transfers.size(); }
    size_t getHeldBytes() const noexcept { return heldBytes; }

private:
    PresetTransfer* find (const juce::String& key, const juce::String& owner) const;
    void dropIdleTransfers (juce::uint32 now);
    void removeTransfer (PresetTransfer* transfer);
    int countTransfersOf (const juce::String& owner) const;
    SegmentResult refuse (const juce::String& owner, const juce::String& reason);

    juce::OwnedArray<PresetTransfer> transfers;
    size_t heldBytes = 0;
    juce::String lastRefusal;
};

namespace PresetTransferMessages
{
    extern const juce::String presetData;      // "/VORNAapp/control/PresetData"
    extern const juce::String presetSeg;       // "/VORNAapp/control/PresetSeg"
    extern const juce::String presetBackupSeg; // "/VORNAapp/control/PresetBackupSeg"

    constexpr int segmentBytes = 1000;
    constexpr int firstSegmentVersion = 40100; // clients from this version get segments
    constexpr int firstShowExtensionVersion = 30200; // older clients get ".xml" names
}

// The segments of a file read from source in pieces of 1000 bytes, each carrying the name,
// its piece and its index and, once all are made, the count and the source unit's name.
// An empty source gives none.
std::vector<oscpkt::Message> makePresetSegmentMessages (const juce::String& address, const juce::String& name,
                                                        juce::InputStream& source, const juce::String& unitName);

// The whole file in one message.
oscpkt::Message makePresetDataMessage (const juce::String& name, const juce::MemoryBlock& content);

// The name under which a client of that version receives a file: ".VORNAshow" becomes
// ".xml" for clients below 30200.
juce::String presetNameForClientVersion (const juce::String& fileName, int clientVersion);

// The file in folder under which a received preset is stored: name's last component, with
// ".xml" replaced by ".VORNAshow"; a default file for a name that names no file there.
juce::File receivedPresetTarget (const juce::File& folder, const juce::String& name);

// Writes content to target through a temporary file beside it that then replaces target,
// creating missing folders, so that a failed write leaves an existing file as it was and
// no partial file behind. True on success; an empty content counts as written.
bool writePresetFileSafely (const juce::File& target, const juce::MemoryBlock& content);
