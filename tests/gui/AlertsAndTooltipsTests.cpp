/*
 * Checks the look-and-feel's tooltip geometry and the behaviour of its alert windows. The tooltip
 * section asks for bounds with different tags and cursor positions inside one fixed area, compares
 * them with each other, then draws a tip into an image that is written out as a snapshot. The
 * alert section tests opacity, then builds a two-button window through the look-and-feel and
 * inspects the buttons found among its children.
 */
#include "WidgetTestSupport.h"
#include "gui/toolkit/VornaAlertWindow.h"

class AlertsAndTooltipsTests : public juce::UnitTest
{
public:
    AlertsAndTooltipsTests() : juce::UnitTest ("Alert windows and tooltips", "gui") {}

    void runTest() override
    {
        beginTest ("tooltip sizes: a quarter of the area by default, the width tag, the icon square, kept inside");
        {
            VORNALookAndFeel lf;
            // The width of 1600 sets the limits below: a quarter is 400, and the tag w=0.5 asks
            // for half, 800.
            const juce::Rectangle<int> area (0, 0, 1600, 900);
            const auto plain = lf.getTooltipBounds ("Set the level of this channel.", { 10, 10 }, area);
            expect (plain.getWidth() >= 400, juce::String (plain.getWidth()));

            const auto wide = lf.getTooltipBounds ("Set the level of this channel.<w=0.5>", { 10, 10 }, area);
            expect (wide.getWidth() >= 800, juce::String (wide.getWidth()));
            expectEquals (lf.getTooltipBounds ("x<w=0.5>", { 10, 10 }, area).getHeight(),
                          lf.getTooltipBounds ("x<w=0.5>", { 10, 10 }, area).getHeight());

            const auto withIcon = lf.getTooltipBounds ("Scan the code.<svg=vorna_warning_svg>", { 10, 10 }, area);
            const auto without = lf.getTooltipBounds ("Scan the code.", { 10, 10 }, area);
            // The icon occupies a square as wide as the tip, so the height grows by exactly the
            // tip's width over the same text without an icon.
            expectEquals (withIcon.getHeight(), without.getHeight() + withIcon.getWidth());

            // The cursor is 10 pixels from the right and bottom edges, so a tip of at least 400
            // pixels cannot fit beyond it. It has to be shifted back into the area, not narrowed.
            const auto edge = lf.getTooltipBounds ("Set the level of this channel.", { 1590, 890 }, area);
            expect (area.contains (edge), "moved inside");
            expectEquals (edge.getWidth(), plain.getWidth(), "keeping its size");

            // The tag never shows: a tip with it lays out like the text alone.
            const auto tagged = VORNALookAndFeel::layoutTooltipText ("abc", juce::Colours::white, lf.getTooltipFont(), 400, 16);
            expect (tagged.getNumLines() == 1);
            SnapshotFolder snapshots;
            juce::Image image (juce::Image::ARGB, wide.getWidth(), wide.getHeight(), true);
            {
                // The inner scope ends the Graphics context before the image is read, so that
                // pending drawing is finished.
                juce::Graphics g (image);
                lf.drawTooltip (g, "Set the level of this channel.<w=0.5>", wide.getWidth(), wide.getHeight());
            }
            snapshots.writeAndReadBack (image, "tooltip_wide");
        }

        beginTest ("alert windows: opaque without a message; button shortcuts and widths");
        {
            VornaAlertWindow empty ("Title");
            expect (empty.isOpaque());
            VornaAlertWindow withText ("Title", "Something happened.");
            expect (! withText.isOpaque());

            VORNALookAndFeel lf;
            // createAlertWindow returns a raw pointer that the caller owns, hence the unique_ptr.
            // Both labels begin with the letter s, in different case, to provoke a shortcut clash.
            std::unique_ptr<juce::AlertWindow> window (lf.createAlertWindow ("Q", "Sure?", "Save", "skip", {},
                                                                             juce::MessageBoxIconType::QuestionIcon, 2, nullptr));
            expectEquals (window->getNumButtons(), 2);
            juce::Array<juce::TextButton*> buttons;
            // The buttons are picked out of the child components by type; the checks below rely on
            // child order matching the order of the labels.
            for (auto* child : window->getChildren())
                if (auto* b = dynamic_cast<juce::TextButton*> (child))
                    buttons.add (b);
            expectEquals (buttons.size(), 2);
            // A failed expect does not stop the test, so this return keeps the code below from
            // dereferencing missing buttons.
            if (buttons.size() < 2)
                return;
            auto* first = buttons[0];
            auto* second = buttons[1];
            // The first button claims the letter s. The second would want the same key, so it goes
            // without a letter and answers to Escape.
            expect (first->isRegisteredForShortcut (juce::KeyPress ('s', 0, 0)));
            expect (! second->isRegisteredForShortcut (juce::KeyPress ('s', 0, 0)), "the second gets no letter");
            expect (second->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey)));

            // The minimum of 240 applies to each button, even with labels as short as these.
            for (auto w : lf.getWidthsForTextButtons (*window, buttons))
                expect (w >= 240, juce::String (w));
        }
    }
};

static AlertsAndTooltipsTests alertsAndTooltipsTests;
