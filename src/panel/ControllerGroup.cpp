/*
 * Changes the gains, solo and mute states of one channel group in the user's channel settings list
 * and sends the matching messages. Turning and pushing change the list before the messages go out,
 * and the display pass reads the same list for the level bar, the state text and the LED colour.
 * Without a user the list is left alone and the display is switched off.
 */
#include "ControllerGroup.h"

#include "ControllerFaders.h"
#include "VornaController.h"
#include "messaging/AppSettings.h"
#include "messaging/UserChannelMessages.h"

#include <cmath>
#include <limits>

namespace
{
    // An upward turn whose target is still below this level puts the group exactly here.
    constexpr float groupFloorDb = -80.0f;
}

// The level is that of the group's peak gain: 0.5 gives about -6 dB. Zero gain or no user gives
// minus infinity, so callers must expect it in their arithmetic.
float ControllerGroup::getGroupLevelDb() const
{
    auto* u = getUser();
    if (u == nullptr)
        return -std::numeric_limits<float>::infinity();

    const float peak = u->getChannelSettingsList().getGroupPeakGain (group);
    return peak > 0.0f ? 20.0f * std::log10 (peak) : -std::numeric_limits<float>::infinity();
}

void ControllerGroup::rotate (float& delta)
{
    auto* u = getUser();
    auto* settings = getAppSettings();
    if (u == nullptr || settings->getIntValue ("ExclusiveSolo", 0) == 2)
        return;

    setActive (true);
    const bool relative = settings->getBoolValue ("PvrxRelativeGroups", true);
    // Relative turning halves the change: with a step of 1 dB and a delta of 2 the group moves by
    // 1 dB instead of 2 dB.
    const float d = getGroupGainStepDb() * delta * (relative ? 0.5f : 1.0f);
    const int mix = u->getMixNumber();
    auto& list = u->getChannelSettingsList();
    RscUser::MessageList messages;

    auto send = [&] { sendMessages (messages); };

    // An empty or fully muted group gets no level change here. With auto-unmute on, an upward turn
    // on a muted group only unmutes it; the level moves from the next turn on.
    if (list.isGroupEmpty (group) || list.isGroupAllMuted (group))
    {
        if (settings->getBoolValue ("PvrxAutoUnmute", true) && d > 0.0f && list.isGroupAllMuted (group))
        {
            list.setGroupMute (group, false);
            list.appendMuteMessages (mix, messages, -1);
        }
        send();
        return;
    }

    if (d == 0.0f || (d < 0.0f && list.isGroupSilent (group)))
    {
        send();
        return;
    }

    auto* sender = getSender();
    const float peakDb = sender != nullptr ? sender->getChannelPeakGainDb() : 0.0f;
    // With JUCE's default floor of -100 dB, a lower peak would become a gain of 0.
    const float peakGain = juce::Decibels::decibelsToGain (peakDb, -1000.0f);
    const bool oldFirmware = sender != nullptr
                             && sender->getDeviceFirmwareVersionNumber() < ControllerChannelWithFader::firstWholeMixFirmware;

    const float target = getGroupLevelDb() + d;
    // A group at minus infinity stays there whatever is added, so the first step up is replaced by
    // the jump to -80 dB below. That jump goes out as the gains of the mix, not as one group
    // message, and so does every level change for old firmware.
    bool wholeMix = oldFirmware || (d > 0.0f && target <= groupFloorDb);
    float excess = 0.0f;

    if (d > 0.0f && target < groupFloorDb)
    {
        list.setGroupGainDb (group, groupFloorDb, peakGain, false);
        wholeMix = true;
    }
    else
    {
        excess = list.setGroupGainDb (group, target, peakGain, relative);
    }

    if (wholeMix)
        list.appendGainMessages (mix, messages);
    else
        messages.push_back (makeGroupSetMessage (mix, group, target, peakGain, relative));

    // The excess raises the output level, at most to the master peak: from -3 dB with an excess of
    // 2 it becomes -1 dB if the master peak is 0. The message reads the level back, so it must
    // follow the setter.
    if (excess > 0.0f)
    {
        u->setOutputLevelDb (juce::jmin (u->getMasterPeakGainDb(), u->getOutputLevelDb() + excess));
        messages.push_back (makeUserGaindBMessage (mix, u->getOutputLevelDb()));
    }

    send();
}

