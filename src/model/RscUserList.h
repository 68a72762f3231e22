#pragma once

#include "MonitorForChangesSpecificForUID.h"
#include "IIRParams.h"
#include "RscUser.h"
#include "messaging/RelaxedAtomic.h"
#include "messaging/RscCriticalSection.h"
#include "messaging/RscLockGuards.h"
#include "messaging/RscReadWriteLock.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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

    // A hold of one side of the users' lock for its scope, entered at once without a list.
    template <typename Guard>
    class UsersLockHold
    {
    public:
        explicit UsersLockHold (const RscUserList* list, juce::uint32 milliseconds = usersLockTimeoutMs) noexcept
        {
            if (list != nullptr)
                guard.emplace (list->usersLock, milliseconds);
        }

        bool isEntered() const noexcept { return ! guard.has_value() || guard->isEntered(); }

    private:
        std::optional<Guard> guard;

        JUCE_DECLARE_NON_COPYABLE (UsersLockHold)
    };

    // The read side: every user, and its channel list, that the holder reaches stays alive
    // meanwhile, since removals take the write side. The getters below return users that
    // are safe to use only under such a hold, or on the thread that alone changes the list.
    using UsersHold = UsersLockHold<ReadLockTryGuard>;

    // The write side: besides the structure, every change that holds the read side (a
    // client's message, a load, a reset) waits meanwhile, so the holder reads the mixes' and
    // channels' settings as one settled state. For readers outside the engine's own threads.
    using UsersExclusiveHold = UsersLockHold<WriteLockTryGuard>;

    // What a client record holds while it applies a message: the changes of all records
    // one at a time (the engine parses on several workers, and two clients may change one
    // channel), then the users as UsersHold does. Entered at once without a list.
    class ClientChangeHold
    {
    public:
        explicit ClientChangeHold (const RscUserList* list) noexcept
        {
            if (list != nullptr)
                changes.emplace (list->clientChangesLock, usersLockTimeoutMs);

            if (! changes.has_value() || changes->isEntered())
                users.emplace (list);
        }

        bool isEntered() const noexcept
        {
            return (! changes.has_value() || changes->isEntered()) && users.has_value() && users->isEntered();
        }

    private:
        std::optional<RscLockTryGuard> changes;
        std::optional<UsersHold> users;

        JUCE_DECLARE_NON_COPYABLE (ClientChangeHold)
    };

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
    // Deletes every user under the write side of the lock; false when the lock's time limit
    // passed first (nothing deleted).
    bool clear();
    // The engine's name for clear: every user deleted under the write side of the lock.
    void clearWithLock() { clear(); }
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

    // A copy of the reference, for threads that use the configuration held (DeviceConfigUse).
    juce::WeakReference<VORNAdeviceConfig> getDeviceConfigReference() const;

    // The template for new users ("DefaultSettings"); only its "ChannelSettingsList" child is used.
    void setDefaultSettings (std::unique_ptr<juce::XmlElement> element);
    const juce::XmlElement* getDefaultSettings() const noexcept { return defaultSettings.get(); }

    // All mixes take the peak limits of mix 1.
    void copyPeakGainsFromFirstMix();

    // The list back to the defaults of its device: users reset with options (such as
    // "defaultOFF"), snapshots, recall-safe lists, channel EQ store and remote maps emptied.
    void resetAll (const juce::StringArray& options);

    // A reset that keeps what the exclusions protect (such as the remote channel maps): a
    // list of the same size is reset with options, written out whole and read back into
    // this one with the exclusions. Nothing happens while the list has no users.
    void resetKeepingRecallSafe (const juce::StringArray& options, const juce::StringArray& exclusions);

    //==============================================================================
    // Snapshots: "Snapshot" elements ("Name", "Id") each holding the users in a "UserList",
    // in the order shown to users. Ids come from lastSnapshotId; a missing "Id" reads as 0.

    // Stores the users (level 1 when minimal, else 5) at position (negative: the end);
    // returns the insertion index, -1 when the users could not be read.
    int takeSnapshot (const juce::String& name, int position, bool minimal);
    // Writes the users into the snapshot of id (below 0: the active one) and makes id active.
    void updateSnapshot (int id, bool minimal);
    void renameSnapshot (int id, const juce::String& name);
    // Loads the snapshot at index minus the recall-safe settings and mixes; every recall
    // keeps the channels' "Index" and logs how long it took.
    void recallSnapshot (int index, bool recallAllMixes);
    void recallSnapshotById (int id);
    // offset from the active snapshot (first is +1 when none is active); no wrap-around.
    void recallSnapshotRelative (int offset, bool recallAllMixes);
    int indexOfSnapshotId (int id) const;
    // A copy of the snapshot at index; null outside the store.
    std::unique_ptr<juce::XmlElement> getSnapshot (int index) const;
    int getNumSnapshots() const;
    // The "Id" of the snapshot at index; -1 outside the store or when it has none.
    int getSnapshotIdAt (int index) const;
    // The "Name" of the snapshot at index, without copying it; empty outside the store.
    juce::String getSnapshotNameAt (int index) const;
    void deleteSnapshot (int id);
    void deleteAllSnapshots();
    void moveSnapshotUp (int id);
    void moveSnapshotDown (int id);
    int getLastSnapshotId() const noexcept { return lastSnapshotId; }
    int getActiveSnapshotId() const noexcept { return activeSnapshotId; }
    // The snapshot list and the recall-safe settings as the clients are told them.
    std::vector<oscpkt::Message> makeSnapshotListMessages() const;

    //==============================================================================
    // Recall-safe settings: attribute names and exclusion words that a snapshot recall
    // leaves alone, and mixes it does not touch. Neither list holds duplicates.
    juce::StringArray getRecallSafeSettings() const;
    void clearRecallSafeSettings();
    void addRecallSafeSetting (const juce::String& name);
    void addRecallSafeSettings (const juce::StringArray& names);
    void addRecallSafeScope (int scope);
    void removeRecallSafeSetting (const juce::String& name);
    void setRecallSafeSetting (const juce::String& name, bool on);
    // Toggling leaves the list's change state alone.
    void toggleRecallSafeSetting (const juce::String& name);
    void toggleRecallSafeSettings (const juce::StringArray& names);
    void toggleRecallSafeScope (int scope);
    // The attribute names of a scope: 1 output level, 2 mode, 3 channel gains, 4 positions,
    // 5 channel modes, 6 solo and mute; empty for any other scope.
    static juce::StringArray getRecallSafeScopeAttributes (int scope);

    juce::Array<int> getRecallSafeMixes() const;
    void clearRecallSafeMixes();
    // True when the mix was not yet in the list.
    bool addRecallSafeMix (int mix);

    //==============================================================================
    // XML. The sections sit under a parent that the caller owns and are updated in place,
    // so writing twice into one parent leaves one of each. Detail levels: up to 49 users
    // only (snapshots), 50 autosave, 75 personal preset, other levels the whole state.

    // Writes into parent; the "UserList" element, null when the users could not be read.
    juce::XmlElement* writeToXml (juce::XmlElement* parent, int detailLevel);
    void writeRemoteMapsToXml (juce::XmlElement* userListElement);
    // Writes the store entries first <= k < end ("IIRFilters"; -1, -1 the whole store) and
    // returns the hash of the written text (0 on timeout), which is cached per first channel.
    int writeChannelFiltersToXml (juce::XmlElement* parent, int firstChannel, int endChannel);
    // The text of the sections writeToXml writes into a parent that has none, as the next
    // children of the element open at the writer's top. The channel EQ's hash is cached
    // as writeToXml caches it.
    void writeXmlText (XmlTextWriter& writer, int detailLevel);
    // The cached hash; -1 when none, for first below -1, or on timeout.
    int getChannelFiltersXmlHash (int firstChannel) const;
    // Reads a parent element as written above. recallMode marks a snapshot recall;
    // recallAllMixes makes it ignore the recall-safe mixes and "UserOutput:" exclusions.
    // Sections that are absent leave their part of the list as it was.
    //
    // All or nothing: every section is read and checked before anything changes, and
    // every lock the load needs is taken before the first change. An element that cannot
    // be applied as a whole (an index beyond the device, or beyond the largest device when
    // the counts are not set; a user's "MaxGroups" outside 1..maxGroupsInXml; such a fault
    // in one of its snapshots) and a lock that cannot be had change nothing, with a log line.
    // True when the element was applied; false when it was refused or a lock timed out.
    bool loadFromXml (const juce::XmlElement* element, const juce::StringArray& exclusions, bool recallMode,
                      bool recallAllMixes);
    // The largest "MaxGroups" a "User" element may carry.
    static constexpr int maxGroupsInXml = RscUser::maxGroupsLimit;
    // The template for new users becomes a copy of element.
    void setDefaultUserSettings (const juce::XmlElement& element);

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
    // Channel EQ store: four bands (0 to 3) per input channel (from 1), applied to that
    // input in every mix. Bands are set by clients and acknowledged by the engine.
    static constexpr int bandsPerChannel = 4;
    // Limits when the device does not give its own counts.
    static constexpr int maxInputsWithoutDevice = 1024;
    static constexpr int maxMixesWithoutDevice = 64;

    void setChannelFilterBand (int channel, int band, const juce::String& type, float c1, float c2, float c3,
                               int templateId, float root, float intensity);
    // The engine's acknowledgement; filter values and the list's change state stay.
    void setChannelFilterBandState (int channel, int band, bool pending, int sampleRate);
    // Every input of the device gets its four bands (defaults where missing), all pending.
    void refreshChannelFilters();
    int getChannelFilterBandCount (int channel) const;
    std::optional<IIRParams> getChannelFilterBand (int channel, int band) const;
    bool isChannelInRange (int channel) const noexcept;
    // Whether band (0..3) of input channel (from 1, at most the inputs when they are
    // known) waits for the engine, while the store's change flag is set; false otherwise
    // and on a lock time-out.
    bool isChannelFilterBandChanged (int channel, int band) const;
    bool isChannelFiltersChanged() const noexcept { return channelFiltersChanged.load(); }

    //==============================================================================
    // Remote channel maps. size is the device's number of inputs (mixes); the map then
    // holds size + 1 entries, and a remote channel is linked to at most one local entry.
    void setInputMapEntry (int localInput, int remote, int size);
    void setOutputMapEntry (int mix, int remote, int size);

    // The entry; 999 outside the map, for entries of 0 or below, or on timeout.
    int getInputMapEntry (int localInput) const;
    int getOutputMapEntry (int mix) const;

    // The first local index that holds remote; 999 when none (or index 0) does, or on timeout.
    int getLocalInputForRemote (int remote) const;
    int getLocalOutputForRemote (int remote) const;

    // In mixes whose output is linked to a console: hides (when hideUnlinked) the visible
    // channels without a remote input and shows the hidden ones with one, up to the
    // device's active channels; mix -1 means every mix. Returns their mode and visibility messages.
    std::vector<oscpkt::Message> applyRemoteChannelVisibility (bool hideUnlinked, int mix);

    // The second channel of a stereo pair cannot keep a remote input link of its own.
    void unlinkSecondStereoChannels();

