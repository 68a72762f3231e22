// The orbit display: ring, dots, elevation scale and pan bars, probed in PNG snapshots.

#include "SnapshotSupport.h"
#include "gui/mix/VORNAorbitButton.h"
#include "gui/toolkit/ColourTheme.h"

namespace
{
    const juce::Colour dot (0xff00ff00);

    // Pass the sampled pixel first, because only the first argument's alpha is tested. Requiring
    // more than 240 rejects half-covered pixels at an antialiased edge, and each channel may
    // differ by up to 7.
    bool nearColour (juce::Colour a, juce::Colour b)
    {
        return std::abs ((int) a.getRed() - (int) b.getRed()) < 8 && std::abs ((int) a.getGreen() - (int) b.getGreen()) < 8
               && std::abs ((int) a.getBlue() - (int) b.getBlue()) < 8 && a.getAlpha() > 240;
    }

    bool isDot (const juce::Image& image, int x, int y) { return nearColour (image.getPixelAt (x, y), dot); }
    // Reads the text colour at the moment of the call, so it follows the theme that is loaded
    // then.
    bool isLine (const juce::Image& image, int x, int y) { return nearColour (image.getPixelAt (x, y), getTextColour()); }

    // The dot colour's weighted centre along the right half of one row.
    float dotCentreInRow (const juce::Image& image, int y)
    {
        float sum = 0.0f, weight = 0.0f;
        // Starts 8 pixels right of the middle to skip the elevation dot, whose radius is a little
        // over 5 at the size tested.
        for (int x = image.getWidth() / 2 + 8; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // Only clearly green pixels count, weighted by alpha, so a partly covered edge pixel
            // shifts the centre by a fraction.
            const float w = c.getGreen() > 200 && c.getRed() < 60 ? c.getFloatAlpha() : 0.0f;
            sum += w * (float) x;
            weight += w;
        }
        // Without any dot pixel the result is -1, a column that cannot occur, so a missing dot
        // fails the comparison.
        return weight > 0.0f ? sum / weight : -1.0f;
    }
}

// Each section builds its own button, sets its size, colour and orbit, then renders it and probes
// single pixels. The probes are worked out from the geometry at that size, so changing a setSize
// means working them out again.
class VORNAorbitButtonTests : public juce::UnitTest
{
public:
    VORNAorbitButtonTests() : juce::UnitTest ("Orbit button", "gui") {}

    juce::Image draw (SnapshotFolder& shots, VORNAorbitButton& b, const juce::String& name)
    {
        return shots.snapshot (b, name);
    }

