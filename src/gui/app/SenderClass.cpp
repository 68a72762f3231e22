/*
 * Sorts the text that names a message's sender into one class by running a chain of tests and
 * returning at the first that fits. The order of the tests in classify decides, not the order of
 * the enum: the two fixed words come first, then addresses from the connection, this machine, the
 * settings, the engine and the known devices. Text that is no usable address ends as other.
 */
#include "SenderClass.h"

#include "client/OscMsgSenderAdvanced.h"
#include "engine/BinauralMonitor.h"
#include "messaging/AppSettings.h"
#include "server/ClientIdentity.h"
#include "server/RscOSCDeviceListAdvanced.h"

namespace
{
    bool askEngine (const juce::IPAddress& address)
    {
        // Stays false when the callback is not run or the engine has no device list.
        bool found = false;
        BinauralMonitor::withExistingInstance ([&] (BinauralMonitor& engine)
        {
            if (auto* clients = engine.getDeviceList())
                found = clients->hasSwitchedClientAt (address);
        });
        return found;
    }

    juce::IPAddress parseAddress (const juce::String& text)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.") || trimmed.retainCharacters (".").length() != 3)
            return {};

        return juce::IPAddress (trimmed);
    }
}

SenderClassifier::SenderClassifier (OscMsgSenderAdvanced* c, EngineClientQuery query)
    : connection (c), engineClients (query ? std::move (query) : EngineClientQuery (askEngine))
{
}

bool SenderClassifier::isUnresolvedSender (const juce::String& senderText)
{
    return senderText == "0.0.0.0" || senderText == "[inet_ntoa error";
}

bool SenderClassifier::isThisMachine (const juce::String& senderText)
{
    const auto address = parseAddress (senderText);
    return address != juce::IPAddress()
        && (address == juce::IPAddress::local() || ClientIdentity::isOwnAddress (address));
}

SenderClass SenderClassifier::classify (const juce::String& senderText, bool askEngineClients) const
{
    // The fixed words must be compared before parsing, which would turn them into the null address
    // and so into other.
    if (senderText == remoteSender)
        return SenderClass::remote;

    if (senderText == linkSender)
        return SenderClass::link;

    const auto address = parseAddress (senderText);
    if (address == juce::IPAddress() || isUnresolvedSender (senderText))
        return SenderClass::other;

    if (connection != nullptr)
    {
        if (address == connection->getTargetAddress())
            return SenderClass::processor;

        if (connection->isTargetOrSecondaryAddress (address))
            return SenderClass::secondary;
    }

    if (address != juce::IPAddress::local() && ClientIdentity::isOwnAddress (address))
        return SenderClass::own;

    if (address == juce::IPAddress::local())
        return SenderClass::local;

    auto* settings = getAppSettings();
    // An unset key parses to the null address, which cannot match because address is not null
    // here.
    for (auto* key : { "digiIP", "digiIPbackup" })
        if (parseAddress (settings->getValue (key)) == address)
            return SenderClass::console;

    // A client of this machine's engine passed its password check; a mix announced from an
    // address proves nothing, so the client class goes first.
    if (askEngineClients && engineClients (address))
        return SenderClass::client;

    // Also reached by a client when askEngineClients is false, so one at a known address is then
    // known.
    if (connection != nullptr && connection->isKnownAddress (address.toString()))
        return SenderClass::known;

    return SenderClass::other;
}

const char* SenderClassifier::toText (SenderClass senderClass)
{
    switch (senderClass)
    {
        case SenderClass::processor: return "processor";
        case SenderClass::secondary: return "secondary";
        case SenderClass::own:       return "own";
        case SenderClass::local:     return "local";
        case SenderClass::remote:    return "REMOTE";
        case SenderClass::console:   return "console";
        case SenderClass::known:     return "known";
        case SenderClass::client:    return "client";
        case SenderClass::link:      return "LINK";
        case SenderClass::other:     break;
    }

    // Without a default label the compiler can warn when a new enumerator has no text.
    return "other";
}
