/*
 * Pins down how one mixer channel behaves: its stored values, its changed flag and the control
 * messages it builds. The static object at the end registers the suite with JUCE, whose runner
 * calls runTest, and that calls one method per topic. A block works either on a bare channel or,
 * where the owning user or the neighbouring channels matter, on one taken from a MixFixture.
 * Expected results are literals or the output of the free message builders. Checks in a block
 * mostly run in sequence on the same object, so a line often relies on the state left by the one
 * before it, and inserting or moving a call can change later results.
 */
#include "ModelTestSupport.h"
#include "gui/toolkit/ChannelColours.h"
#include "messaging/UserChannelMessages.h"
#include "model/ChannelColours.h"
#include "model/RscUser.h"
#include "model/RscUsersChannelSettings.h"
#include "model/ValueTexts.h"

#include <cmath>

namespace
{
    // Tells whether one action sets the changed flag. The flag is cleared first because a new
    // channel already starts out changed, so without that step the answer would be true whatever
    // the action did. The clearing is a side effect: any earlier change recorded on the channel is
    // forgotten.
    bool recordsChange (RscUsersChannelSettings& c, std::function<void()> change)
    {
        c.setChanged (false);
        change();
        return c.isChanged();
    }
}

// The channel's own rules: names, gains and the fader law, solo and mute, visibility,
// values, resets and the control messages.
class RscUsersChannelSettingsTests : public juce::UnitTest
{
public:
    // The second argument is the JUCE category, by which a runner can select a group of tests.
    RscUsersChannelSettingsTests() : juce::UnitTest ("RscUserChannelSettings", "model") {}

    void runTest() override
    {
        testDefaultsAndNames();
        testGain();
        testSoloAndMute();
        testVisibilityAndValues();
        testResets();
        testColours();
        testMessages();
    }

private:
    void testDefaultsAndNames()
    {
        beginTest ("a new channel");
        {
            RscUsersChannelSettings c;
            expectEquals (c.getChannelMode(), 4);
            expectEquals (c.getChannelGain(), 1.0f);
            expectEquals (c.getChannelGainDb(), 0.0f);
            expectEquals (c.getIcon(), juce::String ("guitar"));
            expectEquals (c.getColour(), juce::String ("ffffffff"));
            // The message names the reason: the visible flag is on, but a channel without a name
            // does not count as visible. That is also why the effective mode below is 0 while the
            // stored mode is 4.
            expect (! c.isVisible(), "visible flag set but no name");
            expectEquals (c.getIndex(), -1);
            expectEquals (c.getLinkedStereoChannel(), -1);
            // A fresh channel reports itself as changed before any setter has run.
            expect (c.isChanged());
            expect (c.isPrimaryOfPair());
            expectEquals (c.getEffectiveChannelMode(), 0);
        }

        beginTest ("names: default, 18 characters, stereo side dropped on a linked channel");
        {
            RscUsersChannelSettings c;
            // The input number has to be set before the empty name, since the default name is
            // built from it: input 7 gives "CH 7".
            c.setInputChannel (7);
            c.setChannelName ("");
            expectEquals (c.getChannelName(), juce::String ("CH 7"));
            expectEquals (c.getDefaultChannelName(), getChannelNumberText (7));

            // 25 letters go in and the first 18 stay, so the name ends at R.
            c.setChannelName ("ABCDEFGHIJKLMNOPQRSTUVWXY");
            expectEquals (c.getChannelName(), juce::String ("ABCDEFGHIJKLMNOPQR"));

            c.setChannelName ("Keys L");
            expectEquals (c.getChannelName(), juce::String ("Keys L"), "unlinked keeps its side");
            expectEquals (c.getChannelName (true), juce::String ("Keys"));

            // Linking makes the setter itself drop the side letter. Before this, "Keys L" was
            // stored whole and the side was removed just for the reader that passed true.
            c.setLinkedStereoChannel (true, 8, nullptr);
            c.setChannelName ("Piano R");
            expectEquals (c.getChannelName(), juce::String ("Piano"));

            // The stored name is already "Piano", because the R was stripped on the way in, so
            // this is an unchanged value and must not raise the flag.
            expect (! recordsChange (c, [&] { c.setChannelName ("Piano"); }));

            // A name of the default form but with the wrong number is replaced by this channel's
            // own default, while a name the user chose, such as "Bass", survives the same call.
            c.setChannelName ("CH 3");
            c.resetDefaultName();
            expectEquals (c.getChannelName(), juce::String ("CH 7"));
            c.setChannelName ("Bass");
            c.resetDefaultName();
            expectEquals (c.getChannelName(), juce::String ("Bass"));
        }
    }

