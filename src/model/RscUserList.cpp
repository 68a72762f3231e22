#include "RscUserList.h"

#include "messaging/RscLockGuards.h"

namespace
{
    bool isRemoteLink (int remote) noexcept { return remote >= 1 && remote <= 998; }
}

void RscUserList::setInputMapEntry (int localInput, int remote, int size)
{
    setMapEntry (inputMap, localInput, remote, size);
}

void RscUserList::setOutputMapEntry (int mix, int remote, int size)
{
    setMapEntry (outputMap, mix, remote, size);
}

int RscUserList::getInputMapEntry (int localInput) const
{
    return getMapEntry (inputMap, localInput);
}

int RscUserList::getOutputMapEntry (int mix) const
{
    return getMapEntry (outputMap, mix);
}

void RscUserList::setMapEntry (RemoteMap& map, int index, int remote, int size)
{
    const RscLockTryGuard guard (map.getLock(), 1000);
    if (! guard.isEntered())
        return;

    bool changed = false;

    if (map.size() > size + 1)
    {
        map.removeRange (size + 1, map.size() - (size + 1));
        changed = true;
    }

    while (map.size() <= size)
    {
        map.add (noRemoteLink);
        changed = true;
    }

    if (isRemoteLink (remote))
    {
        for (auto& entry : map)
        {
            if (entry == remote)
            {
                entry = noRemoteLink;
                changed = true;
            }
        }
    }

    if (index >= 0 && index < map.size())
    {
        changed = changed || map.getUnchecked (index) != remote;
        map.set (index, remote);
    }

    if (changed)
    {
        setChanged (true);
        remoteMapsChanged = true;
    }
}

int RscUserList::getMapEntry (const RemoteMap& map, int index)
{
    const RscLockTryGuard guard (map.getLock(), 1000);
    if (! guard.isEntered())
        return noRemoteLink;

    if (index < 0 || index >= map.size())
        return noRemoteLink;

    const auto entry = map.getUnchecked (index);
    return entry <= 0 ? noRemoteLink : entry;
}
