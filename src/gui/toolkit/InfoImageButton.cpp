/*
 * Draws an information tile and runs the issue button that sits on it. New content is compared
 * with the stored texts and images, and a difference triggers a repaint, in which the image box
 * sets the size of the badges and partly the start of the text. The issue button keeps its sorted
 * codes, shows the icon of the first and hides when the list is empty. Its click climbs to the
 * parent tile to reach the main component, so it acts only as a direct child of such a tile.
 */
#include "InfoImageButton.h"

#include "ColourTheme.h"
#include "IssueIcons.h"
#include "VORNALookAndFeel.h"
#include "gui/app/MainVORNAappComponent.h"
#include "messaging/CodeTexts.h"

namespace
{
    constexpr int updateAvailableCode = 15;
    constexpr float disabledImageAlpha = 0.13f;

    // Images are compared by name, not by content: a changed drawing under the same name is not
    // taken over. A null image counts as the same, so passing null keeps the stored one and cannot
    // clear it.
    bool sameImage (const std::unique_ptr<juce::Drawable>& stored, const juce::Drawable* given)
    {
        return given == nullptr || (stored != nullptr && stored->getName() == given->getName());
    }
}

ErrorCodeButton::ErrorCodeButton (const juce::String& name) : juce::DrawableButton (name, ImageFitted)
{
    // The button is its own listener; it starts hidden because it has no codes yet.
    addListener (this);
    setVisible (false);
}

ErrorCodeButton::~ErrorCodeButton()
{
    removeListener (this);
}

bool ErrorCodeButton::setCodes (const juce::Array<int>& newCodes)
{
    // Sorting comes before the comparison, so the same codes in another order are no change and
    // leave the icon alone.
    const auto sorted = sortIssueCodes (newCodes);
    if (sorted == codes)
        return false;

    codes = sorted;
    if (! codes.isEmpty())
    {
        iconName = getIssueIconName (codes[0]);
        // The local copy ends with this block; setImages makes copies of its own for the button.
        auto icon = OscGUIElement::getSvgIcon (iconName + "_on", true)->createCopy();
        setImages (icon.get());
    }

    // When the codes run out, the button is hidden but keeps its last icon and icon name.
    setVisible (! codes.isEmpty());
    return true;
}

void ErrorCodeButton::buttonClicked (juce::Button*)
{
    auto* tile = dynamic_cast<InfoImageButton*> (getParentComponent());
    auto* main = tile != nullptr ? tile->getMainComponent() : nullptr;
    if (main == nullptr || codes.isEmpty())
        return;

    // Only the first code is tested. With the update code in front, the click offers the update
    // and the other texts are not shown; further back, it is just one text in the joined list.
    if (codes[0] == updateAvailableCode)
    {
        main->offerFirmwareUpdate (tile->getValue ("GorvelName"));
        return;
    }

    juce::StringArray texts;
    for (auto code : codes)
        texts.add (getStatusCodeText (code));

    main->showConfirmation (texts.joinIntoString (", "), false, false);
}

//==============================================================================
InfoImageButton::InfoImageButton (const juce::String& name, OscMsgSenderAdvanced* sender)
    : OscTextButton (name, sender)
{
    setButtonText (name);
    errorButton.setComponentID ("ERROR");
    const auto standard = getLookAndFeel().findColour (juce::TextButton::buttonColourId);
    errorButton.setColour (juce::DrawableButton::backgroundColourId, standard);
    errorButton.setColour (juce::DrawableButton::textColourId, standard);
    // addChildComponent leaves the child's visibility alone; addAndMakeVisible would show the
    // button before it has codes.
    addChildComponent (errorButton);

    setColour (textOffColourId, getButtonTextOffColour());
    setColour (textOnColourId, getButtonTextOnColour());
    setColour (juce::TextButton::buttonColourId, getButtonOffBackgroundColour());
}

bool InfoImageButton::setContent (const juce::String& name, const juce::String& l1, const juce::String& l2,
                                  const juce::Drawable* i1, const juce::Drawable* i2)
{
    bool changed = name != getButtonText() || l1 != line1 || l2 != line2;
    setButtonText (name);
    line1 = l1;
    line2 = l2;

    if (! sameImage (image1, i1))
    {
        // The tile keeps its own copy, so the caller's drawable need not outlive the call. The
        // pointer is not null here, because sameImage accepts null.
        image1 = i1->createCopy();
        changed = true;
    }

    if (! sameImage (image2, i2))
    {
        image2 = i2->createCopy();
        changed = true;
    }

    if (changed)
    {
        ++repaints;
        repaint();
    }

    return changed;
}

void InfoImageButton::resized()
{
    // A square as high as the tile at its right end: in a tile of 200 by 40 it starts at x = 160.
    errorButton.setBounds (getWidth() - getHeight(), 0, getHeight(), getHeight());
}

juce::String InfoImageButton::getModelBadgeCode (const juce::String& l2)
{
    if (! (l2.contains ("VORNA:") || l2.contains ("XJQ-VORNA")) || l2.contains ("VORNA:app") || l2.contains ("VORNA:lostrepane"))
        return {};

    // The first match wins, so "VORNA:tirne+" must stand before "VORNA:tirne", which it contains;
    // the other way round it would get "ZT".
    const std::pair<const char*, const char*> models[] = { { "VORNA:gorvel", "ZG" }, { "VORNA:sulm", "ZS" },
                                                           { "VORNA:tirne+", "ZTx" }, { "VORNA:tirne", "ZT" },
                                                           { "VORNA:wemberast", "ZW" }, { "XJQ-Vorna", "ZX" } };
    for (auto& m : models)
        if (l2.contains (m.first))
            return m.second;

    return {};
}

