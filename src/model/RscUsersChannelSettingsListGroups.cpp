// The group operations of a channel list: counting, state, level, mute, solo and moving
// channels between groups. Group numbers are 0-based.

#include "RscUsersChannelSettingsList.h"

#include "FiniteValues.h"

#include "RscUser.h"
#include "ValueTexts.h"
#include "messaging/AppSettings.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"

#include <cmath>

namespace
{
    // Gain in dB below which isGroupSilent treats a channel as silent although its linear gain is
    // still above zero; -80 dB is a linear gain of 0.0001.
    constexpr float lowestListedDb = -80.0f;

    // An infinite value passes a plain "greater than zero" test, so finiteness is checked as well.
    bool isPositiveFinite (float value)
    {
        return std::isfinite (value) && value > 0.0f;
    }

    // Walks the channels under the read side (1000 ms); false when the lock timed out.
    template <typename Visit>
    bool visitChannels (const RscUsersChannelSettingsList& list, Visit visit)
    {
        // The const list still hands out non-const channels, so a visitor may change channel
        // values under this read hold, as setGroupMute does. It must not add, remove or reorder
        // channels, which needs the write side.
        const ReadLockTryGuard guard (list.getListLock(), 1000);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            return false;
        }

        for (auto* channel : list)
            if (channel != nullptr)
                visit (*channel);

        return true;
    }

    // The visible, soloed and muted counts cover visible channels only, while "all" includes the
    // hidden ones. After a timeout every count is 0, so a caller that must tell "none" from
    // "unknown" has to look at timedOut.
    struct GroupCounts
    {
        int visible = 0, soloed = 0, muted = 0, all = 0;
        bool timedOut = true;
    };

    GroupCounts countGroup (const RscUsersChannelSettingsList& list, int group)
    {
        GroupCounts counts;
        counts.timedOut = ! visitChannels (list, [&] (const RscUsersChannelSettings& c)
                                           {
                                               if (c.getGroup() != group)
                                                   return;

                                               ++counts.all;

                                               if (! c.isVisible())
                                                   return;

                                               ++counts.visible;
                                               counts.soloed += c.isSolo() ? 1 : 0;
                                               counts.muted += c.isMuted() ? 1 : 0;
                                           });
        return counts;
    }
}

//==============================================================================
int RscUsersChannelSettingsList::countVisibleChannelsInGroup (int group) const
{
    const auto counts = countGroup (*this, group);
    // A timeout gives -1, so that it can't be mistaken for a group without visible channels.
    return counts.timedOut ? -1 : counts.visible;
}

int RscUsersChannelSettingsList::countChannelsInGroup (int group) const
{
    return countGroup (*this, group).all;
}

bool RscUsersChannelSettingsList::groupHasVisibleChannel (int group) const
{
    return countGroup (*this, group).visible > 0;
}

bool RscUsersChannelSettingsList::isGroupEmpty (int group) const
{
    const auto counts = countGroup (*this, group);
    // A group that holds only hidden channels counts as empty too. A timeout does not, because
    // nothing is known about the group then.
    return ! counts.timedOut && counts.visible == 0;
}

bool RscUsersChannelSettingsList::isGroupAnySolo (int group) const
{
    return countGroup (*this, group).soloed > 0;
}

bool RscUsersChannelSettingsList::isGroupAllSolo (int group) const
{
    const auto counts = countGroup (*this, group);
    // Without the test for visible channels, an empty group would pass as fully soloed, since 0
    // equals 0.
    return counts.visible > 0 && counts.soloed == counts.visible;
}

bool RscUsersChannelSettingsList::isGroupAllMuted (int group) const
{
    const auto counts = countGroup (*this, group);
    return counts.visible > 0 && counts.muted == counts.visible;
}

bool RscUsersChannelSettingsList::isGroupSilent (int group) const
{
    // One visible, unmuted channel at or above the limit is enough to clear this flag. A group
    // without visible channels therefore stays silent, while a timeout reports not silent.
    bool silent = true;
    const auto entered = visitChannels (*this, [&] (const RscUsersChannelSettings& c)
                                        {
                                            if (c.getGroup() == group && c.isVisible() && ! c.isMuted() && c.getChannelGain() > 0.0f
                                                && c.getChannelGainDb() >= lowestListedDb)
                                                silent = false;
                                        });
    return entered && silent;
}

