/*
 * Keeps the unit's own serial, maps serial prefixes to device-type codes and checks MAC addresses
 * against a configured prefix. Two pieces of process-wide state work together: the assigned serial
 * behind a spin lock, and the type last recognised, held in an atomic. Assigning another serial
 * clears the remembered type, so the next lookup derives it afresh.
 */
#include "SerialNumbers.h"

#include "AppSettings.h"
#include "VornaLog.h"

#include <atomic>

namespace
{
    std::atomic<int> rememberedDeviceType { 0 };

    juce::SpinLock ownSerialLock;
    // Empty means that the built-in serial is in force.
    juce::String assignedSerial;

    struct SerialPrefix
    {
        const char* prefix;
        int deviceType;
    };

    // Tested in this order; the first match wins.
    constexpr SerialPrefix serialPrefixes[] = {
        { "ZS", 400 },   { "ZG", 1000 }, { "ZX", 2000 }, { "ZWA", 3000 },
        { "ZWB", 4000 }, { "ZT", 5000 }, { "ZJ", 200 },  { "ZY", 6000 },
    };

    int unknownSerial (const juce::String& serial)
    {
        VornaLog::write ("ERROR: Unknown DeviceType for Serial " + serial);
        return 0;
    }
}

juce::String getOwnSerial (const juce::String& suffix)
{
    juce::String own;
    {
        const juce::SpinLock::ScopedLockType sl (ownSerialLock);
        own = assignedSerial;
    }

    if (own.isEmpty())
        own = SerialNumbers::ownSerial;

    // With the built-in "ZJEDITOR", the suffix "12345" gives "ZJE12345".
    return suffix.isEmpty() ? own : own.substring (0, 3) + suffix;
}

void setOwnSerial (const juce::String& serial)
{
    {
        const juce::SpinLock::ScopedLockType sl (ownSerialLock);
        // Both forms of "no change" leave early, which also keeps the remembered type.
        if (serial == assignedSerial || (assignedSerial.isEmpty() && serial == SerialNumbers::ownSerial))
            return;

        assignedSerial = serial == SerialNumbers::ownSerial ? juce::String() : serial;
    }

    // The type is learnt again from the new serial.
    rememberedDeviceType.store (0);
}

int getDeviceTypeFromSerial (const juce::String& serialText)
{
    const int remembered = rememberedDeviceType.load();
    if (remembered != 0 && serialText.isEmpty())
        return remembered;

    auto serial = serialText;
    // A text of the wrong length is not an error as long as the own serial has 8 characters:
    // "ZX12" is looked up as "ZJEDITOR" by default and gives 200, not 2000.
    if (serial.length() != 8)
    {
        serial = getOwnSerial();
        if (serial.length() != 8)
            return unknownSerial (serialText);
    }

    for (auto& p : serialPrefixes)
    {
        if (serial.startsWith (p.prefix))
        {
            // Each match is remembered, also for a serial that is not the unit's own, and later
            // answers calls with an empty text.
            rememberedDeviceType.store (p.deviceType);
            return p.deviceType;
        }
    }

    // An 8-character serial with an unlisted prefix takes the remembered type without a log line;
    // with none remembered it is logged and gives 0.
    return remembered != 0 ? remembered : unknownSerial (serial);
}

int getDeviceGeneration (int deviceType)
{
    switch (deviceType)
    {
        // Type 0, the result for an unknown serial, belongs to generation 1 here, not to the 0 of
        // the default case.
        case 0: case 10: case 50: case 100: case 400: case 1000:
            return 1;
        case 200: case 2000: case 3000: case 4000: case 5000: case 6000:
            return 2;
        default:
            return 0;
    }
}

juce::String getMacVendorPrefix()
{
    const auto prefix = getAppSettings()->getValue (SerialNumbers::macVendorPrefixKey);
    if (prefix.length() != 9)
        return {};

    for (int i = 0; i < 9; ++i)
    {
        const auto c = prefix[i];
        // Positions 2, 5 and 8 must be hyphens and the other six upper-case hexadecimal digits, so
        // "02-56-4e-" is refused.
        const bool wanted = i % 3 == 2 ? c == '-' : juce::String ("0123456789ABCDEF").containsChar (c);
        if (! wanted)
            return {};
    }

    return prefix;
}

bool isValidMacAddress (const juce::String& text)
{
    const auto prefix = getMacVendorPrefix();
    // Other characters are dropped before the length is taken, so "02-56-4E-11-22-33" passes with
    // a space after it too. The prefix comparison is case-sensitive.
    const auto kept = text.retainCharacters ("0123456789abcdefABCDEF-");
    return prefix.isNotEmpty() && kept.length() == 17 && kept.startsWith (prefix);
}

int SerialNumbers::getRememberedDeviceType() noexcept
{
    return rememberedDeviceType.load();
}

void SerialNumbers::setRememberedDeviceType (int deviceType) noexcept
{
    rememberedDeviceType.store (deviceType);
}
