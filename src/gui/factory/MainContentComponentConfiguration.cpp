/*
 * Takes the unit under test through its DSP configurations and reports whether errors came back.
 * checkDsp chooses the user counts and hands each to checkConfiguration, which works out the
 * figures on a private TemporaryConfig, sends them and restarts the unit (types 400 and 2000 keep
 * their setup), then runs the MADI check, level preparation, loopback routing and self tests as
 * the type and settings allow. The steps depend on their order and on the pauses between them, all
 * on the calling thread. Tester, connection, settings and error count are shared with the other
 * checks, and a stop is noticed between steps.
 */
#include "FactoryTestTexts.h"
#include "MainContentComponent.h"
#include "client/OscMsgSenderAdvanced.h"
#include "devices/DeviceConfigFactory.h"
#include "devices/VORNAdeviceConfig.h"
#include "messaging/ControlMessages.h"
#include "messaging/HardwareMessages.h"
#include "messaging/UserChannelMessages.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

#include <cmath>

namespace
{
    constexpr int doubleRateUserLimit = 16;
    constexpr int levelMessageLimit = 10000;
    constexpr int queueWaitLimitMs = 60000;
}

// A configuration of the chosen model for the time of one step, the harness's alone: never
// published, so the application's own (and its in-process engine's, read on other threads)
// stays the process-wide one throughout the test.
struct MainContentComponent::TemporaryConfig
{
    explicit TemporaryConfig (int deviceType) : config (createPrivateDeviceConfig (deviceType)) {}

    VORNAdeviceConfig* get() const noexcept { return config.get(); }

    std::unique_ptr<VORNAdeviceConfig> config;
};

juce::Array<int> MainContentComponent::getDspChannelList()
{
    return { 1, 2, 3, 4, 5, 6, 7, 8 };
}

//==============================================================================
void MainContentComponent::checkDsp()
{
    const int type = getDeviceType();

    // Types 400 and 2000 skip the silence check here; for the others a failed one adds a single
    // error, however many channels brought audio back.
    if (type != 400 && type != 2000 && ! checkNoAudio (false))
        ++errorCount;

    // A stopped silence check can answer true without having measured anything, so its answer
    // alone does not tell whether to go on.
    if (shouldStop())
        return;

    const auto startedAt = VornaTime::getMillisecondCounter();
    bool passed = true;
    appendLog (FactoryTestTexts::dspCheck);

    // Types 400 and 2000 are checked at one user count each, the others at 1 to 16. With EQ mode
    // on, those 16 counts make 32 configurations, each with its own restart.
    juce::Array<int> userCounts;
    if (type == 400)
        userCounts.add (5);
    else if (type == 2000)
        userCounts.add (16);
    else
        for (int u = 1; u <= 16; ++u)
            userCounts.add (u);

    const auto channels = getDspChannelList();

    for (const int users : userCounts)
    {
        // Pass 0 runs without EQs, pass 1 with them. The setting is read again before each pass,
        // so switching it during a run affects the passes still to come.
        for (int e = 0; e <= (isEqMode() ? 1 : 0) && ! shouldStop(); ++e)
        {
            const int errors = checkConfiguration (users, channels, users, e != 0);
            // A stop makes checkConfiguration return early with 0 or a partial count, so that
            // number is dropped and no summary is written.
            if (shouldStop())
                return;

            if (errors != 0)
            {
                passed = false;
                if (isPauseOnError() && ! askToGoOn())
                    return;
            }

            errorCount += errors;
        }
    }

    if (! shouldStop())
        appendSummary (passed, startedAt, errorCount.load());
}

