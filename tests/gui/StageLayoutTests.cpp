// The stage view: its geometry in both views, icon sizes, focus, the tools and group
// buttons, and what it paints.

#include "StageTestSupport.h"
#include "gui/app/MainVORNAappComponent.h"
#include "assets/EmbeddedAssets.h"

namespace
{
    // The dot colour is 0x702482. Each component may differ by up to 9, which leaves room for
    // blended edges; alpha is not looked at.
    bool isPurple (juce::Colour c)
    {
        return std::abs ((int) c.getRed() - 0x70) < 10 && std::abs ((int) c.getGreen() - 0x24) < 10
               && std::abs ((int) c.getBlue() - 0x82) < 10;
    }

    // Whether a dot of the dot colour lies at an angle (degrees clockwise from up) on a ring.
    bool hasDotAt (const juce::Image& image, juce::Point<int> centre, int radius, double degrees)
    {
        // Sine gives x and cosine gives y, subtracted because y grows downwards: 0 degrees lies
        // above the centre and 90 to its right. The box of 7 x 7 pixels around the point absorbs
        // rounding, and countPixels clips it to the image.
        const double a = juce::degreesToRadians (degrees);
        const int x = centre.x + juce::roundToInt (std::sin (a) * radius);
        const int y = centre.y - juce::roundToInt (std::cos (a) * radius);
        return countPixels (image, { x - 3, y - 3, 7, 7 }, isPurple) > 0;
    }

    // The number of dots on a ring when they lie every step degrees and nowhere between
    // them; -1 when the picture is anything else.
    int countDotsOnCircle (const juce::Image& image, juce::Point<int> centre, int radius, int step)
    {
        int dots = 0;
        // The step has to divide 360. With 45 there are 8 places to look at, and the points
        // halfway between them, 22.5, 67.5 and so on, must be free of dots. A ring without dots
        // gives 0.
        for (int j = 0; j < 360 / step; ++j)
        {
            if (hasDotAt (image, centre, radius, j * step + step * 0.5))
                return -1;
            dots += hasDotAt (image, centre, radius, j * step) ? 1 : 0;
        }
        return dots;
    }
}

// The fixture's first argument is the mix's Mode, and its view is 1000 x 600 unless a test gives
// another size. Settings that decide a button's first state are stored before makeStage(), which
// builds the view from them.
class StageLayoutTests : public juce::UnitTest
{
public:
    StageLayoutTests() : juce::UnitTest ("Stage view", "gui") {}

