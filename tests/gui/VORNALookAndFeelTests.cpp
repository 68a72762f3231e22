/*
 * Pins down the layout units, fonts, typeface choices and colours that a VORNALookAndFeel hands
 * out, and how a nested component picks them up from its window. The expected values are literal
 * numbers, so a change to a ratio or a rounding step shows up here at once. The colour scheme is
 * shared state: a test writes a skin into a temporary folder, loads it, and then loads an empty
 * file so that later checks see the defaults again. The order of loading, constructing and
 * resizing matters, because a look-and-feel takes its colours when it is made and its corner size
 * when the window size changes.
 */
#include "SnapshotSupport.h"
#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/OscGUIElement.h"
#include "gui/toolkit/VORNALookAndFeel.h"

namespace
{
    // Asks the look-and-feel itself which typeface it picks for the font. A null typeface becomes
    // an empty string, so the caller's text check fails with a message instead of crashing.
    juce::String typefaceNameOf (VORNALookAndFeel& lf, const juce::Font& font)
    {
        auto t = lf.getTypefaceForFont (font);
        return t != nullptr ? t->getName() + "/" + t->getStyle() : juce::String();
    }

    // Reads the name and style the font already carries, without asking a particular
    // look-and-feel. Height is left out, so fonts of different sizes can compare equal.
    juce::String faceOf (const juce::Font& font)
    {
        return font.getTypefaceName() + "/" + font.getTypefaceStyle();
    }

    // A component that lays its children on the look-and-feel and stays out of the way.
    struct Holder : juce::Component
    {
        explicit Holder (VORNALookAndFeel& lf) { setLookAndFeel (&lf); setSize (600, 200); }
        // The look-and-feel is held by reference and not owned, so it must be detached here,
        // before it is destroyed itself. This requires a Holder to be declared after its
        // look-and-feel.
        ~Holder() override { setLookAndFeel (nullptr); }
    };
}

class VORNALookAndFeelTests : public juce::UnitTest
{
public:
    VORNALookAndFeelTests() : juce::UnitTest ("Look-and-feel units, fonts and colours", "gui") {}

