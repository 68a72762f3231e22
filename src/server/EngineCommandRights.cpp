/*
 * Judges each engine command by the rights of its sender, in two steps. getCommandOrigin turns the
 * message and its source text into a client identifier, a local flag and a mode; rightsAllow
 * compares these with what the command kind needs. isEngineCommandAllowed joins the two and logs a
 * refusal. This code keeps no state between calls.
 */
#include "EngineCommandRights.h"

#include "RscOSCDeviceListAdvanced.h"
#include "messaging/OscMessageHandler.h"
#include "messaging/VornaLog.h"

namespace
{
    constexpr int lowestChangingMode = 30; // Show mode changes shows and presets
    constexpr int lowestAdminMode = 40;
}

ClientIdentity::DelegatedRights getCommandOrigin (const oscpkt::Message& message, const juce::String& source,
                                                  const RscOSCDeviceListAdvanced* devices)
{
    ClientIdentity::DelegatedRights rights;
    // A delegated source carries its rights in its own text, so neither the message's identifier
    // nor the device list is consulted.
    if (ClientIdentity::parseDelegatedSource (source, rights))
        return rights;

    rights.clientId = getTrailingIdArgument (message);

    RscOSCDeviceList::DevicePtr record;
    bool listed = false;
    if (rights.clientId.isNotEmpty() && devices != nullptr)
        record = devices->findRecord (rights.clientId, &listed);

    const auto sourceAddress = ClientIdentity::parseSourceAddress (source);
    rights.localApplication = RscOSCDeviceListAdvanced::isLocalClient (record.get(), sourceAddress);
    // Without an identifier or a device list, listed stays false, so record is not dereferenced
    // and the mode is 0, below both thresholds.
    rights.mode = listed && RscOSCDeviceListAdvanced::speaksForRecord (record.get(), sourceAddress) ? record->getUserMode() : 0;
    return rights;
}

bool rightsAllow (EngineCommandKind kind, const ClientIdentity::DelegatedRights& rights)
{
    switch (kind)
    {
        case EngineCommandKind::anySender: return true;
        // Mode 30 passes here but not for admin, which starts at 40.
        case EngineCommandKind::changing:  return rights.localApplication || rights.mode >= lowestChangingMode;
        case EngineCommandKind::admin:     return rights.localApplication || rights.mode >= lowestAdminMode;
        case EngineCommandKind::localOnly: return rights.localApplication;
    }

    // Reached only by a value that is no enumerator, which is refused.
    return false;
}

bool isEngineCommandAllowed (EngineCommandKind kind, const oscpkt::Message& message, const juce::String& source,
                             const RscOSCDeviceListAdvanced* devices)
{
    if (kind == EngineCommandKind::anySender)
        return true;

    const auto rights = getCommandOrigin (message, source, devices);
    if (rightsAllow (kind, rights))
        return true;

    VornaLog::write ("Warning: Refused " + juce::String (message.addressPattern()) + " from " + source
                     + (rights.clientId.isNotEmpty() ? " (client " + rights.clientId + ")" : juce::String()));
    return false;
}
