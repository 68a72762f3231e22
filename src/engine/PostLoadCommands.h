#pragma once

#include "messaging/OscPacket.h"

#include <juce_core/juce_core.h>

#include <vector>

// Load options that begin with "OSC_POST_SEND:" carry an engine command in text form that
// is sent to the engine itself once a show has been loaded. The command is the text of the
// client that asked for the load, so it goes out with that client's identifier as its last
// argument and the engine judges it by that client's rights; without a requesting client
// (a load the engine made itself) it goes out without one.
namespace PostLoadCommands
{
    extern const juce::String optionPrefix; // "OSC_POST_SEND:"
}

// The commands of the options in their order; entries that do not parse are left out.
std::vector<oscpkt::Message> makePostLoadCommands (const juce::StringArray& options, const juce::String& clientId);

// Sends them through the process-wide sender to 127.0.0.1 at port.
void sendPostLoadCommands (const juce::StringArray& options, const juce::String& clientId, int port);