void ControllerGroup::pushDown (int& pushMode)
{
    // A spill needs only the group number, so it comes before the user check and works without a
    // user.
    if (pushMode == 3)
    {
        oscpkt::Message spill (spillAddress);
        spill.pushInt32 (group);
        sendToLocal (spill, 9111);
        return;
    }

    auto* u = getUser();
    if (u == nullptr)
        return;

    auto& list = u->getChannelSettingsList();
    const int mix = u->getMixNumber();

    if (pushMode == 1)
    {
        sendMessages (list.setGroupSolo (group, ! list.isGroupAllSolo (group)));
    }
    else if (pushMode == 2)
    {
        // Both states must be read before setGroupMute changes the list. Muting a group that has a
        // soloed channel also sends its solo messages; unmuting does not.
        const bool allMuted = list.isGroupAllMuted (group);
        const bool clearSolo = ! allMuted && list.isGroupAnySolo (group);
        list.setGroupMute (group, ! allMuted);

        RscUser::MessageList messages;
        list.appendMuteMessages (mix, messages, group);
        if (clearSolo)
            list.appendSoloMessages (mix, messages, group);
        sendMessages (messages);
    }
}

void ControllerGroup::setMeterLevel (int dB)
{
    const int m = ControllerChannelWithFaderAndMeters::meterPixels ((float) dB);
    // Levels that fall into the same 4 pixel step cause no new rendering.
    if (m != meter)
        setDirty (true);
    meter = m;
}

void ControllerGroup::updateDisplayText()
{
    auto* u = getUser();
    if (u == nullptr || group < 0 || group > u->getGroupCount() - 1)
    {
        switchOff();
        return;
    }

    auto& list = u->getChannelSettingsList();
    auto* settings = getAppSettings();
    setTitle (u->getGroupName (group));

    auto* sender = getSender();
    const float level = getGroupLevelDb();
    const float b = levelToBarLength (level, sender != nullptr ? sender->getChannelPeakGainDb() : 0.0f);
    if (std::abs (b - barLength) > 0.1f)
    {
        barLength = b;
        setDirty (true);
    }

    // Two infinite levels differ by NaN, which fails the first comparison and would count as a
    // change on every pass; the second term prevents that. A drop from -20 dB to minus infinity
    // still counts, as does the first pass, since lastLevel starts at 100.
    const bool changed = ! (std::abs (lastLevel - level) < 0.01f) && ! (std::isinf (level) && std::isinf (lastLevel));
    lastLevel = level;
    setActive (isActive() || changed);

    auto* controller = getController();
    const bool empty = list.isGroupEmpty (group);

    // Chosen after setActive, because an active element asks for the state text with decibels even
    // if PvrxShowDecibels is off.
    if (controller != nullptr && controller->getPushMode() == 3)
        setLine3TextCentred (empty ? "<EMPTY>" : "<SPILL>");
    else if (empty)
        setLine3TextCentred ("<EMPTY>");
    else if (! list.isGroupAudible (group) && ! list.isGroupAllMuted (group))
        setLine3TextCentred ("SILENT");
    else
        setLine3TextRight (list.getGroupStateText (group, settings->getBoolValue ("PvrxShowDecibels", true) || isActive()));

    if (settings->getIntValue ("ExclusiveSolo", 0) != 2 && ! list.isGroupAudible (group))
        setColour (ControllerChannelWithFader::inaudibleGrey, false);
    else
        setColour ((juce::uint32) u->getGroupColour (group).getHexValue64(), false);
}

void ControllerGroup::paintDisplay (juce::Graphics& g)
{
    g.setColour (juce::Colours::black);
    if (meter > 0)
    {
        // One dash and its gap take 4 pixels, the step of the meter, so a full meter of 36 pixels
        // shows 9 dashes.
        const float dashes[] = { 3.0f, 1.0f };
        g.drawDashedLine (juce::Line<float> (0.0f, 15.5f, (float) meter, 15.5f), dashes, 2, 3.0f);
    }
    drawLevelBar (barLength, g);
    ControllerText::paintDisplay (g);
}
