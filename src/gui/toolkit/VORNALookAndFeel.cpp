/*
 * Draws the program's JUCE controls in the theme's colours, with sizes that follow the window.
 * setWindowSize derives one base unit from the window, and from it the spacing, gap and corner
 * radius that the drawing methods read, so it has to run before a repaint at a new size. Text
 * sizes come from numbered styles multiplied with that unit, on copies of two shared fonts. The
 * colour table is filled once in the constructor, and the drawing methods look colours up through
 * the component, so a single control can override them. Buttons, combo boxes, labels and property
 * rows finish by offering a help badge, which appears in help mode only.
 */
#include "VORNALookAndFeel.h"

#include "ColourTheme.h"
#include "assets/EmbeddedAssets.h"
#include "OscGUIElement.h"
#include "RscSlider.h"

#include <cfenv>
#include <cmath>

namespace
{
    // Multiplies brightness or alpha of disabled controls, leaving 13 percent.
    constexpr float disabledFactor = 0.13f;
    const juce::Colour transparent (0x00000000);

    // The embedded font files of the four roles.
    constexpr const char* pixelAsset = "DotGothic16Regular_ttf";
    constexpr const char* fixedAsset = "DejaVuSansMono_ttf";
    constexpr const char* regularAsset = "LatoRegular_ttf";
    constexpr const char* boldAsset = "LatoBlack_ttf";

    // Null for a missing or empty asset; callers test for it and fall back to another font.
    juce::Typeface::Ptr loadTypeface (const char* asset)
    {
        int size = 0;
        const auto* data = getEmbeddedAsset (asset, size);
        if (data == nullptr || size <= 0)
            return nullptr;

        return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    }

    // The two shared fonts the style fonts are copied from; made on first use.
    const juce::Font& getSharedFont (bool black)
    {
        // Built once and kept for the life of the process, independent of any look-and-feel
        // object. If the asset is missing, JUCE's default font takes its place.
        static const juce::Font regular = [] {
            auto t = loadTypeface (regularAsset);
            return t != nullptr ? juce::Font (t) : juce::Font();
        }();
        static const juce::Font bold = [] {
            auto t = loadTypeface (boldAsset);
            // The height of 10 is only a starting value: the style functions set their own height
            // on each copy.
            return t != nullptr ? juce::Font (t) : juce::Font (juce::Font::getDefaultSansSerifFontName(), 10.0f, juce::Font::bold);
        }();
        return black ? bold : regular;
    }

    // The factors rise with the style number from 0 to 7. Any other number gives 1.0, which lies
    // between styles 2 and 3.
    float getStyleFactor (int style)
    {
        switch (style)
        {
            case 0: return 0.3f;
            case 1: return 0.6f;
            case 2: return 0.8f;
            case 3: return 1.2f;
            case 4: return 1.5f;
            case 5: return 1.75f;
            case 6: return 2.25f;
            case 7: return 3.0f;
            default: return 1.0f;
        }
    }

    // The help text is kept as a component property, so a control of any class can carry it.
    bool hasHelpText (const juce::Component& c)
    {
        return c.getProperties().contains ("Tooltip");
    }

    // An embedded SVG icon, parsed afresh, with its white turned into the given colour.
    std::unique_ptr<juce::Drawable> makeTintedIcon (const char* asset, juce::Colour colour)
    {
        int size = 0;
        const auto* data = getEmbeddedAsset (asset, size);
        if (data == nullptr || size <= 0)
            return nullptr;

        const auto xml = juce::parseXML (juce::String::fromUTF8 (data, size));
        if (xml == nullptr)
            return nullptr;

        auto drawable = juce::Drawable::createFromSVG (*xml);
        // The replacement changes the drawable itself, which is why a shared copy would not do:
        // one tint would show up in the next control. Parts that are not exactly white keep their
        // colour.
        if (drawable != nullptr)
            drawable->replaceColour (juce::Colours::white, colour);
        return drawable;
    }
}

// getLabelFont compares a label's typeface name with this to recognise a font that was chosen on
// purpose.
const char* const VORNALookAndFeel::regularFamilyPrefix = "Lato";

VORNALookAndFeel::VORNALookAndFeel()
{
    fillColourTable();
    // Uses the base unit's initial value, as no window size is known yet; setWindowSize computes
    // the radius again.
    cornerRadius = (float) baseUnit * getThemeCornerSize();

    // Each of these may stay null; getTypefaceForFont checks before it hands one out.
    pixelTypeface = loadTypeface (pixelAsset);
    fixedTypeface = loadTypeface (fixedAsset);
    regularTypeface = loadTypeface (regularAsset);
    boldTypeface = loadTypeface (boldAsset);
}

VORNALookAndFeel::~VORNALookAndFeel()
{
    pixelTypeface = nullptr;
    fixedTypeface = nullptr;
    regularTypeface = nullptr;
    boldTypeface = nullptr;
}

