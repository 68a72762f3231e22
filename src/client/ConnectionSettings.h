/*
 * Holds the keys under which the connection's values are stored in the application settings, with
 * the defaults for some of them. The key texts are what ties a stored value to the code: if one is
 * changed, the value saved under the old text is no longer found and the default applies.
 */
#pragma once

// The application settings that a window's connection reads and writes.
namespace ConnectionSettings
{
    constexpr const char* technicianMode = "TechnicianMode";
    // Read through ProtectedSettings rather than straight from the settings.
    constexpr const char* password = "PW";
    constexpr const char* sortKey = "Sort";
    // The same text as the device name key of a known-user record.
    constexpr const char* defaultSortKey = "GorvelName";

    // The remembered connection.
    constexpr const char* ipAddress = "IP";
    constexpr const char* deviceName = "GorvelName";
    constexpr const char* port = "Port";
    constexpr const char* userId = "UserID";
    constexpr const char* userName = "UserName";
    constexpr const char* deviceTypeName = "GorvelType";
    constexpr const char* deviceTypeId = "TypeID";
    constexpr const char* firmwareVersion = "GorvelVersion";
    constexpr const char* updateAvailable = "UpdateAvailable";

    constexpr const char* joinMulticasts = "JoinMulticasts";
    // When nothing is stored, setUnitVersion takes the default from the firmware's major version.
    constexpr const char* useCompression = "UseCompression";
    constexpr const char* lockToMix = "LockToMix";
    constexpr const char* digiSyncDirection = "digiSyncDirection";

    // The console link.
    constexpr const char* digiIP = "digiIP";
    constexpr const char* digiIPbackup = "digiIPbackup";
    constexpr const char* digiPort = "digiPort";
    constexpr const char* digiRedundancyMode = "digiRedundancyMode";
    constexpr const char* digiSyncMaster = "digiSyncMaster";
    constexpr const char* digiMappingMode = "digiMappingMode";
    constexpr const char* oscTemplate = "OscTemplate";
    constexpr const char* defaultOscTemplate = "OSC_DiGiCo_2023_template.VORNAremote";
    constexpr int defaultDigiPort = 8200;
    constexpr int defaultDigiSyncMaster = 2;
    constexpr const char* offlineEditor = "OfflineEditor";

    // Followed by the window's receive port.
    constexpr const char* lostrolTargetAddress = "LostrepaneToLostrol";
    constexpr const char* lostrolTargetName = "NameOfLostrepaneToLostrol";
}
