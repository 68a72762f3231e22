/*
 * Checks how RscUserList takes, orders, updates and deletes snapshots and reports them as OSC
 * messages. Each test builds its own list and runs its steps one after another on it, so a later
 * expectation depends on the order of the calls before it. Snapshots are read by position but
 * renamed, moved, updated and deleted by id, and the tests let the two differ to keep them apart.
 */
#include "MixTestSupport.h"
#include "TestHelpers.h"
#include "messaging/OscMessageText.h"
#include "model/RscUserList.h"

namespace
{
    // Names come out in list order, so a comparison checks the order as well as the names.
    juce::StringArray snapshotNames (const RscUserList& list)
    {
        juce::StringArray names;
        for (int i = 0; i < list.getNumSnapshots(); ++i)
            names.add (list.getSnapshot (i)->getStringAttribute ("Name"));
        return names;
    }
}

class RscUserListSnapshotTests : public juce::UnitTest
{
public:
    RscUserListSnapshotTests() : juce::UnitTest ("RscUserList snapshots", "model") {}

    void runTest() override
    {
        beginTest ("Snapshots are named after their id, inserted where asked and hold only users");
        {
            RscUserList list;
            list.setChannelAndMixCount (8, 2);
            // Set so that the check for a bare UserList below has something to catch: a snapshot
            // that took the input map along would have a RemoteSettings child.
            list.setInputMapEntry (1, 3, 8);
            list.addRecallSafeScope (1);

            // The rows build on each other in one list: -1 appends, 0 puts in front, and 99 lies
            // beyond the three entries present, so it lands at index 3. "Snapshot" and "Snap"
            // become "Snap " plus the id, while an empty name stays empty.
            const std::tuple<const char*, int, int, const char*> cases[] = {
                { "Snapshot", -1, 0, "Snap 1" },
                { "Snap", -1, 1, "Snap 2" },
                { "Intro", 0, 0, "Intro" },
                { "", 99, 3, "" },
            };

            for (const auto& [name, position, index, stored] : cases)
            {
                expectEquals (list.takeSnapshot (name, position, false), index, name);
                expectEquals (list.getSnapshot (index)->getStringAttribute ("Name"), juce::String (stored));
                expectEquals (list.getActiveSnapshotId(), list.getLastSnapshotId());
            }

            // Ids follow the order of taking: Intro came third but stands first, so index 1 holds
            // id 1.
            expect (snapshotNames (list) == juce::StringArray ({ "Intro", "Snap 1", "Snap 2", "" }));
            auto snapshot = list.getSnapshot (1);
            expectEquals (snapshot->getIntAttribute ("Id"), 1);
            expectEquals (snapshot->getNumChildElements(), 1);
            auto* users = snapshot->getChildByName ("UserList");
            expect (users != nullptr && users->getNumChildElements() == 2 && users->getChildByName ("RemoteSettings") == nullptr);
            expect (list.getSnapshot (-1) == nullptr && list.getSnapshot (4) == nullptr);
            expectEquals (list.indexOfSnapshotId (2), 2);
            expectEquals (list.indexOfSnapshotId (42), -1);
        }

        beginTest ("Rename, move and delete by id; the moves at the ends");
        {
            RscUserList list;
            list.setChannelAndMixCount (4, 1);
            for (auto* name : { "A", "B", "C" })
                list.takeSnapshot (name, -1, true);

            list.renameSnapshot (2, "Bee");
            list.moveSnapshotUp (3);
            expect (snapshotNames (list) == juce::StringArray ({ "A", "C", "Bee" }));

            // Clears what the earlier steps left in the flag, so the next check sees the effect of
            // moving id 1 alone.
            list.getAndClearSnapshotsChanged();
            list.moveSnapshotUp (1);
            expect (! list.getAndClearSnapshotsChanged(), "the first moves nothing up");
            list.moveSnapshotDown (2);
            expect (list.getAndClearSnapshotsChanged(), "the last moves nothing down but counts as a change");
            list.moveSnapshotDown (1);
            expect (snapshotNames (list) == juce::StringArray ({ "C", "A", "Bee" }));

            list.setChanged (false);
            // An unknown id removes nothing, but the list still counts as changed.
            list.deleteSnapshot (42);
            expect (list.isChanged());
            expectEquals (list.getNumSnapshots(), 3);
            list.deleteSnapshot (1);
            expect (snapshotNames (list) == juce::StringArray ({ "C", "Bee" }));

            list.deleteAllSnapshots();
            expectEquals (list.getNumSnapshots(), 0);
            expectEquals (list.getActiveSnapshotId(), 0);
            // Ids start again after deleteAllSnapshots: three had been given out, yet this one is
            // named "Snap 1", not "Snap 4".
            list.takeSnapshot ("Snapshot", -1, false);
            expectEquals (list.getSnapshot (0)->getStringAttribute ("Name"), juce::String ("Snap 1"));
        }

        beginTest ("updateSnapshot rewrites the users of an existing snapshot and makes the id active");
        {
            RscUserList list;
            list.setChannelAndMixCount (4, 1);
            list.takeSnapshot ("One", -1, false);
            list.takeSnapshot ("Two", -1, false);
            // The old level is kept to prove that -12.5 came from the update. The fallback 99.0
            // stops a missing attribute from passing as that level.
            const auto before = list.getSnapshot (0)->getChildByName ("UserList")->getChildByName ("User")->getDoubleAttribute ("OutputLeveldB", 99.0);
            list.getUserForMix (1)->setOutputLevelDb (-12.5f);

            list.updateSnapshot (1, false);
            expectEquals (list.getActiveSnapshotId(), 1);
            const auto first = list.getSnapshot (0);
            const auto* users = first->getChildByName ("UserList");
            expect (std::abs (before + 12.5) > 0.1);
            expectWithinAbsoluteError (users->getChildByName ("User")->getDoubleAttribute ("OutputLeveldB", 99.0), -12.5, 0.01);
            expectEquals (users->getNumChildElements(), 1);

            list.updateSnapshot (9, false);
            expectEquals (list.getActiveSnapshotId(), 9, "an unknown id still becomes active");
        }

        beginTest ("The snapshot list messages");
        {
            RscUserList list;
            auto messages = list.makeSnapshotListMessages();
            expectEquals ((int) messages.size(), 2);
            expectEquals (oscMessageToString (messages[0]), juce::String ("/VORNAapp/control/Snapshot i: 0; i: 0; i: 0; s: \"\";"));
            expectEquals (oscMessageToString (messages[1]), juce::String ("/VORNAapp/control/RecallSafeSettings"));

            list.setChannelAndMixCount (4, 1);
            list.takeSnapshot ("A", -1, true);
            list.takeSnapshot ("B", -1, true);
            list.addRecallSafeScope (6);
            messages = list.makeSnapshotListMessages();
            expectEquals ((int) messages.size(), 3);
            // The arguments are index, count, id, name and active flag; B was taken last, so its
            // flag is the true one.
            expectEquals (oscMessageToString (messages[0]), juce::String ("/VORNAapp/control/Snapshot i: 0; i: 2; i: 1; s: \"A\"; b: false;"));
            expectEquals (oscMessageToString (messages[1]), juce::String ("/VORNAapp/control/Snapshot i: 1; i: 2; i: 2; s: \"B\"; b: true;"));
            expectEquals (oscMessageToString (messages[2]), juce::String ("/VORNAapp/control/RecallSafeSettings s: \"Solo\"; s: \"Mute\";"));
        }
    }
};

static RscUserListSnapshotTests rscUserListSnapshotTests;
