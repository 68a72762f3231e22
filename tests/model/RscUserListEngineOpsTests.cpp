/*
 * Checks the RscUserList calls for snapshot ids, waiting EQ bands and resets. Each case fills a
 * fresh list and reads it back through the same public calls. The EQ case depends on its order,
 * since a band's answer combines its own waiting state with a flag on the whole store.
 */
#include "TestHelpers.h"
#include "UserListTestSupport.h"

class RscUserListEngineOpsTests : public juce::UnitTest
{
public:
    RscUserListEngineOpsTests() : juce::UnitTest ("RscUserList engine operations", "model") {}

    void runTest() override
    {
        beginTest ("snapshot ids by position, -1 outside the store");
        {
            RscUserList list;
            fillEverySection (list);
            list.takeSnapshot ("Second", -1, false);

            expectEquals (list.getSnapshotIdAt (0), list.getSnapshot (0)->getIntAttribute ("Id"));
            expectEquals (list.getSnapshotIdAt (1), list.getSnapshot (1)->getIntAttribute ("Id"));
            expect (list.getSnapshotIdAt (0) != list.getSnapshotIdAt (1));
            // Two snapshots occupy positions 0 and 1, so 2 is the first position outside.
            expectEquals (list.getSnapshotIdAt (2), -1);
            expectEquals (list.getSnapshotIdAt (-1), -1);
        }

        beginTest ("an EQ band counts as changed while it waits and the store is flagged");
        {
            RscUserList list;
            list.setChannelAndMixCount (4, 1);
            list.setChannelFilterBand (2, 1, "LowPass", 800.0f, 0.7f, 1.0f, 1, 0.0f, 1.0f);

            expect (list.isChannelFilterBandChanged (2, 1));
            // Channels count from 1 and bands from 0: with four channels, 0 and 5 are outside, as
            // are bands 4 and -1. Such questions answer false.
            expect (! list.isChannelFilterBandChanged (0, 1));
            expect (! list.isChannelFilterBandChanged (5, 1));
            expect (! list.isChannelFilterBandChanged (2, 4));
            expect (! list.isChannelFilterBandChanged (2, -1));

            // This clears the store's flag but not the band's waiting state, and both are needed
            // for a true answer.
            list.getAndClearChannelFiltersChanged();
            expect (! list.isChannelFilterBandChanged (2, 1), "store not flagged");

            list.setChannelFilterBand (2, 1, "LowPass", 900.0f, 0.7f, 1.0f, 1, 0.0f, 1.0f);
            // The new band has flagged the store again, so the false below comes from the band no
            // longer waiting.
            list.setChannelFilterBandState (2, 1, false, 48000);
            expect (! list.isChannelFilterBandChanged (2, 1), "applied by the engine");
        }

        beginTest ("a reset that keeps the remote maps; nothing while the list is empty");
        {
            RscUserList list;
            list.setChannelAndMixCount (4, 2);
            addNamedChannels (*list.getUserForMix (1), 4);
            channelOf (*list.getUserForMix (1), 1).setChannelGainDb (-33.0f);
            list.setInputMapEntry (3, 30, 4);

            list.resetKeepingRecallSafe ({ "default" }, { "ExcludeRemoteData" });
            // The gain must have moved more than 0.5 dB away from -33, which shows that the reset
            // reached the channels while the map entry survived.
            expect (std::abs (channelOf (*list.getUserForMix (1), 1).getChannelGainDb() + 33.0f) > 0.5f);
            expectEquals (list.getInputMapEntry (3), 30);
            expectEquals (list.size(), 2);

            RscUserList empty;
            empty.resetKeepingRecallSafe ({ "default" }, {});
            expectEquals (empty.size(), 0);
        }
    }
};

static RscUserListEngineOpsTests rscUserListEngineOpsTests;
