/*
 * Covers the lists of settings and mixes that a snapshot recall must leave alone, and the reset
 * that returns a whole list to defaults. Settings are plain attribute names; a numbered scope is a
 * shorthand that expands to several of them, so adding by name and by scope meet in the same list.
 * Comparisons include the order of the names.
 */
#include "MixTestSupport.h"
#include "TestHelpers.h"
#include "model/RscUserList.h"

class RscUserListRecallSafeTests : public juce::UnitTest
{
public:
    RscUserListRecallSafeTests() : juce::UnitTest ("RscUserList recall-safe lists and reset", "model") {}

    void runTest() override
    {
        beginTest ("Recall-safe scopes name their attributes; other scopes are empty");
        {
            // Scopes 1 to 6 have names; 0, 7 and -1 probe both sides of that range and must give
            // an empty list instead of failing.
            const std::pair<int, juce::StringArray> cases[] = {
                { 0, {} },
                { 1, { "OutputLevel" } },
                { 2, { "Mode" } },
                { 3, { "ChannelGain", "ChannelGaindB" } },
                { 4, { "LocationX", "LocationY", "LocationZ", "R", "Theta", "Phi", "WidthOffset" } },
                { 5, { "ChannelMode" } },
                { 6, { "Solo", "Mute" } },
                { 7, {} },
                { -1, {} },
            };

            for (const auto& [scope, names] : cases)
                expect (RscUserList::getRecallSafeScopeAttributes (scope) == names, juce::String (scope));
        }

        beginTest ("Adding keeps one entry per name; toggling flips and leaves the change state");
        {
            RscUserList list;
            list.addRecallSafeSetting ("Mute");
            list.addRecallSafeScope (6);
            list.addRecallSafeSettings ({ "UserOutput:2", "Mute" });
            // "Mute" came first, so scope 6 adds just "Solo" behind it, and the repeated "Mute" in
            // the last call is dropped.
            expect (list.getRecallSafeSettings() == juce::StringArray ({ "Mute", "Solo", "UserOutput:2" }));

            list.setChanged (false);
            // Both names of the scope are present, so the toggle removes both. The next toggle
            // appends them in the scope's own order, after "UserOutput:2".
            list.toggleRecallSafeScope (6);
            expect (list.getRecallSafeSettings() == juce::StringArray ({ "UserOutput:2" }));
            list.toggleRecallSafeScope (6);
            expect (list.getRecallSafeSettings() == juce::StringArray ({ "UserOutput:2", "Solo", "Mute" }));
            expect (! list.isChanged());

            list.removeRecallSafeSetting ("Absent");
            expect (list.isChanged(), "removing an absent name still marks a change");
            list.setRecallSafeSetting ("Solo", false);
            list.setRecallSafeSetting ("Mode", true);
            expect (list.getRecallSafeSettings() == juce::StringArray ({ "UserOutput:2", "Mute", "Mode" }));
            list.clearRecallSafeSettings();
            expect (list.getRecallSafeSettings().isEmpty());

            // The result tells whether the mix was new, so the second call returns false and the
            // list still holds a single 3.
            expect (list.addRecallSafeMix (3));
            expect (! list.addRecallSafeMix (3));
            expect (list.getRecallSafeMixes() == juce::Array<int> { 3 });
            list.clearRecallSafeMixes();
            expect (list.getRecallSafeMixes().isEmpty());
        }

        beginTest ("resetAll returns the list to its device's defaults");
        {
            RscUserList list;
            list.setChannelAndMixCount (8, 2);
            list.getUserForMix (1)->setName ("Vocals", false, false);
            list.getUserForMix (2)->setOutputLevelDb (-12.0f);
            // Brings the list to three users, one more than the two mixes, so the reset has a
            // surplus user to remove.
            list.addUserObject (new RscUser ("Extra"));
            list.setChannelFilterBand (2, 1, "PeakFilter", 500.0f, 1.0f, 2.0f, 3, 0.0f, 1.0f);
            list.setInputMapEntry (3, 40, 8);
            list.setOutputMapEntry (1, 5, 2);
            list.addRecallSafeScope (6);
            list.addRecallSafeMix (2);
            // Empties the flag first, so that finding it set after the reset can be put down to
            // the reset.
            list.getAndClearSnapshotsChanged();

            list.resetAll ({});

            expectEquals (list.size(), 2);
            expectEquals (list.getUserForMix (1)->getName(), juce::String ("Mix 1"));
            expectWithinAbsoluteError (list.getUserForMix (2)->getOutputLevelDb(), 0.0f, 1e-4f);
            expect (list.getChannelFilterBand (2, 1)->type == "None");
            // Channel 8 is the last input, so four bands here show that the store was refilled to
            // the device's full width and not just emptied.
            expectEquals (list.getChannelFilterBandCount (8), 4);
            expectEquals (list.getInputMapEntry (3), 999);
            expectEquals (list.getOutputMapEntry (1), 999);
            expect (list.getRecallSafeSettings().isEmpty());
            expect (list.getRecallSafeMixes().isEmpty());
            expect (list.getAndClearSnapshotsChanged());
            for (auto* user : list)
                expectWithinAbsoluteError (user->getChannelPeakGainDb(), list.getUserForMix (1)->getChannelPeakGainDb(), 1e-6f);
        }
    }
};

static RscUserListRecallSafeTests rscUserListRecallSafeTests;