int MainContentComponent::checkConfiguration (int users, const juce::Array<int>& channelList, int usersToPrepare,
                                              bool withEq)
{
    if (connection == nullptr || shouldStop())
        return 0;

    connection->switchUser (1, true);

    int result = 0;
    const int type = getDeviceType();
    {
        const TemporaryConfig temporary (type);
        int inputs = 1;

        // Without a configuration the step goes on with one input and the values the caller asked
        // for.
        if (auto* config = temporary.get())
        {
            // The configuration's setters answer with the value to use, which may differ from the
            // one asked for. The rate mode goes back into the settings, so the read of mode below
            // and later checks see it too.
            writeSetting (sampleRateModeSetting, config->setSRMode (getSampleRateMode()));
            withEq = config->setEQenabled (withEq);
            users = config->setNumberOfUsers (users);
            inputs = config->getTotalNumberOfInputs();
        }

        const int mode = getSampleRateMode();
        appendLog (FactoryTestTexts::checkingConfiguration + juce::String (inputs) + FactoryTestTexts::inputsAnd + juce::String (users) + FactoryTestTexts::outputsAt
                   + juce::String (mode) + FactoryTestTexts::withEqs + (withEq ? FactoryTestTexts::on : FactoryTestTexts::off));

        if (mode > 1)
        {
            if (users > doubleRateUserLimit)
                appendLog (FactoryTestTexts::only16Users);

            users = juce::jmin (users, doubleRateUserLimit);
        }

        // The three settings go out before the restart, with a settling pause between, and nothing
        // more is sent until the restart wait (30 s by default) is over.
        if (type != 400 && type != 2000)
        {
            sendToTarget (makeSetEQModeMessage (withEq));
            sendToTarget (makeSetSRModeMessage (mode));
            sendToTarget (makeSetNumberOfInputsAndOutputsMessage (inputs, users));
            pause (settleTime.load());
            sendToTarget (makeRestartMessage (false, {}));
            pause (restartWait.load());
        }

        connection->switchUser (1, true);
        pause (settleTime.load());

        // The returned error count comes from the MADI check alone; with that check switched off
        // the result stays 0.
        if (isCheckEnabled (2) && ! shouldStop())
            result = checkMadi (false);

        pause (settleTime.load());
        pause (settleTime.load());

        if (withEq && ! shouldStop())
        {
            prepareLevels (users, channelList, usersToPrepare, 1.0f, withEq);
            appendLog (FactoryTestTexts::knackserOff);
        }

        if (type != 2000 && ! shouldStop())
            routeDspLoopback();

        if (isCheckEnabled (5) && ! shouldStop())
            runSelfTestsOnDevice();

        if (! shouldStop())
            VornaLog::write (juce::String (FactoryTestTexts::weHad) + "0" + FactoryTestTexts::oscErrors);
    }

    return result;
}

