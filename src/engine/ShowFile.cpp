/*
 * Saves shows as XML text and loads them back into the user list. For a save, the state is turned
 * into text under stateLock, and writeShowFile then puts text, compressed or plain, into a partial
 * file that replaces the destination once complete. For a load, readShowFile has readDocument
 * decompress and parse the source within the memory limit, adds clearing elements to the tree and
 * passes it to applySettingsXml, which holds stateLock while the user list reads it. Progress and
 * results go to the caller through Replies, details to the log.
 */
#include "ShowFile.h"

#include "devices/VORNAdeviceConfig.h"
#include "engine/platform/FileReplacement.h"
#include "assets/EmbeddedAssets.h"
#include "messaging/ProcessFigures.h"
#include "messaging/RscLockGuards.h"
#include "messaging/SerialNumbers.h"
#include "messaging/UntrustedXml.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"
#include "messaging/XmlTextWriter.h"
#include "model/RscUserList.h"

#include <algorithm>
#include <cstring>

namespace
{
    const char* const tooBigText = "ERROR: This preset is too big for this unit. Please remove some snapshots and re-try. ";
    const char* const corruptedText = "XML seems corrupted.";
    const char* const routingRecallText = "ERROR: RoutingRecall requested but not available in Preset.";
    const char* const partialSuffix = ".partial";

    // Check 2 gives "[PRST-LD 02]"; the number tells which stage of readDocument hit the limit.
    juce::String memoryCheckCode (int check)
    {
        return "[PRST-LD 0" + juce::String (check) + "]";
    }

    juce::String kiloBytesFree (const juce::File& file)
    {
        return juce::String (file.getBytesFreeOnVolume() / 1024);
    }

    // The source of a show: an embedded asset of that name, else the file at that path.
    // Null when neither exists; openFailed tells a file that exists but cannot be opened.
    std::unique_ptr<juce::InputStream> openShowSource (const juce::String& name, bool& openFailed)
    {
        openFailed = false;

        int size = 0;
        // Assets come first, so an asset hides a file of the same name. The stream reads the
        // embedded bytes in place, without a copy.
        if (const auto* data = getEmbeddedAsset (name.toRawUTF8(), size); data != nullptr && size > 0)
            return std::make_unique<juce::MemoryInputStream> (data, (size_t) size, false);

        // juce::File expects an absolute path, so a name that is neither an asset nor absolute
        // ends here as not found.
        if (! juce::File::isAbsolutePath (name))
            return nullptr;

        const juce::File file (name);
        if (! file.existsAsFile())
            return nullptr;

        auto stream = std::make_unique<juce::FileInputStream> (file);
        if (! stream->openedOk())
        {
            VornaLog::write ("ERROR: Open failed " + file.getFullPathName() + " " + stream->getStatus().getErrorMessage());
            openFailed = true;
            return nullptr;
        }

        return stream;
    }

    // The text for a log line; text that is not UTF-8 is only described.
    juce::String loggableText (const juce::String& text)
    {
        if (isValidUtf8Text (text))
            return text;

        return "(" + juce::String ((juce::int64) std::strlen (text.toRawUTF8())) + " bytes that are not UTF-8 text)";
    }

    std::unique_ptr<juce::XmlElement> parseShowText (const juce::String& text, juce::String& error)
    {
        return parseUntrustedXml (text, error, ShowFile::maxNestingDepth);
    }

    // The part of a path after its last separator and before its last dot.
    juce::String showNameFromPath (const juce::String& name)
    {
        // Both separators count, whatever the platform, since a show may carry a path from another
        // one: "C:\shows\tour.v2.VORNAshow" gives "tour.v2". Without a separator both searches
        // give -1, and the name is taken from its start.
        const auto lastSeparator = std::max (name.lastIndexOfChar ('\\'), name.lastIndexOfChar ('/'));
        const auto fileName = name.substring (lastSeparator + 1);
        return fileName.containsChar ('.') ? fileName.upToLastOccurrenceOf (".", false, true) : fileName;
    }
}

namespace
{
    // Read once by the constructor, so a new headroom reaches only ShowFile objects made after it
    // was set.
    std::atomic<int> memoryHeadroomMb { 0 };
    std::atomic<bool> savesHeldMidway { false };
}

ShowFile::ShowFile (RscUserList& list, RscCriticalSection& lock, std::function<void()> documentRead)
    : onDocumentRead (std::move (documentRead)), userList (list), stateLock (lock),
      memoryLimitMb (getDefaultMemoryLimitMegabytes() + memoryHeadroomMb.load())
{
}

