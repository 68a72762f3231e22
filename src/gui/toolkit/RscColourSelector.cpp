/*
 * Builds and lays out two pickers whose buttons carry their own value as text: a swatch's name is
 * its colour in hex, an icon button's text is its icon name. Both grids are created with
 * provisional bounds and placed properly by resized(). The colour picker handles its clicks
 * itself, stores the colour and then notifies, whereas the icon picker passes clicks to an outside
 * listener and moves its highlight when setSelectedIcon() is called.
 */
#include "RscColourSelector.h"

#include "ChannelColours.h"
#include "ColourTheme.h"
#include "OscGUIElement.h"
#include "VORNALookAndFeel.h"

RscColourSelector::RscColourSelector()
{
    for (int i = 0; i < swatchCount; ++i)
    {
        const auto colour = getIndexedChannelColour (i);
        // paint() and buttonClicked() parse this name back into the 32-bit colour, so it must stay
        // plain hex.
        auto* swatch = swatches.add (new juce::ShapeButton (colour.toString().toUpperCase(), colour, colour, colour));
        const int column = i % columns, row = i / columns;
        swatch->setBounds (column * cellWidth + (column + 1) * swatchGap, row * cellHeight, 30, 30);
        swatch->addListener (this);
        addAndMakeVisible (swatch);
    }
}

RscColourSelector::~RscColourSelector()
{
    for (auto* s : swatches)
        s->removeListener (this);
}

// Changes the selection without a change message, so an owner can call it from its own change
// callback without causing a loop.
void RscColourSelector::setSelectedColour (juce::uint32 colour)
{
    if (colour == selectedColour)
        return;

    selectedColour = colour;
    resized();
    repaint();
}

// Only stores the values; they take effect at the next resized().
void RscColourSelector::setGrid (int numColumns, int gapSize, int corner)
{
    columns = numColumns;
    swatchGap = gapSize;
    cornerSize = corner;
}

void RscColourSelector::resized()
{
    // A 336 by 256 area with 8 columns, 8 rows and gap 2 gives width (336 - 16) / 8 = 40 and row
    // height 30, so cells are 40 by 30; a cell is never taller than wide.
    cellWidth = (getWidth() - swatchGap * columns) / juce::jmax (1, columns);
    const int rowHeight = (getHeight() - swatchGap * rows) / rows;
    cellHeight = juce::jmin (cellWidth, rowHeight);

    for (int k = 0; k < swatches.size(); ++k)
    {
        const int c = k % juce::jmax (1, columns), r = k / juce::jmax (1, columns);
        auto* swatch = swatches[k];
        swatch->setBounds (c * (cellWidth + swatchGap), r * (cellHeight + swatchGap), cellWidth, cellHeight);

        juce::Path shape;
        shape.addRoundedRectangle (0.0f, 0.0f, (float) cellWidth, (float) cellHeight, (float) cornerSize);
        swatch->setShape (shape, false, false, false);
        // The 2-pixel rim leaves room for the selection colour that paint() fills behind the
        // swatch.
        swatch->setBorderSize (juce::BorderSize<int> (2));
    }
}

void RscColourSelector::paint (juce::Graphics& g)
{
    for (auto* swatch : swatches)
        if ((juce::uint32) swatch->getName().getHexValue32() == selectedColour)
        {
            g.setColour (getButtonOnBackgroundColour());
            g.fillRoundedRectangle (swatch->getBounds().toFloat(), 1.0f);
        }
}

void RscColourSelector::buttonClicked (juce::Button* button)
{
    const auto colour = (juce::uint32) button->getName().getHexValue32();
    if (colour != selectedColour)
    {
        selectedColour = colour;
        resized();
        repaint();

        // Only a new colour is news to the owner.
        sendChangeMessage();
    }
}