bool RscUsersChannelSettingsList::isGroupAudible (int group) const
{
    const auto counts = countGroup (*this, group);

    if (counts.timedOut || counts.visible == 0)
        return false;

    // While the owner reports an active solo, a group needs a soloed visible channel of its own to
    // be heard. Otherwise one unmuted channel is enough: 2 muted out of 3 visible is audible, 3
    // out of 3 is not.
    if (owner != nullptr && owner->isSoloActive())
        return counts.soloed > 0;

    return counts.muted < counts.visible;
}

bool RscUsersChannelSettingsList::isChannelAudible (int channelNumber) const
{
    const ReadLockTryGuard guard (listLock, 1000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return false;
    }

    auto* channel = findChannelByNumberUnlocked (channelNumber);
    // A number that has no channel in this list counts as audible, whereas a lock timeout above
    // counts as not audible.
    if (channel == nullptr)
        return true;

    if (channel->isMuted())
        return false;

    // Mute has already been ruled out here, so solo is the last test; without an owner there is no
    // solo state to ask for, and mute alone decides.
    return owner == nullptr || ! owner->isSoloActive() || channel->isSolo();
}

float RscUsersChannelSettingsList::getGroupPeakGain (int group) const
{
    // Stays 0 when the group has no visible, unmuted channel and also when the lock times out, so
    // callers can't tell these cases apart.
    float peak = 0.0f;
    visitChannels (*this, [&] (const RscUsersChannelSettings& c)
                   {
                       if (c.getGroup() == group && c.isVisible() && ! c.isMuted())
                           peak = juce::jmax (peak, c.getChannelGain());
                   });
    return peak;
}

float RscUsersChannelSettingsList::getGroupLevelDb (int group) const
{
    // A peak of 1.0 gives 0 dB and 0.5 gives about -6 dB. A peak of 0 gives minus infinity, which
    // callers have to expect.
    return 20.0f * std::log10 (getGroupPeakGain (group));
}

juce::String RscUsersChannelSettingsList::getGroupStateText (int group, bool withUnit) const
{
    // The order of the tests matters: an empty or fully muted group would also pass as silent, and
    // a fully soloed one also has some solo, so the narrower state is asked first. Each query
    // takes the lock anew, so the channels may change between two tests. If all of them time out,
    // the last return is reached.
    if (isGroupEmpty (group))
        return "<EMPTY>";

    if (isGroupAllSolo (group))
        return ">>SOLO<<";

    if (isGroupAnySolo (group))
        return "//SOLO//";

    if (isGroupAllMuted (group))
        return "-MUTED-";

    if (isGroupSilent (group))
        return "SILENT";

    return withUnit ? gainDbToText (getGroupLevelDb (group), false) + " dB" : juce::String();
}

juce::String RscUsersChannelSettingsList::getGroupGainText (int group) const
{
    return gainDbToText (20.0f * std::log10 (getGroupPeakGain (group)), false);
}

//==============================================================================
float RscUsersChannelSettingsList::adjustGroupGainDb (int group, float stepDb, float ceiling, bool alsoOthers)
{
    // Refused once for the group, not once per channel.
    if (! acceptsFiniteValue (stepDb, "group gain step"))
        return 0.0f;

    const ReadLockTryGuard guard (listLock, 1000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return -1.0f;
    }

    // Tracks the loudest linear gain among the channels this call touches. Muted channels count
    // here, unlike in getGroupPeakGain, and channels outside the group count only with alsoOthers.
    float loudest = 0.0f;

    for (auto* channel : *this)
    {
        if (channel == nullptr || ! channel->isVisible())
            continue;

        if (channel->getGroup() == group)
            channel->adjustChannelGainDb (stepDb);
        else if (alsoOthers)
            channel->reduceChannelGainDb (stepDb);
        else
            continue;

        loudest = juce::jmax (loudest, channel->getChannelGain());
    }

    // The ceiling comes from clients too: a zero, negative or non-finite one would make
    // the correction infinite and silence the whole mix, so it only counts when usable.
    if (! isPositiveFinite (ceiling) || loudest <= ceiling)
        return 0.0f;

    // The whole list is lowered by the excess, not just the group, so the balance between channels
    // is kept. With a loudest gain of 2.0 and a ceiling of 1.0, everything drops by about 6 dB and
    // about 6 is returned.
    const auto excessDb = 20.0f * std::log10 (loudest / ceiling);
    adjustAllChannelGainsDb (-excessDb);
    return excessDb;
}

