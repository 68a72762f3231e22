#pragma once

#include "MonitorForChangesSpecificForUID.h"
#include "RscUsersChannelSettings.h"

#include <juce_core/juce_core.h>

// One user's list of channel settings, one per input channel, kept in display order.
//
// This holds what a single channel needs of its list: the owner, the list lock, look-up
// by number, adding a channel and ordering by Index. The listing rules, list-wide
// operations and the list's XML come with the rest of the mix.
class RscUsersChannelSettingsList : public juce::OwnedArray<RscUsersChannelSettings, juce::CriticalSection>,
                                    public MonitorForChangesSpecificForUID
{
public:
    RscUsersChannelSettingsList() = default;
    ~RscUsersChannelSettingsList() override = default;

    void setOwner (RscUser* newOwner) noexcept { owner = newOwner; }
    RscUser* getOwner() const noexcept { return owner; }

    // The channel with that number, or null (read side, 5000 ms).
    RscUsersChannelSettings* getChannelByNumber (int number) const;

    // The same for callers that hold the list lock.
    RscUsersChannelSettings* findChannelByNumberUnlocked (int number) const;

    // The channel with that number, or a new one appended at the end; then named,
    // numbered, unplaced (Index -1) and owned by the list's owner (write side, 1000 ms).
    RscUsersChannelSettings* getOrAddChannel (const juce::String& name, int number);

    // Orders the channels by Index (stable) and renumbers Index by position.
    void sortByIndex();

    const RscReadWriteLock& getListLock() const noexcept { return listLock; }

private:
    bool isSortedByIndex() const;

    RscUser* owner = nullptr;
    RscReadWriteLock listLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RscUsersChannelSettingsList)
};
