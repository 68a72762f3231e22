#pragma once

#include <juce_core/juce_core.h>

// The operations that screens still being built were asked for, by name ("PresetScreen::
// takeSnapshot"), in order, for the whole process. A screen that does its work for real
// stops noting it here.
namespace ScreenCalls
{
    void note (const juce::String& operation);
    juce::StringArray get();
    int count (const juce::String& operation);
    void clear();
}
