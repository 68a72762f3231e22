/*
 * Exercises the panel elements for azimuth, elevation and stereo width. The step rules are checked
 * first as plain static functions, then the elements are turned and pushed on a fixture channel
 * whose mode decides what they may do: 1 is mono, 2 stereo, 3 is 3D. Results are read from the
 * channel, the display texts and cursors, and the recorded messages. One block also renders the
 * display and writes it as a picture to the temporary folder.
 */
#include "PanelTestSupport.h"
#include "panel/ControllerChannelPosition.h"

class ControllerChannelPositionTests : public juce::UnitTest
{
public:
    ControllerChannelPositionTests() : juce::UnitTest ("Channel position elements", "panel") {}

    void runTest() override
    {
        beginTest ("azimuth and elevation steps grow with the turn");
        {
            struct Case { float from, delta, to; };
            // A delta of 1 moves one degree, while faster turns land on round values: 12 by 3
            // gives 20 and 89 by 2 gives 100, both tens, and 12 by -7 gives 0 and not -33. At 6
            // the step from 0 is 45.
            for (auto c : { Case { 12, 1, 13 }, Case { 12, 3, 20 }, Case { 12, -7, 0 }, Case { 12, -1, 11 }, Case { 0, 6, 45 },
                            Case { 89, 2, 100 } })
                expectEquals (ControllerChannelWithAzi::stepAzimuth (c.from, c.delta), c.to,
                              juce::String (c.from) + " by " + juce::String (c.delta));

            // Slow turns move 5 degrees and a delta of 3 moves 20, as in 40 to 60. The result is
            // held within -90 to 90.
            for (auto c : { Case { 40, 1, 45 }, Case { 40, 3, 60 }, Case { 90, 1, 90 }, Case { -90, -3, -90 }, Case { 0, -1, -5 } })
                expectEquals (ControllerChannelWithEle::stepElevation (c.from, c.delta), c.to,
                              juce::String (c.from) + " by " + juce::String (c.delta));
        }

        beginTest ("azimuth element: a 3D turn sends the azimuth; stereo pan cursors and texts; a mono disc");
        {
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            PanelMixFixture f;
            auto& ch = f.channel (1);
            ControllerChannelWithAzi azi (&f.connection, f.controller.get());
            azi.setChannelSettings (&ch);
            azi.setUser (&f.user);
            // The number isn't passed to the constructor; the element brings its own.
            expectEquals (azi.getDisplayNumber(), 4);

            ch.setChannelMode (3);
            ch.setAzimuthKeepingWidth (12.0f);
            float d = 1.0f;
            azi.rotate (d);
            expectWithinAbsoluteError (ch.getAzimuth(), 13.0f, 0.01f);
            expect (f.connection.count (ch.makeAzimuthMessage (1).addressPattern()) == 1, f.addresses().joinIntoString (" "));
            d = 0.0f;
            azi.rotate (d);
            // The total is still 1, which also shows that setting the mode and the azimuth
            // directly on the channel sends nothing; only the turn did.
            expectEquals ((int) f.sent().size(), 1, "a delta of 0 does nothing");
            azi.updateDisplayText();
            expect (azi.getTitle() == "AZ" && azi.getLine2Text() == "  +13", azi.getLine2Text());

            ch.setChannelMode (2);
            struct Pan { float azimuth; int cursor; const char* text; };
            // Stereo shows the azimuth as a percentage of 90 degrees, so 45 becomes "+50.0". The
            // cursor covers 17 columns from -90 (1) to the centre (18); 45 degrees is half of
            // that, 8.5 columns, and 26 is expected, without the half.
            for (auto p : { Pan { -90.0f, 1, "-100.0" }, Pan { 45.0f, 26, "+50.0" }, Pan { 0.0f, 18, "0.0" } })
            {
                ch.setAzimuthKeepingWidth (p.azimuth);
                azi.updateDisplayText();
                expectEquals (azi.getCursor(), p.cursor, juce::String (p.azimuth));
                expectEquals (azi.getLine3Text(), juce::String (p.text));
                expectEquals (azi.getTitle(), juce::String ("PAN"));
            }

            ch.setChannelMode (1);
            azi.updateDisplayText();
            expectEquals (azi.getTitle(), juce::String ("-"));
            // The bitmap and the picture are read after this call, so the display has to be
            // rendered first.
            azi.renderDisplay (false);
            writeSnapshot (azi, "azimuth-mono");
            // The bits are stored column by column, 24 to a column, so the index is 24 * x + y.
            // The two points tested are (23, 5), above the centre, and (12, 12), to its left.
            auto& bits = azi.getBitmap();
            expect (bits[24 * 23 + 5] && bits[24 * 12 + 12], "the disc is dark around its centre (23, 12)");
        }

        beginTest ("azimuth pushes cycle the preset directions");
        {
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            PanelMixFixture f;
            auto& ch = f.channel (1);
            ControllerChannelWithAzi azi (&f.connection, f.controller.get());
            azi.setChannelSettings (&ch);
            azi.setUser (&f.user);
            ch.setChannelMode (3);
            ch.setAzimuthKeepingWidth (0.0f);
            int mode = 0;
            juce::Array<int> seen;
            for (int i = 0; i < 4; ++i)
            {
                azi.pushDown (mode);
                // Rounded to whole degrees so that the sequence can be compared exactly.
                seen.add (juce::roundToInt (ch.getAzimuth()));
            }
            // 180 and -180 are the same direction, so either sign is accepted for the second push.
            expect (seen == juce::Array<int> ({ 90, 180, -90, 0 }) || seen == juce::Array<int> ({ 90, -180, -90, 0 }),
                    "3D: 90, 180, -90, 0");
        }

        beginTest ("elevation and width apply only where the mode allows");
        {
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            PanelMixFixture f;
            auto& ch = f.channel (1);
            ControllerChannelWithEle ele (&f.connection, f.controller.get());
            ele.setChannelSettings (&ch);
            ele.setUser (&f.user);
            // In stereo the turn has to be ignored: nothing may be sent.
            ch.setChannelMode (2);
            float d = 1.0f;
            ele.rotate (d);
            expect (f.sent().empty(), "no elevation below mode 3");

            ch.setChannelMode (3);
            int mode = 0;
            juce::Array<int> seen;
            // Starting from 0, three pushes go through 45 and -45 and return to 0. The cursor
            // check below relies on this, as 12 is the position for level elevation.
            for (int i = 0; i < 3; ++i)
            {
                ele.pushDown (mode);
                seen.add (juce::roundToInt (ch.getElevation()));
            }
            expect (seen == juce::Array<int> ({ 45, -45, 0 }), juce::String (seen[0]) + " " + juce::String (seen[1]) + " "
                                                                    + juce::String (seen[2]) + " mode " + juce::String (ch.getChannelMode()));
            ele.updateDisplayText();
            expect (ele.getTitle() == "  ELEV" && ele.getCursor() == 12, ele.getTitle() + " " + juce::String (ele.getCursor()));

            ControllerChannelWithWidth width (&f.connection, f.controller.get());
            width.setChannelSettings (&ch);
            width.setUser (&f.user);
            // Clears the record so that messages from the elevation pushes can't be taken for the
            // width element's.
            f.connection.clearSent();
            width.rotate (d);
            expect (f.sent().empty(), "no width without a linked partner");
            width.updateDisplayText();
            expectEquals (width.getTitle(), juce::String ("-"));

            auto& partner = f.channel (2);
            ch.setChannelMode (2);
            partner.setChannelMode (2);
            // The link is set on both channels, each naming the other, since one call is given
            // only the partner's number for its own side.
            ch.setLinkedStereoChannel (true, 2, &f.user.getChannelSettingsList());
            partner.setLinkedStereoChannel (true, 1, &f.user.getChannelSettingsList());
            // The width runs to 180 degrees, so 99 % is 178.2.
            ch.setWidthAndCreateMessage (178.2f, 1);
            expectWithinAbsoluteError (ch.getWidth(), 178.2f, 0.5f, "the pair at 99 %");
            // A turn of +5 from 99 % stops at 100 %, which is 180 degrees, and doesn't run on to
            // 104 %.
            d = 5.0f;
            width.rotate (d);
            expect (ch.getWidth() >= 179.9f, "99 % turned by +5: 100 % = 180 degrees: " + juce::String (ch.getWidth()));
            expect (! f.sent().empty());
            width.updateDisplayText();
            expect (width.getTitle() == "WIDTH" && width.getCursor() == 18, juce::String (width.getCursor()));

            // The negative side ends earlier: at -99 % a further left turn leaves the width at
            // -178.2 and doesn't reach -180.
            ch.setWidthAndCreateMessage (-178.2f, 1);
            d = -1.0f;
            width.rotate (d);
            expectWithinAbsoluteError (ch.getWidth(), -178.2f, 0.5f, "at -99 % it stays");
        }
    }

