// Dragging stage icons: what reaches the model and what is sent, throttled and snapped,
// for single channels, stereo pairs, the height map, the drift clicks and group rotation.

#include "StageTestSupport.h"

namespace
{
    // The pixel of a stage point in a 1000 x 600 STAGE1 view at scale 1.
    juce::Point<int> stagePixel (float x, float y)
    {
        // x grows towards the top of the view and y towards its left, 300 pixels to a unit around
        // the listener at (300, 300). The point (0.2, 0.4), for example, becomes (1 - 0.4) * 300 =
        // 180 across and (1 - 0.2) * 300 = 240 down.
        return { juce::roundToInt ((1.0f - y) * 300.0f), juce::roundToInt ((1.0f - x) * 300.0f) };
    }

    // The first argument of each recorded message to this exact address, in the order of
    // withAddress, so back() is the value sent last. A message whose first argument is not an
    // int32 counts as 0 instead of being dropped, which keeps the size equal to the number of
    // messages.
    std::vector<int> sentInts (const RecordingConnection& connection, const juce::String& address)
    {
        std::vector<int> values;
        for (auto& s : connection.withAddress (address))
        {
            std::int32_t v = 0;
            s.message.arg().popInt32 (v);
            values.push_back ((int) v);
        }
        return values;
    }

    // Counts by prefix, whatever the parameter. Callers end the prefix with a slash:
    // "/Vg/ui/1/ch/4/" takes in "/azi" and "/width" of channel 4 but not those of a channel 40.
    int countSentFor (const RecordingConnection& connection, const juce::String& prefix)
    {
        int n = 0;
        for (auto& s : connection.getSent())
            if (juce::String (s.message.addressPattern()).startsWith (prefix))
                ++n;
        return n;
    }
}

// Each block builds its own StageFixture, whose connection records the messages and whose clock
// moves only when the test advances it. The send intervals are therefore checked exactly, without
// real waiting, and the counts of one block start without messages of the block before.
class InstrumentDraggingTests : public juce::UnitTest
{
public:
    InstrumentDraggingTests() : juce::UnitTest ("Stage icon dragging", "gui") {}

    void runTest() override
    {
        beginTest ("a drag ending at distance 0.45 puts the channel on the stereo line; Ctrl snaps to 45 degrees");
        {
            StageFixture f (4);
            auto* c = f.addChannel (3, 3, 0.0f);
            auto& stage = f.makeStage();
            auto& icon = *stage.getInstrument (0);
            // sqrt (0.2² + 0.4²) is about 0.447, the distance 0.45 of the test's title. The points
            // on the ring used further down lie at 0.64, where the channel is expected in mode 3.
            dragIconTo (icon, { stagePixel (0.2f, 0.4f) });
            expectEquals (c->getChannelMode(), 2);
            const auto modes = sentInts (f.connection, "/Vg/ui/1/ch/3/modeVisible");
            expect (! modes.empty() && modes.back() == 2, "\"/modeVisible\" 2");
            expect (f.count ("/Vg/ui/1/ch/3/azi") > 0, "with its \"/azi\"");
            expect (! icon.isDragging() && stage.getSelectedInstrument() == nullptr);

            // Takes the clock past the 10 ms send interval, so the throttle cannot hold back the
            // second drag because of the first.
            f.clock.advance (20);
            const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
            // A point on the 0.64 ring at 52 degrees to the listener's right.
            const float a = juce::degreesToRadians (52.0f);
            // The listener's right is negative y, hence the minus sign before the sine, while
            // azimuths to the right are positive. 52 lies 7 degrees from 45 and 38 from 90, so the
            // snap has to give 45.
            dragIconTo (icon, { stagePixel (0.64f * std::cos (a), -0.64f * std::sin (a)) }, ctrl);
            const auto azimuths = sentFloats (f.connection, "/Vg/ui/1/ch/3/azi");
            expect (! azimuths.empty());
            expectWithinAbsoluteError (azimuths.back(), 45.0f, 0.01f, "released with Ctrl: a multiple of 45");
            expectEquals (c->getChannelMode(), 3);
        }

        beginTest ("Ctrl on the stereo line snaps the lateral place and keeps the channel there");
        {
            StageFixture f (4);
            auto* c = f.addChannel (3, 3, 120.0f);
            auto& stage = f.makeStage();
            auto& icon = *stage.getInstrument (0);
            const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);
            // Lateral 0.2 to the listener's left: azimuth -47.4, snapped to -45.
            dragIconTo (icon, { stagePixel (0.1f, 0.2f) }, ctrl);
            expectEquals (c->getChannelMode(), 2);
            expectWithinAbsoluteError (c->getAzimuthDegrees(), -45.0f, 0.01f);
            // At 0.2 for 47.4 degrees, one degree is about 0.00422 of lateral place, and 45
            // degrees are 0.19. The location has to be worked out again from the snapped azimuth:
            // the place where the icon was dropped would still read 0.2, and icon and azimuth
            // would disagree.
            expectWithinAbsoluteError (c->LocationY, 0.19f, 0.001f, "the place on the stereo line agrees");
            const auto azimuths = sentFloats (f.connection, "/Vg/ui/1/ch/3/azi");
            expect (! azimuths.empty() && std::abs (azimuths.back() + 45.0f) < 0.01f, "sent snapped");
        }

