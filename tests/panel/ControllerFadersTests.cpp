/*
 * Turns, pushes and redraws a channel fader and a master fader that work on the mix of a
 * PanelMixFixture. The checks look at two results: the level or flag stored in the channel or
 * user, and the addresses the connection recorded. That record keeps growing, so it is cleared
 * before later steps whose exact messages matter. Settings, firmware version and target change
 * what the same turn does, so they are set just before the turn they concern.
 */
#include "PanelTestSupport.h"
#include "panel/ControllerFaders.h"

class ControllerFadersTests : public juce::UnitTest
{
public:
    ControllerFadersTests() : juce::UnitTest ("Fader and meter elements", "panel") {}

    void runTest() override
    {
        beginTest ("channel turns: auto-unmute, the -80 dB jump, the step, the refusals");
        {
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            PanelMixFixture f;
            ControllerChannelWithFaderAndMeters fader (1, &f.connection, f.controller.get());
            // A fader is made without a channel or user. Both are attached here and can be swapped
            // or set to null later.
            fader.setChannelSettings (&f.channel (1));
            fader.setUser (&f.user);
            auto& ch = f.channel (1);

            ch.setChannelGainDb (-10.0f);
            ch.setMuteFlag (true);
            float d = 1.0f;
            fader.rotate (d);
            // The first upward turn on a muted channel is used up by the unmuting: one mute
            // message, no gain message, and the level stays at -10.
            expect (f.addresses() == juce::StringArray ("/Vg/ui/1/ch/1/mute"), f.addresses().joinIntoString (" "));
            expect (! ch.isMuted());
            expectWithinAbsoluteError (ch.getChannelGainDb(), -10.0f, 0.01f, "the level stays");

            ch.setMuteFlag (true);
            d = -1.0f;
            fader.rotate (d);
            expect (ch.isMuted(), "turned down it stays muted");
            expectWithinAbsoluteError (ch.getChannelGainDb(), -10.5f, 0.01f);
            ch.setMuteFlag (false);

            f.connection.clearSent();
            // From far below -80 dB one upward turn lands on -80 exactly, with no half step added
            // on top.
            ch.setChannelGainDb (-200.0f);
            d = 1.0f;
            fader.rotate (d);
            expectWithinAbsoluteError (ch.getChannelGainDb(), -80.0f, 0.01f);
            expect (f.addresses() == juce::StringArray ("/Vg/ui/1/ch/1/gaindB"), "one gain message");

            struct Case { float delta; float moved; };
            // Turns of 1 and 2 both move half a dB, in either direction, while 3 moves 1.5. The
            // level is put back to -20 each time, so the cases do not add up.
            for (auto c : { Case { 1.0f, 0.5f }, Case { 2.0f, 0.5f }, Case { 3.0f, 1.5f }, Case { -2.0f, -0.5f } })
            {
                ch.setChannelGainDb (-20.0f);
                d = c.delta;
                fader.rotate (d);
                expectWithinAbsoluteError (ch.getChannelGainDb(), -20.0f + c.moved, 0.01f, juce::String (c.delta));
            }

            getAppSettings()->setValue ("ExclusiveSolo", 2);
            f.connection.clearSent();
            ch.setChannelGainDb (-20.0f);
            d = 1.0f;
            fader.rotate (d);
            expect (f.addresses().isEmpty() && std::abs (ch.getChannelGainDb() + 20.0f) < 0.01f, "ExclusiveSolo 2 turns nothing");
            getAppSettings()->removeValue ("ExclusiveSolo");

            // With the channel gone, turning and redrawing must still be possible. A bar length of
            // -1 stands for no bar, as opposed to 0 for an empty one.
            fader.setChannelSettings (nullptr);
            fader.rotate (d);
            fader.updateDisplayText();
            expect (fader.getBarLength() == -1.0f && fader.getColour().getARGB() == 0xff000000, "no channel: switched off");
        }

        beginTest ("the headroom rule and the rebalance at the channel peak");
        {
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            PanelMixFixture f;
            ControllerChannelWithFaderAndMeters fader (1, &f.connection, f.controller.get());
            fader.setChannelSettings (&f.channel (1));
            fader.setUser (&f.user);
            f.user.setOutputLevelDb (0.0f);
            f.channel (2).setChannelGainDb (-6.0f);
            f.channel (3).setChannelGainDb (-12.0f);

            // Leaves 0.5 dB up to the peak. A turn of 3 asks for 1.5 dB and is refused as a whole,
            // not shortened to fit; a turn of 1 asks for 0.5 dB and is accepted.
            f.channel (1).setChannelGainDb (-0.5f);
            float d = 3.0f;
            fader.rotate (d);
            expect (f.addresses().isEmpty(), "1.5 dB over a headroom of 0.5: refused");
            expectWithinAbsoluteError (f.channel (1).getChannelGainDb(), -0.5f, 0.01f);

            d = 1.0f;
            fader.rotate (d);
            const auto sent = f.addresses();
            // The overall gain must come first; the order of the three channel gains is left open.
            expect (sent.size() == 4 && sent[0] == "/Vg/ui/1/gaindB" && sent.contains ("/Vg/ui/1/ch/1/gaindB")
                        && sent.contains ("/Vg/ui/1/ch/2/gaindB") && sent.contains ("/Vg/ui/1/ch/3/gaindB"),
                    "the whole mix, also to new firmware: " + sent.joinIntoString (" "));
            expect (f.channel (1).getChannelGainDb() <= 0.01f, "rebalanced to the peak");
            // The levels start 5.5 dB apart, at -6 and -0.5. Raising channel 1 by half a dB alone
            // would make that 6.0, so 6.5 shows that the rebalance moved the others by another
            // half dB.
            expectWithinAbsoluteError (f.channel (2).getChannelGainDb() - f.channel (1).getChannelGainDb(), -6.5f, 0.05f,
                                       "the others follow the set +0.5 dB");

            getAppSettings()->setValue ("PvrxAutoMoreMe", true);
            f.connection.clearSent();
            // Puts channel 1 back to the level from which the turn of 3 was refused above. The
            // other levels stay as the rebalance left them, so only the sending is checked.
            f.channel (1).setChannelGainDb (-0.5f);
            d = 3.0f;
            fader.rotate (d);
            expect (! f.addresses().isEmpty(), "PvrxAutoMoreMe allows it");
        }

        beginTest ("firmware below 5.1.11 gets the whole mix; a local target is held at 0 dB");
        {
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            PanelMixFixture f;
            f.connection.setUnitVersion (5, 1, 10);
            ControllerChannelWithFaderAndMeters fader (1, &f.connection, f.controller.get());
            fader.setChannelSettings (&f.channel (2));
            fader.setUser (&f.user);
            // At -20 dB the channel is far from the peak, so the four messages come from the old
            // firmware version and not from a rebalance.
            f.channel (2).setChannelGainDb (-20.0f);
            float d = 1.0f;
            fader.rotate (d);
            expectEquals (f.addresses().size(), 4);
            expectEquals (f.addresses()[0], juce::String ("/Vg/ui/1/gaindB"));

            // The first version that gets a single channel gain; 5.1.10 above is the last one that
            // gets the whole mix.
            f.connection.setUnitVersion (5, 1, 11);
            f.connection.clearSent();
            fader.rotate (d);
            expect (f.addresses() == juce::StringArray ("/Vg/ui/1/ch/2/gaindB"));

            f.connection.clearSent();
            fader.setTarget (juce::IPAddress ("127.0.0.1"), 9110);
            f.user.setOutputLevelDb (-10.0f);
            // A half dB step from -0.2 would reach 0.3, so the level is held at 0 and that value
            // is sent.
            f.channel (2).setChannelGainDb (-0.2f);
            fader.rotate (d);
            expectWithinAbsoluteError (f.channel (2).getChannelGainDb(), 0.0f, 0.01f);
            const auto sent = f.sent();
            expect (sent.size() == 1 && sent[0].target == juce::IPAddress ("127.0.0.1") && sent[0].port == 9110);
            // expect() records a failure and goes on, so the size is tested again before sent[0]
            // is used; an empty list then fails instead of being read out of range.
            expect (sent.size() == 1 && std::abs (floatsOf (sent[0].message).back()) < 0.01f, "one gain message with 0 dB");
        }

        beginTest ("display: texts by state, bar, meters, LED");
        {
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            PanelMixFixture f;
            ControllerChannelWithFaderAndMeters fader (1, &f.connection, f.controller.get());
            fader.setChannelSettings (&f.channel (1));
            fader.setUser (&f.user);
            auto& ch = f.channel (1);
            ch.setColour ("ff112233");

            ch.setChannelGainDb (-12.0f);
            fader.updateDisplayText();
            expectEquals (fader.getTitle(), juce::String ("Ch 1"));
            // Agrees with half a pixel per dB below a full bar of 34: 34 - 12 / 2 = 28.
            expectWithinAbsoluteError (fader.getBarLength(), 28.0f, 0.01f);
            expectEquals (fader.getLine3Text(), juce::String ("-12.0 dB"));
            expectEquals ((int) (fader.getColour().getARGB() & 0xffffff), 0x112233);

            struct Case { int db; int pixels; };
            // -12 and -10 give the same 28 pixels, so the meter does not follow the bar's scale. 6
            // and -200 are held at the ends, 36 being the full display width.
            for (auto c : { Case { -12, 28 }, Case { -60, 0 }, Case { 0, 36 }, Case { 6, 36 }, Case { -200, 0 }, Case { -10, 28 } })
                expectEquals (ControllerChannelWithFaderAndMeters::meterPixels ((float) c.db), c.pixels, juce::String (c.db));

            fader.setStereoMeterLevels (-12, 0);
            expect (fader.getLeftMeter() == 28 && fader.getRightMeter() == 36);
            fader.setMonoMeterLevel (-60);
            // -1 on the right means there is no second meter, while 0 on the left is a meter that
            // shows nothing.
            expect (fader.getLeftMeter() == 0 && fader.getRightMeter() == -1);

            ch.setMuteFlag (true);
            fader.updateDisplayText();
            expect (fader.getLine3Text() == "-MUTED-" && fader.getLine3Alignment() == ControllerText::centred);
            expectEquals ((int) (fader.getColour().getARGB() & 0xffffff), 0x808080, "not audible: grey");
            getAppSettings()->setValue ("ExclusiveSolo", 2);
            fader.updateDisplayText();
            expectEquals ((int) (fader.getColour().getARGB() & 0xffffff), 0x112233, "ExclusiveSolo 2 keeps the colour");
            getAppSettings()->removeValue ("ExclusiveSolo");
            // The mute is lifted so that the next texts depend on the push mode and the solo flag
            // alone.
            ch.setMuteFlag (false);

            f.controller->setPushMode (3);
            fader.updateDisplayText();
            expectEquals (fader.getLine3Text(), juce::String ("& EDIT &"));
            f.controller->setPushMode (2);

            // The argument decides what the push does: 1 solos the channel although the controller
            // was just set to mode 2, and 2 mutes it.
            int mode = 1;
            fader.pushDown (mode);
            expect (ch.isSolo() && f.connection.count ("/Vg/ui/1/ch/1/solo") == 1);
            fader.updateDisplayText();
            expectEquals (fader.getLine3Text(), juce::String (">>SOLO<<"));
            mode = 2;
            fader.pushDown (mode);
            expect (ch.isMuted());

            fader.setShowChannelName (false);
            fader.updateDisplayText();
            expectEquals (fader.getTitle(), juce::String ("LEVEL"));
        }

        beginTest ("master: the -80 dB jump, the step, the mix selection on push");
        {
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            PanelMixFixture f;
            ControllerMasterWithFaderAndMeters master (3, &f.connection, f.controller.get());
            master.setUser (&f.user);
            f.user.setOutputLevelDb (-90.0f);
            float d = 1.0f;
            master.rotate (d);
            // Unlike the channel fader, the master adds its step to the jump: from -90 up to -80,
            // then half a dB more, giving -79.5.
            expectWithinAbsoluteError (f.user.getOutputLevelDb(), -79.5f, 0.01f);
            expect (f.addresses() == juce::StringArray ("/Vg/ui/1/gaindB"));
            master.updateDisplayText();
            expect (master.getTitle() == "Mix One" && master.getLine3Text().contains ("-79.5"));

            int mode = 0;
            master.pushDown (mode);
            expectEquals (f.controller->getCurrentScreen(), (int) VornaController::mixSelectionScreen);

            // Only the bar is reset when the user goes. The title is the one written by the
            // previous update, so a missing user does not blank the texts.
            master.setUser (nullptr);
            master.updateDisplayText();
            expect (master.getBarLength() == -1.0f && master.getTitle() == "Mix One", "user gone: bar hidden, texts kept");
        }
    }
};

static ControllerFadersTests controllerFadersTestsInstance;