float RscUsersChannelSettingsList::setGroupGainDb (int group, float targetDb, float ceiling, bool alsoOthers)
{
    if (! acceptsFiniteValue (targetDb, "group gain target"))
        return 0.0f;

    const auto current = getGroupLevelDb (group);

    // A silent group has a level of minus infinity, so the distance to the target would be
    // infinite. It is raised by one getGroupGainStepDb() step instead, without using the target
    // and leaving the other groups alone.
    if (! (current >= RscUsersChannelSettings::silenceDb))
        return adjustGroupGainDb (group, getGroupGainStepDb(), ceiling, false);

    // The target becomes a relative step: a group at -12 dB with a target of -6 dB moves by +6 dB,
    // and each of its channels keeps its distance to the others.
    return adjustGroupGainDb (group, targetDb - current, ceiling, alsoOthers);
}

float RscUsersChannelSettingsList::stepGroupGainDb (int group, float step, float ceiling, float floorDb)
{
    if (! acceptsFiniteValue (step, "group gain step") || ! acceptsFiniteValue (floorDb, "group gain floor"))
        return 0.0f;

    // This hold spans the level query and the adjustment, so no channel is added, removed or
    // reordered in between. The methods called below take the read side again, so the lock must
    // allow nested holds on one thread.
    const ReadLockTryGuard guard (listLock, 1000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return -1.0f;
    }

    // A step up from below the floor goes through setGroupGainDb with the floor as target rather
    // than creeping up step by step. Steps down, and steps from the floor or above, use the plain
    // adjustment, which also acts on the other groups.
    if (step > 0.0f && floorDb > 20.0f * std::log10 (getGroupPeakGain (group)))
    {
        setGroupGainDb (group, floorDb, ceiling, false);
        return ceiling;
    }

    return adjustGroupGainDb (group, step, ceiling, true);
}

void RscUsersChannelSettingsList::setGroupMute (int group, bool mute)
{
    visitChannels (*this, [&] (RscUsersChannelSettings& c)
                   {
                       if (c.getGroup() != group || ! c.isVisible())
                           return;

                       c.setMuteFlag (mute);

                       // Muting clears solo, so a channel muted here is never left soloed as well;
                       // unmuting leaves the solo flag as it is.
                       if (mute)
                           c.setSoloFlag (false);
                   });
}

RscUsersChannelSettingsList::MessageList RscUsersChannelSettingsList::setGroupSolo (int group, bool solo)
{
    MessageList messages;

    const ReadLockTryGuard guard (listLock, 1000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return messages;
    }

    const auto exclusive = getAppSettings()->getIntValue ("ExclusiveSolo", 0);

    // With the value 2, a group that is already fully soloed stays so even when solo is false; its
    // solo ends by soloing another group. An empty group returns here too, before it could clear
    // the solo of the others.
    if (exclusive == 2 && (isGroupAllSolo (group) || isGroupEmpty (group)))
        return messages;

    const auto user = ownerMixNumber();

    for (auto* channel : *this)
    {
        if (channel == nullptr)
            continue;

        if (channel->getGroup() == group)
        {
            if (! channel->isVisible())
                continue;

            // A solo message is made only for a real change, while switching solo on sends the
            // mute message for each visible channel, even one that was not muted.
            if (channel->isSolo() != solo)
            {
                channel->setSoloFlag (solo);
                messages.push_back (channel->makeSoloMessage (user));
            }

            if (solo)
            {
                channel->setMuteFlag (false);
                messages.push_back (channel->makeMuteMessage (user));
            }
        }
        else if ((exclusive == 1 || exclusive == 2) && channel->isSolo())
        {
            // Hidden channels outside the group lose their solo too, as visibility is not checked
            // on this branch.
            channel->setSoloFlag (false);
            messages.push_back (channel->makeSoloMessage (user));
        }
    }

    return messages;
}

