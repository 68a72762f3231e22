/*
 * Draws the diagram from fields that the owner sets, as a pan axis in mode 2 and as a ring with an
 * elevation scale in any other mode. setOrbit doesn't repaint, so new values appear at the next
 * repaint. All sizes derive from the button's shorter side, which keeps the drawing square and
 * centred.
 */
#include "VORNAorbitButton.h"

#include "gui/toolkit/ColourTheme.h"

#include <cmath>

VORNAorbitButton::VORNAorbitButton (const juce::String& name) : juce::Button (name)
{
    customColour = getVornaPurpleColour();
}

VORNAorbitButton::~VORNAorbitButton() = default;

void VORNAorbitButton::mouseDown (const juce::MouseEvent& e)
{
    juce::Button::mouseDown (e);
}

void VORNAorbitButton::mouseUp (const juce::MouseEvent& e)
{
    juce::Button::mouseUp (e);
    // The pressed colour goes at once, not at the next state change.
    repaint();
}

void VORNAorbitButton::setOrbit (float newAzimuth, float newElevation, float newWidth, int newMode)
{
    azimuth = newAzimuth;
    elevation = newElevation;
    width = newWidth;
    mode = newMode;
}

juce::Colour VORNAorbitButton::getColourForType (int type)
{
    switch (type)
    {
        case 2:  return getQuickOrbitMyselfColour();
        case 1:  return getQuickOrbitFocusColour();
        case -1: return getQuickOrbitBackgroundColour();
        default: return getQuickOrbitDefaultColour();
    }
}

void VORNAorbitButton::paintButton (juce::Graphics& g, bool, bool down)
{
    const auto lineColour = down ? juce::Colour::fromString ("FF702482") : getTextColour();
    // A type code of -2, the initial one, takes the custom colour instead of a theme colour.
    const auto dotColour = typeCode == -2 ? customColour : getColourForType (typeCode);

    const float cx = (float) (getWidth() / 2), cy = (float) (getHeight() / 2);
    const float s = (float) juce::jmin (getWidth(), getHeight());
    // m is the line width and d the ring's dot size: a 100 pixel button has m = 5 and d = 20.
    const float r = s * 0.5f, m = s / 20.0f, d = 4.0f * m;
    const float left = cx - r, right = cx + r, top = cy - r, bottom = cy + r;

    // Non-finite values from the owner draw nothing rather than a stray dot.
    const auto finite = [] (float v) { return std::isfinite (v) ? v : 0.0f; };
    const float az = finite (azimuth), el = finite (elevation), w = finite (width);

    if (mode == 2)
    {
        g.setColour (lineColour);
        g.drawLine (left + 2.0f * m, cy, right - 2.0f * m, cy, m);
        g.drawLine (cx, cy - m, cx, cy + m, m);

        g.setColour (dotColour);
        const float values[] = { stereo ? w * 0.5f + 2.0f : az, w * -0.5f };
        for (int i = 0; i < (stereo ? 2 : 1); ++i)
        {
            // 90 reaches the end of the axis: on a 100 pixel button, 45 gives 0.5 * 45 + 50 =
            // 72.5.
            const float x = values[i] / 90.0f * (r - m) + cx;
            g.drawLine (x, cy - 2.0f * m, x, cy + 2.0f * m, 2.0f * m);
        }
        return;
    }

    g.setColour (lineColour);
    g.drawEllipse (left + d / 2.0f, top + d / 2.0f, s - d, s - d, m);

    g.setColour (dotColour);
    // A stereo pair sits half the width to either side of the azimuth: 30 with a width of 60 gives
    // 60 and 0.
    const float angles[] = { stereo ? az + w * 0.5f : az, az - w * 0.5f };
    const float radius = r - d / 2.0f;
    for (int i = 0; i < (stereo ? 2 : 1); ++i)
    {
        const auto a = (float) (angles[i] / 180.0 * juce::MathConstants<double>::pi);
        // Sine for x and negative cosine for y put 0 degrees at the top and 90 at the right.
        const auto x = (float) juce::roundToInt (cx + std::sin (a) * radius);
        const auto y = (float) juce::roundToInt (cy - std::cos (a) * radius);
        g.fillEllipse (x - d / 2.0f, y - d / 2.0f, d, d);
    }

    g.setColour (lineColour);
    g.drawLine (cx, top + 1.5f * d, cx, bottom - 1.5f * d, m);
    g.drawLine (cx - m, cy, cx + m, cy, m);

    g.setColour (dotColour);
    const float e = d / 1.5f;
    // The clamp keeps the dot on the scale. At 100 pixels the scale reaches 20 either way, so 45
    // degrees lies 10 above the centre.
    const float ey = cy - (r - 1.5f * d) * juce::jlimit (-90.0f, 90.0f, el) / 90.0f;
    g.fillEllipse (cx - e / 2.0f, ey - e / 2.0f, e, e);
}