void ShowFile::holdSavesMidwayForTesting (bool hold) noexcept
{
    savesHeldMidway = hold;
}

void ShowFile::setMemoryHeadroomMegabytes (int megabytes) noexcept
{
    memoryHeadroomMb = std::max (0, megabytes);
}

int ShowFile::getDefaultMemoryLimitMegabytes()
{
    // The unit's own serial number picks the limit: 55 MB below device generation 2, 1000 MB from
    // there on.
    return getDeviceGeneration (getDeviceTypeFromSerial (getOwnSerial())) < 2 ? 55 : 1000;
}

bool ShowFile::isShowRoot (const juce::XmlElement& root)
{
    // Exactly these names: the framework's tag comparison would ignore case.
    return root.getTagName() == rootTag || root.getTagName() == snapshotTag;
}

juce::String ShowFile::getShowName() const
{
    // The name has a lock of its own, so reading it does not wait for a load that holds stateLock.
    // The copy is made before the lock is released.
    const juce::ScopedLock sl (nameLock);
    return showName;
}

void ShowFile::setShowName (const juce::String& name)
{
    const juce::ScopedLock sl (nameLock);
    showName = name;
}

void ShowFile::pause (int milliseconds) const
{
    if (pausesEnabled)
        juce::Thread::sleep (milliseconds);
}

//==============================================================================
bool ShowFile::buildSettingsXml (int detailLevel, juce::XmlElement& root)
{
    // The lock stays held while the name and the user list are written, so both belong to one
    // state. After a timeout root is left untouched.
    const RscLockTryGuard guard (stateLock, stateLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return false;
    }

    root.setAttribute ("Version", documentVersion);
    root.setAttribute ("Name", getShowName());
    userList.writeToXml (&root, detailLevel);
    return true;
}

std::unique_ptr<juce::MemoryOutputStream> ShowFile::toText (const juce::XmlElement& root, size_t reserveBytes)
{
    auto stream = std::make_unique<juce::MemoryOutputStream> (reserveBytes);
    auto format = makeSingleLineFormat (root);
    format.customEncoding = "UTF-8";

    root.writeTo (*stream, format);
    return stream;
}

// Writes the text straight from the user list, with no XmlElement tree in between. Returns null
// when the state lock cannot be had in time, so callers must check before using the stream.
std::unique_ptr<juce::MemoryOutputStream> ShowFile::writeSettingsText (int detailLevel, size_t reserveBytes)
{
    auto stream = std::make_unique<juce::MemoryOutputStream> (reserveBytes);
    auto format = juce::XmlElement::TextFormat().singleLine();
    format.customEncoding = "UTF-8";

    XmlTextWriter writer (*stream, format);
    writer.beginDocument();
    writer.startElement (rootTag);

    {
        const RscLockTryGuard guard (stateLock, stateLockTimeoutMs);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            return nullptr;
        }

        writer.attribute ("Version", documentVersion);
        writer.attribute ("Name", getShowName());
        userList.writeXmlText (writer, detailLevel);
    }

    writer.endElement();
    writer.endDocument();

    // A stored snapshot with an element after text makes the one-line form an indented one.
    if (writer.hasElementAfterText())
    {
        // The streamed text is dropped and the show built again as a tree, whose format toText
        // chooses from its content. The first guard has ended by now, so buildSettingsXml takes
        // the lock anew and may see a later state.
        juce::XmlElement root (rootTag);
        return buildSettingsXml (detailLevel, root) ? toText (root, reserveBytes) : nullptr;
    }

    return stream;
}