    void runTest() override
    {
        beginTest ("STAGE1 and STAGE2 geometry of a 1000 x 600 view");
        {
            StageFixture f (4);
            f.addChannel (3, 1);
            auto& stage = f.makeStage();
            expectEquals (stage.getNumInstruments(), 1);
            auto& icon = *stage.getInstrument (0);

            // The scale is set by hand so that the pixel positions below depend on the geometry
            // alone.
            icon.scale = 1.0f;
            icon.setStagePosition ({ 0.0f, 0.0f });
            expect (icon.getImageCentre() == juce::Point<int> (300, 300), icon.getImageCentre().toString());
            // The stage is a square of 600 at the left of the view. The first coordinate points up
            // and the second across, so 0.85 moves the centre by 0.85 * 300 = 255 pixels, from 300
            // to 45.
            icon.setStagePosition ({ 0.85f, 0.0f });
            expect (icon.getImageCentre() == juce::Point<int> (300, 45), icon.getImageCentre().toString());

            // STAGE2: placement and read-back are inverse within a pixel.
            stage.setViewMode (1);
            // The share of the width that STAGE2 does not use for the azimuth: 126 of 1000 pixels,
            // which leaves 874.
            const float F = (30.0f + 90.0f + 6.0f) / 1000.0f;
            // One pixel expressed as a position, since a coordinate runs from -1 to 1: 2 / 874
            // across and 2 / 600 up. In STAGE2 the second coordinate runs along the width and the
            // first along the height.
            const float dy = 2.0f / (1000.0f * (1.0f - F)), dx = 2.0f / 600.0f;
            int misses = 0;
            // The limits lie slightly above the last value wanted, because adding up float steps
            // may overshoot it. Misses are counted, so a wrong formula gives one failure and not
            // one for each position.
            for (float x = -0.9f; x <= 0.91f; x += 0.15f)
                for (float y = -0.95f; y <= 0.96f; y += 0.1f)
                {
                    icon.setStagePosition ({ x, y });
                    const auto back = icon.getStagePosition();
                    if (std::abs (back.x - x) > dx || std::abs (back.y - y) > dy)
                        ++misses;
                }
            expectEquals (misses, 0);
        }

        beginTest ("a narrow STAGE1 view reads a position back from the side it placed it with");
        {
            // 650 wide: the placement's side is 554, the side of the old read-back 524.
            StageFixture f (4, 650, 600);
            f.addChannel (3, 3);
            auto& stage = f.makeStage();
            auto& icon = *stage.getInstrument (0);
            int misses = 0;
            for (float x = -0.8f; x <= 0.81f; x += 0.2f)
                for (float y = -0.8f; y <= 0.81f; y += 0.2f)
                {
                    icon.setStagePosition ({ x, y });
                    const auto back = icon.getStagePositionForSend();
                    // The tolerance is one pixel of the placement's side, 2 / 554 or about 0.0036.
                    // Reading back with a side of 524 would turn 0.8 into roughly 0.85, far
                    // outside it.
                    if (std::abs (back.x - x) > 2.0f / 554.0f || std::abs (back.y - y) > 2.0f / 554.0f)
                        ++misses;
                }
            expectEquals (misses, 0);
        }

        beginTest ("the scale and the visible layers follow the Mode and the view");
        {
            // In STAGE1 the number of visible layers equals the Mode, and the scale shrinks to 1
            // as the Mode rises to 4. In STAGE2 the scale is 1 and no layer shows, whatever the
            // Mode of the row.
            struct Case { int mode, view; float scale; int layers; };
            const Case cases[] = { { 1, 0, 1.6666666f, 1 }, { 2, 0, 1.6666666f, 2 }, { 3, 0, 1.25f, 3 },
                                   { 4, 0, 1.0f, 4 },       { 4, 1, 1.0f, 0 },       { 3, 1, 1.0f, 0 } };
            for (auto& c : cases)
            {
                StageFixture f (c.mode);
                f.addChannel (3);
                auto& stage = f.makeStage();
                stage.setViewMode (c.view);
                const auto text = "Mode " + juce::String (c.mode) + " view " + juce::String (c.view);
                expectEquals (stage.getScale(), c.scale, text);
                // The icons keep a scale of their own, which has to follow the stage's or they
                // would be placed by the old one.
                expectEquals (stage.getInstrument (0)->scale, c.scale, text);
                // Layers are numbered from 1 and shown from the first up to the expected count, so
                // 0 expects all four hidden.
                for (int k = 1; k <= 4; ++k)
                    expect (stage.getLayer (k).isVisible() == (k <= c.layers), text + " layer " + juce::String (k));
            }

            // Mode 2, then 4: the next refresh is forced by the change.
            StageFixture f (2);
            f.addChannel (3);
            auto& stage = f.makeStage();
            expectEquals (stage.getScale(), 1.6666666f);
            f.mix.setMode (4);
            // An unforced refresh has to be enough, since the stage notices the new Mode by
            // itself.
            stage.updateFromState (false);
            expectEquals (stage.getScale(), 1.0f);
            expect (stage.getLayer (4).isVisible());
        }

        beginTest ("icon size: \"InstSize\" read, scaled, kept and saved; icon bounds from it");
        {
            StageFixture f (4);
            f.addChannel (3);
            // Stored before the stage is built, so that reading the setting is tested and not
            // changing it. Values above 1 give the default of 0.14.
            getAppSettings()->setValue ("InstSize", 3.0);
            auto& stage = f.makeStage();
            expectEquals (stage.getInstrumentSize(), 0.14f, "above 1 reads as the default");
            auto& icon = *stage.getInstrument (0);
            // The base size is the fraction times the view's height: 0.14 * 600 = 84.
            expectEquals (icon.getWidth(), 84);
            expectEquals (icon.getImageSize(), 50, "an icon 84 wide has an image area of 50");
            // Label and height depend on each other, since the label is 35 % of a height that
            // includes it. With an image of 50 they settle at 77: 77 * 0.35 rounds to 27, and 50 +
            // 27 is 77 again.
            expectEquals (icon.getLabel().getHeight(), juce::roundToInt (icon.getHeight() * 0.35), "the label 35 %");
            expectEquals (icon.getHeight(), icon.getImageSize() + icon.getLabel().getHeight(),
                          "the height settles where image and label fit");

            // Ten times 0.14 would be 1.4, so the size stops at its upper limit of 0.25, and that
            // limited value is what gets stored.
            stage.scaleInstrumentSize (10.0f);
            expectEquals (stage.getInstrumentSize(), 0.25f);
            expectEquals ((float) getAppSettings()->getDoubleValue ("InstSize", 0.0), 0.25f);

            getAppSettings()->setValue ("InstSize", 0.3);
            stage.resized();
            // A tenth of 0.3, or of the 0.25 from before, lies below the lower limit of 0.04, so
            // the limit is what remains and is stored.
            stage.scaleInstrumentSize (0.1f);
            expectEquals (stage.getInstrumentSize(), 0.04f);
            expectEquals ((float) getAppSettings()->getDoubleValue ("InstSize", 0.0), 0.04f);
            // 0.04 * 600 would be 24 pixels; the lower bound of 50 takes over, and the image area
            // shrinks with it to 30.
            expectEquals (icon.getWidth(), 50, "the base size never goes below 50");
            expectEquals (icon.getImageSize(), 30);
        }

        beginTest ("group focus: the active group again gives none; a focus without icons falls back");
        {
            StageFixture f (4);
            // Three groups give buttons 0 to 2, and Solo-Link follows as button 3 with the ID 666,
            // the same number that getFocusGroup() returns for it.
            f.mix.setNumberOfGroups (3, false);
            f.addChannel (3, 3, 0.0f, 0);
            f.addChannel (4, 3, 30.0f, 1);
            f.addChannel (5, 3, 60.0f, 1);
            // Channel 6 is the sole member of group 2. Without an icon it leaves that group
            // nothing to focus on, which the last step of this test needs.
            f.addChannel (6, 3, 90.0f, 2)->setIcon ("none");
            auto& stage = f.makeStage();
            expectEquals (stage.getNumInstruments(), 3, "\"none\" gives no icon");
            expectEquals (stage.getNumGroupButtons(), 4, "groups + Solo-Link");
            expectEquals (stage.getGroupButton (3)->getComponentID(), juce::String ("666"));
            const int d = stage.getBaseIconSize();

            stage.getGroupButton (1)->triggerClick();
            // The click is posted as a message, so the loop has to run before the focus can have
            // changed.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            expectEquals (stage.getFocusGroup(), 1);
            expect (! stage.findInstrument (3)->isEnabled() && stage.findInstrument (4)->isEnabled());
            // Icons out of focus shrink to three quarters. If d is 84 that is 63, and an even
            // width can only come within one of it, hence the tolerance.
            expectWithinAbsoluteError (stage.findInstrument (3)->getWidth(), (int) (d * 0.75), 1, "kept even");
            expectEquals (stage.findInstrument (4)->getWidth(), d);

            stage.getGroupButton (1)->triggerClick();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            expectEquals (stage.getFocusGroup(), -1, "clicked again: no focus");
            // Leaving the focus has to undo both of its effects, the disabled state and the
            // smaller size.
            for (int i = 0; i < stage.getNumInstruments(); ++i)
            {
                expect (stage.getInstrument (i)->isEnabled());
                expectEquals (stage.getInstrument (i)->getWidth(), d, "full size again");
            }

            stage.getGroupButton (2)->triggerClick();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            expectEquals (stage.getFocusGroup(), -1, "group 2 has no icon: back to none at once");
        }

        beginTest ("Solo-Link follows the mix's solo; Select-Link keeps the linked partner");
        {
            StageFixture f (4);
            auto* a = f.addChannel (3);
            f.addChannel (4, 3, 40.0f);
            auto* left = f.addChannel (5, 3, -30.0f);
            auto* right = f.addChannel (6, 3, 30.0f);
            f.link (left, right);
            auto& stage = f.makeStage();
            // Solo-Link is taken as the last button, so the lookup does not depend on the number
            // of groups.
            auto* soloButton = stage.getGroupButton (stage.getNumGroupButtons() - 1);
            expect (! soloButton->isEnabled(), "no solo: Solo-Link is disabled");

            // The channel's flag and the mix's flag are set separately: the mix's says that there
            // is a solo, the channel's says which icon stays enabled.
            a->setSoloFlag (true);
            f.mix.setSoloActive (true);
            stage.updateFromState (false);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
            expectEquals (stage.getFocusGroup(), 666, "a solo switches to Solo-Link");
            expect (stage.findInstrument (3)->isEnabled() && ! stage.findInstrument (4)->isEnabled());

            a->setSoloFlag (false);
            f.mix.setSoloActive (false);
            stage.updateFromState (false);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            // Nobody clicked the button here; the focus ends with the solo that started it.
            expectEquals (stage.getFocusGroup(), -1, "the last solo released: none");
            expect (! soloButton->isEnabled() && ! soloButton->getToggleState());
            expectEquals (soloButton->getButtonText(), juce::String ("Solo-Link"));

            // A focus on one channel uses the same button, which then reads Select-Link and is
            // switched on.
            stage.setFocusChannel (5);
            stage.updateFocus (true);
            stage.updateFromState (false);
            const int d = stage.getBaseIconSize();
            expectEquals (soloButton->getButtonText(), juce::String ("Select-Link"));
            expect (soloButton->isEnabled() && soloButton->getToggleState());
            expectEquals (stage.findInstrument (5)->getWidth(), d);
            expectEquals (stage.findInstrument (6)->getWidth(), d, "the partner linked to 5 stays");
            // One percent of 84 is less than a pixel, so the bound is never taken below 2 pixels.
            expect (stage.findInstrument (3)->getWidth() <= juce::jmax (2, (int) (d * 0.01) + 1), "others at 1 %");

            stage.setVisible (false);
            expectEquals (stage.getFocusChannel(), -1, "leaving the screen ends Select-Link");
        }

        beginTest ("tools: images, initial states, tooltips, visibility per view; group buttons follow the groups");
        {
            for (auto* name : { "vorna_plendor_draufsicht_1_svg", "vorna_plendor_draufsicht_2_svg",
                                "vorna_plendor_draufsicht_3_svg", "vorna_plendor_draufsicht_4_svg",
                                "vorna_q7Vlock_svg", "vorna_q7Vlock_on_svg", "vorna_mixFromFOH_svg",
                                "vorna_mixFromFOH_on_svg", "vorna_groupROTall_svg", "vorna_groupROTall_on_svg",
                                "vorna_groupROT_svg", "vorna_groupROT_on_svg", "vorna_flipLR_svg",
                                "vorna_orbitTools_svg", "vorna_orbitTools_on_svg", "inst_hide_on_svg" })
            {
                // Reset for each name, so the size of the previous asset cannot pass for this one.
                int size = 0;
                expect (getEmbeddedAsset (name, size) != nullptr && size > 0, name);
            }

            StageFixture f (4);
            f.mix.setNumberOfGroups (2, false);
            f.addChannel (3);
            // The buttons take their first state from these settings, so they are stored before
            // the stage is built.
            getAppSettings()->setValue ("FOHMode", true);
            getAppSettings()->setValue ("OrbitTools", true);
            auto& stage = f.makeStage();
            expect (stage.getFohButton().getToggleState() && stage.getOrbitToolsButton().getToggleState());
            expect (! stage.getFreezeButton().getToggleState() && ! stage.getGroupRotateButton().getToggleState());
            // FOH is a switch that keeps its state; flip is a single action and must not stay
            // down.
            expect (stage.getFohButton().getClickingTogglesState() && ! stage.getFlipButton().getClickingTogglesState());
            // Tooltips are kept in the component's properties. Their beginnings are compared, so
            // the rest of the wording may change.
            expect (stage.getFreezeButton().getProperties()["Tooltip"].toString().startsWith ("q7V Freeze:\n"));
            expect (stage.getFlipButton().getProperties()["Tooltip"].toString().startsWith ("FLIP LEFT / RIGHT POSITION:"));
            expect (stage.getOrbitToolsButton().getProperties()["Tooltip"].toString().startsWith ("Show or hide the orbit"));
            expect (stage.getGroupButton (0)->getProperties()["Tooltip"].toString().startsWith ("Group Focus - Less Icons:"));
            expect (stage.getGroupButton (1)->getProperties()["Tooltip"].toString().isEmpty());
            expect (stage.getFlipButton().isVisible() && stage.getOrbitToolsButton().isVisible());
            expect (stage.isToolBackgroundWarning(), "FOH on: the tools button warns");
            expectEquals (stage.getGroupRotateImageName(), juce::String ("vorna_groupROTall_svg"));

            stage.getGroupButton (0)->triggerClick();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            // The rotation button's picture depends on whether a group has the focus, and the
            // refresh after the click has to show the new one.
            stage.updateFromState (false);
            expectEquals (stage.getGroupRotateImageName(), juce::String ("vorna_groupROT_svg"), "a focus group");

            stage.getOrbitToolsButton().triggerClick();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            // The fallback is true, so a key that was not written would fail this check. The same
            // holds for the FOH setting at the end.
            expect (! getAppSettings()->getBoolValue ("OrbitTools", true), "stored");
            expect (! stage.getFlipButton().isVisible(), "tools hidden with the tools button off");

            f.mix.setNumberOfGroups (4, false);
            stage.updateFromState (false);
            expectEquals (stage.getNumGroupButtons(), 5, "rebuilt for a new group count");

            // Switched on again, so that the tools being hidden next is due to the view and not to
            // this button. The synchronous notification makes running the message loop
            // unnecessary.
            stage.getOrbitToolsButton().setToggleState (true, juce::sendNotificationSync);
            stage.setViewMode (1);
            expect (! stage.getOrbitToolsButton().isVisible() && ! stage.getFlipButton().isVisible(), "STAGE2 hides the tools");
            expect (! stage.getOrbitDisplay().isVisible());
            stage.setSelectedInstrument (stage.getInstrument (0));
            // In STAGE2 the selection alone decides about the orbit display, which goes again when
            // the selection is cleared.
            expect (stage.getOrbitDisplay().isVisible(), "the orbit display shows while an icon is selected");
            stage.setSelectedInstrument (nullptr);
            expect (! stage.getOrbitDisplay().isVisible());

            stage.getFohButton().triggerClick();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            expect (! getAppSettings()->getBoolValue ("FOHMode", true));
        }

        beginTest ("freeze sets the mix's flag; flip mirrors the focus group");
        {
            StageFixture f (4);
            auto* a = f.addChannel (3, 3, 40.0f);
            f.addChannel (4, 3, -20.0f);
            getAppSettings()->setValue ("OrbitTools", true);
            auto& stage = f.makeStage();
            stage.getFreezeButton().triggerClick();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            expect (f.mix.isTrackerFrozen());
            stage.getFlipButton().triggerClick();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            expectWithinAbsoluteError (a->getAzimuth(), -40.0f, 0.01f);
            // The flip has to reach the engine as a single message for the channel, not one for
            // each refresh or setter involved.
            expectEquals (f.count ("/Vg/ui/1/ch/3/azi"), 1);
        }

        beginTest ("painting: snapping dots with Ctrl and Alt in STAGE1, the STAGE2 grid and its labels");
        {
            SnapshotFolder shots;
            StageFixture f (4);
            auto* c = f.addChannel (3, 1, 30.0f);
            auto& stage = f.makeStage();
            // The rings share one centre, so layer 1 gives it for the others too.
            const auto centre = stage.getLayer (1).getBounds().getCentre();
            // The ring radii in pixels: a ring at 0.64 of the stage's half side of 300 gives 192,
            // and one at 0.85 gives 255. Both match 0.32 and 0.425 of the full side.
            const int r3 = juce::roundToInt (0.32 * 600), r4 = juce::roundToInt (0.425 * 600);

            // Painting looks at the global modifier state, so the held key is simulated there. It
            // is cleared before the plain picture and again at the end, because it outlives this
            // fixture.
            juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
            auto ctrl = shots.snapshot (stage, "stage_ctrl");
            expectEquals (countDotsOnCircle (ctrl, centre, r3, 45), 8, "Ctrl: 8 on the 0.64 ring");
            expectEquals (countDotsOnCircle (ctrl, centre, r4, 45), 8, "Ctrl: 8 on the 0.85 ring");

            juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::altModifier);
            auto alt = shots.snapshot (stage, "stage_alt");
            expectEquals (countDotsOnCircle (alt, centre, r3, 15), 24, "Alt: 24 per ring");
            expectEquals (countDotsOnCircle (alt, centre, r4, 15), 24);

            juce::ModifierKeys::currentModifiers = {};
            auto none = shots.snapshot (stage, "stage_plain");
            expectEquals (countDotsOnCircle (none, centre, r3, 15) + countDotsOnCircle (none, centre, r4, 15), 0,
                          "no dots after release");

            c->setChannelMode (4);
            c->setAzimuthDirect (30.0f);
            stage.setViewMode (1);
            // The picture without FOH has to be taken first, as the pictures with FOH are compared
            // against it.
            auto plain = shots.snapshot (stage, "stage2");
            getAppSettings()->setValue ("FOHMode", true);
            stage.getFohButton().setToggleState (true, juce::sendNotificationSync);
            auto foh = shots.snapshot (stage, "stage2_foh");

            // "Left" sits at a quarter of the azimuth area, "Right" at three quarters; with
            // FOH they swap, and the icon is mirrored inside the area.
            const int Wg = stage.getGroupButton (0)->getX() - 6 - 30;
            // Counts the bright pixels in a strip 100 wide and 30 high at the bottom edge. The
            // count serves as a fingerprint of the label drawn there, so no text has to be
            // recognised.
            const auto textAt = [] (const juce::Image& image, int x0)
            {
                return countPixels (image, { x0, 600 - 30, 100, 30 }, [] (juce::Colour c) { return c.getBrightness() > 0.3f; });
            };
            // The strips start a little before the labels: with an area of 874 they cover 174 to
            // 274 and 611 to 711, around the quarter at 218 and the three quarters at 655.
            expect (textAt (plain, (int) (Wg * 0.2)) > 0 && textAt (plain, (int) (Wg * 0.7)) > 0);
            // The swap below can only be seen if the two labels give different counts, so that is
            // checked first.
            expect (textAt (plain, (int) (Wg * 0.2)) != textAt (plain, (int) (Wg * 0.7)), "Left and Right differ");
            expectEquals (textAt (foh, (int) (Wg * 0.2)), textAt (plain, (int) (Wg * 0.7)), "Right where Left was");
            expectEquals (textAt (foh, (int) (Wg * 0.7)), textAt (plain, (int) (Wg * 0.2)));

            auto* icon = stage.getInstrument (0);
            const auto area = icon->getBoundsInParent();
            // An icon is placed by its centre, so up to half of it may reach beyond either end of
            // the area.
            expect (area.getX() >= -area.getWidth() / 2 && area.getRight() <= Wg + area.getWidth() / 2,
                    "mirrored within the azimuth area: " + area.toString());
            // The image centre keeps the position without FOH while the bounds are the mirrored
            // ones. A centre at 300 in an area of 874 would therefore be drawn at 574.
            const int plainX = icon->getImageCentre().x;
            expectWithinAbsoluteError (area.getCentreX(), Wg - plainX, 2, "mirrored about the area");

            juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
            auto grid = shots.snapshot (stage, "stage2_grid");
            // In STAGE2 the full turn is spread over the area's width, so 45 degrees lie at an
            // eighth of it. FOH is still on here.
            expect (isPurple (grid.getPixelAt ((int) (45.0 / 360 * Wg), juce::roundToInt (600 * 0.25))), "a dot at 45 degrees");
            juce::ModifierKeys::currentModifiers = {};
        }

