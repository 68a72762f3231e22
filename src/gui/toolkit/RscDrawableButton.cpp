/*
 * Paints the toolkit's image buttons with their label, indicator dots and page marks, and spaces
 * out the repeats of a held button. textLayout and imageScale steer getImageBounds(), which places
 * the image and from which paintButton() derives the label and the rows below it. A press is timed
 * from buttonStateChanged(); the mouse and command handlers raise directClick around JUCE's own
 * code so that real clicks pass internalClickCallback() at once, while held repeats go through
 * repeatWhenDue(). The submenu button is a preset of the first class; VornaDrawableButton is
 * separate and works by swapping icons.
 */
#include "RscDrawableButton.h"

#include "ColourTheme.h"
#include "VORNALookAndFeel.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

namespace
{
    constexpr int submenuRadioGroup = 78;
    constexpr float disabledAlpha = 0.13f;
}

RscDrawableButton::RscDrawableButton (const juce::String& name, juce::DrawableButton::ButtonStyle style)
    : juce::DrawableButton (name, style)
{
    setColour (juce::DrawableButton::textColourOnId, getVornaPurpleColour());
    setColour (juce::DrawableButton::textColourId, getButtonTextOffColour());
    setColour (juce::DrawableButton::backgroundOnColourId, getButtonOnBackgroundColour());
    setColour (juce::DrawableButton::backgroundColourId, getButtonOffBackgroundColour());
    setButtonText (name);
}

void RscDrawableButton::setImageScale (float scale)
{
    imageScale = scale;
    // resized() makes JUCE fit the image into getImageBounds() again; a repaint alone would keep
    // the old size.
    resized();
    requestRepaint();
}

// An index past the end is not kept as such: with append the text goes to the end, so index 5 on a
// list of two becomes entry 2; without append the call is ignored.
void RscDrawableButton::setIndicatorText (int index, const juce::String& text, bool append)
{
    if (index < indicatorTexts.size())
    {
        if (indicatorTexts[index] != text)
        {
            indicatorTexts.set (index, text);
            requestRepaint();
        }
    }
    else if (append)
    {
        indicatorTexts.add (text);
        requestRepaint();
    }
}

void RscDrawableButton::setIndicatorValue (int index, juce::Colour colour, bool append)
{
    // The window's refreshes set the same colours again several times a second: only a
    // change repaints.
    bool changed = ! indicatorsShown;
    indicatorsShown = true;

    if (index < indicatorColours.size())
    {
        if (indicatorColours[index] != colour)
        {
            indicatorColours.set (index, colour);
            changed = true;
        }
    }
    else if (append)
    {
        indicatorColours.add (colour);
        changed = true;
    }

    if (changed)
        requestRepaint();
}

juce::Colour RscDrawableButton::getIndicatorColour (int index) const
{
    if (juce::isPositiveAndBelow (index, indicatorColours.size()))
        return indicatorColours[index];

    return getLookAndFeel().findColour (juce::TextButton::buttonColourId);
}

// Texts and colours are checked apart because the lists can differ in length; a fourth entry moves
// up into the third place.
void RscDrawableButton::removeThirdIndicator()
{
    bool removed = false;
    if (indicatorTexts.size() >= 3)
    {
        indicatorTexts.remove (2);
        removed = true;
    }
    if (indicatorColours.size() >= 3)
    {
        indicatorColours.remove (2);
        removed = true;
    }
    if (removed)
        requestRepaint();
}

void RscDrawableButton::setIndicatorCount (int n)
{
    if (n != pageCount)
        pageCount = n;
    // Going from 4 pages on page 3 down to 2 returns to page 1; down to 3 keeps page 3.
    if (n < currentPage)
        currentPage = 1;
    requestRepaint();
}

void RscDrawableButton::setCurrentPage (int n)
{
    // Counted from 1; a value outside 1 to pageCount leaves every page mark a ring.
    currentPage = n;
    requestRepaint();
}

