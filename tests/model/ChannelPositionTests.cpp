/*
 * Places channels around the listener through RscUsersChannelSettings and reads back width,
 * elevation, azimuth and stage points. A channel keeps its place twice, as LocationX, LocationY,
 * LocationZ and as Phi, Theta, R, and its mode decides how much of a direction survives: nothing
 * in mode 1, the stereo plane in 2, the full direction in 3 and 4. getAzimuth gives the centre of
 * a linked pair, while getAzimuthDegrees gives the channel's own edge, half a width away. The pair
 * sections link channels in a mix, where copyStereoPartnerSettings carries one channel's state to
 * the other.
 */
#include "ModelTestSupport.h"
#include "model/ChannelGeometry.h"
#include "model/RscUser.h"
#include "model/RscUsersChannelSettings.h"

#include <cmath>
#include <limits>

namespace
{
    float distanceOf (RscUsersChannelSettings& c)
    {
        const auto p = c.getLocation();
        return std::sqrt (p.x * p.x + p.y * p.y + p.z * p.z);
    }
}

// Azimuth, elevation and width in every channel mode, the stage view, the listener
// orientation and stereo pairs.
class ChannelPositionTests : public juce::UnitTest
{
public:
    ChannelPositionTests() : juce::UnitTest ("Channel position and stereo geometry", "model") {}

    void runTest() override
    {
        testBuiltInChecks();
        testConversions();
        testModeSwitching();
        testSweeps();
        testStagePlacement();
        testOrientation();
        testStereoPairs();
    }

private:
    // The order width, elevation, azimuth is also the column order of the expected tables below,
    // so a change here has to be made there too.
    void expectDirection (RscUsersChannelSettings& c, float width, float elevation, float azimuth, float tolerance,
                          const juce::String& what)
    {
        expectWithinAbsoluteError (c.getWidth(), width, tolerance, what + " width");
        expectWithinAbsoluteError (c.getElevation(), elevation, tolerance, what + " elevation");
        expectWithinAbsoluteError (c.getAzimuth(), azimuth, tolerance, what + " azimuth");
    }

    // Takes the stage point for an unturned listener with the mode limit at 4, so the channel's
    // own mode alone decides how far out the point lies. Positive values lie towards +Y, the side
    // of negative azimuths.
    float lateralStagePoint (RscUsersChannelSettings& c) { return c.computeStagePoint ({}, true, 4).y; }

    void testBuiltInChecks()
    {
        // This channel is shared by the three sections of this method: the second links it, and
        // the third relies on that link for its widths, so their order matters.
        RscUsersChannelSettings c;
        c.setInputChannel (1);
        c.setChannelName ("TestCh");
        c.setIndex (0);
        c.setPositionFromXY (0.5f, 0.5f, 0.0f);
        c.setLinkedStereoChannel (false, -1, nullptr);

        beginTest ("unlinked channel in every mode");
        {
            // Rows are indexed by the mode itself, so row 0 is an unused filler. The same three
            // values are set each time: mode 1 drops them all, mode 2 keeps the azimuth but not
            // the elevation, and the width of 25 reads 0 throughout because an unlinked channel
            // has none.
            const float expected[5][3] = { {}, { 0, 0, 0 }, { 0, 0, -15 }, { 0, 7, -15 }, { 0, 7, -15 } };

            for (int m = 1; m <= 4; ++m)
            {
                c.setChannelMode (m);
                c.setAzimuth (-15.0f);
                c.setElevation (7.0f);
                c.setWidth (25.0f, false);
                expectDirection (c, expected[m][0], expected[m][1], expected[m][2], 0.2f, "mode " + juce::String (m));
            }
        }

        beginTest ("channel linked without a list, in every mode");
        {
            // A null list links the channel by number alone, with no partner object to update;
            // that is enough to give it a width.
            c.setLinkedStereoChannel (true, 2, nullptr);
            // In mode 2 the width of 45 survives but the azimuth of 30 reads 0: without the
            // stereo-pan form, a pair on the stereo plane stays centred.
            const float expected[5][3] = { {}, { 0, 0, 0 }, { 45, 0, 0 }, { 45, -15, 30 }, { 45, -15, 30 } };

            for (int m = 1; m <= 4; ++m)
            {
                c.setChannelMode (m);
                c.setAzimuth (30.0f);
                c.setElevation (-15.0f);
                c.setWidth (45.0f, false);
                expectDirection (c, expected[m][0], expected[m][1], expected[m][2], 0.2f, "mode " + juce::String (m));
            }
        }

        beginTest ("stereo plane: a pair's width is its lateral stage position, limited to the plane");
        {
            c.setChannelMode (2);
            c.setAzimuth (0.0f);
            c.setElevation (0.0f);
            // The lateral position grows linearly with the angle: a width of 90 puts the edge at
            // 45 of 90 degrees, so 0.38 * 45 / 90 = 0.19.
            c.setWidth (90.0f, false);
            expectWithinAbsoluteError (lateralStagePoint (c), 0.19f, 0.02f);

            for (float side : { 1.0f, -1.0f })
            {
                // Widths are limited here, not wrapped: -181 acts as -180 and stays on the
                // negative side, where wrapping would give 179 and move the edge across. The full
                // 180 puts the edge at 90 degrees, the plane's radius of 0.38.
                c.setWidth (side > 0 ? 180.0f : -181.0f, false);
                const auto edge = 0.38f * side;
                expectWithinAbsoluteError (lateralStagePoint (c), edge, 0.02f);
                expectWithinAbsoluteError (c.getAzimuthDegrees(), -90.0f * side, 0.1f);

                c.setAzimuth (0.0f);
                expectWithinAbsoluteError (lateralStagePoint (c), edge, 0.02f, "after setAzimuth");

                for (float y : { 0.38f, 0.3838f })
                {
                    // Writing LocationY directly leaves Phi, Theta and R behind, so
                    // updatePolarFromLocation must follow. The value 0.3838 lies slightly outside
                    // the plane and must still read as its edge.
                    c.LocationY = y * side;
                    c.updatePolarFromLocation();
                    expectWithinAbsoluteError (lateralStagePoint (c), edge, 0.02f, "LocationY " + juce::String (y * side));
                }

                // 1.5709 is just past half pi, about 1.5708, so the direction points slightly
                // behind the side; the edge must not jump to the other side or inwards.
                // updateLocationFromPolar brings the Cartesian fields into line after the direct
                // write.
                c.Phi = 1.5709f * side;
                c.updateLocationFromPolar();
                expectWithinAbsoluteError (lateralStagePoint (c), edge, 0.02f, "Phi");
            }
        }
    }