//==============================================================================
bool ShowFile::writeShowFile (const juce::MemoryOutputStream& text, const juce::File& destination, bool compress,
                              const Replies& replies)
{
    const auto path = destination.getFullPathName();
    const auto fileName = destination.getFileName();

    if (! fileName.contains ("autosave"))
        VornaLog::write ("INFO: Writing to: " + path);

    // The result is not needed here: a folder that cannot be made shows up as a failed open below.
    destination.getParentDirectory().createDirectory();

    // The new show goes to a hidden file of a known name beside the old one and replaces it
    // only when complete: a kill at any moment leaves the old show whole, and the partial
    // file is found by name at the next start.
    const auto temporaryFile = getPartialFile (destination);
    // juce::FileOutputStream appends to an existing file, so the remains of an earlier save must
    // go first or they would precede the new text.
    temporaryFile.deleteFile();
    const auto removePartial = [&temporaryFile] { temporaryFile.deleteFile(); };

    auto fileStream = std::make_unique<juce::FileOutputStream> (temporaryFile, 16384);
    if (! fileStream->openedOk())
    {
        VornaLog::write ("Error: Could not open stream " + fileName + " . Disk space left: " + kiloBytesFree (destination)
                         + " kB. " + fileStream->getStatus().getErrorMessage());
        // The stream is closed before the deletion, because some systems refuse to delete an open
        // file.
        fileStream.reset();
        removePartial();
        return false;
    }

    // The compressor only refers to the file stream and does not own it, so fileStream has to
    // outlive it.
    std::unique_ptr<juce::GZIPCompressorOutputStream> compressor;
    if (compress)
        compressor = std::make_unique<juce::GZIPCompressorOutputStream> (*fileStream, compressionLevel);

    juce::OutputStream& out = compress ? static_cast<juce::OutputStream&> (*compressor) : *fileStream;

    const auto* data = static_cast<const char*> (text.getData());
    const auto total = text.getDataSize();
    bool written = true;

    for (size_t offset = 0, chunk = 1; offset < total && written; offset += (size_t) chunkBytes, ++chunk)
    {
        written = out.write (data + offset, std::min ((size_t) chunkBytes, total - offset));
        // Writing covers the range from 20 to 95. With a total of 4096000 bytes, chunk 10 reports
        // 20 + 0.75 * 10 = 27.5. An empty text skips the loop and reports only the final 100.
        replies.sendProgress ((float) std::min (95.0, 20.0 + 0.75 * (double) chunk * 4096000.0 / (double) total));
        // A short breath per chunk leaves the processor to the audio of a small unit; 10 ms
        // per plain chunk made a large show take seconds to save.
        juce::Thread::sleep (1);

        if (chunk == 1 && savesHeldMidway.load())
        {
            out.flush();
            while (savesHeldMidway.load())
                juce::Thread::sleep (10);
        }
    }

    // The compressor still holds data after the last write. Flushing it ends the compressed stream
    // and passes the rest on, which must happen before the file itself is flushed.
    if (compressor != nullptr)
        compressor->flush();
    if (fileStream->getStatus().wasOk())
        fileStream->flush();

    // Status and message are taken after the flushes, so that a disk filling up at the very end
    // counts, and before the streams that hold them are destroyed.
    juce::String errorText = fileStream->getStatus().getErrorMessage();
    bool ok = written && fileStream->getStatus().wasOk();

    // The compressor goes first, as it refers to the file stream. The file must be closed before
    // it can take the place of the old show.
    compressor.reset();
    fileStream.reset();

    if (ok && ! replaceFileAtomically (temporaryFile, destination))
    {
        ok = false;
        errorText = "could not replace the file";
    }

    if (! ok)
    {
        // The destination has not been touched on the failed write path, so removing the partial
        // file leaves just the earlier show, if there was one.
        removePartial();
        VornaLog::write ("Error: Preset write: " + path + " " + errorText);
        VornaLog::write ("Error: Problem saving preset ... df -H:");
    }
    else if (compress && ! destination.getFileExtension().contains ("snp"))
    {
        VornaLog::write ("INFO: Wrote " + fileName + " . Disk space left: " + kiloBytesFree (destination) + " kB.");
    }

    if (ok)
        replies.sendConfirm ("Preset " + fileName + " saved.");
    else
        replies.sendError ("Preset " + fileName + " could not be saved.");

    // Sent after a failed write as well, so 100 means finished and not saved; the return value and
    // the reply before it tell which.
    replies.sendProgress (100.0f);
    return ok;
}

// "tour.VORNAshow" becomes ".tour.VORNAshow.partial" in the same folder. removePartialFiles
// searches by this leading dot and suffix, so the two must change together.
juce::File ShowFile::getPartialFile (const juce::File& destination)
{
    return destination.getSiblingFile ("." + destination.getFileName() + partialSuffix);
}

// Searches the subfolders too and counts only files really deleted. It must not run during a save
// below this folder, because it cannot tell a partial file in use from one left behind.
int ShowFile::removePartialFiles (const juce::File& folder)
{
    if (! folder.isDirectory())
        return 0;

    int removed = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, juce::String (".*") + partialSuffix,
                                                            juce::File::findFiles))
    {
        const auto file = entry.getFile();
        if (file.deleteFile())
        {
            VornaLog::write ("INFO: Removed the unfinished save " + file.getFullPathName());
            ++removed;
        }
    }

    return removed;
}

