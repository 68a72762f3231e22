/*
 * Turns an index into a colour text by choosing one of three ranges, working out a hue or a
 * brightness, and formatting the three components. The default group colours are picked from the
 * same sequence.
 */
#include "ChannelColours.h"

#include "devices/VornaUtilities.h"

#include <cmath>

namespace
{
    double fractionalPart (double x) { return x - std::floor (x); }

    juce::String componentText (double component)
    {
        return floatToHexText (std::round (component * 255.0)).paddedLeft ('0', 2);
    }

    juce::String colourText (double red, double green, double blue)
    {
        return ("ff" + componentText (red) + componentText (green) + componentText (blue)).toLowerCase();
    }
}

juce::String getChannelColourByIndex (int index)
{
    double red = 0.0, green = 0.0, blue = 0.0;

    if (index >= 56)
    {
        // Brightness repeats every 8 indices: 56 gives 0.0 (black), 57 gives 0.125 and so
        // component 32, hexadecimal 20.
        const auto brightness = fractionalPart (index / 8.0);
        return colourText (brightness, brightness, brightness);
    }

    if (index >= 16)
    {
        const auto hue = fractionalPart ((index - 16) / 41.0 + 240.0 / 360.0) * 360.0;
        hsvToRgb (hue, 1.0, 1.0, red, green, blue);
        return colourText (red, green, blue);
    }

    double hue = 0.0, saturation = 0.0, value = 0.0;
    rgbToHsv (0x70 / 255.0, 0x24 / 255.0, 0x82 / 255.0, hue, saturation, value);
    // Index 0 leaves the purple's own hue; each further index adds 1/17 of a turn.
    hsvToRgb (fractionalPart (index / 17.0 + hue / 360.0) * 360.0, saturation, value, red, green, blue);
    return colourText (red, green, blue);
}

juce::String getDefaultChannelColour (int n)
{
    // Groups 1 to 4 take indices 0, 2, 4, 6; from group 5 on the odd ones follow: 9, 11, 13.
    return getChannelColourByIndex (2 * (n - 1) + (n > 4 ? 1 : 0));
}
