/*
 * Collects files that arrive as OSC messages, whole or in numbered segments, and stores them in
 * the presets folder or the collected logs; it also feeds reported lists into the connection. Each
 * segment passes the name and count checks, then lands in a pending entry found by source and
 * name, and the entry leaves the list before its file is written. File names from messages go
 * through getReceivedFileInside, which ties them to one folder. The connection supplies device
 * names and modes, the classifier judges senders, and the hooks reach the window's pages.
 */
#include "ReceivedTransfers.h"

#include <cstring>

#include "client/OscMsgSenderAdvanced.h"
#include "engine/platform/FileReplacement.h"
#include "gui/toolkit/OscGUIElement.h"
#include "messaging/CodeTexts.h"
#include "messaging/DataFolders.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

namespace
{
    constexpr int userPresetSource = 4;
    constexpr int userShowSource = 7;
    // The lowest technician mode in which handlePresetList takes over entries; below it the list
    // stays empty.
    constexpr int listMode = 30;
    // From this technician mode on, backup segments keep their own name instead of getting a
    // backup name.
    constexpr int noSafetyCopyMode = 90;
    // Log files are stored only for firmware numbers above this one; the number itself is still
    // excluded.
    constexpr int firstLogFileVersion = 50306;

    // One segment message: name, data, index (from 0), count, source.
    struct Segment
    {
        // Arguments must be popped in the order they were sent. The starting index of -1 lies
        // outside the range handleSegment stores, so a segment without a usable index adds no
        // part.
        explicit Segment (const oscpkt::Message& message)
        {
            auto args = message.arg();
            std::string n, s;
            std::int32_t i = -1, c = 0;
            args.popStr (n).popBlob (data).popInt32 (i).popInt32 (c).popStr (s);
            name = juce::String::fromUTF8 (n.data(), (int) n.size());
            source = juce::String::fromUTF8 (s.data(), (int) s.size());
            index = i;
            count = c;
        }

        juce::String name, source;
        std::vector<char> data;
        int index = -1, count = 0;
    };

    juce::String readString (oscpkt::Message::ArgReader& args)
    {
        std::string text;
        args.popStr (text);
        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }

    juce::String toLocalStamp (juce::Time time)
    {
        // Date and time without seconds, on the 24-hour clock.
        return time.toString (true, true, false, true);
    }

    const char* const receivablePresetExtensions[] = { ".VORNAshow", ".xml", ".wap", ".wup" };
}

// The comparison respects case, so "Mix.XML" is refused, and something must stand before the
// extension, so a bare ".xml" is refused as well.
bool ReceivedTransfers::isReceivablePresetName (const juce::String& name)
{
    for (auto* extension : receivablePresetExtensions)
        if (name.endsWith (extension) && name.length() > (int) std::strlen (extension))
            return true;

    return false;
}

//==============================================================================
juce::File getReceivedFileInside (const juce::File& folder, const juce::String& name)
{
    // Cuts at both kinds of slash whatever the platform, so "a/b\c.xml" leaves "c.xml", and only
    // then removes illegal characters. The cut has to come first, because the legal form drops
    // slashes and would otherwise join the parts.
    const auto legal = juce::File::createLegalFileName (name.fromLastOccurrenceOf ("/", false, false)
                                                            .fromLastOccurrenceOf ("\\", false, false));
    if (legal.isEmpty() || legal == "." || legal == "..")
        return {};

    // Compares the parent once more, so that a name which still resolves elsewhere yields the null
    // file. Callers must test for it before writing.
    const auto file = folder.getChildFile (legal);
    return file.getParentDirectory() == folder ? file : juce::File();
}