    void testConversions()
    {
        beginTest ("location limits, the Z axis and the origin");
        {
            RscUsersChannelSettings c;
            // Each coordinate is limited on its own to the range -1000 to 1000, so a far point
            // keeps its signs but not its direction.
            c.setLocation (2000.0f, -5000.0f, 3.0f);
            auto p = c.getLocation();
            expectEquals (p.x, 1000.0f);
            expectEquals (p.y, -1000.0f);

            // NaN compares false with every limit and would pass through a plain clamp; the x
            // coordinate is expected to become 1 instead.
            c.setLocation (std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.0f);
            expectEquals (c.getLocation().x, 1.0f);

            c.setLocation (0.0f, 1.0f, 0.0f);
            const auto phi = c.Phi;
            expectWithinAbsoluteError (phi, juce::MathConstants<float>::halfPi, 1e-6f);

            // A point on the Z axis has no horizontal direction, so Phi keeps the half pi from the
            // call before. Theta is measured from +Z and is 0 here.
            c.setLocation (0.0f, 0.0f, 2.0f);
            expectEquals (c.Phi, phi, "on the Z axis Phi keeps its value");
            expectWithinAbsoluteError (c.Theta, 0.0f, 1e-6f);
            expectEquals (c.R, 2.0f);

            // The origin has no direction at all, so R stays 2 and the polar form still holds the
            // last usable direction.
            c.setLocation (0.0f, 0.0f, 0.0f);
            expectEquals (c.R, 2.0f, "the origin changes nothing in polar form");
            expectEquals (c.Phi, phi);
        }

        beginTest ("mode limits; elevation and azimuth in degrees");
        {
            RscUsersChannelSettings c;
            c.setChannelMode (7);
            expectEquals (c.getChannelMode(), 4);
            c.setChannelMode (-3);
            expectEquals (c.getChannelMode(), 1);

            c.setChannelMode (3);
            c.setElevation (120.0f);
            expectWithinAbsoluteError (c.getElevation(), 90.0f, 1e-3f);
            // The rounded getter gives -12.5 while Theta keeps the exact value. Theta is half pi
            // plus the elevation in radians: -12 degrees gives 78 degrees from +Z, so negative
            // elevations tilt towards +Z.
            c.setElevation (-12.0f);
            expectWithinAbsoluteError (c.getElevationRounded(), -12.5f, 1e-4f);
            expectWithinAbsoluteError (c.Theta, juce::MathConstants<float>::halfPi - 12.0f / 180.0f * juce::MathConstants<float>::pi, 1e-6f);

            // Azimuths wrap by full turns where elevations are limited: 200 - 360 = -160, and -540
            // + 720 = 180. The half turn reads as 180, never as -180.
            c.setAzimuth (200.0f);
            expectWithinAbsoluteError (c.getAzimuth(), -160.0f, 1e-3f);
            c.setAzimuth (-540.0f);
            expectWithinAbsoluteError (c.getAzimuth(), 180.0f, 1e-3f, "wrapped into (-180, 180]");
            c.setAzimuthDirect (30.0f);
            expectWithinAbsoluteError (c.getAzimuthDegrees(), 30.0f, 1e-4f);
            expect (c.getLocation().y < 0.0f, "positive azimuths turn towards -Y");
        }
    }