// Many entries are transparent on purpose: the drawing methods below still paint with them, so the
// part becomes visible as soon as a control sets its own colour for that id.
void VORNALookAndFeel::fillColourTable()
{
    using namespace juce;

    const std::pair<int, Colour> table[] = {
        { ResizableWindow::backgroundColourId, transparent },
        { TextButton::buttonColourId, getButtonOffBackgroundColour() },
        { TextButton::buttonOnColourId, getButtonOnBackgroundColour() },
        { TextButton::textColourOnId, getButtonTextOnColour() },
        { TextButton::textColourOffId, getButtonTextOffColour() },
        { Slider::thumbColourId, Colour (0xffd3d3d3) },
        { Slider::trackColourId, transparent },
        { Label::textColourId, getTextColour() },
        { Label::backgroundColourId, transparent },
        { Label::outlineColourId, transparent },
        { Label::backgroundWhenEditingColourId, transparent },
        { Label::textWhenEditingColourId, getTextColour() },
        { Label::outlineWhenEditingColourId, getCaretColour() },
        { CaretComponent::caretColourId, getCaretColour() },
        { TextEditor::backgroundColourId, transparent },
        { TextEditor::textColourId, getTextColour() },
        { TextEditor::highlightColourId, getHighlightColour() },
        { TextEditor::highlightedTextColourId, getCaretColour().withAlpha ((uint8) 0x7f) },
        { TextEditor::outlineColourId, transparent },
        { TextEditor::focusedOutlineColourId, transparent },
        { TextEditor::shadowColourId, transparent },
        { ComboBox::arrowColourId, getTextColour() },
        { ComboBox::buttonColourId, getTextColour() },
        { ComboBox::backgroundColourId, getButtonOffBackgroundColour() },
        { ComboBox::outlineColourId, getTextColour() },
        { ComboBox::textColourId, getTextColour() },
        { ComboBox::focusedOutlineColourId, getHighlightColour() },
        { DrawableButton::backgroundColourId, transparent },
        { DrawableButton::backgroundOnColourId, transparent },
        { DrawableButton::textColourId, getTextColour() },
        { DrawableButton::textColourOnId, getTextColour() },
        { TabbedComponent::backgroundColourId, Colour (0xff000000) },
        { TabbedComponent::outlineColourId, Colour (0xff000000) },
        { PopupMenu::backgroundColourId, getSettingsBackgroundColour() },
        { PopupMenu::highlightedBackgroundColourId, getHighlightColour() },
        { PopupMenu::textColourId, getTextColour() },
        { PopupMenu::headerTextColourId, getPopupHeaderTextColour() },
        { PopupMenu::highlightedTextColourId, getTextColour() },
        { ScrollBar::thumbColourId, getTextColour() },
        { ScrollBar::trackColourId, Colour (0xffffff00) },
        { ScrollBar::backgroundColourId, getBackgroundPadColour() },
        { meterClipColourId, getMeterClipColour() },
        { meterHighColourId, getMeterHighColour() },
        { meterNormalColourId, getMeterNormalColour() },
        { meterOffColourId, getMeterOffColour() },
        { meterBackgroundColourId, getMeterBackgroundColour() },
        { AlertWindow::backgroundColourId, getAlertBackgroundColour() },
        { AlertWindow::textColourId, getAlertTextColour() },
        { AlertWindow::outlineColourId, getAlertOutlineColour() },
        { PropertyComponent::labelTextColourId, getTextColour() },
        { PropertyComponent::backgroundColourId, getSettingsBackgroundColour() },
        { TextPropertyComponent::backgroundColourId, transparent },
        { TextPropertyComponent::outlineColourId, transparent },
        { TextPropertyComponent::textColourId, getTextColour() },
        { CodeEditorComponent::backgroundColourId, getBackgroundColour() },
        { CodeEditorComponent::highlightColourId, getTextHighlightColour() },
        { CodeEditorComponent::defaultTextColourId, getTextColour() },
        { CodeEditorComponent::lineNumberBackgroundId, getSettingsBackgroundColour() },
        { CodeEditorComponent::lineNumberTextId, getTextColour() },
        { ProgressBar::backgroundColourId, getBackgroundColour() },
        { ProgressBar::foregroundColourId, getOKColour() },
    };

    // setColour replaces an earlier value, so these entries win over the defaults that the base
    // class has set.
    for (auto& [id, colour] : table)
        setColour (id, colour);
}

//==============================================================================
void VORNALookAndFeel::setWindowSize (int width, int height)
{
    // Cheap exit for repeated calls with the same size; none of the derived measures is recomputed
    // then.
    if (width == lastWidth && height == lastHeight)
        return;

    lastWidth = width;
    lastHeight = height;
    // The tighter direction decides. For 1320 x 800, 1320 / 33 = 40 and 800 / 18 = 44, so the unit
    // is 40, the wide unit 120, the spacing 8 and the gap 2.
    baseUnit = juce::jmin (width / 33, height / 18);
    wideUnit = 3 * baseUnit;
    // The lower limits keep small windows drawable: a unit of 10 gives spacing 2 and gap 1, where
    // the plain division would leave a gap of 0 and strokes without width.
    spacing = juce::jmax (baseUnit / 5, 2);
    gap = juce::jmax (spacing / 4, 1);
    cornerRadius = (float) baseUnit * getThemeCornerSize();
}

// A third of the base size times the style's factor. With a base size of 40, styles 0 to 7 give 4,
// 8, 11, 16, 20, 23, 30 and 40. The rounding of halves shows at 30: style 5 is 17.5 and becomes
// 18, style 6 is 22.5 and becomes 22.
int VORNALookAndFeel::getFontHeightForStyle (int style, int baseSize)
{
    const float height = (float) baseSize / 3.0f * getStyleFactor (style);
    // Nearest, a half to the even neighbour (the default rounding mode).
    return (int) std::nearbyint (height);
}

juce::Font VORNALookAndFeel::getFontForStyle (int style, int baseSize)
{
    // Styles 6 and 7, the two largest, use the heavy face; the others use the regular one.
    return getSharedFont (style == 6 || style == 7).withHeight ((float) getFontHeightForStyle (style, baseSize));
}

juce::Font VORNALookAndFeel::getBoldFontForStyle (int style, int baseSize)
{
    return getSharedFont (true).withHeight ((float) getFontHeightForStyle (style, baseSize));
}