//==============================================================================
void ShowFile::reportTooBig (int check, const juce::String& informationLine, const Replies& replies) const
{
    VornaLog::write (informationLine);
    const auto error = tooBigText + memoryCheckCode (check);
    VornaLog::write (error);
    replies.sendError (error);
}

bool ShowFile::passesMemoryCheck (int check, const juce::String& informationLine, const Replies& replies) const
{
    // Compares the working set of the whole process, not the size of the show, so memory used
    // elsewhere counts too. Exactly at the limit still passes.
    if (getWorkingSetMegabytes() <= (float) memoryLimitMb.load())
        return true;

    reportTooBig (check, informationLine, replies);
    return false;
}

// A null result has two meanings, told apart by parsed: false means that the source was missing,
// could not be opened or went over the limit; true means that the text was read but neither form
// of it was valid XML.
std::unique_ptr<juce::XmlElement> ShowFile::readDocument (const juce::String& name, float base, const Replies& replies,
                                                          bool& parsed) const
{
    parsed = false;

    bool openFailed = false;
    auto source = openShowSource (name, openFailed);
    if (source == nullptr)
        return nullptr;

    replies.sendProgress (base + 1.0f);

    // At least 1, since the progress below divides by it and an empty source has length 0.
    const auto sourceSize = std::max ((juce::int64) 1, source->getTotalLength());
    // Widened before multiplying, because a limit of 2048 MB or more would overflow an int.
    const auto limitBytes = (juce::int64) memoryLimitMb.load() * 1024 * 1024;
    auto memoryLoad = [] { return juce::String (getWorkingSetMegabytes()); };
    const auto flushLine = [&] { return "INFO: FLUSH. Memory load is " + memoryLoad(); };

    std::unique_ptr<juce::XmlElement> document;
    juce::String keptError;

    {
        juce::MemoryBlock block (readBufferBytes);
        juce::MemoryOutputStream decompressed (block, false);
        juce::GZIPDecompressorInputStream unzip (*source);
        juce::HeapBlock<char> pass (chunkBytes);

        for (int n = 1;; ++n)
        {
            // A plain XML file is not valid compressed data, so reading it ends here early. The
            // end of the data and an error look alike; the parser decides below whether the text
            // is usable.
            const auto got = unzip.read (pass.get(), chunkBytes);
            if (got <= 0)
                break;

            decompressed.write (pass.get(), (size_t) got);

            // Sets the unpacked passes against the size of the source: from base 20, passes adding
            // up to 50 times the source size give 20 + 30 = 50. A strongly compressed show could
            // run far past the range, hence the cap at 80.
            const auto progress = std::min (80.0, base + 0.6 * n * chunkBytes / (double) sourceSize);
            VornaLog::write ("DEBUG: Read: " + juce::String (progress) + "%. Memory load is " + memoryLoad());
            replies.sendProgress ((float) progress);
            pause (1);

            // A small file may inflate to any size: stop at the unit's limit.
            if ((juce::int64) decompressed.getDataSize() > limitBytes)
            {
                reportTooBig (1, flushLine(), replies);
                return nullptr;
            }
        }

        if (! passesMemoryCheck (1, flushLine(), replies))
            return nullptr;

        decompressed.flush();
        // The block began at readBufferBytes and may have grown since. It must end with the last
        // byte written, or toString would take unused space into the text.
        block.setSize (decompressed.getDataSize());
        if (! passesMemoryCheck (2, "INFO: FLUSH done. Reading memory now. Memory load is " + memoryLoad()
                                        + ". MB has size: " + juce::String (block.getSize()), replies))
            return nullptr;

        auto text = block.toString();
        // Measured while the block and its text copy both exist, which is a peak of the load.
        if (! passesMemoryCheck (3, "INFO: Done reading. MB reset now. Memory load is " + memoryLoad(), replies))
            return nullptr;

        // The parser needs only the text, so the raw bytes are freed before the tree takes its own
        // memory.
        block.reset();
        juce::String parseError;
        document = parseShowText (text, parseError);
        if (! passesMemoryCheck (4, "INFO: Done parsing. Appying now. Memory load is " + memoryLoad(), replies))
            return nullptr;

        // Kept back for now: a plain show fails here as a matter of course, so the message is
        // logged only when the second attempt fails too.
        if (document == nullptr)
            keptError = "ERROR: parsing compressed XML: \n" + parseError + "\n" + loggableText (text) + "\n";
    }

    replies.sendProgress (base + 30.0f);

    if (document == nullptr)
    {
        // The decompressor has used up the source, so it is closed and opened again to read from
        // the first byte.
        source.reset();
        auto plain = openShowSource (name, openFailed);
        if (plain == nullptr)
            return nullptr;

        replies.sendProgress (base + 10.0f);
        replies.sendProgress (base + 15.0f);

        // The plain text is read in one go, so its length is checked beforehand and not on the
        // way.
        if (plain->getTotalLength() > limitBytes)
        {
            reportTooBig (1, flushLine(), replies);
            return nullptr;
        }

        const auto text = plain->readEntireStreamAsString();
        juce::String parseError;
        document = parseShowText (text, parseError);
        if (document == nullptr)
            VornaLog::write (keptError + "ERROR: parsing uncompressed XML: \n" + parseError + "\n" + loggableText (text));

        replies.sendProgress (base + 20.0f);
    }

    parsed = true;
    return document;
}

