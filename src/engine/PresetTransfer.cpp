/*
 * Collects preset files that arrive in segments, cuts files into segments for sending, and writes
 * received content to disk. addSegment stores each piece under its key and owner; once it reports
 * complete, takeFile with the same pair joins the pieces and frees the record. heldBytes must
 * equal the total size of all stored parts, so whatever adds, replaces or removes parts has to
 * adjust it, or the memory bound drifts.
 */
#include "PresetTransfer.h"

#include "PresetFiles.h"
#include "engine/platform/FileReplacement.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

PresetTransfer::PresetTransfer (const juce::String& transferKey, const juce::String& openedBy, juce::uint32 now)
    : key (transferKey), owner (openedBy), lastActivity (now)
{
}

// parts must already be sized to the segment count, because an empty list would pass as complete.
// addSegment sizes it before asking.
bool PresetTransfer::isComplete() const
{
    for (const auto& part : parts)
        if (part.isEmpty())
            return false;

    return true;
}

juce::MemoryBlock PresetTransfer::joinParts() const
{
    size_t total = 0;
    for (const auto& part : parts)
        total += part.getSize();

    // One allocation: appending piece by piece would copy a large file thousands of times.
    juce::MemoryBlock joined (total);
    size_t offset = 0;
    for (const auto& part : parts)
    {
        joined.copyFrom (part.getData(), (int) offset, part.getSize());
        offset += part.getSize();
    }

    return joined;
}

//==============================================================================
PresetTransferList::SegmentResult PresetTransferList::addSegment (const juce::String& key, const void* data,
                                                                  size_t size, int index, int count,
                                                                  const juce::String& owner)
{
    const auto now = VornaTime::getMillisecondCounter();
    // Idle records go first, so that they no longer count towards the limits below and the pointer
    // found later cannot be deleted by this step.
    dropIdleTransfers (now);

    if (count <= 0 || count > maxSegmentCount || index < 0 || index >= count)
        return SegmentResult::ignored;

    if (size > segmentBytes)
        return refuse (owner, "segments of more than " + juce::String ((int) segmentBytes) + " bytes");

    auto* transfer = find (key, owner);
    // Only opening a transfer is limited here; a client at the limit can still continue those it
    // has open.
    if (transfer == nullptr && countTransfersOf (owner) >= maxTransfersPerClient)
        return refuse (owner, "more than " + juce::String (maxTransfersPerClient) + " open transfers");

    // What this segment adds to the bytes held, a changed count dropping what was collected.
    size_t released = 0;
    if (transfer != nullptr)
    {
        // With an unchanged count only the block at this index is replaced: 600 bytes over an
        // earlier 1000 lower the total by 400.
        if (transfer->parts.size() != count)
            for (const auto& part : transfer->parts)
                released += part.getSize();
        else
            released = transfer->parts.getReference (index).getSize();
    }

    // Tested on the total as it would be after the change and before anything is touched, so a
    // refusal leaves the collected parts intact.
    if (heldBytes - released + size > maxHeldBytes)
        return refuse (owner, "more than " + juce::String ((juce::int64) maxHeldBytes) + " bytes held by open transfers");

    if (transfer == nullptr)
        transfer = transfers.add (new PresetTransfer (key, owner, now));

    // A new record has no parts, so it also comes through here and gets its empty blocks.
    if (transfer->parts.size() != count)
    {
        transfer->parts.clearQuick();
        transfer->parts.insertMultiple (0, {}, count);
    }

    // The block copies the bytes, so the caller's buffer is not needed after the call.
    transfer->parts.getReference (index) = juce::MemoryBlock (data, size);
    transfer->lastActivity = now;
    heldBytes = heldBytes - released + size;
    // An accepted segment resets the log filter, so the next refusal is written again.
    lastRefusal.clear();

    return transfer->isComplete() ? SegmentResult::complete : SegmentResult::pending;
}

// Does not check for completeness: missing parts are empty and would simply be absent from the
// joined file. Call it once addSegment has returned complete.
juce::MemoryBlock PresetTransferList::takeFile (const juce::String& key, const juce::String& owner)
{
    auto* transfer = find (key, owner);
    if (transfer == nullptr)
        return {};

    auto file = transfer->joinParts();
    removeTransfer (transfer);
    return file;
}

void PresetTransferList::removeTransfer (PresetTransfer* transfer)
{
    // The sizes are taken off first because removeObject deletes the transfer; the pointer must
    // not be used afterwards.
    for (const auto& part : transfer->parts)
        heldBytes -= juce::jmin (heldBytes, part.getSize());

    transfers.removeObject (transfer);
}

