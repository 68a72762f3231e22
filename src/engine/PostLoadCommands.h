#pragma once

#include "messaging/OscPacket.h"
#include "server/ClientIdentity.h"

#include <juce_core/juce_core.h>

#include <vector>

class OSCServer;

// Load options that begin with "OSC_POST_SEND:" carry an engine command in text form that
// is sent to the engine itself once a show has been loaded. The command is the text of the
// client that asked for the load, so it goes out with that client's identifier as its last
// argument; without a requesting client (a load the engine made itself) it goes out
// without one.
namespace PostLoadCommands
{
    extern const juce::String optionPrefix; // "OSC_POST_SEND:"

    // The rights of a load the engine makes itself: the local application's.
    ClientIdentity::DelegatedRights engineItself();
}

// The commands of the options in their order; entries that do not parse are left out.
std::vector<oscpkt::Message> makePostLoadCommands (const juce::StringArray& options, const juce::String& clientId);

// Runs them with the rights the requesting client held when it asked (captured then, so
// that a client that has gone meanwhile gains nothing): for the local application through
// the process-wide sender to 127.0.0.1 at port, as any window's message; for any other
// client handed to the engine's receive server inside the process, under the delegated
// source that carries those rights.
void sendPostLoadCommands (const juce::StringArray& options, const ClientIdentity::DelegatedRights& origin, int port,
                           OSCServer* engineServer);
