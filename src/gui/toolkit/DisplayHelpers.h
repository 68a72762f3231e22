#pragma once

#include <juce_graphics/juce_graphics.h>

// Small display functions that several screens share: names fitted into narrow places,
// texts cut for the front panel's small displays, the palette index of a channel colour
// and points on the stage's circles.

// The name shortened, one measure at a time while it is still wider than maxWidth in the
// font: the stereo side suffix and long words first, then blanks, punctuation, lower-case
// and upper-case vowels. The first character always stays; the result may still be too wide.
juce::String abbreviateNameToWidth (const juce::String& name, const juce::Font& font, float maxWidth);

// The text cut, character by character, into lines of at most 36 units of the fixed-width
// display face sized so that "J" is 5 units wide (7 characters); blanks at a line start and
// a double blank, which ends a line, are dropped.
juce::StringArray wrapTextToDisplayLines (const juce::String& text);

// The first index 0 to 127 whose default channel colour equals the colour, else -1.
int findIndexedChannelColour (juce::Colour colour);

// The point at the angle (radians, 0 up, clockwise on screen) on the circle.
juce::Point<float> getPointOnCircle (juce::Point<int> centre, float radius, double angle);

// The display face of wrapTextToDisplayLines at height 1 (the fixed-width typeface).
juce::Font getFixedDisplayFont();
