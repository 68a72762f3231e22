#include "PresetTransfer.h"

#include "PresetFiles.h"
#include "engine/platform/FileReplacement.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

PresetTransfer::PresetTransfer (const juce::String& transferKey, juce::uint32 now)
    : key (transferKey), lastActivity (now)
{
}

bool PresetTransfer::isComplete() const
{
    for (const auto& part : parts)
        if (part.isEmpty())
            return false;

    return true;
}

juce::MemoryBlock PresetTransfer::joinParts() const
{
    juce::MemoryBlock joined;
    for (const auto& part : parts)
        joined.append (part.getData(), part.getSize());

    return joined;
}

//==============================================================================
PresetTransferList::SegmentResult PresetTransferList::addSegment (const juce::String& key, const void* data,
                                                                  size_t size, int index, int count)
{
    const auto now = VornaTime::getMillisecondCounter();
    dropIdleTransfers (now);

    if (count <= 0 || count > maxSegmentCount || index < 0 || index >= count)
        return SegmentResult::ignored;

    auto* transfer = find (key);
    if (transfer == nullptr)
        transfer = transfers.add (new PresetTransfer (key, now));

    if (transfer->parts.size() != count)
    {
        transfer->parts.clearQuick();
        transfer->parts.insertMultiple (0, {}, count);
    }

    transfer->parts.getReference (index) = juce::MemoryBlock (data, size);
    transfer->lastActivity = now;

    return transfer->isComplete() ? SegmentResult::complete : SegmentResult::pending;
}

juce::MemoryBlock PresetTransferList::takeFile (const juce::String& key)
{
    auto* transfer = find (key);
    if (transfer == nullptr)
        return {};

    auto file = transfer->joinParts();
    transfers.removeObject (transfer);
    return file;
}

PresetTransfer* PresetTransferList::find (const juce::String& key) const
{
    for (auto* transfer : transfers)
        if (transfer->key == key)
            return transfer;

    return nullptr;
}

void PresetTransferList::dropIdleTransfers (juce::uint32 now)
{
    for (int i = transfers.size(); --i >= 0;)
    {
        auto* transfer = transfers.getUnchecked (i);
        if (now - transfer->lastActivity > idleLimitMs)
        {
            VornaLog::write ("INFO: Dropped incomplete preset transfer from " + transfer->key);
            transfers.remove (i);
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
        segment.pushStr (name.toStdString()).pushBlob (piece, (size_t) got).pushInt32 ((std::int32_t) segments.size());
        segments.push_back (std::move (segment));
    }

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
    return resolvePresetFile (folder, lastPresetNameComponent (name).replace (PresetFiles::olderShowExtension,
                                                                             PresetFiles::showExtension));
}

bool writePresetFileSafely (const juce::File& target, const juce::MemoryBlock& content)
{
    if (target == juce::File() || target.isDirectory() || ! target.getParentDirectory().createDirectory())
        return false;

    // Hidden, so that a listing made meanwhile does not show it.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk())
            return false;

        if (! content.isEmpty())
            out.write (content.getData(), content.getSize());

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    // One rename: the framework's overwrite deletes the target first, so a crash in between
    // would lose the old preset.
    return replaceFileAtomically (temporary.getFile(), target);
}
