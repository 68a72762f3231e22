/*
 * Pins the OSC messages that the builders for mixes, channels and groups produce, since a receiver
 * depends on their exact address, argument types and argument order. The first block tests the
 * three address helpers alone, without arguments. The two builder tables then go through
 * expectBuilderCases, where a row holds a built message, its address, its type tags and its
 * arguments as text. A changed builder therefore needs its row changed with it.
 */
#include "BuilderCases.h"
#include "TestHelpers.h"
#include "messaging/UserChannelMessages.h"

class UserChannelMessagesTests : public juce::UnitTest
{
public:
    UserChannelMessagesTests() : juce::UnitTest ("Per-mix and per-channel control messages", "messaging") {}

    void runTest() override
    {
        beginTest ("address grammar: numbers, every mix, every channel, groups");
        {
            // Mix and channel numbers count from 1, and 0 or less becomes ':', which stands for
            // all of them: mix 2 with channel 0 gives /Vg/ui/2/ch/:/mute. Group numbers count from
            // 0 and are written one higher, so 15 gives grp/16. They have no such wildcard: -1
            // gives grp/0.
            const std::pair<oscpkt::Message, const char*> cases[] = {
                { makeUserMessage (3, "/gaindB"), "/Vg/ui/3/gaindB" },
                { makeUserMessage (0, "/gaindB"), "/Vg/ui/:/gaindB" },
                { makeUserMessage (-1, "/gaindB"), "/Vg/ui/:/gaindB" },
                { makeChannelMessage (2, 0, "/mute"), "/Vg/ui/2/ch/:/mute" },
                { makeChannelMessage (0, 0, "/mute"), "/Vg/ui/:/ch/:/mute" },
                { makeChannelMessage (12, 64, "/azi"), "/Vg/ui/12/ch/64/azi" },
                { makeChannelMessage (1, -3, "/azi"), "/Vg/ui/1/ch/:/azi" },
                { makeGroupMessage (1, 0, "/set"), "/Vg/ui/1/grp/1/set" },
                { makeGroupMessage (1, -1, "/set"), "/Vg/ui/1/grp/0/set" },
                { makeGroupMessage (0, 15, "/inc"), "/Vg/ui/:/grp/16/inc" },
            };

            for (auto& c : cases)
            {
                expectEquals (juce::String (c.first.addressPattern()), juce::String (c.second));
                // The helpers leave the arguments to their callers, so the list must still be
                // empty here; time tag 1 is OSC's value for "immediately".
                expect (c.first.isOk() && c.first.getArguments().empty() && c.first.timeTag().v == 1);
            }
        }

        beginTest ("the empty message is in the error state and has nothing to send");
        {
            // A builder can return this in place of a real message: the error state tells a caller
            // that asks, and the empty bytes leave nothing to transmit for one that does not.
            const auto m = makeEmptyMessage();
            expect (! m.isOk());
            expectEquals ((int) m.getErr(), (int) oscpkt::MALFORMED_ADDRESS_PATTERN);
            expect (m.addressPattern().empty() && m.getArguments().empty());
            expect (m.serialise().empty());
        }

        beginTest ("builders of one mix");
        // The tags T and F carry a boolean in the tag itself, which is why "sT" shows two
        // arguments. Hide differs from the other rows: it writes the mix number as given, so 0
        // stays /ui/0 and -2 stays /ui/-2, while name turns 0 into ':'. The gain and peak builders
        // take no mix and address mix 1. Group set takes a group counted from 0, so group 3 goes
        // to grp/4.
        expectBuilderCases (*this, {
            { makeUserGaindBMessage (3, -6.5f), "/Vg/ui/3/gaindB", "f", "f: -6.5;" },
            { makeGainMessage (0.25f), "/Vg/ui/1/gain", "f", "f: 0.25;" },
            { makeUserModeMessage (2, 4), "/Vg/ui/2/mode", "i", "i: 4;" },
            { makeUserNameMessage (5, "Drummer", true), "/Vg/ui/5/name", "sT", "s: \"Drummer\"; b: true;" },
            { makeUserNameMessage (0, "All", false), "/Vg/ui/:/name", "sF", "s: \"All\"; b: false;" },
            { makeUserHideMessage (4, 1), "/Vg/ui/4/hide", "i", "i: 1;" },
            { makeUserHideMessage (0, 1), "/Vg/ui/0/hide", "i", "i: 1;" },
            { makeUserHideMessage (-2, 0), "/Vg/ui/-2/hide", "i", "i: 0;" },
            { makeRemoteAuxMessage (1, 7), "/Vg/ui/1/remoteAux", "i", "i: 7;" },
            { makeNumberOfGroupsMessage (6, 3), "/Vg/ui/6/numberOfGroups", "i", "i: 3;" },
            { makeStereoTypeMessage (2, "Panning"), "/Vg/ui/2/stereoType", "sT", "s: \"Panning\"; b: true;" },
            { makeHrtfMessage (2, "Default"), "/Vg/ui/2/hrtf", "sF", "s: \"Default\"; b: false;" },
            { makePeakChannelGaindBMessage (6.0f), "/Vg/ui/1/peakChGaindB", "ff", "f: 6; f: 1;" },
            { makePeakMasterGaindBMessage (-3.0f), "/Vg/ui/1/peakMasterGaindB", "ff", "f: -3; f: 1;" },
            { makeTempMuteOffMessage(), "/Vg/ui/:/tempMute", "F", "b: false;" },
            { makeGroupSetMessage (2, 0, -10.0f, 1.5f, true), "/Vg/ui/2/grp/1/set", "ffT", "f: -10; f: 1.5; b: true;" },
            { makeGroupSetMessage (2, 3, 0.0f, 1.0f, false), "/Vg/ui/2/grp/4/set", "ffF", "f: 0; f: 1; b: false;" },
        });

        beginTest ("builders of one channel");
        // The flag of makeChannelModeMessage picks the address, not an argument: true gives /mode
        // and false gives /modeVisible, both with the single integer. In the name message the flag
        // is sent, between the text and a closing 1. The gain query shares its address with the
        // gain setter and differs only in having no arguments. Values pass through unchanged, such
        // as -200 dB or a stereo partner of -1, and the scribble message names neither mix nor
        // channel in its address.
        expectBuilderCases (*this, {
            { makeChannelGaindBMessage (1, 3, -200.0f), "/Vg/ui/1/ch/3/gaindB", "f", "f: -200;" },
            { makeChannelIncGaindBMessage (1, 3, 0.5f), "/Vg/ui/1/ch/3/incGaindB", "f", "f: 0.5;" },
            { makeFirstChannelGainMessage (0.5f), "/Vg/ui/1/ch/1/gain", "f", "f: 0.5;" },
            { makeFirstChannelGainQueryMessage(), "/Vg/ui/1/ch/1/gain", "", "" },
            { makeChannelSoloMessage (2, 4, true), "/Vg/ui/2/ch/4/solo", "T", "b: true;" },
            { makeChannelMuteMessage (2, 0, false), "/Vg/ui/2/ch/:/mute", "F", "b: false;" },
            { makeChannelVisibleMessage (2, 4, true), "/Vg/ui/2/ch/4/visible", "T", "b: true;" },
            { makeChannelHideMessage (2, 4, 3), "/Vg/ui/2/ch/4/hide", "i", "i: 3;" },
            { makeChannelColourMessage (1, 8, "ff702482"), "/Vg/ui/1/ch/8/color", "s", "s: \"ff702482\";" },
            { makeChannelNameMessage (1, 8, "Kick", true), "/Vg/ui/1/ch/8/name", "sTi", "s: \"Kick\"; b: true; i: 1;" },
            { makeChannelNameMessage (1, 8, "Kick", false), "/Vg/ui/1/ch/8/name", "sFi", "s: \"Kick\"; b: false; i: 1;" },
            { makeChannelModeMessage (1, 2, 3, true), "/Vg/ui/1/ch/2/mode", "i", "i: 3;" },
            { makeChannelModeMessage (1, 2, 3, false), "/Vg/ui/1/ch/2/modeVisible", "i", "i: 3;" },
            { makeChannelAzimuthMessage (1, 2, -45.5f), "/Vg/ui/1/ch/2/azi", "f", "f: -45.5;" },
            { makeChannelElevationMessage (1, 2, 10.0f), "/Vg/ui/1/ch/2/ele", "f", "f: 10;" },
            { makeChannelWidthMessage (1, 2, 60.0f), "/Vg/ui/1/ch/2/width", "f", "f: 60;" },
            { makeChannelToneMessage (1, 2, -0.25f), "/Vg/ui/1/ch/2/tone", "f", "f: -0.25;" },
            { makeChannelStereoMessage (1, 5, 6, true), "/Vg/ui/1/ch/5/stereo", "iTi", "i: 6; b: true; i: 1;" },
            { makeChannelStereoMessage (1, 5, -1, false), "/Vg/ui/1/ch/5/stereo", "iFi", "i: -1; b: false; i: 1;" },
            { makeChannelGroupMessage (3, 5, 2), "/Vg/ui/3/ch/5/grp", "i", "i: 2;" },
            { makeChannelHwSwapMessage (1, 5, 9), "/Vg/ui/1/ch/5/hwChannelSwap", "iT", "i: 9; b: true;" },
            { makeRemoteInputMessage (1, 5, 12, true, false), "/Vg/ui/1/ch/5/remoteInput", "iTF", "i: 12; b: true; b: false;" },
            { makeRemoteInputMessage (1, 5, 0, false, true), "/Vg/ui/1/ch/5/remoteInput", "iFT", "i: 0; b: false; b: true;" },
            { makeScribbleAllMappedChannelsOnMessage (-1), "/Vg/scribbleAllMappedChOn", "Ti", "b: true; i: -1;" },
            { makeScribbleAllMappedChannelsOnMessage (3), "/Vg/scribbleAllMappedChOn", "Ti", "b: true; i: 3;" },
        });

        beginTest ("default channel name");
        {
            // The number is not padded, so 7 gives "CH 7" and not "CH 007".
            expectEquals (getChannelNumberText (7), juce::String ("CH 7"));
            expectEquals (getChannelNumberText (128), juce::String ("CH 128"));
        }
    }
};

static UserChannelMessagesTests userChannelMessagesTests;
