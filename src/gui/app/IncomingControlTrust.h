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
    ifKnownTargetOrDisconnect, // connect requests of the clients of this machine's engine
    withinCascadeOrDisconnect, // the processor's connect requests: one of its own units, or a disconnect
    upToAdminMode,             // a user mode of at most 40, never 45 or 90
    notAboveCurrentMode,       // a user mode no higher than the window's: only this machine or the user raise it
    whileAdminMode,            // only while the window's user mode is already 40 or above
    consoleDetectionOnly       // a console announcing itself from an address not configured
};

// The address as received (an OSC pattern is taken as its text), the sender's class. Being
// known (having announced a mix) earns no right: a known sender is judged as any other.
ControlTrust judgeIncomingControl (const std::string& address, SenderClass senderClass);

// Whether a sender of the class may raise the window's user mode or link a console the user
// has not configured: this machine only (the user's own confirmations come through dialogs).
bool mayRaiseUserMode (SenderClass senderClass);

// The one line a refusal logs: "DEBUG: Refused " + address + " from " + sender.
void logRefusedControl (const juce::String& address, const juce::String& sender, SenderClass senderClass);
