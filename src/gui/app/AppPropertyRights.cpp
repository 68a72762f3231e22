#include "AppPropertyRights.h"

namespace
{
    const char* const harmlessKeys[] = {
        // Display and mixing preferences of this application.
        "DisplayContrast", "ChannelGainStepdB", "GroupGainStepdB", "ExclusiveSolo", "MonoStereo3DAvailable",
        "RelativeGroupMixing", "DemoModeAvailable", "ShowAppsInConnectScreen", "ShowLostrepaneInConnectScreen", "Sort",
        "InstSize", "FOHMode", "OrbitTools", "SlidersPerPage",
        // Dante follow: the name the unit's Dante transmitter carries.
        "DanteAutoConnect", "DanteFollowName",
        // The control surface's banks, menus, display and dimming.
        "PvrxAutoUnmute", "PvrxRelativeGroups", "PvrxShowDecibels", "PvrxLocalConfigMenuAvailable",
        "PvrxMuteSoloAvailable", "PvrxSaveLoad", "PvrxAmbAuxCtrl", "PvrxChannelConfigAvailable", "PvrxDisplayDim",
        "PvrxGroupAvailable", "PvrxGroupLock", "PvrxStartMixBank", "PvrxAllChannels", "PvrxFactoryTest"
    };
}

bool AppPropertyRights::isHarmlessKey (const juce::String& key)
{
    for (auto* harmless : harmlessKeys)
        if (key.equalsIgnoreCase (harmless))
            return true;

    return false;
}

juce::StringArray AppPropertyRights::getHarmlessKeys()
{
    return juce::StringArray (harmlessKeys, (int) std::size (harmlessKeys));
}
