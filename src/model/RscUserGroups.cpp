// The group table of a mix: at most MaxGroups groups, 0-based.

#include "RscUser.h"

#include "ChannelColours.h"
#include "messaging/OscAddresses.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"

namespace
{
    // Bounds each wait for the group array's lock in these methods to one second; after that the
    // caller gives up and leaves things as they are.
    constexpr juce::uint32 groupLockMs = 1000;

    // Runs read on group g while the lock is held and hands back its result by value. The fallback
    // covers a lock timeout as well as an index outside the table, for which JUCE's operator[]
    // gives null, so a caller can't tell the two apart.
    template <typename Value, typename Read>
    Value readGroup (const RscUser::GroupArray& groups, int g, Value fallback, Read read)
    {
        const RscLockTryGuard guard (groups.getLock(), groupLockMs);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            return fallback;
        }

        if (auto* group = groups[g])
            return read (*group);

        return fallback;
    }
}

void RscUser::setNumberOfGroups (int count, bool applyToChannels)
{
    const RscLockTryGuard guard (groups.getLock(), groupLockMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    const auto before = groups.size();
    // A count of 0 or -3 becomes 1, so a mix keeps at least one group. Anything above MaxGroups is
    // cut to it.
    const auto n = juce::jmin (MaxGroups, juce::jmax (count, 1));

    // Shrinking from the end leaves the lower indices with the groups and settings they had.
    while (groups.size() > n)
        groups.removeLast();

    while (groups.size() < n)
    {
        // Names and colours count from 1 while indices count from 0: with two groups present, k is
        // 3 and the new group at index 2 is "GROUP 3" with icon "inst_x3".
        const auto k = groups.size() + 1;
        groups.add (new Group ("GROUP " + juce::String (k), "inst_x" + juce::String (k), getDefaultChannelColour (k)));
    }

    // Done once the table has its final size, and also when the count stayed the same. The
    // argument is the last valid index, 3 for four groups.
    if (applyToChannels)
        channels.enforceGroupOrder (n - 1);

    if (n != before)
        setChanged (true);
}

int RscUser::getGroupCount() const
{
    return groups.size();
}

juce::String RscUser::getGroupName (int g) const
{
    return readGroup (groups, g, juce::String(), [] (const Group& group) { return group.Name; });
}

juce::String RscUser::getGroupIcon (int g) const
{
    return readGroup (groups, g, juce::String(), [] (const Group& group) { return group.Icon; });
}

juce::String RscUser::getGroupColour (int g) const
{
    return readGroup (groups, g, juce::String ("FF000000"), [] (const Group& group) { return group.Colour; });
}

bool RscUser::getGroupFlag (int g) const
{
    return readGroup (groups, g, false, [] (const Group& group) { return group.flag; });
}

namespace
{
    // The pointer to member lets one function serve the name, icon, colour and flag setters. It
    // returns true just when the group exists and its value really differs, so that setting an
    // equal value doesn't mark the mix as changed.
    template <typename Value>
    bool storeGroupField (RscUser::GroupArray& groups, int g, Value RscUser::Group::*field, const Value& value)
    {
        auto* group = groups[g];

        if (group == nullptr || group->*field == value)
            return false;

        group->*field = value;
        return true;
    }
}

void RscUser::setGroupName (int g, const juce::String& text)
{
    if (storeGroupField (groups, g, &Group::Name, text))
        setChanged (true);
}

void RscUser::setGroupIcon (int g, const juce::String& text)
{
    if (storeGroupField (groups, g, &Group::Icon, text))
        setChanged (true);
}

void RscUser::setGroupColour (int g, const juce::String& text)
{
    if (storeGroupField (groups, g, &Group::Colour, text))
        setChanged (true);
}

void RscUser::setGroupFlag (int g, bool flag)
{
    if (storeGroupField (groups, g, &Group::flag, flag))
        setChanged (true);
}

void RscUser::setAllGroupFlags (bool flag)
{
    for (int g = 0; g < groups.size(); ++g)
        setGroupFlag (g, flag);
}

void RscUser::swapGroups (int a, int b)
{
    const RscLockTryGuard guard (groups.getLock(), groupLockMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    // Both indices are checked before anything moves. JUCE's swap ignores a bad index, so without
    // this the channels could be renumbered while the table stayed as it was.
    if (! juce::isPositiveAndBelow (a, groups.size()) || ! juce::isPositiveAndBelow (b, groups.size()))
        return;

    channels.swapGroups (a, b);
    groups.swap (a, b);
    setChanged (true);
}

void RscUser::appendGroupSettingsMessages (MessageList& messages) const
{
    const RscLockTryGuard guard (groups.getLock(), groupLockMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    // One message per group, with its 0-based index, name, icon and colour in that order; the flag
    // isn't sent. After a timeout the list keeps just what it held before.
    for (int g = 0; g < groups.size(); ++g)
    {
        auto* group = groups.getUnchecked (g);
        oscpkt::Message message (OscAddresses::userGroupSettings.getText().toStdString());
        message.pushInt32 (g);
        message.pushStr (group->Name.toStdString());
        message.pushStr (group->Icon.toStdString());
        message.pushStr (group->Colour.toStdString());
        messages.push_back (message);
    }
}
