#pragma once

#include "messaging/OscMsgSender.h"

#include <juce_core/juce_core.h>

// What a window does with the files dropped on it, apart from the window: which kind a path
// is, copies that replace their target only once they are complete, the confined
// extraction of a kiosk package, and the name of the kept copy of the serials file.
namespace DroppedFiles
{
    enum class Kind
    {
        none,
        show,            // ".xml", ".wap", ".VORNAshow"
        personalPreset,  // ".wup"
        consoleTemplate, // ".VORNAremote"
        hrtf,            // ".daff"
        skin,            // ".VORNAskin"
        kioskPackage,    // ".VORNAzip"
        serialList,      // ".csv", any case, user mode 45 only
        thresholds,      // ".vornathresholds", any case
        firmware         // ".zip" matching "*JQZ*.zip" in any case
    };

    // The kind of a dropped path in a user mode; none for paths the window ignores.
    Kind classify (const juce::String& path, int userMode);

    // The largest file of each kind taken (refused before anything is read or copied).
    juce::int64 getSizeLimit (Kind kind);

    // The most a thresholds file may hold: it travels in one property message, which with its
    // address, key and sender identifier must stay one plain datagram.
    constexpr juce::int64 maxThresholdsBytes = OscMsgSender::compressionThreshold - 128;

    // Copies source to target through a file written beside the target and then moved over
    // it, so that a failed copy leaves an existing target as it was. A folder at the target
    // is removed first. False (and nothing changed) when the source is missing, not a file,
    // or a step fails.
    bool copyReplacing (const juce::File& source, const juce::File& target);

    // The kiosk package's limits: entries, and the bytes they may unpack to together.
    constexpr int maxPackageEntries = 4096;
    constexpr juce::int64 maxPackageUnpackedBytes = (juce::int64) 512 * 1024 * 1024;

    struct ExtractResult
    {
        bool ok = false;
        juce::StringArray refusedEntries; // entry names that would leave the folder, links, other kinds of file
        juce::String problem;             // why nothing was extracted, empty when ok
        juce::Array<juce::File> written;
    };

    // Extracts every entry of the zip archive into the folder. Every entry must stay inside
    // the folder: no absolute path, no ".." part, no link (in the archive or on the way
    // there), never a file named "credentials"; and every file must be one a kiosk package
    // holds: a picture (".png", ".jpg", ".jpeg", ".svg"), a skin (".VORNAskin") or a console template
    // (".VORNAremote"), never settings or other files. Entries are unpacked into a temporary
    // folder beside their destination first and moved into place only when all of them
    // unpacked; a refused entry, a broken archive or the limits above extract nothing.
    ExtractResult extractConfined (const juce::File& archive, const juce::File& folder);

    // The name of the kept copy of a file: its name without extension, the local time of
    // the instant in the basic ISO 8601 form with milliseconds and the UTC offset ("Z" at
    // offset 0), and ".csv": "serials20240131T142501.250+0100.csv".
    juce::String makeTimestampedName (const juce::File& file, juce::Time instant);
}
