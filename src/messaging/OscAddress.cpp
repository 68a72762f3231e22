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

int OscAddress::hashOfJoined (std::initializer_list<juce::StringRef> parts) noexcept
{
    juce::uint32 hash = 0;

    for (auto& part : parts)
        for (auto t = part.text; ! t.isEmpty();)
            hash = 31u * hash + (juce::uint32) t.getAndAdvance();

    return (int) hash;
}