        beginTest ("a continuous drag sends at most one set per 10 ms, and only the values whose snapped form changed");
        {
            StageFixture f (4);
            f.addChannel (3, 3, 0.0f);
            auto& stage = f.makeStage();
            auto& icon = *stage.getInstrument (0);
            // A point on the ring at this azimuth, positive to the listener's right. Moving along
            // a constant radius changes the azimuth alone, so the checks below can demand that
            // elevation, width and mode stay unsent.
            const auto ring = [] (float degrees)
            {
                const float a = juce::degreesToRadians (degrees);
                return stagePixel (0.64f * std::cos (a), -0.64f * std::sin (a));
            };

            // The last argument leaves the button down, so the mouseDrag calls below continue the
            // same drag until the mouseUp at the end of the block. The clock stands still during
            // the four moves, which puts them all inside one interval.
            dragIconTo (icon, { ring (10.0f), ring (12.0f), ring (14.0f), ring (16.0f) }, juce::ModifierKeys::leftButtonModifier, false);
            expectEquals (f.count ("/Vg/ui/1/ch/3/azi"), 1, "four moves within 10 ms: one set");

            f.clock.advance (11);
            icon.mouseDrag (makeStageMouseEvent (icon, { (float) icon.getWidth() / 2.0f + 1.0f, (float) icon.getImageSize() / 2.0f },
                                                 { (float) icon.getWidth() / 2.0f, (float) icon.getImageSize() / 2.0f },
                                                 juce::ModifierKeys::leftButtonModifier));
            // Taken as a baseline, not compared with a fixed number. One pixel at a radius of 0.64
            // * 300 = 192 pixels is about 0.3 degree, less than the 0.5 degree step, so the move
            // alone need not change the snapped azimuth.
            const int afterSmall = f.count ("/Vg/ui/1/ch/3/azi");
            // With the interval over, the throttle cannot be what keeps the next event quiet; only
            // the rule that unchanged values are not sent can.
            f.clock.advance (11);
            icon.mouseDrag (makeStageMouseEvent (icon, { (float) icon.getWidth() / 2.0f, (float) icon.getImageSize() / 2.0f },
                                                 { (float) icon.getWidth() / 2.0f, (float) icon.getImageSize() / 2.0f },
                                                 juce::ModifierKeys::leftButtonModifier));
            expectEquals (f.count ("/Vg/ui/1/ch/3/azi"), afterSmall, "no move: nothing new");

            // Azimuths 20, 25, 30, 35 and 40, each 11 ms after the one before: every step is past
            // the interval and changes the snapped value, so exactly five more messages are due.
            for (int i = 0; i < 5; ++i)
            {
                f.clock.advance (11);
                const auto target = ring (20.0f + 5.0f * (float) i);
                // Event positions are relative to the icon, which has moved since the last step.
                // The way still to go, from the image centre to the target, is therefore worked
                // out anew each time and added to the point where the icon is held.
                icon.mouseDrag (makeStageMouseEvent (icon, (target - icon.getImageCentre()).toFloat()
                                                               + juce::Point<float> ((float) icon.getWidth() / 2.0f, (float) icon.getImageSize() / 2.0f),
                                                     { (float) icon.getWidth() / 2.0f, (float) icon.getImageSize() / 2.0f },
                                                     juce::ModifierKeys::leftButtonModifier));
            }
            expectEquals (f.count ("/Vg/ui/1/ch/3/azi"), afterSmall + 5, "one per 10 ms");
            expectEquals (f.count ("/Vg/ui/1/ch/3/ele"), 0, "the elevation did not change");
            expectEquals (f.count ("/Vg/ui/1/ch/3/width"), 0, "nor the width");
            expectEquals (f.count ("/Vg/ui/1/ch/3/modeVisible"), 0, "nor the mode");
            // Doubling turns half degrees into whole numbers: 20.5 gives 41 and passes, while 20.3
            // would give 40.6 and miss the nearest whole number by 0.4.
            for (auto v : sentFloats (f.connection, "/Vg/ui/1/ch/3/azi"))
                expectWithinAbsoluteError (v * 2.0f, std::round (v * 2.0f), 0.001f, "to 0.5 degree");
            icon.mouseUp (makeStageMouseEvent (icon, {}, {}, juce::ModifierKeys::leftButtonModifier));
        }

