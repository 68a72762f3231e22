// The group strips: the grid, the level steps in both modes and for old and new firmware,
// solo and mute of whole groups, empty groups and the mute/solo gate.

#include "MixViewTestSupport.h"
#include "assets/EmbeddedAssets.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/mix/GroupLevels.h"
#include "gui/toolkit/ChannelSlider.h"
#include "gui/toolkit/ColourTheme.h"
#include "model/RscUserList.h"
#include "model/RscUsersChannelSettingsList.h"

namespace
{
    // Checks the group strips on a component without real hardware: a mix is filled with channels,
    // GroupLevels shows it, and the tests read back channel state, button state, pixels and the
    // messages recorded by the connection. What a test sets up before make() leaves no trace in
    // those messages, because make() refreshes the strips once with force and then clears the
    // record. Steps go through press(), solo and mute through toggleClick(), and both have done
    // their work when they return, so results are checked straight away. The last two tests build
    // their screen without make(), one from a loaded show and one from the main component.
    struct GroupFixture : MixViewFixture
    {
        explicit GroupFixture (int width = 800, int height = 600) : MixViewFixture (width, height) {}

        // Builds the screen against the fixture's mix and connection. The bounds come before the
        // forced refresh so that the strips are laid out at the host's size, and the record is
        // cleared last so that later counts start at zero. Channels, settings and firmware version
        // belong before this call.
        GroupLevels& make()
        {
            screen = std::make_unique<GroupLevels> (&mix, &connection);
            host.addAndMakeVisible (*screen);
            screen->setBounds (host.getLocalBounds());
            screen->updateFromState (true);
            connection.clearSent();
            return *screen;
        }

        // Takes a zero-based group and dereferences the strip without a check, so make() must have
        // run and the group must have a strip.
        GroupControl& strip (int g) { return *screen->getStrip (g); }

        RscUsersChannelSettings* channel (int number) { return mix.getChannelSettingsList().getChannelByNumber (number); }

        // The channel must exist: the lookup result is dereferenced unchecked.
        float gainDb (int number) { return channel (number)->getChannelGainDb(); }

        // Keeps the order of sending, which the solo and mute test relies on to show that one
        // message went out before another.
        juce::StringArray addresses() const
        {
            juce::StringArray a;
            for (auto& s : connection.getSent())
                a.add (s.message.addressPattern());
            return a;
        }

        // Counts over all channels and groups. With "/gaindB" it also matches the mix volume's own
        // address, "/Vg/ui/1/gaindB", so an exact count of channel gains also shows that no volume
        // was sent.
        int countEnding (const juce::String& suffix) const
        {
            int n = 0;
            for (auto& a : addresses())
                n += a.endsWith (suffix) ? 1 : 0;
            return n;
        }

        // A press of a button that does not toggle, as its mouse-down delivers it.
        void press (int g, juce::Button& b) { strip (g).handleButtonClick (&b); }

        // The screen holds pointers to the base's mix and connection and is a child of its host,
        // so it goes while all three still exist.
        ~GroupFixture() { screen.reset(); }

        std::unique_ptr<GroupLevels> screen;
    };

    // A click on a toggling button, as the framework delivers it.
    void toggleClick (juce::Button& b) { b.setToggleState (! b.getToggleState(), juce::sendNotificationSync); }
}

class GroupLevelsTests : public juce::UnitTest
{
public:
    GroupLevelsTests() : juce::UnitTest ("GroupLevels", "gui") {}

