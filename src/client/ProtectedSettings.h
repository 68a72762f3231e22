#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Secrets among the application settings (the access password "PW", and later the console
// link's target password) are stored sealed with the user's own key, never as typed: the
// key lies in "VORNAapp.key" of the application-data folder, readable by its owner only,
// so neither "VORNAapp.ppf" nor its backup copy gives the secret away.
namespace ProtectedSettings
{
    constexpr const char* keyFileName = "VORNAapp.key";

    juce::File getKeyFile();

    // The text as typed. A text stored in the clear (by an older version) is returned and
    // rewritten sealed; a sealed text that does not open gives the default, with a warning.
    juce::String read (juce::PropertiesFile& settings, const juce::String& key, const juce::String& defaultText = {});

    // Stores the text sealed (an empty text as empty); nothing is written when the stored
    // text already opens to it. False when the text could not be sealed (nothing stored).
    bool write (juce::PropertiesFile& settings, const juce::String& key, const juce::String& text);
}
