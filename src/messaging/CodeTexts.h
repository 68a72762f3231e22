#pragma once

#include <juce_core/juce_core.h>

// The texts that screens, logs and reports show for the system's codes. Each function is
// pure and gives a fresh text; unknown codes get the fallback of their table.

// Unit status codes 0 to 18; others give "Unknown Error: " + code.
juce::String getStatusCodeText (int code);

// The short word of a device type (file names, log texts); "CINVALD" when unknown.
juce::String getDeviceTypeWord (int deviceType);

// The display name of a device type; plus selects "VORNA:tirne+" for 5000.
juce::String getDeviceTypeName (int deviceType, bool plus = false);

// The user mode's name, long ("Personal") or short ("PMM"); the number when unknown.
juce::String technicianModeToString (int mode, bool longForm);

juce::String getClockSourceName (int index, int deviceType);

// The first index 0 to 8 whose name matches ignoring case; 255 when none.
int getClockSourceIndex (const juce::String& name, int deviceType);

// A rate in Hz, or a negative status code of the clock.
juce::String getClockRateText (float rate);

juce::String getMappingModeName (int mode);

// Where a preset came from; withBrackets gives " (" + name + ")" for a non-empty name.
juce::String getPresetSourceName (int source, bool withBrackets);

// This computer's host name, kept short enough for the top bar and log lines.
juce::String getShortComputerName();

// The rule of getShortComputerName applied to a given host name.
juce::String shortenComputerName (const juce::String& hostName);

namespace CodeTexts
{
    // The maker's help page on VLANs, named in the text of status code 6.
    constexpr const char* vlanHelpPage = "https://help.vorna.example/vlan";
}
