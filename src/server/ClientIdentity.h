#pragma once

#include "messaging/OscPacket.h"

#include <juce_core/juce_core.h>

#include <functional>

// How the engine tells its clients apart: the key that names a client's record, the kind
// of client, the sender's address, and the one rule of what counts as the local
// application (the in-process source "local", address 0.0.0.0, or one of this computer's
// own addresses). Copies of remote content made inside the process keep the original
// client's identifier and so are judged as that client.
namespace ClientIdentity
{
    constexpr const char* localSource = "local";
    constexpr const char* kindSensor = "vorna:quasel";
    constexpr const char* kindApp = "vorna:app";
    constexpr const char* kindProcessor = "vorna:gorvel";
    constexpr const char* kindUnknown = "Unknown";

    // The sender's address: the source up to a colon, 0.0.0.0 for "local" and for text that
    // is no IPv4 address.
    juce::IPAddress parseSourceAddress (const juce::String& source);

    // The source text without its port.
    juce::String withoutPort (const juce::String& source);

    // The trailing client identifier (a last string of 4 or 32 characters), else the source
    // without its port; "local" for the in-process source.
    juce::String getClientKey (const juce::String& source, const oscpkt::Message& message);

    // "vorna:quasel" under "/VORNAgorvel/quasel", "vorna:app" under "/VORNAgorvel", then
    // "vorna:gorvel" for a key beginning with "Vg-", else "Unknown".
    juce::String getClientKind (const std::string& address, const juce::String& key);

    // This computer's own addresses; replaceable, so that tests can stand for a computer
    // with other interfaces than the loopback-only test namespace has.
    using OwnAddressSource = std::function<juce::Array<juce::IPAddress>()>;
    void setOwnAddressSourceForTesting (OwnAddressSource source);
    juce::Array<juce::IPAddress> getOwnAddresses();

    bool isOwnAddress (const juce::IPAddress& address);

    // 0.0.0.0 (the in-process source) or an own address.
    bool isLocalApplicationAddress (const juce::IPAddress& address);
}
