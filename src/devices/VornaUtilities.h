#pragma once

#include <juce_core/juce_core.h>

// Colour conversions in double precision (the classic hexcone model): hue in degrees,
// saturation and value 0 to 1. rgbToHsv takes each component limited to 0 to 1.
void rgbToHsv (double red, double green, double blue, double& hue, double& saturation, double& value);
void hsvToRgb (double hue, double saturation, double value, double& red, double& green, double& blue);

// The value truncated to an integer, as lower-case hexadecimal without leading zeros.
juce::String floatToHexText (double value);

// The current and the peak working-set size of this process, in bytes (0 when unknown).
juce::uint64 getProcessWorkingSetSize();
juce::uint64 getProcessPeakWorkingSetSize();
