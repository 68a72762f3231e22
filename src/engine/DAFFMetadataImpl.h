#pragma once

#include <juce_core/juce_core.h>

// One set of metadata: named values, read as text. The reader hands out empty sets, since
// it keeps a data set's metadata block without interpreting it.
class DAFFMetadataImpl
{
public:
    bool isEmpty() const noexcept { return values.size() == 0; }
    bool hasKey (const juce::String& key) const { return values.containsKey (key); }
    juce::String getKeyString (const juce::String& key) const { return values.getValue (key, {}); }
    juce::StringArray getKeys() const { return values.getAllKeys(); }

    void setKeyString (const juce::String& key, const juce::String& value) { values.set (key, value); }

private:
    juce::StringPairArray values { false };
};