//==============================================================================
const juce::StringArray& IconSelector::getIconNames()
{
    static const juce::StringArray names = []
    {
        juce::StringArray list { "inst_bassdrum", "inst_toms", "inst_hihat", "inst_tomA", "inst_tomB", "inst_crash",
                                 "inst_drumset", "inst_sampler", "inst_turntable", "inst_triangle", "inst_metronome",
                                 "inst_strat", "inst_guitar", "inst_guitar2", "inst_ampA", "inst_ampB", "inst_kpa",
                                 "inst_acousticguitar", "inst_acousticguitar2", "inst_piano", "inst_piano2", "inst_keys",
                                 "inst_singer", "inst_mic", "inst_mic_female", "inst_micuhf", "inst_talkback",
                                 "inst_choir", "inst_audience", "inst_FX", "inst_sax", "inst_trombone", "inst_sax2",
                                 "inst_flute", "inst_flute2", "inst_string1", "inst_string2", "inst_string3", "inst_box",
                                 "inst_surround", "inst_ZS", "inst_ZG", "inst_tape", "inst_device1", "inst_wireless",
                                 "inst_faders", "inst_app", "inst_vorna" };

        for (auto letter : juce::String ("ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
            list.add ("inst_x" + juce::String::charToString (letter));

        for (int i = 1; i <= 16; ++i)
            list.add ("inst_x" + juce::String (i));

        return list;
    }();

    return names;
}

IconSelector::IconSelector (juce::Button::Listener* listener)
{
    addAndMakeVisible (viewport);
    // content is a member, so the viewport must not delete it.
    viewport.setViewedComponent (&content, false);
    buttonSize = 80;

    int k = 0;
    for (auto& name : getIconNames())
    {
        // An _on name is the lit version of another icon and gets no button of its own.
        if (! name.startsWith ("inst_") || name.endsWith ("_on"))
            continue;

        auto* button = iconButtons.add (new juce::DrawableButton ("iconSelect", juce::DrawableButton::ImageFitted));
        auto normal = OscGUIElement::getSvgIcon (name, true)->createCopy();
        auto on = OscGUIElement::getSvgIcon (name + "_on", true)->createCopy();
        // setImages copies the drawables, so both locals may go at the end of each pass.
        button->setImages (normal.get(), nullptr, nullptr, nullptr, on.get());
        button->setColour (juce::DrawableButton::backgroundOnColourId, getButtonOnBackgroundColour());
        button->setButtonText (name);
        if (listener != nullptr)
            button->addListener (listener);
        button->setBounds (0, 80 * k++, 80, 80);
        content.addAndMakeVisible (button);
    }
}

IconSelector::~IconSelector()
{
    // content is declared after viewport and so is destroyed first; the viewport lets go of it
    // while both still exist.
    viewport.setViewedComponent (nullptr, false);
}

void IconSelector::setColumns (int n)
{
    columns = n;
    resized();
}

void IconSelector::setSelectedIcon (const juce::String& name)
{
    if (name == selectedIcon)
        return;

    // No notification, so the listener isn't called; a name that no button carries turns them all
    // off and is still stored.
    for (auto* button : iconButtons)
        button->setToggleState (button->getButtonText() == name, juce::dontSendNotification);

    repaint();
    selectedIcon = name;
}

void IconSelector::resized()
{
    // The margin comes from the enclosing OSC element, so without one nothing is laid out.
    auto* element = findOscGUIElementOf (this);
    if (element == nullptr)
        return;

    viewport.setBounds (getLocalBounds());

    auto* lf = dynamic_cast<VORNALookAndFeel*> (&getLookAndFeel());
    const int thickness = lf != nullptr ? element->getThemeMargin() : getLookAndFeel().getDefaultScrollbarWidth();
    marginFromTheme = lf != nullptr;
    if (thickness != scrollBarThickness)
    {
        scrollBarThickness = thickness;
        viewport.setScrollBarThickness (thickness);
    }

    const int spacing = lf != nullptr ? lf->getSpacing() : 0;
    const int usable = getWidth() - spacing - scrollBarThickness;
    if (usable <= 0 || columns <= 0)
        return;

    // With width 420, spacing 4, scroll bar 16 and 5 columns, usable is 400 and a button 80;
    // without fillWidth, a height of 300 gives min (60, 84) = 60.
    buttonSize = fillWidth ? usable / columns : juce::jmin (getHeight() / columns, getWidth() / columns);

    // Starts at 1 so that content keeps a height even with no buttons.
    int bottom = 1;
    for (int k = 0; k < iconButtons.size(); ++k)
    {
        iconButtons[k]->setBounds (buttonSize * (k % columns), buttonSize * (k / columns), buttonSize, buttonSize);
        bottom = juce::jmax (bottom, iconButtons[k]->getBottom());
    }

    content.setSize (viewport.getWidth() - scrollBarThickness, bottom);
}