        beginTest ("the left channel of a pair in mode 2 mirrors its partner without SPan and keeps the offset with it");
        {
            for (bool span : { false, true })
            {
                StageFixture f (4);
                // -40 and 60 are deliberately not mirror images. With a symmetrical pair,
                // mirroring and keeping the offset would put the partner in nearly the same place,
                // and the two cases could not be told apart.
                auto* left = f.addChannel (3, 2, -40.0f);
                auto* right = f.addChannel (4, 2, 60.0f);
                f.link (left, right);
                left->setChannelMode (2);
                right->setChannelMode (2);
                left->setAzimuthDirect (-40.0f);
                right->setAzimuthDirect (60.0f);
                left->setStereoPanMode (span);
                right->setStereoPanMode (span);
                auto& stage = f.makeStage();
                auto& a = *stage.findInstrument (3);
                auto& b = *stage.findInstrument (4);
                expect (a.partner == &b && b.partner == &a);
                // Measured before the drag, since the drag moves both icons. At about 0.00422 per
                // degree the pair starts near y = 0.17 and -0.25, an offset of about -0.42.
                // Dragging the left one to 0.25 then puts the partner near -0.25 when mirrored,
                // but near -0.17 with SPan.
                const float offset = b.getStagePositionForSend().y - a.getStagePositionForSend().y;

                dragIconTo (a, { stagePixel (0.1f, 0.25f) }, juce::ModifierKeys::leftButtonModifier, false);
                const auto p = a.getStagePositionForSend();
                const auto q = b.getStagePositionForSend();
                // Two pixels in stage units, about 0.0067, because icons sit on whole pixels. The
                // offset check allows twice that, as it compares the difference of two such
                // places.
                const float tolerance = 2.0f / 300.0f;
                expectWithinAbsoluteError (q.x, p.x, tolerance, span ? "SPan" : "mirror");
                if (span)
                    expectWithinAbsoluteError (q.y - p.y, offset, tolerance * 2.0f, "SPan keeps the pair's offset");
                else
                    expectWithinAbsoluteError (q.y, -p.y, tolerance, "the mirror image (x, -y)");
                // The release comes before the count, so whatever it sends is covered by the check
                // as well.
                a.mouseUp (makeStageMouseEvent (a, {}, {}, juce::ModifierKeys::leftButtonModifier));
                expectEquals (countSentFor (f.connection, "/Vg/ui/1/ch/4/"), 0, "the higher-numbered channel never sends");
            }
        }

