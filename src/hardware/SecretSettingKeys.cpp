#include "SecretSettingKeys.h"

#include "messaging/SecretRedaction.h"

namespace
{
    constexpr const char* publishedAppSettingKeys[] = {
        // The unit's own state and the technician mode.
        "UpdateAvailable", "TechnicianMode", "LastLocalPreset", "DisplayContrast",
        // The processor and mix a control surface or another application follows.
        "UserName", "UserID", "GorvelName", "GorvelType", "GorvelVersion", "TypeID", "IP", "Port",
        // Dante names.
        "DanteFollowName", "VornteName", "DanteAutoConnect",
        // The console link.
        "digiRedundancyMode", "digiIP", "digiIPbackup", "digiPort", "digiSyncDirection", "digiSyncMaster",
        "digiMappingMode", "OscTemplate",
        // Mixing options of a connected application.
        "ChannelGainStepdB", "GroupGainStepdB", "ExclusiveSolo", "MonoStereo3DAvailable", "RelativeGroupMixing",
        "DemoModeAvailable",
    };

    // The control surface's options all carry this prefix.
    constexpr const char* controlSurfacePrefix = "Pvrx";
}

bool isSecretSettingKey (const juce::String& key)
{
    return SecretRedaction::isSecretKey (key);
}

bool isPublishedAppSettingKey (const juce::String& key)
{
    if (key.isEmpty() || isSecretSettingKey (key))
        return false;

    if (key.startsWithIgnoreCase (controlSurfacePrefix))
        return true;

    for (auto* published : publishedAppSettingKeys)
        if (key.equalsIgnoreCase (published))
            return true;

    return false;
}