    void testModeSwitching()
    {
        beginTest ("switching modes keeps width and azimuth where the mode can show them");
        {
            RscUsersChannelSettings c;
            c.setInputChannel (1);
            c.setChannelName ("Pad");
            // The link comes first because an unlinked channel would read every width as 0.
            c.setLinkedStereoChannel (true, 2, nullptr);

            c.setChannelMode (4);
            c.setWidth (45.0f, false);
            c.setAzimuth (90.0f);
            expectWithinAbsoluteError (c.getWidth(), 45.0f, 0.3f);
            expectWithinAbsoluteError (c.getAzimuth(), 90.0f, 0.3f);

            c.setChannelMode (3);
            expectWithinAbsoluteError (c.getWidth(), 45.0f, 0.3f);
            expectWithinAbsoluteError (c.getAzimuth(), 90.0f, 0.3f);

            c.setChannelMode (2);
            expectWithinAbsoluteError (c.getWidth(), 45.0f, 0.3f);
            expectWithinAbsoluteError (c.getAzimuth(), 0.0f, 0.3f);

            // The azimuth of 90 was lost on entering mode 2 and does not come back: switching
            // modes changes what is stored, not only what is shown. The width passed through mode
            // 2 unharmed.
            c.setChannelMode (3);
            expectWithinAbsoluteError (c.getWidth(), 45.0f, 0.3f);
            expectWithinAbsoluteError (c.getAzimuth(), 0.0f, 0.3f);

            c.setChannelMode (1);
            expectEquals (c.getWidth(), 0.0f);
            expectEquals (c.getAzimuth(), 0.0f);
        }

        beginTest ("stereo-pan form: width kept, azimuth limited so that the edges stay within +-90");
        {
            RscUsersChannelSettings c;
            c.setInputChannel (1);
            c.setLinkedStereoChannel (true, 2, nullptr);
            c.setChannelMode (2);
            // The stereo-pan form lets the pair's centre leave 0 on the stereo plane, which the
            // plain form of mode 2 does not.
            c.setStereoPanMode (true);
            expect (c.getStereoPanMode());

            // No width has been set, so the centre may use the whole range from -90 to 90. Values
            // beyond it stop at the nearer limit, -179.5 at -90, instead of wrapping.
            for (float a = -179.5f; a <= 180.0f; a += 0.5f)
            {
                c.setAzimuth (a);
                expectWithinAbsoluteError (c.getAzimuth(), juce::jlimit (-90.0f, 90.0f, a), 0.3f, juce::String (a));
                expectWithinAbsoluteError (c.getWidth(), 0.0f, 0.3f);
            }

            for (float w = -180.0f; w <= 180.0f; w += 5.0f)
            {
                for (float a = -90.0f; a <= 90.0f; a += 5.0f)
                {
                    // The width is set while the azimuth of the previous pass is still in place,
                    // so it must also hold when the old centre is too far out for it.
                    c.setWidth (w, false);
                    expectWithinAbsoluteError (c.getWidth(), w, 0.3f, "width " + juce::String (w));
                    c.setAzimuth (a);
                    // Both edges must stay within 90 degrees of the front, so the centre may go
                    // only as far as 90 minus half the width: for a width of 60 and a wish of 80
                    // it stops at 60, and for 180 it stays at 0. The sign of the width plays no
                    // part.
                    const auto limited = juce::jlimit (std::abs (w) / 2.0f - 90.0f, 90.0f - std::abs (w) / 2.0f, a);
                    expectWithinAbsoluteError (c.getAzimuth(), limited, 0.3f, juce::String (w) + " / " + juce::String (a));
                    expectWithinAbsoluteError (c.getWidth(), w, 0.3f);
                    // The channel's own edge is the centre minus half the width: centre 60 and
                    // width 60 give 30, with the partner's edge at 90.
                    expectWithinAbsoluteError (c.getAzimuthDegrees(), limited - w / 2.0f, 0.3f);
                }
            }
        }

        beginTest ("setAzimuthKeepingWidth narrows a pair that cannot reach its centre");
        {
            RscUsersChannelSettings c;
            c.setInputChannel (1);
            c.setLinkedStereoChannel (true, 2, nullptr);
            c.setChannelMode (2);
            c.setStereoPanMode (true);
            c.setWidth (60.0f, false);

            // The result is false when the width could be kept: centre 20 with half of 60 on
            // either side gives edges at -10 and 50.
            expect (! c.setAzimuthKeepingWidth (20.0f));
            expectWithinAbsoluteError (c.getAzimuth(), 20.0f, 0.01f);

            // A centre of 80 leaves only 10 degrees to the limit, so the width shrinks from 60 to
            // 20 and the result is true. setAzimuth would have kept the width and stopped the
            // centre at 60.
            expect (c.setAzimuthKeepingWidth (80.0f));
            expectWithinAbsoluteError (c.getAzimuth(), 80.0f, 0.05f);
            expectWithinAbsoluteError (c.getWidth(), 20.0f, 0.05f);
        }

        beginTest ("width wraps in the three-dimensional modes; setWidthDirect stores half of it");
        {
            RscUsersChannelSettings c;
            c.setInputChannel (1);
            c.setLinkedStereoChannel (true, 2, nullptr);
            c.setChannelMode (3);
            c.setAzimuth (30.0f);
            c.setWidth (190.0f, false);
            // Wrapping 190 to -170 turns the centre by half a turn, so both edges stay where they
            // were: 30 - 95 = -65 equals -150 + 85, and 30 + 95 = 125 is the same direction as
            // -150 - 85 = -235.
            expectWithinAbsoluteError (c.getWidth(), -170.0f, 0.01f);
            expectWithinAbsoluteError (c.getAzimuth(), -150.0f, 0.01f, "the flipped pair faces the other way");

            c.setWidthDirect (-180.0f);
            // WidthOffset holds half the width, and -180 comes out as +90, not -90.
            expectWithinAbsoluteError (c.WidthOffset, 90.0f, 1e-4f);
            c.setLinkedStereoChannel (false, -1, nullptr);
            c.setWidthDirect (40.0f);
            expectEquals (c.WidthOffset, 0.0f, "an unlinked channel has no width");
        }
    }