// Tries the sizes from large to small and takes the first that fits. With a base size of 40 and 18
// pixels of room, 23 and 20 are too tall and style 3 with 16 is chosen. Styles 6 and 7 are left
// out, so the heavy face does not come from here.
int VORNALookAndFeel::getStyleForHeight (int maxHeight, int baseSize)
{
    for (int style = 5; style >= 0; --style)
        if (getFontHeightForStyle (style, baseSize) <= maxHeight)
            return style;

    // Not even the smallest style fits: it is used all the same, so the text may be taller than
    // the room given.
    return 0;
}

juce::Font VORNALookAndFeel::getFontForHeight (int maxHeight, int baseSize)
{
    return getFontForStyle (getStyleForHeight (maxHeight, baseSize), baseSize);
}

juce::PathStrokeType VORNALookAndFeel::getOutlineStroke() const
{
    // Mitred joins and butt ends at half the gap; the outlines of buttons, combo boxes and labels
    // share this stroke.
    return juce::PathStrokeType ((float) gap / 2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
}

// The higher the thumb stands, the stronger the colour. Position 0 gives alpha 0.85, stored as
// 217, and a position equal to the height gives 0.15, stored as 38. Positions beyond the track are
// held within 0 to 255. The height must not be zero.
juce::Colour VORNALookAndFeel::getDefaultTravelColour (juce::Colour thumb, float position, int height)
{
    const float v = 1.0f - position / (float) height;
    const float alpha = v * 0.7f + 0.15f;
    // Scaling by just under 256 gives the 256 byte values nearly equal shares of the range; an
    // alpha of 1 or more is handled apart so that the result stays at 255.
    const auto byte = alpha <= 0.0f ? 0 : (alpha >= 1.0f ? 255 : (int) (alpha * 255.996f));
    return thumb.withAlpha ((juce::uint8) byte);
}

float VORNALookAndFeel::getEnabledFactor (const juce::Component& c)
{
    return c.isEnabled() ? 1.0f : disabledFactor;
}

// JUCE asks this for fonts that are named and carry no typeface of their own. The checks go from
// special to general: a name containing "Pixel", then "fixed", then the style word "Bold", and
// finally the regular face for all other names. The base class is reached only if the regular face
// failed to load.
juce::Typeface::Ptr VORNALookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    const auto name = font.getTypefaceName();

    if (name.contains ("Pixel") && pixelTypeface != nullptr)
        return pixelTypeface;

    if (name.contains ("fixed") && fixedTypeface != nullptr)
        return fixedTypeface;

    juce::StringArray styleWords;
    // Split into words so that "Bold" is found in a style such as "Bold Italic" but not as part of
    // a longer word.
    styleWords.addTokens (font.getTypefaceStyle(), " ", "");
    if (styleWords.contains ("Bold") && boldTypeface != nullptr)
        return boldTypeface;

    if (regularTypeface != nullptr)
        return regularTypeface;

    return LookAndFeel_V3::getTypefaceForFont (font);
}

void VORNALookAndFeel::drawHelpBadge (juce::Graphics& g, const juce::Component& c, float left) const
{
    // Needs both the program-wide help mode and a help text on this very component.
    if (! OscGUIElement::isGlobalHelpModeActive() || ! hasHelpText (c))
        return;

    const auto s = (float) getHelpBadgeSize();
    if (s <= 0.0f)
        return;

    // The square starts 15 percent of its size above the component's top, so that strip is cut off
    // by the component's clipping. Callers that pass a left edge of width - 0.85 * size let it
    // hang over the right side by the same share.
    OscGUIElement::getSvgIcon ("vorna_help_on_svg", true)
        ->drawWithin (g, { left, -0.15f * s, s, s }, juce::RectanglePlacement::fillDestination, 1.0f);
}

//==============================================================================
void VORNALookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                             bool, bool down)
{
    const auto factor = getEnabledFactor (button);
    // Disabled buttons are darkened here, not made transparent; the outline below fades through
    // its alpha.
    auto base = background.withMultipliedBrightness (factor);
    // A pressed button is covered with half-transparent mid grey, which lightens dark colours and
    // darkens light ones.
    if (down)
        base = base.overlaidWith (juce::Colour (0xff808080).withAlpha ((juce::uint8) 0x7f));

    const bool left = button.isConnectedOnLeft(), right = button.isConnectedOnRight();
    const bool top = button.isConnectedOnTop(), bottom = button.isConnectedOnBottom();

    // A free side is pulled in by half a pixel so that the outline falls on whole pixels, while a
    // side joined to a neighbour runs to the edge and leaves no seam. A button 100 wide and joined
    // on its left has x = 0 and w = 99.5.
    const float x = left ? 0.0f : 0.5f, y = top ? 0.0f : 0.5f;
    const float w = (float) button.getWidth() - (left ? 0.0f : 0.5f) - (right ? 0.0f : 0.5f);
    const float h = (float) button.getHeight() - (top ? 0.0f : 0.5f) - (bottom ? 0.0f : 0.5f);

    if (w > 0.0f && h > 0.0f)
    {
        // At most a third of the shorter side: a free button of 60 x 20 has an inner height of 19
        // and so a radius of no more than 6.33, however large the theme's corners are.
        const auto corner = juce::jmin (juce::jmin (w, h) / 3.0f, cornerRadius);

        juce::Path outline;
        // A corner is rounded only if neither of its two sides is joined, so a row of connected
        // buttons looks like one shape with rounded ends.
        outline.addRoundedRectangle (x, y, w, h, corner, corner,
                                     ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));

        g.setColour (base);
        g.fillPath (outline);

        const auto lineColour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                                           : juce::TextButton::textColourOffId);
        g.setColour (lineColour.withMultipliedAlpha (factor));
        g.strokePath (outline, getOutlineStroke());
    }

    drawHelpBadge (g, button, w - 0.85f * (float) getHelpBadgeSize());
}

