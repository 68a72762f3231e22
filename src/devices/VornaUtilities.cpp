/*
 * Converts colours between RGB and HSV, formats numbers as hexadecimal and reports the process's
 * memory use.
 */
#include "VornaUtilities.h"

#include "messaging/platform/ProcessMemory.h"

void rgbToHsv (double r, double g, double b, double& h, double& s, double& v)
{
    r = juce::jlimit (0.0, 1.0, r);
    g = juce::jlimit (0.0, 1.0, g);
    b = juce::jlimit (0.0, 1.0, b);

    const double maxC = juce::jmax (r, g, b);
    const double chroma = maxC - juce::jmin (r, g, b);
    v = maxC;

    // Greys have no hue, and leaving here also keeps black from dividing by zero below.
    if (chroma < 0.00001)
    {
        h = 0.0;
        s = 0.0;
        return;
    }

    s = chroma / maxC;

    if (maxC == r)
        h = (g - b) / chroma;
    else if (maxC == g)
        h = 2.0 + (b - r) / chroma;
    else
        h = 4.0 + (r - g) / chroma;

    // Turns sectors into degrees. Red 1, green 0, blue 0.5 gives -0.5, so -30, which wraps to 330.
    h *= 60.0;
    if (h < 0.0)
        h += 360.0;
}

void hsvToRgb (double h, double s, double v, double& r, double& g, double& b)
{
    if (s <= 0.0)
    {
        r = g = b = v;
        return;
    }

    // Hue 360 counts as 0. Hue 210 with saturation 0.5 and value 1 gives sector 3 and f 0.5, so
    // red 0.5, green 0.75, blue 1.
    const double sector = (h >= 360.0 ? 0.0 : h) / 60.0;
    const int i = (int) sector;
    const double f = sector - i;
    const double p = v * (1.0 - s);
    const double q = v * (1.0 - s * f);
    const double t = v * (1.0 - s * (1.0 - f));

    switch (i)
    {
        case 0:  r = v; g = t; b = p; break;
        case 1:  r = q; g = v; b = p; break;
        case 2:  r = p; g = v; b = t; break;
        case 3:  r = p; g = q; b = v; break;
        case 4:  r = t; g = p; b = v; break;
        default: r = v; g = p; b = q; break;
    }
}

juce::String floatToHexText (double value)
{
    // The fraction is dropped first: 255.9 gives "ff".
    return juce::String::toHexString ((juce::int64) value);
}

juce::uint64 getProcessWorkingSetSize()
{
    // A negative result becomes 0 here, as the unsigned cast would turn it into a huge size.
    return (juce::uint64) juce::jmax ((juce::int64) 0, VornaPlatform::getWorkingSetBytes());
}

juce::uint64 getProcessPeakWorkingSetSize()
{
    return (juce::uint64) juce::jmax ((juce::int64) 0, VornaPlatform::getPeakWorkingSetBytes());
}