// The side is limited by width and height: 200 by 40 with texts gives min(60, 36) = 36, so the box
// is 36 wide at y = 2. Without a first image it shrinks to 10, which still serves as the text
// margin. A tile without texts centres the box; one with just the third line puts a box of a third
// of the height, here 13, at the bottom left.
juce::Rectangle<int> InfoImageButton::getImageBox() const
{
    const int w = getWidth(), h = getHeight();
    const bool allEmpty = getButtonText().isEmpty() && line1.isEmpty() && line2.isEmpty();
    int d = allEmpty ? juce::jmin (juce::roundToInt (0.9 * w), juce::roundToInt (0.9 * h))
                     : juce::jmin (juce::roundToInt (0.3 * w), juce::roundToInt (0.9 * h));
    if (image1 == nullptr)
        d = 10;

    if (allEmpty)
        return { (w - d) / 2, (h - d) / 2, d, d };

    if (getButtonText().isEmpty() && line1.isEmpty())
        return { 0, h - h / 3, h / 3, h / 3 };

    return { 0, (h - d) / 2, d, d };
}

void InfoImageButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto& lf = getLookAndFeel();
    const bool on = getToggleState();
    lf.drawButtonBackground (g, *this, findColour (on ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId),
                             highlighted, down);

    auto* vlf = dynamic_cast<VORNALookAndFeel*> (&lf);
    const int w = getWidth(), h = getHeight();
    // Under another look-and-feel the layout falls back to no spacing and a base unit of 18.
    const int s = vlf != nullptr ? vlf->getSpacing() : 0;
    const int u = vlf != nullptr ? vlf->getBaseUnit() : 18;
    const float opacity = VORNALookAndFeel::getEnabledFactor (*this) < 1.0f ? disabledImageAlpha : 1.0f;
    const auto box = getImageBox();
    const int d = box.getWidth();
    // Name plus second line start right behind the image; other combinations start one tile height
    // in. With just the third line and an image, a third of the height comes off again below: 40 -
    // 13 = 27.
    int textX = getButtonText().isNotEmpty() && line1.isNotEmpty() && line2.isEmpty() ? d : h;

    if (image1 != nullptr && w > 0 && h > 0)
    {
        // A tile that is on but has no second image keeps showing the first.
        auto* image = on && image2 != nullptr ? image2.get() : image1.get();
        image->drawWithin (g, box.toFloat(), juce::RectanglePlacement::stretchToFit, opacity);

        if (getButtonText().isEmpty() && line1.isEmpty() && line2.isNotEmpty())
            textX -= h / 3;

        const auto code = getModelBadgeCode (line2);
        if (code.isNotEmpty() && ! (getButtonText().isEmpty() && line1.isEmpty() && line2.isEmpty()))
        {
            // The badge is 2d wide and ends d / 2 plus the spacing before the right edge. The
            // cascade symbol, one d wide, starts at 3.5d and so ends exactly where the badge
            // begins.
            OscGUIElement::getSvgIcon ("vorna_large_" + code, false)
                ->drawWithin (g, juce::Rectangle<float> ((float) w - 2.5f * (float) d - (float) s, (float) (h - d) / 2.0f,
                                                         2.0f * (float) d, (float) d),
                              juce::RectanglePlacement::stretchToFit, opacity);
            if (line1.contains ("(") && line1.contains (")"))
                OscGUIElement::getSvgIcon ("vorna_cascade", false)
                    ->drawWithin (g, juce::Rectangle<float> ((float) w - 3.5f * (float) d - (float) s, (float) (h - d) / 2.0f,
                                                             (float) d, (float) d),
                                  juce::RectanglePlacement::stretchToFit, opacity);
        }
    }

    auto colour = findColour (on ? (int) textOnColourId : (int) textOffColourId);
    // 33 of 255 is about 0.13, so disabled text fades as much as the images.
    if (opacity < 1.0f)
        colour = colour.withAlpha ((juce::uint8) 33);

    auto* element = findOscGUIElementOf (this);
    // The fonts come from this element; without it the tile shows background and images but no
    // text.
    if (element == nullptr)
        return;

    const auto third = [&] (double k) { return 2 * juce::roundToInt ((double) u / 3.0 * k); };
    // With a base unit of 24 the limits are 48 and 28: a tile higher than 48 gets style 7, one
    // above 28 style 5, and a lower one style 5 or, with a third line to fit in, style 3.
    const int nameStyle = third (3.0) < h ? 7 : (third (1.75) < h ? 5 : (line2.isEmpty() ? 5 : 3));
    g.setColour (colour);
    g.setFont (element->getThemeFont (nameStyle));
    const double k = line2.isNotEmpty() ? 0.3 : (line1.isEmpty() ? 0.9 : 0.5);
    const int textWidth = juce::jmax (0, w - textX - s);
    g.drawText (getButtonText(), textX, juce::roundToInt (0.05 * h), textWidth, juce::roundToInt (h * k),
                juce::Justification::centredLeft, true);

    g.setFont (element->getThemeFont (3 * element->getThemeFontHeight (7) < h ? 5 : 3));
    if (line2.isEmpty())
        g.drawText (line1, textX, juce::roundToInt (0.5 * h), textWidth, juce::roundToInt (0.5 * h),
                    juce::Justification::centredLeft, true);
    else
    {
        g.drawText (line1, textX, juce::roundToInt (0.4 * h), textWidth, juce::roundToInt (0.2 * h),
                    juce::Justification::centredLeft, true);
        g.drawText (line2, textX, juce::roundToInt (0.7 * h), textWidth, juce::roundToInt (0.2 * h),
                    juce::Justification::centredLeft, true);
    }
}
