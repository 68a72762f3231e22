#pragma once

#include "messaging/OscPacket.h"

#include <juce_core/juce_core.h>

#include <functional>

// How the engine tells its clients apart: the key that names a client's record, the kind
// of client, the sender's address, and what counts as an address of this computer (the
// in-process source "local", address 0.0.0.0, the loopback address or one of this
// computer's own addresses). Whether a message comes from the local application is
// decided by RscOSCDeviceListAdvanced::isLocalClient alone, which also asks whether the
// record a message names lies on this computer.
namespace ClientIdentity
{
    constexpr const char* localSource = "local";
    constexpr const char* kindSensor = "vorna:quasel";
    constexpr const char* kindApp = "vorna:app";
    constexpr const char* kindProcessor = "vorna:gorvel";
    constexpr const char* kindUnknown = "Unknown";

    // The sender's address: the source up to a colon and 0.0.0.0 for "local". A source
    // text that is no IPv4 address gives unreadableAddress(), which is never this
    // computer's: what cannot be read counts as remote.
    juce::IPAddress parseSourceAddress (const juce::String& source);
    juce::IPAddress unreadableAddress();

    // An address that a record may take as its own: not 0.0.0.0, 1.1.1.1, 0.x.x.x or the
    // unreadable address.
    bool isRoutableSource (const juce::IPAddress& address);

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

    // 0.0.0.0 (the in-process source), 127.0.0.1 or an own address.
    bool isLocalApplicationAddress (const juce::IPAddress& address);

    //==============================================================================
    // Work the engine does on a client's behalf after it asked (the commands of a show
    // load): the client's identifier and the rights it held when it asked. Such a message
    // is handed to the engine's handlers inside the process under a source text that names
    // these rights; no datagram can carry that text, and it never counts as this computer.
    struct DelegatedRights
    {
        juce::String clientId;       // empty: the engine itself asked
        int mode = 0;                // the mode the client was granted, when listed
        bool localApplication = false;
    };

    juce::String makeDelegatedSource (const DelegatedRights& rights);
    // True, with the rights, for a source made by makeDelegatedSource.
    bool parseDelegatedSource (const juce::String& source, DelegatedRights& rights);
    bool isDelegatedSource (const juce::String& source);
}