private:
    // The parts of writeXmlText; each takes the locks the tree writer's part takes.
    bool usersShareAnOutput (int detailLevel) const;
    void writeRemoteMapsText (XmlTextWriter& writer);
    void writeChannelFiltersText (XmlTextWriter& writer);
    void cacheChannelFiltersXmlHash (int firstChannel, int hash);
    template <typename Attributes>
    static void writeChannelBandAttributes (const Attributes& a, const IIRParams& band);

    using RemoteMap = juce::Array<int, RscCriticalSection>;

    void setMapEntry (RemoteMap& map, int index, int remote, int size);
    static int getMapEntry (const RemoteMap& map, int index);
    static int findMapIndex (const RemoteMap& map, int remote);
    int getInputLimit() const;
    int findSnapshotIndex (int id) const; // the caller holds snapshotsLock
    void clearSnapshotStore (const char* timeoutLevel);
    // Loading: the element read into a staged state, checked, then applied.
    struct StagedLoad;
    bool stageLoad (const juce::XmlElement& element, const juce::StringArray& exclusions, bool recallMode,
                    StagedLoad& staged, bool checkSnapshots) const;
    bool stageChannelFilters (const juce::XmlElement& filtersElement, StagedLoad& staged) const;
    static bool stageRemoteMap (const juce::XmlElement& mapElement, int limit, juce::Array<int>& entries);
    bool checkUserElements (const juce::XmlElement& userListElement, const juce::StringArray& exclusions) const;
    bool checkSnapshot (const juce::XmlElement& snapshot) const;
    std::vector<std::pair<int, juce::String>> findMixesToCreate (const juce::XmlElement& userListElement,
                                                                 const juce::StringArray& exclusions,
                                                                 bool recallAllMixes, bool recallSafeMixesCleared) const;
    void applyLoad (StagedLoad& staged, const juce::StringArray& exclusions, bool recallAllMixes);
    void readUsers (const juce::XmlElement& userListElement, const juce::StringArray& exclusions, bool recallAllMixes);
    int userElementMix (const juce::XmlElement& userElement, const juce::StringArray& exclusions) const;
    template <typename Change>
    void changeSnapshots (bool underUsersLock, Change&& change);
    int getMixLimit() const;

    using BandArray = juce::Array<IIRParams, RscCriticalSection>;
    void logBandOutOfRange (int channel, int band) const;
    bool checkBandInRange (int channel, int band) const;
    // The checks of setChannelFilterBand, with their log lines.
    bool checkChannelFilterBand (int channel, int band, float c1, float c2, float c3) const;
    // Stores a checked band as set by a client (pending). The caller holds the store's lock.
    void storeChannelFilterBand (int channel, int band, const IIRParams& params);
    // Pads the store and the channel's bands with filler up to the band, then updates it
    // under the band array's lock. The caller holds the store's lock.
    template <typename Update>
    void updateBand (int channel, int band, const IIRParams& filler, Update&& update);

    template <typename Predicate>
    RscUser* findFirst (Predicate&& matches) const;
    void removeUsersAboveCount (int mixes);

    juce::OwnedArray<RscUser> users;
    std::unique_ptr<juce::XmlElement> defaultSettings;
    RelaxedAtomic<int> numMixes { 0 }; // read by the meter cycle without the users' lock
    RelaxedAtomic<int> numInputs { 0 };
    juce::OwnedArray<juce::XmlElement> snapshots;
    RscReadWriteLock snapshotsLock;
    RscReadWriteLock usersLock;
    RscCriticalSection clientChangesLock; // taken before usersLock, never after it
    std::atomic<int> lastSnapshotId { 0 };
    std::atomic<int> activeSnapshotId { -1 };
    juce::StringArray recallSafeSettings;
    RscCriticalSection recallSafeSettingsLock;
    juce::Array<int, RscCriticalSection> recallSafeMixes;
    std::atomic<bool> snapshotsChanged { true };
    std::atomic<bool> userListChanged { false };
    std::atomic<bool> channelFiltersChanged { true };
    std::atomic<bool> remoteMapsChanged { false };
    RemoteMap inputMap, outputMap;
    juce::OwnedArray<BandArray, RscCriticalSection> channelFilters;
    juce::Array<int, RscCriticalSection> channelFiltersXmlHashes;
    juce::WeakReference<VORNAdeviceConfig> deviceConfig;
    juce::SpinLock deviceConfigLock; // guards replacing and copying the reference

    friend struct RscUserListTestAccess; // holds the locks in the lock time-out tests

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