void MainContentComponent::prepareLevels (int users, const juce::Array<int>& channelList, int usersToPrepare,
                                          float level, bool withEq)
{
    if (connection == nullptr || shouldStop())
        return;

    appendLog (FactoryTestTexts::preparingWithLevel + juce::String (level));

    const TemporaryConfig temporary (getDeviceType());
    int mixes = users;
    int channels = 1;

    if (auto* config = temporary.get())
    {
        writeSetting (sampleRateModeSetting, config->setSRMode (getSampleRateMode()));
        config->setEQenabled (withEq);
        mixes = config->setNumberOfUsers (users);
        channels = config->getTotalNumberOfInputs();
    }

    // A usersToPrepare of 0 or less means every mix the configuration reports.
    int count = usersToPrepare > 0 ? usersToPrepare : mixes;

    // At double rate a unit offers at most 16 mixes, whatever was asked for.
    if (getSampleRateMode() > 1)
    {
        mixes = juce::jmin (mixes, doubleRateUserLimit);
        count = juce::jmin (count, doubleRateUserLimit);
    }

    // Converts linear gain to decibels with a floor of -100: 1.0 gives 0 dB, 0.1 gives -20 dB.
    // Zero and negative levels are caught first because they have no usable logarithm.
    const float levelDb = level > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (level)) : -100.0f;

    juce::IPAddress address;
    {
        // The address is copied under its lock, so the lock is not held through the long sending
        // loop below; the port is atomic and is read for each message.
        const juce::ScopedLock sl (targetLock);
        address = targetAddress;
    }

    for (int t = 1; t <= count && ! shouldStop(); ++t)
    {
        std::vector<oscpkt::Message> messages;
        messages.push_back (makeUserModeMessage (t, 1));
        // The master gain falls by 1 dB per mix, so mix 3 is set to -3 dB.
        messages.push_back (makeUserGaindBMessage (t, (float) -t));

        for (int i = 0; i < channels; ++i)
        {
            // The list names positions within each block of eight inputs: an entry of 1 selects
            // inputs 1, 9, 17 and so on.
            if (! channelList.contains (i % 8 + 1))
                continue;

            // Each input sits 0.1 dB below the one before: at level 1.0, input 1 gets 0 dB and
            // input 16 gets -1.5 dB.
            messages.push_back (makeChannelGaindBMessage (t, i + 1, levelDb - (float) i / 10.0f));
            messages.push_back (makeChannelVisibleMessage (t, i + 1, true));
            messages.push_back (makeChannelSoloMessage (t, i + 1, false));
            messages.push_back (makeChannelMuteMessage (t, i + 1, false));
            messages.push_back (makeChannelModeMessage (t, i + 1, 1, false));
        }

        for (auto& message : messages)
            connection->sendAndDestroy (address, targetPort.load(), std::move (message), false, false, levelMessageLimit);

        // Lets this mix's messages leave the queue before the pause starts, so the pause is time
        // for the unit and not for sending.
        waitForSentQueue();
        pause (presetWait.load());
    }

    pause (settleTime.load());
}

void MainContentComponent::waitForSentQueue()
{
    // The loop's work is in its condition: pause (1) is both the wait and the way out when the run
    // is to end.
    for (int waited = 0; connection != nullptr && connection->getNumQueued() > 0 && waited < queueWaitLimitMs && pause (1);
         ++waited)
    {
    }
}

void MainContentComponent::routeDspLoopback()
{
    // Called for its side effect, putting sinks 0 to 64 on source 0, which clears earlier
    // routings; its answer is not counted.
    checkNoAudio (false);

    // Each entry is {sink, source} and its mirror: sink 5 takes source 9 while sink 9 takes source
    // 5, which closes the loop in both directions.
    const std::pair<int, int> pairs[][2] = { { { 5, 9 }, { 9, 5 } },     { { 6, 10 }, { 10, 6 } },
                                             { { 7, 11 }, { 11, 7 } },   { { 8, 12 }, { 12, 8 } },
                                             { { 19, 13 }, { 13, 19 } }, { { 20, 14 }, { 14, 20 } },
                                             { { 21, 15 }, { 15, 21 } }, { { 22, 16 }, { 16, 22 } } };
    const int numPairs = (int) std::size (pairs);

    for (int p = 0; p < numPairs && ! shouldStop(); ++p)
    {
        for (const auto& [sink, source] : pairs[p])
            sendToTarget (makeConnectSinkToSourceMessage (sink, source, true));

        // No pause after the last pair, since the settling pause follows.
        if (p < numPairs - 1)
            pause (messagePause.load());
    }

    pause (settleTime.load());
}

void MainContentComponent::runSelfTestsOnDevice()
{
    tester.setNoiseOutput (true);
    pause (settleTime.load());

    sendToTarget (makeHardwareSelfTestMessage());
    pause (selfTestWaitMs);
    // Switched off before the stop test, so an interrupted self test does not leave the noise
    // running into later measurements.
    tester.setNoiseOutput (false);

    if (shouldStop())
        return;

    sendToTarget (makeAddressMessage (FactoryTestTexts::remoteDevicesTestRun));
    pause (1000);
    sendToTarget (makeAddressMessage (FactoryTestTexts::snapshotsTestRun));
    pause (snapshotsTestWaitMs);
}
