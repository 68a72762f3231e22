#pragma once

#include "messaging/AppSettings.h"

#include <juce_core/juce_core.h>

// Keeps application settings for a scope: at its end each key gets back the value it had, or is
// removed again when it was absent. With clearNow the keys start the scope absent.
class ScopedAppSettings
{
public:
    explicit ScopedAppSettings (juce::StringArray k, bool clearNow = false) : keys (std::move (k))
    {
        for (auto& key : keys)
        {
            had.add (getAppSettings()->containsKey (key));
            old.add (getAppSettings()->getValue (key));

            if (clearNow)
                getAppSettings()->removeValue (key);
        }
    }

    ~ScopedAppSettings()
    {
        for (int i = 0; i < keys.size(); ++i)
        {
            if (had[i])
                getAppSettings()->setValue (keys[i], old[i]);
            else
                getAppSettings()->removeValue (keys[i]);
        }

        getAppSettings()->saveIfNeeded();
    }

    ScopedAppSettings (const ScopedAppSettings&) = delete;
    ScopedAppSettings& operator= (const ScopedAppSettings&) = delete;

private:
    juce::StringArray keys, old;
    juce::Array<bool> had;
};

// One setting for a scope: given a value it is set (a void value removes it), else only kept.
class ScopedAppSetting : private ScopedAppSettings
{
public:
    explicit ScopedAppSetting (const juce::String& key) : ScopedAppSettings (juce::StringArray (key)) {}

    ScopedAppSetting (const juce::String& key, const juce::var& value) : ScopedAppSettings (juce::StringArray (key))
    {
        if (value.isVoid())
            getAppSettings()->removeValue (key);
        else
            getAppSettings()->setValue (key, value);
    }
};
