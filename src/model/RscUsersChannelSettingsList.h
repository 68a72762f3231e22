#pragma once

#include "LockedStringArray.h"
#include "MonitorForChangesSpecificForUID.h"
#include "RscUsersChannelSettings.h"
#include "messaging/RelaxedAtomic.h"
#include "messaging/RscLockGuards.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

class VORNAdeviceConfig;

// One user's list of channel settings, one per input channel, kept in display order.
//
// The list owns its channels. Its reader/writer lock, always taken with a time limit,
// guards structure and iteration: whoever adds, removes or reorders holds the write side,
// whoever walks the channels holds the read side (a writer may read). Channel values are
// changed under either side. Each single access to the array also takes the array's own
// critical section.
class RscUsersChannelSettingsList : public juce::OwnedArray<RscUsersChannelSettings, juce::CriticalSection>,
                                    public MonitorForChangesSpecificForUID
{
public:
    using MessageList = std::vector<oscpkt::Message>;
    using ChannelArray = juce::OwnedArray<RscUsersChannelSettings, juce::CriticalSection>;

    RscUsersChannelSettingsList();
    ~RscUsersChannelSettingsList() override;

    // Every channel's reset, then the channels beyond the inputs go and order, stereo
    // links and group order are restored.
    virtual void resetToDefaults (const juce::StringArray& options);

    // The list's own change for uid or any channel's; every channel is asked.
    virtual bool hasAnyChangeForUID (const juce::String& uid);

    //==============================================================================
    void setOwner (RscUser* newOwner) noexcept { owner = newOwner; }
    RscUser* getOwner() const noexcept { return owner; }

    const RscReadWriteLock& getListLock() const noexcept { return listLock; }

    // Holds the read side of the list's lock for the scope: every channel that the holder
    // reaches through the list stays alive meanwhile, since removals take the write side.
    // The raw getters below hand out channels that are safe to use only under such a hold
    // (or the write side), or on the thread that alone changes the list.
    ReadLockTryGuard holdChannels (juce::uint32 milliseconds) const noexcept
    {
        return ReadLockTryGuard (listLock, milliseconds);
    }

    // The write side for the scope, for changes of channel values that other threads may
    // read at the same time (names are texts, and a text read while it is replaced is lost
    // memory): the channels stay alive and nobody reads them meanwhile.
    WriteLockTryGuard holdChannelsForChange (juce::uint32 milliseconds) const noexcept
    {
        return WriteLockTryGuard (listLock, milliseconds);
    }

    // Deletes every channel.
    void clear();

    //==============================================================================
    // Access: a position is an array index, a number an InputChannel.
    int size() const;
    RscUsersChannelSettings* getChannel (int position) const;
    RscUsersChannelSettings* getChannelByNumber (int number) const;
    RscUsersChannelSettings* findChannelByNumberUnlocked (int number) const;
    int indexOfChannelNumber (int number) const;
    int indexOfChannel (int number) const;
    RscUsersChannelSettings* getLowestNumberedChannel() const;
    // Channels of the list that are soloed, visible and named; 0 when its lock stays busy.
    static int countSoloedChannels (const RscUsersChannelSettingsList& list);
    int getNumberOfInputs() const noexcept { return numberOfInputs; }
    bool getZeroLatency() const noexcept { return ZeroLatency; }

    //==============================================================================
    // Listing: what the mix views show.
    int getVisiblePosition (int number, int group) const;
    int countVisibleChannels (int group) const;
    int indexOfNthVisibleChannel (int n, int hideLimit, int group) const;
    RscUsersChannelSettings* getNthVisibleChannel (int n, int hideLimit, int group) const;
    bool isChannelListed (int position, int hideLimit, int group) const;
    int countChannelsBelowHide (int hideLimit, int group) const;
    int countVisible() const;
    int countListedChannels() const;

    //==============================================================================
    // Messages for a user number, in list order; group -1 is every group.
    void appendSoloMessages (int user, MessageList& messages, int group) const;
    void appendMuteMessages (int user, MessageList& messages, int group) const;
    void appendGainMessages (int user, MessageList& messages) const;
    void appendVisibilityMessages (int user, MessageList& messages) const;
    void appendAllMessages (int user, MessageList& messages) const;
    void appendStateMessages (int user, MessageList& messages) const;

    // Whether any channel whose display position (its place in the channel order) lies in
    // [first, end) changed for uid; false on timeout. The position, not the stored Index: a
    // channel not yet placed (-1), one that shares its Index or one reset to its input number
    // still belongs to exactly one segment, so its change reaches every client.
    // end 0 or less is the whole list.
    bool hasAnyChangeForUIDInIndexRange (int first, int end, const juce::String& uid);

    //==============================================================================
    // Creating and removing channels.
    RscUsersChannelSettings* getOrAddChannel (const juce::String& name, int number);
    RscUsersChannelSettings* getOrAddChannelByNumber (const juce::String& name, int number);
    RscUsersChannelSettings* getOrAddChannelLocked (const juce::String& name, int number);
    void setNumberOfInputs (int n);
    void removeChannelsBeyondInputs();
    void setZeroLatency (bool flag);

    //==============================================================================
    // Order and pairs.
    void sortByIndex();
    void setChannelIndexAndGroup (int number, int position, int group);
    void swapChannelNumbers (int a, int b);
    void validateStereoLinks();
    bool limitActiveChannels (VORNAdeviceConfig* deviceConfiguration);

    // Adapts the list to a processor model: one channel per input, at most the model's
    // number of listed channels. True when that changed the list.
    bool adaptToDeviceConfig (VORNAdeviceConfig& deviceConfiguration);

    // Every channel's gain step; the largest resulting linear gain (0 for an empty list,
    // -1 on timeout).
    float adjustAllChannelGainsDb (float step);

    //==============================================================================
    // Groups as the channels hold them (0-based group numbers).
    void enforceGroupOrder (int maxGroup);
    void swapGroups (int a, int b);
    MessageList setGroupVisible (int group, bool on, int maxListed, int user);
    float stepGroupGainDb (int group, float step, float ceiling, float floorDb);
    juce::String getGroupGainText (int group) const;

    int countVisibleChannelsInGroup (int group) const;
    int countChannelsInGroup (int group) const;
    bool groupHasVisibleChannel (int group) const;
    bool isGroupEmpty (int group) const;
    bool isGroupAnySolo (int group) const;
    bool isGroupAllSolo (int group) const;
    bool isGroupAllMuted (int group) const;
    bool isGroupSilent (int group) const;
    bool isGroupAudible (int group) const;
    bool isChannelAudible (int channelNumber) const;
    float getGroupPeakGain (int group) const;
    float getGroupLevelDb (int group) const;
    juce::String getGroupStateText (int group, bool withUnit) const;
    float adjustGroupGainDb (int group, float stepDb, float ceiling, bool alsoOthers);
    float setGroupGainDb (int group, float targetDb, float ceiling, bool alsoOthers);
    void setGroupMute (int group, bool mute);
    MessageList setGroupSolo (int group, bool solo);
    void moveChannelToGroup (int channelNumber, int group);

    //==============================================================================
    juce::String toString() const;
    void logAllChannels() const;

    // The "ChannelSettingsList" child of parent with the channels whose Index lies in
    // [first, end); end 0 or less means the whole list.
    juce::XmlElement* writeToXml (juce::XmlElement* parent, int level, int first, int end) const;
    // The text of the element writeToXml makes in a parent that has none, at the writer's place.
    void writeXmlText (XmlTextWriter& writer, int level, int first, int end) const;
    void loadFromXml (const juce::XmlElement* element, const LockedStringArray& excluded, RscUserList* userList);

    // Whether a "ChannelSettingsList" element is the last of its segments.
    static bool isLastSegment (const juce::XmlElement& element);

private:
    bool isSortedByIndex() const;
    void removeChannelsBeyondInputsUnlocked();
    int ownerMixNumber() const;

    template <typename Predicate>
    int countWhere (juce::uint32 timeoutMs, int onTimeout, Predicate predicate) const;

    RscUser* owner = nullptr;
    RelaxedAtomic<int> numberOfInputs { 0 }; // read without the list's lock by a device configuration change
    bool ZeroLatency = false;
    int windowStart = 0, windowEnd = 1024000;
    RscReadWriteLock listLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RscUsersChannelSettingsList)
};

// The write side of the list that owns a channel, for the scope of a change of its values on
// a thread other than the one that applies the list's messages (the window's screens change
// the mirror of a processor's mix while its messages are applied on the receiving thread).
// Entered at once for a channel of no list.
class ChannelChangeHold
{
public:
    ChannelChangeHold (const RscUsersChannelSettings* channel, juce::uint32 milliseconds) noexcept;

    bool isEntered() const noexcept { return ! guard.has_value() || guard->isEntered(); }

    static constexpr juce::uint32 screenWaitMs = 1000;

private:
    std::optional<WriteLockTryGuard> guard;

    JUCE_DECLARE_NON_COPYABLE (ChannelChangeHold)
};