bool writePartsReplacing (const std::vector<juce::MemoryBlock>& parts, const juce::File& target)
{
    if (! target.getParentDirectory().createDirectory())
        return false;

    // Lies in the target's own directory so that the final move stays on one volume.
    const auto temp = target.getSiblingFile ("." + target.getFileName() + ".part");
    bool written = false;
    {
        // An output stream appends to an existing file, so a remainder of an earlier attempt has
        // to go first.
        temp.deleteFile();
        juce::FileOutputStream out (temp);
        if (out.openedOk())
        {
            written = true;
            // After the first failed write the remaining parts are skipped, since written stays
            // false.
            for (auto& part : parts)
                written = written && out.write (part.getData(), part.getSize());
            // Writes are buffered, so an error such as a full disk may show only after the flush;
            // the status is therefore read afterwards.
            out.flush();
            written = written && out.getStatus().wasOk();
        }
    }

    // The inner block has closed the stream by now, so the replacement works on a finished file.
    if (written && replaceFileAtomically (temp, target))
        return true;

    temp.deleteFile();
    return false;
}

// Inflates in chunks of 16 KiB and leaves text untouched when it returns false. The streams
// neither copy data nor own each other, so data must stay valid during the call.
bool ReceivedTransfers::inflateLogText (const void* data, size_t size, juce::String& text, size_t maxBytes)
{
    juce::MemoryInputStream compressed (data, size, false);
    juce::GZIPDecompressorInputStream inflater (&compressed, false, juce::GZIPDecompressorInputStream::zlibFormat);
    juce::MemoryOutputStream out;
    char buffer[16384];

    for (;;)
    {
        const int n = inflater.read (buffer, (int) sizeof (buffer));
        // The end of the stream and a decoding error both end the loop here. Data that is no zlib
        // stream therefore gives an empty text and true; false means only that the bound was
        // passed.
        if (n <= 0)
            break;

        // Tested before the chunk is appended, so the output never holds more than maxBytes,
        // however strongly the input is compressed.
        if (out.getDataSize() + (size_t) n > maxBytes)
            return false;

        out.write (buffer, (size_t) n);
    }

    text = out.toString();
    return true;
}

juce::String ReceivedTransfers::makeBackupName (const juce::String& name, juce::Time when)
{
    // Searches in lower case but cuts the original, so "Mix.VORNASHOW" gives the stem "Mix". A
    // name with another extension keeps it inside the stem: "Mix.xml" becomes
    // "Mix.xml_[bkup_...].VORNAshow".
    const int extension = name.toLowerCase().lastIndexOf (".vornashow");
    const auto stem = extension >= 0 ? name.substring (0, extension) : name;
    return stem + "_[bkup_" + toLocalStamp (when) + "].VORNAshow";
}

//==============================================================================
bool ReceivedTransfers::Pending::isComplete() const
{
    // True for an empty list too, so a segment with a count of 0 completes its transfer on
    // arrival.
    return std::all_of (received.begin(), received.end(), [] (bool r) { return r; });
}

// Keeps references to the connection and the classifier, so both must outlive this object.
ReceivedTransfers::ReceivedTransfers (OscMsgSenderAdvanced& c, const SenderClassifier& s, Hooks h)
    : connection (c), classifier (s), hooks (std::move (h))
{
}

// Stays silent in GUI test mode and while no hook is set, so callers need not check either.
void ReceivedTransfers::confirm (const juce::String& text, bool isError) const
{
    if (! OscGUIElement::isGuiTestModeActive() && hooks.confirm)
        hooks.confirm (text, isError);
}

// Each flag stays set for the lifetime of this object, so a sender repeating a refused message
// cannot flood the log.
void ReceivedTransfers::logBoundOnce (bool& logged, const juce::String& line)
{
    if (! logged)
        VornaLog::write (line);
    logged = true;
}

// Gate for log files and preset logs: senders of any class but these three are turned away.
bool ReceivedTransfers::isTrustedFileSender (const juce::String& senderAddress) const
{
    const auto kind = classifier.classify (senderAddress);
    return kind == SenderClass::processor || kind == SenderClass::secondary || kind == SenderClass::known;
}