    void testGain()
    {
        beginTest ("gain in dB, its text and silence");
        {
            RscUsersChannelSettings c;
            struct Case { float dB; const char* text; };
            // -200 dB is the floor that reads as silence, so -300 gives the same text. -100 has
            // its own word, and above zero the text carries a plus sign, which 0.0 does not.
            const Case cases[] = { { -200.0f, "-INF" }, { -300.0f, "-INF" }, { -100.0f, "OFF" },
                                   { -20.0f, "-20.0 dB" }, { 3.0f, "+3.0 dB" }, { 0.0f, "0.0 dB" } };

            for (const auto& k : cases)
            {
                c.setChannelGainDb (k.dB);
                expectEquals (c.getChannelGainText (true), juce::String (k.text), juce::String (k.dB));
            }

            // Anything under the floor becomes a linear gain of exactly 0, which reads back as
            // -200 dB and not as the -250 that was set.
            c.setChannelGainDb (-250.0f);
            expectEquals (c.getChannelGain(), 0.0f);
            expectEquals (c.getChannelGainDb(), -200.0f);

            // A negative linear gain is treated as silence; turning the phase is a separate
            // setting.
            c.setChannelGain (-0.5f);
            expectEquals (c.getChannelGainDb(), -200.0f);

            // Gain 10 is 20 dB, and setting 20 dB must return exactly 10. The comparison has no
            // tolerance, so a change in how the conversion is calculated can fail here through
            // rounding alone.
            c.setChannelGain (10.0f);
            c.setChannelGainDb (c.getChannelGainDb());
            expectEquals (c.getChannelGain(), 10.0f, "20 log10 and back gives 10 exactly");

            // Both calls must leave the gain of 10 from the round trip above untouched, so this
            // check depends on that order.
            c.setChannelGainDb (std::numeric_limits<float>::infinity());
            c.setChannelGain (std::numeric_limits<float>::quiet_NaN());
            expectEquals (c.getChannelGain(), 10.0f, "non-finite gains are ignored");
            expect (! recordsChange (c, [&] { c.setChannelGain (10.0f); }), "an unchanged gain records nothing");
        }

        beginTest ("half-dB steps, the jump from silence, other steps");
        {
            RscUsersChannelSettings c;
            // From unity gain, half a dB up is 10^(0.5/20) = 1.0592537, compared exactly.
            c.adjustChannelGainDb (0.5f);
            expectEquals (c.getChannelGain(), 1.0592537f);

            // Silence has no finite dB value to add to, so a step up starts the channel at -80 dB
            // instead of at -200 + 0.5.
            c.setChannelGain (0.0f);
            c.adjustChannelGainDb (0.5f);
            expectWithinAbsoluteError (c.getChannelGainDb(), -80.0f, 1e-4f);
            expectEquals (c.getChannelGainText (true), gainDbToText (-80.0f, true));

            c.setChannelGain (0.0f);
            c.adjustChannelGainDb (-0.5f);
            expectEquals (c.getChannelGain(), 0.0f, "a step down stays silent");

            // Whatever the step, one step up from silence lands on the lowest fader level.
            for (auto step : { 0.1f, 1.0f, 3.0f })
            {
                c.setChannelGainDb (-200.0f);
                c.adjustChannelGainDb (step);
                expectWithinAbsoluteError (c.getChannelGainDb(), -80.0f, 1e-4f, juce::String (step));
            }

            // The jump belongs to true silence. At -150 dB the gain is tiny but not zero, so the
            // step is added as usual: -150 + 1 = -149.
            c.setChannelGainDb (-150.0f);
            c.adjustChannelGainDb (1.0f);
            expectWithinAbsoluteError (c.getChannelGainDb(), -149.0f, 1e-3f, "below the fader but not silent: a plain step");

            c.setChannelGainDb (-10.0f);
            c.adjustChannelGainDb (2.0f);
            expectWithinAbsoluteError (c.getChannelGainDb(), -8.0f, 1e-4f);
            // The amount to reduce by is given as a positive number: -8 - 4 = -12.
            c.reduceChannelGainDb (4.0f);
            expectWithinAbsoluteError (c.getChannelGainDb(), -12.0f, 1e-4f);

            c.setChannelGain (1.0f);
            c.reduceChannelGainDb (0.5f);
            expectEquals (c.getChannelGain(), 0.94406086f);
            // Stepping down from silence must not go through the jump to -80 dB, which would make
            // a silent channel audible.
            c.setChannelGain (0.0f);
            c.reduceChannelGainDb (1.0f);
            expectEquals (c.getChannelGain(), 0.0f, "no jump downwards");
        }

        beginTest ("fader position");
        {
            RscUsersChannelSettings c;
            // Position 0.3 corresponds to -21 dB, and the top of the travel must read back as
            // exactly 1.
            c.setFaderPosition (0.3f);
            expectWithinAbsoluteError (c.getChannelGainDb(), -21.0f, 1e-3f);
            c.setFaderPosition (1.0f);
            expectEquals (c.getFaderPosition(), 1.0f);
        }

        beginTest ("signed gain: phase and the 3 dB pad of linked channels");
        {
            // The fixture is needed because the pad depends on the stereo type held by the user
            // that owns the channel.
            MixFixture mix { 1, 2 };
            auto& c = mix.channel (1);
            c.setChannelGainDb (0.0f);
            expectEquals (c.getSignedGain(), 1.0f);

            c.setPhaseInvert (true);
            expectEquals (c.getSignedGain(), -1.0f);

            // Linking alone adds no pad; the owner's stereo type decides. The phase is still
            // inverted from above, so the results stay negative to the end of the block.
            c.setLinkedStereoChannel (true, 2, nullptr);
            expectEquals (c.getSignedGain(), -1.0f, "stereo type STEREO: no pad");

            mix.user.setStereoType ("stereo");
            expectEquals (c.getSignedGain(), -1.0f, "compared without regard to case");

            // With this type a linked channel is scaled by 1/sqrt(2), about -3 dB. The inverted
            // phase gives the sign, hence -0.7071.
            mix.user.setStereoType ("SINCOS");
            expectWithinAbsoluteError (c.getSignedGain(), -0.70710678f, 1e-7f);

            mix.user.setStereoType ("");
            expectEquals (c.getSignedGain(), -1.0f, "unset means STEREO");
        }

        beginTest ("stereo pad without an owner logs and answers false");
        {
            // The capture has to exist before the call that logs. A channel outside a mix cannot
            // look up a stereo type, so it reports an error and goes on without the pad.
            LogCapture log;
            RscUsersChannelSettings c;
            expect (! c.usesStereoPad());
            expectEquals (log.countStartingWith ("ERROR: Unable to determine 3dB pad in RscUsersChannelSettings.cpp:"), 1);

            // Even when linked, an ownerless channel keeps its unpadded gain of 1.
            c.setLinkedStereoChannel (true, 2, nullptr);
            expectEquals (c.getSignedGain(), 1.0f);
        }
    }

