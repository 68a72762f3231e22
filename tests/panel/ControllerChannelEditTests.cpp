/*
 * Exercises the panel elements that edit a channel's name, mode, group and colour, plus a colour
 * test element. Each block builds a mix fixture, hands the element a channel and a user where it
 * needs them, then turns or pushes it as a hand would. Results are read from the channel, the
 * controller, the display texts and the messages recorded by the fixture's connection. The scoped
 * settings are declared before the fixture and the element, so they are destroyed last and stay in
 * force for the whole block.
 */
#include "PanelTestSupport.h"
#include "gui/toolkit/ChannelColours.h"
#include "panel/ControllerChannelEdit.h"
#include "panel/ControllerColourTest.h"

class ControllerChannelEditTests : public juce::UnitTest
{
public:
    ControllerChannelEditTests() : juce::UnitTest ("Channel edit elements", "panel") {}

    void runTest() override
    {
        beginTest ("name element: wraps over the listed channels, from a hidden one to the last");
        {
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            PanelMixFixture f (4);
            auto& c = *f.controller;
            // Leaves 1, 2 and 4 as the listed channels, so stepping on from 2 has to skip 3.
            f.channel (3).setHidden (true);

            ControllerChannelEditName name (&f.connection, &c);
            name.setUser (&f.user);
            name.updateDisplayText();
            expect (name.getTitle().isEmpty(), "no channel: switched off");

            struct Case { int from; float delta; int to; };
            // A turn of 3 from channel 2 ends on 4, the next listed channel. The hidden channel 3
            // has no position in the list, so both directions lead to the last channel, 4.
            for (auto k : { Case { 4, 1.0f, 1 }, Case { 1, -1.0f, 4 }, Case { 1, 1.0f, 2 }, Case { 2, 3.0f, 4 },
                            Case { 3, 1.0f, 4 }, Case { 3, -1.0f, 4 } })
            {
                // Sets the starting point anew, so no case depends on where the previous one
                // ended.
                name.setChannelSettings (&f.channel (k.from));
                float d = k.delta;
                name.rotate (d);
                // The turn shows its result as the controller's selection, which is why the
                // outcome is read there and not from the element.
                auto* selected = c.getSelectedChannel();
                auto& list = f.user.getChannelSettingsList();
                expect (selected != nullptr && selected->getInputChannel() == k.to,
                        juce::String (k.from) + " by " + juce::String (k.delta) + ": got "
                            + (selected != nullptr ? juce::String (selected->getInputChannel()) : juce::String ("none"))
                            + ", position " + juce::String (list.getVisiblePosition (k.from, -1)) + " of "
                            + juce::String (list.countVisibleChannels (-1)));
            }

            name.setChannelSettings (&f.channel (1));
            name.updateDisplayText();
            expect (name.getTitle() == "Ch 1" && name.getLine2Text() == "  << / >>" && name.getLine3Text() == "<< BACK");

            getAppSettings()->setValue ("PvrxLastActiveMixBank", 2);
            // Moves to a screen other than the stored bank 2, so the check after the push can't
            // pass just because nothing changed.
            c.switchScreen (17);
            int mode = 0;
            name.pushDown (mode);
            expectEquals (c.getCurrentScreen(), 2, "back to the last mix bank");
        }

        beginTest ("mode element: stereo and 3D only; the user's mode first");
        {
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            PanelMixFixture f;
            auto& ch = f.channel (1);
            ControllerChannelWithMode mode (&f.connection, f.controller.get());
            mode.setChannelSettings (&ch);
            mode.setUser (&f.user);

            // Mode 1 is the lower end for this element: a left turn goes to 2, neither below 1 nor
            // round to 3.
            ch.setChannelMode (1);
            float d = -1.0f;
            mode.rotate (d);
            expectEquals (ch.getChannelMode(), 2, "mono turned left: stereo");

            f.user.setMode (2);
            // Drops what the first turn sent, so the list checked below holds the messages of the
            // second turn alone.
            f.connection.clearSent();
            d = 1.0f;
            mode.rotate (d);
            expectEquals (ch.getChannelMode(), 3);
            expectEquals (f.user.getMode(), 3);
            // The order matters: the user's mode has to go out before the channel's. The size is
            // tested first in the condition, which keeps the two index accesses within the list.
            const auto sent = f.sent();
            expect (sent.size() == 2 && juce::String (sent[0].message.addressPattern()) == "/VORNAgorvel/user/mode"
                        && juce::String (sent[1].message.addressPattern()) == juce::String (ch.makeModeMessage (1).addressPattern()),
                    f.addresses().joinIntoString (" "));
            // A failed expect is recorded and the test runs on, so the first message needs its own
            // guard.
            if (! sent.empty())
            {
                // Starts at a value the check below rejects, so an argument that can't be read as
                // an integer doesn't pass.
                int v = 0;
                sent[0].message.arg().popInt32 (v);
                expectEquals (v, 3);
            }
            mode.updateDisplayText();
            expect (mode.getTitle() == "PAN" && mode.getLine2Text() == "MODE" && mode.getLine3Text() == "3D");
        }

        beginTest ("assign element: one group per turn, limited, the partner moves too");
        {
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            PanelMixFixture f;
            auto& ch = f.channel (3);
            // States the starting point the following numbers rest on: channel 3 begins in group
            // 2.
            expectEquals (ch.getGroup(), 2);
            ControllerChannelWithAssign assign (&f.connection, f.controller.get());
            assign.setChannelSettings (&ch);
            assign.setUser (&f.user);

            // A delta of 5 still moves a single group, from 2 to 3. Groups count from 0 but are
            // shown from 1, hence "GRP 4" for group 3.
            float d = 5.0f;
            assign.rotate (d);
            expectEquals (assign.getChosenGroup(), 3);
            expect (assign.isBlinking(), "blinks until confirmed");
            assign.updateDisplayText();
            expectEquals (assign.getLine3Text(), juce::String ("GRP 4"));
            expectEquals (assign.getTitle(), juce::String ("ASSIGN"));

            // Linked after the turn and before the push, so the push has to look up the partner
            // when it confirms. Channel 2 then joins group 3 as well, and two append messages go
            // out, one for each channel.
            ch.setLinkedStereoChannel (true, 2, &f.user.getChannelSettingsList());
            int mode = 0;
            assign.pushDown (mode);
            expect (! assign.isBlinking());
            expectEquals (f.channel (3).getGroup(), 3);
            expectEquals (f.channel (2).getGroup(), 3, "the stereo partner follows");
            expectEquals (f.connection.count ("/VORNAgorvel/user/appendChannelToGroup"), 2);

            // From group 3 the five turns give 2, 1, 0, 0, 0. The last two show that the choice
            // stops at 0 and doesn't wrap as the name and colour elements do.
            for (int i = 0; i < 5; ++i)
            {
                d = -1.0f;
                assign.rotate (d);
            }
            expectEquals (assign.getChosenGroup(), 0, "left from 0 stays at 0");
        }

        beginTest ("colour element: wraps over 64 colours; a colour outside the palette shows -1");
        {
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            PanelMixFixture f;
            auto& ch = f.channel (1);
            ControllerChannelWithColour colour (8, &f.connection, f.controller.get());
            colour.setChannelSettings (&ch);
            colour.setUser (&f.user);

            struct Case { int from; float delta; int to; };
            // Small turns move one colour and a fast one moves by its delta: 10 by 2 gives 11, but
            // 10 by 5 gives 15. From 0, a turn of -4 steps back once and wraps to 63.
            for (auto k : { Case { 63, 1.0f, 0 }, Case { 0, -4.0f, 63 }, Case { 10, 2.0f, 11 }, Case { 10, 5.0f, 15 } })
            {
                ch.setColour (getIndexedChannelColour (k.from).toString());
                float d = k.delta;
                colour.rotate (d);
                colour.updateDisplayText();
                expectEquals (colour.getLine3Text(), juce::String (k.to), juce::String (k.from) + " by " + juce::String (k.delta));
            }

            // This colour isn't in the palette, so its index is -1. One step right from there
            // gives 0, the first palette colour, so the element can be turned back into the
            // palette.
            ch.setColour ("ff123457");
            colour.updateDisplayText();
            expectEquals (colour.getLine3Text(), juce::String ("-1"));
            float d = 1.0f;
            colour.rotate (d);
            colour.updateDisplayText();
            expectEquals (colour.getLine3Text(), juce::String ("0"));
            // At least one and not exactly one, because the earlier turns in this block aren't
            // cleared from the record.
            expect (f.connection.count (ch.makeColourMessage (1).addressPattern()) >= 1);

            int mode = 0;
            colour.pushDown (mode);
            expectEquals (ch.getColour(), f.user.getGroupColour (ch.getGroup()), "the push takes the group colour");
        }

        beginTest ("colour test element: four colours at full brightness, inverted at every refresh");
        {
            ScopedPanelSettings panel;
            PanelMixFixture f;
            ControllerColourTest test (1, &f.connection, f.controller.get());
            struct Case { int from; float delta; int to; };
            // The index wraps within 0 to 3. A delta of 0 counts as a step forward, taking 1 to 2,
            // unlike the azimuth element, which ignores it.
            for (auto k : { Case { 3, 1.0f, 0 }, Case { 0, -1.0f, 3 }, Case { 1, 0.0f, 2 } })
            {
                test.setIndex (k.from);
                float d = k.delta;
                test.rotate (d);
                expectEquals (test.getColourNumber(), k.to);
            }
            expect (ControllerColourTest::colourFor (3).getARGB() == (juce::uint32) 0xff00ff00, "green at full brightness");
            // Compares with the state just before the refresh, so the check doesn't depend on how
            // many refreshes came earlier.
            const bool inverted = test.isInverted();
            test.updateDisplayText();
            expect (test.isInverted() != inverted);
        }
    }
};

static ControllerChannelEditTests controllerChannelEditTestsInstance;