juce::String ReceivedTransfers::getDeviceFolderName (const juce::String& deviceName, const juce::String& senderAddress) const
{
    // Device "Desk" with serial "77" gives "Desk-77-" and the sender's address. The serial is left
    // out when it is empty or equals the name, which avoids doubling it.
    auto name = deviceName;
    const auto serial = connection.getDeviceSerialForName (deviceName);
    if (serial.isNotEmpty() && serial != name)
        name << "-" << serial;

    return name + "-" + senderAddress;
}

//==============================================================================
void ReceivedTransfers::handleLogFile (const juce::String& senderAddress, const oscpkt::Message& message)
{
    if (! isTrustedFileSender (senderAddress))
    {
        VornaLog::write ("WARNING: Ignoring a log file from " + senderAddress + ": not the processor or a known device");
        return;
    }

    auto args = message.arg();
    std::int32_t unused = 0;
    std::vector<char> blob;
    // Read only to move past the first string; the fallback name is the one behind the blob.
    readString (args);
    args.popInt32 (unused).popBlob (blob);
    const auto fallbackName = readString (args);

    juce::String text;
    if (! inflateLogText (blob.data(), blob.size(), text, maxLogFileBytes))
    {
        VornaLog::write ("WARNING: Log file from " + senderAddress + " refused: it inflates past "
                         + juce::String ((juce::int64) (maxLogFileBytes >> 20)) + " MiB");
        return;
    }

    if (connection.getDeviceFirmwareVersionNumber() <= firstLogFileVersion)
        return;

    auto deviceName = connection.getDeviceNameForAddress (senderAddress);
    // The name from the message serves only when the connection knows no device at this address.
    // The address is part of both forms, which keeps devices of the same name apart.
    const auto name = deviceName.isEmpty() ? fallbackName + "-" + senderAddress
                                           : getDeviceFolderName (deviceName, senderAddress);

    const auto folder = getCollectedLogsFolder();
    // A plain file under the folder's name would keep the directory from being created.
    if (folder.existsAsFile())
        folder.deleteFile();
    folder.createDirectory();

    const auto f = getReceivedFileInside (folder, name + ".log");
    if (f == juce::File())
    {
        VornaLog::write ("WARNING: Log file from " + senderAddress + " refused: no usable file name");
        return;
    }

    // Deleting a missing file counts as success. Failures here and below are only logged, and the
    // write is still tried.
    if (! f.deleteFile())
        VornaLog::write ("ERROR: deleting " + f.getFullPathName() + " failed.");

    const auto created = f.getParentDirectory().createDirectory();
    if (created.failed())
        VornaLog::write ("ERROR: creating " + f.getFullPathName() + " failed: " + created.getErrorMessage());

    // Line ends are first reduced to "\n" and then written as "\r\n", so mixed input comes out
    // uniform; the text is stored as UTF-8 without a byte order mark.
    if (! f.replaceWithText (text.replace ("\r\n", "\n"), false, false, "\r\n"))
        VornaLog::write ("ERROR: writing to " + f.getFullPathName() + " failed");
}

//==============================================================================
void ReceivedTransfers::dropExpired()
{
    const auto now = VornaTime::getMillisecondCounter();

    pending.erase (std::remove_if (pending.begin(), pending.end(), [&] (const Pending& p)
    {
        // The signed difference survives the wrap of the 32-bit counter: with the last part at
        // 4294967290 and now at 10, it is 16 ms. An entry exactly pendingTimeoutMs old is dropped.
        if ((juce::int32) (now - p.lastPartMs) < (juce::int32) pendingTimeoutMs)
            return false;

        VornaLog::write ("INFO: Dropped the unfinished transfer of " + p.name + " from " + p.source);
        return true;
    }), pending.end());
}

