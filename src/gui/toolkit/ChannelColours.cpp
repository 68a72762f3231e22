/*
 * Works out a channel's default colour from its index alone, by turning the hue of a base colour
 * or, for high indices, by stepping through greys.
 */
#include "ChannelColours.h"

#include <cmath>

namespace
{
    const juce::Colour firstChannelColour (0xff702482); // the brand purple
    const juce::Colour pureBlue (0xff0000ff);

    float fraction (float x)
    {
        return x - std::floor (x);
    }

    juce::Colour withHueTurned (juce::Colour base, float turn)
    {
        if (turn == 0.0f)
            return base;

        return juce::Colour (fraction (base.getHue() + turn), base.getSaturation(), base.getBrightness(), 1.0f);
    }
}

juce::Colour getIndexedChannelColour (int index)
{
    if (index < 16)
        return withHueTurned (firstChannelColour, (float) index / 17.0f);

    if (index < 56)
        return withHueTurned (pureBlue, (float) (index - 16) / 41.0f);

    // Index 56 gives 7.0, whose fraction 0 is black; 57 gives 0.125.
    return juce::Colour (0.0f, 0.0f, fraction ((float) index / 8.0f), 1.0f);
}