    void testSoloAndMute()
    {
        beginTest ("solo and mute clear each other (ExclusiveSolo 0)");
        {
            // Declared before the fixture, so the setting is in place for each solo call and, as
            // locals are destroyed in reverse order, outlives the mix.
            const ScopedAppSetting exclusive ("ExclusiveSolo", 0);
            MixFixture mix { 1, 2 };
            auto& c = mix.channel (1);

            c.setSolo (true, 1);
            // Muting a soloed channel returns two messages: first the one that clears the solo,
            // then the mute itself. Soloing a muted channel mirrors this below, so receivers see
            // the old state end before the new one begins.
            auto muted = c.setMute (true, 1);
            expect (addressesOf (muted) == juce::StringArray { "/Vg/ui/1/ch/1/solo", "/Vg/ui/1/ch/1/mute" });
            expect (isSameMessage (muted[0], makeChannelSoloMessage (1, 1, false)));
            expect (isSameMessage (muted[1], makeChannelMuteMessage (1, 1, true)));
            expect (! c.isSolo() && c.isMuted());

            auto soloed = c.setSolo (true, 1);
            expect (addressesOf (soloed) == juce::StringArray { "/Vg/ui/1/ch/1/mute", "/Vg/ui/1/ch/1/solo" });
            expect (isSameMessage (soloed[1], makeChannelSoloMessage (1, 1, true)));
            expect (c.isSolo() && ! c.isMuted());

            mix.channel (2).setSolo (true, 1);
            expect (c.isSolo() && mix.channel (2).isSolo(), "without exclusive solo, solos add up");

            // The channel's own message comes last under this setting, hence back(). Solo was on,
            // so the toggle turns it off; mute was off, so the next toggle turns it on.
            expect (isSameMessage (c.toggleSolo (1).back(), makeChannelSoloMessage (1, 1, false)));
            expect (isSameMessage (c.toggleMute (1).back(), makeChannelMuteMessage (1, 1, true)));
            expect (isSameMessage (c.clearMute (1), makeChannelMuteMessage (1, 1, false)));
            expect (isSameMessage (c.clearMute (1), makeChannelMuteMessage (1, 1, false)), "cleared twice, one message each");
        }

        beginTest ("ExclusiveSolo 1: a new solo clears the others, its own message first");
        {
            const ScopedAppSetting exclusive ("ExclusiveSolo", 1);
            MixFixture mix { 1, 2, 3 };
            // The channel's flag and the user's solo-active flag are set directly, so the list
            // returned below holds just what setSolo on channel 3 produces.
            mix.channel (2).setSoloFlag (true);
            mix.user.setSoloActive (true);

            const auto messages = mix.channel (3).setSolo (true, 1);
            // The order is the reverse of the solo and mute pair: the new solo leads, and the
            // clearing of channel 2 follows.
            expect (addressesOf (messages) == juce::StringArray { "/Vg/ui/1/ch/3/solo", "/Vg/ui/1/ch/2/solo" });
            expect (isSameMessage (messages[0], makeChannelSoloMessage (1, 3, true)));
            expect (isSameMessage (messages[1], makeChannelSoloMessage (1, 2, false)));
            expect (mix.channel (3).isSolo() && ! mix.channel (2).isSolo());

            const auto off = mix.channel (3).toggleSolo (1);
            expect (! mix.channel (3).isSolo(), "setting 1 still lets a solo go");
            expect (isSameMessage (off.front(), makeChannelSoloMessage (1, 3, false)));
        }

        beginTest ("ExclusiveSolo 2: a soloed channel stays soloed");
        {
            const ScopedAppSetting exclusive ("ExclusiveSolo", 2);
            MixFixture mix { 1, 2 };
            mix.channel (1).setSolo (true, 1);
            mix.user.setSoloActive (true);

            // An empty list means that nothing is to be sent, and the flag stays on. The solo can
            // still leave the channel when another one is soloed, as checked next.
            expect (mix.channel (1).toggleSolo (1).empty());
            expect (mix.channel (1).isSolo());

            mix.channel (2).setSolo (true, 1);
            expect (mix.channel (2).isSolo() && ! mix.channel (1).isSolo(), "the solo moves to the other channel");
        }

        beginTest ("hiding a soloed channel clears its solo; showing it does not bring it back");
        {
            MixFixture mix { 1 };
            auto& c = mix.channel (1);
            c.setSoloFlag (true);
            // Otherwise a hidden channel could go on holding a solo that nobody sees. The flag is
            // cleared, not suspended, so showing the channel again starts without solo.
            c.setVisible (false);
            expect (! c.isSolo());
            c.setVisible (true);
            expect (! c.isSolo());

            c.setSoloFlag (true);
            // Mode 0 acts as a request to hide. The stored mode stays 4, so it is still there when
            // the channel is shown again.
            c.setChannelMode (0);
            expect (! c.isVisible() && ! c.isSolo(), "mode 0 hides");
            expectEquals (c.getChannelMode(), 4, "mode 0 is never stored");
        }
    }

