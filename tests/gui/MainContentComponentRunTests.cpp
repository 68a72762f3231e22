/*
 * Runs the production test against a fake unit and a simulated router, and checks the order of the
 * log lines, the error count and the messages sent. Some sections click Run Test and wait for the
 * count of finished runs; others call a single check or the log collection directly, off the
 * message thread. They share one rig, so each begins with resetSection and then sets device type,
 * broken channels and the unit's answers before anything starts. The last section adds two Python
 * listeners that stand for further units and record what reaches them.
 */
#include "FactoryTestSupport.h"
#include "hardware/HardwareTestSupport.h"
#include "messaging/MaintenancePassword.h"

namespace
{
    // The routings "sink -> source" a unit received, in order, as "sink>source".
    juce::StringArray routingsReceived (const ReceivedMessages& unit)
    {
        juce::StringArray pairs;
        // Only the first two arguments are used, so routings with and without the override word
        // look the same in the result.
        for (auto& m : unit.withAddress ("/VORNAgorvel/Hardware/ConnectSinkToSource"))
            pairs.add (juce::String (m.getArguments()[0].intValue) + ">" + juce::String (m.getArguments()[1].intValue));
        return pairs;
    }

    // The whole line must match. The result is -1 when it is absent, which callers that add an
    // offset must allow for.
    int indexOfLine (const juce::StringArray& lines, const juce::String& line, int from = 0)
    {
        for (int i = from; i < lines.size(); ++i)
            if (lines[i] == line)
                return i;
        return -1;
    }

    // Clicks Run Test; at the first wait of atWaitMs the run's thread changes what a test
    // wants changed (the wait after connecting comes before the run sets the unit's checks,
    // the first preset wait after it).
    void clickRun (HarnessRig& rig, int atWaitMs = 0, std::function<void()> change = {})
    {
        // The handler stays in the settler after clickRun returns, and std::function copies what
        // it holds. The flag therefore lives on the heap, where all copies share it, and the other
        // captures are by value.
        auto done = std::make_shared<bool> (false);
        rig.settler->onWait = [atWaitMs, change, done] (int ms)
        {
            // The same wait can occur many times in a run, so the flag limits the change to the
            // first one. It is set before the call, so a change that itself waits cannot start a
            // second time. Without a change the handler does nothing.
            if (ms == atWaitMs && ! *done && change != nullptr)
            {
                *done = true;
                change();
            }
        };

        // triggerClick only posts the click to the message loop and returns. Callers have to wait
        // for getNumRunsFinished before they read any results.
        rig.harness->getRunTestButton().triggerClick();
    }

    // Settings that decide whether iterations run at all, such as an iteration count of 0, have to
    // be changed at this earlier wait. A check's on/off state changed here would be overwritten
    // when the run sets up the unit.
    constexpr int beforeUnitSetUp = MainContentComponent::connectWaitMs;
    constexpr int afterUnitSetUp = 3000;
}

class MainContentComponentRunTests : public juce::UnitTest
{
public:
    MainContentComponentRunTests() : juce::UnitTest ("Production test run sequence", "gui") {}

