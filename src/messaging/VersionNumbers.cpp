/*
 * Converts between version texts and numbers that give each lower part two decimal digits, and
 * keeps one latest device version for the whole process. Both parsers split at the dots, read each
 * part by its leading digits and clamp to the int range instead of overflowing. The stored version
 * sits behind one lock that setter and getter share.
 */
#include "VersionNumbers.h"

#include <limits>

namespace
{
    // A part counts from its leading digits, after blanks and an optional sign.
    int readVersionPart (const juce::String& part)
    {
        const auto trimmed = part.trimStart();
        return trimmed.startsWithChar ('+') ? trimmed.substring (1).getIntValue() : trimmed.getIntValue();
    }

    // Version texts come from the network: the arithmetic is done in 64 bits and held to the
    // int range.
    int heldToIntRange (juce::int64 value)
    {
        return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(), value);
    }

    juce::StringArray splitVersion (const juce::String& text)
    {
        return juce::StringArray::fromTokens (text, ".", "");
    }

    struct LatestJqzVersion
    {
        juce::CriticalSection lock;
        juce::String version;
    };

    LatestJqzVersion& getLatestJqz()
    {
        // Built on first use, so even a caller during static initialisation finds the lock
        // constructed.
        static LatestJqzVersion latest;
        return latest;
    }
}

bool isApp()
{
    static const bool app = juce::String (VornaVersion::buildFlavourName) == "VORNAapp";
    return app;
}

int versionStringToNumber (const juce::String& text)
{
    const auto parts = splitVersion (text);
    if (parts.size() < 2)
        return -1;

    // With two parts, parts[2] is an empty string and reads as 0: "5.6" gives 50600, where
    // parseVersionNumber gives 506.
    return heldToIntRange ((juce::int64) readVersionPart (parts[0]) * 10000 + (juce::int64) readVersionPart (parts[1]) * 100
                           + readVersionPart (parts[2]));
}

int parseVersionNumber (const juce::String& text)
{
    if (text.isEmpty())
        return 0;

    int number = 0;
    // "5.6.12" runs through 5, 506 and 50612; clamping at each step keeps the 64-bit product in
    // range however many parts come.
    for (auto& part : splitVersion (text))
        number = heldToIntRange ((juce::int64) number * 100 + readVersionPart (part));

    return number;
}

juce::String formatVersionNumber (const juce::String& numberText)
{
    const int v = numberText.trimStart().getIntValue();
    return juce::String (v / 10000) + "." + juce::String ((v % 10000) / 100) + "." + juce::String (v % 100);
}

bool isReleaseVersion()
{
    return juce::String (VornaVersion::versionText).containsOnly ("0123456789.");
}

void setLatestJqzVersion (const juce::String& version)
{
    auto& latest = getLatestJqz();
    const juce::ScopedLock sl (latest.lock);
    latest.version = version;
}

juce::String getLatestJqzVersion()
{
    auto& latest = getLatestJqz();
    const juce::ScopedLock sl (latest.lock);
    return latest.version;
}
