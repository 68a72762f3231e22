/*
 * Exercises two stores of a RscUserList: the EQ bands of each input channel, and the maps that
 * link local inputs and outputs to remote ones. Channels and map entries count from one, bands
 * from zero, and 999 is what the getters return for no link. Several checks rely on flags that
 * reading also clears, so a test drains a flag before the step whose effect it wants to see. The
 * later tests combine the maps with the users' channels, where links decide visibility and stereo
 * pairing can remove a link.
 */
#include "MixTestSupport.h"
#include "TestHelpers.h"
#include "model/RscUserList.h"

class RscUserListRemoteAndFiltersTests : public juce::UnitTest
{
public:
    RscUserListRemoteAndFiltersTests() : juce::UnitTest ("RscUserList channel EQ and remote maps", "model") {}

    void runTest() override
    {
        testChannelFilters();
        testRemoteMaps();
    }

private:
    void testChannelFilters()
    {
        beginTest ("A device's inputs get four default bands, all pending");
        {
            RscUserList list;
            list.setChannelAndMixCount (16, 1);
            expectEquals (list.getChannelFilterBandCount (1), 4);
            expectEquals (list.getChannelFilterBandCount (16), 4);
            expectEquals (list.getChannelFilterBandCount (17), 0);
            // The last band of the last input. The refusals below probe one band too far, at (1,
            // 4), and the channel below the first, at (0, 0).
            auto band = list.getChannelFilterBand (16, 3);
            expect (band.has_value() && band->type == "None" && band->pending);
            expect (! list.getChannelFilterBand (1, 4).has_value());
            expect (! list.getChannelFilterBand (0, 0).has_value());
        }

        beginTest ("Out-of-range channels and bands, and negative values, are refused with their lines");
        {
            RscUserList list;
            list.setChannelAndMixCount (16, 1);
            // A valid band with values that are easy to recognise, which the refused calls below
            // must leave in place. The last row aims directly at it.
            list.setChannelFilterBand (2, 1, "PeakFilter", 500.0f, 1.0f, 2.0f, 3, 0.0f, 1.0f);
            list.setChanged (false);

            struct Case
            {
                int channel, band;
                float c1, c2, c3;
                // The expected text is compared from its start. In the last row "0.100" is the end
                // of "below 0." followed directly by c1 = 100, then c2 = -0.5 and c3 = 1.
                const char* line;
            };

            const Case cases[] = {
                { 17, 0, 100.0f, 1.0f, 1.0f, "Channel or index out of Range. Ch:17 Id:0 Avail:16 : 3" },
                { 0, 0, 100.0f, 1.0f, 1.0f, "Channel or index out of Range. Ch:0 Id:0 Avail:16 : 3" },
                { 2, 4, 100.0f, 1.0f, 1.0f, "Channel or index out of Range. Ch:2 Id:4 Avail:16 : 3" },
                { 2, -1, 100.0f, 1.0f, 1.0f, "Channel or index out of Range. Ch:2 Id:-1 Avail:16 : 3" },
                { 2, 1, 100.0f, -0.5f, 1.0f, "c1, c2, c3 may not be below 0.100 ; -0.5 ; 1" },
            };

            for (const auto& c : cases)
            {
                LogCapture log;
                // A different type from the stored "PeakFilter", so a write that slipped through
                // would be seen in the type as well as in c1.
                list.setChannelFilterBand (c.channel, c.band, "LowShelf", c.c1, c.c2, c.c3, 1, 0.0f, 1.0f);
                expectEquals (log.countStartingWith (c.line), 1, c.line);
                expectEquals (list.getChannelFilterBandCount (17), 0);
                const auto kept = list.getChannelFilterBand (2, 1);
                expect (kept->type == "PeakFilter" && kept->c1 == 500.0f, "the band stays as it was");
                expect (! list.isChanged());
            }

            LogCapture log;
            // The acknowledgement path checks the same channel bounds, and must not enlarge the
            // store for channel 17 either.
            list.setChannelFilterBandState (17, 0, false, 48000);
            expectEquals (log.countStartingWith ("Channel or index out of Range. Ch:17"), 1);
            expectEquals (list.getChannelFilterBandCount (17), 0);
        }

        beginTest ("A band set on an empty store pads the bands before it; the engine acknowledges it");
        {
            RscUserList list;
            // With nothing stored yet, band 2 of channel 3 makes the store grow: channels 1 and 2
            // get empty arrays, and bands 0 and 1 of channel 3 get "None" fillers. The fillers
            // take over the template id 5 of the band being set.
            list.setChannelFilterBand (3, 2, "PeakFilter", 1000.0f, 0.7f, 2.0f, 5, 0.0f, 1.0f);
            expectEquals (list.getChannelFilterBandCount (1), 0, "channels before it get empty band arrays");
            expectEquals (list.getChannelFilterBandCount (3), 3);
            for (int b = 0; b < 2; ++b)
            {
                const auto filler = list.getChannelFilterBand (3, b);
                expect (filler->type == "None" && filler->templateId == 5 && filler->pending);
            }

            auto peak = list.getChannelFilterBand (3, 2);
            expect (peak->type == "PeakFilter" && peak->pending);
            expectWithinAbsoluteError (peak->c2, 0.7f, 1e-6f);

            list.getAndClearChannelFiltersChanged();
            // Set again after draining the flag, so that the check below sees the acknowledgement
            // clear whatever this call raised.
            list.setChannelFilterBand (3, 2, "PeakFilter", 1000.0f, 0.7f, 2.0f, 5, 0.0f, 1.0f);
            // Reports the band as applied at 48000 Hz: pending goes off and the rate is stored,
            // while type and coefficients stay untouched.
            list.setChannelFilterBandState (3, 2, false, 48000);
            peak = list.getChannelFilterBand (3, 2);
            expect (! peak->pending);
            expectEquals (peak->appliedSampleRate, 48000);
            expect (peak->type == "PeakFilter" && peak->c1 == 1000.0f);
            expect (! list.getAndClearChannelFiltersChanged(), "an acknowledgement clears the flag");

            // Changes the number of inputs, which rebuilds the store: channel 3 goes from its
            // three bands to the default four.
            list.setChannelAndMixCount (4, 1);
            list.setChannelFilterBand (1, 0, "HighPass", 80.0f, 0.7f, 1.0f, 2, 0.0f, 1.0f);
            list.setChannelFilterBandState (1, 0, false, 48000);
            // Marks a band that was already acknowledged as pending again without changing its
            // settings.
            list.refreshChannelFilters();
            const auto refreshed = list.getChannelFilterBand (1, 0);
            expect (refreshed->pending && refreshed->type == "HighPass" && refreshed->c1 == 80.0f);
            expectEquals (list.getChannelFilterBandCount (3), 4, "the store was rebuilt for the new count");
        }

        beginTest ("Without a device count the store stops at the largest device's inputs");
        {
            RscUserList list;
            // No device count has been set, so channel 17 is accepted here although a 16-channel
            // device refuses it above.
            list.setChannelFilterBand (17, 0, "LowPass", 5000.0f, 0.7f, 1.0f, 1, 0.0f, 1.0f);
            expectEquals (list.getChannelFilterBandCount (17), 1);

            LogCapture log;
            // One past the limit for the setter, then a huge number for the acknowledgement.
            // Growing the store to fit the second would mean two billion arrays, so the bound has
            // to be checked before any padding.
            list.setChannelFilterBand (RscUserList::maxInputsWithoutDevice + 1, 0, "LowPass", 5000.0f, 0.7f, 1.0f, 1, 0.0f, 1.0f);
            list.setChannelFilterBandState (2000000000, 0, true, 0);
            expectEquals (log.countStartingWith ("Channel or index out of Range. Ch:"), 2);
            // The store still ends well before the limit, which shows that the refused calls did
            // not pad it.
            expectEquals (list.getChannelFilterBandCount (RscUserList::maxInputsWithoutDevice), 0);
        }
    }

