/*
 * Turns a dropped path into a kind by its ending, gives the size limit of that kind, and does the
 * copying, unpacking and naming that follow. The functions share no state, and neither the copy
 * nor the extraction looks at getSizeLimit, so a caller compares the file's size itself first.
 * Extraction runs in three passes over the archive: judge the entries, unpack them into a staging
 * folder, then move them into place. The first two passes leave existing files in the destination
 * alone, so a bad package is found before anything is replaced.
 */
#include "DroppedFiles.h"

#include <cstring>
#include <memory>

namespace
{
    constexpr juce::int64 megabyte = 1024 * 1024;

    bool endsWithExactly (const juce::String& path, const char* suffix)
    {
        return path.endsWith (suffix);
    }

    // The parts of an entry name, with either slash as separator; empty when the name is
    // absolute, names a drive, or holds an empty, "." or ".." part.
    juce::StringArray splitEntryName (const juce::String& name)
    {
        if (name.isEmpty() || name.startsWithChar ('/') || name.startsWithChar ('\\')
            || (name.length() >= 2 && name[1] == ':') || name.containsChar (0))
            return {};

        juce::StringArray parts;
        parts.addTokens (name.replaceCharacter ('\\', '/'), "/", {});
        // A folder entry such as "skins/" splits into "skins" and an empty last token. That token
        // goes, or the loop below would refuse the folder for its empty part, as it does
        // "a//b.png".
        if (name.endsWithChar ('/') || name.endsWithChar ('\\'))
            parts.remove (parts.size() - 1);

        // A part with blanks at either end is refused too, because Windows drops trailing blanks
        // and ".. " would otherwise pass as different from "..".
        for (auto& p : parts)
            if (p.isEmpty() || p == "." || p == ".." || p.trim() != p)
                return {};

        return parts;
    }

    // What a kiosk package may hold: its pictures, skins and console templates. Nothing else
    // is written, so a package never brings settings, credentials or the maintenance word.
    bool isKioskPackageFile (const juce::String& fileName)
    {
        // The length test asks for a name before the extension: "logo.PNG" passes, a bare ".png"
        // does not.
        for (auto* extension : { ".png", ".jpg", ".jpeg", ".svg", ".VORNAskin", ".VORNAremote" })
            if (fileName.endsWithIgnoreCase (extension) && fileName.length() > (int) std::strlen (extension))
                return true;

        return false;
    }

    // No part of the way from the folder to the destination is a link.
    bool isWayFreeOfLinks (const juce::File& folder, const juce::StringArray& parts)
    {
        // Starts below the folder, so the folder itself may be a link. For "skins/a.png" it tests
        // "skins", then "skins/a.png"; parts that do not exist yet count as no link.
        auto f = folder;
        for (auto& p : parts)
        {
            f = f.getChildFile (p);
            if (f.isSymbolicLink())
                return false;
        }
        return true;
    }

    bool writeEntry (juce::ZipFile& zip, int index, const juce::File& target, juce::int64 size)
    {
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));
        if (in == nullptr || ! target.getParentDirectory().createDirectory())
            return false;

        juce::FileOutputStream out (target);
        if (! out.openedOk())
            return false;

        // Never more than the entry states, and exactly that much.
        const auto written = out.writeFromInputStream (*in, size);
        // Flushed before the status is read, so that a write error of the last buffered bytes
        // still makes the entry fail.
        out.flush();
        return written == size && out.getStatus().wasOk();
    }
}

DroppedFiles::Kind DroppedFiles::classify (const juce::String& path, int userMode)
{
    // Only the list and thresholds endings are compared in lower case. "list.CSV" is a serial list
    // in mode 45, while "show.XML" is none.
    const auto lower = path.toLowerCase();

    if (endsWithExactly (path, ".xml") || endsWithExactly (path, ".wap") || endsWithExactly (path, ".VORNAshow"))
        return Kind::show;
    if (endsWithExactly (path, ".wup"))
        return Kind::personalPreset;
    if (endsWithExactly (path, ".VORNAremote"))
        return Kind::consoleTemplate;
    if (endsWithExactly (path, ".daff"))
        return Kind::hrtf;
    if (endsWithExactly (path, ".VORNAskin"))
        return Kind::skin;
    if (endsWithExactly (path, ".VORNAzip"))
        return Kind::kioskPackage;
    if (lower.endsWith (".csv"))
        return userMode == 45 ? Kind::serialList : Kind::none;
    if (lower.endsWith (".vornathresholds"))
        return Kind::thresholds;
    // The ending must be lower case, but the rest of the pattern ignores case: "jqz1.zip" is
    // firmware, "JQZ1.ZIP" is none.
    if (endsWithExactly (path, ".zip") && path.matchesWildcard ("*JQZ*.zip", true))
        return Kind::firmware;

    return Kind::none;
}

juce::int64 DroppedFiles::getSizeLimit (Kind kind)
{
    switch (kind)
    {
        case Kind::show:
        case Kind::personalPreset:
        case Kind::consoleTemplate:
        case Kind::skin:        return 64 * megabyte;
        case Kind::hrtf:        return 512 * megabyte;
        case Kind::kioskPackage: return 256 * megabyte;
        case Kind::serialList:  return 16 * megabyte;
        case Kind::thresholds:  return maxThresholdsBytes;
        // This is 2,147,483,648, one more than a 32-bit int holds, so the sum has to stay in 64
        // bits.
        case Kind::firmware:    return (juce::int64) 2 * 1024 * megabyte;
        case Kind::none:        break;
    }
    return 0;
}

