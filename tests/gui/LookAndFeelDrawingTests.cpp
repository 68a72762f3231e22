/*
 * Draws standard controls through the application's look-and-feel and checks the pixels: alpha for
 * edges and outlines, colour for icons and badges, and whole images for popup items. Each test
 * puts its controls into a window of its own, which hands them its look-and-feel, and takes
 * snapshots before and after a change of state. Colours made transparent leave only the part to be
 * measured. Sizes that the look-and-feel computes are compared as numbers. A second class needs
 * none of this and fills a path with the framework alone.
 */
#include "GuiTestSupport.h"
#include "SnapshotSupport.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/OscGUIElement.h"
#include "gui/toolkit/VORNALookAndFeel.h"

namespace
{
    // A transparent window with the application's look-and-feel at base unit 80.
    struct DrawingWindow : juce::Component
    {
        // Children find the look-and-feel through this parent, so a control has to be added to the
        // window before its snapshot. The tests declare their controls after the window, so these
        // are destroyed while the look-and-feel still exists.
        DrawingWindow()
        {
            lf.setWindowSize (2640, 1440);
            setLookAndFeel (&lf);
            setSize (400, 120);
        }
        // The member lf is destroyed before the Component base, which must not be left pointing to
        // it.
        ~DrawingWindow() override { setLookAndFeel (nullptr); }

        VORNALookAndFeel lf;
    };

    bool isTransparent (juce::Colour c) { return c.getAlpha() == 0; }

    // The first column, from the left, that holds a pixel of the colour.
    int firstColumnOf (const juce::Image& image, juce::Colour colour)
    {
        // Columns are the outer loop, so the first match is the leftmost one, whatever its row.
        // The result is -1 if no pixel is within 12 of the colour, and the check without help mode
        // relies on that.
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (closeTo (image.getPixelAt (x, y), colour, 12))
                    return x;
        return -1;
    }

    // The help flag is static and so shared by all elements. Leaving the scope switches it off, so
    // that later tests draw no badges; it does not restore an earlier value.
    struct ScopedHelpMode
    {
        ScopedHelpMode() { OscGUIElement::setHelpFlag (true); }
        ~ScopedHelpMode() { OscGUIElement::setHelpFlag (false); }
    };
}

class LookAndFeelDrawingTests : public juce::UnitTest
{
public:
    LookAndFeelDrawingTests() : juce::UnitTest ("Look-and-feel drawing", "gui") {}

    void runTest() override
    {
        loadColourSchemeFile ({});
        SnapshotFolder snapshots;
        TestElement iconUser; // keeps the icon cache for the help badges

        beginTest ("a disabled text button: 0.13 of its brightness, its outline at 0.13 of its alpha");
        {
            DrawingWindow window;
            juce::TextButton button ("OK");
            window.addAndMakeVisible (button);
            button.setBounds (0, 0, 200, 80);
            button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff8080ff));
            // With transparent text and outline, the pixel read at (20, 60), well inside the
            // edges, shows the button's fill alone.
            button.setColour (juce::TextButton::textColourOffId, juce::Colours::transparentWhite);

            const auto enabled = snapshots.snapshot (button, "button-enabled");
            button.setEnabled (false);
            const auto disabled = snapshots.snapshot (button, "button-disabled");

            expect (closeTo (enabled.getPixelAt (20, 60), juce::Colour (0xff8080ff), 1));
            // The colour has full brightness, so 0.13 takes its blue from 255 to about 33 and its
            // red and green from 128 to about 17.
            expect (closeTo (disabled.getPixelAt (20, 60), juce::Colour (0xff8080ff).withMultipliedBrightness (0.13f), 2),
                    disabled.getPixelAt (20, 60).toDisplayString (true));

