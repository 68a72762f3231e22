#pragma once

#include "MonitorForChangesSpecificForUID.h"
#include "RscUser.h"
#include "messaging/RscCriticalSection.h"
#include "messaging/RscReadWriteLock.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cmath>
#include <memory>

class VORNAdeviceConfig;

// The whole mix model of one processor: the users (one per mix, found by mix number),
// the template for new users, the device's numbers of mixes and inputs, the remote
// channel maps that link local inputs and mixes to a console's channels (1 to 998 a
// link, 999 none) and the change flags that the engine and its device list read and clear.
//
// usersLock guards the users array; every structural change of it takes the write side.
// The writing operations call the reading ones freely (the lock is re-entrant).
class RscUserList : public MonitorForChangesSpecificForUID
{
public:
    static constexpr int noRemoteLink = 999;
    static constexpr juce::uint32 usersLockTimeoutMs = 2000;

    RscUserList();
    ~RscUserList() override;

    //==============================================================================
    // Users. On a lock timeout each logs its "CRITICAL: " timeout line and gives the
    // empty result (0, null, nothing changed).
    int size() const;
    RscUser* getUnchecked (int index) const;   // the caller guarantees 0 <= index < size()
    RscUser* const* begin() const;             // an empty range when the lock cannot be had
    RscUser* const* end() const;
    RscUser* getUser (int index) const;
    RscUser* getFirstUser() const;             // without locking
    int countUsersNamed (const juce::String& name) const;
    RscUser* getUserByName (const juce::String& name) const;
    RscUser* getUserForMix (int mix, bool create = false, const juce::String& name = {});
    RscUser* getUserByTracker (const juce::String& tracker) const;
    RscUser* getUserLinkedToMix (int mix) const;

    // The old search by name; logs a warning on every call.
    RscUser* getUserDeprecated (const juce::String& name, bool create);

    // A new user with the template's channel settings.
    RscUser* addUser (const juce::String& name);
    // Takes ownership of user unless it is null or already in the list.
    RscUser* addUserObject (RscUser* user);
    RscUser* getOrCreateUserForOutputs (const juce::String& name, int outLeft, int outRight);
    RscUser* addOrUpdateUserForOutputs (const juce::String& name, int outLeft, int outRight);
    void removeUser (const juce::String& name);
    void clear();
    void renameMix (int mix, const juce::String& name, bool allowLongNames);

    //==============================================================================
    // Device counts and configuration.

    // Creates the missing mixes 1..mixes, gives every channel list the input count and
    // removes the users beyond the count: first those of a mix above it, then from the end.
    void setChannelAndMixCount (int inputs, int mixes);
    int getNumMixes() const noexcept { return numMixes; }
    int getNumInputs() const noexcept { return numInputs; }

    // Gives every user the configuration; true when any user's channel list changed.
    bool setDeviceConfig (VORNAdeviceConfig* config);
    VORNAdeviceConfig* getDeviceConfig() const;

    // The template for new users ("DefaultSettings"); only its "ChannelSettingsList" child is used.
    void setDefaultSettings (std::unique_ptr<juce::XmlElement> element);
    const juce::XmlElement* getDefaultSettings() const noexcept { return defaultSettings.get(); }

    // All mixes take the peak limits of mix 1.
    void copyPeakGainsFromFirstMix();

    //==============================================================================
    // Change flags: one writer sets a flag, one consumer reads and clears it.
    void setUserListChanged (bool flag);
    bool getAndClearUserListChanged() noexcept { return userListChanged.exchange (false); }
    bool getAndClearSnapshotsChanged() noexcept { return snapshotsChanged.exchange (false); }
    bool getAndClearChannelFiltersChanged() noexcept { return channelFiltersChanged.exchange (false); }
    bool getAndClearRemoteMapsChanged() noexcept { return remoteMapsChanged.exchange (false); }

    // Asks the list, every user and every user's channel list (all of them, so each records uid).
    virtual bool hasAnyChangeForUID (const juce::String& uid);

    //==============================================================================
    // Remote channel maps. size is the device's number of inputs (mixes); the map then
    // holds size + 1 entries, and a remote channel is linked to at most one local entry.
    void setInputMapEntry (int localInput, int remote, int size);
    void setOutputMapEntry (int mix, int remote, int size);

    // The entry; 999 outside the map, for entries of 0 or below, or on timeout.
    int getInputMapEntry (int localInput) const;
    int getOutputMapEntry (int mix) const;

private:
    using RemoteMap = juce::Array<int, RscCriticalSection>;

    void setMapEntry (RemoteMap& map, int index, int remote, int size);
    static int getMapEntry (const RemoteMap& map, int index);

    template <typename Predicate>
    RscUser* findFirst (Predicate&& matches) const;
    void removeUsersAboveCount (int mixes);

    juce::OwnedArray<RscUser> users;
    std::unique_ptr<juce::XmlElement> defaultSettings;
    int numMixes = 0;
    int numInputs = 0;
    RscReadWriteLock usersLock;
    std::atomic<bool> snapshotsChanged { true };
    std::atomic<bool> userListChanged { false };
    std::atomic<bool> channelFiltersChanged { true };
    std::atomic<bool> remoteMapsChanged { false };
    RemoteMap inputMap, outputMap;
    juce::WeakReference<VORNAdeviceConfig> deviceConfig;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RscUserList)
};

// The user number of a short per-user address: "/Vg/ui/12/ch/3/gaindB" gives 12, 0 when
// the address holds no number there.
int parseUiUserNumber (const juce::String& address);

// True when two values differ by less than 0.0001.
inline bool approximatelyEqual (float a, float b) noexcept
{
    return std::abs (a - b) < 0.0001f;
}
