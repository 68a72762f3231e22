/*
 * Fills a threshold from its XML element through three helpers that assign only when the attribute
 * exists, so loading into a fresh object keeps the defaults and loading into a used one merges.
 */
#include "LevelWarningThreshold.h"

namespace
{
    void readText (const juce::XmlElement& e, const char* name, juce::String& field)
    {
        if (e.hasAttribute (name))
            field = e.getStringAttribute (name);
    }

    void readFloat (const juce::XmlElement& e, const char* name, float& field)
    {
        if (e.hasAttribute (name))
            field = (float) e.getDoubleAttribute (name);
    }

    void readFlag (const juce::XmlElement& e, const char* name, bool& field)
    {
        // Flags are read as integers: "1" sets one, while the word "true" reads as 0 and clears
        // it.
        if (e.hasAttribute (name))
            field = e.getIntAttribute (name) != 0;
    }
}

void LevelWarningThreshold::loadFromXml (const juce::XmlElement& e)
{
    readText (e, "Name", Name);
    readText (e, "Unit", Unit);
    readText (e, "Key", Key);
    readText (e, "Seriousness", Seriousness);
    readFloat (e, "LevelWarndB", LevelWarndB);
    readFlag (e, "WasConfirmed", WasConfirmed);
    readFlag (e, "WasTriggered", WasTriggered);
    readFlag (e, "IsTriggered", IsTriggered);
    readText (e, "WarningMessage", WarningMessage);
    readFlag (e, "TriggerOnceOnly", TriggerOnceOnly);
    readFloat (e, "Timeout", Timeout);
}
