#pragma once

#include <juce_core/juce_core.h>

// Whether a settings key names a secret (a password or the like): "PW", "QuaselTargetPW"
// and every key containing "PW" or "Password", case ignored. Status reports that publish
// settings to subscribers leave such keys out.
bool isSecretSettingKey (const juce::String& key);