juce::Rectangle<float> RscDrawableButton::getImageBounds() const
{
    const int w = getWidth(), h = getHeight();
    const int iw = (int) ((float) w * imageScale), ih = (int) ((float) h * imageScale);
    const int y0 = (h - ih) / 2;
    auto* lf = dynamic_cast<VORNALookAndFeel*> (&getLookAndFeel());
    const int g = lf != nullptr ? lf->getGap() : 0, s = lf != nullptr ? lf->getSpacing() : 0;

    switch (textLayout)
    {
        case 2: return { (float) (w - iw) / 2.0f, (float) y0, (float) iw, (float) ih };
        // A square at the left: height 40 and scale 0.75 give ih 30 and y0 5, and the label takes
        // the space to its right.
        case 1: return { (float) g, (float) y0, (float) ih, (float) ih };
        default: break;
    }

    if (getButtonText().isEmpty())
        return { 0.0f, (float) y0, (float) iw, (float) ih };

    const float f = getDefaultThemeFont().getHeight();
    // Leaves three font heights and five gaps for label and dots. With w 80, h 100, f 14, g 2, s 4
    // and scale 1, q is min (48, 72) = 48 at x 16, y 18; the label then starts at 66 and the dots
    // at 80.
    const float q = juce::jmin ((float) h - 5.0f * (float) g - 3.0f * f, (float) (w - 2 * s));
    return { ((float) iw - q) / 2.0f, (float) h / 2.0f - (f + q + (float) g) / 2.0f, q, q };
}

// The image is not drawn here: JUCE holds it as a child component, painted over this.
void RscDrawableButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool on = getToggleState();
    const auto offColour = findColour (juce::DrawableButton::backgroundColourId);
    const auto onColour = findColour (juce::DrawableButton::backgroundOnColourId);

    if (getStyle() == juce::DrawableButton::ImageOnButtonBackground)
        getLookAndFeel().drawButtonBackground (g, *this, on ? onColour : offColour, highlighted, down);
    else
    {
        g.fillAll (offColour);
        auto* lf = dynamic_cast<VORNALookAndFeel*> (&getLookAndFeel());
        const float corner = lf != nullptr ? lf->getCornerRadius() : 4.0f;
        g.setColour (on ? onColour : offColour);
        g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), corner);
    }

    const float alpha = VORNALookAndFeel::getEnabledFactor (*this) < 1.0f ? disabledAlpha : 1.0f;
    if (getButtonText().isNotEmpty())
    {
        g.setColour (findColour (on ? juce::DrawableButton::textColourOnId : juce::DrawableButton::textColourId)
                         .withMultipliedAlpha (alpha));
        const auto image = getImageBounds();
        const int w = getWidth(), h = getHeight();

        if (textLayout == 1)
        {
            g.setFont (getThemeFont (5));
            const int x = (int) (image.getX() * 2 + image.getWidth());
            // With a gap of 4, image width 30 and w 200, the text starts at 38 and is 158 wide,
            // which leaves one gap at the right.
            const int width = w - (int) (3 * image.getX() + image.getWidth());
            if (w < 100000 && width > 0)
                g.drawFittedText (getButtonText(), x, 0, width, h, juce::Justification::centredLeft, 1, 0.2f);
        }
        else if (textLayout == 2)
        {
            g.setFont (getThemeFont (6));
            g.drawFittedText (getButtonText(), image.toNearestInt(), juce::Justification::centred, 1);
        }
        else if (textLayout == 0)
        {
            const auto font = getDefaultThemeFont();
            g.setFont (font);
            const int y = (int) image.getBottom();
            g.drawFittedText (getButtonText(), 2, y, w - 4, (int) font.getHeight(), juce::Justification::centredTop, 1);

            const int d = (int) font.getHeight();
            const int n = indicatorColours.size();
            if (indicatorsShown && n > 0)
            {
                // Places the row symmetrically: w 80, d 14 and three dots give first 40 - 24 - 7 =
                // 9 and pitch 24, so dots at 9, 33 and 57 end 9 short of the right edge. A single
                // dot has pitch 0, which avoids dividing by zero.
                const int first = juce::roundToInt (0.5 * w) - (n - 1) * juce::roundToInt (0.15 * w) - d / 2;
                const int pitch = n > 1 ? (w - 2 * first - n * d) / (n - 1) + d : 0;
                const auto background = on ? onColour : offColour;
                // Colours decide how many dots there are; a text index past the end yields an
                // empty string, so that dot stays plain.
                for (int i = 0; i < n; ++i)
                {
                    const juce::Rectangle<float> dot ((float) (first + i * pitch), (float) (y + d), (float) d, (float) d);
                    g.setColour (indicatorColours[i]);
                    g.fillEllipse (dot);

                    // A text names a letter or number icon drawn into the dot, its white in the background colour.
                    if (indicatorTexts[i].isNotEmpty())
                    {
                        auto icon = getSvgIcon ("inst_x" + indicatorTexts[i], false)->createCopy();
                        icon->replaceColour (juce::Colours::white, background);
                        icon->drawWithin (g, dot.withSizeKeepingCentre (dot.getWidth() * 0.9f, dot.getHeight() * 0.9f),
                                          juce::RectanglePlacement::centred, 1.0f);
                    }
                }
            }

            // The page indicator: the current page filled, the others as rings.
            if (pageCount > 1 && on)
            {
                const float p = 0.75f * (float) d;
                const int pages = pageCount;
                // Same layout as the dots, in the same row, with smaller marks: d 14 gives p 10.5,
                // so three pages at w 80 start at 11 with pitch 23.75.
                const int firstPage = juce::roundToInt (0.5 * w) - (pages - 1) * juce::roundToInt (0.15 * w) - (int) p / 2;
                const float pitch = pages > 1 ? ((float) w - 2.0f * (float) firstPage - (float) pages * p) / (float) (pages - 1) + p : 0.0f;
                // The marks are drawn only over the on colour, hence the off colour here; on a
                // disabled button they turn invisible.
                g.setColour (isEnabled() ? offColour : juce::Colours::transparentBlack);
                for (int i = 0; i < pages; ++i)
                {
                    const juce::Rectangle<float> dot ((float) firstPage + (float) i * pitch, (float) (y + d), p, p);
                    // The ring's stroke of p / 5 is inset by half its width, so its outer edge
                    // matches a filled mark.
                    if (i + 1 == currentPage)
                        g.fillEllipse (dot);
                    else
                        g.drawEllipse (dot.reduced (p / 10.0f), p / 5.0f);
                }
            }
        }
        else
        {
            VornaLog::write ("Wow!");
        }
    }

    if (isHelpModeActive() && getProperties().contains ("Tooltip"))
    {
        auto* lf = dynamic_cast<VORNALookAndFeel*> (&getLookAndFeel());
        const float side = (float) (lf != nullptr ? lf->getBaseUnit() : 18) / 2.0f;
        // A base unit of 18 gives side 9; the badge sits at the top right corner, with 15 percent
        // of it beyond each of the two edges.
        getSvgIcon ("vorna_help_on_svg", true)
            ->drawWithin (g, { (float) getWidth() - 0.85f * side, -0.15f * side, side, side },
                          juce::RectanglePlacement::centred, 1.0f);
    }
}

