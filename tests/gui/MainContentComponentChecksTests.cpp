/*
 * Runs the production test's silence check and MADI check against a fake unit and a loopback audio
 * device. What counts is the trace a check leaves: bursts played per channel, routing messages
 * received by the unit, waits asked of the settler, and lines in the harness log. The sections
 * share one rig, so each resets it, writes the settings it needs, takes the target from the
 * connection and then starts the check off the message thread. Faults come in through the router,
 * either before the check starts or from the settler's afterWait hook, which changes the wiring
 * between two steps of a running check.
 */
#include "FactoryTestSupport.h"

namespace
{
    // The channels (zero-based) on which the harness played the test signal, and how often.
    juce::String burstsByChannel (LoopbackAudioDevice& device)
    {
        juce::StringArray played;
        // The device counts channels from 0 but the text counts from 1, so two bursts on index 8
        // give "9x2". Channels without bursts are left out, so comparing the whole string also
        // proves that none of the other 64 played.
        for (int k = 0; k < 64; ++k)
            if (const int n = device.getNumBursts (k); n > 0)
                played.add (juce::String (k + 1) + "x" + juce::String (n));
        return played.joinIntoString (" ");
    }

    // Returns the log from the first line equal to the given one, that line included, or an empty
    // array if it never occurs. The found flag stays set, so a second "MADI Check" further down is
    // kept like any other line.
    juce::StringArray linesFrom (const juce::StringArray& lines, const juce::String& first)
    {
        juce::StringArray tail;
        bool found = false;
        for (auto& l : lines)
        {
            found = found || l == first;
            if (found)
                tail.add (l);
        }
        return tail;
    }
}

class MainContentComponentChecksTests : public juce::UnitTest
{
public:
    MainContentComponentChecksTests() : juce::UnitTest ("Production test silence and MADI checks", "gui") {}

