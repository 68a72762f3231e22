#pragma once

#include <juce_core/juce_core.h>

// Salted password hashes of the system's standard password-hashing function (yescrypt
// through the C library's crypt), and a comparison whose time does not depend on where
// two texts differ.
namespace PasswordHashing
{
    // A new salted hash of the password; empty when the system cannot make one.
    juce::String hash (const juce::String& password);

    // Whether the password gives the stored hash again.
    bool verify (const juce::String& password, const juce::String& storedHash);

    // Whether the two texts are equal, compared over their whole length.
    bool constantTimeEquals (const juce::String& a, const juce::String& b);
}