    void testSweeps()
    {
        beginTest ("head-tracked mode: azimuth and width read back in any order");
        {
            RscUsersChannelSettings c;
            c.setInputChannel (1);
            c.setLinkedStereoChannel (true, 2, nullptr);
            c.setChannelMode (4);

            for (float y = -179.5f; y <= 180.0f; y += 0.5f)
            {
                // The width runs against the azimuth, from 44.875 down to -45, so that its sign
                // changes during the sweep and each step alters both values.
                const auto w = -y / 4.0f;
                const auto what = juce::String (y);

                c.setAzimuth (y);
                expectWithinAbsoluteError (c.getAzimuth(), y, 0.3f, what);
                c.setWidth (w, false);
                expectWithinAbsoluteError (c.getWidth(), w, 0.3f, what);
                expectWithinAbsoluteError (c.getAzimuth(), y, 0.3f, what);
                // Setting the same azimuth again must leave the width alone; afterwards the two
                // setters are called in the other order and must give the same reading.
                c.setAzimuth (y);
                expectWithinAbsoluteError (c.getWidth(), w, 0.3f, what);

                c.setWidth (w, false);
                c.setAzimuth (y);
                expectWithinAbsoluteError (c.getAzimuth(), y, 0.3f, what);
                expectWithinAbsoluteError (c.getWidth(), w, 0.3f, what);
            }
        }

        beginTest ("mode 1: azimuth and width always read 0");
        {
            RscUsersChannelSettings c;
            c.setInputChannel (1);
            c.setLinkedStereoChannel (true, 2, nullptr);
            c.setChannelMode (1);

            for (float y = -179.5f; y <= 180.0f; y += 0.5f)
            {
                c.setAzimuth (y);
                c.setWidth (-y / 4.0f, false);
                expectEquals (c.getAzimuth(), 0.0f);
                expectEquals (c.getWidth(), 0.0f);
                // The second round swaps the order of the setters, uses wider values and passes
                // true as the second argument of setWidth. The readings are compared exactly,
                // since mode 1 must give 0 and not merely something close.
                c.setWidth (y, true);
                c.setAzimuth (-y);
                expectEquals (c.getAzimuth(), 0.0f);
                expectEquals (c.getWidth(), 0.0f);
            }
        }
    }