ReceivedTransfers::Pending* ReceivedTransfers::findOrCreate (SegmentKind kind, const juce::String& source,
                                                           const juce::String& name)
{
    // A fallback segment continues the first entry of its source whatever its name, and the entry
    // keeps the name it was created with.
    for (auto& p : pending)
        if (p.source == source && (kind == SegmentKind::fallbackSegment || p.name == name))
            return &p;

    // Only new transfers are refused at the limit; those already in the list go on, since they
    // were found above.
    if ((int) pending.size() >= maxPendingTransfers)
    {
        logBoundOnce (pendingBoundLogged, "WARNING: Too many unfinished transfers; further ones are ignored");
        return nullptr;
    }

    pending.push_back ({ source, name, {}, {}, 0, 0 });
    // The pointer holds only until pending changes again, because growing or erasing moves the
    // entries.
    return &pending.back();
}

void ReceivedTransfers::handleSegment (SegmentKind kind, const juce::String& senderAddress, const oscpkt::Message& message)
{
    if (kind == SegmentKind::presetLog && ! isTrustedFileSender (senderAddress))
    {
        VornaLog::write ("WARNING: Ignoring a preset log from " + senderAddress + ": not the processor or a known device");
        return;
    }

    // Preset logs have passed the sender check by now, but their names need a show or preset
    // extension like the other kinds.
    const Segment segment (message);
    if (! isReceivablePresetName (segment.name))
    {
        logBoundOnce (extensionRefusalLogged, "WARNING: Ignoring received files that are no show or preset ("
                                                  + segment.name.substring (0, 80) + " from " + senderAddress + ")");
        return;
    }

    // Has to precede the allocation below: the count sizes two arrays, and a negative one would
    // turn into a huge size_t.
    if (segment.count < 0 || segment.count > maxParts)
    {
        logBoundOnce (partsBoundLogged, "WARNING: Ignoring transfers of more than " + juce::String (maxParts)
                                            + " parts (" + juce::String (segment.count) + " from " + segment.source + ")");
        return;
    }

    // Runs before the lookup so that expired entries free their places and a late segment starts
    // afresh instead of continuing one. As this is the only call, an abandoned transfer stays in
    // memory until the next accepted segment.
    dropExpired();

    auto* entry = findOrCreate (kind, segment.source, segment.name);
    if (entry == nullptr)
        return;

    // A different count means a different transfer, so what was collected is discarded. A new
    // entry has no parts and gets its arrays here as well.
    if ((int) entry->parts.size() != segment.count)
    {
        entry->parts.assign ((size_t) segment.count, {});
        entry->received.assign ((size_t) segment.count, false);
        entry->bytes = 0;
    }

    // Refreshed even when the index turns out to be out of range, so such a segment also keeps the
    // transfer alive.
    entry->lastPartMs = VornaTime::getMillisecondCounter();

    if (segment.index >= 0 && segment.index < segment.count)
    {
        auto& part = entry->parts[(size_t) segment.index];
        // Takes off the old size of this part, so a repeated part is not counted twice: with 900
        // bytes held, a part of 100 sent again with 120 gives 920.
        const size_t bytes = entry->bytes - part.getSize() + segment.data.size();

        if (bytes > maxTransferBytes)
        {
            logBoundOnce (bytesBoundLogged, "WARNING: Dropped the transfer of " + segment.name + " from " + segment.source
                                                + ": it holds more than 64 MiB");
            // The erase invalidates entry, so the function has to return right after it.
            pending.erase (pending.begin() + (entry - pending.data()));
            return;
        }

        part.replaceAll (segment.data.data(), segment.data.size());
        entry->received[(size_t) segment.index] = true;
        entry->bytes = bytes;
    }

    if (kind != SegmentKind::presetLog)
        VornaLog::write ("INFO: Received part " + juce::String (segment.index + 1) + " of " + juce::String (segment.count)
                         + " from " + segment.source);

    if (! entry->isComplete())
        return;

    // Moved out and erased first: entry is invalid from here on, and the hooks called during
    // completion find the list already without this transfer.
    const Pending done = std::move (*entry);
    pending.erase (pending.begin() + (entry - pending.data()));

    if (kind == SegmentKind::presetLog)
        completePresetLog (done, senderAddress);
    else
        completePresetSegments (kind, done, senderAddress);
}