    void testVisibilityAndValues()
    {
        beginTest ("hide levels and listing predicates");
        {
            RscUsersChannelSettings c;
            c.setInputChannel (3);
            c.setChannelName ("Gtr");
            c.setGroup (2);
            // The first argument is the hide limit and the second the group, where -1 matches any
            // group. A channel in group 2 is therefore listed for -1 and 2 but not for 1.
            expect (c.isListedFor (20, -1) && c.isListedFor (20, 2) && ! c.isListedFor (20, 1));

            // Hide is a level, not a switch. At 25 the channel is missing from a list with limit
            // 20 and present in one with limit 30; the at-least test includes the level itself.
            c.setHide (25);
            expect (c.isHidden() && c.isHideAtLeast (25) && ! c.isHideAtLeast (26));
            expectEquals (c.getIconOrHidden(), juce::String ("inst_hide_on"));
            expect (! c.isShownForHideLimit (20) && c.isShownForHideLimit (30));

            // Unhiding resets the level to 0, so the earlier 25 is not remembered.
            c.setHidden (false);
            expectEquals (c.getHide(), 0);
            expectEquals (c.getIconOrHidden(), juce::String ("guitar"));

            // Input 3 linked to 2 is the second half of the pair, so it drops out of listings
            // although its hide level is 0 and any group was asked for.
            c.setLinkedStereoChannel (true, 2, nullptr);
            expect (! c.isPrimaryOfPair() && ! c.isListedFor (20, -1), "the second channel of a pair is not listed");
        }

        beginTest ("value setters: limits, and a change only when the value differs");
        {
            RscUsersChannelSettings c;
            // Values out of range are clamped, not rejected: tone to -1..1 and the HRTF mix to
            // 0..1.
            c.setTone (3.0f);
            expectEquals (c.getTone(), 1.0f);
            c.setTone (-2.0f);
            expectEquals (c.getTone(), -1.0f);
            c.setHrtfStereoMix (-0.5f);
            expectEquals (c.getHrtfStereoMix(), 0.0f);
            c.setHrtfStereoMix (7.0f);
            expectEquals (c.getHrtfStereoMix(), 1.0f);

            // The tone is already at -1 from the clamping above, so this sets an equal value.
            expect (! recordsChange (c, [&] { c.setTone (-1.0f); }));
            // The mix is already 1.0 as well, yet this setter raises the flag. Callers cannot take
            // the flag here as proof of a new value.
            expect (recordsChange (c, [&] { c.setHrtfStereoMix (1.0f); }), "the HRTF mix records a change always");
            expect (! recordsChange (c, [&] { c.setIcon ("guitar"); }));
            expect (recordsChange (c, [&] { c.setIcon ("inst_flute"); }));
            expect (! recordsChange (c, [&] { c.setColour ("ffffffff"); }));
            expect (! recordsChange (c, [&] { c.setIndex (-1); }));
            expect (! recordsChange (c, [&] { c.setPhaseInvert (false); }));
            expect (! recordsChange (c, [&] { c.setFilterApplied (false); }));
            expect (! c.isFilterApplied());

            // The flag goes up although the group stays at 0, so the refused value still counts as
            // a change.
            expect (recordsChange (c, [&] { c.setGroup (-3); }), "a negative group records a change");
            expectEquals (c.getGroup(), 0, "but is not stored");
            expect (! recordsChange (c, [&] { c.setGroup (0); }));
        }
    }