juce::Font VORNALookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    // The button's height is ignored, so captions have the same size on buttons of different
    // heights.
    return getUnitFont (5);
}

void VORNALookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    // Counts focus on a child too. The colour table makes this frame transparent, so it shows for
    // buttons that set their own colour for this id.
    if (button.hasKeyboardFocus (true))
    {
        g.setColour (button.findColour (juce::TextEditor::focusedOutlineColourId));
        g.drawRect (0, 0, button.getWidth(), button.getHeight());
    }

    const auto fontHeight = (float) getFontHeightForStyle (5, baseUnit);
    // The box is slightly taller than the text. With a unit of 40 the text is 23 high and the box
    // 25.3; it spans x = 4 to 29.3, and the caption starts at 25 + 5 = 30, just clear of it.
    const auto tickSize = fontHeight * 1.1f;

    drawTickBox (g, button, 4.0f, ((float) button.getHeight() - tickSize) * 0.5f, tickSize, tickSize,
                 button.getToggleState(), button.isEnabled(), highlighted, down);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (juce::Font (fontHeight));

    // Must follow setColour, which would otherwise replace the reduced opacity.
    if (! button.isEnabled())
        g.setOpacity (0.5f);

    g.drawFittedText (button.getButtonText(),
                      juce::Rectangle<int> ((int) tickSize + 5, 0, button.getWidth() - (int) tickSize - 7, button.getHeight()),
                      juce::Justification::centredLeft, 10);
}

// Paints the frame and, for buttons with a picture above text, the caption. The picture itself is
// a child component of the button and is not drawn here.
void VORNALookAndFeel::drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button, bool, bool down)
{
    const auto factor = getEnabledFactor (button);
    const bool on = button.getToggleState();
    const bool left = button.isConnectedOnLeft(), right = button.isConnectedOnRight();
    const bool top = button.isConnectedOnTop(), bottom = button.isConnectedOnBottom();

    const float x = left ? 0.0f : 0.5f, y = top ? 0.0f : 0.5f;
    const float w = (float) button.getWidth() - (left ? 0.0f : 0.5f) - (right ? 0.0f : 0.5f);
    const float h = (float) button.getHeight() - (top ? 0.0f : 0.5f) - (bottom ? 0.0f : 0.5f);

    if (w > 0.0f && h > 0.0f)
    {
        juce::Path outline;
        outline.addRoundedRectangle (x, y, w, h, cornerRadius, cornerRadius,
                                     ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));

        // Here the disabled state lowers the alpha, so whatever lies behind the button shows
        // through more.
        auto fill = button.findColour (on ? juce::DrawableButton::backgroundOnColourId
                                          : juce::DrawableButton::backgroundColourId).withMultipliedAlpha (factor);
        if (down)
            fill = fill.withBrightness (juce::jmin (1.0f, fill.getBrightness() * 0.7f));

        g.setColour (fill);
        g.fillPath (outline);

        g.setColour (button.findColour (on ? juce::DrawableButton::textColourOnId : juce::DrawableButton::textColourId));
        g.strokePath (outline, getOutlineStroke());
    }

    // Zero for a very small unit, in which case the caption is left out.
    const auto captionHeight = getFontHeightForStyle (5, baseUnit);
    if (button.getStyle() == juce::DrawableButton::ImageAboveTextLabel && button.getCurrentImage() != nullptr
        && captionHeight > 0)
    {
        const auto colour = button.findColour (on ? juce::DrawableButton::textColourOnId : juce::DrawableButton::textColourId)
                                .withMultipliedAlpha (factor);
        const auto image = button.getImageBounds();
        g.setColour (colour);

        // A picture that takes 70 percent or more of the height leaves no room below, so the
        // caption moves to its right. On a button 50 high the change comes at a picture height of
        // 35.
        if (image.getHeight() >= 0.7f * (float) button.getHeight())
        {
            g.setFont (getUnitFont (5));
            g.drawFittedText (button.getButtonText(),
                              juce::Rectangle<int> ((int) image.getRight(), 0, button.getWidth() - (int) image.getWidth(),
                                                    button.getHeight()),
                              juce::Justification::topLeft, 1);
        }
        else
        {
            g.setFont (getUnitFont (6));
            // Starts 4 pixels above the picture's lower edge, which brings the caption close to
            // pictures with an empty margin.
            g.drawFittedText (button.getButtonText(),
                              juce::Rectangle<int> (2, (int) image.getBottom() - 4, button.getWidth() - 4, captionHeight),
                              juce::Justification::centred, 1);
        }
    }

    drawHelpBadge (g, button, w - 0.85f * (float) getHelpBadgeSize());
}

//==============================================================================
void VORNALookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // A disabled editor has no frame at all.
    if (! editor.isEnabled())
        return;

    // A read-only editor can hold the focus for selecting text but keeps the normal outline, as
    // nothing can be typed into it.
    const bool focused = editor.hasKeyboardFocus (true) && ! editor.isReadOnly();
    g.setColour (editor.findColour (focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId));

    const auto thickness = (float) gap / 2.0f;
    // The stroke is centred on its path, so moving the path in by half the thickness keeps the
    // whole line inside the editor. A gap of 2 gives a thickness of 1 and an inset of 0.5.
    const auto inset = thickness / 2.0f;
    g.drawRoundedRectangle (inset, inset, (float) width - thickness, (float) height - thickness, cornerRadius, thickness);
}

