#include "FactoryTestTexts.h"
#include "MainContentComponent.h"
#include "messaging/HardwareMessages.h"
#include "messaging/VornaTime.h"

namespace
{
    constexpr int lastSilencedSink = 64;
    constexpr int silenceProbeStep = 8;
    constexpr int madiChannels = 32;

    juce::String channelPair (const char* prefix, int channel, const char* suffix)
    {
        return prefix + juce::String (channel) + FactoryTestTexts::toChannel + juce::String (channel) + suffix;
    }
}

//==============================================================================
// The silence check: every sink disconnected, then no channel may bring audio back.
bool MainContentComponent::checkNoAudio (bool isRetryPass)
{
    for (int sink = 0; sink <= lastSilencedSink && ! shouldStop(); ++sink)
    {
        sendToTarget (makeConnectSinkToSourceMessage (sink, 0, true));
        pause (messagePause.load());
    }

    pause (settleTime.load());

    for (int k = 0; k < 64 / getSampleRateMode() && ! shouldStop(); k += silenceProbeStep)
    {
        if (! measure (k, k, false, 0.0f, 2.0f))
            continue;

        appendLog (channelPair (FactoryTestTexts::unexpectedAudio, k + 1, FactoryTestTexts::foundSome) + (isRetryPass ? "" : FactoryTestTexts::willRetry));

        if (isRetryPass || ! checkNoAudio (true))
            return false;
    }

    return true;
}

//==============================================================================
// The MADI check: the MADI paths looped through the network card, 32 channels, twice at
// single rate with the second routing set. A silent channel on the first pass runs the
// whole check again as a retry pass; only the retry pass counts errors.
int MainContentComponent::checkMadi (bool isRetryPass)
{
    const auto startedAt = VornaTime::getMillisecondCounter();
    appendLog (FactoryTestTexts::madiCheck);
    int errors = checkNoAudio (false) ? 0 : 1;
    bool passed = true;

    const auto testChannels = [&]
    {
        for (int k = 0; k < madiChannels && ! shouldStop(); ++k)
        {
            if (measure (k, k, false, 0.0f, 2.0f))
                continue;

            if (! isRetryPass)
            {
                appendLog (channelPair (FactoryTestTexts::madiWarning, k + 1, FactoryTestTexts::anotherTry));
                errors += checkMadi (true);
                continue;
            }

            appendLog (channelPair (FactoryTestTexts::madiError, k + 1, FactoryTestTexts::foundNone));
            ++errors;
            passed = false;

            if (isPauseOnError() && ! askToGoOn())
                return;
        }
    };

    sendRoutings ({ { 23, 9 }, { 9, 23 }, { 24, 10 }, { 10, 24 }, { 25, 11 }, { 11, 25 }, { 26, 12 }, { 12, 26 } }, false);
    pause (settleTime.load());
    testChannels();

    if (getSampleRateMode() == 1 && ! shouldStop())
    {
        sendRoutings ({ { 27, 9 }, { 9, 27 }, { 28, 10 }, { 10, 28 }, { 29, 11 }, { 11, 29 }, { 30, 12 }, { 12, 30 } },
                      false);
        pause (settleTime.load());
        testChannels();
    }

    if (! shouldStop())
        appendSummary (passed, startedAt, errors);

    return errors;
}