    void testResets()
    {
        beginTest ("resetToDefaults: index, name, icon, gain, group and colour");
        {
            RscUsersChannelSettings c;
            c.setInputChannel (12);
            // The channel is moved away from its defaults first, so that the reset has a solo, a
            // mute, an inverted phase and a link to undo.
            c.setChannelGainDb (5.0f);
            c.setSoloFlag (true);
            c.setMuteFlag (true);
            c.setPhaseInvert (true);
            c.setLinkedStereoChannel (true, 13, nullptr);
            c.resetToDefaults ({});

            expectEquals (c.getIndex(), 12);
            expectEquals (c.getChannelName(), juce::String ("CH 12"));
            expectEquals (c.getIcon(), juce::String ("singer"));
            expectEquals (c.getChannelMode(), 3);
            expectWithinAbsoluteError (c.getAzimuth(), 60.0f, 0.01f);
            expectWithinAbsoluteError (c.getElevation(), 0.0f, 0.01f);
            expectWithinAbsoluteError (c.getChannelGainDb(), -60.0f, 1e-4f);
            expect (c.isVisible() && ! c.isSolo() && ! c.isMuted() && ! c.getPhaseInvert());
            expectEquals (c.getLinkedStereoChannel(), -1);
            // Input 12 falls in group 2, and its colour is the default for 3, one above the group.
            // In the defaultOFF case group 0 goes with colour 1 in the same way.
            expectEquals (c.getGroup(), 2);
            expectEquals (c.getColour(), getDefaultChannelColour (3));

            // This option resets the channel to hidden and puts it in group 0, whatever its input
            // number.
            c.resetToDefaults ({ "defaultOFF" });
            expect (! c.isVisible());
            expectEquals (c.getGroup(), 0);
            expectEquals (c.getColour(), getDefaultChannelColour (1));

            struct Case { int input; int group; };
            // The cases sit on the edges of blocks of five inputs: (5 - 1) / 5 = 0, (6 - 1) / 5 =
            // 1, (35 - 1) / 5 = 6. From input 36 on the group is held at 7, so input 64 gives 7
            // and not 12.
            for (auto k : { Case { 1, 0 }, Case { 5, 0 }, Case { 6, 1 }, Case { 35, 6 }, Case { 36, 7 }, Case { 64, 7 } })
            {
                RscUsersChannelSettings d;
                d.setInputChannel (k.input);
                d.resetToDefaults ({});
                expectEquals (d.getGroup(), k.group, juce::String (k.input));
            }
        }

        beginTest ("resetToDefault names the channel in its mix and hides it in every user");
        {
            MixFixture mix { 4 };
            // Outputs 5 and 6 are the third stereo pair, which is why the name message below is
            // addressed to 3.
            mix.user.setOutputChannels (5, 6);
            auto& c = mix.channel (4);
            c.setChannelName ("Vox");

            const auto messages = c.resetToDefault();
            // One name message plus one visibility message for each of the users 1 to 16 makes 17.
            expectEquals ((int) messages.size(), 17);
            expect (isSameMessage (messages[0], makeChannelNameMessage (3, 4, "CH 4", true)));
            expect (isSameMessage (messages[1], makeChannelVisibleMessage (1, 4, false)));
            expect (isSameMessage (messages[16], makeChannelVisibleMessage (16, 4, false)));
            expect (! c.isVisible());
        }
    }

