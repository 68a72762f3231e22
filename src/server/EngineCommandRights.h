#pragma once

#include "ClientIdentity.h"
#include "messaging/OscPacket.h"

#include <juce_core/juce_core.h>

class RscOSCDeviceListAdvanced;

// Who may have the engine carry out one of its own commands. The whole rule lives here,
// so that the access rights of clients apply to every engine command alike.
enum class EngineCommandKind
{
    anySender, // lists and queries
    changing,  // writes, deletes or re-initialises engine state or files: Show mode or above
    admin,     // hardware commands: Admin mode or above
    localOnly  // only the local application
};

// The sender of a command and the rights it holds: the local application (the one
// predicate RscOSCDeviceListAdvanced::isLocalClient: a source on this computer, and the
// record the trailing identifier names, if any, on this computer too), else the mode of
// the listed record the identifier names when the message comes from that record's address
// (RscOSCDeviceListAdvanced::speaksForRecord), else 0. A message the engine runs on a
// client's behalf carries the rights captured when that client asked.
ClientIdentity::DelegatedRights getCommandOrigin (const oscpkt::Message& message, const juce::String& source,
                                                  const RscOSCDeviceListAdvanced* devices);

// Whether these rights allow a command of that kind.
bool rightsAllow (EngineCommandKind kind, const ClientIdentity::DelegatedRights& rights);

// The rights of the sender judged for the command; a refusal logs
// "Warning: Refused <address> from <source>" with the client it names.
bool isEngineCommandAllowed (EngineCommandKind kind, const oscpkt::Message& message, const juce::String& source,
                             const RscOSCDeviceListAdvanced* devices);
