#pragma once

#include <juce_core/juce_core.h>

// The default colours of channels and groups as colour texts, "ff" followed by red, green
// and blue in lower-case hexadecimal: indices 0 to 15 turn the purple ff702482 in hue,
// 16 to 55 turn pure blue, and 56 and above are greys.
juce::String getChannelColourByIndex (int index);

// The default colour of group number n (1-based).
juce::String getDefaultChannelColour (int n);