bool DroppedFiles::copyReplacing (const juce::File& source, const juce::File& target)
{
    if (! source.existsAsFile() || ! target.getParentDirectory().createDirectory())
        return false;

    // Lying beside the target keeps the last step a move within one volume. The object deletes its
    // file when it goes out of scope, which cleans up after the early returns below.
    juce::TemporaryFile beside (target, juce::TemporaryFile::useHiddenFile);
    if (! source.copyFileTo (beside.getFile()) || beside.getFile().getSize() != source.getSize())
        return false;

    // Reached only with a complete copy in hand. A link to a folder is left out, so that the
    // contents it points to are not deleted.
    if (target.isDirectory() && ! target.isSymbolicLink() && ! target.deleteRecursively())
        return false;

    return beside.overwriteTargetFileWithTemporary();
}

DroppedFiles::ExtractResult DroppedFiles::extractConfined (const juce::File& archive, const juce::File& folder)
{
    ExtractResult result;
    juce::ZipFile zip (archive);
    const int count = zip.getNumEntries();

    // A file that cannot be read as an archive also reports no entries, hence the double wording
    // of the message.
    if (count == 0)
    {
        result.problem = "The archive holds no entries or is not a zip archive.";
        return result;
    }
    if (count > maxPackageEntries)
    {
        result.problem = "The archive holds more than " + juce::String (maxPackageEntries) + " entries.";
        return result;
    }

    struct Planned
    {
        int index;
        juce::StringArray parts;
        juce::int64 size;
    };
    std::vector<Planned> planned;
    juce::int64 total = 0;

    for (int i = 0; i < count; ++i)
    {
        const auto* entry = zip.getEntry (i);
        const auto parts = splitEntryName (entry->filename);
        // Folder entries are judged like files but not planned: writeEntry and the move create the
        // parents they need, and an empty folder is not made.
        const bool isFolder = entry->filename.endsWithChar ('/') || entry->filename.endsWithChar ('\\');

        // The file kinds already exclude a file called "credentials"; the name test also catches a
        // folder entry of that name, in any case.
        if (parts.isEmpty() || entry->isSymbolicLink || parts[parts.size() - 1].equalsIgnoreCase ("credentials")
            || (! isFolder && ! isKioskPackageFile (parts[parts.size() - 1])) || ! isWayFreeOfLinks (folder, parts))
        {
            // The loop goes on after a refusal so that the message can name the other refused
            // entries as well.
            result.refusedEntries.add (entry->filename);
            continue;
        }

        // Clamped at zero so that a negative size cannot lower the sum and hide large entries.
        total += juce::jmax ((juce::int64) 0, entry->uncompressedSize);
        if (! isFolder)
            planned.push_back ({ i, parts, entry->uncompressedSize });
    }

    if (! result.refusedEntries.isEmpty())
    {
        result.problem = "Refused entries: " + result.refusedEntries.joinIntoString (", ");
        return result;
    }
    if (total > maxPackageUnpackedBytes)
    {
        result.problem = "The archive unpacks to more than " + juce::String (maxPackageUnpackedBytes / megabyte) + " MB.";
        return result;
    }

    // Unpack everything into a temporary folder inside the destination, then move.
    const auto staging = folder.getNonexistentChildFile (".import", {}, false);
    if (! staging.createDirectory())
    {
        result.problem = "No temporary folder could be made.";
        return result;
    }

    // One failed entry drops the whole staging folder, and the files in place stay as they were.
    for (auto& p : planned)
        if (! writeEntry (zip, p.index, staging.getChildFile (p.parts.joinIntoString ("/")), p.size))
        {
            staging.deleteRecursively();
            result.problem = "The entry " + zip.getEntry (p.index)->filename + " could not be unpacked.";
            return result;
        }

    // Unlike unpacking, a failure here does not undo the moves before it: result.written names the
    // files already in place although ok stays false.
    for (auto& p : planned)
    {
        const auto relative = p.parts.joinIntoString ("/");
        const auto target = folder.getChildFile (relative);
        const auto unpacked = staging.getChildFile (relative);
        if (! target.getParentDirectory().createDirectory()
            || (target.isDirectory() && ! target.isSymbolicLink() && ! target.deleteRecursively())
            || ! unpacked.replaceFileIn (target))
        {
            result.problem = "The entry " + zip.getEntry (p.index)->filename + " could not be put in place.";
            break;
        }
        result.written.add (target);
    }

    staging.deleteRecursively();
    result.ok = result.problem.isEmpty();
    return result;
}

juce::String DroppedFiles::makeTimestampedName (const juce::File& file, juce::Time instant)
{
    const int offset = instant.getUTCOffsetSeconds() / 60;
    juce::String zone ("Z");
    // The sign is written apart from the digits, so offsets under an hour keep it. An offset of
    // -210 minutes gives "-", 210 / 60 = 3 and 210 % 60 = 30, so "-0330"; -30 gives "-0030".
    if (offset != 0)
        zone = juce::String (offset < 0 ? "-" : "+") + juce::String (std::abs (offset) / 60).paddedLeft ('0', 2)
               + juce::String (std::abs (offset) % 60).paddedLeft ('0', 2);

    return file.getFileNameWithoutExtension() + instant.formatted ("%Y%m%dT%H%M%S") + "."
           + juce::String (instant.getMilliseconds()).paddedLeft ('0', 3) + zone + ".csv";
}
