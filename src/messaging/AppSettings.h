#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

// The application's settings: one process-wide property file, "VORNAapp.ppf" in
// "VORNAworks/Autosave1" of the user's application-data folder, with a backup copy in
// "VORNAworks/Autosave2" that restores a missing or empty file. Any thread may read and
// write keys; the framework saves a change 100 ms later.

namespace AppSettingsKeys
{
    constexpr const char* skin = "Skin";
    constexpr const char* uuid = "UUID";
    constexpr const char* shortUuid = "ShortUUID";
    constexpr const char* broadcast = "Broadcast";
    constexpr const char* masterMidGainDb = "MasterMidGainDB";
    constexpr const char* masterPeakGainDb = "MasterPeakGainDB";
    constexpr const char* channelMidGainDb = "ChMidGainDB";
    constexpr const char* channelPeakGainDb = "ChPeakGainDB";
    constexpr const char* channelGainStepDb = "ChannelGainStepdB";
    constexpr const char* groupGainStepDb = "GroupGainStepdB";
    constexpr const char* relativeGroupMixing = "RelativeGroupMixing";
    constexpr const char* groupLogMessages = "GroupLogMessages";
    constexpr const char* prefixesToLog = "PrefixesToLog";
    constexpr const char* betaFeatures = "BetaFeatures";
}

namespace AppSettingsFiles
{
    constexpr const char* fileName = "VORNAapp.ppf";
    constexpr const char* mainFolder = "Autosave1";
    constexpr const char* backupFolder = "Autosave2";
}

// The options of the settings file (XML, case-insensitive keys, saved 100 ms after a change).
juce::PropertiesFile::Options getAppSettingsOptions();

// "VORNAworks/Autosave1/VORNAapp.ppf" and "VORNAworks/Autosave2/VORNAapp.ppf".
juce::File getAppSettingsFile();
juce::File getAppSettingsBackupFile();

// Opens a property file on mainFile. A main file that is missing, or holds no key, is first
// restored from backupFile when that exists. Shared by every settings file with a backup.
std::unique_ptr<juce::PropertiesFile> openPropertiesFileWithBackup (const juce::File& mainFile,
                                                                    const juce::File& backupFile,
                                                                    const juce::PropertiesFile::Options& options);

// Copies source over target through a temporary file beside the target, so that a failure
// at any point leaves the old target whole. False when nothing was copied.
bool copyFileReplacing (const juce::File& source, const juce::File& target);

// Builds the settings object (restoring from the backup as needed) and applies the stored
// skin. A previous object is saved and kept alive, as other threads may still hold it.
void createAppSettings();

// The settings object, created on first use; never null.
juce::PropertiesFile* getAppSettings();

// Whether the settings object has been created.
bool hasAppSettings();

// Copies the saved settings file over its backup; false when there was nothing to copy.
bool copyAppSettingsToBackup();

// Saves pending changes at shut-down. The object stays alive until the process exits,
// so threads that still read settings never touch a deleted object.
void saveAppSettingsAtShutdown();

// Gain steps of channel and group controls in dB, at least 0.1.
float getChannelGainStepDb();
float getGroupGainStepDb();

// The GUI toolkit's theme loaders, which the stored "Skin" is applied with. Without them
// the skin setting is left alone.
void setAppSettingsSkinLoaders (std::function<void (const juce::File&)> loadSchemeFile,
                                std::function<void (const juce::String&)> loadSchemeByName);
