#pragma once

#include "MonitorForChangesSpecificForUID.h"
#include "messaging/RscCriticalSection.h"

#include <juce_core/juce_core.h>

#include <atomic>

// The whole mix model of one processor.
//
// This holds what a channel needs of the user list: the remote channel maps that link
// local inputs and mixes to a console's channels (1 to 998 a link, 999 none). The users,
// counts, snapshots and XML come with the rest of the model.
class RscUserList : public MonitorForChangesSpecificForUID
{
public:
    static constexpr int noRemoteLink = 999;

    RscUserList() = default;
    ~RscUserList() override = default;

    // size is the device's number of inputs (mixes); the map then holds size + 1 entries,
    // and a remote channel is linked to at most one local entry.
    void setInputMapEntry (int localInput, int remote, int size);
    void setOutputMapEntry (int mix, int remote, int size);

    // The entry; 999 outside the map, for entries of 0 or below, or on timeout.
    int getInputMapEntry (int localInput) const;
    int getOutputMapEntry (int mix) const;

    bool getAndClearRemoteMapsChanged() noexcept { return remoteMapsChanged.exchange (false); }

private:
    using RemoteMap = juce::Array<int, RscCriticalSection>;

    void setMapEntry (RemoteMap& map, int index, int remote, int size);
    static int getMapEntry (const RemoteMap& map, int index);

    RemoteMap inputMap, outputMap;
    std::atomic<bool> remoteMapsChanged { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RscUserList)
};