        beginTest ("the meters follow the window's levels and keep theirs while the meter lock is held elsewhere");
        {
            StageFixture f (4);
            for (int k = 1; k <= 8; ++k)
                f.addChannel (k);
            MainVORNAappComponent main (false, 9111);
            main.setSize (1000, 600);
            main.addToDesktop (0);
            main.setVisible (true);
            // The levels come from the main component, so this stage is built on its connection
            // and placed inside it, not in the fixture's window.
            auto stage = std::make_unique<StageLayout> (&f.mix, &main.getConnection());
            main.addAndMakeVisible (*stage);
            stage->setBounds (0, 0, 1000, 600);
            expect (main.storeInputLevels (std::vector<float> (8, -20.0f), {}));
            stage->updateFromState (true);
            expectEquals (stage->findInstrument (5)->getMeterLevel(), -20.0f);
            {
                // The hold lasts until the closing brace. A refresh that cannot read the levels
                // must leave each icon at its last one, which is why a level was shown before.
                ForeignWriteHold hold (main.getMeterLock(), 3000);
                stage->updateFromState (true);
                for (int i = 0; i < stage->getNumInstruments(); ++i)
                    expectEquals (stage->getInstrument (i)->getMeterLevel(), -20.0f, "kept, not the unknown level");
            }
            // A level different from the kept one shows that the meters are read again and not
            // just still holding -20.
            expect (main.storeInputLevels (std::vector<float> (8, -30.0f), {}));
            stage->updateFromState (true);
            expectEquals (stage->findInstrument (5)->getMeterLevel(), -30.0f, "released: read again");
            // The stage uses the main component's connection and is its child, so it is destroyed
            // first.
            stage.reset();
            main.removeFromDesktop();
        }

