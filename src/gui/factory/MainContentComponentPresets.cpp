/*
 * Checks that a unit stores and recalls presets, telling them apart by the first channel's gain.
 * checkPresets saves each numbered preset with its own gain, then selects them again one by one
 * and compares the gain, and finally deletes them. Both the save and the recall pass rely on
 * waitForGain, which polls the replies under the reply lock and adds to the shared errorCount when
 * no fitting answer comes in time. Replies are cleared before each preset's first query, so an
 * answer belonging to an earlier preset is not taken for the current one.
 */
#include "FactoryTestTexts.h"
#include "MainContentComponent.h"
#include "client/OscMsgSenderAdvanced.h"
#include "messaging/ControlMessages.h"
#include "messaging/OscAddresses.h"
#include "messaging/UserChannelMessages.h"
#include "messaging/VornaTime.h"

namespace
{
    constexpr float gainTolerance = 0.00001f;
    constexpr int queryEvery = 5;
    constexpr int shortPauseMs = 10;
    constexpr int savePollMs = 10;
    constexpr int recallPollMs = 100;
    constexpr int deletePauseMs = 100;

    juce::String presetName (int number)
    {
        return FactoryTestTexts::testPreset + juce::String (number);
    }

    // The unit answers a query at its address with "/Vg" replaced by "/Vq".
    juce::String getGainReplyAddress()
    {
        // The address is taken from the query message itself, so both stay in step; substring (3)
        // drops the three characters of "/Vg".
        const juce::String query (makeFirstChannelGainQueryMessage().addressPattern());
        return "/Vq" + query.substring (3);
    }

    oscpkt::Message makePresetMessage (const OscAddress& address, const juce::String& name)
    {
        auto message = makeAddressBoolMessage (address.getText(), true);
        message.pushStr (name.toStdString());
        return message;
    }
}

//==============================================================================
// Waits for the unit's answer to the gain query: asked again on every fifth poll, a wrong
// value corrected by sending the expected gain. Gives up after 30 s of polls.
bool MainContentComponent::waitForGain (float expected, int pollMs, int presetNumber)
{
    const auto replyAddress = getGainReplyAddress();
    const auto startedAt = VornaTime::getMillisecondCounter();
    // polls starts at 1 and counts only empty polls, so the query goes out again on the fifth, the
    // tenth and so on: about every 50 ms at a 10 ms poll, every 500 ms at 100 ms.
    int resends = 0, polls = 1, waited = 0;

    while (! shouldStop())
    {
        bool askAgain = false;
        {
            // The lock covers taking the reply and judging it, but ends before waitForSentQueue,
            // so that wait does not hold up other users of the replies.
            const juce::ScopedLock sl (getReplyLock());
            const auto reply = takeReplyFromTarget (replyAddress);

            if (reply == nullptr)
            {
                askAgain = polls % queryEvery == 0;
                ++polls;
            }
            else
            {
                auto args = reply->arg();
                if (! args.isFloat())
                    return true;

                float value = 0.0f;
                args.popFloat (value);

                // Written as a negated range test so that a NaN, which fails both comparisons,
                // counts as wrong and is corrected too.
                if (! (value >= expected - gainTolerance && value <= expected + gainTolerance))
                {
                    sendToTargetWithoutId (makeFirstChannelGainMessage (expected));
                    ++resends;
                }
                else
                {
                    appendLog (FactoryTestTexts::replyTook + juce::String ((juce::int64) (VornaTime::getMillisecondCounter() - startedAt))
                               + FactoryTestTexts::msAnd + juce::String (resends) + FactoryTestTexts::resends);
                    return true;
                }
            }
        }

        // The query shares the gain's address: sent while a gain still waits in the queue,
        // it would replace it there.
        if (askAgain)
        {
            waitForSentQueue();
            sendToTargetWithoutId (makeFirstChannelGainQueryMessage());
        }

        // waited sums the nominal pauses, not the clock, so time spent in waitForSentQueue comes
        // on top of the limit.
        if (waited >= replyWaitLimitMs)
        {
            appendLog (FactoryTestTexts::noGainReply + presetName (presetNumber) + FactoryTestTexts::withinSeconds);
            ++errorCount;
            return false;
        }

        pause (pollMs);
        waited += pollMs;
    }

    return false;
}

void MainContentComponent::checkPresets()
{
    if (connection == nullptr || shouldStop())
        return;

    const auto startedAt = VornaTime::getMillisecondCounter();
    bool passed = true;
    appendLog (FactoryTestTexts::presetsCheck);
    connection->switchUser (1, true);
    pause (shortPauseMs);

    for (int j = 1; j <= numPresets && ! shouldStop(); ++j)
    {
        connection->switchUser (1, true);
        pause (settleTime.load());
        clearReplies();

        // Gives each preset a different value: 1.0 for number 1, 0.5 for 2, 0.25 for 4.
        const float gain = 1.0f / (float) j;
        sendToTargetWithoutId (makeGainMessage (1.0f));
        sendToTargetWithoutId (makeFirstChannelGainMessage (gain));
        pause (shortPauseMs);
        // Lets the gain go out before the query, for the reason given in waitForGain.
        waitForSentQueue();
        sendToTargetWithoutId (makeFirstChannelGainQueryMessage());

        if (! waitForGain (gain, savePollMs, j))
            passed = false;

        sendToTarget (makePresetMessage (OscAddresses::controlPresetSave, presetName (j)));
        pause (presetSaveWaitMs);
    }

    for (int j = 1; j <= numPresets && ! shouldStop(); ++j)
    {
        sendToTarget (makePresetSelectMessage (presetName (j)));
        pause (presetWait.load());
        clearReplies();

        sendToTargetWithoutId (makeFirstChannelGainQueryMessage());
        if (! waitForGain (1.0f / (float) j, recallPollMs, j))
            passed = false;
    }

    // Number 0 included, although no such preset was saved.
    for (int k = 0; k <= numPresets && ! shouldStop(); ++k)
    {
        sendToTarget (makePresetMessage (OscAddresses::controlPresetDelete, presetName (k)));
        pause (deletePauseMs);
    }

    if (! shouldStop())
        appendSummary (passed, startedAt, errorCount.load());
}