void RscUsersChannelSettingsList::moveChannelToGroup (int channelNumber, int group)
{
    const WriteLockTryGuard guard (listLock, 5000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    auto moveOne = [this, group] (int number)
    {
        const auto current = indexOfChannelNumber (number);
        if (current < 0)
            return;

        // Finds the end of the target group, which is the position of the first channel with a
        // higher group, or the array's end. This relies on the channels standing in ascending
        // group order.
        int runEnd = ChannelArray::size();

        for (int i = 0; i < ChannelArray::size(); ++i)
        {
            if (getUnchecked (i)->getGroup() > group)
            {
                runEnd = i;
                break;
            }
        }

        // Taking the channel out of a place before runEnd shifts the later ones down by one, hence
        // the -1. With groups 0,0,1,1,2, moving position 0 to group 1 finds runEnd 4 and targets
        // 3; moving position 4 to group 0 finds runEnd 2 and targets 2.
        auto target = current < runEnd ? runEnd - 1 : runEnd;
        setChannelIndexAndGroup (number, juce::jmax (0, target), group);
    };

    auto* channel = findChannelByNumberUnlocked (channelNumber);
    if (channel == nullptr)
        return;

    const auto partner = channel->getLinkedStereoChannel();
    // Only the lower-numbered channel of a pair takes its partner along. With 3 linked to 4, a
    // call for 3 moves 3 and then 4, so 4 lands right behind it, while a call for 4 moves 4 alone.
    const bool movePartner = channel->isLinked() && partner > channelNumber;

    moveOne (channelNumber);

    if (movePartner)
        moveOne (partner);
}

//==============================================================================
void RscUsersChannelSettingsList::enforceGroupOrder (int maxGroup)
{
    const ReadLockTryGuard guard (listLock, 5000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    // The highest group seen so far in list order; no later channel may fall below it. With
    // maxGroup 2, the groups 0,2,1,3 become 0,2,2,2. The cap comes first, so raising can't exceed
    // it, and a negative maxGroup means no cap.
    int lowest = -1;

    for (auto* channel : *this)
    {
        if (channel == nullptr)
            continue;

        if (maxGroup >= 0 && channel->getGroup() > maxGroup)
            channel->setGroup (maxGroup);

        if (channel->getGroup() < lowest)
        {
            VornaLog::write ("DEBUG:  Decreasing fixed group for channel: " + channel->getChannelName() + " from "
                             + juce::String (channel->getGroup()) + " to " + juce::String (lowest));
            channel->setGroup (lowest);
        }

        lowest = juce::jmax (lowest, channel->getGroup());
    }
}

void RscUsersChannelSettingsList::swapGroups (int a, int b)
{
    // Channel numbers are collected before anything moves, because moves shift positions, and once
    // the channels of b have joined a they could no longer be told from those that started there.
    juce::Array<int> inA, inB;

    {
        const WriteLockTryGuard guard (listLock, 5000);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            return;
        }

        for (auto* channel : *this)
        {
            if (channel == nullptr)
                continue;

            if (channel->getGroup() == a)
                inA.add (channel->getInputChannel());
            else if (channel->getGroup() == b)
                inB.add (channel->getInputChannel());
        }

        // Each move takes the write side again inside this hold, so the lock must allow nested
        // write holds on one thread.
        for (auto number : inB)
            moveChannelToGroup (number, a);

        for (auto number : inA)
            moveChannelToGroup (number, b);
    }
}

RscUsersChannelSettingsList::MessageList RscUsersChannelSettingsList::setGroupVisible (int group, bool on, int maxListed, int user)
{
    MessageList messages;

    const ReadLockTryGuard guard (listLock, 1000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return messages;
    }

    for (auto* channel : *this)
    {
        if (channel == nullptr || channel->getGroup() != group)
            continue;

        // The listed channels are counted anew for each channel, so those shown earlier in this
        // loop use up the limit. With maxListed 8 and 6 listed, a group of three hidden channels
        // gets two shown and the third stays hidden. Hiding is not limited.
        if (! on || countListedChannels() < maxListed)
            channel->setVisible (on);

        // Messages carry the resulting state of every channel in the group, including those the
        // limit kept hidden. A negative user changes the list without making messages.
        if (user >= 0)
            channel->appendAllMessages (user, messages);
    }

    return messages;
}
