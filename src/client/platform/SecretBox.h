#pragma once

#include <juce_core/juce_core.h>

// Authenticated encryption of short secrets (libsodium's secretbox: XSalsa20 with a
// Poly1305 tag) under a per-user key. The key is 32 random bytes in a file of its own that
// only its owner may read; a sealed text opens only with that key and only unaltered.
namespace SecretBox
{
    // The sealed form "sb1:" + base64 (nonce + box); empty when no key could be had.
    // The key file is made on first use.
    juce::String seal (const juce::String& plainText, const juce::File& keyFile);

    // The plain text of a sealed form; false when the text is not one, the key is missing
    // or the box does not open with it.
    bool open (const juce::String& sealedText, const juce::File& keyFile, juce::String& plainText);

    // Whether the text has the sealed form's prefix.
    bool isSealedText (const juce::String& text);
}
