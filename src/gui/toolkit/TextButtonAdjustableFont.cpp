/*
 * Paints a text button in the font of the element that contains it, and turns a console mode
 * number into its label. The toggle state picks both the background and the text colour, and the
 * latter is then faded by the look-and-feel's enabled factor.
 */
#include "TextButtonAdjustableFont.h"

#include "ColourTheme.h"
#include "OscGUIElement.h"
#include "VORNALookAndFeel.h"

juce::Colour TextButtonAdjustableFont::getEffectiveTextColour() const
{
    const auto colour = findColour (getToggleState() ? textColourOnId : textColourOffId);
    return colour.withMultipliedAlpha (VORNALookAndFeel::getEnabledFactor (*this));
}

void TextButtonAdjustableFont::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto& lf = getLookAndFeel();
    const auto background = findColour (getToggleState() ? buttonOnColourId : buttonColourId);
    lf.drawButtonBackground (g, *this, background, highlighted, down);

    auto* element = findOscGUIElementOf (this);
    // The background is already drawn here; only the text depends on the element's fonts.
    if (element == nullptr)
        return;

    auto font = element->getThemeFont (fontStyle);
    if (isHighContrastTheme())
        font = element->getThemeBlackFont (fontStyle);

    g.setFont (font);
    g.setColour (getEffectiveTextColour());

    const int w = getWidth(), h = getHeight();
    const int yIndent = juce::jmin (4, juce::roundToInt (0.3 * h));
    const int corner = juce::jmin (w, h) / 2;
    const int f = juce::roundToInt (0.6 * font.getHeight());
    // A joined side gets the smaller indent: at 80 by 24 with a font height of 15, a free side
    // takes 8 pixels and a joined one 5.
    const int left = juce::jmin (f, 2 + corner / (isConnectedOnLeft() ? 4 : 2));
    const int right = juce::jmin (f, 2 + corner / (isConnectedOnRight() ? 4 : 2));
    const int textWidth = w - left - right;

    if (textWidth > 0)
        g.drawFittedText (getButtonText(), left, yIndent, textWidth, h - 2 * yIndent, juce::Justification::centred, 2);
}

juce::String getConsoleModeText (int mode)
{
    switch (mode)
    {
        case 0: return "OFF";
        case 1: return "Setup";
        case 4: return "Active";
        default: return "ERROR";
    }
}