        beginTest ("a narrow view moves the tools to a tighter row, then to a column");
        {
            // 1000: the row clears the stage square; 790: only the tighter row does; 700: a column.
            struct Case { int width; int layout; };
            for (auto c : { Case { 1000, 0 }, Case { 790, 1 }, Case { 700, 2 } })
            {
                StageFixture f (4, c.width, 600);
                f.addChannel (3);
                getAppSettings()->setValue ("OrbitTools", true);
                auto& stage = f.makeStage();
                auto& tools = stage.getOrbitToolsButton();
                auto& flip = stage.getFlipButton();
                // The side of the stage square, the area the tools must not cover. It is 600 for
                // all three widths, since even 700 - 90 exceeds the height.
                const int S = juce::jmin (c.width - 90, 600);
                const int t = tools.getWidth();
                const auto text = "width " + juce::String (c.width);
                expect (flip.isVisible(), text);
                if (c.layout == 2)
                {
                    expectEquals (flip.getX(), tools.getX(), text + ": a column");
                    // The column grows upwards from the tools button in steps of a button's height
                    // plus 6, and flip is the third above it.
                    expectEquals (flip.getY(), tools.getY() - 3 * (t + 6), text + ": FOH, rotation, then flip");
                    continue;
                }

                expectEquals (flip.getY(), tools.getY(), text + ": a row");
                expect (! flip.getBounds().intersects (juce::Rectangle<int> (0, 0, S, 600)), text + ": off the square");
                // FOH stands directly left of the tools button in a row, so the distance between
                // the two is the row's spacing.
                const int gap = tools.getX() - stage.getFohButton().getRight();
                expectEquals (gap, c.layout == 0 ? 6 : 2, text + ": the gap");
                // The tighter row also moves closer to the bottom edge: the margin shrinks from 6
                // to 2 together with the gap.
                expectEquals (tools.getBottom(), c.layout == 0 ? 600 - 6 : 600 - 2, text);
            }
        }
    }
};

static StageLayoutTests stageLayoutTests;
