#pragma once

#include <juce_core/juce_core.h>

// The datagram form of "/VORNAapp/user/UserInfo": one OSC message whose only argument is
// an XML document on one line with its declaration, zlib-compressed (level 9) as a whole
// when the sender compresses.
namespace UserInfoDatagrams
{
    constexpr const char* address = "/VORNAapp/user/UserInfo";
    constexpr int channelsPerSegment = 8;
    constexpr int compressionLevel = 9;

    juce::String toText (const juce::XmlElement& document);

    // The datagram's bytes; empty when the message cannot be encoded.
    juce::MemoryBlock encode (const juce::XmlElement& document, bool compress);
}
