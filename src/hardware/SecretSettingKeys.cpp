#include "SecretSettingKeys.h"

bool isSecretSettingKey (const juce::String& key)
{
    return key.containsIgnoreCase ("PW") || key.containsIgnoreCase ("Password");
}