//==============================================================================
VORNAsubmenuDrawableButton::VORNAsubmenuDrawableButton (const juce::String& name)
    : RscDrawableButton (name, juce::DrawableButton::ImageAboveTextLabel)
{
    setToggleState (false, juce::dontSendNotification);
    setClickingTogglesState (true);
    setTriggeredOnMouseDown (true);
    setRadioGroupId (submenuRadioGroup);
    setOpaque (false);
    textLayout = 1;
    imageScale = 0.75f;
    setConnectedEdges (juce::Button::ConnectedOnTop);
    setColour (juce::DrawableButton::textColourOnId, getSubmenuTextOnColour());
    setColour (juce::DrawableButton::backgroundOnColourId, getSubmenuOnBackgroundColour());
    setColour (juce::DrawableButton::textColourId, getSubmenuTextOffColour());
    setColour (juce::DrawableButton::backgroundColourId, getLookAndFeel().findColour (juce::TextButton::buttonColourId));
}

//==============================================================================
VornaDrawableButton::VornaDrawableButton (const juce::String& name, const juce::String& offIcon, const juce::String& onIcon)
    : juce::DrawableButton (name, ImageFitted)
{
    if (offIcon.isNotEmpty())
        setIcons (offIcon, onIcon);
}

void VornaDrawableButton::setIcons (const juce::String& offIcon, const juce::String& onIcon)
{
    auto off = OscGUIElement::getSvgIcon (offIcon, true)->createCopy();
    if (onIcon.isNotEmpty())
    {
        auto on = OscGUIElement::getSvgIcon (onIcon, true)->createCopy();
        setIcons (off.get(), on.get());
        return;
    }

    auto on = off->createCopy();
    on->replaceColour (getButtonTextOffColour(), getButtonTextOnColour());
    // Pressing swaps the look: the down image is the on version, and the down image while on is
    // the off version.
    setImages (off.get(), nullptr, on.get(), nullptr, on.get(), nullptr, off.get());
}

