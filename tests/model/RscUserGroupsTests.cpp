/*
 * Tests how a user's groups and channel list act together: group count and names, level steps,
 * solo and mute, audibility, reordering and swapping. Each case builds its own RscUser, fills it
 * with channels that start at 0 dB in group 0, arranges groups and gains, then calls a group
 * operation and reads the channels back. Group indices count from 0 while channels are addressed
 * by input number from 1. Later steps within a case often build on the levels or order left by
 * earlier ones, so they can't be rearranged freely.
 */
#include "MixTestSupport.h"
#include "ModelTestSupport.h"
#include "TestHelpers.h"
#include "model/RscUser.h"

#include <cmath>
#include <limits>

class RscUserGroupsTests : public juce::UnitTest
{
public:
    RscUserGroupsTests() : juce::UnitTest ("RscUser groups", "model") {}

    void runTest() override
    {
        beginTest ("setNumberOfGroups clamps, names new groups and can fold channels into the last group");
        {
            RscUser user;
            // The count is held between 1 and 16, so 0 becomes 1 and 40 becomes 16.
            user.setNumberOfGroups (0, false);
            expectEquals (user.getGroupCount(), 1);
            user.setNumberOfGroups (40, false);
            expectEquals (user.getGroupCount(), 16);

            RscUser grown;
            grown.setNumberOfGroups (8, false);
            // Indices count from 0 but names from 1. The spelling differs between index 5 and
            // index 6, and the comparison is case-sensitive, so both forms are fixed here.
            expectEquals (grown.getGroupName (5), juce::String ("Group 6"));
            expectEquals (grown.getGroupName (6), juce::String ("GROUP 7"));
            expectEquals (grown.getGroupIcon (7), juce::String ("inst_x8"));

            RscUser folded;
            addNamedChannels (folded, 6);
            for (int i = 1; i <= 6; ++i)
                channelOf (folded, i).setGroup (i - 1);
            // Channels 1 to 6 sit in groups 0 to 5. With four groups left the last index is 3, so
            // groups 4 and 5 fold into 3, while channel 3 keeps group 2.
            folded.setNumberOfGroups (4, true);
            expectEquals (channelOf (folded, 5).getGroup(), 3);
            expectEquals (channelOf (folded, 6).getGroup(), 3);
            expectEquals (channelOf (folded, 3).getGroup(), 2);
        }

        beginTest ("Out-of-range group indices answer the fallbacks and change nothing");
        {
            RscUser user;
            expectEquals (user.getGroupColour (99), juce::String ("FF000000"));
            expectEquals (user.getGroupName (99), juce::String());
            expectEquals (user.getGroupName (-1), juce::String());
            // The flag is cleared first, because otherwise a change left from construction would
            // hide whether the refused call had set it.
            user.setChanged (false);
            user.setGroupName (99, "x");
            expect (! user.isChanged());
            user.setGroupName (0, "Drums");
            expect (user.isChanged());
            expectEquals (user.getGroupName (0), juce::String ("Drums"));
        }

        beginTest ("Group state texts");
        {
            struct Case
            {
                const char* name;
                // Puts the three channels, all in group 0, into the state under test. The two
                // texts that follow are the expected answers with and without the unit.
                std::function<void (RscUser&)> arrange;
                const char* withUnit;
                const char* withoutUnit;
            };

            // The last row shows how the level is picked: channel 2 is at 0 dB but muted, so it
            // doesn't count, and the louder of -6 and -20 dB gives "-6.0 dB". Without the unit
            // that state gives an empty text, whereas the other states read the same either way. A
            // gain of -85 dB is already reported as silent though it isn't zero.
            const Case cases[] = {
                { "hidden only", [] (RscUser& u) { channelOf (u, 1).setVisible (false); channelOf (u, 2).setVisible (false); channelOf (u, 3).setVisible (false); }, "<EMPTY>", "<EMPTY>" },
                { "all soloed", [] (RscUser& u) { for (int i = 1; i <= 3; ++i) channelOf (u, i).setSoloFlag (true); }, ">>SOLO<<", ">>SOLO<<" },
                { "one soloed", [] (RscUser& u) { channelOf (u, 2).setSoloFlag (true); }, "//SOLO//", "//SOLO//" },
                { "all muted", [] (RscUser& u) { for (int i = 1; i <= 3; ++i) channelOf (u, i).setMuteFlag (true); }, "-MUTED-", "-MUTED-" },
                { "all at -85 dB", [] (RscUser& u) { for (int i = 1; i <= 3; ++i) channelOf (u, i).setChannelGainDb (-85.0f); }, "SILENT", "SILENT" },
                { "-6 dB and a muted one", [] (RscUser& u) { channelOf (u, 1).setChannelGainDb (-6.0f); channelOf (u, 2).setMuteFlag (true); channelOf (u, 3).setChannelGainDb (-20.0f); }, "-6.0 dB", "" },
            };

            for (auto& c : cases)
            {
                RscUser user;
                addNamedChannels (user, 3);
                c.arrange (user);
                auto& list = user.getChannelSettingsList();
                expectEquals (list.getGroupStateText (0, true), juce::String (c.withUnit), c.name);
                expectEquals (list.getGroupStateText (0, false), juce::String (c.withoutUnit), c.name);
            }
        }

        beginTest ("A group step above the ceiling lowers the whole mix");
        {
            RscUser user;
            addNamedChannels (user, 3);
            channelOf (user, 1).setChannelGainDb (-3.0f);
            channelOf (user, 2).setChannelGainDb (-9.0f);
            channelOf (user, 3).setGroup (1);
            auto& list = user.getChannelSettingsList();

            // The ceiling is a linear gain, so 1.0 means 0 dB. Channel 1 would go from -3 to +3
            // dB, 3 dB too high; that excess is returned and taken off every channel. Channel 2
            // ends at -9 + 6 - 3 = -6 dB, and channel 3, in another group, drops from 0 to -3 dB.
            const auto excess = list.adjustGroupGainDb (0, 6.0f, 1.0f, false);
            expectWithinAbsoluteError (excess, 3.0f, 1e-3f);
            expectWithinAbsoluteError (channelOf (user, 1).getChannelGainDb(), 0.0f, 1e-3f);
            expectWithinAbsoluteError (channelOf (user, 2).getChannelGainDb(), -6.0f, 1e-3f);
            expectWithinAbsoluteError (channelOf (user, 3).getChannelGainDb(), -3.0f, 1e-3f);
        }

        beginTest ("A ceiling that is not a positive finite gain is ignored instead of silencing the mix");
        {
            const float ceilings[] = { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };

            for (auto ceiling : ceilings)
            {
                RscUser user;
                addNamedChannels (user, 2);
                channelOf (user, 2).setGroup (1);
                // With no usable ceiling the 2 dB step is applied in full, no excess is reported
                // and the other group keeps its level.
                const auto result = user.getChannelSettingsList().adjustGroupGainDb (0, 2.0f, ceiling, false);
                expectEquals (result, 0.0f);
                expectWithinAbsoluteError (channelOf (user, 1).getChannelGainDb(), 2.0f, 1e-3f);
                expectWithinAbsoluteError (channelOf (user, 2).getChannelGainDb(), 0.0f, 1e-3f);
                // The linear gain is checked as well, since a NaN or infinite ceiling must not
                // find its way into it.
                expect (std::isfinite (channelOf (user, 1).getChannelGain()));
            }
        }

        beginTest ("Relative group mixing lowers the other visible channels only");
        {
            RscUser user;
            addNamedChannels (user, 3);
            channelOf (user, 1).setChannelGainDb (-10.0f);
            channelOf (user, 2).setGroup (1);
            channelOf (user, 2).setChannelGainDb (-10.0f);
            channelOf (user, 3).setGroup (1);
            channelOf (user, 3).setChannelGainDb (-10.0f);
            channelOf (user, 3).setVisible (false);

            // The group gains 3 dB and the visible channel outside it loses 3 dB, going from -10
            // to -13. Hidden channel 3 is left alone. A ceiling of 10.0 is +20 dB, so it plays no
            // part here.
            user.getChannelSettingsList().adjustGroupGainDb (0, 3.0f, 10.0f, true);
            expectWithinAbsoluteError (channelOf (user, 1).getChannelGainDb(), -7.0f, 1e-3f);
            expectWithinAbsoluteError (channelOf (user, 2).getChannelGainDb(), -13.0f, 1e-3f);
            expectWithinAbsoluteError (channelOf (user, 3).getChannelGainDb(), -10.0f, 1e-3f);
        }

        beginTest ("setGroupGainDb moves the loudest channel to the target, or one step up from silence");
        {
            RscUser user;
            addNamedChannels (user, 2);
            channelOf (user, 1).setChannelGainDb (-20.0f);
            channelOf (user, 2).setChannelGainDb (-30.0f);
            auto& list = user.getChannelSettingsList();
            // The loudest channel sets the step: from -20 to -10 dB is +10, and channel 2 gets the
            // same +10, which keeps the balance inside the group.
            list.setGroupGainDb (0, -10.0f, 1.0f, false);
            expectWithinAbsoluteError (channelOf (user, 1).getChannelGainDb(), -10.0f, 1e-3f);
            expectWithinAbsoluteError (channelOf (user, 2).getChannelGainDb(), -20.0f, 1e-3f);

            // A gain of zero has no finite dB value to measure a step from. The group is therefore
            // lifted to -80 dB and not to the requested -10 dB.
            channelOf (user, 1).setChannelGain (0.0f);
            channelOf (user, 2).setChannelGain (0.0f);
            list.setGroupGainDb (0, -10.0f, 1.0f, false);
            expectWithinAbsoluteError (channelOf (user, 1).getChannelGainDb(), -80.0f, 1e-3f);
        }

        beginTest ("Group levels at the ceiling and the fader floor land exactly on their targets");
        {
            RscUser user;
            addNamedChannels (user, 8);
            auto& list = user.getChannelSettingsList();
            const auto n = list.countListedChannels();
            // 10 to the power 0.5 is about 3.1622777, the linear gain of +10 dB.
            const auto ceiling = std::pow (10.0f, 0.5f);

            // No channel has been moved into groups 4 and 5 yet, so these calls also cover setting
            // the level of an empty group.
            list.setGroupGainDb (4, -300.0f, ceiling, false);
            list.setGroupGainDb (5, -300.0f, ceiling, false);

            // The references to the added channels stay in use while moveChannelToGroup reorders
            // the list, so reordering must not relocate or replace the channel objects.
            auto& hallo = *user.addChannel ("Hallo", n + 1);
            list.moveChannelToGroup (n + 1, 4);
            hallo.setChannelGainDb (10.0f);
            // Exact equality is intended: a fader at the ceiling must read 10 dB with no rounding
            // residue from the linear gain.
            expectEquals (hallo.getChannelGainDb(), 10.0f);
            expectEquals (list.getGroupLevelDb (4), 10.0f);
            expectEquals (list.getGroupPeakGain (4), 3.1622777f);

            hallo.setChannelGainDb (0.0f);
            auto& ccx2 = *user.addChannel ("ccx2", n + 2);
            auto& ccx3 = *user.addChannel ("ccx3", n + 3);
            list.moveChannelToGroup (n + 2, 5);
            list.moveChannelToGroup (n + 3, 5);
            ccx2.setChannelGainDb (-79.5f);
            ccx3.setChannelGainDb (-80.0f);

            // Landing on the ceiling is not exceeding it. A rounding excess would lower the whole
            // mix and shift the values expected after the next step.
            list.setGroupGainDb (4, 10.0f, ceiling, false);
            expectEquals (hallo.getChannelGainDb(), 10.0f);
            expectEquals (list.getGroupLevelDb (4), 10.0f);

            // Now the step does exceed the ceiling, 10.5 against 10 dB, so all channels lose 0.5
            // dB: hallo returns to 10, ccx2 goes from -79.5 to -80 and ccx3 from -80 to -80.5,
            // where its text becomes "OFF".
            list.adjustGroupGainDb (4, 0.5f, ceiling, false);
            expectWithinAbsoluteError (hallo.getChannelGainDb(), 10.0f, 1e-4f);
            expectWithinAbsoluteError (ccx2.getChannelGainDb(), -80.0f, 1e-4f);
            expectWithinAbsoluteError (ccx3.getChannelGainDb(), -80.5f, 1e-4f);
            expectEquals (ccx3.getChannelGainText (false), juce::String ("OFF"));

            list.setGroupGainDb (5, -90.0f, ceiling, false);
            expectWithinAbsoluteError (list.getGroupLevelDb (5), -90.0f, 1e-4f);
            // From -90 dB a step of 0.5 would give -89.5, still below the floor of -80 passed as
            // the last argument, so the group jumps to that floor. The balance is kept, which
            // leaves ccx3 at -80.5.
            list.stepGroupGainDb (5, 0.5f, ceiling, -80.0f);
            expectWithinAbsoluteError (list.getGroupLevelDb (5), -80.0f, 1e-4f);
            expectWithinAbsoluteError (hallo.getChannelGainDb(), 10.0f, 1e-4f);

            // In relative mode ccx3 rises by 0.5 to -80 dB and hallo, outside the group, falls by
            // 0.5 to 9.5.
            list.adjustGroupGainDb (5, 0.5f, ceiling, true);
            expectWithinAbsoluteError (ccx3.getChannelGainDb(), -80.0f, 1e-4f);
            expectWithinAbsoluteError (hallo.getChannelGainDb(), 9.5f, 1e-4f);
        }

        beginTest ("Group solo and mute, plain and exclusive");
        {
            RscUser user;
            addNamedChannels (user, 4);
            channelOf (user, 3).setGroup (1);
            channelOf (user, 4).setGroup (1);
            channelOf (user, 1).setMuteFlag (true);
            auto& list = user.getChannelSettingsList();

            // Two channels with two messages each make four. Soloing also lifts the mute that was
            // set on channel 1.
            auto messages = list.setGroupSolo (0, true);
            expectEquals ((int) messages.size(), 4); // per channel its solo, then its mute message
            expect (juce::String (messages[0].addressPattern()).endsWith ("/solo"));
            expect (juce::String (messages[1].addressPattern()).endsWith ("/mute"));
            expect (list.isGroupAllSolo (0));
            expect (! channelOf (user, 1).isMuted());

            {
                // With the value 2, calls on group 0, which is already soloed, return no messages
                // for either flag value. Soloing group 1 then takes the solo away from group 0.
                const ScopedAppSetting exclusive ("ExclusiveSolo", 2);
                expect (list.setGroupSolo (0, true).empty());
                expect (list.setGroupSolo (0, false).empty());
                list.setGroupSolo (1, true);
                expect (! channelOf (user, 1).isSolo() && channelOf (user, 3).isSolo());
            }

            {
                // With the value 1, even switching solo off for group 1 clears the solo flag of
                // channel 1, which belongs to group 0.
                const ScopedAppSetting exclusive ("ExclusiveSolo", 1);
                channelOf (user, 1).setSoloFlag (true);
                list.setGroupSolo (1, false);
                expect (! channelOf (user, 1).isSolo() && ! channelOf (user, 3).isSolo());
            }

            list.setGroupSolo (1, true);
            // Muting drops the solo set just before, the counterpart of solo lifting a mute.
            list.setGroupMute (1, true);
            expect (list.isGroupAllMuted (1));
            expect (! list.isGroupAnySolo (1));
        }

        beginTest ("Audibility follows the user's solo flag");
        {
            RscUser user;
            addNamedChannels (user, 2);
            auto& list = user.getChannelSettingsList();
            // An input number that isn't in the list counts as audible.
            expect (list.isChannelAudible (77));
            expect (list.isChannelAudible (1));
            // The user's flag alone is enough to silence channels without solo, even while none is
            // soloed. One soloed channel then makes its whole group count as audible.
            user.setSoloActive (true);
            expect (! list.isChannelAudible (1));
            expect (! list.isGroupAudible (0));
            channelOf (user, 2).setSoloFlag (true);
            expect (list.isChannelAudible (2));
            expect (list.isGroupAudible (0));
        }

        beginTest ("moveChannelToGroup puts a channel and its stereo partner at the end of the group's run");
        {
            RscUser user;
            addNamedChannels (user, 8);
            const int groups[] = { 0, 0, 1, 1, 2, 2, 2, 3 };
            for (int i = 1; i <= 8; ++i)
                channelOf (user, i).setGroup (groups[i - 1]);
            auto& list = user.getChannelSettingsList();
            channelOf (user, 5).setLinkedStereoChannel (true, 6, &list);

            // The run of group 1 ends with channel 4, directly before channel 5, so the order
            // stays the same and only the group numbers change. Channel 6 follows as the linked
            // partner.
            list.moveChannelToGroup (5, 1);
            juce::StringArray order;
            for (int i = 0; i < list.size(); ++i)
                order.add (juce::String (list.getChannel (i)->getInputChannel()));
            expectEquals (order.joinIntoString (","), juce::String ("1,2,3,4,5,6,7,8"));
            expectEquals (channelOf (user, 5).getGroup(), 1);
            expectEquals (channelOf (user, 6).getGroup(), 1);

            // Group 3 is the last run, so channel 2 goes behind channel 8 to index 7. The order is
            // now 1,3,4,5,6,7,8,2.
            list.moveChannelToGroup (2, 3);
            expectEquals (list.getChannel (7)->getInputChannel(), 2);
            expectEquals (channelOf (user, 2).getGroup(), 3);

            // Only channel 1 is left in group 0, so channel 8 lands right behind it at index 1.
            list.moveChannelToGroup (8, 0);
            expectEquals (list.getChannel (1)->getInputChannel(), 8);
            expectEquals (channelOf (user, 8).getGroup(), 0);
        }

        beginTest ("Moving channels between groups in a list of 128");
        {
            RscUser user;
            addNamedChannels (user, 128);
            auto& list = user.getChannelSettingsList();
            // The groups deliberately don't follow the list order here. The positions expected
            // below fit one rule: a channel goes in front of the first one with a higher group
            // number, or to the end if there is none.
            const int groups[] = { 3, 1, 2, 0 };
            for (int i = 1; i <= 4; ++i)
                channelOf (user, i).setGroup (groups[i - 1]);

            // No channel has a group above 3, so channel 2 goes to the very end, although channel
            // 1 of the same group stays at index 0.
            list.moveChannelToGroup (2, 3);
            expectEquals (list.indexOfChannel (2), 127);
            expectEquals (channelOf (user, 2).getGroup(), 3);
            expectEquals (list.indexOfChannel (1), 0);

            // Channel 1 in group 3 is the first with a higher number, so channel 4 goes in front
            // of it, not behind the other channels of group 0 further down.
            list.moveChannelToGroup (4, 0);
            expectEquals (list.indexOfChannel (4), 0);
            expectEquals (list.indexOfChannel (1), 1);
            expectEquals (list.indexOfChannel (2), 127);

            list.moveChannelToGroup (4, 4);
            expectEquals (list.indexOfChannel (4), 127);
            expectEquals (channelOf (user, 4).getGroup(), 4);
            expectEquals (list.indexOfChannel (2), 126);
            expectEquals (channelOf (user, 2).getGroup(), 3);
        }

        beginTest ("swapGroups exchanges the channels and the table entries");
        {
            RscUser user;
            addNamedChannels (user, 4);
            channelOf (user, 3).setGroup (1);
            channelOf (user, 4).setGroup (1);
            user.setGroupName (0, "A");
            user.setGroupName (1, "B");
            user.swapGroups (0, 1);
            expectEquals (user.getGroupName (0), juce::String ("B"));
            expectEquals (channelOf (user, 3).getGroup(), 0);
            expectEquals (channelOf (user, 1).getGroup(), 1);
            // An index outside the table leaves everything as it was, so the result of the first
            // swap still stands.
            user.swapGroups (0, 99);
            expectEquals (user.getGroupName (0), juce::String ("B"));

            RscUser::MessageList messages;
            user.appendGroupSettingsMessages (messages);
            expectEquals ((int) messages.size(), 6);
            expectEquals (juce::String (messages[0].addressPattern()), juce::String ("/VORNAgorvel/user/GroupSettings"));
        }
    }
};

static RscUserGroupsTests rscUserGroupsTests;
