// The console-link settings of a window's connection: each value is cached here, read from
// the application settings the first time it is needed (the key is created with its
// default when missing), and written back and saved at once when set. The settings file is
// shared by the process; every window's connection has its own cache.

#include "OscMsgSenderAdvanced.h"

#include "ConnectionSettings.h"
#include "messaging/AppSettings.h"
#include "messaging/OwnIpAddresses.h"

namespace
{
    // This machine's first IPv4 address cut after its last dot ("192.168.1."), "0.0.0."
    // without one: a console address still to be completed.
    juce::String defaultConsoleAddress()
    {
        // Loopback is passed over because its prefix would only lead back to this machine.
        for (auto& address : getOwnIpAddresses())
            if (! address.isIPv6 && address != juce::IPAddress::local())
            {
                const auto text = address.toString();
                return text.upToLastOccurrenceOf (".", true, false);
            }

        return "0.0.0.";
    }

    // A missing key is set without an explicit save here, unlike in store. The value is then read
    // back from the settings, so both cases return the stored text.
    juce::String readText (const char* key, const juce::String& defaultValue)
    {
        auto* settings = getAppSettings();
        if (! settings->containsKey (key))
            settings->setValue (key, defaultValue);

        return settings->getValue (key);
    }

    // The default is a var, so it may also be text; empty or non-numeric text reads as 0.
    int readInt (const char* key, const juce::var& defaultValue)
    {
        auto* settings = getAppSettings();
        if (! settings->containsKey (key))
            settings->setValue (key, defaultValue);

        return settings->getIntValue (key, 0);
    }

    // Returns false only when a needed save fails. Setting a value the file already holds needs no
    // save and counts as success.
    bool store (const char* key, const juce::var& value)
    {
        auto* settings = getAppSettings();
        settings->setValue (key, value);
        return ! settings->needsToBeSaved() || settings->saveIfNeeded();
    }
}

// An empty cache means not read yet. After setDigiIP with empty text each call therefore reads the
// settings again, but the key exists by then, so the default does not replace it.
juce::String OscMsgSenderAdvanced::getDigiIP()
{
    auto cached = digiIP.get();
    if (cached.isEmpty())
    {
        cached = readText (ConnectionSettings::digiIP, defaultConsoleAddress());
        digiIP.set (cached);
    }
    return cached;
}

// The cache is changed first, so getDigiIP returns the new address even when saving fails and this
// returns false.
bool OscMsgSenderAdvanced::setDigiIP (const juce::String& address)
{
    digiIP.set (address);
    return store (ConnectionSettings::digiIP, address);
}

juce::String OscMsgSenderAdvanced::getDigiIPbackup()
{
    auto cached = digiIPbackup.get();
    if (cached.isEmpty())
    {
        cached = readText (ConnectionSettings::digiIPbackup, defaultConsoleAddress());
        digiIPbackup.set (cached);
    }
    return cached;
}

bool OscMsgSenderAdvanced::setDigiIPbackup (const juce::String& address)
{
    digiIPbackup.set (address);
    return store (ConnectionSettings::digiIPbackup, address);
}

// Zero or less means not read yet, so a stored port of 0 is read from the settings on each call.
int OscMsgSenderAdvanced::getDigiPort()
{
    if (digiPort.load() <= 0)
        digiPort = readInt (ConnectionSettings::digiPort, ConnectionSettings::defaultDigiPort);
    return digiPort.load();
}

bool OscMsgSenderAdvanced::setDigiPort (int port)
{
    digiPort = port;
    return store (ConnectionSettings::digiPort, port);
}

// The empty default reads as 0, which is also the valid mode "NO Redundancy". A stored 2 is read
// once and then cached, whereas a stored 0 is read again on each call.
int OscMsgSenderAdvanced::getDigiRedundancyMode()
{
    if (digiRedundancyMode.load() <= 0)
        digiRedundancyMode = readInt (ConnectionSettings::digiRedundancyMode, juce::String());
    return digiRedundancyMode.load();
}

bool OscMsgSenderAdvanced::setDigiRedundancyMode (int mode)
{
    digiRedundancyMode = mode;
    return store (ConnectionSettings::digiRedundancyMode, mode);
}

bool OscMsgSenderAdvanced::setDigiSyncDirection (int direction)
{
    digiSyncDirection = direction;
    return store (ConnectionSettings::digiSyncDirection, direction);
}

// Here only negative values mean not read yet, so 0 is cached like any other master.
int OscMsgSenderAdvanced::getDigiSyncMaster()
{
    if (digiSyncMaster.load() < 0)
        digiSyncMaster = readInt (ConnectionSettings::digiSyncMaster, ConnectionSettings::defaultDigiSyncMaster);
    return digiSyncMaster.load();
}

bool OscMsgSenderAdvanced::setDigiSyncMaster (int master)
{
    digiSyncMaster = master;
    return store (ConnectionSettings::digiSyncMaster, master);
}

int OscMsgSenderAdvanced::getDigiMappingMode()
{
    // For other templates the mode is fixed at 1, and the cached and stored modes stay untouched
    // for a later return to a DiGiCo template.
    if (! getOscTemplate().containsIgnoreCase ("DiGiCo"))
        return 1;

    // Unlike the other getters this does not create a missing key; it just takes 1.
    if (digiMappingMode.load() <= 0)
        digiMappingMode = getAppSettings()->getIntValue (ConnectionSettings::digiMappingMode, 1);

    const int mode = digiMappingMode.load();
    // Only 1 to 3 are valid. A stored 7 is replaced by 2 in both cache and settings, and 2 is
    // returned.
    if (mode < 1 || mode > 3)
        setDigiMappingMode (2);

    return digiMappingMode.load();
}

bool OscMsgSenderAdvanced::setDigiMappingMode (int mode)
{
    digiMappingMode = mode;
    return store (ConnectionSettings::digiMappingMode, mode);
}

juce::String OscMsgSenderAdvanced::getOscTemplate()
{
    auto cached = oscTemplate.get();
    if (cached.isEmpty())
    {
        cached = readText (ConnectionSettings::oscTemplate, ConnectionSettings::defaultOscTemplate);
        oscTemplate.set (cached);
    }
    return cached;
}

// Changing the template also affects getDigiMappingMode, which checks the template's name on each
// call.
bool OscMsgSenderAdvanced::setOscTemplate (const juce::String& templateName)
{
    oscTemplate.set (templateName);
    return store (ConnectionSettings::oscTemplate, templateName);
}

// Takes the values of getDigiRedundancyMode; a mode outside 0 to 2 gives an empty text.
juce::String getRedundancyModeText (int mode)
{
    switch (mode)
    {
        case 0: return "NO Redundancy";
        case 1: return "Console A active";
        case 2: return "Console B active";
        default: return {};
    }
}