void VORNALookAndFeel::drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour,
                                                 bool isOpen, bool)
{
    // Drawn in a unit square and scaled afterwards: pointing down when open, pointing right when
    // closed.
    juce::Path triangle;
    if (isOpen)
        triangle.addTriangle (0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 1.0f);
    else
        triangle.addTriangle (0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);

    // A quarter of the height goes at the top and at the bottom, so an area 30 high leaves 15 for
    // the triangle. The scaling keeps its proportions.
    const auto target = area.reduced (2.0f, area.getHeight() / 4.0f);
    g.setColour (getTextColour());
    g.fillPath (triangle, triangle.getTransformToScaleToFit (target, true));
}

//==============================================================================
void VORNALookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Fills the whole rectangle first, since the rounded shape drawn over it leaves the corners
    // uncovered.
    g.fillAll (getBackgroundColour());
    // Forced opaque, so that a half-transparent theme colour does not let the first fill shine
    // through.
    g.setColour (findColour (juce::PopupMenu::backgroundColourId).withAlpha ((juce::uint8) 0xff));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, cornerRadius);
}

void VORNALookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                          bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                          const juce::String& text, const juce::String& shortcutKeyText,
                                          const juce::Drawable* icon, const juce::Colour* textColour)
{
    if (isSeparator)
    {
        auto r = area.reduced (5, 0);
        // Leaves the line in the middle: with a height of 20, 9 rows are skipped and rows 9 and 10
        // are filled.
        r.removeFromTop (r.getHeight() / 2 - 1);

        g.setColour (findColour (juce::PopupMenu::textColourId));
        g.fillRect (r.removeFromTop (1));
        g.fillRect (r.removeFromTop (1));
        return;
    }

    auto r = area.reduced (1);

    if (isHighlighted)
    {
        // The highlight colours take precedence over an item's own text colour, which is used in
        // the other branch only.
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRoundedRectangle (r.toFloat(), cornerRadius);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (textColour != nullptr ? *textColour : findColour (juce::PopupMenu::textColourId));
    }

    // Sets the opacity of the colour chosen above, so it applies to tick, arrow, text and shortcut
    // alike.
    if (! isActive)
        g.setOpacity (0.3f);

    const auto font = getUnitFont (5);
    g.setFont (font);

    // The column is cut off even if the item has neither icon nor tick, so that the texts of all
    // items line up. An area of 200 x 24 gives a column 30 wide, and after the margins a field of
    // 24 x 16.
    const auto iconArea = r.removeFromLeft (juce::jmin (area.getWidth(), area.getHeight() * 5 / 4)).reduced (3).toFloat();

    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
    }
    else if (isTicked)
    {
        const auto tick = getTickShape (1.0f);
        g.fillPath (tick, tick.getTransformToScaleToFit (iconArea.reduced (0.2f * iconArea.getWidth()), true));
    }

    if (hasSubMenu)
    {
        const auto arrowH = 0.6f * getPopupMenuFont().getAscent();
        // Takes the strip for the arrow off the right side, so neither text nor shortcut runs into
        // it.
        const auto x = (float) r.removeFromRight ((int) arrowH).getX();
        const auto halfH = (float) r.getCentreY();

        juce::Path p;
        p.addTriangle (x, halfH - arrowH * 0.5f, x, halfH + arrowH * 0.5f, x + arrowH * 0.6f, halfH);
        g.fillPath (p);
    }

    r.removeFromRight (3);
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        auto shortcutFont = font;
        // A quarter smaller and slightly narrowed, to set the shortcut apart from the item's text.
        // It shares the text's rectangle and is aligned to its right end.
        shortcutFont.setHeight (font.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale (0.95f);
        g.setFont (shortcutFont);
        g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}

void VORNALookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                   const juce::String& name)
{
    g.setFont (getStyleFont());
    g.setColour (findColour (juce::PopupMenu::headerTextColourId));
    // The text sits at the bottom of the upper 80 percent, which leaves a strip of air between the
    // heading and its first item. The margins are 12 pixels on the left and 4 on the right.
    g.drawFittedText (name, area.getX() + 12, area.getY(), area.getWidth() - 16, (int) (0.8f * (float) area.getHeight()),
                      juce::Justification::bottomLeft, 1);
}

void VORNALookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardHeight,
                                                  int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = standardHeight > 0 ? standardHeight / 2 : 10;
        return;
    }

    auto font = getUnitFont (5);
    // A given item height limits the font: for 24 the text may be 18.46 high, so the 23 of a 40
    // unit is reduced.
    if (standardHeight > 0 && font.getHeight() > (float) standardHeight / 1.3f)
        font.setHeight ((float) standardHeight / 1.3f);

    // Without a given height the row follows the font, 23 * 1.3 giving 30; a given one is capped
    // at 50.
    idealHeight = standardHeight > 0 ? juce::jmin (standardHeight, 50) : juce::roundToInt (font.getHeight() * 1.3f);
    // Two row heights are added to the text width, room for the icon column of 1.25 row heights
    // and for a submenu arrow. A text 100 wide in a row of 30 asks for 160.
    idealWidth = juce::jmax (60, (int) std::ceil (font.getStringWidthFloat (text)) + idealHeight * 2);
}

//==============================================================================
void VORNALookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int buttonX, int buttonY,
                                     int buttonW, int buttonH, juce::ComboBox& box)
{
    const bool enabled = box.isEnabled();

    juce::Colour outline;
    // A disabled box loses its frame here and its arrow below, and so looks like plain text.
    if (! enabled)
        outline = transparent;
    else if (box.hasKeyboardFocus (true))
        outline = box.findColour (juce::ComboBox::buttonColourId);
    else
        outline = box.findColour (juce::ComboBox::outlineColourId);

    juce::Path frame;
    frame.addRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, cornerRadius);
    g.setColour (outline);
    g.strokePath (frame, getOutlineStroke());

    const auto bx = (float) buttonX, by = (float) buttonY, bw = (float) buttonW, bh = (float) buttonH;
    juce::Path arrow;
    // A triangle pointing down, in shares of the button area: for one of 20 x 20 the upper edge
    // runs from 6 to 14 at height 9 and the tip is at 13.
    arrow.addTriangle (bx + 0.5f * bw, by + 0.65f * bh, bx + 0.7f * bw, by + 0.45f * bh, bx + 0.3f * bw, by + 0.45f * bh);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withMultipliedAlpha (enabled ? 1.0f : 0.0f));
    g.fillPath (arrow);

    drawHelpBadge (g, box, (float) width - 0.85f * (float) getHelpBadgeSize());
}

