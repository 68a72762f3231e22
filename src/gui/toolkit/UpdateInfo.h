#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The process-wide update information: the property file "updates.ppf" beside the
// application settings (the last downloaded copy of the maker's list of newest versions)
// with "updatesFallback.ppf" as its fallback, rewritten from the built-in list at each
// first use. Used on the message thread.
namespace UpdateInfoKeys
{
    constexpr const char* lastOnline = "LastOnline";
    constexpr const char* ultimoSoftware = "LostrepaneUltimoSoftware";
    constexpr const char* ultimoModelSoftware = "LostrepaneUltimoModelSoftware";
    constexpr const char* firmwarePrefix = "JQZ_";
    constexpr const char* applicationPrefix = "VORNAapp_";

    // Application settings: the host of the update source (empty: no download at all, so
    // that nothing leaves the machine until it is configured; a value with "://" keeps its
    // scheme, else https), and the two download pages named in the update messages.
    constexpr const char* updateServerHost = "UpdateServerHost";
    constexpr const char* appDownloadPage = "AppDownloadPage";
    constexpr const char* firmwareDownloadPage = "FirmwareDownloadPage";
}

namespace UpdateInfoFiles
{
    constexpr const char* stored = "updates.ppf";
    constexpr const char* fallback = "updatesFallback.ppf";
    constexpr const char* sourcePath = "/OTA/updates.ppf";
}

// "updates.ppf" beside the application settings (it may not exist).
juce::File getUpdateInfoFile();

// Created at the first call; never null once created.
juce::PropertiesFile* getUpdateInfo();

// Replaces every key of "updates.ppf" by those of the set and saves it at once.
void storeUpdateInfo (juce::PropertySet& downloaded);

// Whether "updates.ppf" itself holds "LastOnline": a download has succeeded once.
bool hasUpdateInfoFromWeb();

juce::String getLatestUltimoSoftware();
juce::String getLatestUltimoModelSoftware();

// The version under "JQZ_" + prefix + the device type's name is newer than installed.
bool isNewerFirmwareAvailable (int deviceType, const juce::String& installedVersion, const juce::String& keyPrefix);

// Saves a changed "updates.ppf" and closes both files (the last element calls it).
void closeUpdateInfo();

// A download may replace the stored copy only when it holds at least one version key
// ("JQZ_" or "VORNAapp_"): an error page or a cut file would otherwise wipe it.
bool isUsableUpdateInfo (juce::PropertySet& downloaded);

// The update source: the configured host + "/OTA/updates.ppf"; empty without a host.
juce::URL getUpdateSourceUrl();

// The built-in list behind "updatesFallback.ppf".
const char* getBuiltInUpdateInfoText();
