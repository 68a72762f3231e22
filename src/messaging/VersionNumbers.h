#pragma once

#include <juce_core/juce_core.h>

// The program's build flavour and version, and the conversions between version texts
// ("major.minor.patch") and version numbers (major * 10000 + minor * 100 + patch).
namespace VornaVersion
{
    constexpr const char* buildFlavourName = "VORNAapp";
    constexpr const char* versionText = "5.6.12";
    constexpr int versionNumber = 50612;
}

// True in the control application; code that tests it takes its application branch.
bool isApp();

// -1 for a text of fewer than two dot-separated parts; a missing third part counts 0.
int versionStringToNumber (const juce::String& text);

// The sum of part_i * 100^(n-1-i) over the n parts: "5.6" gives 506, an empty text 0.
int parseVersionNumber (const juce::String& text);

// The number written in the text, as "major.minor.patch".
juce::String formatVersionNumber (const juce::String& numberText);

// Whether the application's own version text holds only digits and dots.
bool isReleaseVersion();

// The latest device-OS version named by the online update information.
void setLatestJqzVersion (const juce::String& version);
juce::String getLatestJqzVersion();
