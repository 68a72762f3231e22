#include "VornaUtilities.h"

void rgbToHsv (double r, double g, double b, double& h, double& s, double& v)
{
    const double maxC = juce::jmax (r, g, b);
    const double minC = juce::jmin (r, g, b);
    const double delta = maxC - minC;
    v = maxC;

    if (delta < 1e-5)
    {
        h = 0.0;
        s = 0.0;
        return;
    }

    s = delta / maxC;

    if (maxC == r)
        h = (g - b) / delta;
    else if (maxC == g)
        h = (b - r) / delta + 2.0;
    else
        h = (r - g) / delta + 4.0;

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

    if (h >= 360.0)
        h = 0.0;

    const double sector = h / 60.0;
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
    return juce::String::toHexString ((juce::int64) value);
}
