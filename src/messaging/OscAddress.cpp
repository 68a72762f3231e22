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
