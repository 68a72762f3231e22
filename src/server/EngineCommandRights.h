#pragma once

#include "messaging/OscPacket.h"

#include <juce_core/juce_core.h>

class RscOSCDeviceList;

// Who may have the engine carry out one of its own commands. The whole rule lives here,
// so that the access rights of registered clients apply to every engine command alike.
enum class EngineCommandKind
{
    anySender, // lists and queries
    changing,  // writes, deletes or re-initialises engine state or files
    localOnly  // only the local application
};

// The sender of a message is the registered client named by its trailing identifier
// (getTrailingIdArgument); such a message is judged by that client's rights, also when it
// comes from loopback, unless both the client and the message are of this computer (a
// window of this computer runs its own engine's commands in any mode). Without a
// registered client's identifier, or from a client of this computer that has not been
// granted a mode yet, only the local application counts: a message from "127.0.0.1", one
// made inside this process (source "local" or empty) or one from this computer's own
// addresses. Refusals are logged.
bool isEngineCommandAllowed (EngineCommandKind kind, const oscpkt::Message& message, const juce::String& source,
                             const RscOSCDeviceList* devices);

// Whether the registered client with that identifier holds the right for a changing
// command. The client access rights decide; until they are known no client holds it.
bool clientHasEngineCommandRight (const RscOSCDeviceList& devices, const juce::String& clientId);

