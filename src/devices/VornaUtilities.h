#pragma once

#include <juce_core/juce_core.h>

// Colour conversions in double precision: hue in degrees, saturation and value 0 to 1.
void rgbToHsv (double red, double green, double blue, double& hue, double& saturation, double& value);
void hsvToRgb (double hue, double saturation, double value, double& red, double& green, double& blue);

// The value truncated to an integer, as lower-case hexadecimal without leading zeros.
juce::String floatToHexText (double value);
