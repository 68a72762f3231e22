#pragma once

#include <juce_graphics/juce_graphics.h>

// The default colour of a channel index: 0 to 15 the brand purple with its hue turned by
// index / 17; 16 to 55 blue with its hue turned by (index - 16) / 41; from 56 on grey
// levels that repeat every 8 indices (brightness = fractional part of index / 8).
juce::Colour getIndexedChannelColour (int index);