    void runTest() override
    {
        SnapshotFolder shots;

        beginTest ("80 x 80: the ring inside (8, 8, 64, 64) at thickness 4, dots of 16, the elevation dot 10.67");
        {
            VORNAorbitButton b ("orbit");
            b.setSize (80, 80);
            b.setCustomColour (dot);
            // The arguments are azimuth, elevation, pair width and display mode; mode 3 draws the
            // ring.
            b.setOrbit (90.0f, 0.0f, 0.0f, 3);
            const auto image = draw (shots, b, "orbit_90");

            // The ring line is centred on x = 8 and 4 wide, so it covers about 6 to 10: 7, 8 and 9
            // hit it, 4 and 12 miss.
            expect (isLine (image, 8, 40) && isLine (image, 7, 40) && isLine (image, 9, 40), "the ring's left edge");
            expect (! isLine (image, 4, 40) && ! isLine (image, 12, 40), "4 wide");
            expect (isLine (image, 40, 8), "the ring's top");

            expect (isDot (image, 72, 40), "azimuth 90: on the right edge of the ring");
            expect (isDot (image, 72 - 7, 40) && isDot (image, 72 + 7, 40) && ! isDot (image, 72 - 10, 40),
                    "diameter 16");
            expect (isDot (image, 44, 40) && ! isDot (image, 47, 40) && ! isDot (image, 40, 47), "elevation dot 10.67");

            // Azimuth runs clockwise from the top: x = 40 + 32 sin a, y = 40 - 32 cos a. So 180
            // lands at (40, 72) and -90 at (8, 40).
            for (auto c : { std::tuple<float, int, int> { 180.0f, 40, 72 }, { -90.0f, 8, 40 }, { 0.0f, 40, 8 } })
            {
                b.setOrbit (std::get<0> (c), 0.0f, 0.0f, 3);
                const auto at = draw (shots, b, "orbit_az");
                expect (isDot (at, std::get<1> (c), std::get<2> (c)), "azimuth " + juce::String (std::get<0> (c)));
            }

            // With r = 40 and d = 16 the swing is 40 - 24 = 16, which puts the dot's centre at y =
            // 24 for 90 and at 56 for -90. The probe is 4 pixels to the side, still within its
            // radius.
            b.setOrbit (0.0f, 90.0f, 0.0f, 3);
            expect (isDot (draw (shots, b, "orbit_up"), 44, 40 - 16), "elevation 90 at cy - (r - 1.5 d)");
            b.setOrbit (0.0f, -90.0f, 0.0f, 3);
            expect (isDot (draw (shots, b, "orbit_down"), 44, 40 + 16), "elevation -90 below");
        }

        beginTest ("a pair: dots at +-30 degrees for width 60, bars at 32 and -30 in mode 2");
        {
            VORNAorbitButton b ("orbit");
            b.setSize (80, 80);
            b.setCustomColour (dot);
            b.stereo = true;
            // Half the width goes to either side: at 30 degrees x = 40 + 32 x 0.5 = 56 and y = 40
            // - 27.7, about 12. The other dot mirrors it at 24.
            b.setOrbit (0.0f, 0.0f, 60.0f, 3);
            const auto pair = draw (shots, b, "orbit_pair");
            expect (isDot (pair, 56, 12) && isDot (pair, 24, 12), "at +30 and -30");
            expect (! isDot (pair, 40, 8), "none straight ahead");

            // Mode 2 replaces the ring by a horizontal pan axis. With r = 40 and m = 4 the axis
            // starts at x = 8, so 20 is on it and 2 is not. The bars are probed at y = 38, just
            // above the axis row.
            b.setOrbit (0.0f, 0.0f, 60.0f, 2);
            const auto bars = draw (shots, b, "orbit_bars");
            // x = value / 90 x (r - m) + cx: 32 -> 52.8, -30 -> 28.
            expect (isDot (bars, 53, 38) && isDot (bars, 28, 38), "bars at 32 and -30");
            expect (! isDot (bars, 40, 38) && ! isDot (bars, 68, 38), "nowhere else");
            expect (isLine (bars, 20, 40) && ! isLine (bars, 2, 40), "the pan axis from left + 2m");
        }

        beginTest ("odd sizes: centred by the smaller side, the centre truncated");
        {
            VORNAorbitButton b ("orbit");
            // The smaller side sets the scale, so half of 81 gives r = 40.5. The extra height only
            // moves the centre down to row 60, the row sampled below.
            b.setSize (81, 120);
            b.setCustomColour (dot);
            b.setOrbit (90.0f, 0.0f, 0.0f, 3);
            const auto image = draw (shots, b, "orbit_81");
            // cx 40, R = 40.5 - 8.1: the dot centre rounds to 72 (73 with an untruncated centre);
            // pixel x covers x to x + 1.
            expectWithinAbsoluteError (dotCentreInRow (image, 60) + 0.5f, 72.0f, 0.4f);
        }

        beginTest ("colours: type 7 the default orbit colour, -2 the custom colour even when transparent, held FF702482");
        {
            VORNAorbitButton b ("orbit");
            b.setSize (80, 80);
            // Elevation 45 is half the swing of 16, so the elevation dot is centred at (40, 32).
            // The probe at (44, 32) lies inside it and well away from the ring.
            b.setOrbit (0.0f, 45.0f, 0.0f, 3);
            b.typeCode = 7;
            expect (nearColour (draw (shots, b, "orbit_type7").getPixelAt (44, 32), getQuickOrbitDefaultColour()));
            expect (VORNAorbitButton::getColourForType (2) == getQuickOrbitMyselfColour()
                    && VORNAorbitButton::getColourForType (1) == getQuickOrbitFocusColour()
                    && VORNAorbitButton::getColourForType (-1) == getQuickOrbitBackgroundColour());

            // Type -2 selects the custom colour. Alpha 0 at the probe shows that a transparent
            // choice is kept and not replaced by a default.
            b.typeCode = -2;
            b.setCustomColour (juce::Colours::transparentBlack);
            expect (draw (shots, b, "orbit_clear").getPixelAt (44, 32).getAlpha() == 0, "a transparent dot draws nothing");

            // The state is set directly, without a mouse event. The ring's left edge changes
            // colour while the button is down and must return to the text colour on release.
            b.setState (juce::Button::buttonDown);
            expect (nearColour (draw (shots, b, "orbit_held").getPixelAt (8, 40), juce::Colour (0xff702482)), "held");
            b.setState (juce::Button::buttonNormal);
            expect (isLine (draw (shots, b, "orbit_released"), 8, 40));
        }
    }
};

// The static instance registers the test with JUCE before a runner looks for it.
static VORNAorbitButtonTests vornaOrbitButtonTests;
