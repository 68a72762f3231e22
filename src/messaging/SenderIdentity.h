#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

// The identity of an application instance: a random 128-bit identifier kept under the
// setting "UUID", and the identity text derived from it that outgoing messages carry
// (its last 4 hex digits, or "Vq-" + its last 29 digits when "ShortUUID" is false).
// The sender owns one and forwards its identity operations to it.
class SenderIdentity
{
public:
    SenderIdentity() = default;

    // Makes and stores a new identifier; returns whether saving the settings succeeded.
    bool createUuid();

    // Recomputes the identity text from the identifier.
    void applyUuidForm();

    // The identity text, loading or creating the identifier when needed.
    juce::String getUuid();

    // The same text as bytes, the form a message carries; made once for each identity text,
    // so that a message takes it without converting it again.
    std::shared_ptr<const std::string> getUuidBytes();

    // "VORNAapp 5.6.12 (mode) [build date ]UID:" + identity.
    juce::String getVersionText (int technicianMode);

    // The identifier's 32-digit text; empty before the first one is made.
    juce::String getIdentifierText() const;

private:
    void makeRandomIdentifier();
    void setIdentityText (const juce::String& text);

    juce::CriticalSection lock;
    std::unique_ptr<juce::Uuid> identifier;
    juce::String identityText;
    std::shared_ptr<const std::string> identityBytes; // set while the identity text is usable

    JUCE_DECLARE_NON_COPYABLE (SenderIdentity)
};
