#include "RscOSCDeviceList.h"

#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"

bool RscOSCDeviceList::hasDevice (const juce::String& name) const
{
    const ReadLockTryGuard guard (lock, 1000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        VORNA_LOG_TIMEOUT ("INFO: ");
        return false;
    }

    for (auto* entry : devices)
        if (entry->name == name)
            return true;

    return false;
}

void RscOSCDeviceList::addDevice (const juce::String& name, std::unique_ptr<RscOSCDevice> device, juce::uint32 expiryTime)
{
    const WriteLockTryGuard guard (lock, 1000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    devices.add (new OscDevIdents { name, std::move (device), expiryTime });
}
