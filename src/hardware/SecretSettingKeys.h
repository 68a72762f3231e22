#pragma once

#include <juce_core/juce_core.h>

// Which settings the status reports may publish to their subscribers (every client that asks
// for status updates).

// Whether a settings key names a secret: the log redaction's one list
// (SecretRedaction::isSecretKey: "PW", "Password", "UUID" or "credential", case ignored).
// Reports that publish settings leave such keys out.
bool isSecretSettingKey (const juce::String& key);

// Whether the "AppSettings" report publishes this key of the application settings: only the
// keys that the clients of a unit's status read there (the technician mode, the followed
// processor and mix of a control surface or application, the Dante names, the console link,
// the gain steps and mixing options, the control surface's "Pvrx" options), never a secret.
bool isPublishedAppSettingKey (const juce::String& key);