    void testStagePlacement()
    {
        beginTest ("placement from the stage view picks the mode by distance");
        {
            RscUsersChannelSettings c;
            c.setInputChannel (1);
            c.setChannelName ("Vox");

            // The drop point chooses the mode, and the channel then moves to that mode's own
            // distance: 0.38 for mode 2, 0.64 for mode 3 and 0.85 for mode 4. A drop at 0.3
            // therefore ends at 0.38.
            c.setPositionFromXY (0.3f, 0.0f, 0.0f);
            expectEquals (c.getChannelMode(), 2);
            expectWithinAbsoluteError (distanceOf (c), 0.38f, 1e-5f);
            expectWithinAbsoluteError (c.getLocation().z, 0.0f, 1e-6f);

            // The orientation set here must not survive a drop into mode 3: w = 1 means no
            // rotation, as only the head-tracked mode takes the listener's turn into account.
            c.setListenerOrientation (makeYawQuaternion (0.7f));
            c.setPositionFromXY (0.0f, 0.6f, 0.0f);
            expectEquals (c.getChannelMode(), 3);
            expectWithinAbsoluteError (distanceOf (c), 0.64f, 1e-4f);
            expectEquals (c.getListenerOrientation().w, 1.0f, "the identity orientation");

            c.setPositionFromXY (0.9f, 0.0f, 0.0f);
            expectEquals (c.getChannelMode(), 4);
            expectWithinAbsoluteError (distanceOf (c), 0.85f, 1e-4f);

            c.setPositionFromXY (0.0f, 0.2f, 0.0f);
            expectEquals (c.getChannelMode(), 2);
            expectWithinAbsoluteError (distanceOf (c), 0.38f, 1e-5f);

            // This point is about 0.81 from the centre, farther than the 0.6 that chose mode 3
            // above, so the mode 2 expected here comes from the negative input alone.
            RscUsersChannelSettings n;
            n.setInputChannel (-1);
            n.setPositionFromXY (0.8f, 0.1f, 0.0f);
            expectEquals (n.getChannelMode(), 2, "a negative input always goes to the stereo plane");
        }

        beginTest ("a head-tracked drop is turned by the listener's yaw");
        {
            RscUsersChannelSettings c;
            c.setInputChannel (1);
            c.setChannelMode (4);
            const auto yaw = juce::MathConstants<float>::halfPi;

            // The stored listener orientation is the inverse of the head's yaw.
            c.setListenerOrientation (makeYawQuaternion (-yaw));
            // Turning +X by the -90 degrees passed above gives -Y, and the mode 4 distance scales
            // it to (0, -0.85).
            c.setPositionFromXY (0.9f, 0.0f, 0.0f);
            expectEquals (c.getChannelMode(), 4);
            expectWithinAbsoluteError (c.getLocation().x, 0.0f, 1e-4f);
            expectWithinAbsoluteError (c.getLocation().y, -0.85f, 1e-4f);
            c.setPositionFromXYKeepingHeight (0.9f, 0.0f);
            expectWithinAbsoluteError (c.getLocation().z, 0.0f, 1e-4f);
        }

        beginTest ("stage points and relative directions");
        {
            RscUsersChannelSettings c;
            c.setInputChannel (1);
            c.setChannelMode (3);
            c.setAzimuth (-90.0f); // towards +Y

            auto point = c.computeStagePoint ({}, true, 4);
            expectWithinAbsoluteError (point.x, 0.0f, 1e-4f);
            expectWithinAbsoluteError (point.y, 0.64f, 1e-4f);

            // The last argument caps the mode used for drawing: a mode 3 channel is drawn at the
            // centre with 1 and at the radius of the stereo plane, 0.38, with 2.
            expectEquals (c.computeStagePoint ({}, true, 1).y, 0.0f, "mode limit 1: the centre");
            expectWithinAbsoluteError (c.computeStagePoint ({}, true, 2).y, 0.38f, 1e-4f, "limited to the stereo plane");

            c.setChannelMode (4);
            const auto turned = makeYawQuaternion (juce::MathConstants<float>::halfPi);
            // The channel lies at azimuth -90, towards +Y, and a yaw of +90 degrees turns the head
            // to +Y as well, so the difference is 0. The call also records the orientation it was
            // given, which getLastOrientation returns below.
            const auto direction = c.computeRelativeDirection (turned, true, 4);
            expectWithinAbsoluteError (direction.azimuth, 0.0f, 1e-3f, "a head turned towards the channel faces it");
            expectWithinAbsoluteError (direction.elevation, 0.0f, 1e-3f);
            expectEquals (c.getLastOrientation().z, turned.z);

            point = c.computeStagePoint (turned, false, 4);
            expectWithinAbsoluteError (point.y, 0.85f, 1e-4f, "without the orientation the stage stays fixed");

            c.setElevation (30.0f);
            expectWithinAbsoluteError (c.computeRelativeDirection ({}, false, 4).elevation, 30.0f, 1e-3f,
                                       "elevation counted from the polar angle");

            RscUsersChannelSettings origin;
            origin.setChannelMode (3);
            // The fields are zeroed directly, as setLocation would leave the old polar form in
            // place. Dividing by a length of 0 would give NaN, so only finite angles are asked
            // for, not particular ones.
            origin.LocationX = origin.LocationY = origin.LocationZ = 0.0f;
            const auto atOrigin = origin.computeRelativeDirection ({}, true, 4);
            expect (std::isfinite (atOrigin.elevation) && std::isfinite (atOrigin.azimuth));
            origin.setChannelMode (4);
            expect (std::isfinite (origin.computeRelativeDirection ({}, true, 4).elevation));
        }
    }