juce::Font VORNALookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return getUnitFont (5);
}

juce::Label* VORNALookAndFeel::createComboBoxTextBox (juce::ComboBox&)
{
    // The combo box that asked for the label takes ownership of it.
    auto* label = new juce::Label (juce::String(), juce::String());
    label->setFont (getUnitFont (5));
    return label;
}

void VORNALookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Reserves about a square at the right for the arrow. A box of 200 x 40 gets a label from 1 to
    // 164, and JUCE passes the remaining 36 pixels to drawComboBox as the button area.
    label.setBounds (1, 1, box.getWidth() + 3 - box.getHeight(), box.getHeight() - 2);
    // Set again at each layout, since the unit may have changed after the label was made.
    label.setFont (getComboBoxFont (box));
}

//==============================================================================
juce::Font VORNALookAndFeel::getLabelFont (juce::Label& label)
{
    // A label that was given one of the program's regular or heavy fonts keeps it; the automatic
    // choice below is for labels with another typeface name.
    const auto own = label.getFont();
    if (own.getTypefaceName().startsWith (regularFamilyPrefix))
        return own;

    const auto height = label.getHeight();
    const auto text = label.getText();

    // One line: the largest of styles 0 to 5 that fits the label's height.
    if (! text.containsChar ('\n'))
        return getFontForHeight (height, baseUnit);

    // Several lines share the height, so the style is chosen by the total. With a unit of 40 and
    // three lines, style 5 needs 69 pixels and style 3 needs 48; anything lower gets style 2.
    const auto lines = juce::StringArray::fromLines (text).size();
    if (height >= lines * getFontHeightForStyle (5, baseUnit))
        return getUnitFont (5);
    if (height >= lines * getFontHeightForStyle (3, baseUnit))
        return getUnitFont (3);
    return getUnitFont (2);
}

void VORNALookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const auto w = label.getWidth(), h = label.getHeight();
    const bool editable = label.isEditableOnSingleClick() || label.isEditableOnDoubleClick();

    g.setColour (label.findColour (juce::Label::backgroundColourId));
    g.fillRoundedRectangle (label.getLocalBounds().toFloat(), cornerRadius);

    const auto font = getLabelFont (label);

    // While the label is being edited its text editor shows the text; painting it here too would
    // put it on screen twice.
    if (! label.isBeingEdited())
    {
        // Only labels that can be edited are dimmed when disabled; a plain caption keeps its
        // strength.
        const bool dimmed = ! label.isEnabled() && editable;
        // Multiplied, not set: a label meant to be invisible (the alert window's text for screen
        // readers is transparent) stays so.
        const auto textColour = label.findColour (juce::Label::textColourId).withMultipliedAlpha (dimmed ? disabledFactor : 1.0f);
        auto textArea = label.getBorderSize().subtractedFrom (label.getLocalBounds());

        if (editable)
        {
            // The icon's size is 15 percent of the width but no more than the font height: a label
            // 100 wide with a 23 pixel font gets 15.
            const auto i = juce::jmin (juce::roundToInt (0.15f * (float) w), (int) font.getHeight());
            // A label whose name starts with "search" shows the filter icon, in the warning colour
            // as long as it holds text, as a reminder that a filter is active.
            const bool search = label.getName().startsWith ("search");
            const auto iconColour = (search && label.getText().isNotEmpty()) ? getWarningColour() : textColour;

            // If the icon cannot be made, the label is drawn without it and the text area shrinks
            // all the same.
            if (auto icon = makeTintedIcon (search ? "vorna_sortfilter_icon_svg" : "vorna_edit_icon_svg", iconColour))
            {
                const auto iw = juce::jmin (w, i);
                icon->drawWithin (g, juce::Rectangle<float> ((float) (w - iw - spacing), 0.0f, (float) iw, (float) h),
                                  juce::RectanglePlacement::centred, 1.0f);
            }

            textArea.removeFromRight (i);
        }

        g.setColour (textColour);
        g.setFont (font);
        // As many whole lines as fit, and at least one, so that a label lower than its font still
        // shows text.
        const auto maxLines = juce::jmax (1, (int) ((float) textArea.getHeight() / font.getHeight()));
        g.drawFittedText (label.getText(), textArea, label.getJustificationType(), maxLines,
                          label.getMinimumHorizontalScale());

        // Sets the colour for the outline stroked after this block, which would otherwise take the
        // text's colour.
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    juce::Path outline;
    outline.addRoundedRectangle (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f, cornerRadius);
    g.strokePath (outline, getOutlineStroke());

    const auto s = getHelpBadgeSize();
    const auto fromRight = w - (int) (0.85f * (float) s);
    // On an editable label the badge sits at the right end. On a plain one it follows the text:
    // with a width of 200, a badge of 20 and text 50 wide it starts at 70, and long text pushes it
    // no further than 183.
    const auto left = editable ? (float) w - 0.85f * (float) s
                               : (float) juce::jmin (fromRight, s + (int) font.getStringWidthFloat (label.getText()));
    drawHelpBadge (g, label, left);
}