            // The outline alone, on a transparent button.
            button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
            // The outline takes the text colour, so white makes it visible again. The empty text
            // keeps letters out of the image, and the button is still disabled from above, which
            // is why the disabled image comes first.
            button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
            button.setButtonText ({});
            const auto outlineOff = snapshots.snapshot (button, "button-outline-disabled");
            button.setEnabled (true);
            const auto outlineOn = snapshots.snapshot (button, "button-outline-enabled");
            expectEquals ((int) outlineOn.getPixelAt (0, 40).getAlpha(), 255);
            // 0.13 of the full alpha of 255 is 33. The pixel at (0, 40) lies on the left edge at
            // half the height, away from the corners.
            expectWithinAbsoluteError ((int) outlineOff.getPixelAt (0, 40).getAlpha(), 33, 3);
        }

        beginTest ("joined edges: square and flush on a joined side, inset by half a pixel elsewhere");
        {
            DrawingWindow window;
            juce::TextButton button;
            window.addAndMakeVisible (button);
            button.setBounds (0, 0, 120, 60);
            button.setColour (juce::TextButton::buttonColourId, juce::Colours::white);
            // The outline is transparent here too, so the alpha at the border tells how far the
            // white fill covers each pixel.
            button.setColour (juce::TextButton::textColourOffId, juce::Colours::transparentWhite);

            const auto free = snapshots.snapshot (button, "button-unjoined");
            button.setConnectedEdges (juce::Button::ConnectedOnLeft);
            const auto joined = snapshots.snapshot (button, "button-joined-left");

            // An edge inset by half a pixel covers half of the first column or row, and half of
            // 255 is about 128.
            expectWithinAbsoluteError ((int) free.getPixelAt (0, 30).getAlpha(), 128, 4);
            expectWithinAbsoluteError ((int) free.getPixelAt (60, 0).getAlpha(), 128, 4);
            expectLessThan ((int) free.getPixelAt (0, 0).getAlpha(), 10, "a rounded corner");

            expectEquals ((int) joined.getPixelAt (0, 30).getAlpha(), 255, "from x 0");
            // On the joined side the fill starts at x 0 without a corner, so the second row is
            // full from its first pixel. The first row is only half covered, because the top is
            // not joined.
            expectWithinAbsoluteError ((int) joined.getPixelAt (0, 1).getAlpha(), 255, 2, "a square corner");
            expectWithinAbsoluteError ((int) joined.getPixelAt (0, 0).getAlpha(), 128, 4, "the top edge stays inset");
            expectLessThan ((int) joined.getPixelAt (119, 0).getAlpha(), 10, "the right corners stay rounded");
        }

        beginTest ("a combo box in a disabled parent shows neither outline nor arrow");
        {
            DrawingWindow window;
            // Only the parent gets disabled below. A component counts as disabled when a parent
            // is, so the look-and-feel must ask for that state and not for the box's own setting.
            juce::Component parent;
            juce::ComboBox box;
            window.addAndMakeVisible (parent);
            parent.setBounds (0, 0, 300, 80);
            parent.addAndMakeVisible (box);
            box.setBounds (0, 0, 300, 80);
            box.addItem ("One", 1);

            const auto shown = snapshots.snapshot (box, "combo-enabled");
            // No item is selected, so there is no text, and the strong pixels counted here are the
            // outline and the arrow. With the parent disabled, not even a faint pixel may remain.
            expectGreaterThan (countPixels (shown, shown.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 200; }), 100);

            parent.setEnabled (false);
            const auto hidden = snapshots.snapshot (box, "combo-disabled-parent");
            expectEquals (countPixels (hidden, hidden.getBounds(), [] (juce::Colour c) { return ! isTransparent (c); }), 0);
        }

        beginTest ("popup menu items: the style-5 font whatever their height; ideal heights");
        {
            DrawingWindow window;
            auto& lf = window.lf;
            const juce::Rectangle<int> area (0, 0, 300, 30);

            // The image is 30 high, less than the 47 of the style-5 font, so a font fitted to the
            // item would give a different picture.
            juce::Image item (juce::Image::ARGB, 300, 30, true);
            {
                juce::Graphics g (item);
                lf.drawPopupMenuItem (g, area, false, true, false, false, false, "Menu", {}, nullptr, nullptr);
            }

            auto drawReference = [&] (const juce::Font& font)
            {
                juce::Image reference (juce::Image::ARGB, 300, 30, true);
                juce::Graphics g (reference);
                // Rebuilds the item's text area: one pixel off each side leaves 298 x 28, the
                // column on the left takes min (300, 30 * 5 / 4) = 37 and the right edge 3, so the
                // text has 258 pixels from x 38. A change to the item's layout has to be made here
                // too.
                auto r = area.reduced (1);
                r.removeFromLeft (juce::jmin (area.getWidth(), area.getHeight() * 5 / 4));
                r.removeFromRight (3);
                g.setColour (lf.findColour (juce::PopupMenu::textColourId));
                g.setFont (font);
                g.drawFittedText ("Menu", r, juce::Justification::centredLeft, 1);
                return reference;
            };

            // Compares without tolerance, so a single differing pixel makes the images unequal.
            auto same = [] (const juce::Image& a, const juce::Image& b)
            {
                for (int y = 0; y < a.getHeight(); ++y)
                    for (int x = 0; x < a.getWidth(); ++x)
                        if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                            return false;
                return a.getBounds() == b.getBounds();
            };

            const auto read = snapshots.writeAndReadBack (item, "popup-item-30");
            expectEquals (lf.getUnitFont (5).getHeight(), 47.0f);
            // The reference goes through a file as the item did, so whatever saving does to
            // half-transparent pixels happens to both.
            expect (same (read, snapshots.writeAndReadBack (drawReference (lf.getUnitFont (5)), "popup-item-reference")));
            expect (! same (read, drawReference (lf.getUnitFont (5).withHeight (30.0f / 1.3f))), "not reduced to the item");

            int w = 0, h = 0;
            // A standard height of 60 gives an item of 50, while 40 is kept as it is. The width
            // comes from the style-5 font reduced to 60 / 1.3, about 46.2, plus 100 for the space
            // around the text.
            lf.getIdealPopupMenuItemSize ("Menu", false, 60, w, h);
            expectEquals (h, 50);
            expectEquals (w, juce::jmax (60, (int) std::ceil (lf.getUnitFont (5).withHeight (60.0f / 1.3f).getStringWidthFloat ("Menu")) + 100));
            lf.getIdealPopupMenuItemSize ("Menu", false, 40, w, h);
            expectEquals (h, 40);
            lf.getIdealPopupMenuItemSize ("Menu", false, 0, w, h);
            // Without a standard height the font alone decides: 47 * 1.3 = 61.1, rounded to 61,
            // and the 50 seen above does not limit it.
            expectEquals (h, juce::roundToInt (47.0f * 1.3f));
            // A separator is half the standard height, 15 of 30, or 10 when no standard height is
            // given.
            lf.getIdealPopupMenuItemSize ({}, true, 30, w, h);
            expect (w == 50 && h == 15);
            lf.getIdealPopupMenuItemSize ({}, true, 0, w, h);
            expectEquals (h, 10);
        }

        beginTest ("a search label's magnifier turns to the warning colour while it holds text");
        {
            DrawingWindow window;
            juce::Label search ("searchChannels", {});
            window.addAndMakeVisible (search);
            search.setBounds (0, 0, 400, 60);
            search.setEditable (true);
            search.setColour (juce::Label::textColourId, juce::Colours::white);

            // The right-hand quarter of the label, which holds the icon. The text starts at the
            // left, so its letters are not counted with the icon's pixels.
            const auto iconArea = juce::Rectangle<int> (300, 0, 100, 60);
            const auto empty = snapshots.snapshot (search, "label-search-empty");
            search.setText ("kick", juce::dontSendNotification);
            const auto full = snapshots.snapshot (search, "label-search-text");

            auto warning = [] (juce::Colour c) { return closeTo (c, getWarningColour(), 10); };
            auto white = [] (juce::Colour c) { return closeTo (c, juce::Colours::white, 10); };
            expectGreaterThan (countPixels (full, iconArea, warning), 30);
            expectEquals (countPixels (empty, iconArea, warning), 0);
            expectGreaterThan (countPixels (empty, iconArea, white), 30, "the text colour while empty");

            // Also editable and with the same text, but under another name: its icon must stay in
            // the text colour although the label is not empty.
            juce::Label edit ("name", "kick");
            window.addAndMakeVisible (edit);
            edit.setBounds (0, 0, 400, 60);
            edit.setEditable (true);
            const auto pencil = snapshots.snapshot (edit, "label-edit");
            expectEquals (countPixels (pencil, iconArea, warning), 0, "a pencil, never the warning colour");
            expectGreaterThan (countPixels (pencil, iconArea, white), 30);
        }

        beginTest ("a label whose colours are transparent draws nothing (the alert window's text for screen readers)");
        {
            DrawingWindow window;
            juce::AlertWindow alert ("IP CONNECT", "Enter an address", juce::MessageBoxIconType::NoIcon);
            juce::Label* hidden = nullptr;
            // The framework's window offers no access to this label, so it is looked for among the
            // children by its type.
            for (auto* child : alert.getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (child))
                    hidden = label;
            expect (hidden != nullptr, "the framework's alert window holds its text in a label");

            juce::Label label ("accessible", "IP CONNECT. Enter an address");
            // The label under test takes the three colours that the framework gave its own one, so
            // the check follows the framework if these change. expect does not end the test, so a
            // label that was not found needs the transparent colours instead of a null pointer.
            for (auto id : { juce::Label::textColourId, juce::Label::backgroundColourId, juce::Label::outlineColourId })
                label.setColour (id, hidden != nullptr ? hidden->findColour (id) : juce::Colours::transparentBlack);
            window.addAndMakeVisible (label);
            label.setBounds (0, 0, 400, 60);
            const auto image = snapshots.snapshot (label, "label-transparent");
            expectEquals (countPixels (image, image.getBounds(), [] (juce::Colour c) { return ! isTransparent (c); }), 0);
        }

        beginTest ("a label's help badge follows its text and never passes W - int(0.85 s)");
        {
            DrawingWindow window;
            ScopedHelpMode help;
            // Half the base unit of 80 is 40, and int (0.85 * 40) is 34, so in a label 400 wide
            // the badge starts at 366 at the latest.
            const auto s = window.lf.getBaseUnit() / 2;
            const auto badge = getButtonTextOnColour(); // the "on" icon's colour

            juce::Label label ("info", "Hi");
            window.addAndMakeVisible (label);
            label.setBounds (0, 0, 400, 60);
            label.setJustificationType (juce::Justification::centredLeft);
            label.getProperties().set ("Tooltip", "Help text");
            label.setColour (juce::Label::textColourId, juce::Colours::white);

            const auto shortText = snapshots.snapshot (label, "label-help-short");
            // The badge stands 40 plus the text's width from the left while that is less than 366.
            // "Hi" is short enough to show this first case; the long text further down shows the
            // limit.
            const auto expectedLeft = juce::jmin (400 - (int) (0.85f * (float) s), s + (int) window.lf.getLabelFont (label).getStringWidthFloat ("Hi"));
            expectWithinAbsoluteError (firstColumnOf (shortText, badge), expectedLeft, 2);

            label.setText ("A rather long text that fills the label", juce::dontSendNotification);
            const auto longText = snapshots.snapshot (label, "label-help-long");
            expectWithinAbsoluteError (firstColumnOf (longText, badge), 400 - (int) (0.85f * (float) s), 2);

            // Switched off before the scope ends, so that the same label with the same long text
            // can be drawn without its badge.
            OscGUIElement::setHelpFlag (false);
            const auto noHelp = snapshots.snapshot (label, "label-help-off");
            expectEquals (firstColumnOf (noHelp, badge), -1, "only in help mode");
        }

        beginTest ("slider travel: the default alpha from the thumb's place, and the track drawn");
        {
            const auto thumb = juce::Colour (0xffd3d3d3);
            // 0xd9 is 0.85 of 255 and 0x26 is 0.15, so the alpha falls by 0.7 over the 200 pixels.
            // The same line would give 1.2 at -100 and -0.55 at 400, and these are held to 0xff
            // and 0.
            expectEquals ((int) VORNALookAndFeel::getDefaultTravelColour (thumb, 0.0f, 200).getAlpha(), 0xd9);
            expectEquals ((int) VORNALookAndFeel::getDefaultTravelColour (thumb, 200.0f, 200).getAlpha(), 0x26);
            expectEquals ((int) VORNALookAndFeel::getDefaultTravelColour (thumb, -100.0f, 200).getAlpha(), 0xff);
            expectEquals ((int) VORNALookAndFeel::getDefaultTravelColour (thumb, 400.0f, 200).getAlpha(), 0);

            DrawingWindow window;
            juce::Slider fader (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
            window.addAndMakeVisible (fader);
            // The window was made 120 high, so it grows to show the whole fader.
            window.setSize (100, 300);
            fader.setBounds (0, 0, 60, 300);
            // A slider's range is 0 to 10 unless set, so 5 puts the thumb in the middle, near y
            // 150.
            fader.setValue (5.0);
            const auto image = snapshots.snapshot (fader, "slider-vertical");
            const auto r = window.lf.getSliderThumbRadius (fader);
            expectEquals (r, 30);
            // Below the thumb the travel is strongest, far above it faint.
            const auto thumbY = (int) (fader.getPositionOfValue (5.0));
            // One point lies 4 pixels below the thumb, the other near the top of the track at y
            // 32. Only their order is checked, not the exact alphas.
            expectGreaterThan ((int) image.getPixelAt (30, thumbY + r + 4).getAlpha(), (int) image.getPixelAt (30, r + 2).getAlpha());
            expect (closeTo (image.getPixelAt (30, thumbY), thumb, 2) || closeTo (image.getPixelAt (30, thumbY + 2), thumb, 2),
                    "the opaque thumb");
        }

        beginTest ("property panels: header height from the title, content in the right half");
        {
            DrawingWindow window;
            expectEquals (window.lf.getPropertyPanelSectionHeaderHeight ({}), 0);
            expectEquals (window.lf.getPropertyPanelSectionHeaderHeight ("Audio"), 80);

            // The least that a property row can be: refresh is pure virtual in the base and has
            // nothing to update here.
            struct Row : juce::PropertyComponent
            {
                Row() : juce::PropertyComponent ("Name") {}
                void refresh() override {}
            } row;
            window.addAndMakeVisible (row);
            row.setBounds (0, 0, 301, 40);
            // The odd width shows the rounding: 301 / 2 is 150 and the content gets the remaining
            // 151. The height is one less than the row's 40.
            expect (window.lf.getPropertyComponentContentPosition (row) == juce::Rectangle<int> (150, 0, 151, 39));
        }

        beginTest ("the other controls draw in the application's style (looked at, not measured)");
        {
            DrawingWindow window;
            window.setSize (600, 400);
            juce::ToggleButton toggle ("Toggle");
            juce::ProgressBar progress (progressValue);
            juce::DrawableButton drawable ("Back", juce::DrawableButton::ImageAboveTextLabel);
            drawable.setImages (OscGUIElement::getSvgIcon ("vorna_channelmenu_back01", true));
            juce::Label caption ("caption", "Caption\nwith two lines");
            // The list needs one common type, so each control is cast to the base class.
            for (juce::Component* c : { (juce::Component*) &toggle, (juce::Component*) &progress,
                                        (juce::Component*) &drawable, (juce::Component*) &caption })
                window.addAndMakeVisible (c);
            toggle.setBounds (0, 0, 300, 60);
            progress.setBounds (0, 70, 300, 40);
            drawable.setBounds (320, 0, 120, 120);
            caption.setBounds (0, 120, 300, 100);

            const auto image = snapshots.snapshot (window, "controls");
            expect (image.isValid() && image.getWidth() == 600);
            // Two lines of 47 take 94 of the label's 100 pixels, so the font is not reduced.
            expect (caption.getLookAndFeel().getLabelFont (caption).getHeight() == 47.0f, "two lines of style 5 fit in 100");
        }
    }

    // The progress bar keeps a reference to this value and not a copy, so it is a member that
    // outlives the bar.
    double progressValue = 0.4;
};