int PresetTransferList::countTransfersOf (const juce::String& owner) const
{
    int n = 0;
    for (auto* transfer : transfers)
        n += transfer->owner == owner ? 1 : 0;

    return n;
}

PresetTransferList::SegmentResult PresetTransferList::refuse (const juce::String& owner, const juce::String& reason)
{
    // One line when a bound begins to bite for a client, not one per refused segment.
    const auto refusal = owner + "/" + reason;
    if (refusal != lastRefusal)
        VornaLog::write ("WARNING: Preset transfer from " + (owner.isNotEmpty() ? owner : juce::String ("an unknown client"))
                         + " refused: " + reason);

    lastRefusal = refusal;
    return SegmentResult::ignored;
}

PresetTransfer* PresetTransferList::find (const juce::String& key, const juce::String& owner) const
{
    for (auto* transfer : transfers)
        if (transfer->key == key && transfer->owner == owner)
            return transfer;

    return nullptr;
}

void PresetTransferList::dropIdleTransfers (juce::uint32 now)
{
    // Runs backwards, since a removal shifts the entries behind it.
    for (int i = transfers.size(); --i >= 0;)
    {
        auto* transfer = transfers.getUnchecked (i);
        // The unsigned difference stays right when the counter wraps: now 5 and last activity
        // 4294967295 give 6 ms.
        if (now - transfer->lastActivity > idleLimitMs)
        {
            VornaLog::write ("INFO: Dropped incomplete preset transfer from " + transfer->key);
            removeTransfer (transfer);
        }
    }
}

//==============================================================================
namespace PresetTransferMessages
{
    const juce::String presetData ("/VORNAapp/control/PresetData");
    const juce::String presetSeg ("/VORNAapp/control/PresetSeg");
    const juce::String presetBackupSeg ("/VORNAapp/control/PresetBackupSeg");
}

std::vector<oscpkt::Message> makePresetSegmentMessages (const juce::String& address, const juce::String& name,
                                                        juce::InputStream& source, const juce::String& unitName)
{
    std::vector<oscpkt::Message> segments;
    char piece[PresetTransferMessages::segmentBytes];

    for (;;)
    {
        const auto got = source.read (piece, (int) sizeof (piece));
        if (got <= 0)
            break;

        oscpkt::Message segment (address.toStdString());
        // The index is the number of segments made so far, as this one is not yet in the list.
        segment.pushStr (name.toStdString()).pushBlob (piece, (size_t) got).pushInt32 ((std::int32_t) segments.size());
        segments.push_back (std::move (segment));
    }

    // The count is known only when the source has ended, hence a second pass. With full reads,
    // 2500 bytes give pieces of 1000, 1000 and 500, indexes 0 to 2 and count 3.
    for (auto& segment : segments)
        segment.pushInt32 ((std::int32_t) segments.size()).pushStr (unitName.toStdString());

    return segments;
}

oscpkt::Message makePresetDataMessage (const juce::String& name, const juce::MemoryBlock& content)
{
    oscpkt::Message message (PresetTransferMessages::presetData.toStdString());
    message.pushStr (name.toStdString()).pushBlob (content.getData(), content.getSize());
    return message;
}

juce::String presetNameForClientVersion (const juce::String& fileName, int clientVersion)
{
    if (clientVersion < PresetTransferMessages::firstShowExtensionVersion)
        return fileName.replace (PresetFiles::showExtension, PresetFiles::olderShowExtension);

    return fileName;
}

juce::File receivedPresetTarget (const juce::File& folder, const juce::String& name)
{
    // The extension is changed before resolving, so the path that is checked is the one written:
    // "Gig.xml" becomes "Gig.VORNAshow".
    return resolvePresetFile (folder, lastPresetNameComponent (name).replace (PresetFiles::olderShowExtension,
                                                                             PresetFiles::showExtension));
}

bool writePresetFileSafely (const juce::File& target, const juce::MemoryBlock& content)
{
    // The default file that resolvePresetFile returns for a rejected name fails here, so callers
    // may pass its result straight on.
    if (target == juce::File() || target.isDirectory() || ! target.getParentDirectory().createDirectory())
        return false;

    // Hidden, so that a listing made meanwhile does not show it.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    {
        // The enclosing block closes this stream before the replacement below, which needs the
        // finished file.
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk())
            return false;

        if (! content.isEmpty())
            out.write (content.getData(), content.getSize());

        // Buffered bytes may fail only when flushed, so the status is read after this. On an early
        // return the TemporaryFile's destructor deletes the partial file.
        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    // One rename: the framework's overwrite deletes the target first, so a crash in between
    // would lose the old preset.
    return replaceFileAtomically (temporary.getFile(), target);
}