    void runTest() override
    {
        // no
        beginTest ("the grid: one group fills the screen below the spacing, 16 on 1600 x 900 make 4 x 4");
        {
            struct Case
            {
                int groups, width, height, strips;
                juce::Rectangle<int> first, last;
            };

            // The spacing is 16 pixels between strips and above and below the grid, but not at the
            // left and right edges. For 16 groups on 1600 x 900 a strip is (1600 - 3 * 16) / 4 =
            // 388 wide and (900 - 2 * 16 - 3 * 16) / 4 = 205 high; the last one starts at x = 3 *
            // (388 + 16) = 1212 and y = 16 + 3 * (205 + 16) = 679. Six groups on 800 x 600 make 3
            // columns and 2 rows.
            const Case cases[] = {
                { 1, 800, 600, 1, { 0, 16, 800, 568 }, { 0, 16, 800, 568 } },
                { 16, 1600, 900, 16, { 0, 16, 388, 205 }, { 1212, 679, 388, 205 } },
                { 6, 800, 600, 6, { 0, 16, 256, 276 }, { 544, 308, 256, 276 } },
            };

            for (auto& c : cases)
            {
                GroupFixture f (c.width, c.height);
                f.mix.setNumberOfGroups (c.groups, false);
                auto& screen = f.make();
                expectEquals (screen.getNumStrips(), c.strips);
                expect (screen.getStrip (0)->getBounds() == c.first, screen.getStrip (0)->getBounds().toString());
                expect (screen.getStrip (c.strips - 1)->getBounds() == c.last,
                        screen.getStrip (c.strips - 1)->getBounds().toString());
                expectEquals (screen.getStrip (c.strips - 1)->getGroup(), c.strips - 1);
            }
        }

        beginTest ("the strips are built again only for another group count or a new size");
        {
            GroupFixture f;
            auto& screen = f.make();
            // Counts from here, so the builds inside make() do not matter. The three later builds
            // are the change to 3 groups, the change to 256 groups and the new size.
            const int builds = screen.getNumBuilds();
            screen.updateFromState (true);
            screen.updateFromState (false);
            expectEquals (screen.getNumBuilds(), builds);

            f.mix.setNumberOfGroups (3, false);
            screen.updateFromState (false);
            // Without force the old six strips stay, although the mix already has three groups.
            expectEquals (screen.getNumStrips(), 6, "not without force");
            screen.updateFromState (true);
            expectEquals (screen.getNumStrips(), 3);

            f.mix.setMaxGroups (256);
            f.mix.setNumberOfGroups (256, false);
            screen.updateFromState (true);
            expectEquals (screen.getNumStrips(), 256);
            screen.setSize (700, 500);
            expectEquals (screen.getNumBuilds(), builds + 3);
        }

        beginTest ("+ on a fully muted group unmutes it and sends every channel's mute; - does nothing");
        {
            GroupFixture f;
            // Channels 1 and 2 make up the muted group 0; channel 3 sits unmuted in group 1 to
            // show what reaches the other groups.
            f.addChannel (1, 0, -20.0f)->setMuteFlag (true);
            f.addChannel (2, 0, -30.0f)->setMuteFlag (true);
            f.addChannel (3, 1, -10.0f);
            auto& screen = f.make();
            juce::ignoreUnused (screen);

            f.press (0, f.strip (0).getMinusButton());
            expectEquals ((int) f.connection.getSent().size(), 0);
            expect (f.channel (1)->isMuted() && f.channel (2)->isMuted());

            f.press (0, f.strip (0).getPlusButton());
            expect (! f.channel (1)->isMuted() && ! f.channel (2)->isMuted());
            // Three messages for two changed channels: the mute of channel 3 is sent too, though
            // it did not change. The first + only unmutes, so the gain stays at -20 dB.
            expectEquals (f.countEnding ("/mute"), 3, f.addresses().joinIntoString (" "));
            expectEquals (f.gainDb (1), -20.0f, "no gain change");
        }

        beginTest ("a group at -85 dB with a 0.5 dB step: + puts its loudest at -80 dB and sends every gain");
        {
            GroupFixture f;
            getAppSettings()->setValue ("GroupGainStepdB", 0.5);
            f.addChannel (1, 0, -85.0f);
            f.addChannel (2, 0, -95.0f);
            f.addChannel (3, 1, -10.0f);
            // This version is above 5.1.11, yet the step out of the lowest range must still go out
            // as single channel gains and not as a group message.
            f.connection.setUnitVersion (6, 0, 0);
            f.make();

            f.press (0, f.strip (0).getPlusButton());
            // The 0.5 dB step alone would give -84.5 dB; from this far down the loudest channel
            // goes straight to -80 dB. Channel 3 keeps its -10 dB but its gain is among the three
            // sent.
            expectWithinAbsoluteError (f.gainDb (1), -80.0f, 0.001f);
            expectEquals (f.countEnding ("/gaindB"), 3, f.addresses().joinIntoString (" "));
            expectEquals (f.countEnding ("/set"), 0);
            expectWithinAbsoluteError (f.gainDb (3), -10.0f, 0.001f);
        }

        beginTest ("firmware 5.1.10 gets every channel's gain, 5.1.11 the group message");
        {
            // The two patch numbers lie on either side of the boundary, and everything else is the
            // same, so only the version can cause the different messages.
            for (int patch : { 10, 11 })
            {
                GroupFixture f;
                getAppSettings()->setValue ("GroupGainStepdB", 1.0);
                getAppSettings()->setValue ("RelativeGroupMixing", 0);
                f.addChannel (1, 0, -20.0f);
                f.addChannel (2, 1, -20.0f);
                f.connection.setUnitVersion (5, 1, patch);
                f.make();

                // Strip 1 is the second group, which the message below addresses as grp/2: strips
                // count from 0, the address from 1.
                f.press (1, f.strip (1).getMinusButton());
                expectWithinAbsoluteError (f.gainDb (2), -21.0f, 0.001f);
                expectWithinAbsoluteError (f.gainDb (1), -20.0f, 0.001f, "absolute: the others stay");

                if (patch == 10)
                {
                    // One gain per channel, including channel 1, whose value did not change.
                    expectEquals (f.countEnding ("/gaindB"), 2);
                    expectEquals (f.countEnding ("/set"), 0);
                }
                else
                {
                    const auto sent = f.connection.withAddress ("/Vg/ui/1/grp/2/set");
                    expectEquals ((int) sent.size(), 1, f.addresses().joinIntoString (" "));
                    expectEquals (f.countEnding ("/gaindB"), 0);
                    // A failed expectation does not stop the test, so the first element is read
                    // only if there is one.
                    if (! sent.empty())
                    {
                        auto args = sent[0].message.arg();
                        float target = 0.0f, ceiling = 0.0f;
                        bool relative = true;
                        // The pops must follow the order of the arguments: target, ceiling,
                        // relative flag. The check after them fails both on a wrong type and on a
                        // fourth argument.
                        args.popFloat (target).popFloat (ceiling).popBool (relative);
                        expect (args.isOkNoMoreArgs());
                        expectWithinAbsoluteError (target, -21.0f, 0.001f);
                        // The target is in dB, but the ceiling is compared with the peak gain as a
                        // linear factor; the next test converts that same value with 20 * log10.
                        expectWithinAbsoluteError (ceiling, f.connection.getChannelPeakGain(), 0.0001f);
                        expect (! relative);
                    }
                }
            }
        }

        beginTest ("relative mode at the ceiling: the group rises, the rest falls, the excess goes to the mix volume");
        {
            GroupFixture f;
            getAppSettings()->setValue ("GroupGainStepdB", 3.0);
            getAppSettings()->setValue ("RelativeGroupMixing", 1);
            const float ceilingDb = 20.0f * std::log10 (f.connection.getChannelPeakGain());
            // Channel 1 starts exactly at the ceiling, so the whole 3 dB step is excess and none
            // of it can go into the channel's gain.
            f.addChannel (1, 0, ceilingDb);
            f.addChannel (2, 1, -20.0f);
            f.mix.setMasterPeakGainDb (-8.0f);
            f.mix.setOutputLevelDb (-10.0f);
            f.make();

            f.press (0, f.strip (0).getPlusButton());
            expectWithinAbsoluteError (f.gainDb (1), ceilingDb, 0.01f, "held at the ceiling");
            // The other group falls by about the full step, to around -23 dB; the bound of -22.9
            // dB leaves 0.1 dB of room.
            expect (f.gainDb (2) < -20.0f - 2.9f, juce::String (f.gainDb (2)));
            // The 3 dB of excess would take the volume from -10 to -7 dB, but the peak set above
            // stops it at -8 dB.
            expectWithinAbsoluteError (f.mix.getOutputLevelDb(), -8.0f, 0.01f, "raised, up to MasterPeakGaindB");
            const auto volume = sentFloats (f.connection, "/Vg/ui/1/gaindB");
            expectEquals ((int) volume.size(), 1);
            if (! volume.empty())
                expectWithinAbsoluteError (volume[0], -8.0f, 0.01f);
        }

        beginTest ("mute on a soloed group unsolos it first; solo on a muted group unmutes it first");
        {
            GroupFixture f;
            f.addChannel (1, 0, -20.0f);
            f.addChannel (2, 0, -20.0f);
            f.addChannel (3, 1, -20.0f);
            // Soloed before make(), so that the first refresh already shows the solo button as on.
            f.mix.getChannelSettingsList().setGroupSolo (0, true);
            f.make();
            expect (f.strip (0).getSoloButton().getToggleState());

            toggleClick (f.strip (0).getMuteButton());
            expect (! f.strip (0).getSoloButton().getToggleState());
            expect (f.channel (1)->isMuted() && ! f.channel (1)->isSolo());
            // Unlike the unmute through +, which sends the mute of every channel, this sends mutes
            // for channels 1 and 2 alone.
            auto a = f.addresses();
            expect (a.contains ("/Vg/ui/1/ch/1/mute") && a.contains ("/Vg/ui/1/ch/2/mute"), a.joinIntoString (" "));
            expect (! a.contains ("/Vg/ui/1/ch/3/mute"), "the group's channels only");

            f.connection.clearSent();
            // Brings the buttons in line with the muted channels before the second half, which
            // starts from a mute button that is on.
            f.screen->updateFromState (true);
            expect (f.strip (0).getMuteButton().getToggleState());
            toggleClick (f.strip (0).getSoloButton());
            expect (! f.strip (0).getMuteButton().getToggleState());
            expect (! f.channel (1)->isMuted() && f.channel (1)->isSolo());
            a = f.addresses();
            // indexOf gives -1 for a missing address, and -1 would pass the comparison, hence the
            // separate test for >= 0. The unmute has to be sent before the solo.
            expect (a.indexOf ("/Vg/ui/1/ch/1/mute") >= 0 && a.indexOf ("/Vg/ui/1/ch/1/mute") < a.indexOf ("/Vg/ui/1/ch/1/solo"),
                    a.joinIntoString (" "));
        }

        beginTest ("state texts, an empty group drawn dimmed without its buttons, the smoothed meter");
        {
            GroupFixture f (900, 600);
            f.addChannel (1, 0, -20.0f);
            f.addChannel (2, 1, -20.0f)->setMuteFlag (true);
            // Group 2 gets a colour but no channels. Dimming leaves a third of each component: 99,
            // 66 and CC become 33, 22 and 44, the colour expected in the picture below.
            f.mix.setGroupColour (2, "FF9966CC");
            auto& screen = f.make();
            juce::ignoreUnused (screen);

            expectEquals (f.strip (0).getGainLabel().getText(), juce::String ("-20.0 dB"));
            expectEquals (f.strip (1).getGainLabel().getText(), juce::String ("-MUTED-"));
            auto& empty = f.strip (2);
            expectEquals (empty.getGainLabel().getText(), juce::String ("<EMPTY>"));
            for (juce::Component* c : { (juce::Component*) &empty.getSoloButton(), (juce::Component*) &empty.getMuteButton(),
                                        (juce::Component*) &empty.getPlusButton(), (juce::Component*) &empty.getMinusButton() })
                expect (! c->isVisible(), c->getName());
            expect (! empty.isEnabled() && f.strip (0).isEnabled());

            SnapshotFolder folder;
            const auto image = folder.snapshot (f.host, "GroupLevels");
            // Between the - button and the meter, above the - button.
            const auto& minus = empty.getMinusButton();
            // The button's bounds are relative to its strip, so the strip's position is added to
            // reach a pixel of the picture. The hidden button still has bounds to measure from.
            const auto probe = empty.getPosition() + juce::Point<int> (minus.getRight() + 8, minus.getY() - 8);
            expect (closeTo (image.getPixelAt (probe.x, probe.y), juce::Colour (0xff332244), 4),
                    image.getPixelAt (probe.x, probe.y).toDisplayString (true) + " at " + probe.toString() + " of "
                        + juce::String (image.getWidth()) + "x" + juce::String (image.getHeight()));
            const auto& lit = f.strip (0).getMinusButton();
            const auto probe0 = f.strip (0).getPosition() + juce::Point<int> (lit.getRight() + 8, lit.getY() - 8);
            expect (closeTo (image.getPixelAt (probe0.x, probe0.y), juce::Colour (0xff333333), 4), "group 1 in its own colour");

            // Without a window's meters every channel reads -130 dB: the meter rests at its floor.
            expectWithinAbsoluteError (f.strip (0).getSmoothedLevel(), f.strip (0).getMeter().getDisplayFloor(), 0.001f);
        }

        beginTest ("\"PvrxMuteSoloAvailable\" off hides solo and mute in mode 20 unless on, not in mode 40");
        {
            struct Case
            {
                int mode;
                bool muted, soloShown, muteShown;
            };

            // In mode 20 with the setting off, an unmuted group shows neither button, while a
            // muted one keeps its mute button. In mode 40 the setting hides nothing.
            for (auto c : { Case { 20, false, false, false }, Case { 20, true, false, true }, Case { 40, false, true, true } })
            {
                GroupFixture f;
                getAppSettings()->setValue ("PvrxMuteSoloAvailable", false);
                f.connection.setTechnicianMode (c.mode);
                f.addChannel (1, 0, -20.0f)->setMuteFlag (c.muted);
                f.make();
                const auto label = "mode " + juce::String (c.mode) + (c.muted ? " muted" : "");
                expect (f.strip (0).getSoloButton().isVisible() == c.soloShown, label);
                expect (f.strip (0).getMuteButton().isVisible() == c.muteShown, label);
            }
        }

        beginTest ("the step buttons fire on the press and do not toggle; the faders button opens nothing without a window");
        {
            GroupFixture f;
            f.addChannel (1, 0, -40.0f);
            f.make();
            for (juce::Button* b : { (juce::Button*) &f.strip (0).getPlusButton(), (juce::Button*) &f.strip (0).getMinusButton(),
                                     (juce::Button*) &f.strip (0).getSwitchToFadersButton() })
            {
                // A button that toggled would change state on each press; these act once, on
                // mouse-down, which is why press() calls the handler directly.
                expect (b->getTriggeredOnMouseDown() && ! b->getClickingTogglesState(), b->getName());
            }
            f.press (0, f.strip (0).getSwitchToFadersButton());
            expectEquals ((int) f.connection.getSent().size(), 0);
        }

        beginTest ("the demo show's groups: each strip in its own opaque colour with its icon drawn");
        {
            int size = 0;
            const char* data = getEmbeddedAsset ("ZuduDi_xml", size);
            const auto show = data != nullptr ? juce::parseXML (juce::String::fromUTF8 (data, size)) : nullptr;
            expect (show != nullptr);
            RscUserList users;
            // The counts are set before loading, and the user for mix 1 is taken only afterwards.
            users.setChannelAndMixCount (24, 1);
            expect (show != nullptr && users.loadFromXml (show.get(), { "Routing", "PresetLoad" }, false, false));
            auto* mix = users.getUserForMix (1);
            expect (mix != nullptr);
            if (mix == nullptr)
                return;

            GroupFixture f (1000, 600);
            // Declared after the users and the fixture, so it is destroyed before the mix and the
            // connection it points to.
            GroupLevels screen (mix, &f.connection);
            f.host.addAndMakeVisible (screen);
            screen.setBounds (f.host.getLocalBounds());
            screen.updateFromState (true);
            expectEquals (screen.getNumStrips(), 5);

            SnapshotFolder folder;
            const auto image = folder.snapshot (f.host, "GroupLevels_demo");
            juce::Array<juce::uint32> colours;
            for (int g = 0; g < screen.getNumStrips(); ++g)
            {
                auto& strip = *screen.getStrip (g);
                const auto name = mix->getGroupName (g);
                const auto colour = parseThemeColourText (mix->getGroupColour (g));
                expect (strip.isEnabled(), name);
                expect (colour.isOpaque() && colour != juce::Colours::black, name + ": " + colour.toDisplayString (true));
                // Equal colours are stored once, so the final count matches the number of strips
                // only if no two groups share a colour.
                colours.addIfNotAlreadyThere (colour.getARGB());

                // The icon: a drawing of its own in the icon area, not the bare group colour.
                const auto icon = mix->getGroupIcon (g);
                expect (isIconAvailable (icon), name + ": icon \"" + icon + "\"");
                const auto area = strip.getIconArea() + strip.getPosition();
                const int drawn = countPixels (image, area, [&] (juce::Colour c) { return ! closeTo (c, colour, 24); });
                // More than a fiftieth of the area must differ from the group colour: in an area
                // of 100 x 100 pixels, more than 200.
                expect (drawn > area.getWidth() * area.getHeight() / 50,
                        name + ": " + juce::String (drawn) + " icon pixels in " + area.toString());

                // The instrument icons are drawn as they are, in white and purple: both must
                // stand out from the strip.
                for (auto part : { juce::Colours::white, juce::Colour (0xff702482) })
                {
                    // The sum of the three component differences, from 0 to 765. Against white, a
                    // grey of CC gives 3 * 51 = 153 and passes, while CD gives 150 and fails.
                    const int apart = std::abs (colour.getRed() - part.getRed()) + std::abs (colour.getGreen() - part.getGreen())
                                    + std::abs (colour.getBlue() - part.getBlue());
                    expect (apart > 150, name + ": " + colour.toDisplayString (true) + " hides " + part.toDisplayString (true));
                }
            }
            expectEquals (colours.size(), screen.getNumStrips(), "a colour per group");
        }

        beginTest ("with the window's meter lock busy elsewhere a refresh of 16 groups waits once, not once per channel");
        {
            ScopedMixViewSettings viewSettings;
            MainVORNAappComponent main (false, findFreeUdpPort (9680));
            main.setBounds (0, 0, 1200, 700);
            auto* mix = main.getUser();
            mix->setNumberOfGroups (16, false);
            // Deals the channels out in turn, 32 to a group: channels 1, 17, 33 and so on go to
            // group 0.
            for (int i = 1; i <= 512; ++i)
                mix->addChannel ("Ch " + juce::String (i), i)->setGroup ((i - 1) % 16);

            auto& screen = main.getGroupLevels();
            screen.setSize (1000, 600);
            expectEquals (screen.getNumStrips(), 16);
            {
                // The lock's tries wait in real time (its own event), 10 ms each: held until the
                // refresh has returned, a read per channel would have waited 512 x 10 ms at least.
                ForeignWriteHold hold (main.getMeterLock(), 4 * generousWaitMs);
                expect (waitUntil ([&] { return main.getMeterLock().isLockedForWriting(); }), "the other thread holds the lock");
                const auto start = juce::Time::getMillisecondCounterHiRes();
                screen.updateFromState (true);
                const auto took = juce::Time::getMillisecondCounterHiRes() - start;
                // The limit is 512 * 10 = 5120 ms. The lock must also still be held after the
                // refresh, or a short time could just mean that it had been released early.
                expect (took < 512 * 10.0 && main.getMeterLock().isLockedForWriting(),
                        "one wait, not one per channel: " + juce::String (took) + " ms");
            }
            expectWithinAbsoluteError (screen.getStrip (0)->getSmoothedLevel(), -80.0f, 0.001f);
        }
    }
};

// Constructing the object enters it in JUCE's list of unit tests, where a runner finds it.
static GroupLevelsTests groupLevelsTests;
