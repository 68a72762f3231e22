#pragma once

#include <juce_core/juce_core.h>

// One headphone-level warning of a unit: the level that triggers it, the monitored value
// ("possiblePeakdBV", "possiblePeakdB", "currentdBV" or "currentdB"), and how the warning
// is shown and repeated. Stored as a "Threshold" element of the unit's "Thresholds".
struct LevelWarningThreshold
{
    float LevelWarndB = 0.0f;
    bool WasConfirmed = false;
    bool WasTriggered = false;
    bool IsTriggered = false;
    bool TriggerOnceOnly = false;
    float Timeout = 10.0f;
    juce::String Seriousness { "Default" };
    juce::String Key;
    juce::String Name;
    juce::String Unit { "dBV" };
    juce::String WarningMessage;

    // Reads the attributes present in the element; a missing one leaves its field alone.
    void loadFromXml (const juce::XmlElement& element);
};