void VornaDrawableButton::setIcons (const juce::Drawable* off, const juce::Drawable* on)
{
    if (off == nullptr)
        return;

    auto onCopy = (on != nullptr ? on : off)->createCopy();
    // Giving a separate on image makes this a toggle button; a later call without one does not
    // switch that back.
    if (on != nullptr)
        setClickingTogglesState (true);
    onCopy->replaceColour (getButtonTextOffColour(), getButtonTextOnColour());
    setImages (off, nullptr, onCopy.get(), nullptr, onCopy.get(), nullptr, off);
}

void VornaDrawableButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    if (getToggleState())
        getLookAndFeel().drawButtonBackground (g, *this, findColour (juce::TextButton::buttonOnColourId), highlighted, down);
    else
        getLookAndFeel().drawDrawableButton (g, *this, highlighted, down);
}

// Keeps its own copies for repeatWhenDue(). The JUCE method is not virtual, so a call through a
// juce::Button reference would leave these copies unchanged.
void RscDrawableButton::setRepeatSpeed (int initialDelayMs, int repeatDelayMs)
{
    repeatInitialMs = initialDelayMs;
    repeatEveryMs = repeatDelayMs;
    juce::DrawableButton::setRepeatSpeed (initialDelayMs, repeatDelayMs);
}

void RscDrawableButton::buttonStateChanged()
{
    juce::DrawableButton::buttonStateChanged();

    if (isDown() && ! held)
    {
        held = true;
        repeatsSincePress = 0;
        lastClickAt = VornaTime::getMillisecondCounter();
    }
    else if (! isDown() && held)
    {
        held = false;
        heldRepeat.stopTimer();
    }
}

// Clicks of a press, a release or a triggered click pass at once; while the button is held,
// a click can only be the framework's repeat, which passes when it is due.
void RscDrawableButton::internalClickCallback (const juce::ModifierKeys& modifiers)
{
    if (directClick || ! held || ! isDown() || repeatEveryMs < 0)
    {
        juce::DrawableButton::internalClickCallback (modifiers);
        return;
    }

    // A running timer means a repeat is already waiting, so this one is dropped, not queued.
    if (! heldRepeat.isTimerRunning())
        repeatWhenDue();
}

void RscDrawableButton::repeatWhenDue()
{
    if (! held || ! isDown() || ! isEnabled())
    {
        heldRepeat.stopTimer();
        return;
    }

    // With delays 400 and 100, a press at 1000 makes the first repeat due at 1400; if it comes at
    // 1390, the timer waits the remaining 10.
    const auto dueAt = lastClickAt + (juce::uint32) (repeatsSincePress == 0 ? repeatInitialMs : repeatEveryMs);
    const auto now = VornaTime::getMillisecondCounter();
    const int early = VornaTime::millisecondsUntil (dueAt, now);
    if (early > 0)
    {
        heldRepeat.startTimer (early);
        return;
    }

    heldRepeat.stopTimer();
    ++repeatsSincePress;
    // Counting from now, not from dueAt, means a late repeat is not followed by a burst: passed at
    // 1450, the next is due at 1550.
    lastClickAt = now;
    // Must stay last, as the click can delete this button. It calls the base method because the
    // override would treat the click as a repeat again.
    juce::DrawableButton::internalClickCallback (juce::ModifierKeys::currentModifiers);
}

namespace
{
    // Runs one of the framework's handlers with the button's clicks passing at once; the
    // flag is cleared only while the button still exists (a click can delete it).
    template <typename Handler>
    void withDirectClicks (RscDrawableButton& button, bool& flag, Handler&& handler)
    {
        juce::Component::SafePointer<RscDrawableButton> alive (&button);
        flag = true;
        handler();
        if (alive != nullptr)
            flag = false;
    }
}

void RscDrawableButton::mouseDown (const juce::MouseEvent& e)
{
    // By the time JUCE clicks on a press, buttonStateChanged() has set held; without the flag that
    // click would wait out the initial delay.
    withDirectClicks (*this, directClick, [&] { juce::DrawableButton::mouseDown (e); });
}

void RscDrawableButton::mouseUp (const juce::MouseEvent& e)
{
    withDirectClicks (*this, directClick, [&] { juce::DrawableButton::mouseUp (e); });
}

void RscDrawableButton::handleCommandMessage (int commandId)
{
    // A triggered click flashes the button down first, which sets held, so it too needs the flag.
    withDirectClicks (*this, directClick, [&] { juce::DrawableButton::handleCommandMessage (commandId); });
}
