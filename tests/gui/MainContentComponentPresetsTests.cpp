/*
 * Runs the harness's preset check first against an in-process engine and then against a fake unit,
 * and judges it by its log, by the messages the unit received and by the gain that remains. A
 * section sets up its rig, takes the target from the connection, runs checkPresets through
 * runOffMessageThread and only then reads the results. The reply lines come in a fixed order,
 * thirty for the saves and then thirty for the recalls, so an index of 30 or more means a recall.
 */
#include "FactoryTestSupport.h"
#include "messaging/ControlMessages.h"
#include "messaging/DataFolders.h"

namespace
{
    juce::StringArray replyLines (const juce::StringArray& log)
    {
        juce::StringArray lines;
        for (auto& l : log)
            if (l.startsWith ("Reply took "))
                lines.add (l);
        return lines;
    }

    // Takes the text between the two fixed parts as the time: "Reply took 12ms and 0 resends."
    // gives "12". The isNotEmpty test is needed because containsOnly is true for an empty string.
    // The resend count must match exactly.
    bool isReplyLine (const juce::String& line, int resends)
    {
        const auto ms = line.fromFirstOccurrenceOf ("Reply took ", false, false).upToFirstOccurrenceOf ("ms and ", false, false);
        return line.startsWith ("Reply took ") && ms.containsOnly ("0123456789") && ms.isNotEmpty()
            && line.endsWith ("ms and " + juce::String (resends) + " resends.");
    }
}

class MainContentComponentPresetsTests : public juce::UnitTest
{
public:
    MainContentComponentPresetsTests() : juce::UnitTest ("Production test preset check", "gui") {}