// Keeps a preset log only while the status screen is showing; otherwise the collected parts are
// discarded without a message.
void ReceivedTransfers::completePresetLog (const Pending& entry, const juce::String& senderAddress)
{
    if (! hooks.isStatusScreenShowing || ! hooks.isStatusScreenShowing())
        return;

    // Both levels are checked separately: the device folder must lie directly in the collected
    // logs, and the file directly in that folder.
    const auto folder = getReceivedFileInside (getCollectedLogsFolder(), getDeviceFolderName (entry.source, senderAddress));
    const auto f = folder == juce::File() ? juce::File() : getReceivedFileInside (folder, entry.name);
    if (f == juce::File() || ! folder.createDirectory())
        return;

    juce::FileOutputStream out (f);
    for (auto& part : entry.parts)
        out.write (part.getData(), part.getSize());
}

juce::String ReceivedTransfers::applyBracketTag (const juce::String& name, const juce::String& source) const
{
    if (! connection.userNameEndsWithBracket())
        return name;

    // With the source "Desk (2)", "Mix.xml" becomes "Mix(2).xml". A source without "(" is inserted
    // whole, and a name without a dot stays as it is.
    const int bracket = source.lastIndexOfChar ('(');
    const auto tag = bracket >= 0 ? source.substring (bracket) : source;
    const int dot = name.lastIndexOfChar ('.');
    return dot >= 0 ? name.substring (0, dot) + tag + name.substring (dot) : name;
}

void ReceivedTransfers::completePresetSegments (SegmentKind kind, const Pending& entry, const juce::String& senderAddress)
{
    if (kind == SegmentKind::fallbackSegment)
    {
        // Replaces a preset of the same name, unlike the numbered sibling used for the other kinds
        // below.
        const auto f = getReceivedFileInside (getPresetsFolder(), applyBracketTag (entry.name, entry.source));
        if (f != juce::File() && writePartsReplacing (entry.parts, f))
            confirm ("Preset " + entry.name + successText, false);
        else
            confirm ("Error: Preset " + entry.name + " could not be transferred to VORNA:app.", true);
        return;
    }

    // While the status screen is showing, presets go to the device's folder in the collected logs
    // instead of the presets folder, and the user gets no confirmation.
    if (hooks.isStatusScreenShowing && hooks.isStatusScreenShowing())
    {
        const auto deviceName = connection.getDeviceNameForAddress (senderAddress);
        const auto folder = getReceivedFileInside (getCollectedLogsFolder(),
                                                   getDeviceFolderName (deviceName.isEmpty() ? entry.source : deviceName,
                                                                        senderAddress));
        const auto f = folder == juce::File() ? juce::File() : getReceivedFileInside (folder, entry.name);
        if (f != juce::File() && folder.createDirectory())
        {
            juce::FileOutputStream out (f);
            for (auto& part : entry.parts)
                out.write (part.getData(), part.getSize());
        }
        return;
    }

    const bool safetyCopy = kind == SegmentKind::backupSegment && connection.getTechnicianMode() < noSafetyCopyMode;
    auto name = safetyCopy ? makeBackupName (entry.name, juce::Time::getCurrentTime()) : entry.name;
    // Made legal here as a whole, so a slash in the name or tag is dropped and not taken for a
    // path: "a/b.xml" becomes "ab.xml", not "b.xml". This also removes the colon from a backup's
    // time.
    name = juce::File::createLegalFileName (applyBracketTag (name, entry.source)).replace (" ", "_");

    auto f = getReceivedFileInside (getPresetsFolder(), name);
    // A null file does not exist, so it passes through unchanged and is caught by the check before
    // writing.
    if (f.exists())
        f = f.getNonexistentSibling();

    if (f != juce::File() && writePartsReplacing (entry.parts, f))
        confirm ("Preset " + entry.name + successText, false);
    else
        confirm ("Error: Preset " + entry.name + " could not be transferrged to VORNA:app.", true);
}

