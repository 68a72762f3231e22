/*
 * Pairs an address text with its hash, and hashes joined texts without building them by carrying
 * one running value through the parts.
 */
#include "OscAddress.h"

OscAddress::OscAddress (const juce::String& addressText)
    : text (addressText), hash (hashOf (addressText))
{
}

OscAddress::OscAddress (const char* addressText)
    : OscAddress (juce::String (juce::CharPointer_UTF8 (addressText)))
{
}

int OscAddress::hashOf (const juce::String& s) noexcept
{
    return s.hashCode();
}

namespace
{
    // The string hash goes on from the hash of what came before.
    int continueHash (juce::uint32 hash, std::initializer_list<juce::StringRef> parts) noexcept
    {
        // Must agree with the framework's hashCode: ab gives 31 * 97 + 98 = 3105, whether it comes
        // as one part or two.
        for (auto& part : parts)
            for (auto t = part.text; ! t.isEmpty();)
                hash = 31u * hash + (juce::uint32) t.getAndAdvance();

        return (int) hash;
    }
}

int OscAddress::hashOfJoined (std::initializer_list<juce::StringRef> parts) noexcept
{
    return continueHash (0, parts);
}

int OscAddress::hashJoinedWith (std::initializer_list<juce::StringRef> furtherParts) const noexcept
{
    return continueHash ((juce::uint32) hash, furtherParts);
}