//==============================================================================
int VORNALookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    // The thumb fits the narrower direction and does not outgrow the unit: a fader of 30 x 200
    // with a unit of 40 has radius 15. The base class also uses this value to inset the travel, so
    // the thumb stays within the slider at both ends.
    return juce::jmin (slider.getWidth(), slider.getHeight(), baseUnit) / 2;
}

namespace
{
    // How far a strip's fader starts its thumb's travel below its top (0 for other sliders).
    int getTravelTopOf (juce::Slider& slider)
    {
        auto* fader = dynamic_cast<RscSlider*> (&slider);
        return fader != nullptr && slider.isVertical() ? fader->getTravelTop() : 0;
    }
}

juce::Slider::SliderLayout VORNALookAndFeel::getSliderLayout (juce::Slider& slider)
{
    auto layout = LookAndFeel_V3::getSliderLayout (slider);
    const int top = getTravelTopOf (slider);
    // Moves only the upper edge and leaves at least one pixel of travel. JUCE maps values to
    // positions within these bounds, so drawing and dragging both follow. Bounds from 10 to 200
    // with a travel top of 30 become 40 to 200.
    if (top > 0 && ! slider.isBar())
        layout.sliderBounds.setTop (juce::jmin (layout.sliderBounds.getY() + top, layout.sliderBounds.getBottom() - 1));
    return layout;
}

void VORNALookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                         float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                         juce::Slider& slider)
{
    g.fillAll (slider.findColour (juce::Slider::backgroundColourId));

    // Bar styles have no separate track and thumb, so the base class draws them whole.
    if (style == juce::Slider::LinearBar || style == juce::Slider::LinearBarVertical)
    {
        LookAndFeel_V3::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    // The track goes first, because the thumb has to lie on top of it.
    drawLinearSliderBackground (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
    drawLinearSliderThumb (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
}

void VORNALookAndFeel::drawLinearSliderBackground (juce::Graphics& g, int x, int y, int width, int height,
                                                   float sliderPos, float, float, juce::Slider::SliderStyle style,
                                                   juce::Slider& slider)
{
    const auto r = (float) getSliderThumbRadius (slider);
    const auto half = r * 0.5f;
    // Cut to a whole number of pixels, at most half the thumb's radius.
    const auto k = (float) (int) juce::jmin (half, cornerRadius);

    // The remaining styles have no single position on a straight track, so zero is used for them.
    const auto p = slider.isHorizontal() || slider.isVertical() ? sliderPos : 0.0f;
    const auto thumb = slider.findColour (juce::Slider::thumbColourId);
    // The default colour is passed through getSliderTravelColour before use, so the gradient below
    // is built from what that returns.
    const auto travel = getSliderTravelColour (getDefaultTravelColour (thumb, p, slider.getHeight()));
    const auto v = 1.0f - p / (float) slider.getHeight();

    const bool horizontal = style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar
                         || style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal;

    juce::Path track;
    if (horizontal)
    {
        // The track is as thick as the thumb's radius, centred in the height, and reaches half a
        // radius past the travel at both ends.
        const auto t = (float) y + (float) height * 0.5f - half;
        track.addRoundedRectangle ((float) x - half, t, (float) width + r, r, k);
        g.setGradientFill (juce::ColourGradient (thumb, 0.0f, t, travel, 0.0f, t + r, false));
    }
    else
    {
        // A fader whose travel starts lower keeps its track up to its top.
        const auto above = (float) getTravelTopOf (slider);
        // Extends one radius beyond the travel at each end, because the thumb's centre, not its
        // edge, stops there; "above" adds back the part that getSliderLayout took off the top.
        track.addRoundedRectangle ((float) x, (float) y - r - above, (float) width, (float) height + 2.0f * r + above, k);
        const auto cx = (float) x + (float) width / 2.0f;
        // 0x26 is 38, the alpha that getDefaultTravelColour gives at the lowest position, so the
        // glow fades out to its own weakest level.
        const auto faint = travel.withAlpha ((juce::uint8) 0x26);
        juce::ColourGradient gradient (faint, cx, (float) y - above, faint, cx, (float) y + (float) height + r, false);
        // 1 - v is the thumb's share of the height. The second stop lies one percent higher, so
        // the colour jumps from faint to full at the thumb and then fades towards the bottom: for
        // position 50 of 200 the stops are 0.25 and 0.24. The small lower limits keep both above
        // zero and in this order when the thumb is at the top.
        gradient.addColour (juce::jmax (1.0 - (double) v, 0.001), travel);
        gradient.addColour (juce::jmax (0.99 - (double) v, 0.0005), faint);
        g.setGradientFill (gradient);
    }

    g.fillPath (track);
}

void VORNALookAndFeel::drawLinearSliderThumb (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                              float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                              juce::Slider& slider)
{
    // Only the plain vertical fader has its own thumb; the other styles keep the base class's.
    if (style != juce::Slider::LinearVertical)
    {
        LookAndFeel_V3::drawLinearSliderThumb (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const auto r = (float) getSliderThumbRadius (slider);
    const auto corner = juce::jmin (r * 0.5f, cornerRadius);

    juce::Path thumb;
    thumb.addRoundedRectangle ((float) x, sliderPos - r, (float) width, 2.0f * r, corner);
    // Made opaque so that the track does not show through the thumb.
    g.setColour (slider.findColour (juce::Slider::thumbColourId).withAlpha ((juce::uint8) 0xff));
    g.fillPath (thumb);

    // Rounded to whole pixels so that the outer marker lines keep equal distances from the middle:
    // a radius of 20 puts them 8 pixels above and below.
    const auto offset = (float) juce::roundToInt (0.4f * r);
    g.setColour (getThumbMarkerColour());
    for (auto row : { sliderPos - offset, sliderPos, sliderPos + offset })
        g.drawHorizontalLine ((int) row, (float) x + 0.15f * (float) width, 0.85f * (float) width);

    // Looks at the slider itself and not at its children, so editing the value in its text box
    // does not mark the thumb.
    if (slider.hasKeyboardFocus (false))
    {
        g.setColour (getCaretColour());
        g.strokePath (thumb, juce::PathStrokeType ((float) gap));
    }
}

//==============================================================================
int VORNALookAndFeel::getPropertyPanelSectionHeaderHeight (const juce::String& title)
{
    // A section without a title gets no header row at all.
    return title.isNotEmpty() ? baseUnit : 0;
}

void VORNALookAndFeel::drawPropertyPanelSectionHeader (juce::Graphics& g, const juce::String& name, bool isOpen,
                                                       int width, int height)
{
    const auto side = 0.75f * (float) baseUnit;
    // The same inset serves above and left of the triangle. With height and unit both 40 the side
    // is 30, the inset 5, and the text starts at 42.
    const auto inset = ((float) height - side) * 0.5f;

    g.setColour (getTextColour());
    drawTreeviewPlusMinusBox (g, { inset, inset, side, side }, juce::Colour(), isOpen, false);

    const auto textX = (int) (2.0f * inset + side + 2.0f);
    g.setColour (getTextColour());
    g.setFont (getStyleFont());
    g.drawText (name, textX, 0, width - textX - 4, height, juce::Justification::centredLeft, true);
}

juce::Rectangle<int> VORNALookAndFeel::getPropertyComponentContentPosition (juce::PropertyComponent& component)
{
    const auto w = component.getWidth();
    // The right half belongs to the control. An odd width gives it the extra pixel, 201 splitting
    // into 100 and 101, and the lowest row of pixels stays free.
    return { w / 2, 0, w - w / 2, component.getHeight() - 1 };
}

void VORNALookAndFeel::drawPropertyComponentBackground (juce::Graphics& g, int width, int height,
                                                        juce::PropertyComponent& component)
{
    g.setColour (component.findColour (juce::PropertyComponent::backgroundColourId));
    // Half a gap is left out above and below, so neighbouring rows are one gap apart when the gap
    // is even.
    g.fillRoundedRectangle (0.0f, (float) (gap / 2), (float) width, (float) (height - gap), cornerRadius);

    // Unlike the other controls, a row has its badge at the left, shifted out by 15 percent, since
    // the right half is covered by the control.
    drawHelpBadge (g, component, -0.15f * (float) getHelpBadgeSize());
}

void VORNALookAndFeel::drawPropertyComponentLabel (juce::Graphics& g, int width, int, juce::PropertyComponent& component)
{
    g.setColour (component.findColour (juce::PropertyComponent::labelTextColourId)
                     .withMultipliedAlpha (getEnabledFactor (component)));
    g.setFont (getUnitFont (5));

    // Asks the same function that places the control, so the caption keeps to its side if the
    // split is changed there.
    const auto content = getPropertyComponentContentPosition (component);
    g.drawFittedText (component.getName(), juce::jmin (width / 2, 10), content.getY(), content.getX() - 5,
                      content.getHeight(), juce::Justification::centredLeft, 2);
}

//==============================================================================
void VORNALookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                        double progress, const juce::String& textToShow)
{
    const auto background = bar.findColour (juce::ProgressBar::backgroundColourId);
    const auto foreground = bar.findColour (juce::ProgressBar::foregroundColourId);
    g.fillAll (background);

    // A value from 0 up to but not including 1 is real progress: 0.5 on a bar 202 wide fills 100
    // pixels. Anything else, such as a negative value, counts as unknown and gets the moving
    // stripes.
    if (progress >= 0.0 && progress < 1.0)
    {
        drawGlassLozenge (g, 1.0f, 1.0f, (float) juce::jlimit (0.0, width - 2.0, progress * (width - 2.0)),
                          (float) (height - 2), foreground, 0.5f, 0.0f, true, true, true, true);
    }
    else
    {
        // Moving stripes, one pixel every 15 ms, filled with a lozenge without outline.
        const int stripeWidth = juce::jmax (1, height * 2);
        // The offset wraps after one stripe width, where the pattern repeats, so no jump is
        // visible. A bar 20 high has stripes every 40 pixels and one round takes 600 ms.
        const int position = (int) (juce::Time::getMillisecondCounter() / 15) % stripeWidth;

        juce::Path stripes;
        // Starts up to one stripe to the left of the bar and ends past its right side, so slanted
        // edges leave no gap at either end.
        for (float x = (float) -position; x < (float) (width + stripeWidth); x += (float) stripeWidth)
            stripes.addQuadrilateral (x, 0.0f, x + (float) stripeWidth * 0.5f, 0.0f, x, (float) height,
                                      x - (float) stripeWidth * 0.5f, (float) height);

        // Cleared to transparent and at least 1 x 1, since an image cannot have an empty side.
        // Used as the fill for the stripes, it cuts them to the rounded shape.
        juce::Image lozenge (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true);
        {
            // The inner scope ends this drawing context before the image is used as a fill.
            juce::Graphics g2 (lozenge);
            g2.setColour (foreground);
            g2.fillRoundedRectangle (1.0f, 1.0f, (float) (width - 2), (float) (height - 2), cornerRadius);
        }

        g.setTiledImageFill (lozenge, 0, 0, 0.85f);
        g.fillPath (stripes);
    }

    if (textToShow.isNotEmpty())
    {
        g.setColour (getTextColour());
        g.setFont ((float) height * 0.8f);
        g.drawText (textToShow, 0, 0, width, height, juce::Justification::centred, false);
    }
}
