/*
 * Works out where the application's folders and files lie, and creates the data and presets
 * folders when they are asked for. Paths for presets, logs and data searches go through
 * getAppDataFolder, so even a query may create that folder and write a log line. No path is cached
 * here; a folder deleted while the program runs is made again at the next request.
 */
#include "DataFolders.h"

#include "FolderScan.h"
#include "VornaLog.h"

namespace
{
    juce::File getUserAppDataRoot()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    }

    juce::File createWhenMissing (const juce::File& folder)
    {
        if (folder.getFullPathName().isEmpty() || ! folder.exists())
            folder.createDirectory();

        return folder;
    }
}

juce::File getAppDataFolder()
{
    const auto folder = getUserAppDataRoot().getChildFile (DataFolders::appDataFolderName);

    if (folder.getFullPathName().isEmpty() || ! folder.exists())
    {
        // Missing at every first start: an error only when it cannot be made.
        const bool made = folder.createDirectory().wasOk();
        VornaLog::write (juce::String (made ? "INFO: " : "ERROR: ") + "VORNAworks folder does not exist. Creating folder now.");
    }

    return folder;
}

juce::File getPresetsFolder()
{
    return createWhenMissing (getAppDataFolder().getChildFile (DataFolders::presetsFolderName));
}

// Only the application-data folder is created on the way. The log folder and the file may still be
// missing, so a writer has to create them.
juce::File getLogFile (const juce::String& name)
{
    const auto folder = getAppDataFolder().getChildFile (DataFolders::logsFolderName);
    return name.isEmpty() ? folder : folder.getChildFile (name);
}

juce::File getCollectedLogsFolder()
{
    return getLogFile (DataFolders::collectedLogsFolderName);
}

juce::File getDocumentsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

juce::File getApplicationFolder()
{
    const auto app = juce::File::getSpecialLocation (juce::File::currentApplicationFile);
    return app.isDirectory() ? app : app.getParentDirectory();
}

// Starts from the root instead of calling getAppDataFolder, so the query leaves the disk
// untouched. Despite the name, the result is a folder.
juce::File getProcessorSettingsFile()
{
    return getUserAppDataRoot().getChildFile (DataFolders::appDataFolderName);
}

juce::File findTempFolderWithSpace()
{
    // 500 * 1024 * 1024 bytes, compared with the volume's total size, not with its free space.
    constexpr juce::int64 minimumVolumeSize = 524288000;
    const juce::File tmp ("~/tmp");

    for (auto& folder : tmp.getParentDirectory().findChildFiles (juce::File::findDirectories, false))
    {
        if (folder.isDirectory()
            && ! folder.getFileName().startsWithChar ('.')
            && folder.hasWriteAccess()
            && folder.getVolumeTotalSize() > minimumVolumeSize)
            return folder;
    }

    return tmp;
}

juce::Array<juce::File> findDataFiles (const juce::String& pattern)
{
    juce::Array<juce::File> found;

    // The two searches are independent, so a file is listed twice if one folder lies inside the
    // other.
    for (auto& folder : { getAppDataFolder(), getApplicationFolder() })
        found.addArray (FolderScan::findFiles (folder, pattern));

    return found;
}

juce::Array<juce::File> findDataFilesSorted (const juce::String& pattern)
{
    auto files = findDataFiles (pattern);
    files.sort();
    return files;
}