    // Saves the element's display as a PNG to look at. It makes no checks, so a file that can't be
    // opened only means there is no picture; the test doesn't fail.
    void writeSnapshot (ControllerDisplayWithRGBLED& e, const juce::String& name)
    {
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vorna-panel-snapshots");
        dir.createDirectory();
        // Enlarges 36 x 24 to 288 x 192. The low quality setting doesn't blend neighbours, so each
        // display pixel stays a sharp square.
        const auto scaled = e.getDisplayImage().rescaled (36 * 8, 24 * 8, juce::Graphics::lowResamplingQuality);
        juce::Image framed (juce::Image::ARGB, scaled.getWidth(), scaled.getHeight(), true);
        {
            juce::Graphics g (framed);
            // The element's colour is made opaque and laid underneath, so it shows wherever the
            // display image is transparent.
            g.fillAll (e.getColour().withAlpha (1.0f));
            g.drawImageAt (scaled, 0, 0);
        }
        juce::FileOutputStream out (dir.getChildFile (name + ".png"));
        if (out.openedOk())
        {
            // JUCE opens an existing file for appending, so the position goes back to the start
            // and the old content is cut off; otherwise a second run would add its picture behind
            // the first.
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (framed, out);
        }
    }
};

static ControllerChannelPositionTests controllerChannelPositionTestsInstance;