    void testOrientation()
    {
        beginTest ("Euler angles and rotation");
        {
            // These functions work in radians, unlike the channel's setters, which take degrees.
            const auto yawTurn = makeYawQuaternion (0.5f);
            const auto angles = quaternionToEulerAngles (yawTurn);
            expectWithinAbsoluteError (angles.yaw, 0.5f, 1e-6f);
            expectWithinAbsoluteError (angles.roll, 0.0f, 1e-6f);
            expectWithinAbsoluteError (angles.pitch, 0.0f, 1e-6f);

            // With the pitch at a right angle, roll and yaw turn about the same axis and cannot be
            // told apart; the conversion must then give a roll of exactly 0 and a pitch of exactly
            // half pi as a float.
            const auto pitchUp = makeQuaternionFromAxisAngle (juce::MathConstants<float>::halfPi, 0.0f, 1.0f, 0.0f);
            const auto pole = quaternionToEulerAngles (pitchUp);
            expectEquals (pole.pitch, 1.5707964f);
            expectEquals (pole.roll, 0.0f);

            const auto pitchDown = makeQuaternionFromAxisAngle (-juce::MathConstants<float>::halfPi, 0.0f, 1.0f, 0.0f);
            expectWithinAbsoluteError (quaternionToEulerAngles (pitchDown).pitch, -1.5707964f, 1e-6f);

            const auto roll = quaternionToEulerAngles (makeQuaternionFromAxisAngle (0.3f, 1.0f, 0.0f, 0.0f));
            expectWithinAbsoluteError (roll.roll, 0.3f, 1e-6f);

            // A positive yaw turns +X towards +Y, the opposite sense to a channel's azimuth, whose
            // positive values turn towards -Y.
            const auto v = rotateVectorByQuaternion (makeYawQuaternion (juce::MathConstants<float>::halfPi), { 1.0f, 0.0f, 0.0f });
            expectWithinAbsoluteError (v.x, 0.0f, 1e-6f);
            expectWithinAbsoluteError (v.y, 1.0f, 1e-6f);
            expectWithinAbsoluteError (v.z, 0.0f, 1e-6f);
        }

        beginTest ("the listener orientation keeps only the inverse yaw");
        {
            RscUsersChannelSettings c;
            const auto q = makeQuaternionFromAxisAngle (0.8f, 0.0f, 0.0f, 1.0f);
            c.setListenerOrientation (q);
            // A turn of 0.8 about Z has the half angle 0.4 in its quaternion, z = sin 0.4 and w =
            // cos 0.4. The inverse only changes the sign of z, which is why w is expected
            // unchanged.
            const auto stored = c.getListenerOrientation();
            expectEquals (stored.x, 0.0f);
            expectEquals (stored.y, 0.0f);
            expectWithinAbsoluteError (stored.z, -std::sin (0.4f), 1e-6f);
            expectWithinAbsoluteError (stored.w, std::cos (0.4f), 1e-6f);
            expectEquals (c.getLastOrientation().z, stored.z);
        }
    }

