#include "EngineCommandRights.h"

#include "ClientIdentity.h"
#include "RscOSCDeviceList.h"
#include "messaging/OscMessageHandler.h"
#include "messaging/VornaLog.h"

namespace
{
    // Loopback, the in-process source and this computer's own addresses.
    bool isLocalAddress (const juce::IPAddress& address)
    {
        return address == juce::IPAddress::local() || ClientIdentity::isLocalApplicationAddress (address);
    }

    bool isLocalSource (const juce::String& source)
    {
        return isLocalAddress (ClientIdentity::parseSourceAddress (source));
    }
}

bool clientHasEngineCommandRight (const RscOSCDeviceList& devices, const juce::String& clientId)
{
    // Show mode and above change shows and presets: the mode the client was granted by its
    // password (the local application is granted what it asks for).
    constexpr int lowestChangingMode = 30;
    const auto device = devices.getDevice (clientId);
    return device != nullptr && device->getUserMode() >= lowestChangingMode;
}

bool isEngineCommandAllowed (EngineCommandKind kind, const oscpkt::Message& message, const juce::String& source,
                             const RscOSCDeviceList* devices)
{
    if (kind == EngineCommandKind::anySender)
        return true;

    const auto clientId = getTrailingIdArgument (message);
    const auto record = clientId.isNotEmpty() && devices != nullptr ? devices->getDevice (clientId) : nullptr;
    const bool registered = record != nullptr;

    // The dispatcher lists a client at its first message, before its connect request or
    // mix switch has asked for a mode; the engine's own handler may judge that client's
    // commands meanwhile. Until then a client on this computer counts as the local
    // application, as it did before it was listed.
    const bool modeGranted = registered && record->getUserMode() != 0;

    bool allowed = false;
    // A window of this computer, speaking from this computer, stays the local application in
    // any mode it was granted: the offline editor and the demo of its own engine are its to
    // run. A copy made here for a client elsewhere keeps that client's rights.
    if (modeGranted)
        allowed = kind == EngineCommandKind::changing
               && (clientHasEngineCommandRight (*devices, clientId)
                   || (isLocalSource (source) && isLocalAddress (record->getIpAddress())));
    else
        allowed = isLocalSource (source) && (! registered || isLocalAddress (record->getIpAddress()));

    if (! allowed)
        VornaLog::write ("Warning: Refused " + juce::String (message.addressPattern()) + " from " + source
                         + (registered ? " (client " + clientId + ")" : juce::String()));

    return allowed;
}
