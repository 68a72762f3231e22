#pragma once

#include <juce_core/juce_core.h>

// Serial numbers (8 characters, the first two or three name the product), the device
// type that a serial stands for, and the hardware-address check of the factory tools.

// The application's own serial: "ZJEDITOR", or its first three characters + suffix.
juce::String getOwnSerial (const juce::String& suffix = {});

// The device-type code of a serial. An empty serial gives the last recognised type, when
// there is one; a serial that is not 8 characters long is replaced by the own serial.
int getDeviceTypeFromSerial (const juce::String& serial);

// 1 for the first-generation codes, 2 for the second, 0 for anything else.
int getDeviceGeneration (int deviceType);

// A MAC address written with hyphens that carries the maker's vendor prefix.
bool isValidMacAddress (const juce::String& text);

namespace SerialNumbers
{
    constexpr const char* ownSerial = "ZJEDITOR";

    // The maker's three-byte vendor prefix, as it begins a valid address.
    constexpr const char* vendorMacPrefix = "02-56-4E-";

    // The remembered device type (0: none yet). Tests save and restore it.
    int getRememberedDeviceType() noexcept;
    void setRememberedDeviceType (int deviceType) noexcept;
}
