#include "EngineCommandRights.h"

#include "RscOSCDeviceList.h"
#include "messaging/OscMessageHandler.h"
#include "messaging/VornaLog.h"

namespace
{
    const juce::String loopbackSource ("127.0.0.1");

    bool isLocalSource (const juce::String& source)
    {
        return source.isEmpty() || source == loopbackSource;
    }
}

bool clientHasEngineCommandRight (const RscOSCDeviceList&, const juce::String&)
{
    return false;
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
