#pragma once

#include "SenderClass.h"

#include <string>

// Who may drive a window through its remote-control namespace ("/Vq") and its console link
// ("/ZX/"): one table from an address to the sender classes it accepts. Entries whose
// answer depends on the message itself come back as a condition the dispatcher checks with
// the arguments in hand.
enum class ControlTrust
{
    allowed,
    refused,
    ifKnownTargetOrDisconnect, // connect requests of known applications and clients
    upToAdminMode,             // a user mode of at most 40, never 45 or 90
    whileAdminMode,            // only while the window's user mode is already 40 or above
    consoleDetectionOnly       // a console announcing itself from an address not configured
};

// The address as received (an OSC pattern is taken as its text), the sender's class.
ControlTrust judgeIncomingControl (const std::string& address, SenderClass senderClass);

// The one line a refusal logs: "DEBUG: Refused " + address + " from " + sender.
void logRefusedControl (const juce::String& address, const juce::String& sender, SenderClass senderClass);