    void testRemoteMaps()
    {
        beginTest ("A remote channel links at most one local entry; getters read 0 or below as no link");
        {
            RscUserList list;
            // The arguments are the local entry, the remote channel and the size of the map.
            list.setInputMapEntry (5, 12, 16);
            expect (list.getAndClearRemoteMapsChanged());
            expectEquals (list.getInputMapEntry (5), 12);
            // Three ways to have no link: 0 lies below the first entry, 16 is the last entry of
            // the map and unlinked, and 17 lies past its end.
            expectEquals (list.getInputMapEntry (0), 999);
            expectEquals (list.getInputMapEntry (16), 999);
            expectEquals (list.getInputMapEntry (17), 999);
            expectEquals (list.getLocalInputForRemote (12), 5);

            // Remote 12 moves from local 5 to local 7. Without freeing entry 5, the reverse lookup
            // for 12 would have two candidates.
            list.setInputMapEntry (7, 12, 16);
            expectEquals (list.getInputMapEntry (5), 999, "the old entry is freed");
            expectEquals (list.getInputMapEntry (7), 12);
            expectEquals (list.getLocalInputForRemote (12), 7);
            expectEquals (list.getLocalInputForRemote (13), 999);

            // A remote channel of zero is accepted but counts as no link, so the getter answers
            // 999.
            list.setInputMapEntry (3, 0, 16);
            expectEquals (list.getInputMapEntry (3), 999);

            list.setOutputMapEntry (1, 1, 2);
            expectEquals (list.getLocalOutputForRemote (1), 1);
            list.setOutputMapEntry (2, 1, 2);
            expectEquals (list.getOutputMapEntry (1), 999);
            expectEquals (list.getLocalOutputForRemote (1), 2);
        }

        beginTest ("Setting an unchanged no-link reports no change; a repeated link does");
        {
            RscUserList list;
            // The first call may create the map and so count as a change; the flags are drained
            // after it, and the identical second call is the one under test.
            list.setOutputMapEntry (2, 999, 8);
            list.getAndClearRemoteMapsChanged();
            list.setChanged (false);
            list.setOutputMapEntry (2, 999, 8);
            expect (! list.getAndClearRemoteMapsChanged());
            expect (! list.isChanged());

            list.setOutputMapEntry (2, 4, 8);
            list.getAndClearRemoteMapsChanged();
            // Unlike a repeated 999, writing the same real link raises the flag again, so a caller
            // cannot take the flag as proof that a value differs.
            list.setOutputMapEntry (2, 4, 8);
            expect (list.getAndClearRemoteMapsChanged());
        }

        beginTest ("Map sizes above the device's counts are refused");
        {
            RscUserList list;
            LogCapture log;
            // One above each limit. The input map is tried again below with exactly the limit,
            // which pins down where refusal begins.
            list.setInputMapEntry (5, 12, RscUserList::maxInputsWithoutDevice + 1);
            list.setOutputMapEntry (5, 12, RscUserList::maxMixesWithoutDevice + 1);
            expectEquals (log.countStartingWith ("ERROR: Remote "), 2);
            expect (! list.getAndClearRemoteMapsChanged());
            expectEquals (list.getInputMapEntry (5), 999);

            list.setInputMapEntry (5, 12, RscUserList::maxInputsWithoutDevice);
            expectEquals (list.getInputMapEntry (5), 12);
        }

        beginTest ("A linked mix shows the channels with a remote input and hides the others");
        {
            RscUserList list;
            list.setChannelAndMixCount (8, 2);
            for (auto* user : list)
                addNamedChannels (*user, 4);

            list.setInputMapEntry (2, 30, 8);
            // Hidden by hand although it has a remote input, so a call that wrongly acted on the
            // unlinked mix would show it again.
            channelOf (*list.getUserForMix (1), 2).setVisible (false);
            expect (list.applyRemoteChannelVisibility (true, 1).empty(), "an unlinked mix changes nothing");
            expect (! channelOf (*list.getUserForMix (1), 2).isVisible());

            list.setOutputMapEntry (1, 3, 2);
            // Mix 1 is now linked to remote output 3. Input 2 has a remote link and becomes
            // visible, while 1, 3 and 4 have none and are hidden.
            const auto messages = list.applyRemoteChannelVisibility (true, -1);
            auto* user = list.getUserForMix (1);
            expect (channelOf (*user, 2).isVisible());
            for (int n : { 1, 3, 4 })
                expect (! channelOf (*user, n).isVisible(), juce::String (n));
            expect (channelOf (*list.getUserForMix (2), 1).isVisible(), "mix 2 is not linked");
            // Four channels with two messages each make 8, so mix 2, which is not linked, adds
            // none.
            expectEquals ((int) messages.size(), 8, "mode and visibility for each of four channels");
        }

        beginTest ("The second channel of a stereo pair loses its remote input link");
        {
            RscUserList list;
            list.setChannelAndMixCount (8, 1);
            auto* user = list.getUserForMix (1);
            addNamedChannels (*user, 4);
            list.setInputMapEntry (2, 30, 8);
            list.setInputMapEntry (3, 31, 8);
            // Makes channel 2 the second half of a pair led by channel 1. Channel 3 is linked to
            // remote 31 but is outside the pair, and serves as the control that must keep its
            // link.
            channelOf (*user, 1).setLinkedStereoChannel (true, 2, &user->getChannelSettingsList());

            LogCapture log;
            list.unlinkSecondStereoChannels();
            expectEquals (list.getInputMapEntry (2), 999);
            expectEquals (list.getInputMapEntry (3), 31);
            expectEquals (log.countStartingWith ("INFO: Removing remote link for local ch 2. Was connected to remote ch 30 before, "
                                                 "but is a second channel in a stereo pair now, linked to 1"), 1);
        }
    }
};

static RscUserListRemoteAndFiltersTests rscUserListRemoteAndFiltersTests;
