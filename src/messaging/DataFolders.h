#pragma once

#include <juce_core/juce_core.h>

// Where the application keeps its data: everything lies in the folder "VORNAworks" of
// the user's application-data folder, laid out the same on every platform.

namespace DataFolders
{
    constexpr const char* appDataFolderName = "VORNAworks";
    constexpr const char* presetsFolderName = "Presets";
    constexpr const char* logsFolderName = "VORNAlogs";
    constexpr const char* collectedLogsFolderName = "CollectedLogs";
}

// "VORNAworks" in the user's application-data folder; created when missing.
juce::File getAppDataFolder();

// "Presets" in the application-data folder; created when missing.
juce::File getPresetsFolder();

// The named file in "VORNAlogs" of the application-data folder; the folder itself for an
// empty name.
juce::File getLogFile (const juce::String& name);

// "CollectedLogs" in the log folder.
juce::File getCollectedLogsFolder();

juce::File getDocumentsFolder();

// The running application when it is a folder (a bundle), else the folder that holds it.
juce::File getApplicationFolder();

// The folder of the engine's device configuration: the application-data folder, not created.
juce::File getProcessorSettingsFile();

// The first writable, visible folder beside "~/tmp" on a volume above 500 MiB, else "~/tmp".
juce::File findTempFolderWithSpace();

// Every file matching the wildcard, searched recursively in the application-data folder
// and then in the application folder, in the order found.
juce::Array<juce::File> findDataFiles (const juce::String& pattern);

// findDataFiles sorted by full path.
juce::Array<juce::File> findDataFilesSorted (const juce::String& pattern);
