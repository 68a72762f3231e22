/*
 * Mirrors a folder of another unit's data into the same folder here by running rsync as an
 * external process. On units above generation 1 the copy is framed by two remounts of the presets
 * backup folder, writable before and read-only after. Steps run in sequence, and the copy alone
 * decides the result.
 */
#include "FileSync.h"

#include "UnitPaths.h"
#include "UnitProcessRunner.h"
#include "messaging/SerialNumbers.h"
#include "messaging/VornaLog.h"

namespace
{
    bool climbsOut (const juce::String& path)
    {
        // Compares whole path parts, so "a/../b" is refused while a name such as "a..b" passes.
        return juce::StringArray::fromTokens (path, "/", "").contains ("..");
    }

    // Runs one step; true unless it failed or timed out. One that cannot start is skipped.
    bool runStep (int step, const juce::StringArray& command)
    {
        const auto result = getUnitProcessRunner().run (command, FileSync::stepTimeoutMs);
        if (! result.started)
            return true;

        const auto number = juce::String (step) + ": ";
        if (! result.finished)
        {
            VornaLog::write ("ERROR: Sync timeout " + number + UnitProcessRunner::describe (command));
            return false;
        }

        if (result.exitCode != 0)
        {
            VornaLog::write ("ERROR: Sync error " + number + UnitProcessRunner::describe (command) + "\n" + result.output);
            return false;
        }

        return true;
    }
}

juce::StringArray FileSync::makeRemountCommand (bool writable)
{
    return { "mount", "-o", writable ? "remount,rw" : "remount,ro",
             UnitPaths::get (UnitPaths::presetsBackupFolder).getFullPathName() + "/" };
}

juce::StringArray FileSync::makeCopyCommand (const juce::IPAddress& peer, const juce::String& path)
{
    const auto folder = path.trimCharactersAtEnd ("/");
    // The slash at the end makes rsync copy the folder's contents instead of the folder itself. An
    // empty path takes the whole module.
    const auto source = "rsync://" + peer.toString() + ":" + juce::String (rsyncPort) + "/" + moduleName + "/"
                        + (folder.isEmpty() ? juce::String() : folder + "/");

    // Into the same folder here: the path's own folder, also for a path inside a folder
    // (copying a sub-folder's contents into its parent would delete the parent's others).
    const auto destination = UnitPaths::get (UnitPaths::dataFolder + folder).getFullPathName() + "/";

    // --delete removes local files that the peer lacks. The excluded names are spared from
    // deletion as well as from copying, so this unit keeps its own serial and logs.
    return { "rsync", "-av", "--delete", "--exclude=PresetsBackup/", "--exclude=serial.txt", "--exclude=*.log",
             source, destination };
}

bool syncFilesFromOtherUnit (const juce::IPAddress& peer, const juce::String& path)
{
    if (peer == juce::IPAddress())
        return true;

    // Must come before the folder is created and before --delete can act on a destination outside
    // the data folder.
    if (climbsOut (path))
    {
        VornaLog::write ("ERROR: Sync refused, the path leaves the data folder: " + path);
        return false;
    }

    const bool remounts = getDeviceGeneration (getDeviceTypeFromSerial (getOwnSerial())) > 1;

    if (remounts)
        runStep (0, FileSync::makeRemountCommand (true));

    const auto command = FileSync::makeCopyCommand (peer, path);
    // Creates missing parents too, which rsync does not do for its destination by default.
    UnitPaths::get (UnitPaths::dataFolder + path.trimCharactersAtEnd ("/")).createDirectory();
    const bool copied = runStep (1, command);

    // Runs after a failed copy as well, so the folder does not stay writable because of it.
    if (remounts)
        runStep (2, FileSync::makeRemountCommand (false));

    return copied;
}
