// Alert windows and tooltips in the application's style. Tooltips carry small tags after
// their text: "<w=F>" sets the width to the fraction F of the area, "<svg=NAME>" shows an
// icon as a square over the tooltip's width above the text.

#include "VORNALookAndFeel.h"

#include "ColourTheme.h"
#include "OscGUIElement.h"
#include "VornaAlertWindow.h"

// Builds the application's alert windows and sizes and paints its tooltips. createAlertWindow
// makes a window and binds its keys; the message goes in as a text block while the framework's own
// message stays empty, and drawAlertBox paints the result. A tooltip takes two passes over the
// same tagged string: getTooltipBounds sizes the box, then drawTooltip reads the tags again and
// lays the text out for the size it is given. Both go through layoutTooltipText, so tags and
// spacing have to stay in step between them.
VornaAlertWindow::VornaAlertWindow (const juce::String& title, const juce::String& message,
                                    juce::MessageBoxIconType iconType, juce::Component* associatedComponent)
    : juce::AlertWindow (title, {}, iconType, associatedComponent)
{
    // An empty message adds no block, which is how the title-only constructor ends up with a bare
    // window.
    if (message.isNotEmpty())
    {
        addTextBlock (message);
        setOpaque (false);
    }
}

VornaAlertWindow::VornaAlertWindow (const juce::String& title, const juce::String& message)
    : VornaAlertWindow (title, message, juce::MessageBoxIconType::NoIcon, nullptr)
{
}

VornaAlertWindow::VornaAlertWindow (const juce::String& title) : VornaAlertWindow (title, {})
{
}

// Runs whenever a child is added or removed, so a field is fitted as soon as it joins the window,
// whichever call added it.
void VornaAlertWindow::childrenChanged()
{
    juce::AlertWindow::childrenChanged();

    // Text blocks are read-only and sized by their text; fields get the framework's fixed height.
    for (auto* child : getChildren())
    {
        auto* field = dynamic_cast<juce::TextEditor*> (child);
        if (field == nullptr || field->isReadOnly() || field->isMultiLine())
            continue;

        // With a top indent of 4, 22 - 4 - 2 leaves 16 pixels: a font 20 high shrinks to 16, one
        // 14 high stays as it is.
        const auto fitting = (float) (fieldHeight - field->getTopIndent() - 2);
        if (field->getFont().getHeight() > fitting)
        {
            const auto font = field->getFont().withHeight (fitting);
            // setFont covers text typed from now on; text already in the field needs the second
            // call.
            field->setFont (font);
            field->applyFontToAllText (font);
        }
    }
}

//==============================================================================
namespace
{
    constexpr float defaultTipWidth = 0.25f;

    float tipWidthFraction (const juce::String& tip)
    {
        if (! tip.contains ("<w="))
            return defaultTipWidth;

        // "<w=0.4>" gives 0.4, so an area 1000 pixels wide yields a tooltip of 400.
        return (float) tip.fromFirstOccurrenceOf ("<w=", false, false).upToFirstOccurrenceOf (">", false, false).getDoubleValue();
    }

    // The second cut works on what the first one left, so the text ends at whichever tag comes
    // first; without tags the whole string is kept.
    juce::String tipText (const juce::String& tip)
    {
        return tip.upToFirstOccurrenceOf ("<svg=", false, false).upToFirstOccurrenceOf ("<w=", false, false);
    }
}

juce::TextLayout VORNALookAndFeel::layoutTooltipText (const juce::String& text, juce::Colour colour, const juce::Font& font,
                                                      int maxWidth, int textSpacing)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, font, colour);

    juce::TextLayout layout;
    // The spacing is kept free on both sides. Text that comes out taller than wide is laid out
    // once more for twice the width: with maxWidth 200 and spacing 10, first 180, then 380.
    layout.createLayout (s, (float) (maxWidth - 2 * textSpacing));
    if (layout.getHeight() > layout.getWidth())
        layout.createLayout (s, (float) (2 * maxWidth - 2 * textSpacing));
    return layout;
}

juce::Rectangle<int> VORNALookAndFeel::getTooltipBounds (const juce::String& tip, juce::Point<int> position,
                                                         juce::Rectangle<int> parentArea)
{
    const int maxWidth = (int) ((float) parentArea.getWidth() * tipWidthFraction (tip));
    const auto layout = layoutTooltipText (tipText (tip), getTextColour(), getTooltipFont(), maxWidth, spacing);

    // The fraction acts as a minimum width too, so a short tip still fills it.
    const int w = juce::jmax ((int) layout.getWidth(), maxWidth);
    int h = (int) (2.0f * (float) spacing + layout.getHeight());
    // The icon is a square as wide as the tooltip, so it adds the width to the height: at a width
    // of 300, text 40 high and spacing 10 give 60 + 300 = 360.
    if (tip.contains ("<svg"))
        h += w;

    // The box starts a little below and to the right of the position, and is pushed back inside
    // the area near its edges.
    juce::Rectangle<int> r (position.x + spacing, position.y + spacing, juce::jmin (w, parentArea.getWidth()),
                            juce::jmin (h, parentArea.getHeight()));
    return r.constrainedWithin (parentArea);
}

void VORNALookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& tip, int width, int height)
{
    g.setColour (getTooltipBackgroundColour());
    g.fillRoundedRectangle ((float) gap, (float) gap, (float) (width - 2 * gap), (float) (height - 2 * gap), cornerRadius);

    const auto colour = findColour (juce::TooltipWindow::textColourId);

    if (! tip.contains ("<svg"))
    {
        const auto layout = layoutTooltipText (tip.upToFirstOccurrenceOf ("<w=", false, false), colour, getTooltipFont(),
                                               width, spacing);
        layout.draw (g, { (float) spacing, (float) spacing, (float) (width - 2 * spacing), (float) (height - 2 * spacing) });
        return;
    }

    const auto name = tip.fromFirstOccurrenceOf ("<svg=", false, false).upToFirstOccurrenceOf (">", false, false);
    // The icon takes the square that getTooltipBounds added to the height, so the text below
    // starts at y = width.
    OscGUIElement::getSvgIcon (name, true)->drawWithin (g, { 0.0f, 0.0f, (float) width, (float) width },
                                                        juce::RectanglePlacement::fillDestination, 1.0f);

    const auto layout = layoutTooltipText (tip.upToFirstOccurrenceOf ("<svg", false, false), colour, getTooltipFont(),
                                           width, spacing);
    layout.draw (g, { (float) spacing, (float) width, (float) (width - 2 * spacing), (float) (height - width) });
}

//==============================================================================
juce::AlertWindow* VORNALookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message,
                                                        const juce::String& button1, const juce::String& button2,
                                                        const juce::String& button3, juce::MessageBoxIconType iconType,
                                                        int numButtons, juce::Component* associatedComponent)
{
    // Handed back as a raw pointer; the caller takes over ownership.
    auto* window = new VornaAlertWindow (title, message, iconType, associatedComponent);

    const auto escape = juce::KeyPress (juce::KeyPress::escapeKey);
    const auto enter = juce::KeyPress (juce::KeyPress::returnKey);
    // The shortcut is the first letter in lower case, so "Save" answers to s.
    const auto letterOf = [] (const juce::String& text) { return juce::KeyPress (text.toLowerCase()[0], 0, 0); };

    if (numButtons == 1)
    {
        // A single button returns 0 and takes both keys, so either one closes the window.
        window->addButton (button1, 0, escape, enter);
    }
    else if (numButtons == 2)
    {
        const auto first = letterOf (button1);
        auto second = letterOf (button2);
        // For two labels such as "Delete" and "Discard" the first button keeps d; the second gets
        // an empty key press and is still reached by Escape.
        if (second == first)
            second = juce::KeyPress();

        window->addButton (button1, 1, enter, first);
        window->addButton (button2, 0, escape, second);
    }
    else if (numButtons == 3)
    {
        // The results run 1, 2, 0: as with two buttons, 0 belongs to the one that Escape presses.
        // Enter is bound to none of the three.
        window->addButton (button1, 1, letterOf (button1));
        window->addButton (button2, 2, letterOf (button2));
        window->addButton (button3, 0, escape, letterOf (button3));
    }

    return window;
}

int VORNALookAndFeel::getAlertWindowButtonHeight()
{
    return baseUnit;
}

juce::Array<int> VORNALookAndFeel::getWidthsForTextButtons (juce::AlertWindow&, const juce::Array<juce::TextButton*>& buttons)
{
    juce::Array<int> widths;
    const int buttonHeight = getAlertWindowButtonHeight();

    for (auto* b : buttons)
    {
        const auto font = getUnitFont (5);
        // The button height serves as padding, half of it on each side of the text: a text 83.2
        // wide with a height of 30 gives 84 + 30 = 114, unless wideUnit is larger.
        widths.add (juce::jmax (wideUnit, (int) std::ceil (font.getStringWidthFloat (b->getButtonText())) + buttonHeight));
    }

    return widths;
}

juce::Font VORNALookAndFeel::getAlertWindowTitleFont()   { return getStyleFont(); }
juce::Font VORNALookAndFeel::getAlertWindowMessageFont() { return getUnitFont (5); }
juce::Font VORNALookAndFeel::getAlertWindowFont()        { return getUnitFont (5); }

void VORNALookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& window, const juce::Rectangle<int>& textArea,
                                     juce::TextLayout& layout)
{
    const float W = (float) window.getWidth(), H = (float) window.getHeight();

    g.setColour (getAlertBackgroundColour());
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, cornerRadius);

    g.setColour (getMainMenuColour());
    g.fillRoundedRectangle (0.0f, 0.0f, W, (float) baseUnit, cornerRadius);

    // This changes the look-and-feel itself, not just this window, so other editors that take
    // their colour from it are affected too.
    setColour (juce::TextEditor::focusedOutlineColourId, getCaretColour());

    g.setColour (window.findColour (juce::AlertWindow::textColourId));
    layout.draw (g, { (float) spacing, (float) textArea.getY() + (float) spacing / 2.0f, W - 2.0f * (float) spacing,
                      (float) textArea.getHeight() });

    // Drawn last, so that neither the background nor the header band covers the outline.
    g.setColour (window.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (0.0f, 0.0f, W, H, cornerRadius, 1.0f);
}
