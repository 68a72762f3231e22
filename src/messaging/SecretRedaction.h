#pragma once

#include <juce_core/juce_core.h>

// Trees and settings written to the log or published to status subscribers must not carry
// secrets: a key or attribute whose name holds "PW", "Password", "UUID" or "credential"
// (case ignored) keeps its name and loses its value. This is the one list of secret keys.
// Settings lists are elements with a "name" and a "val" attribute; other elements carry the
// secret in an attribute of that name.
namespace SecretRedaction
{
    constexpr const char* redactedValue = "***";

    bool isSecretKey (const juce::String& key);

    // Redacts a copy of the element (and all its children) in place.
    void redact (juce::XmlElement& element);

    // The element as an XML document, redacted; the element itself is left as it is.
    juce::String toRedactedDocument (const juce::XmlElement& element);
}