    void runTest() override
    {
        // Puts the shared scheme back to its defaults, so a skin loaded by an earlier test cannot
        // change the numbers below.
        loadColourSchemeFile ({});

        beginTest ("layout units follow the window size once per size");
        {
            VORNALookAndFeel lf;
            // These are the values before any setWindowSize. The gap of 2 is a starting value: the
            // sized cases below fit a twentieth of the base unit, which would give 4 for 80.
            expectEquals (lf.getSpacing(), 16);
            expectEquals (lf.getGap(), 2);
            expectEquals (lf.getBaseUnit(), 80);
            expectEquals (lf.getWideUnit(), 240);

            lf.setWindowSize (1920, 1080);
            // 1920 / 33 is 58.18 and 1080 / 18 is 60; the smaller one, truncated, is the base. The
            // rest follow from 58: three times it is 174, a fifth is 11.6 and becomes 11, and 0.15
            // of it is the corner radius of 8.7.
            expectEquals (lf.getBaseUnit(), 58);
            expectEquals (lf.getWideUnit(), 174);
            expectEquals (lf.getSpacing(), 11);
            expectEquals (lf.getGap(), 2);
            expectWithinAbsoluteError (lf.getCornerRadius(), 8.7f, 1.0e-4f);
            expectWithinAbsoluteError (lf.getOutlineStroke().getStrokeThickness(), 1.0f, 1.0e-6f);

            ScopedTempFolder temp;
            const auto skin = temp.get().getChildFile ("Round.VORNAskin");
            skin.replaceWithText ("<PROPERTIES><VALUE name=\"cornerSize\" val=\"0.5\"/></PROPERTIES>");
            loadColourSchemeFile (skin);

            // Repeating the size must not pick up the new cornerSize, so the radius stays at 8.7.
            // One more pixel of height counts as a new size; the width still limits the base to
            // 58, and 0.5 x 58 gives 29.
            lf.setWindowSize (1920, 1080);
            expectWithinAbsoluteError (lf.getCornerRadius(), 8.7f, 1.0e-4f, "the same size changes nothing");
            lf.setWindowSize (1920, 1081);
            expectWithinAbsoluteError (lf.getCornerRadius(), 29.0f, 1.0e-4f);
            loadColourSchemeFile ({});

            // The rows cover an even fit, a narrow window, and a width and a height too small for
            // one unit. For 640 the base is 19 and the spacing 3.8 becomes 3. With a base of 0 the
            // spacing still stays at 2 and the gap at 1.
            const std::tuple<int, int, int, int, int> sizes[] = {
                // width, height: base, spacing, gap
                { 3300, 1800, 100, 20, 5 }, { 640, 1080, 19, 3, 1 }, { 32, 500, 0, 2, 1 }, { 2000, 17, 0, 2, 1 },
            };
            for (auto& [w, h, base, space, gapSize] : sizes)
            {
                lf.setWindowSize (w, h);
                expectEquals (lf.getBaseUnit(), base);
                expectEquals (lf.getWideUnit(), 3 * base);
                expectEquals (lf.getSpacing(), space);
                expectEquals (lf.getGap(), gapSize);
            }
            // Relies on the last row of the table having left the base unit at 0, so keep a too
            // small window at the end.
            expectEquals (lf.getCornerRadius(), 0.0f, "a window too small for a unit");
        }

        beginTest ("style heights and the fonts of the styles");
        {
            // Heights for styles 0 to 7 at a base unit of 80, indexed by style.
            const int at80[] = { 8, 16, 21, 32, 40, 47, 60, 80 };
            for (int style = 0; style < 8; ++style)
                expectEquals (VORNALookAndFeel::getFontHeightForStyle (style, 80), at80[style], "style " + juce::String (style));
            // Style numbers outside 0 to 7 do not fail but share one fallback height, 27 at a unit
            // of 80.
            expectEquals (VORNALookAndFeel::getFontHeightForStyle (9, 80), 27);
            expectEquals (VORNALookAndFeel::getFontHeightForStyle (-1, 80), 27);
            // Style 6 is 60 / 80 of the unit, so 0.75 x 58 = 43.5. Truncating would give 43.
            expectEquals (VORNALookAndFeel::getFontHeightForStyle (6, 58), 44, "43.5 to the even neighbour");

            // The face changes between styles 5 and 6: 0 and 5 share the regular face, 6 and 7 the
            // black one. The bold variant below takes the black face but keeps the height of its
            // style, 8 for style 0.
            const auto regular = VORNALookAndFeel::getFontForStyle (5, 80);
            const auto black = VORNALookAndFeel::getFontForStyle (6, 80);
            expect (regular.getTypefaceName().startsWith (VORNALookAndFeel::regularFamilyPrefix), regular.getTypefaceName());
            expect (faceOf (black) != faceOf (regular), faceOf (black));
            expectEquals (faceOf (VORNALookAndFeel::getFontForStyle (7, 80)), faceOf (black));
            expectEquals (faceOf (VORNALookAndFeel::getFontForStyle (0, 80)), faceOf (regular));
            expectEquals (regular.getHeight(), 47.0f);

            const auto bold = VORNALookAndFeel::getBoldFontForStyle (0, 80);
            expectEquals (faceOf (bold), faceOf (black));
            expectEquals (bold.getHeight(), 8.0f);

            // The look-up takes the largest style that is not taller than the request. 30 lies
            // between 21 and 32, so it gives style 2 and a font of 21, smaller than asked. A
            // height below the smallest style still gives 0, and the search ends at style 5
            // although 60 and 80 would also fit into 1000.
            expectEquals (VORNALookAndFeel::getStyleForHeight (30, 80), 2);
            expectEquals (VORNALookAndFeel::getFontForHeight (30, 80).getHeight(), 21.0f);
            expectEquals (VORNALookAndFeel::getStyleForHeight (1, 80), 0);
            expectEquals (VORNALookAndFeel::getStyleForHeight (47, 80), 5);
            expectEquals (VORNALookAndFeel::getStyleForHeight (1000, 80), 5, "never above style 5");
        }

        beginTest ("typeface roles: pixel, fixed, bold, regular");
        {
            VORNALookAndFeel lf;
            // The two special names are matched exactly and before the bold flag is looked at. A
            // name that is not special, such as "Anything", falls to Lato, where the flag decides
            // between the two weights.
            const auto pixel = typefaceNameOf (lf, juce::Font ("Pixeled", 10.0f, juce::Font::plain));
            const auto fixed = typefaceNameOf (lf, juce::Font ("fixed_v01", 10.0f, juce::Font::plain));
            const auto bold = typefaceNameOf (lf, juce::Font ("Anything", 10.0f, juce::Font::bold));
            const auto plain = typefaceNameOf (lf, juce::Font ("Anything", 10.0f, juce::Font::plain));

            expect (pixel.contains ("DotGothic"), pixel);
            expect (fixed.contains ("Mono"), fixed);
            expect (bold.startsWith ("Lato") && bold != plain, bold);
            expect (plain.startsWith ("Lato"), plain);
            expect (typefaceNameOf (lf, juce::Font ("Pixeled", 10.0f, juce::Font::bold)).contains ("DotGothic"), "the name first");
            expect (! typefaceNameOf (lf, juce::Font ("pixeled", 10.0f, juce::Font::plain)).contains ("DotGothic"), "case matters");

            // The pixel face is wide enough for 7 fixed-width characters per 36 units at J = 5.
            auto mono = juce::Font (lf.getTypefaceForFont (juce::Font ("fixed_v01", 10.0f, juce::Font::plain)));
            // In a fixed-width face seven wide letters measure the same as seven times a narrow
            // one; the tolerance covers float rounding.
            expectWithinAbsoluteError (mono.getStringWidthFloat ("MMMMMMM"), 7.0f * mono.getStringWidthFloat ("J"), 0.01f);
        }

        beginTest ("the colour table from the theme at construction");
        {
            ScopedTempFolder temp;
            const auto skin = temp.get().getChildFile ("Table.VORNAskin");
            // Five entries get values that are easy to tell apart, so each one can be traced to
            // the colour ids it feeds. The other expected colours are defaults.
            skin.replaceWithText ("<PROPERTIES><VALUE name=\"TextColor\" val=\"FF101010\"/><VALUE name=\"CaretColor\" val=\"FF202020\"/>"
                                  "<VALUE name=\"MeterClipColor\" val=\"FF303030\"/><VALUE name=\"OKColor\" val=\"FF404040\"/>"
                                  "<VALUE name=\"HighlightColor\" val=\"80505050\"/></PROPERTIES>");
            loadColourSchemeFile (skin);
            // Must be constructed between the two loads: it fills its table from the skin, and the
            // reset afterwards must not reach it.
            VORNALookAndFeel lf;
            loadColourSchemeFile ({});

            using namespace juce;
            // One theme entry can feed several ids. CaretColor, for example, gives the caret and
            // the editing outline, and with alpha 7F the highlighted text as well.
            const std::pair<int, const char*> expected[] = {
                { ResizableWindow::backgroundColourId, "00000000" }, { Slider::thumbColourId, "FFD3D3D3" },
                { Label::textColourId, "FF101010" }, { Label::outlineWhenEditingColourId, "FF202020" },
                { CaretComponent::caretColourId, "FF202020" }, { TextEditor::highlightedTextColourId, "7F202020" },
                { TextEditor::highlightColourId, "80505050" }, { TextEditor::focusedOutlineColourId, "00000000" },
                { ComboBox::focusedOutlineColourId, "80505050" }, { ComboBox::backgroundColourId, "FF0E0E0E" },
                { TabbedComponent::outlineColourId, "FF000000" }, { PopupMenu::backgroundColourId, "FF808080" },
                { PopupMenu::headerTextColourId, "FF702482" }, { ScrollBar::trackColourId, "FFFFFF00" },
                { ScrollBar::backgroundColourId, "FF1C1C1C" }, { VORNALookAndFeel::meterClipColourId, "FF303030" },
                { VORNALookAndFeel::meterBackgroundColourId, "FF0E0E0E" }, { AlertWindow::outlineColourId, "FF808080" },
                { TextButton::textColourOnId, "FF702482" }, { TextButton::buttonOnColourId, "FF101010" },
                { CodeEditorComponent::highlightColourId, "FF101010" }, { ProgressBar::foregroundColourId, "FF404040" },
                { ProgressBar::backgroundColourId, "FF0E0E0E" }, { DrawableButton::textColourOnId, "FF101010" },
            };
            for (auto& [id, colour] : expected)
                expectEquals (argb (lf.findColour (id)), juce::String (colour), juce::String::toHexString (id));

            VORNALookAndFeel later;
            expectEquals (argb (later.findColour (Label::textColourId)), juce::String ("FFFFFFFF"),
                          "the table is taken when the look-and-feel is made");
            expectEquals (argb (lf.findColour (Label::textColourId)), juce::String ("FF101010"), "and kept");
        }

        beginTest ("the element's theme look-ups read the window's look-and-feel");
        {
            // The empty overrides only make the element concrete, so nothing but the look-ups is
            // exercised.
            struct Widget : juce::Component, OscGUIElement
            {
                void resized() override {}
                void testModeStep() override {}
                void updateFromState (bool) override {}
            };
            VORNALookAndFeel lf;
            lf.setWindowSize (1920, 1080);
            // Has no parent and no look-and-feel set, so it cannot reach lf and gets the fallback
            // values instead of those for 58.
            Widget alone;
            expectEquals (alone.getThemeUnitSize(), 10);
            expectEquals (alone.getThemeSpacing(), 0);
            expectEquals (alone.getThemeMargin(), 0);
            expectEquals (alone.getThemeFontHeight (5), 18);

            Holder window (lf);
            juce::Component screen;
            Widget inside;
            // The widget sits two levels below the window and sets no look-and-feel itself, which
            // shows that the look-up goes through the parents. The margin is twice the spacing,
            // 22, and style 5 shrinks from 47 at 80 to 34 at 58.
            window.addChildComponent (screen);
            screen.addChildComponent (inside);
            expectEquals (inside.getThemeUnitSize(), 58);
            expectEquals (inside.getThemeSpacing(), 11);
            expectEquals (inside.getThemeWideUnit(), 174);
            expectEquals (inside.getThemeMargin(), 22);
            expectEquals (inside.getThemeFontHeight (5), 34);
            expectEquals (inside.getThemeFont (5).getHeight(), 34.0f);
            expectEquals (faceOf (inside.getThemeBlackFont (2)), faceOf (VORNALookAndFeel::getFontForStyle (7, 58)));
        }
    }
};

// Constructing a juce::UnitTest adds it to JUCE's global list, from which a runner picks it up, so
// the object has to live as long as the program.
static VORNALookAndFeelTests vornaLookAndFeelTests;
