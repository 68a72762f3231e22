#pragma once

#include <juce_core/juce_core.h>

// The numbered access levels 0 to 1000: an in-memory table of level passwords ("PW-" +
// level, an empty value being a present entry that needs no password) and a whitelist of
// devices that once gave a valid password ("AllowDevice-" + device: the level reached,
// "AllowDevicePW-" + device: the password given). Callers name a device by its client
// identifier together with its source address, so that a whitelist entry never passes to
// another computer that claims the same identifier.
namespace AccessRights
{
    constexpr int topLevel = 1000;
    constexpr const char* levelKeyPrefix = "PW-";
    constexpr const char* allowDevicePrefix = "AllowDevice-";
    constexpr const char* allowDevicePasswordPrefix = "AllowDevicePW-";

    // The application setting that holds the installation's top-level password, hashed.
    // A value found in the clear there is hashed and written back on first use.
    constexpr const char* topLevelPasswordSetting = "TopLevelPassword";

    juce::String levelKey (int level);

    // The device identifier of a client: its key and its source address.
    juce::String deviceIdentifier (const juce::String& clientKey, const juce::String& sourceAddress);
}

// Evaluates a password for a device asking for requestedLevel against the table. On
// return requestedLevel holds the granted mode and limit the highest level the device may
// use; true when the device is accepted. The installation's top-level password (when one
// is configured) reaches every level; without one, no level-1000 entry exists and a table
// without passwords counts its lowest password level as 1000.
bool checkAccessRights (const juce::String& password, const juce::String& deviceIdentifier, int clientVersion,
                        juce::PropertySet& accessLevels, int& requestedLevel, int& limit);