    void runTest() override
    {
        // One window and unit for the sections that need nothing else; each starts afresh.
        HarnessRig rig (*this);
        rig.useFakeUnit();

        beginTest ("one unit without secondary devices: the run's steps in order, every check passing");
        {
            rig.resetSection();
            rig.connection.setDeviceType (1000);
            rig.connection.setUserName ("Unit Nine");
            // Check 3 is the DSP check. It is switched off only once the run has set the unit's
            // checks, or the run's own choice would replace this one.
            clickRun (rig, afterUnitSetUp, [&] { rig.harness->setCheckEnabled (3, false); });
            expect (waitUntil ([&] { return rig.harness->getNumRunsFinished() == 1; }, 2 * generousWaitMs), "the run ends");

            const auto log = getHarnessLog (*rig.harness);
            // Consecutive indices are compared, so an extra line between the steps fails the test
            // as well. The line at index 0 is not checked.
            expectEquals (log[1], juce::String ("Testing Unit #1 of 1."));
            expectEquals (log[2], juce::String ("Test #1 of 1 started on Unit Nine"));
            expectEquals (log[3], juce::String ("Tolerance set to 0.15dB for 48k."));
            expectEquals (log[4], juce::String ("Dante PreCheck"));
            expect (log[5].startsWith ("Check passed.Took: ") && log[5].endsWith (" s.Total Errors so far: 0"), log[5]);
            expectEquals (log[6], juce::String ("MADI Check"));
            expectEquals (countLines (log, "DSP Check"), 0, "switched off by the test");
            expectEquals (countLines (log, "Getting LOGs"), 1);
            expectEquals (countLines (log, "<Status Unit=\"Fake\"/>"), 1);
            expectEquals (countLines (log, "fake unit log"), 1);
            expectEquals (log[log.size() - 1], juce::String ("Great!"));
            expectEquals (countLinesStartingWith (log, "ERROR"), 0);

            // Step 4: ADAT, presets and self tests off for the unit; Dante and MADI on.
            expect (! rig.harness->isCheckEnabled (1) && ! rig.harness->isCheckEnabled (4) && ! rig.harness->isCheckEnabled (5));
            // By index the checks are 0 Dante, 1 ADAT, 2 MADI, 3 DSP, 4 presets and 5 self tests.
            expect (rig.harness->isCheckEnabled (0) && rig.harness->isCheckEnabled (2));
            expectEquals (rig.harness->getTargetIp(), juce::String ("127.0.0.1"));

            const auto presets = rig.unit->withAddress ("/VORNAgorvel/control/presetSelect");
            // The first preset selected must be the default one, so that the unit's state is known
            // before anything is measured.
            expect (! presets.empty() && presets[0].getArguments()[0].text == "default");
            const auto clocks = rig.unit->withAddress ("/VORNAgorvel/Hardware/ClockSource");
            expect (clocks.size() == 1 && clocks[0].getArguments()[0].intValue == 6);
            expectEquals (rig.settler->count (MainContentComponent::connectWaitMs), 1);
            expectEquals (rig.settler->count (30000), 1, "after the logs");
        }

        beginTest ("a channel without loop-back: ERROR after the re-sent routings; \"No\" ends the run without logs");
        {
            rig.resetSection();
            rig.connection.setDeviceType (2000);
            // The router counts channels from 0 and the log from 1, so index 4 shows up as channel
            // 5 in the messages.
            rig.router.setBrokenChannel (4, true);
            clickRun (rig);
            expect (answerFailureQuestion (*rig.harness, "No"), "the failure question shows and is answered \"No\"");
            expect (waitUntil ([&] { return rig.harness->getNumRunsFinished() == 1; }), "the run ends");

            const auto log = getHarnessLog (*rig.harness);
            expectEquals (countLines (log, "ERROR!!! Expected Audio from channel 5 to channel 5 but found none!"), 1);
            expectEquals (countLines (log, "Getting LOGs"), 0);
            // The failure line stands directly before the final verdict: after "No" the check
            // writes no summary line of its own and no logs are collected.
            expectEquals (log[log.size() - 1], juce::String ("!!!! FAILED !!!!"));
            expectEquals (log[log.size() - 2], juce::String ("ERROR!!! Expected Audio from channel 5 to channel 5 but found none!"));
            expect (! rig.harness->getLastRunResult());

            // The eight Dante routings: once before the channels, once more for channel 5,
            // which the run sent just before its question, so the unit may still be at them.
            rig.settler->settleNow();
            int danteRoutings = 0;
            // 9>9 is the first of the eight Dante routings 9>9 to 16>16, so counting it alone
            // counts how often the whole set was sent.
            for (auto& pair : routingsReceived (*rig.unit))
                danteRoutings += pair == "9>9" ? 1 : 0;
            expectEquals (danteRoutings, 2, "before the channels, and again for channel 5");
        }

        beginTest ("\"Yes\" goes on: the check ends FAILED with the run's count, and the logs follow");
        {
            rig.resetSection();
            rig.connection.setDeviceType (2000);
            rig.router.setBrokenChannel (4, true);
            clickRun (rig);
            expect (answerFailureQuestion (*rig.harness, "Yes"), "the failure question shows and is answered \"Yes\"");
            expect (waitUntil ([&] { return rig.harness->getNumRunsFinished() == 1; }), "the run ends");

            const auto log = getHarnessLog (*rig.harness);
            // The summary must follow the error line directly. If the error is missing,
            // indexOfLine gives -1 and the index becomes 0, so the wrong line is compared and the
            // test fails.
            const int summary = indexOfLine (log, "ERROR!!! Expected Audio from channel 5 to channel 5 but found none!") + 1;
            expect (log[summary].startsWith ("Check FAILED.Took: ") && log[summary].endsWith (" s.Total Errors so far: 1"),
                    log[summary]);
            expectEquals (countLines (log, "Getting LOGs"), 1);
            expectEquals (log[log.size() - 1], juce::String ("!!!! FAILED !!!!"));
        }

        beginTest ("with \"Pause on Error\" off a failing channel only logs and counts; the run goes to its end");
        {
            rig.resetSection();
            rig.connection.setDeviceType (2000);
            rig.router.setBrokenChannel (4, true);
            // A second broken channel, number 31 in the log, proves that the check goes on
            // measuring after the first failure.
            rig.router.setBrokenChannel (30, true);
            rig.harness->getSettingValue (MainContentComponent::pauseOnErrorSetting) = false;
            clickRun (rig);
            expect (waitUntil ([&] { return rig.harness->getNumRunsFinished() == 1; }), "the run ends");

            const auto log = getHarnessLog (*rig.harness);
            expect (rig.harness->getFailureQuestion() == nullptr);
            expectEquals (countLinesStartingWith (log, "ERROR!!! Expected Audio from channel "), 2);
            expectEquals (rig.harness->getErrorCount(), 2);
            expectEquals (countLines (log, "Getting LOGs"), 1);
            expectEquals (log[log.size() - 1], juce::String ("!!!! FAILED !!!!"));
        }

        beginTest ("the summary line: the check's seconds and the run's total of errors");
        {
            rig.resetSection();
            rig.connection.setDeviceType (1000);
            rig.router.setBrokenChannel (4, true);
            // Written through the harness, which the run's thread reads at once; a value set
            // directly reaches it only when its listener is called on the message thread.
            rig.harness->writeSetting (MainContentComponent::pauseOnErrorSetting, false);
            rig.harness->takeTargetFromConnection();
            // With the clock frozen and moved on only by the settler's waits, the seconds in the
            // summary depend on the waits requested and not on the speed of the machine.
            ScopedFrozenClock frozen;
            rig.settler->advanceClock = true;

            expect (runOffMessageThread ([&]
            {
                rig.harness->checkDante();
                // The channel is repaired between the two checks because the ADAT check measures
                // channel 5 too and would otherwise fail as well.
                rig.router.setBrokenChannel (4, false);
                rig.harness->checkAdat();
            }));

            // ADAT: the silence check (65 routings 100 ms apart, 1 s, eight silent channels
            // each tried again 1.5 s later), then 1 s: 20.5 s.
            const auto log = getHarnessLog (*rig.harness);
            // 65 x 0.1 s + 1 s + 8 x 1.5 s + 1 s is 20.5 s, shown as whole seconds. The verdict
            // belongs to this check alone, while the error total still includes the one from the
            // Dante check, hence "passed" next to 1.
            expectEquals (log[log.size() - 1], juce::String ("Check passed.Took: 20 s.Total Errors so far: 1"));
            expect (indexOfLine (log, "ADAT Check") > indexOfLine (log, "Dante PreCheck"));
        }

        beginTest ("the ADAT check measures 32 channels at single rate and 16 at double rate");
        {
            for (const int mode : { 1, 2 })
            {
                rig.resetSection();
                rig.connection.setDeviceType (1000);
                // Nobody answers a failure question in this section, so pausing is off and a
                // broken channel is only logged and counted.
                rig.harness->writeSetting (MainContentComponent::pauseOnErrorSetting, false);
                rig.harness->writeSetting (MainContentComponent::sampleRateModeSetting, mode);
                rig.harness->takeTargetFromConnection();
                // Index 16 is channel 17, the first one beyond the 16 measured at double rate. The
                // same fault must therefore give an error in mode 1 and none in mode 2.
                rig.router.setBrokenChannel (16, true);

                expect (runOffMessageThread ([&] { rig.harness->checkAdat(); }));
                const auto log = getHarnessLog (*rig.harness);
                expectEquals (countLines (log, "ERROR!!! Expected Audio from channel 17 to channel 17 but found none!"),
                              mode == 1 ? 1 : 0);

                auto pairs = routingsReceived (*rig.unit);
                // Drops the 65 routings of the silence check that comes first. What remains are
                // the eight ADAT routings, which connect channels 1 to 4 with 9 to 12 in both
                // directions.
                pairs.removeRange (0, 65);
                expectEquals (pairs.joinIntoString (" "), juce::String ("1>9 9>1 2>10 10>2 3>11 11>3 4>12 12>4"));
                const auto adat = rig.unit->withAddress ("/VORNAgorvel/Hardware/ConnectSinkToSource");
                expect (adat.size() == 73 && adat.back().typeTags() == "iis", "without the override word");
                // The silence check measures every eighth channel twice, so those two bursts are
                // taken off first. At single rate, k = 16 has 4 bursts: 4 - 2 = 2, its measurement
                // and the repeat after the failure. At double rate it has 2 - 2 = 0, as it lies
                // beyond 32 / 2 = 16. Other channels within the limit are measured once.
                for (int k = 0; k < 32; ++k)
                    expectEquals (rig.device->getNumBursts (k) - (k % 8 == 0 ? 2 : 0), k < 32 / mode ? (k == 16 ? 2 : 1) : 0,
                                  "measurements on channel " + juce::String (k + 1));
            }
        }

        beginTest ("type 400 at double rate skips the iterations and still collects status and log");
        {
            rig.resetSection();
            rig.connection.setDeviceType (400);
            rig.harness->writeSetting (MainContentComponent::sampleRateModeSetting, 2);
            // runTests must report success here: skipping the iterations is not counted as a
            // failure.
            expect (runOffMessageThread ([&] { expect (rig.harness->runTests()); }));

            const auto log = getHarnessLog (*rig.harness);
            expectEquals (countLines (log, "VORNA:sulm does not support 96k. Skipping this."), 1);
            expectEquals (countLinesStartingWith (log, "Test #"), 0);
            expectEquals (countLines (log, "Getting LOGs"), 1);
            expectEquals (countLines (log, "<Status Unit=\"Fake\"/>"), 1);
            expectEquals (countLines (log, "line two"), 1);
            // The default preset is selected as part of an iteration, so with none run the unit
            // gets no select message at all.
            expectEquals (rig.unit->withAddress ("/VORNAgorvel/control/presetSelect").size(), (size_t) 0);
        }

        beginTest ("\"Iterations\" 0 runs only the log collection: the status XML and the inflated log text");
        {
            rig.resetSection();
            rig.connection.setDeviceType (1000);
            // The accented letters are two bytes each in UTF-8, which shows that the log is
            // decoded as UTF-8 and split at line ends. A hex escape runs on over any hex digits
            // after it, so the text following one must not begin with 0-9 or a-f.
            rig.unit->logText = juce::String::fromUTF8 ("first line of the unit\n\xc3\xa9t\xc3\xa9 second");
            clickRun (rig, beforeUnitSetUp, [&] { rig.harness->writeSetting (MainContentComponent::iterationsSetting, 0); });
            expect (waitUntil ([&] { return rig.harness->getNumRunsFinished() == 1; }), "the run ends");

            const auto log = getHarnessLog (*rig.harness);
            expectEquals (countLinesStartingWith (log, "Test #"), 0);
            expectEquals (countLinesStartingWith (log, "Check "), 0);
            // The status and the log lines must follow this heading without a gap. If it is
            // missing, the index is -1 and the comparisons below look at the wrong lines and fail.
            const int logs = indexOfLine (log, "Getting LOGs");
            expectEquals (log[logs + 1], juce::String ("<Status Unit=\"Fake\"/>"));
            expectEquals (log[logs + 2], juce::String ("first line of the unit"));
            expectEquals (log[logs + 3], juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9 second"));
            expectEquals (log[logs + 4], juce::String ("Great!"));

            // KeepMePosted carries true and the window's receive port.
            const auto keep = rig.unit->withAddress ("/VORNAgorvel/Hardware/KeepMePosted");
            // The T tag fills argument 0 without carrying data, so the port is argument 1. Only
            // the first two tags are compared; any later arguments are left open.
            expect (! keep.empty() && keep[0].typeTags().substr (0, 2) == "Ti"
                    && keep[0].getArguments()[1].intValue == rig.window.server.getPort());
        }

        beginTest ("log collection: a unit that never answers is asked again every fifth poll and given up after 60");
        {
            // Each case disturbs one of the two answers and leaves the other normal. An answer of
            // the wrong type has to end in the same error line as no answer.
            struct Case { FakeUnit::Answer status, log; int errors; const char* line; };
            const Case cases[] = { { FakeUnit::Answer::never, FakeUnit::Answer::normally, 1, "ERROR!!! The unit sent no status after 60 requests." },
                                   { FakeUnit::Answer::wrongType, FakeUnit::Answer::normally, 1, "ERROR!!! The unit sent no status after 60 requests." },
                                   { FakeUnit::Answer::normally, FakeUnit::Answer::never, 1, "ERROR!!! The unit sent no log file after 60 requests." },
                                   { FakeUnit::Answer::normally, FakeUnit::Answer::wrongType, 1, "ERROR!!! The unit sent no log file after 60 requests." } };

            for (const auto& c : cases)
            {
                rig.resetSection();
                rig.unit->statusAnswer = c.status;
                rig.unit->logAnswer = c.log;
                rig.harness->takeTargetFromConnection();
                expect (runOffMessageThread ([&] { rig.harness->collectLogs(); }), "the log collection ends");

                const auto log = getHarnessLog (*rig.harness);
                expectEquals (countLines (log, c.line), 1);
                expectEquals (rig.harness->getErrorCount(), c.errors);
                const auto asked = c.status != FakeUnit::Answer::normally ? "/VORNAgorvel/Hardware/StatusUpdate" : "/Vg/co/requestLogFile";
                // The request goes out once before polling and then on polls 1, 6, 11 and so on up
                // to 56, which makes 12 repeats within 60 polls. The number is checked only for a
                // unit that stays silent.
                if (c.status == FakeUnit::Answer::never || c.log == FakeUnit::Answer::never)
                    expectEquals (rig.connection.count (asked), 1 + 12, "the first request, then on the first poll and every fifth");
                // A missing status must not stop the log from being fetched: the log text is still
                // expected whenever the unit answers that request normally.
                expectEquals (countLines (log, "fake unit log"), c.log == FakeUnit::Answer::normally ? 1 : 0);
            }
        }

        beginTest ("log collection: a log that does not inflate, or inflates past 64 MiB, is refused with one ERROR line");
        {
            // The letter x is 0x78, which is a possible first byte of a zlib stream, but 0x7878 is
            // not a multiple of 31, so the header check rejects it.
            std::vector<char> notZlib (200, 'x');
            std::vector<char> truncated = compressText ("a log that is cut short, a log that is cut short");
            // Half of a proper stream keeps its valid header and runs out of data later, which is
            // a different way to reach the same error line.
            truncated.resize (truncated.size() / 2);
            std::vector<char> bomb;
            {
                // 65 MiB of zeros deflate to about 65 KB: more than one datagram, so it is put
                // into the reply store directly.
                juce::MemoryOutputStream zeros;
                zeros.writeRepeatedByte (0, (size_t) 65 * 1024 * 1024);
                // compressBound gives the largest size the output can have, so the buffer is made
                // that big first. compress2 then overwrites bound with the real length, and the
                // second resize cuts off the unused rest.
                auto bound = compressBound ((uLong) zeros.getDataSize());
                bomb.resize ((size_t) bound);
                compress2 (reinterpret_cast<Bytef*> (bomb.data()), &bound, static_cast<const Bytef*> (zeros.getData()),
                           (uLong) zeros.getDataSize(), 1);
                bomb.resize ((size_t) bound);
            }

            // The blobs are held by pointer, so the vectors above must outlive the cases and must
            // not be replaced while the loop runs.
            struct Case { const std::vector<char>* blob; bool overWire; const char* line; };
            const Case cases[] = { { &notZlib, true, "ERROR!!! The unit's log file could not be read: not a complete zlib stream" },
                                   { &truncated, true, "ERROR!!! The unit's log file could not be read: not a complete zlib stream" },
                                   { &bomb, false, "ERROR!!! The unit's log file could not be read: larger than 64 MiB" } };

            for (const auto& c : cases)
            {
                rig.resetSection();
                rig.harness->takeTargetFromConnection();
                if (c.overWire)
                {
                    rig.unit->logBlob = *c.blob;
                }
                else
                {
                    // The unit is kept silent so that its own log cannot take the place of the one
                    // stored here. The reply is handed over before collectLogs starts, so this
                    // case relies on collectLogs accepting an answer that is already there.
                    rig.unit->logAnswer = FakeUnit::Answer::never;
                    oscpkt::Message m ("/VORNAapp/control/LogFile");
                    m.pushStr ("/log").pushInt32 (3).pushBlob (c.blob->data(), c.blob->size()).pushStr ("unit");
                    rig.harness->handleOSC ("127.0.0.1:9110", m, OscAddress ("/VORNAapp/control/LogFile"), false);
                }

                expect (runOffMessageThread ([&] { rig.harness->collectLogs(); }), "the log collection ends");
                const auto log = getHarnessLog (*rig.harness);
                expectEquals (countLines (log, c.line), 1, log.joinIntoString ("\n"));
                expectEquals (rig.harness->getErrorCount(), 1);
                expectEquals (countLinesStartingWith (log, "ERROR"), 1);
            }
        }

        beginTest ("secondary devices: every unit in turn, each routed by the others, all at 127.0.0.x (python3-liblo)");
        {
            rig.resetSection();
            // The password is set through a static call and not through the rig, so it is cleared
            // by hand once the listeners have finished. If it stayed set, it could affect tests
            // that expect routings without the override word.
            MaintenancePassword::set ("factory-word");
            // Unit A is the fake unit at the local address and does answer. B and C are the Python
            // listeners, which only record, so their log collection runs until it gives up.
            rig.connection.addSecondaryDevice ("Unit A", "A", juce::IPAddress::local(), 9110, 1000);
            rig.connection.addSecondaryDevice ("Unit B", "B", juce::IPAddress ("127.0.0.2"), 9512, 1000);
            rig.connection.addSecondaryDevice ("Unit C", "C", juce::IPAddress ("127.0.0.3"), 9513, 1000);

            // The listeners' own bound (s) is for a run that never sends the end markers.
            PythonListeners listeners ({ "127.0.0.2:9512", "127.0.0.3:9513" }, 2, 300);
            // Datagrams sent to a port that nobody listens on are lost, so both listeners have to
            // be up before the run is started.
            expect (listeners.isReady(), "the python3 listeners at 127.0.0.2 and 127.0.0.3 are ready");

            clickRun (rig, beforeUnitSetUp, [&] { rig.harness->writeSetting (MainContentComponent::iterationsSetting, 0); });
            expect (waitUntil ([&] { return rig.harness->getNumRunsFinished() == 1; }, 2 * generousWaitMs), "the run ends");
            for (auto* address : { "127.0.0.2", "127.0.0.3" })
                rig.connection.sendMessage (juce::IPAddress (address), address[8] == '2' ? 9512 : 9513, makeEndMarker(), true, false, 0, false);

            const auto received = listeners.finish();
            MaintenancePassword::clear();

            const auto log = getHarnessLog (*rig.harness);
            for (int u = 1; u <= 3; ++u)
                expectEquals (countLines (log, "Testing Unit #" + juce::String (u) + " of 3."), 1);
            expectEquals (countLines (log, "ERROR!!! The unit sent no status after 60 requests."), 2, "B and C do not answer");

            for (auto* at : { "127.0.0.2:9512", "127.0.0.3:9513" })
            {
                juce::StringArray pairs, withoutWord;
                for (auto& m : PythonListeners::withPath (received, "/VORNAgorvel/Hardware/ConnectSinkToSource", at))
                {
                    // A message without an argument list is treated as having none. Reading past
                    // the end of a juce::Array yields an empty var, so such a message shows up as
                    // the pair ">" and is also listed as lacking the word.
                    const auto args = m["args"].getArray() != nullptr ? *m["args"].getArray() : juce::Array<juce::var>();
                    pairs.add (args[0].toString() + ">" + args[1].toString());
                    // With the override word a routing has four arguments, the word being the
                    // third; without it there are only three.
                    if (! (args.size() == 4 && args[2].toString() == "factory-word"))
                        withoutWord.add (juce::JSON::toString (m, true));
                }
                expect (withoutWord.isEmpty(), juce::String (at) + ": routings without the override word: "
                                                   + withoutWord.joinIntoString ("; "));
                // With three units, B is one of the others while A and C are tested, and C while A
                // and B are. Each therefore gets the eight routings twice, and none during its own
                // turn, as no iterations run.
                expectEquals (pairs.joinIntoString (" "),
                              juce::String ("9>9 10>10 11>11 12>12 13>13 14>14 15>15 16>16 9>9 10>10 11>11 12>12 13>13 14>14 15>15 16>16"),
                              at);
                expect (PythonListeners::withPath (received, "/VORNAgorvel/Hardware/StatusUpdate", at).size() > 0);
            }

            // Looks at every message the connection sent, whatever its purpose, so a stray one to
            // an address outside the loopback range is noticed too.
            int sentOutside = 0;
            for (auto& s : rig.connection.getSent())
                sentOutside += (s.target.address[0] == 127) ? 0 : 1;
            expectEquals (sentOutside, 0, "everything went to 127.0.0.x");
        }
    }
};

static MainContentComponentRunTests mainContentComponentRunTests;
