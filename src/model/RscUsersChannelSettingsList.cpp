#include "RscUsersChannelSettingsList.h"

#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"

#include <algorithm>

RscUsersChannelSettings* RscUsersChannelSettingsList::getChannelByNumber (int number) const
{
    const ReadLockTryGuard guard (listLock, 5000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return nullptr;
    }

    return findChannelByNumberUnlocked (number);
}

RscUsersChannelSettings* RscUsersChannelSettingsList::findChannelByNumberUnlocked (int number) const
{
    for (auto* channel : *this)
        if (channel != nullptr && channel->getInputChannel() == number)
            return channel;

    return nullptr;
}

RscUsersChannelSettings* RscUsersChannelSettingsList::getOrAddChannel (const juce::String& name, int number)
{
    const WriteLockTryGuard guard (listLock, 1000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return nullptr;
    }

    auto* channel = findChannelByNumberUnlocked (number);
    if (channel == nullptr)
        channel = add (new RscUsersChannelSettings());

    channel->setChannelName (name);
    channel->setInputChannel (number);
    channel->setIndex (-1);
    channel->setOwner (owner);
    return channel;
}

bool RscUsersChannelSettingsList::isSortedByIndex() const
{
    const ReadLockTryGuard guard (listLock, 1000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return true;
    }

    for (int i = 0; i < size(); ++i)
        if (getUnchecked (i)->getIndex() != i)
            return false;

    return true;
}

void RscUsersChannelSettingsList::sortByIndex()
{
    if (isSortedByIndex())
        return;

    const WriteLockTryGuard guard (listLock, 1000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    const ScopedLockType arrayLock (getLock());
    std::stable_sort (begin(), end(), [] (const RscUsersChannelSettings* a, const RscUsersChannelSettings* b)
                      { return a->getIndex() < b->getIndex(); });

    for (int i = 0; i < size(); ++i)
        getUnchecked (i)->setIndex (i);
}