    void testStereoPairs()
    {
        beginTest ("a pair mirrors its partner; unlinking leaves both edges; relinking restores the pair");
        {
            MixFixture mix { 1, 2, 3 };
            auto& one = mix.channel (1);
            auto& two = mix.channel (2);
            auto& three = mix.channel (3);
            three.setAzimuth (15.0f);

            one.setLinkedStereoChannel (true, 2, &mix.list());
            one.setWidth (30.0f, false);
            one.setAzimuth (45.0f);
            // The partner sees the same pair from its other edge, so it has the same centre and
            // the opposite width. Width 30 about 45 puts channel 1 at 30 degrees and channel 2 at
            // 60.
            one.copyStereoPartnerSettings (&two);
            expectWithinAbsoluteError (one.getWidth(), 30.0f, 0.3f);
            expectWithinAbsoluteError (one.getAzimuth(), 45.0f, 0.3f);
            expectWithinAbsoluteError (two.getWidth(), -30.0f, 0.3f);
            expectWithinAbsoluteError (two.getAzimuth(), 45.0f, 0.3f);
            expectEquals (two.getLinkedStereoChannel(), 1);
            // The partner's index follows directly on this channel's, so linking keeps the pair
            // side by side in the mix.
            expectEquals (two.getIndex(), one.getIndex() + 1);

            // Each channel keeps the edge it had, 30 and 60, as its own azimuth with no width. The
            // copy after unlinking must not bind the two again.
            one.setLinkedStereoChannel (false, -1, &mix.list());
            one.copyStereoPartnerSettings (&two);
            expect (one.getLinkedStereoChannel() <= 0 && two.getLinkedStereoChannel() <= 0);
            expectWithinAbsoluteError (one.getWidth(), 0.0f, 0.3f);
            expectWithinAbsoluteError (two.getWidth(), 0.0f, 0.3f);
            expectWithinAbsoluteError (one.getAzimuth(), 30.0f, 0.3f);
            expectWithinAbsoluteError (two.getAzimuth(), 60.0f, 0.3f);

            // Nothing remembers the old pair: the new one comes from the two azimuths, with centre
            // (30 + 60) / 2 = 45 and width 60 - 30 = 30.
            one.setLinkedStereoChannel (true, 2, &mix.list());
            one.copyStereoPartnerSettings (&two);
            expectWithinAbsoluteError (one.getWidth(), 30.0f, 0.3f);
            expectWithinAbsoluteError (two.getWidth(), -30.0f, 0.3f);
            expectWithinAbsoluteError (one.getAzimuth(), 45.0f, 0.3f);
            expectWithinAbsoluteError (two.getAzimuth(), 45.0f, 0.3f);

            // Channel 1 stands at 30 and channel 3 at 15, so the centre is 22.5 and the width 15 -
            // 30 = -15. A channel has at most one partner, so channel 2 is released.
            one.setLinkedStereoChannel (true, 3, &mix.list());
            expect (two.getLinkedStereoChannel() <= 0, "the old partner is let go");
            expectEquals (three.getLinkedStereoChannel(), 1);
            expectWithinAbsoluteError (one.getWidth(), -15.0f, 0.3f);
            expectWithinAbsoluteError (one.getAzimuth(), 22.5f, 0.3f);
            expectWithinAbsoluteError (three.getWidth(), 15.0f, 0.3f);
            expectWithinAbsoluteError (three.getAzimuth(), 22.5f, 0.3f);

            two.setLinkedStereoChannel (true, 3, &mix.list());
            expect (one.getLinkedStereoChannel() <= 0, "linking 2 to 3 lets 1 go");
            expectEquals (three.getLinkedStereoChannel(), 2);
        }

        beginTest ("a pair is built from its channels' own directions; widths past 180 flip it");
        {
            MixFixture mix { 1, 2 };
            auto& one = mix.channel (1);
            auto& two = mix.channel (2);
            one.setAzimuth (45.0f);
            two.setAzimuth (15.0f);

            one.setLinkedStereoChannel (true, 2, &mix.list());
            expectWithinAbsoluteError (one.getAzimuth(), 30.0f, 0.1f);
            expectWithinAbsoluteError (two.getAzimuth(), 30.0f, 0.1f);
            // The width is the partner's azimuth minus the channel's own, 15 - 45 = -30 for
            // channel 1 and the opposite for channel 2, so its sign tells which side each is on.
            expectWithinAbsoluteError (one.getWidth(), -30.0f, 0.1f);
            expectWithinAbsoluteError (two.getWidth(), 30.0f, 0.1f);

            one.setWidth (190.0f, false);
            // No copyStereoPartnerSettings is called here, so the partner gets the mirrored width
            // itself. Both wrap in opposite directions to the same centre, 30 - 180 = -150.
            two.setWidth (-190.0f, false);
            expectWithinAbsoluteError (one.getAzimuth(), -150.0f, 0.1f);
            expectWithinAbsoluteError (two.getAzimuth(), -150.0f, 0.1f);
            expectWithinAbsoluteError (one.getWidth(), -170.0f, 0.1f);
            expectWithinAbsoluteError (two.getWidth(), 170.0f, 0.1f);
        }

        beginTest ("stereo-pan pairs on the stereo plane");
        {
            MixFixture mix { 1, 2 };
            auto& one = mix.channel (1);
            auto& two = mix.channel (2);

            for (auto* c : { &one, &two })
            {
                c->setChannelMode (2);
                c->setStereoPanMode (true);
            }

            one.setAzimuth (45.0f);
            two.setAzimuth (15.0f);
            one.setLinkedStereoChannel (true, 2, &mix.list());

            one.setAzimuth (0.0f);
            expectWithinAbsoluteError (one.getAzimuth(), 0.0f, 1e-4f);
            one.setWidth (90.0f, false);
            expectWithinAbsoluteError (one.getAzimuth(), 0.0f, 1e-4f);
            one.copyStereoPartnerSettings (&two);
            expectWithinAbsoluteError (one.getAzimuth(), 0.0f, 1e-4f);
            expectWithinAbsoluteError (two.getAzimuth(), 0.0f, 1e-4f);
            expectWithinAbsoluteError (one.getAzimuthDegrees(), -45.0f, 1e-4f);
            expectWithinAbsoluteError (two.getAzimuthDegrees(), 45.0f, 1e-4f);

            // A centre of 45 with a width of 90 puts the far edge exactly at the limit of 90, so
            // nothing is cut back; the edges read 0 and 90.
            one.setAzimuth (45.0f);
            one.setWidth (90.0f, false);
            one.copyStereoPartnerSettings (&two);
            expectWithinAbsoluteError (one.getAzimuth(), 45.0f, 1e-4f);
            expectWithinAbsoluteError (two.getAzimuth(), 45.0f, 1e-4f);
            expectWithinAbsoluteError (one.getAzimuthDegrees(), 0.0f, 1e-4f);
            expectWithinAbsoluteError (two.getAzimuthDegrees(), 90.0f, 1e-4f);
        }

        beginTest ("in every mode, placing a pair mirrors the partner");
        {
            for (int mode = 1; mode <= 4; ++mode)
            {
                for (bool pan : { false, true })
                {
                    MixFixture mix { 1, 2 };
                    auto& one = mix.channel (1);
                    auto& two = mix.channel (2);
                    one.setLinkedStereoChannel (true, 2, &mix.list());
                    // After the link, mode, form and direction are set on channel 1 alone. What
                    // channel 2 shows at the end must have come through the pair, for each of the
                    // eight combinations.
                    one.setChannelMode (mode);
                    one.setStereoPanMode (pan);
                    one.setWidth (40.0f, false);
                    one.setAzimuth (20.0f);
                    one.setElevation (10.0f);
                    one.copyStereoPartnerSettings (&two);

                    const auto what = "mode " + juce::String (mode) + (pan ? " pan" : "");
                    expectEquals (two.getChannelMode(), mode, what);
                    // The partner is compared with channel 1 and not with the values set, because
                    // the mode decides what remains of them: in mode 1 both widths are 0.
                    expectEquals (two.getWidth(), -one.getWidth(), what + " width");
                    expectWithinAbsoluteError (two.getAzimuth(), one.getAzimuth(), 0.01f, what + " azimuth");
                    expectWithinAbsoluteError (two.getElevation(), one.getElevation(), 0.01f, what + " elevation");
                    expectEquals (two.getLinkedStereoChannel(), 1, what);
                }
            }
        }

        beginTest ("a hidden channel hides its partner; a copied direction without width is the partner's too");
        {
            MixFixture mix { 1, 2, 3 };
            auto& two = mix.channel (2);
            auto& three = mix.channel (3);
            two.setLinkedStereoChannel (true, 3, &mix.list());
            two.setChannelMode (3);
            two.copyStereoPartnerSettings (&three);

            // A hidden channel has the effective mode 0, below the four real modes, while its
            // chosen mode 3 is kept apart. The copy carries the hidden state to the partner.
            two.setVisible (false);
            expectEquals (two.getEffectiveChannelMode(), 0);
            two.copyStereoPartnerSettings (&three);
            expectEquals (three.getEffectiveChannelMode(), 0);

            // Changes made while the pair is hidden must still be there when it is shown again.
            // With a width of 0 the two edges coincide, so both channels stand at 79.7.
            two.setWidth (0.0f, false);
            two.setAzimuth (79.7f);
            two.copyStereoPartnerSettings (&three);
            two.setVisible (true);
            two.copyStereoPartnerSettings (&three);
            expect (three.isVisible());
            for (auto* c : { &two, &three })
            {
                expectWithinAbsoluteError (c->getWidth(), 0.0f, 0.3f);
                expectWithinAbsoluteError (c->getAzimuth(), 79.7f, 0.3f);
            }
        }

        beginTest ("unlinking with a list whose partner is already gone logs one line");
        {
            MixFixture mix { 1, 2 };
            // The capture has to exist before the calls below so that their log lines are counted.
            LogCapture log;
            // The list holds no channel 5, so the link has a number but no partner to find; taking
            // it back must not log this message.
            mix.channel (1).setLinkedStereoChannel (true, 5, &mix.list());
            mix.channel (1).setLinkedStereoChannel (false, -1, &mix.list());
            expectEquals (log.countContaining ("Oh NO"), 0);

            auto& single = mix.channel (2);
            // This channel was never linked, so there is nothing to undo and one line is logged.
            // It reports the stored partner, -1, and not the 7 passed in.
            single.setLinkedStereoChannel (false, 7, &mix.list());
            expectEquals (log.countContaining (" Oh NO: Making mono. But linked stereo channel was already -1"), 1);
        }
    }
};

static ChannelPositionTests channelPositionTests;
