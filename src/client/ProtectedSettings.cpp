/*
 * Keeps chosen settings sealed in the properties file and hands them out as plain text. Reading
 * also converts: a value found unsealed is passed to the writing side, which seals it in place.
 * Both directions use the same key file in the application-data folder.
 */
#include "ProtectedSettings.h"

#include "messaging/DataFolders.h"
#include "messaging/VornaLog.h"
#include "platform/SecretBox.h"

namespace ProtectedSettings
{
    juce::File getKeyFile()
    {
        return getAppDataFolder().getChildFile (keyFileName);
    }

    juce::String read (juce::PropertiesFile& settings, const juce::String& key, const juce::String& defaultText)
    {
        // A missing setting gives the default, but one stored as empty gives an empty text, so a
        // deliberately cleared value stays cleared.
        if (! settings.containsKey (key))
            return defaultText;

        const auto stored = settings.getValue (key);

        if (stored.isEmpty())
            return {};

        if (! SecretBox::isSealedText (stored))
        {
            const auto typed = stored;
            write (settings, key, typed);
            return typed;
        }

        juce::String plain;
        if (SecretBox::open (stored, getKeyFile(), plain))
            return plain;

        VornaLog::write ("WARNING: The stored setting " + key + " could not be opened with this user's key.");
        return defaultText;
    }

    bool write (juce::PropertiesFile& settings, const juce::String& key, const juce::String& text)
    {
        if (text.isEmpty())
        {
            settings.setValue (key, juce::String());
            return true;
        }

        const auto stored = settings.getValue (key);
        juce::String current;

        // The stored text is opened for the comparison because sealing the same text twice gives
        // different results, each with its own random nonce.
        if (SecretBox::isSealedText (stored) && SecretBox::open (stored, getKeyFile(), current) && current == text)
            return true;

        const auto sealed = SecretBox::seal (text, getKeyFile());
        if (sealed.isEmpty())
        {
            // Never fall back to the clear text: the setting is emptied instead.
            VornaLog::write ("WARNING: The setting " + key + " could not be sealed and is not stored.");
            settings.setValue (key, juce::String());
            return false;
        }

        settings.setValue (key, sealed);
        return true;
    }
}
