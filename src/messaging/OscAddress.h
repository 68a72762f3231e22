#pragma once

#include "RecycledAllocation.h"

#include <juce_core/juce_core.h>

#include <initializer_list>

// An OSC address text with its 32-bit string hash, computed once. Handlers compare a
// received address with the table's constants by hash first, the text only after equal
// hashes, so that a colliding address can never act as a table command. One is made on the
// heap for every received message, so freed ones are reused.
class OscAddress : public RecycledAllocation<OscAddress>
{
public:
    OscAddress() = default;
    OscAddress (const juce::String& addressText);
    OscAddress (const char* addressText);

    const juce::String& getText() const noexcept { return text; }
    int getHash() const noexcept { return hash; }

    bool operator== (const OscAddress& other) const noexcept
    {
        return hash == other.hash && text == other.text;
    }

    bool operator!= (const OscAddress& other) const noexcept { return ! operator== (other); }

    // h = 31 h + code point over the text, wrapping at 32 bits, read as signed.
    static int hashOf (const juce::String& text) noexcept;

    // hashOf the parts' concatenation, without building it.
    static int hashOfJoined (std::initializer_list<juce::StringRef> parts) noexcept;

    // The same with this address's text as the first part, whose hash is known already.
    int hashJoinedWith (std::initializer_list<juce::StringRef> furtherParts) const noexcept;

private:
    juce::String text;
    int hash = 0;
};