        beginTest ("a pair pulled off the stereo line goes onto the ring as mode 3 with azimuths l, -l and widths -2l, 2l");
        {
            StageFixture f (4);
            auto* left = f.addChannel (3, 2, -30.0f);
            auto* right = f.addChannel (4, 2, 30.0f);
            f.link (left, right);
            auto& stage = f.makeStage();
            auto& a = *stage.findInstrument (3);
            dragIconTo (a, { stagePixel (0.55f, 0.33f) }, juce::ModifierKeys::leftButtonModifier, false);
            const auto p = a.getStagePositionForSend();
            // The expected angle is taken from where the icon really came to rest, so pixel
            // rounding does not matter. For (0.55, 0.33), at distance 0.64, atan2 gives 31 degrees
            // and lambda is -31: azimuths -31 and 31, widths 62 and -62. The negative factor is
            // needed because y grows to the left and azimuths to the right.
            const float lambda = std::atan2 (p.y, p.x) * (-180.0f / juce::MathConstants<float>::pi);
            expectEquals (left->getChannelMode(), 3);
            expectEquals (right->getChannelMode(), 3);
            expectWithinAbsoluteError (left->getAzimuthDegrees(), lambda, 0.01f);
            expectWithinAbsoluteError (right->getAzimuthDegrees(), -lambda, 0.01f);
            expectWithinAbsoluteError (left->getWidth(), -2.0f * lambda, 0.05f);
            expectWithinAbsoluteError (right->getWidth(), 2.0f * lambda, 0.05f);
            const auto modes = sentInts (f.connection, "/Vg/ui/1/ch/3/modeVisible");
            expect (! modes.empty() && modes.back() == 3);
            // One move without a release makes one set, so the azimuth and the width must each
            // have gone out exactly once.
            expectEquals (f.count ("/Vg/ui/1/ch/3/azi"), 1);
            expectEquals (f.count ("/Vg/ui/1/ch/3/width"), 1);
            expectEquals (countSentFor (f.connection, "/Vg/ui/1/ch/4/"), 0, "the lower-numbered channel only");

            f.clock.advance (20);
            auto& b = *stage.findInstrument (4);
            a.mouseUp (makeStageMouseEvent (a, {}, {}, juce::ModifierKeys::leftButtonModifier));
            f.clock.advance (20);
            // Right of the listener, at distance 0.635 and about 62 degrees, so the pair stays on
            // the ring while it is now led by its other icon.
            dragIconTo (b, { stagePixel (0.3f, -0.56f) });
            expectEquals (countSentFor (f.connection, "/Vg/ui/1/ch/4/"), 0, "dragging the higher-numbered one: still none");
            expect (f.count ("/Vg/ui/1/ch/3/azi") > 1, "its partner sends the pair's values");
        }

        beginTest ("STAGE2: the top edge is elevation 90, the edges of the azimuth area -180 and +180");
        {
            StageFixture f (4);
            auto* c = f.addChannel (3, 3, 0.0f);
            auto& stage = f.makeStage();
            stage.setViewMode (1);
            auto& icon = *stage.getInstrument (0);
            // The azimuth area ends 126 pixels before the right edge of the view, at 874. Its 360
            // degrees spread evenly over that width: 0 is -180, the middle at 437 is 0 and 874 is
            // +180.
            const int right = juce::roundToInt (1000.0f * (1.0f - (30.0f + 90.0f + 6.0f) / 1000.0f));

            dragIconTo (icon, { { 437, 0 } });
            expectWithinAbsoluteError (c->getElevation(), 90.0f, 0.5f, "top edge");
            f.clock.advance (20);
            dragIconTo (icon, { { 0, 300 } });
            // Compared without its sign, because -180 and +180 are the same direction and either
            // is a correct answer at both edges.
            expectWithinAbsoluteError (std::abs (c->getAzimuthDegrees()), 180.0f, 0.5f, "left edge: behind");
            expectWithinAbsoluteError (c->getElevation(), 0.0f, 0.5f);
            f.clock.advance (20);
            dragIconTo (icon, { { right, 300 } });
            expectWithinAbsoluteError (std::abs (c->getAzimuthDegrees()), 180.0f, 0.5f, "right edge: the same direction");
            f.clock.advance (20);
            // 437 + 218 = 655 with integer division, which is 655 / 874 * 360 - 180 = 89.8 degrees
            // and so inside the tolerance of 0.5.
            dragIconTo (icon, { { right / 2 + right / 4, 300 } });
            expectWithinAbsoluteError (c->getAzimuthDegrees(), 90.0f, 0.5f, "three quarters: the right");
            // There were four releases, and the last three left the elevation at 0. Unlike the
            // continuous drag on the ring above, a release in this view has to send the elevation
            // even if it has not changed.
            expect (f.count ("/Vg/ui/1/ch/3/ele") >= 4, "released in STAGE2: the elevation goes out each time");
        }

