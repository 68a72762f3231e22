/*
 * Turns and pushes a ControllerGroup against a nine-channel mix, then checks the channel state it
 * leaves and the OSC messages recorded by the fixture's connection. In each case the element is
 * given its user and its group before it is used. A turn changes gains or lifts a mute, a push
 * acts by the mode passed to it, and updateDisplayText is called before title, colour or text are
 * read. The steps of a case build on the gains, mutes and recorded messages left by the steps
 * before, so their order matters.
 */
#include "PanelTestSupport.h"
#include "panel/ControllerGroup.h"

class ControllerGroupTests : public juce::UnitTest
{
public:
    ControllerGroupTests() : juce::UnitTest ("Group element", "panel") {}

    void runTest() override
    {
        // Channels 1-8 in groups 0-7; channel 9 joins group 0.
        beginTest ("relative half steps, the group message, silent and muted groups");
        {
            // Declared before the fixture and the element and so destroyed after them: both are
            // gone before the settings scopes end.
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            PanelMixFixture f (9);
            getAppSettings()->setValue ("ChannelGainStepdB", 1.0);
            for (int i = 1; i <= 9; ++i)
                f.channel (i).setChannelGainDb (-10.0f);

            ControllerGroup g (1, &f.connection, f.controller.get());
            g.setUser (&f.user);
            g.setGroup (0);
            // With a step of 1 dB, one click is split in two: the group goes from -10 to -9.5 and
            // the other channels from -10 to -10.5. Group index 0 appears as 1 in the address.
            float d = 1.0f;
            g.rotate (d);
            expectWithinAbsoluteError (f.channel (1).getChannelGainDb(), -9.5f, 0.01f, "the group rises half a step");
            expectWithinAbsoluteError (f.channel (2).getChannelGainDb(), -10.5f, 0.01f, "the rest goes down half a step");
            const auto sent = f.sent();
            expect (sent.size() == 1 && juce::String (sent[0].message.addressPattern()) == "/Vg/ui/1/grp/1/set");
            // expect only records a failure and carries on, so reading the first message needs its
            // own guard.
            if (sent.size() == 1)
            {
                auto args = sent[0].message.arg();
                // These start values fail the check below if a pop finds no argument of its type.
                // The pops must follow the order of the arguments in the message.
                float w = 0, peak = 0;
                bool relative = false;
                args.popFloat (w).popFloat (peak).popBool (relative);
                expect (std::abs (w + 9.5f) < 0.01f && std::abs (peak - 1.0f) < 0.001f && relative);
            }

            f.connection.clearSent();
            g.setGroup (3);
            // Channel 4 is the only member of group 3. At -85 dB a turn up jumps to a fixed level
            // instead of adding half a step, and nine messages go out where the first turn needed
            // one.
            f.channel (4).setChannelGainDb (-85.0f);
            d = -1.0f;
            g.rotate (d);
            expect (f.sent().empty(), "a silent group turned down: an empty array");
            expectWithinAbsoluteError (f.channel (4).getChannelGainDb(), -85.0f, 0.01f);

            d = 1.0f;
            g.rotate (d);
            expectWithinAbsoluteError (f.channel (4).getChannelGainDb(), -80.0f, 0.01f, "up from -85: -80 absolute");
            expectEquals (f.addresses().size(), 9, "and the gains of the whole mix");

            f.connection.clearSent();
            // The turn is spent on lifting the mute: channel 4 stays at -80 instead of rising.
            f.user.getChannelSettingsList().setGroupMute (3, true);
            g.rotate (d);
            expect (! f.channel (4).isMuted(), "auto-unmute");
            expectWithinAbsoluteError (f.channel (4).getChannelGainDb(), -80.0f, 0.01f, "the level stays");
            expect (f.connection.count ("/Vg/ui/1/ch/4/mute") == 1 && f.connection.count ("/Vg/ui/1/ch/1/mute") == 1,
                    "the mute messages of all channels");
        }

        beginTest ("firmware 5.1.10 and the excess moved to the output level");
        {
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            PanelMixFixture f (9);
            getAppSettings()->setValue ("ChannelGainStepdB", 1.0);
            getAppSettings()->setValue ("PvrxRelativeGroups", false);
            for (int i = 1; i <= 9; ++i)
                f.channel (i).setChannelGainDb (-10.0f);

            ControllerGroup g (1, &f.connection, f.controller.get());
            g.setUser (&f.user);
            g.setGroup (1);
            f.connection.setUnitVersion (5, 1, 10);
            float d = 1.0f;
            g.rotate (d);
            expect (f.connection.count ("/Vg/ui/1/grp/2/set") == 0 && f.addresses().size() == 9, "always the whole mix");

            f.connection.setUnitVersion (5, 6, 12);
            f.connection.clearSent();
            f.user.setMasterPeakGainDb (1.0f);
            f.user.setOutputLevelDb (0.0f);
            // Channel 2 would go from -1 to 2 dB, which is 2 above its peak of 0. It is held at 0,
            // the others drop by those 2 dB from -10 to -12, and the output would rise from 0 to 2
            // but stops at 1.
            f.channel (2).setChannelGainDb (-1.0f);
            d = 3.0f;
            g.rotate (d);
            expectWithinAbsoluteError (f.channel (2).getChannelGainDb(), 0.0f, 0.05f, "held at the channel peak");
            expectWithinAbsoluteError (f.channel (1).getChannelGainDb(), -12.0f, 0.05f, "all others lowered by 2 dB");
            expectWithinAbsoluteError (f.user.getOutputLevelDb(), 1.0f, 0.01f, "output up by 2 but not above 1 dB");
            const auto sent = f.addresses();
            expect (sent == juce::StringArray ({ "/Vg/ui/1/grp/2/set", "/Vg/ui/1/gaindB" }), sent.joinIntoString (" "));
        }

        beginTest ("solo, mute and spill pushes; the display");
        {
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            PanelMixFixture f (9);
            ControllerGroup g (1, &f.connection, f.controller.get());
            g.setUser (&f.user);
            g.setGroup (0);
            // Soloing one of the group's two channels gives a mixed state, which the first push
            // has to even out before the second can clear it.
            f.channel (1).setSoloFlag (true);

            int mode = 1;
            g.pushDown (mode);
            expect (f.channel (1).isSolo() && f.channel (9).isSolo(), "some soloed: all are soloed");
            g.pushDown (mode);
            expect (! f.channel (1).isSolo() && ! f.channel (9).isSolo(), "all soloed: all unsoloed");

            mode = 2;
            g.pushDown (mode);
            expect (f.channel (1).isMuted() && f.channel (9).isMuted());
            g.updateDisplayText();
            expectEquals (g.getLine3Text(), juce::String ("-MUTED-"));
            g.pushDown (mode);
            expect (! f.channel (1).isMuted());

            // The display follows the controller's push mode, while pushDown goes by its argument,
            // so the test sets the two separately.
            f.controller->setPushMode (3);
            g.updateDisplayText();
            expectEquals (g.getLine3Text(), juce::String ("<SPILL>"));
            f.connection.clearSent();
            mode = 3;
            g.pushDown (mode);
            const auto spill = f.connection.withAddress ("/Vq/Vz/GroupSpill");
            expect (spill.size() == 1 && spill[0].target == juce::IPAddress ("127.0.0.1") && spill[0].port == 9111);

            g.setUser (nullptr);
            g.pushDown (mode);
            expectEquals (f.connection.count ("/Vq/Vz/GroupSpill"), 2, "the spill needs no user");
            g.updateDisplayText();
            expect (g.getTitle().isEmpty() && g.getColour().getARGB() == 0xff000000, "user gone: switched off");

            g.setUser (&f.user);
            g.setGroup (8);
            g.updateDisplayText();
            expect (g.getTitle().isEmpty(), "a group beyond the user's: switched off");

            struct Case { int db; int pixels; };
            // The values fit a straight line over 60 dB and 36 pixels: -12 gives 48 / 60 * 36 =
            // 28.8, cut to 28 and not rounded up.
            for (auto c : { Case { -60, 0 }, Case { 0, 36 }, Case { -12, 28 } })
            {
                g.setMeterLevel (c.db);
                expectEquals (g.getMeter(), c.pixels);
            }
        }
    }
};

// The juce::UnitTest constructor adds the object to a global list, so this instance is what lets a
// test runner find the class.
static ControllerGroupTests controllerGroupTestsInstance;
