#include "AppPropertyRights.h"

namespace
{
    const char* const reservedKeys[] = { "PW", "QuaselTargetPW", "UUID", "ShortUUID", "Skin", "OscTemplate", "IP",
                                         "Port", "digiIP", "digiIPbackup", "digiPort", "customReceivePort",
                                         AppPropertyRights::updateHostKey, "TechnicianMode", "ChPeakGainDB",
                                         "MasterPeakGainDB", "AllowRemoteAdmin", "LockToMix" };

    const char* const reservedPrefixes[] = { "MIDI:", "LostrepaneToLostrol", "NameOfLostrepaneToLostrol" };
}

bool AppPropertyRights::isReservedKey (const juce::String& key)
{
    if (key.containsIgnoreCase ("Password"))
        return true;

    for (auto* reserved : reservedKeys)
        if (key.equalsIgnoreCase (reserved))
            return true;

    for (auto* prefix : reservedPrefixes)
        if (key.startsWithIgnoreCase (prefix))
            return true;

    return false;
}