        beginTest ("Ctrl clicks set the drifts: three give 3, with Shift -3, right button the elevation; a plain click 0");
        {
            StageFixture f (4);
            f.addChannel (3);
            auto& stage = f.makeStage();
            auto& icon = *stage.getInstrument (0);
            // Press and release at the same point with no mouseDrag between them, which is what
            // makes this a click and not a drag.
            const auto click = [&icon] (int mods)
            {
                const juce::Point<float> at (10.0f, 10.0f);
                icon.mouseDown (makeStageMouseEvent (icon, at, at, juce::ModifierKeys (mods)));
                icon.mouseUp (makeStageMouseEvent (icon, at, at, juce::ModifierKeys (mods)));
            };
            using M = juce::ModifierKeys;
            for (int i = 0; i < 3; ++i)
                click (M::leftButtonModifier | M::ctrlModifier);
            expectEquals (icon.azimuthDrift, 3.0f);
            click (M::leftButtonModifier);
            expectEquals (icon.azimuthDrift, 0.0f);
            for (int i = 0; i < 3; ++i)
                click (M::leftButtonModifier | M::ctrlModifier | M::shiftModifier);
            expectEquals (icon.azimuthDrift, -3.0f);
            // The right button acts on the elevation drift, which starts from 0 here, so one click
            // gives 1.
            click (M::rightButtonModifier | M::ctrlModifier);
            expectEquals (icon.elevationDrift, 1.0f);
            // One plain left click has to clear both drifts, including the elevation drift that
            // was set with the other button.
            click (M::leftButtonModifier);
            expect (icon.azimuthDrift == 0.0f && icon.elevationDrift == 0.0f);
        }

        beginTest ("group rotation turns the focus group; a generation-1 unit gets their \"/azi\" every 400 ms and on release");
        {
            StageFixture f (4);
            f.connection.setDeviceType (100);
            f.mix.setNumberOfGroups (3, false);
            // Channels 3 to 6 stand at 0, 20, 40 and 60 degrees in group 1. Channel 7, in group 0,
            // is the control that must not turn with them.
            for (int k = 3; k <= 6; ++k)
                f.addChannel (k, 3, 20.0f * (float) (k - 3), 1);
            f.addChannel (7, 3, -60.0f, 0);
            getAppSettings()->setValue ("OrbitTools", true);
            auto& stage = f.makeStage();
            stage.getGroupButton (1)->triggerClick();
            stage.getGroupRotateButton().triggerClick();
            // triggerClick only posts a message, so the message loop has to run before the focus
            // group and the rotation flag can be checked.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            expectEquals (stage.getFocusGroup(), 1);
            auto& icon = *stage.findInstrument (3);
            expect (icon.groupRotation, "the icons carry the rotation flag");

            auto* mix = &f.mix;
            const auto azimuth = [mix] (int k) { return mix->getChannelSettingsList().getChannelByNumber (k)->getAzimuthDegrees(); };
            // Channel k of the group is at index k - 4, and index 3 holds channel 7. Channel 3 is
            // kept apart because it is the one being dragged.
            const float before[] = { azimuth (4), azimuth (5), azimuth (6), azimuth (7) };
            const float dragged0 = azimuth (3);

            const juce::Point<float> grip ((float) icon.getWidth() / 2.0f, (float) icon.getImageSize() / 2.0f);
            icon.mouseDown (makeStageMouseEvent (icon, grip, grip, juce::ModifierKeys::leftButtonModifier));
            // Ten steps of 3 degrees to the left, 50 ms apart: 30 degrees in 500 ms. That leaves
            // room for two sends 400 ms apart, but not for a third, which would need 800 ms.
            for (int i = 1; i <= 10; ++i)
            {
                f.clock.advance (50);
                const float a = juce::degreesToRadians (-3.0f * (float) i);
                const auto target = stagePixel (0.64f * std::cos (a), -0.64f * std::sin (a));
                icon.mouseDrag (makeStageMouseEvent (icon, grip + (target - icon.getImageCentre()).toFloat(), grip,
                                                     juce::ModifierKeys::leftButtonModifier));
            }
            const float turned = azimuth (3) - dragged0;
            // Guards the loop below: had the drag turned nothing, channels that stayed where they
            // were would pass as following it.
            expect (std::abs (turned) > 20.0f, juce::String (turned));
            for (int k = 4; k <= 6; ++k)
                expectWithinAbsoluteError (azimuth (k) - before[k - 4], turned, 1.0f, "channel " + juce::String (k) + " follows");
            expectWithinAbsoluteError (azimuth (7), before[3], 0.01f, "outside the group: stays");
            expectEquals (f.count ("/Vg/ui/1/ch/5/azi"), 2, "while dragging: at most every 400 ms (4 channels)");

            icon.mouseUp (makeStageMouseEvent (icon, grip, grip, juce::ModifierKeys::leftButtonModifier));
            expectEquals (f.count ("/Vg/ui/1/ch/5/azi"), 3, "and once on release");
            expectEquals (f.count ("/Vg/ui/1/ch/7/azi"), 0);
        }
    }
};

// Constructing a juce::UnitTest adds it to the list of all tests, from which a runner picks it up;
// without this object the class would never run.
static InstrumentDraggingTests instrumentDraggingTests;
