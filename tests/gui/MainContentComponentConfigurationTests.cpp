/*
 * Runs the production test's DSP configuration check, level preparation, self tests and loopback
 * routing, and judges them by the messages that reach the unit, the harness log and the settler's
 * waits. Most sections use one shared rig with a fake unit and begin by resetting it. One section
 * instead sends the levels to a real engine and reads them back from its user list; it gives up
 * the fake unit for that, so a new one must be set up before the next section. Checks run off the
 * message thread, and their results are read after they have ended.
 */
#include "FactoryTestSupport.h"
#include "TestWorkers.h"
#include "devices/VORNAdeviceConfigVORNAdemoMode.h"
#include "model/RscUserList.h"

#include <cmath>

namespace
{
    int countReceived (const ReceivedMessages& unit, const juce::String& address)
    {
        return (int) unit.withAddress (address).size();
    }

    // The highest user number the unit was asked to prepare ("/Vg/ui/N/mode").
    juce::Array<int> preparedUsers (const ReceivedMessages& unit, int upTo = 64)
    {
        // Collects each number from 1 to upTo whose mode message arrived at least once. The result
        // is in rising order, so it can be compared directly with an expected list, and a gap or a
        // user too many shows up.
        juce::Array<int> users;
        for (int t = 1; t <= upTo; ++t)
            if (countReceived (unit, "/Vg/ui/" + juce::String (t) + "/mode") > 0)
                users.add (t);
        return users;
    }

    void switchOff (MainContentComponent& harness, std::initializer_list<int> checks)
    {
        for (int i : checks)
            harness.setCheckEnabled (i, false);
    }
}

class MainContentComponentConfigurationTests : public juce::UnitTest
{
public:
    MainContentComponentConfigurationTests() : juce::UnitTest ("Production test configuration check", "gui") {}

