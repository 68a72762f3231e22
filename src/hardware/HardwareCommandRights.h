#pragma once

#include "messaging/OscPacket.h"
#include "server/ClientIdentity.h"

#include <juce_core/juce_core.h>

class RscOSCDeviceListAdvanced;

// Who may run a hardware command: the granted user mode each command needs, and the
// sender's rights by the engine's one rule (the local application, else the mode of the
// listed client that the trailing identifier names). On the large model the unit's other
// engine (the first engine's "EngineB_IP", the second engine's "EngineA_IP") counts as the
// local application; no other model, and never the desktop application, has one. A command
// not listed is open.
namespace HardwareCommandRights
{
    constexpr int showMode = 30;
    constexpr int adminMode = 40;
    constexpr int maintenanceMode = 45;

    // The mode the command (the last element of its address) needs; 0 for open ones.
    // "SetProperty" of "EngineA_IP" or "EngineB_IP" needs the maintenance mode.
    int getRequiredMode (const juce::String& command, const juce::String& propertyKey = {});

    // Whether this process is the desktop application's own unit (device type 200 by its
    // serial), whose engine simulates a unit of some model: it has no other engine, and the
    // commands aimed at a unit's identity act on the simulated unit only.
    bool isDesktopUnit();

    // Commands that only the local application may run at all.
    bool needsLocalApplication (const juce::String& command);

    using Origin = ClientIdentity::DelegatedRights;

    // The sender's rights by the engine's rule (getCommandOrigin), the other engine of the
    // unit counted as the local application; devices is the engine's client list.
    Origin getOrigin (const oscpkt::Message& message, const juce::String& source, const RscOSCDeviceListAdvanced* devices);

    bool isAllowed (const juce::String& command, const juce::String& propertyKey, const Origin& origin);

    // The answer to a refused command.
    juce::String makeRefusalText (const juce::String& command);
}