// Returns true only when the user list has taken the show. Differing user or input numbers lead to
// warnings and do not stop the load.
bool ShowFile::readShowFile (const juce::String& name, const juce::StringArray& recallSafe, const Replies& replies,
                             VORNAdeviceConfig* deviceConfig)
{
    VornaLog::write ("INFO: Loading: " + name);
    VornaLog::write ("INFO: Loading...");

    const bool isDefaultShow = name.contains ("default.xml ") || name.contains ("defaultOFF.VORNAshow")
                               || name.contains ("default.VORNAshow");
    // The base shifts the whole progress range: a default show ends at 20 + 50 = 70, another one
    // at 100.
    const float base = isDefaultShow ? 20.0f : 50.0f;

    bool parsed = false;
    const auto document = readDocument (name, base, replies, parsed);
    if (! parsed)
        return false;

    // Runs before this method takes the state lock, and also when the text turned out not to be
    // XML; not when readDocument gave up earlier.
    if (onDocumentRead)
        onDocumentRead();

    if (document == nullptr)
    {
        VornaLog::write ("Error loading xml-file: " + name);
        replies.sendProgress (101.0f);
        return false;
    }

    bool mismatch = false;
    if (auto* hardware = document->getChildByName ("HardwareSettings"))
    {
        juce::PropertySet settings;
        settings.restoreFromXml (*hardware);

        auto compare = [&] (const char* key, const char* what, int onUnit)
        {
            // A missing number reads as 0, so a show without NumberOfUsers on a unit with 8 mixes
            // warns of 8 against 0.
            const auto inShow = settings.getIntValue (key, 0);
            if (inShow == onUnit)
                return;

            const auto warning = juce::String ("Warning: Mismatching number of ") + what + ". " + juce::String (onUnit)
                                 + " on Unit vs " + juce::String (inShow) + " in Preset.";
            replies.sendConfirm (warning);
            VornaLog::write (warning);
            mismatch = true;
        };

        compare ("NumberOfUsers", "users", userList.getNumMixes());
        compare ("NumberOfInputs", "inputs", userList.getNumInputs());
    }

    bool applied = false;
    {
        // The root is checked and the state lock held before anything is cleared, so that a
        // refused document leaves the remote maps and channel EQs as they were.
        const RscLockTryGuard guard (stateLock, stateLockTimeoutMs);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
        }
        else
        {
            // The clearing travels inside the document, so that the user list takes it with
            // the rest in one load, or refuses both.
            auto exclusions = recallSafe;
            if (isShowRoot (*document))
                includeClearing (*document, exclusions);

            // applySettingsXml enters stateLock again on this thread, so the lock has to be
            // re-entrant. A document with a foreign root arrives here unaltered and is refused
            // there.
            applied = applySettingsXml (document.get(), exclusions, deviceConfig);
        }
    }

    VornaLog::write ("INFO: Done Appying now. Memory load is " + juce::String (getWorkingSetMegabytes()));
    replies.sendProgress (base + 45.0f);

    userList.setUserListChanged (true);
    userList.setChanged (true);

    // A refused document is not reported as loaded and keeps the show name.
    if (applied && mismatch)
        replies.sendConfirm ("Please check Users and Channels and consider re-saving the Preset.");
    if (applied)
        replies.sendConfirm ("Preset loaded: " + showNameFromPath (name));

    replies.sendProgress (base + 50.0f);
    VornaLog::write ("DEBUG: Done loading preset");

    // The file name takes precedence over the Name attribute that applySettingsXml has just set.
    // For an autosave that attribute stays, so the show keeps its own name and does not become
    // "autosave".
    if (applied && ! showNameFromPath (name).startsWith ("autosave"))
        setShowName (showNameFromPath (name));

    return applied;
}