    void runTest() override
    {
        // One window and unit for the sections that need nothing else; each starts afresh.
        HarnessRig rig (*this);
        rig.useFakeUnit();

        beginTest ("type 2000 with EQ off: one configuration, 16 users, no configuration command, restart or routing");
        {
            rig.resetSection();
            rig.harness->writeSetting (MainContentComponent::deviceTypeSetting, 2000);
            rig.harness->writeSetting (MainContentComponent::eqModeSetting, false);
            switchOff (*rig.harness, { 2, 5 });
            rig.harness->takeTargetFromConnection();

            // Has to exist before the check runs, since it collects the application log, which is
            // separate from the harness log.
            LogCapture appLog;
            expect (runOffMessageThread ([&] { rig.harness->checkDsp(); }));

            const auto log = getHarnessLog (*rig.harness);
            expectEquals (log[1], juce::String ("DSP Check"));
            expectEquals (log[2], juce::String ("Checking configuration 64 inputs and 16 outputs @ 1x with EQs OFF"));
            expect (log[3].startsWith ("Check passed.Took: ") && log[3].endsWith (" s.Total Errors so far: 0"), log[3]);
            expectEquals (log.size(), 4);

            // This configuration needs nothing changed on the unit, so a single message to one of
            // these addresses is already a failure.
            for (auto* address : { "/VORNAgorvel/Hardware/SetEQMode", "/VORNAgorvel/Hardware/SetSRMode",
                                   "/VORNAgorvel/Hardware/SetNumberOfInputsAndOutputs", "/VORNAgorvel/Hardware/Restart",
                                   "/VORNAgorvel/Hardware/ConnectSinkToSource" })
                expectEquals (countReceived (*rig.unit, address), 0, address);

            // The interface card's model answers sample-rate mode 0, which reads as 1.
            expectEquals (rig.harness->readSetting (MainContentComponent::sampleRateModeSetting).toString(), juce::String ("0"));
            expectEquals (rig.harness->getSampleRateMode(), 1);
            expectEquals (appLog.countContaining ("We had 0 OSC errors!"), 1);
            expect (! log.contains ("We had 0 OSC errors!"), "in the application log only");
        }

        beginTest ("EQ on: every user count 1 to 16 first with EQs OFF, then ON; only ON prepares levels");
        {
            rig.resetSection();
            rig.harness->writeSetting (MainContentComponent::deviceTypeSetting, 1000);
            rig.harness->writeSetting (MainContentComponent::eqModeSetting, true);
            switchOff (*rig.harness, { 2, 5 });
            rig.harness->takeTargetFromConnection();
            expect (runOffMessageThread ([&] { rig.harness->checkDsp(); }, 300000));

            const auto log = getHarnessLog (*rig.harness);
            juce::StringArray configurations, afterOn;
            for (int i = 0; i < log.size(); ++i)
            {
                // Shortens each heading to its rate, EQ state and user count: "... inputs and 3
                // outputs @ 1x with EQs ON" becomes "1x with EQs ON:3". The number of inputs drops
                // out of the comparison.
                if (log[i].startsWith ("Checking configuration "))
                    configurations.add (log[i].fromFirstOccurrenceOf (" outputs @ ", false, false) + ":"
                                        + log[i].fromFirstOccurrenceOf (" inputs and ", false, false).upToFirstOccurrenceOf (" ", false, false));
                // Keeps the two lines that follow an ON heading. Reading past the end of a
                // StringArray yields an empty string, so a log that stops early fails the
                // comparison instead of crashing.
                if (log[i].endsWith ("with EQs ON"))
                    afterOn.add (log[i + 1] + "|" + log[i + 2]);
            }

            juce::StringArray expected;
            // The user count is the outer loop and the EQ state the inner one: OFF:1, ON:1, OFF:2
            // and so on, 32 entries. Joining them checks the order as well as the content.
            for (int u = 1; u <= 16; ++u)
                for (auto* eq : { "OFF", "ON" })
                    expected.add (juce::String ("1x with EQs ") + eq + ":" + juce::String (u));
            expectEquals (configurations.joinIntoString (" "), expected.joinIntoString (" "));

            expectEquals (afterOn.size(), 16);
            for (auto& pair : afterOn)
                expectEquals (pair, juce::String ("Preparing with Level 1|Knackser Measurement deactivated."));
            // Sixteen in the whole log, all accounted for by the ON runs above, so the OFF runs
            // prepare no levels.
            expectEquals (countLines (log, "Preparing with Level 1"), 16);

            // One restart for each of the 32 configurations, 16 user counts times two EQ states.
            expectEquals (countReceived (*rig.unit, "/VORNAgorvel/Hardware/Restart"), 32);
            const auto counts = rig.unit->withAddress ("/VORNAgorvel/Hardware/SetNumberOfInputsAndOutputs");
            // The size is tested first because back() must not be called on an empty list. The
            // last configuration is the one with 16 outputs.
            expect (counts.size() == 32 && counts.back().getArguments()[1].intValue == 16);
            const auto eqModes = rig.unit->withAddress ("/VORNAgorvel/Hardware/SetEQMode");
            // OSC carries a boolean in the type tag itself, F or T, with no argument data behind
            // it. The first two messages therefore show OFF before ON.
            expect (eqModes.size() == 32 && eqModes[0].typeTags()[0] == 'F' && eqModes[1].typeTags()[0] == 'T');
            const auto restarts = rig.unit->withAddress ("/VORNAgorvel/Hardware/Restart");
            expect (! restarts.empty() && restarts[0].getArguments()[0].text.empty(), "a restart without reboot");
            // The helper looks at numbers up to 64, so a user prepared beyond the sixteenth would
            // raise this count.
            expectEquals (preparedUsers (*rig.unit).size(), 16);
        }

        beginTest ("at double rate 20 users asked: \"I can only check 16 users @96k right now!\", 16 configured and prepared");
        {
            rig.resetSection();
            // A model without a configuration object keeps what it is asked for.
            rig.harness->writeSetting (MainContentComponent::deviceTypeSetting, 7777);
            rig.harness->writeSetting (MainContentComponent::sampleRateModeSetting, 2);
            switchOff (*rig.harness, { 2, 5 });
            rig.harness->takeTargetFromConnection();

            int errors = -1;
            // Asks for 20 users, more than double rate allows. The reduction to 16 is not an
            // error, so the result must still be 0.
            expect (runOffMessageThread ([&] { errors = rig.harness->checkConfiguration (20, MainContentComponent::getDspChannelList(), 20, true); }));
            expectEquals (errors, 0);

            const auto log = getHarnessLog (*rig.harness);
            // The heading is written with the 20 outputs asked for; the limit shows up in the next
            // line and in the 16 sent to the unit.
            expectEquals (log[1], juce::String ("Checking configuration 1 inputs and 20 outputs @ 2x with EQs ON"));
            expectEquals (log[2], juce::String ("I can only check 16 users @96k right now!"));
            const auto counts = rig.unit->withAddress ("/VORNAgorvel/Hardware/SetNumberOfInputsAndOutputs");
            expect (counts.size() == 1 && counts[0].getArguments()[0].intValue == 1 && counts[0].getArguments()[1].intValue == 16);
            const auto modes = rig.unit->withAddress ("/VORNAgorvel/Hardware/SetSRMode");
            expect (modes.size() == 1 && modes[0].getArguments()[0].intValue == 2);

            juce::Array<int> expected;
            for (int t = 1; t <= 16; ++t)
                expected.add (t);
            // The list is searched up to user 64, so equality also rules out users 17 to 20.
            expect (preparedUsers (*rig.unit) == expected, "users 1 to 16 prepared");
            // The heading announced 1 input, so user 1 gets a gain for channel 1 and none for
            // channel 2.
            expectEquals (countReceived (*rig.unit, "/Vg/ui/1/ch/1/gaindB"), 1, "one input channel per user");
            expectEquals (countReceived (*rig.unit, "/Vg/ui/1/ch/2/gaindB"), 0);
        }

        beginTest ("a step's configuration of the chosen model leaves the process-wide configuration as it was");
        {
            rig.resetSection();
            VORNAdeviceConfigVORNAdemoMode applications;
            // The process-wide pointer refers to a local object, so it has to be cleared again
            // before this section ends.
            setGlobalDeviceConfig (&applications);
            rig.harness->writeSetting (MainContentComponent::deviceTypeSetting, 2000);
            switchOff (*rig.harness, { 2, 5 });
            rig.harness->takeTargetFromConnection();

            // Readers on other threads (the engine, its hardware layer) never meet the step's.
            std::atomic<int> foreignSeen { 0 }, looks { 0 };
            {
                // Compares the process-wide pointer from another thread while the steps run, which
                // would catch a short swap that is undone before they return. The counters are
                // atomic because this thread reads them too. The watcher exists only inside the
                // block, so it is gone before the pointer is cleared, which it would count as
                // foreign.
                TestWorkers watcher (1, [&]
                {
                    if (getGlobalDeviceConfig() != &applications)
                        ++foreignSeen;
                    ++looks;
                    std::this_thread::yield();
                });

                expect (runOffMessageThread ([&]
                {
                    rig.harness->checkConfiguration (16, MainContentComponent::getDspChannelList(), 2, true);
                    rig.harness->prepareLevels (2, MainContentComponent::getDspChannelList(), 1, 1.0f, false);
                }));
                // No foreign configuration seen means something only if the watcher looked at
                // least once.
                expect (waitUntil ([&] { return looks.load() > 0; }));
            }
            expectEquals (foreignSeen.load(), 0, "the step's configuration was never the process-wide one");
            expect (getGlobalDeviceConfig() == &applications);
            setGlobalDeviceConfig (nullptr);
        }

        beginTest ("the prepared users arrive at the engine: user t at -t dB, channel i + 1 a further i/10 dB down");
        {
            // The engine takes the unit's port while the fake unit is away.
            rig.unit.reset();
            HarnessRig engineRig (*this);
            engineRig.useEngine (4, 16);
            engineRig.harness->writeSetting (MainContentComponent::deviceTypeSetting, 2000);
            engineRig.harness->takeTargetFromConnection();
            auto& users = engineRig.engine->getUserList();

            // Spoil the state first, so that every value the engine ends with was sent.
            for (int t = 1; t <= 3; ++t)
            {
                // A missing user is recorded as a failure and then skipped, so the test goes on
                // instead of following a null pointer.
                auto* user = users.getUserForMix (t, false, {});
                expect (user != nullptr);
                if (user == nullptr)
                    continue;
                user->setOutputLevel (0.5f);
                for (int c = 0; c < user->getChannelSettingsList().size(); ++c)
                {
                    auto* channel = user->getChannelSettingsList().getChannel (c);
                    // As a linear gain 0.25 is about -12 dB, well away from the 0 to -1.5 dB
                    // expected later. The mute, solo and visible flags are likewise set to the
                    // opposite of what is expected.
                    channel->setChannelGain (0.25f);
                    channel->setMuteFlag (true);
                    channel->setSoloFlag (true);
                    channel->setVisible (false);
                }
            }

            expect (runOffMessageThread ([&]
            {
                // The levels travel to the engine as messages, so a further wait of 1000 ms lies
                // between sending them and reading the user list below.
                engineRig.harness->prepareLevels (3, MainContentComponent::getDspChannelList(), 3, 1.0f, false);
                (*engineRig.settler) (1000);
            }));

            const auto log = getHarnessLog (*engineRig.harness);
            expectEquals (log[1], juce::String ("Preparing with Level 1"));

            for (int t = 1; t <= 3; ++t)
            {
                auto* user = users.getUserForMix (t, false, {});
                if (user == nullptr)
                    continue;

                expectWithinAbsoluteError (user->getOutputLevelDb(), (float) -t, 0.01f, "user " + juce::String (t));
                // The index counts from 0 and channel numbers from 1, so the lookup adds one.
                for (int i = 0; i < 16; ++i)
                {
                    auto* channel = user->getChannelSettingsList().getChannelByNumber (i + 1);
                    expect (channel != nullptr);
                    if (channel == nullptr)
                        continue;

                    // The engine holds a linear gain, hence the conversion to dB. Channel 16 has i
                    // = 15 and must read -1.5 dB, a gain of about 0.841.
                    expectWithinAbsoluteError (20.0f * std::log10 (channel->getChannelGain()), -(float) i / 10.0f, 0.01f,
                                               "user " + juce::String (t) + " channel " + juce::String (i + 1));
                    expect (channel->isVisible() && ! channel->isMuted() && ! channel->isSolo());
                }
            }

            // Had user 4 been prepared, it would stand at -4 dB and the sum would be near 0. A
            // distance of more than 0.5 dB shows that its level was left alone.
            auto* untouched = users.getUserForMix (4, false, {});
            expect (untouched != nullptr && std::abs (untouched->getOutputLevelDb() + 4.0f) > 0.5f, "only the users asked for");
        }

        // The fake unit was given up for the engine section, whose own rig ended with its scope.
        // The sections below read rig.unit again.
        rig.useFakeUnit();

        beginTest ("the unit's self tests: noise on the first output while the unit tests, then the remote and snapshot runs");
        {
            rig.resetSection();
            rig.harness->takeTargetFromConnection();
            // Both start at the opposite of the expected value, so a wait that never happens makes
            // the test fail.
            bool noiseDuringSelfTest = false, noiseDuringSnapshots = true;
            // The length of a wait tells which of the unit's tests is running, so the hook can
            // sample the noise in the middle of that step. After the run it would be too late to
            // see it.
            rig.settler->onWait = [&] (int ms)
            {
                if (ms == MainContentComponent::selfTestWaitMs)
                    noiseDuringSelfTest = rig.harness->getTester().isNoiseOutput();
                if (ms == MainContentComponent::snapshotsTestWaitMs)
                    noiseDuringSnapshots = rig.harness->getTester().isNoiseOutput();
            };

            expect (runOffMessageThread ([&] { rig.harness->runSelfTestsOnDevice(); }));
            // Noise is on during the self test, off by the time the snapshots run, and still off
            // at the end.
            expect (noiseDuringSelfTest && ! noiseDuringSnapshots && ! rig.harness->getTester().isNoiseOutput());

            const auto selfTests = rig.unit->withAddress ("/VORNAgorvel/Hardware/SelfTest");
            // The T is a true flag sent as a bare type tag; the other five tags stand for four
            // integers and a string.
            expect (selfTests.size() == 1 && selfTests[0].typeTags() == "iiTiis");
            expectEquals (countReceived (*rig.unit, "/Vg/co/remoteDevicesTestRun"), 1);
            expectEquals (countReceived (*rig.unit, "/Vg/co/snapshotsTestRun"), 1);

            const auto waits = rig.settler->getWaits();
            // The whole list is compared, so an extra wait or a swapped order fails. Each of the
            // two long waits has a 1000 ms wait ahead of it.
            expect (waits == juce::Array<int> ({ 1000, MainContentComponent::selfTestWaitMs, 1000,
                                                 MainContentComponent::snapshotsTestWaitMs }),
                    "the waits in order");
        }

        beginTest ("the DSP loop-back routing: the silence check, then eight pairs 100 ms apart");
        {
            rig.resetSection();
            rig.harness->takeTargetFromConnection();
            expect (runOffMessageThread ([&] { rig.harness->routeDspLoopback(); }));

            juce::StringArray pairs;
            // Source 0 marks the disconnections of the silence check that comes first; what is
            // left are the loopback connections.
            for (auto& m : rig.unit->withAddress ("/VORNAgorvel/Hardware/ConnectSinkToSource"))
                if (m.getArguments()[1].intValue != 0)
                    pairs.add (juce::String (m.getArguments()[0].intValue) + ">" + juce::String (m.getArguments()[1].intValue));
            // Each pair is connected in both directions, 5>9 and then 9>5, so eight pairs make 16
            // messages. Ports 5 to 8 meet 9 to 12, and ports 19 to 22 meet 13 to 16.
            expectEquals (pairs.joinIntoString (" "),
                          juce::String ("5>9 9>5 6>10 10>6 7>11 11>7 8>12 12>8 19>13 13>19 20>14 14>20 21>15 15>21 22>16 16>22"));
            // The silence check accounts for 65 of these waits, one per sink. Eight pairs have
            // seven gaps between them, which makes 72.
            expectEquals (rig.settler->count (100), 65 + 7);

            // The fake unit's DSP passes its inputs through: the first 32 channels come back.
            expect (rig.harness->getTester().measureChannel (3, 3, false, 0.0f, 2.0f, false),
                    "latency " + juce::String (rig.harness->getTester().getLatency()) + " route " + juce::String (rig.device->getRoute (3))
                    + " finished " + juce::String ((int) rig.harness->getTester().didLastMeasurementFinish()));
        }
    }
};

// Constructing this object enters the class in JUCE's global test list.
static MainContentComponentConfigurationTests mainContentComponentConfigurationTests;
