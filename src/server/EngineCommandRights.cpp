#include "EngineCommandRights.h"

#include "ClientIdentity.h"
#include "RscOSCDeviceList.h"
#include "messaging/OscMessageHandler.h"
#include "messaging/VornaLog.h"

namespace
{
    // Loopback, the in-process source and this computer's own addresses.
    bool isLocalSource (const juce::String& source)
    {
        const auto address = ClientIdentity::parseSourceAddress (source);
        return address == juce::IPAddress::local() || ClientIdentity::isLocalApplicationAddress (address);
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
    const bool registered = clientId.isNotEmpty() && devices != nullptr && devices->hasDevice (clientId);

    bool allowed = false;
    if (registered)
        allowed = kind == EngineCommandKind::changing && clientHasEngineCommandRight (*devices, clientId);
    else
        allowed = isLocalSource (source);

    if (! allowed)
        VornaLog::write ("Warning: Refused " + juce::String (message.addressPattern()) + " from " + source
                         + (registered ? " (client " + clientId + ")" : juce::String()));

    return allowed;
}
