/*
 * Masks secret values in XML: a name test picks them, a recursive walk overwrites them, and
 * toRedactedDocument runs that walk on a deep copy.
 */
#include "SecretRedaction.h"

namespace SecretRedaction
{
    bool isSecretKey (const juce::String& key)
    {
        return key.containsIgnoreCase ("PW") || key.containsIgnoreCase ("Password") || key.containsIgnoreCase ("UUID")
            || key.containsIgnoreCase ("credential");
    }

    void redact (juce::XmlElement& element)
    {
        // In a settings entry the secret's name is itself a value: name "UUID" with val "12ab"
        // keeps its name and gets val "***".
        const bool secretEntry = element.hasAttribute ("val") && isSecretKey (element.getStringAttribute ("name"));

        for (int i = 0; i < element.getNumAttributes(); ++i)
        {
            const auto name = element.getAttributeName (i);
            // Overwriting an existing attribute adds none, so the index loop stays valid.
            if (isSecretKey (name) || (secretEntry && name == "val"))
                element.setAttribute (name, redactedValue);
        }

        for (auto* child : element.getChildIterator())
            if (! child->isTextElement())
                redact (*child);
    }

    juce::String toRedactedDocument (const juce::XmlElement& element)
    {
        juce::XmlElement copy (element);
        redact (copy);
        return copy.toString();
    }
}
