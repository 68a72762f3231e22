#pragma once

#include <juce_core/juce_core.h>

// Serial numbers (8 characters, the first two or three name the product), the device
// type that a serial stands for, and the hardware-address check of the factory tools.

// The unit's own serial: "ZJEDITOR" in the application until setOwnSerial replaced it, or
// its first three characters + suffix.
juce::String getOwnSerial (const juce::String& suffix = {});

// Replaces the process-wide own serial when it differs (the factory assigns a unit's).
void setOwnSerial (const juce::String& serial);

// The device-type code of a serial. An empty serial gives the last recognised type, when
// there is one; a serial that is not 8 characters long is replaced by the own serial.
int getDeviceTypeFromSerial (const juce::String& serial);

// 1 for the first-generation codes, 2 for the second, 0 for anything else.
int getDeviceGeneration (int deviceType);

// A MAC address written with hyphens that carries the maker's vendor prefix; none is valid
// while no prefix is set.
bool isValidMacAddress (const juce::String& text);

// The maker's three-byte vendor prefix from the setting "MacVendorPrefix": three pairs of
// upper-case hexadecimal digits, each followed by "-" ("02-56-4E-"). Empty when the setting
// is missing or not of that form.
juce::String getMacVendorPrefix();

namespace SerialNumbers
{
    constexpr const char* ownSerial = "ZJEDITOR";

    // The setting of the maker's MAC vendor prefix; it has no built-in value.
    constexpr const char* macVendorPrefixKey = "MacVendorPrefix";

    // The remembered device type (0: none yet). Tests save and restore it.
    int getRememberedDeviceType() noexcept;
    void setRememberedDeviceType (int deviceType) noexcept;
}