    void testColours()
    {
        beginTest ("default channel colours");
        {
            expectEquals (getChannelColourByIndex (0), juce::String ("ff702482"));
            expectEquals (getChannelColourByIndex (16), juce::String ("ff0000ff"));
            expectEquals (getChannelColourByIndex (56), juce::String ("ff000000"));
            expectEquals (getChannelColourByIndex (60), juce::String ("ff808080"));
            expectEquals (getDefaultChannelColour (1), getChannelColourByIndex (0));
            expectEquals (getDefaultChannelColour (4), getChannelColourByIndex (6));
            expectEquals (getDefaultChannelColour (5), getChannelColourByIndex (9));

            // The same colours as the toolkit's indexed channel colours.
            for (int i = 0; i <= 128; ++i)
                expectEquals (getChannelColourByIndex (i), getIndexedChannelColour (i).toString().toLowerCase(), juce::String (i));
        }
    }

    void testMessages()
    {
        // One fixture serves most of the blocks below, so gain, modes and links carry over from
        // block to block. Setting it up before beginTest is fine because no expectation is made
        // here.
        MixFixture mix { 5, 6 };
        auto& c = mix.channel (5);
        c.setChannelGainDb (-12.5f);
        c.setColour ("ff112233");
        c.setIcon ("inst_flute");
        c.setGroup (3);
        c.setIndex (4);

        beginTest ("each message is its builder's, addressed to this channel");
        {
            expect (isSameMessage (c.makeGainMessage (2), makeChannelGaindBMessage (2, 5, -12.5f)));
            expect (isSameMessage (c.makeSoloMessage (2), makeChannelSoloMessage (2, 5, false)));
            expect (isSameMessage (c.makeMuteMessage (2), makeChannelMuteMessage (2, 5, false)));
            expect (isSameMessage (c.makeModeMessage (2), makeChannelModeMessage (2, 5, 4, false)));
            expect (isSameMessage (c.makeColourMessage (2), makeChannelColourMessage (2, 5, "ff112233")));
            expect (isSameMessage (c.makeVisibilityMessage (2), makeChannelVisibleMessage (2, 5, true)));
            // The link partner is -1 because the channel is not linked. Likewise mode 4 and the
            // name "Ch5" are values it already held, not ones set above.
            expect (isSameMessage (c.makeStereoLinkMessage (2, true), makeChannelStereoMessage (2, 5, -1, true)));
            expect (isSameMessage (c.makeNameMessage (2, false), makeChannelNameMessage (2, 5, "Ch5", false)));
            expect (isSameMessage (c.makeGroupMessage (2), makeChannelGroupMessage (2, 5, 3)));
            expect (isSameMessage (c.makeRemoteInputResetMessage (2, true), makeRemoteInputMessage (2, 5, 999, true, true)));

            const auto icon = c.makeIconMessage (2);
            expectEquals (juce::String (icon.addressPattern()), juce::String ("/Vg/ui/2/ch/5/icon"));
            expectEquals (juce::String (icon.typeTags()), juce::String ("s"));
            expectEquals (juce::String (icon.getArguments()[0].text), juce::String ("inst_flute"));

            // User 0 addresses every user: the number in the path is replaced by a colon.
            const auto index = c.makeIndexMessage (0);
            expectEquals (juce::String (index.addressPattern()), juce::String ("/Vg/ui/:/ch/5/index"));
            expectEquals (juce::String (index.typeTags()), juce::String ("i"));
            expectEquals ((int) index.getArguments()[0].intValue, 4);
        }

        beginTest ("directions are rounded: azimuth and width to 0.5, elevation to 2.5, width within +-179.99");
        {
            // The mode stays at 3 after this block, and the next one relies on it.
            c.setChannelMode (3);
            c.setAzimuth (10.3f);
            c.setElevation (6.0f);
            // 10.3 / 0.5 = 20.6, which rounds to 21 steps, so 10.5 is sent. For the elevation, 6.0
            // / 2.5 = 2.4 rounds to 2 steps, so 5.0.
            expect (isSameMessage (c.makeAzimuthMessage (1), makeChannelAzimuthMessage (1, 5, 10.5f)));
            expect (isSameMessage (c.makeElevationMessage (1), makeChannelElevationMessage (1, 5, 5.0f)));

            // The link comes before the width because an unlinked channel keeps its width at 0. It
            // is undone afterwards, since the next block expects an unlinked channel.
            c.setLinkedStereoChannel (true, 6, nullptr);
            c.setWidth (180.0f, false);
            expect (isSameMessage (c.makeWidthMessage (1), makeChannelWidthMessage (1, 5, 179.99f)));
            c.setLinkedStereoChannel (false, -1, nullptr);
        }

        beginTest ("set-and-make: the empty message when nothing changes");
        {
            // The mode is already 3, so the result is a message that is not ok. Callers must test
            // isOk before sending.
            expect (! c.setChannelModeAndMakeMessage (3, 1).isOk());
            expect (isSameMessage (c.setChannelModeAndMakeMessage (4, 1), makeChannelModeMessage (1, 5, 4, false)));

            const auto azimuth = c.getAzimuth();
            // The last argument forces a message for an unchanged azimuth; without it an equal
            // value yields the empty message.
            expect (! c.setAzimuthAndCreateMessage (azimuth, 1, false).isOk());
            expect (c.setAzimuthAndCreateMessage (azimuth, 1, true).isOk());
            expect (isSameMessage (c.setAzimuthAndCreateMessage (-30.0f, 1, false), makeChannelAzimuthMessage (1, 5, -30.0f)));

            expect (! c.setWidthAndCreateMessage (0.2f, 1).isOk(), "unlinked: width stays 0");
            expect (isSameMessage (c.setElevationAndMakeMessage (11.0f, 1), makeChannelElevationMessage (1, 5, 10.0f)));
            // 11 and 9 both round to 10.0 (4.4 and 3.6 steps of 2.5, each giving 4). The second
            // call still returns a message, although the value sent is the same.
            expect (isSameMessage (c.setElevationAndMakeMessage (9.0f, 1), makeChannelElevationMessage (1, 5, 10.0f)));

            auto& second = mix.channel (6);
            second.setLinkedStereoChannel (true, 5, nullptr);
            // Forcing does not help here: the pair's second channel stays silent on direction. Its
            // width is stored all the same, as the 40 read back shows, so an empty message does
            // not mean that the value was refused.
            expect (! second.setAzimuthAndCreateMessage (20.0f, 1, true).isOk(), "the second channel of a pair sends no azimuth");
            expect (! second.setWidthAndCreateMessage (40.0f, 1).isOk());
            expectWithinAbsoluteError (second.getWidth(), 40.0f, 0.01f);
            second.setLinkedStereoChannel (false, -1, nullptr);
        }

        beginTest ("message sets in their order; directions only for a primary channel");
        {
            RscUsersChannelSettings::MessageList all;
            c.appendAllMessages (3, all);
            const juce::StringArray expected { "/gaindB", "/mute", "/solo", "/name", "/icon", "/color", "/visible", "/stereo",
                                               "/modeVisible", "/azi", "/width", "/ele", "/grp", "/index" };
            expectEquals ((int) all.size(), expected.size());
            // A failed expectation does not stop a JUCE test, so the loop is bounded by the
            // shorter list to keep it from reading past the end when the counts differ.
            for (int i = 0; i < juce::jmin ((int) all.size(), expected.size()); ++i)
                expectEquals (juce::String (all[(size_t) i].addressPattern()), "/Vg/ui/3/ch/5" + expected[i]);

            RscUsersChannelSettings::MessageList state;
            c.appendStateMessages (3, state);
            // The state set leaves out name, icon, colour, group and index when it is addressed to
            // a single user.
            expect (addressesOf (state) == juce::StringArray { "/Vg/ui/3/ch/5/gaindB", "/Vg/ui/3/ch/5/mute", "/Vg/ui/3/ch/5/solo",
                                                               "/Vg/ui/3/ch/5/visible", "/Vg/ui/3/ch/5/stereo", "/Vg/ui/3/ch/5/modeVisible",
                                                               "/Vg/ui/3/ch/5/azi", "/Vg/ui/3/ch/5/width", "/Vg/ui/3/ch/5/ele" });

            // The append methods add to the list they are given, so it must be emptied before it
            // is used again.
            state.clear();
            c.appendStateMessages (0, state);
            expect (addressesOf (state).contains ("/Vg/ui/:/ch/5/name"), "the name goes only to every user");

            auto& second = mix.channel (6);
            second.setLinkedStereoChannel (true, 5, nullptr);
            all.clear();
            second.appendAllMessages (3, all);
            // Four fewer than the 14 of a primary channel, with the azimuth among those left out.
            expectEquals ((int) all.size(), 10);
            expect (! addressesOf (all).contains ("/Vg/ui/3/ch/6/azi"));
        }

        beginTest ("debug text");
        {
            RscUsersChannelSettings d;
            d.setInputChannel (9);
            d.setChannelName ("Vox");
            d.setGroup (2);
            d.setChannelMode (1);
            expectEquals (d.toDebugText(),
                          juce::String ("Name:Vox                HwCh:9   :linked to:-1    gain:0dB  azi:0  width:0  ele:0  grpIdx:2"));

            LogCapture log;
            // The prefix is put directly in front of the debug text, so it has to bring its own
            // trailing space.
            d.logWithText ("POS 3 ");
            expectEquals (log.countStartingWith ("POS 3 Name:Vox"), 1);
        }
    }
};

// The JUCE base constructor adds the object to the global list of tests, so defining it is enough
// to have the suite found. It must stay alive while the tests run, hence static storage.
static RscUsersChannelSettingsTests rscUsersChannelSettingsTests;
