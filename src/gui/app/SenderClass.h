#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class OscMsgSenderAdvanced;

// Who sent a message that reached a window, as the window's handlers judge their rights:
// the first class that applies, in this order.
enum class SenderClass
{
    processor, // the connection's current target
    secondary, // a secondary (cascaded) device of the connection
    own,       // one of this machine's own IPv4 addresses (not the loopback)
    local,     // 127.0.0.1
    remote,    // "REMOTE": handed over by the window's external-control remotes
    console,   // the configured console address "digiIP" or "digiIPbackup"
    known,     // the address of a known (announced) device
    client,    // an application connected to this process's engine that has switched to a mix
    link,      // "LINK": a link the platform asked the application to open
    other
};

class SenderClassifier
{
public:
    // Whether a client of this process's engine at the address has switched to a mix; by
    // default the engine's own client list is asked.
    using EngineClientQuery = std::function<bool (const juce::IPAddress&)>;

    explicit SenderClassifier (OscMsgSenderAdvanced* connection, EngineClientQuery engineClients = {});

    // askEngineClients false leaves out the engine's client list (which takes the engine's
    // locks): a client is then classed as other. For questions that no client changes.
    SenderClass classify (const juce::String& senderText, bool askEngineClients = true) const;

    // Whether the sender is this machine: 127.0.0.1 or one of its own addresses. A message
    // from here holds this machine's rights even while this machine is also the processor.
    static bool isThisMachine (const juce::String& senderText);

    // The text of an unresolved source ("0.0.0.0", "[inet_ntoa error").
    static bool isUnresolvedSender (const juce::String& senderText);

    static const char* toText (SenderClass senderClass);

    static constexpr const char* remoteSender = "REMOTE";
    static constexpr const char* linkSender = "LINK";

private:
    OscMsgSenderAdvanced* const connection;
    EngineClientQuery engineClients;
};