    void runTest() override
    {
        // First, while the window can take the application port the engine answers to.
        beginTest ("against the in-process engine: thirty presets saved, recalled, read back and deleted");
        {
            {
                // The inner block destroys this rig, and with it the window, before the shared rig
                // further down is built.
                HarnessRig engineRig (*this);
                engineRig.useEngine (2, 4);
                engineRig.harness->takeTargetFromConnection();
                engineRig.settler->settleOnPolls = true;

                // As in a run, the unit holds the default show first.
                OscMsgSenderAdvanced& connection = engineRig.connection;
                connection.sendMessage (juce::IPAddress::local(), 9110, makeSelectDefaultPresetMessage());
                expect (runOffMessageThread ([&]
                {
                    (*engineRig.settler) (3000);
                    engineRig.harness->checkPresets();
                    (*engineRig.settler) (1000);
                }));

                // The engine keeps a channel's gain in its show as dB with three decimals: a
                // recalled gain can lie just outside 1/j +/- 0.00001 and is then set once more.
                const auto log = getHarnessLog (*engineRig.harness);
                const auto replies = replyLines (log);
                expectEquals (replies.size(), 60);
                // A save must be answered without a resend; a recall may need one. For example,
                // 1/2 is -6.0206 dB, is kept as -6.021 and reads back as about 0.499977, which is
                // 0.000023 away and so outside the tolerance.
                for (int i = 0; i < replies.size(); ++i)
                    expect (isReplyLine (replies[i], 0) || (i >= 30 && isReplyLine (replies[i], 1)), replies[i]);
                expectEquals (engineRig.harness->getErrorCount(), 0);

                auto* user = engineRig.engine->getUserList().getUserForMix (1, false, {});
                // A missing user or channel becomes a null pointer, which fails the expectation
                // below instead of crashing the test.
                auto* channel = user != nullptr ? user->getChannelSettingsList().getChannelByNumber (1) : nullptr;
                expect (channel != nullptr && std::abs (channel->getChannelGain() - 1.0f / 30.0f) < 0.00001f);

                int presetsLeft = 0;
                // Starts at 0 because the check also deletes TestPreset0. Looking at both
                // extensions catches a preset of which only one file was removed.
                for (int j = 0; j <= 30; ++j)
                    for (auto* extension : { ".VORNAshow", ".xml" })
                        presetsLeft += getPresetsFolder().getChildFile ("TestPreset" + juce::String (j) + extension).existsAsFile() ? 1 : 0;
                expectEquals (presetsLeft, 0, "every test preset deleted");
            }
        }

        // One window and unit for the sections that need nothing else; each starts afresh.
        HarnessRig rig (*this);
        rig.useFakeUnit();

        beginTest ("thirty presets saved, recalled and read back as 1/j, then 31 deleted");
        {
            rig.resetSection();
            rig.settler->settleOnPolls = true;
            rig.harness->takeTargetFromConnection();
            expect (runOffMessageThread ([&]
            {
                rig.harness->checkPresets();
                (*rig.settler) (1000);
            }));

            const auto log = getHarnessLog (*rig.harness);
            // StringArray gives an empty string for an index out of range, so a log that is too
            // short fails these comparisons rather than crashing.
            expectEquals (log[1], juce::String ("Presets check 1"));
            const auto replies = replyLines (log);
            expectEquals (replies.size(), 60);
            for (auto& line : replies)
                expect (isReplyLine (line, 0), line);
            expect (log[log.size() - 1].startsWith ("Check passed.Took: ") && log[log.size() - 1].endsWith (" s.Total Errors so far: 0"),
                    log[log.size() - 1]);

            const auto gains = rig.unit->withAddress ("/Vg/ui/1/ch/1/gain");
            // Only messages with a single float count as setting the gain; others at the same
            // address are passed over. Thirty of them means that no recall had to send its gain
            // again.
            juce::Array<float> set;
            for (auto& m : gains)
                if (m.typeTags() == "f")
                    set.add (m.getArguments()[0].floatValue);
            expectEquals (set.size(), 30, "one gain per save, without the identity");
            expect (set.size() == 30 && set[0] == 1.0f && std::abs (set[29] - 0.0333333f) < 0.0000001f);

            const auto saves = rig.unit->withAddress ("/VORNAgorvel/control/presetSave");
            const auto selects = rig.unit->withAddress ("/VORNAgorvel/control/presetSelect");
            const auto deletes = rig.unit->withAddress ("/VORNAgorvel/control/presetDelete");
            // The T tag carries no data but takes up argument 0, so the preset's name is argument
            // 1 in saves and deletes. In selects, which have no such flag, it is argument 0.
            expect (saves.size() == 30 && saves[0].typeTags() == "Tss" && saves[29].getArguments()[1].text == "TestPreset30");
            expect (selects.size() == 30 && selects[0].getArguments()[0].text == "TestPreset1");
            juce::StringArray deleted;
            for (auto& m : deletes)
                deleted.add (m.getArguments()[1].text);
            juce::StringArray expected;
            // Comparing the joined names checks number and order at once. TestPreset0 is expected
            // here although the first save and recall are of TestPreset1.
            for (int k = 0; k <= 30; ++k)
                expected.add ("TestPreset" + juce::String (k));
            expectEquals (deleted.joinIntoString (" "), expected.joinIntoString (" "));
            expectEquals (rig.unit->getGain(), 1.0f / 30.0f, "the last recalled preset's gain stays");
            expectEquals (rig.settler->count (MainContentComponent::presetSaveWaitMs), 30);
        }

        beginTest ("a stale first answer after a recall: the gain is sent again and the reply reports one resend");
        {
            rig.resetSection();
            rig.settler->settleOnPolls = true;
            // The stale gain always differs enough to be noticed: even the closest neighbours,
            // 1/29 and 1/30, are about 0.00115 apart, against a tolerance of 0.00001.
            rig.unit->staleAnswerAfterRecall = true;
            rig.harness->takeTargetFromConnection();
            expect (runOffMessageThread ([&] { rig.harness->checkPresets(); }));

            const auto replies = replyLines (getHarnessLog (*rig.harness));
            expectEquals (replies.size(), 60);
            int withOne = 0, saveLinesPlain = 0;
            for (int i = 0; i < replies.size(); ++i)
            {
                withOne += i >= 30 && isReplyLine (replies[i], 1) ? 1 : 0;
                saveLinesPlain += i < 30 && isReplyLine (replies[i], 0) ? 1 : 0;
            }
            expectEquals (withOne, 30, "every recall's first answer was the gain of before");
            expectEquals (saveLinesPlain, 30);
            expectEquals (rig.harness->getErrorCount(), 0, "a resend is no error");
        }

        beginTest ("a unit that never answers one recall: asked again every fifth poll, given up after 30 s, FAILED");
        {
            rig.resetSection();
            rig.settler->settleOnPolls = true;
            rig.unit->silentAfterRecallOf = 7;
            rig.harness->takeTargetFromConnection();

            expect (runOffMessageThread ([&] { rig.harness->checkPresets(); }));
            const auto log = getHarnessLog (*rig.harness);
            expectEquals (countLines (log, "ERROR!!! The unit did not answer the gain query of TestPreset7 within 30 s."), 1);
            expectEquals (rig.harness->getErrorCount(), 1);
            expect (log[log.size() - 1].startsWith ("Check FAILED.Took: ") && log[log.size() - 1].endsWith (" s.Total Errors so far: 1"),
                    log[log.size() - 1]);
            // Thirty saves and 29 recalls: the recall that was given up writes an ERROR line in
            // place of its reply line.
            expectEquals (replyLines (log).size(), 59, "the other replies");
            // Giving up after 30 s on poll 300 means a poll each 100 ms. Asking again on every
            // fifth gives 300 / 5 = 60 repeats after the first query.
            expectEquals (rig.unit->queriesIgnored.load(), 1 + 60, "the query, then again on polls 5, 10, ... 300");
        }

        beginTest ("answers of the wrong type end each wait without a line; the check goes on");
        {
            rig.resetSection();
            rig.settler->settleOnPolls = true;
            rig.unit->gainAnswer = FakeUnit::Answer::wrongType;
            rig.harness->takeTargetFromConnection();
            expect (runOffMessageThread ([&]
            {
                // The wait after the check gives the last delete messages time to reach the unit
                // before they are counted below.
                rig.harness->checkPresets();
                (*rig.settler) (1000);
            }));

            const auto log = getHarnessLog (*rig.harness);
            expectEquals (replyLines (log).size(), 0);
            expectEquals ((int) rig.unit->withAddress ("/VORNAgorvel/control/presetDelete").size(), 31);
            expect (log[log.size() - 1].startsWith ("Check passed."));
        }

    }
};

// The UnitTest constructor adds the object to JUCE's global list of tests, so defining it is
// enough for a runner to find it.
static MainContentComponentPresetsTests mainContentComponentPresetsTests;