bool ShowFile::applySettingsXml (const juce::XmlElement* root, const juce::StringArray& recallSafe,
                                 VORNAdeviceConfig* deviceConfig)
{
    if (root == nullptr)
        return false;

    const RscLockTryGuard guard (stateLock, stateLockTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return false;
    }

    VornaLog::write ("DEBUG: XML Write-Lock aquired. ");

    if (! isShowRoot (*root))
    {
        VornaLog::write (corruptedText);
        return false;
    }

    // Remembered because the name changes before the user list has accepted the document.
    const auto previousName = getShowName();
    if (root->hasAttribute ("Name"))
        setShowName (root->getStringAttribute ("Name"));

    VornaLog::write ("INFO: Preset Name: " + getShowName() + "; Preset Version: " + root->getStringAttribute ("Version"));

    // Only a log line: a show without HardwareSettings is still loaded.
    if (root->getChildByName ("HardwareSettings") == nullptr && ! recallSafe.contains ("Routing"))
        VornaLog::write (routingRecallText);

    // A show the user list refuses as a whole changes nothing, its name included.
    if (! userList.loadFromXml (root, recallSafe, false, false))
    {
        setShowName (previousName);
        return false;
    }

    // Handed over only after a successful load; null leaves the device configuration of the list
    // alone.
    if (deviceConfig != nullptr)
        userList.setDeviceConfig (deviceConfig);

    return true;
}

// Changes both arguments in place so that one load first empties the remote maps and channel EQs
// and then fills them. Parts named in the exclusions get no clearing. The caller checks the root
// beforehand.
void ShowFile::includeClearing (juce::XmlElement& document, juce::StringArray& exclusions)
{
    if (! exclusions.contains ("RemoteSettings") && ! exclusions.contains ("ExcludeRemoteData"))
    {
        // Maps the show does not carry are read as empty ones.
        auto* holder = document.getChildByName ("UserList");
        // Some documents have no UserList element; their RemoteSettings lie directly under the
        // root. Maps already present are kept, so only absent ones come in empty.
        if (holder == nullptr)
            holder = &document;

        auto* remote = holder->getChildByName ("RemoteSettings");
        if (remote == nullptr)
            remote = holder->createNewChildElement ("RemoteSettings");

        for (auto* map : { "InputMap", "OutputMap" })
            if (remote->getChildByName (map) == nullptr)
                remote->createNewChildElement (map);
    }

    if (! exclusions.contains ("IIRFilters"))
    {
        auto* filters = document.getChildByName ("IIRFilters");
        if (filters == nullptr)
            filters = document.createNewChildElement ("IIRFilters");

        // With the show's own channel EQs excluded, only the emptying remains.
        if (exclusions.contains ("ChannelIIRs"))
        {
            // The show's entries go, and then the exclusion itself, which would otherwise keep the
            // user list from reading the restart entry added below.
            filters->deleteAllChildElements();
            exclusions.removeString ("ChannelIIRs");
        }

        // An entry for the first input restarts the store before the show's entries.
        auto* restart = new juce::XmlElement ("ChannelFilters");
        restart->setAttribute ("ID", 0);
        // It has to be first: entries for inputs 3 and 5 become 0, 3, 5, while a restart after
        // them would drop what they had set. The parent element takes ownership of the new one.
        filters->insertChildElement (restart, 0);
    }
}

void ShowFile::clearUnprotectedSettings (const juce::StringArray& recallSafe)
{
    // The list is emptied through its own reader: an empty map element clears a map, a
    // store entry for the first input restarts the channel EQ store (every input then
    // holds its default bands). Read as a recall, so nothing else of the list is touched.
    juce::XmlElement clearing (rootTag);

    if (! recallSafe.contains ("RemoteSettings") && ! recallSafe.contains ("ExcludeRemoteData"))
    {
        auto* remote = clearing.createNewChildElement ("RemoteSettings");
        remote->createNewChildElement ("InputMap");
        remote->createNewChildElement ("OutputMap");
    }

    if (! recallSafe.contains ("IIRFilters"))
        clearing.createNewChildElement ("IIRFilters")->createNewChildElement ("ChannelFilters")->setAttribute ("ID", 0);

    // The exclusion list is empty because protected parts were never added above. With both parts
    // protected there is nothing to read, and the list is not called.
    if (clearing.getNumChildElements() > 0)
        userList.loadFromXml (&clearing, {}, true, false);
}