    void runTest() override
    {
        // One window and unit for the sections that need nothing else; each starts afresh.
        HarnessRig rig (*this);
        rig.useFakeUnit();

        beginTest ("the silence check disconnects sinks 0 to 64 and listens on every eighth channel");
        {
            struct Case { int mode; const char* probes; };
            // At mode 1 the probes span 64 channels, eight of them from 1 to 57; at mode 2 they
            // span 32, four of them from 1 to 25.
            for (const auto& c : { Case { 1, "1x2 9x2 17x2 25x2 33x2 41x2 49x2 57x2" }, Case { 2, "1x2 9x2 17x2 25x2" } })
            {
                rig.resetSection();
                rig.harness->writeSetting (MainContentComponent::sampleRateModeSetting, c.mode);
                rig.harness->takeTargetFromConnection();
                // A path that exists before the check starts. Port 9 carries channel 1, the first
                // probe, so the check passes only if its own disconnections remove this path.
                rig.router.connectPorts (9, 9);

                // Starts at the opposite of the expected result, so a check that never assigned it
                // cannot pass.
                bool silent = false;
                expect (runOffMessageThread ([&] { silent = rig.harness->checkNoAudio (false); }));
                expect (silent);
                expectEquals (burstsByChannel (*rig.device), juce::String (c.probes), "each probe tried twice, silent");

                const auto routings = rig.unit->withAddress ("/VORNAgorvel/Hardware/ConnectSinkToSource");
                expectEquals ((int) routings.size(), 65);
                // The size is part of the start value because the loop alone would accept an empty
                // list.
                bool inOrder = routings.size() == 65;
                for (size_t s = 0; s < routings.size(); ++s)
                    inOrder = inOrder && routings[s].getArguments()[0].intValue == (int) s && routings[s].getArguments()[1].intValue == 0
                              && routings[s].typeTags() == "iiss";
                expect (inOrder, "sink s to source 0, with the override word");
                // One 100 ms wait for each of the 65 disconnections.
                expectEquals (rig.settler->count (100), 65);
            }
        }

        beginTest ("audio on a disconnected channel: a routing change the unit ignored, tried once more");
        {
            // A stale connection that is gone on the retry pass: one ERROR line, no failure.
            {
                rig.resetSection();
                rig.harness->takeTargetFromConnection();
                rig.router.connectPorts (9, 9);
                int silenceRoutings = 0;
                // The 1000 ms wait follows a pass's disconnections, so counting these waits counts
                // the passes. Reconnecting on the first one alone leaves audio for the first pass
                // and silence for the second.
                rig.settler->afterWait = [&] (int ms)
                {
                    // The first pass's disconnections are lost; the stale path stays.
                    if (ms == 1000 && ++silenceRoutings == 1)
                        rig.router.connectPorts (9, 9);
                };

                bool silent = false;
                expect (runOffMessageThread ([&] { silent = rig.harness->checkNoAudio (false); }));
                expect (silent);
                const auto log = getHarnessLog (*rig.harness);
                // One line starting with ERROR in the whole log, together with the exact match
                // below, means the retry pass found nothing to report.
                expectEquals (countLinesStartingWith (log, "ERROR"), 1);
                expectEquals (countLines (log, "ERROR!!! Did not expected Audio from channel 1 to channel 1 but found some! "
                                               "Routing change ignored! Will retry"), 1);
                // The first pass logs its finding as an ERROR but does not count it; only what
                // survives the retry may raise the error count.
                expectEquals (rig.harness->getErrorCount(), 0);
                // Two passes of 65 disconnections each.
                expectEquals ((int) rig.unit->withAddress ("/VORNAgorvel/Hardware/ConnectSinkToSource").size(), 130,
                              "the retry pass disconnects everything again");
            }

            // A path that stays: the retry pass reports it without "Will retry" and fails.
            {
                rig.resetSection();
                rig.harness->takeTargetFromConnection();
                // No pass counter here: the path comes back after each 1000 ms wait, so both
                // passes meet it.
                rig.settler->afterWait = [&] (int ms)
                {
                    if (ms == 1000)
                        rig.router.connectPorts (10, 10);
                };

                bool silent = true;
                expect (runOffMessageThread ([&] { silent = rig.harness->checkNoAudio (false); }));
                expect (! silent);
                const auto log = getHarnessLog (*rig.harness);
                // Ports 10 to 10 show up as channel 9, the second probe, while channel 1 stays
                // silent. The trailing space belongs to the line, also when "Will retry" does not
                // follow.
                const juce::String line ("ERROR!!! Did not expected Audio from channel 9 to channel 9 but found some! "
                                         "Routing change ignored! ");
                // Cuts off the first log line and compares the entire rest, so a further line,
                // such as one for another channel, would fail too.
                expectEquals (log.joinIntoString ("\n").fromFirstOccurrenceOf ("\n", false, false),
                              line + "Will retry\n" + line);
            }
        }

        beginTest ("the MADI check: 32 channels once at double rate, twice with both routing sets at single rate");
        {
            struct Case { int mode; const char* routings; };
            // Each entry is "sink>source", followed by its reverse. Four ports of eight channels
            // cover the 32 channels; mode 1 goes over them again with ports 27 to 30 in place of
            // 23 to 26.
            const Case cases[] = { { 1, "23>9 9>23 24>10 10>24 25>11 11>25 26>12 12>26 27>9 9>27 28>10 10>28 29>11 11>29 30>12 12>30" },
                                   { 2, "23>9 9>23 24>10 10>24 25>11 11>25 26>12 12>26" } };

            for (const auto& c : cases)
            {
                rig.resetSection();
                rig.harness->writeSetting (MainContentComponent::sampleRateModeSetting, c.mode);
                rig.harness->takeTargetFromConnection();

                int errors = -1;
                expect (runOffMessageThread ([&] { errors = rig.harness->checkMadi (false); }));
                expectEquals (errors, 0);

                juce::StringArray pairs;
                // Messages with source 0 are the disconnections of the silence check and are
                // skipped. A real connection must carry "iis", without the extra override string;
                // otherwise the added text makes the comparison below fail.
                for (auto& m : rig.unit->withAddress ("/VORNAgorvel/Hardware/ConnectSinkToSource"))
                    if (m.getArguments()[1].intValue != 0)
                        pairs.add (juce::String (m.getArguments()[0].intValue) + ">" + juce::String (m.getArguments()[1].intValue)
                                   + (m.typeTags() == "iis" ? "" : " with override"));
                expectEquals (pairs.joinIntoString (" "), juce::String (c.routings));

                // Every MADI channel measured once per routing set; the silence probes twice each.
                for (int k = 0; k < 64; ++k)
                {
                    // Index 8 at mode 1 gets 2 probe bursts and 2 MADI bursts, 4 in all. Index 32
                    // is still probed at mode 1, but not at mode 2, where the limit is 64 / 2 =
                    // 32.
                    const int probes = (k % 8 == 0 && k < 64 / c.mode) ? 2 : 0;
                    const int madi = k < 32 ? (c.mode == 1 ? 2 : 1) : 0;
                    expectEquals (rig.device->getNumBursts (k), probes + madi, "channel " + juce::String (k + 1));
                }

                const auto log = getHarnessLog (*rig.harness);
                expectEquals (log[1], juce::String ("MADI Check"));
                // The time taken varies from run to run, so only the text around it is compared.
                expect (log[2].startsWith ("Check passed.Took: ") && log[2].endsWith (" s.Total Errors so far: 0"), log[2]);
            }
        }

        beginTest ("at double rate a silent MADI channel 5: the warning, the retry pass's error and summary, then passed with 1");
        {
            rig.resetSection();
            rig.harness->writeSetting (MainContentComponent::sampleRateModeSetting, 2);
            // Without the pause no question is asked, so the check runs on to its summaries with
            // nobody there to answer.
            rig.harness->writeSetting (MainContentComponent::pauseOnErrorSetting, false);
            rig.harness->takeTargetFromConnection();
            // The router counts from 0, so index 4 is the channel 5 named in the log.
            rig.router.setBrokenChannel (4, true);

            int errors = -1;
            expect (runOffMessageThread ([&] { errors = rig.harness->checkMadi (false); }));
            expectEquals (errors, 1);

            const auto log = linesFrom (getHarnessLog (*rig.harness), "MADI Check");
            // The retry writes its own heading, error and summary before the first pass writes its
            // summary. Both summaries show a total of 1, because the first finding is a warning
            // and only the retry's is counted.
            expectEquals (log.size(), 6);
            expectEquals (log[0], juce::String ("MADI Check"));
            expectEquals (log[1], juce::String ("WARNING!!! Expected Audio from MADI channel 5 to channel 5 but found none! "
                                                "I will give it another try."));
            expectEquals (log[2], juce::String ("MADI Check"));
            expectEquals (log[3], juce::String ("ERROR!!! Expected Audio from MADI channel 5 to channel 5 but found none!"));
            expect (log[4].startsWith ("Check FAILED.Took: ") && log[4].endsWith (" s.Total Errors so far: 1"), log[4]);
            expect (log[5].startsWith ("Check passed.Took: ") && log[5].endsWith (" s.Total Errors so far: 1"), log[5]);
        }

        beginTest ("a silent MADI channel with \"Pause on Error\": \"No\" ends the check and the run at once");
        {
            rig.resetSection();
            rig.harness->writeSetting (MainContentComponent::sampleRateModeSetting, 2);
            rig.harness->takeTargetFromConnection();
            rig.router.setBrokenChannel (4, true);

            int errors = -1;
            std::atomic<bool> answered { false };
            // Queued before the check starts, because the check's result is available only once
            // the question has been answered on the message thread.
            juce::MessageManager::callAsync ([&] { answered = answerFailureQuestion (*rig.harness, "No"); });
            expect (runOffMessageThread ([&] { errors = rig.harness->checkMadi (false); }));
            // The queued call refers to locals of this section, so the section must not end before
            // that call has run.
            expect (waitUntil ([&] { return answered.load(); }), "the failure question is answered \"No\"");
            expectEquals (errors, 1);

            const auto log = linesFrom (getHarnessLog (*rig.harness), "MADI Check");
            // The four lines are heading, warning, the retry's heading and its error.
            expectEquals (log.size(), 4, "no summary and no further channel after No");
            expectEquals (log[3], juce::String ("ERROR!!! Expected Audio from MADI channel 5 to channel 5 but found none!"));
        }
    }
};

// A juce::UnitTest enters itself in the global test list when constructed, so this object is what
// lets the runner find the class.
static MainContentComponentChecksTests mainContentComponentChecksTests;