static LookAndFeelDrawingTests lookAndFeelDrawingTests;

// The framework's clipping of a filled path whose last line is full: its line intersection
// overlaps the copy of that line with the table's spare line by one element, which the
// sanitizer build stops on unless the framework's report is suppressed. The application
// reaches it when an instrument's outline is filled beside opaque children.
class FrameworkClippedFillTests : public juce::UnitTest
{
public:
    FrameworkClippedFillTests() : juce::UnitTest ("Framework clipped fills", "gui") {}

    void runTest() override
    {
        beginTest ("a path with as many edges on its last line as the table holds fills around an excluded area");
        {
            // 48 teeth of 2 pixels, 4 apart, through all 8 lines: 96 edges a line, and the 577
            // values of the path make the framework's table exactly 96 edges wide.
            constexpr int teeth = 48, height = 8;
            juce::Path comb;
            // The teeth run from y 18 to y -10, past both ends of the 8 lines, so every upright
            // edge crosses all of them.
            comb.startNewSubPath (1.0f, height + 10.0f);
            for (int i = 0; i < teeth; ++i)
            {
                const float left = 4.0f * (float) i + 1.0f, right = left + 2.0f;
                // The first tooth starts where the sub-path does, at x 1, and needs no line to get
                // there. That leaves 3 + 47 * 4 = 191 lines, which with the start make 192 points
                // of 3 values, and closing the path adds the last one of the 577.
                if (i > 0)
                    comb.lineTo (left, height + 10.0f);
                comb.lineTo (left, -10.0f);
                comb.lineTo (right, -10.0f);
                comb.lineTo (right, height + 10.0f);
            }
            comb.closeSubPath();

            juce::Image image (juce::Image::ARGB, 4 * teeth, height, true);
            {
                juce::Graphics g (image);
                // The area from 64 to 127 lies in the middle, so each line is filled on both sides
                // of it: teeth 0 to 15 on the left and 32 to 47 on the right. It must be excluded
                // before the fill to have an effect.
                g.excludeClipRegion ({ 64, 0, 64, height });
                g.setColour (juce::Colours::white);
                g.fillPath (comb);
            }
            // The teeth start and end on whole pixels, so no pixel is partly covered and counting
            // any alpha above 0 is exact: 32 teeth of 2 pixels on 8 lines make 512.
            int drawn = 0, inExcluded = 0;
            for (int x = 0; x < image.getWidth(); ++x)
                for (int y = 0; y < height; ++y)
                    if (image.getPixelAt (x, y).getAlpha() > 0)
                        (x >= 64 && x < 128 ? inExcluded : drawn)++;
            expectEquals (inExcluded, 0, "nothing is drawn in the excluded area");
            expectEquals (drawn, 32 * 2 * height, "each tooth outside it is drawn on every line");
        }
    }
};

static FrameworkClippedFillTests frameworkClippedFillTests;
