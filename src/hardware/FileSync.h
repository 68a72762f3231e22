#pragma once

#include <juce_core/juce_core.h>

// Copies the data folder tree of another processor unit, or one folder of it, onto this
// unit with rsync: the peer's daemon module "files" at port 12000 into the same place under
// "/home/root/VORNAworks/", deleting what the peer lacks, never touching "PresetsBackup/",
// "serial.txt" or logs. Second-generation units remount the presets backup read-write for
// the copy and read-only after it.
//
// The address 0.0.0.0 copies nothing and succeeds. A path with a ".." element is refused.
// False when the copy failed or did not end within 5 s (it is then killed); the remount
// decides nothing. Blocks for up to three times 5 s.
bool syncFilesFromOtherUnit (const juce::IPAddress& peer, const juce::String& path);

namespace FileSync
{
    constexpr int rsyncPort = 12000;
    constexpr int stepTimeoutMs = 5000;
    constexpr const char* moduleName = "files";

    // The argument lists of the three steps (the remounts' are empty when the unit is of
    // the first generation).
    juce::StringArray makeRemountCommand (bool writable);
    juce::StringArray makeCopyCommand (const juce::IPAddress& peer, const juce::String& path);
}