//==============================================================================
void ReceivedTransfers::handlePresetData (const oscpkt::Message& message)
{
    auto args = message.arg();
    const auto name = readString (args);
    std::vector<char> data;
    args.popBlob (data);

    if (! isReceivablePresetName (name))
    {
        logBoundOnce (extensionRefusalLogged, "WARNING: Ignoring received files that are no show or preset ("
                                                  + name.substring (0, 80) + ")");
        return;
    }

    // Wraps the blob as a single part so that it takes the same write-then-move path as segmented
    // transfers. An existing preset of this name is replaced.
    std::vector<juce::MemoryBlock> parts (1);
    parts[0].replaceAll (data.data(), data.size());

    const auto f = getReceivedFileInside (getPresetsFolder(), name);
    if (f != juce::File() && writePartsReplacing (parts, f))
        confirm ("Preset " + name + successText, false);
    else
        confirm ("Error: Preset " + name + "could not be transferred to VORNA:app.", true);
}

void ReceivedTransfers::handlePresetList (const oscpkt::Message& message)
{
    // The report replaces the old list, so entries the processor no longer names disappear.
    connection.clearPresetList();

    const auto userShowTag = getPresetSourceName (userShowSource, true);
    const auto userPresetTag = getPresetSourceName (userPresetSource, true);
    auto args = message.arg();

    // The last argument is the sender's identity.
    while (args.nbArgRemaining() >= 2 && connection.getTechnicianMode() >= listMode)
    {
        auto entry = readString (args);
        // A failed read ends the loop, and the entries added before it stay in the list.
        if (! args.isOk())
            break;

        const int stamp = entry.lastIndexOf ("*[");
        if (stamp >= 0)
        {
            const auto t = entry.substring (stamp + 2).upToFirstOccurrenceOf ("]", false, false);
            const auto time = juce::Time::fromISO8601 (t);
            // A stamp that cannot be parsed gives a time in 1970, so the year test picks out
            // failures; their text is kept as received and marked UTC.
            const auto shown = time.getYear() > 2000 ? toLocalStamp (time) + " " + time.getTimeZone() : t + " UTC";
            entry = entry.substring (0, stamp) + "*[" + shown + "]";
        }

        // Entries tagged with the user preset source are listed under the user show tag.
        entry = entry.replace (userPresetTag, userShowTag);

        // Leaves out safety copies, recognised by the marker that makeBackupName puts into their
        // names.
        if (! entry.contains ("[bkup_"))
            connection.addToPresetList (entry);
    }

    // Local presets are scanned once the reported entries are in, and the menu is refreshed last
    // so that it can show both.
    if (hooks.scanLocalPresets)
        hooks.scanLocalPresets();
    if (hooks.refreshConfigMenu)
        hooks.refreshConfigMenu();
}

void ReceivedTransfers::handleActivePreset (const oscpkt::Message& message)
{
    auto args = message.arg();
    connection.setActivePreset (readString (args));

    if (hooks.refreshConfigMenu)
        hooks.refreshConfigMenu();
}

void ReceivedTransfers::handleSnapshot (const oscpkt::Message& message)
{
    auto args = message.arg();
    std::int32_t index = 0, count = 0, id = 0;
    args.popInt32 (index).popInt32 (count).popInt32 (id);
    const auto name = readString (args);
    bool active = false;
    // The flag is optional: it is read only when at least one more argument follows it, and
    // otherwise the snapshot counts as inactive.
    if (args.nbArgRemaining() >= 2 && args.isBool())
        args.popBool (active);

    juce::PropertySet entry;
    entry.setValue ("Id", (int) id);
    entry.setValue ("Name", name);
    entry.setValue ("Index", (int) index);
    entry.setValue ("Active", active);
    connection.setSnapshotEntry (index, count, entry);

    if (hooks.refreshConfigMenu)
        hooks.refreshConfigMenu();
}
