#pragma once

#include "messaging/AppSettings.h"
#include "messaging/SerialNumbers.h"

// The MAC vendor prefix has no built-in value: tests set the setting for a scope (the
// locally administered prefix of the tests by default) and restore what was there.
struct ScopedMacVendorPrefix
{
    static constexpr const char* testPrefix = "02-56-4E-";

    explicit ScopedMacVendorPrefix (const juce::String& prefix = testPrefix)
        : hadValue (getAppSettings()->containsKey (SerialNumbers::macVendorPrefixKey)),
          saved (getAppSettings()->getValue (SerialNumbers::macVendorPrefixKey))
    {
        set (prefix);
    }

    ~ScopedMacVendorPrefix()
    {
        if (hadValue)
            getAppSettings()->setValue (SerialNumbers::macVendorPrefixKey, saved);
        else
            getAppSettings()->removeValue (SerialNumbers::macVendorPrefixKey);
    }

    static void set (const juce::String& prefix)
    {
        getAppSettings()->setValue (SerialNumbers::macVendorPrefixKey, prefix);
    }

    const bool hadValue;
    const juce::String saved;
};
