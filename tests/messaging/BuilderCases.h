#pragma once

#include "messaging/OscMessageText.h"

#include <juce_core/juce_core.h>

#include <vector>

// One row of a builder table: the built message and what it must be on the wire.
// values is the message's text form after the address, e.g. "f: -6; b: true;".
struct BuilderCase
{
    oscpkt::Message message;
    const char* address;
    const char* typeTags;
    const char* values;
};

inline juce::String argumentText (const oscpkt::Message& m)
{
    return oscMessageToString (m).substring ((int) m.addressPattern().size()).trim();
}

inline void expectBuilderCases (juce::UnitTest& test, const std::vector<BuilderCase>& cases)
{
    for (auto& c : cases)
    {
        const juce::String address (c.address);
        const juce::String context = "for " + address + " " + juce::String (c.values);

        test.expect (c.message.isOk(), context);
        test.expectEquals (juce::String (c.message.addressPattern()), address, context);
        test.expectEquals (juce::String (c.message.typeTags()), juce::String (c.typeTags), context);
        test.expectEquals (argumentText (c.message), juce::String (c.values), context);
    }
}
