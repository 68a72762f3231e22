/*
 * Decides whether a hardware command may run, from the mode of its sender and from whether it
 * counts as the local application. getOrigin() builds that Origin out of the message and its
 * source, adding the partner engine of a large unit to the local side, and isAllowed() weighs it
 * against the table of required modes. Nothing is remembered between calls; the unit's own type is
 * worked out from its serial number when it is needed.
 */
#include "HardwareCommandRights.h"

#include "devices/VORNAdeviceConfig.h"
#include "devices/VORNAenums.h"
#include "messaging/IpAddressTexts.h"
#include "messaging/SerialNumbers.h"
#include "server/EngineCommandRights.h"
#include "server/RscOSCDeviceListAdvanced.h"
#include "server/RscOSCDeviceListAdvancedDispatch.h"

namespace
{
    struct RequiredMode
    {
        const char* command;
        int mode;
    };

    // Routing, clock, channel counts, modes, multicast and the log: Show mode. Names, restarts and the
    // network: Admin. Identity, file transfers, the update server, the presets and the clock
    // synthesiser: Maintenance.
    constexpr RequiredMode requiredModes[] = {
        { "ConnectSinkToSource", 30 }, { "Route", 30 }, { "RouteDirect", 30 }, { "RouteEnableBatchMode", 30 },
        { "ReRoute", 30 }, { "FlushRouting", 30 }, { "ClockSource", 30 }, { "SetNumberOfInputsAndOutputs", 30 },
        { "SetSRMode", 30 }, { "SetEQMode", 30 }, { "MadiOutUseSMUX", 30 }, { "DanteFollowName", 30 },
        { "LogLevel", 30 }, { "LogMessage", 30 }, { "SetProperty", 30 }, { "MulticastJoin", 30 }, { "MulticastLeave", 30 },
        { "AllowMulticasts", 30 }, { "MuteEverythingFor", 30 },
        { "UnitName", 40 }, { "AppName", 40 }, { "Restart", 40 }, { "ResetCounters", 40 }, { "FixedIP", 40 },
        { "Serial", 45 }, { "SyncFromOtherUnit", 45 }, { "StartUpdateServer", 45 }, { "DeleteAllPresets", 45 },
        { "SetPLL", 45 }, { "activatePLL", 45 },
    };

    // The unit's other engine: only on the two engines of the large model, at the address
    // that model's configuration holds for its partner; never inside the desktop
    // application, whose simulated units of any model have no partner.
    bool isOtherEngine (const juce::IPAddress& address)
    {
        // An unset address is turned away first, so it can never match a partner address that is
        // unset as well.
        if (address == juce::IPAddress() || HardwareCommandRights::isDesktopUnit())
            return false;

        const int ownType = getDeviceTypeFromSerial (getOwnSerial());
        if (ownType != VORNAdeviceType::wemberast && ownType != VORNAdeviceType::wemberastEngineB)
            return false;

        // The configuration must be there and belong to the model the serial number gives;
        // otherwise its partner address is not used.
        const DeviceConfigUse config;
        if (! config || config->getDeviceType() != ownType)
            return false;

        const auto partner = ownType == VORNAdeviceType::wemberast ? parseIpv4Strictly (config->getEngineBAddress())
                                                                  : config->getEngineAAddress();
        return partner != juce::IPAddress() && address == partner;
    }
}

int HardwareCommandRights::getRequiredMode (const juce::String& command, const juce::String& propertyKey)
{
    // Comes before the table, which would give SetProperty 30 for these two keys as well. They
    // hold the engine addresses, and isOtherEngine() grants local standing by such an address.
    if (command == "SetProperty" && (propertyKey == "EngineA_IP" || propertyKey == "EngineB_IP"))
        return maintenanceMode;

    for (auto& entry : requiredModes)
        if (command == entry.command)
            return entry.mode;

    // An unlisted command has no minimum mode. That includes SystemCall, so the 0 must not be read
    // as permission without needsLocalApplication().
    return 0;
}

bool HardwareCommandRights::isDesktopUnit()
{
    return getDeviceTypeFromSerial (getOwnSerial()) == VORNAdeviceType::demoMode;
}

bool HardwareCommandRights::needsLocalApplication (const juce::String& command)
{
    return command == "SystemCall";
}

HardwareCommandRights::Origin HardwareCommandRights::getOrigin (const oscpkt::Message& message, const juce::String& source,
                                                                const RscOSCDeviceListAdvanced* devices)
{
    auto origin = getCommandOrigin (message, source, devices);

    // A delegated source is never raised to local standing by its address. The flag is only ever
    // set here, so what getCommandOrigin() granted remains.
    if (! ClientIdentity::isDelegatedSource (source) && isOtherEngine (ClientIdentity::parseSourceAddress (source)))
        origin.localApplication = true;

    return origin;
}

bool HardwareCommandRights::isAllowed (const juce::String& command, const juce::String& propertyKey, const Origin& origin)
{
    // Must be asked before the modes: SystemCall is not in the table, so its required mode of 0
    // would let senders without local standing through.
    if (needsLocalApplication (command))
        return origin.localApplication;

    // The local application passes whatever its mode. Others need at least the listed one: mode 40
    // may send UnitName (40) but not Serial (45).
    return origin.localApplication || origin.mode >= getRequiredMode (command, propertyKey);
}

juce::String HardwareCommandRights::makeRefusalText (const juce::String& command)
{
    return DispatchTexts::insufficientRightsPrefix + command;
}
