#pragma once

#include "IIRParams.h"
#include "LockedStringArray.h"
#include "MonitorForChangesSpecificForUID.h"
#include "RscUsersChannelSettingsList.h"
#include "messaging/GuardedText.h"
#include "messaging/RelaxedAtomic.h"
#include "messaging/RscCriticalSection.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

class RscUserList;
class VORNAdeviceConfig;

// One personal monitor mix: the mix that a processor renders to one pair of outputs.
//
// It holds the mix-wide settings (name, outputs, level, mode, renderers, tracker, icon,
// peak ceilings, output EQ, groups and the flags the engine keeps per mix) and owns the
// mix's channel list. The engine's model and the application's mirror of a processor
// are both made of these. Scalar members are plain fields followed by the change flag;
// those that the periodic cycle, the meters and the screens read while a load or a client
// changes them (outputs, level, mode, hide, link, peak ceilings, meters) are relaxed
// atomics, and the name and icon are copied under a small lock. The groups, the output EQ
// and the segment caches are arrays with their own locks.
class RscUser : public MonitorForChangesSpecificForUID
{
public:
    using MessageList = std::vector<oscpkt::Message>;

    // One mix group: 0-based in the model, 1-based in control messages.
    class Group
    {
    public:
        Group (const juce::String& name, const juce::String& icon, const juce::String& colour)
            : Name (name), Icon (icon), Colour (colour) {}

        juce::String Name;
        juce::String Icon;
        juce::String Colour; // eight hexadecimal digits, alpha first
        bool flag = false;   // a display state that the screens keep
    };

    using GroupArray = juce::OwnedArray<Group, RscCriticalSection>;
    using FilterTable = juce::Array<IIRParams>;
    using FilterTables = juce::OwnedArray<FilterTable, RscCriticalSection>;

    explicit RscUser (const juce::String& name = {});
    ~RscUser() override;

    // setChanged on the user and every channel, and the output EQ pending flag.
    virtual void setChangedRecursive (bool flag);

    // The user's change for uid or any of its channel list's; both are asked.
    bool hasAnyChangeForUID (const juce::String& uid);

    //==============================================================================
    // Names and outputs.
    juce::String getName() const { return Name.get(); }
    // (OutChannelLeft - 1) / 2 + 1: outputs 1/2 are mix 1, 3/4 mix 2.
    int getMixNumber() const noexcept { return (OutChannelLeft - 1) / 2 + 1; }
    juce::String getDefaultMixName() const;
    void setName (const juce::String& name, bool keepWhenEmpty, bool allowLongName);
    int getOutChannelLeft() const noexcept { return OutChannelLeft; }
    int getOutChannelRight() const noexcept { return OutChannelRight; }
    void setOutputChannels (int left, int right);
    juce::String toString() const;

    //==============================================================================
    // Output level: linear inside, dB at the edges (-200 dB for a gain of 0 or less).
    void setOutputLevel (float gain);
    void setOutputLevelDb (float dB);
    void setOutputFaderPosition (float position);
    float getOutputLevel() const noexcept { return OutputLevel; }
    float getOutputLevelDb() const;
    juce::String getOutputLevelText() const;
    float getOutputFaderPosition() const;
    void setTempMute (bool flag) noexcept { tempMute = flag; }
    bool isTempMuted() const noexcept { return tempMute; }

    //==============================================================================
    // Mode, renderers and tracking.
    void setMode (int mode);
    int getMode() const noexcept { return Mode; }
    bool getUseTracking() const noexcept { return UseTracking; }
    juce::String getStereoType() const;
    juce::String getBinauralType() const { return BType; }
    void setStereoType (const juce::String& text);
    void setBinauralType (const juce::String& text);
    juce::String getTracker() const { return Tracker; }
    void setTracker (const juce::String& text);
    void setTrackerOrientation (float w, float x, float y, float z);
    void resetTrackerOrientation();
    Quaternion getTrackerOrientation() const noexcept;
    bool getIgnorePitchAndRoll() const noexcept { return ignorePitchAndRoll; }
    void setIgnorePitchAndRoll (bool flag);

    // The tracker freeze of the stage view: while set the engine renders the mix as if the
    // head looked straight ahead, whatever the tracker reports. A change flags the user.
    void setTrackerFrozen (bool flag);
    bool isTrackerFrozen() const noexcept { return trackerFrozen; }

    //==============================================================================
    // Icon, texts and flags.
    void setIcon (const juce::String& text);
    juce::String getIcon() const { return Icon.get(); }
    juce::String getIconOrHidden() const;
    void setCredits (const juce::String& text);
    juce::String getCredits() const { return Credits; }
    juce::String getScreeninfo() const { return Screeninfo; }
    juce::String getScreenlink() const { return Screenlink; }
    void setMixHide (int value);
    int getMixHide() const noexcept { return MixHide; }
    bool isMixHidden() const noexcept { return MixHide >= RscUsersChannelSettings::hiddenLevel; }
    void setPhaseInvert (bool flag);
    bool getPhaseInvert() const noexcept { return PhaseInvert; }
    void setZeroLatency (bool flag);
    bool getZeroLatency() const noexcept { return channels.getZeroLatency(); }
    void setLinkedMix (int mix);
    int getLinkedMix() const noexcept { return linkedMix; }
    bool hasLinkedMix() const noexcept { return linkedMix != 0; }
    void setAppliedLinkedMix (int mix);
    int getAppliedLinkedMix() const noexcept { return appliedLinkedMix; }
    void setEngineRefreshRequested (bool flag) noexcept { engineRefreshRequested = flag; }
    bool isEngineRefreshRequested() const noexcept { return engineRefreshRequested; }
    void setLastRefreshTime (int ms) noexcept { lastRefreshTime = ms; }
    int getLastRefreshTime() const noexcept { return lastRefreshTime; }
    bool setSoloActive (bool flag);
    bool isSoloActive() const noexcept { return soloActive; }
    void setOutputMeters (float left, float right);
    void setOutputMeterDisplay (float left, float right);
    float getOutputMeterLeft() const noexcept { return meterLeft; }
    float getOutputMeterRight() const noexcept { return meterRight; }
    float getOutputMeterDisplayLeft() const noexcept { return meterDisplayLeft; }
    float getOutputMeterDisplayRight() const noexcept { return meterDisplayRight; }

    //==============================================================================
    // Peak ceilings in dB and the move of gain between the channels and the output.
    void setChannelPeakGainDb (float dB);
    void setMasterPeakGainDb (float dB);
    float getChannelPeakGainDb() const noexcept { return ChannelPeakGaindB; }
    float getMasterPeakGainDb() const noexcept { return MasterPeakGaindB; }
    bool applyPeakGainLimits();

    //==============================================================================
    // Output EQ: band indices 0 to 3 of the first band table.
    int getUserFilterBandCount();
    std::optional<IIRParams> getUserFilterBand (int index) const;
    void setUserFilterBand (int index, const juce::String& type, float c1, float c2, float c3, int templateId, float root,
                            float intensity);
    void setUserFilterBandState (int index, bool pending, int sampleRate);
    void refreshUserFilters();
    bool isUserFilterBandPending (int index) const;
    void clearUserFiltersPending() noexcept { userFiltersPending = false; }
    bool areUserFiltersPending() const noexcept { return userFiltersPending; }

    //==============================================================================
    // Channels.
    RscUsersChannelSettingsList& getChannelSettingsList() noexcept { return channels; }
    const RscUsersChannelSettingsList& getChannelSettingsList() const noexcept { return channels; }
    int countListedChannels() const { return channels.countListedChannels(); }
    RscUsersChannelSettings* addChannel (const juce::String& name, int channelNumber);
    bool hasVisibleMutedChannel() const;
    void unmuteAllChannels();
    MessageList clearAllSolo();
    bool setDeviceConfig (VORNAdeviceConfig* config);
    VORNAdeviceConfig* getDeviceConfig() const;

    //==============================================================================
    // Messages for this mix.
    void appendOutputLevelMessage (MessageList& messages) const;
    void appendModeMessage (MessageList& messages) const;
    void appendNameMessage (MessageList& messages) const;
    void appendIconMessage (MessageList& messages) const;
    void appendAllMessages (MessageList& messages) const;
    void appendNameAndChannelMessages (MessageList& messages) const;
    MessageList makeMuteMessages() const;
    MessageList makeSoloMessages() const;
    void appendMuteMessages (MessageList& messages) const;
    void appendSoloMessages (MessageList& messages) const;
    void appendGainMessages (MessageList& messages) const;

    void resetToDefaults (const juce::StringArray& options);

    //==============================================================================
    // Groups (0-based).
    void setNumberOfGroups (int count, bool applyToChannels);
    int getGroupCount() const;
    int getMaxGroups() const noexcept { return MaxGroups; }
    void setMaxGroups (int value) noexcept { MaxGroups = value; }
    juce::String getGroupName (int g) const;
    juce::String getGroupIcon (int g) const;
    juce::String getGroupColour (int g) const;
    bool getGroupFlag (int g) const;
    void setGroupName (int g, const juce::String& text);
    void setGroupIcon (int g, const juce::String& text);
    void setGroupColour (int g, const juce::String& text);
    void setGroupFlag (int g, bool flag);
    void setAllGroupFlags (bool flag);
    void swapGroups (int a, int b);
    void appendGroupSettingsMessages (MessageList& messages) const;

    //==============================================================================
    // The "User" element. segmentStart/segmentEnd -1/-1 write every channel.
    juce::XmlElement* writeToXml (juce::XmlElement* parent, int level, int segmentStart, int segmentEnd);
    // The text of the element writeToXml makes in a parent that has none, at the writer's place.
    void writeXmlText (XmlTextWriter& writer, int level, int segmentStart, int segmentEnd);
    // Applies a "User" element; false, with nothing applied, when its counts are refused.
    bool loadFromXml (const juce::XmlElement* element, juce::StringArray exclusions, RscUserList* ownerList);

    // The counts of a "User" element, checked before anything of it is applied by every
    // reader of one: a "Groups" child (unless the exclusions name "Groups") whose
    // "MaxGroups" lies outside 1..maxGroupsLimit refuses the whole element with an ERROR
    // line ("NumGroups" is then held to "MaxGroups" when applied). where names the element
    // in that line.
    static bool checkUserElementCounts (const juce::XmlElement& userElement, const juce::StringArray& exclusions,
                                        const juce::String& where);
    static constexpr int maxGroupsLimit = 256;

    // The exclusion word that marks a "User" element from a client: its "HardwareInputs" of
    // 0 or less, which would remove every channel, is ignored (files and the engine's own
    // defaults keep it).
    static constexpr const char* fromClientWord = "FromClient";
    void writeGroupsToXml (juce::XmlElement* parent, int level, const juce::String& tagName, int first, int end);
    void writeUserFiltersToXml (juce::XmlElement* userElement);
    void writeGroupsText (XmlTextWriter& writer, const juce::String& tagName, int first, int end);
    void writeUserFiltersText (XmlTextWriter& writer);

    //==============================================================================
    // Per-segment copies of the outgoing user state that the engine's client handling keeps.
    juce::OwnedArray<juce::MemoryBlock, RscCriticalSection>& getSegmentBlocks() noexcept { return segmentBlocks; }
    juce::OwnedArray<juce::XmlElement, RscCriticalSection>& getSegmentElements() noexcept { return segmentElements; }
    juce::Array<int, RscCriticalSection>& getSegmentNumbers() noexcept { return segmentNumbers; }

private:
    // Stores a differing value and flags the user changed.
    template <typename Value>
    void storeIfDifferent (Value& member, const Value& value)
    {
        if (member == value)
            return;

        member = value;
        setChanged (true);
    }

    template <typename Value>
    void storeIfDifferent (RelaxedAtomic<Value>& member, const Value& value)
    {
        if (member.load() == value)
            return;

        member = value;
        setChanged (true);
    }

    bool storeOutputLevel (float gain);

    // The attributes of the elements in their order, into a tree element or the text.
    template <typename Attributes>
    void writeXmlAttributes (const Attributes& a, int level, bool firstSegment) const;
    template <typename Attributes>
    void writeGroupsAttributes (const Attributes& a, int count) const;
    template <typename Attributes>
    void writeGroupAttributes (const Attributes& a, int group) const;
    template <typename Attributes>
    static void writeBandAttributes (const Attributes& a, int band, const IIRParams& params);
    void applyXmlAttribute (const juce::String& name, const juce::String& value, const juce::StringArray& exclusions);
    void readGroups (const juce::XmlElement& groupsElement);
    void readUserFilters (const juce::XmlElement& filtersElement);
    FilterTable* firstFilterTable();

    RelaxedAtomic<int> Mode { 4 };
    RelaxedAtomic<bool> UseTracking { true };
    juce::OwnedArray<juce::MemoryBlock, RscCriticalSection> segmentBlocks;
    juce::OwnedArray<juce::XmlElement, RscCriticalSection> segmentElements;
    juce::Array<int, RscCriticalSection> segmentNumbers;
    RelaxedAtomic<int> OutChannelLeft { 1 };
    RelaxedAtomic<int> OutChannelRight { 2 };
    RelaxedAtomic<bool> PhaseInvert { false };
    RelaxedAtomic<int> MixHide { 0 };
    bool ignorePitchAndRoll = true;
    bool trackerFrozen = false;
    float orientationX = 0.0f, orientationY = 0.0f, orientationZ = 0.0f, orientationW = 1.0f;
    RelaxedAtomic<float> OutputLevel { 0.5f };
    RscUsersChannelSettingsList channels;
    GuardedText BType { "BINAURAL" };
    GuardedText SType { "STEREO" };
    GuardedText Name;
    juce::String Screeninfo;
    juce::String Screenlink;
    GuardedText Icon { "VORNA_G" };
    juce::String Credits;
    juce::String Tracker { "127.0.0.1" };
    RelaxedAtomic<float> meterDisplayLeft { -200.0f }, meterLeft { -200.0f }, meterDisplayRight { -200.0f }, meterRight { -200.0f };
    bool engineRefreshRequested = false;
    bool soloActive = false;
    bool userFiltersPending = true;
    friend struct RscUserTestAccess; // holds the locks in the staged-load tests

    GroupArray groups;
    FilterTables userFilters;
    RelaxedAtomic<int> linkedMix { 0 };
    int appliedLinkedMix = 0;
    int MaxGroups = 16;
    RelaxedAtomic<float> ChannelPeakGaindB { 0.0f };
    RelaxedAtomic<float> MasterPeakGaindB { 0.0f };
    RelaxedAtomic<bool> tempMute { false }; // the engine and the remotes' threads set and read it
    int lastRefreshTime = 0;
    juce::WeakReference<VORNAdeviceConfig> deviceConfig; // set by loads and resets on several threads
    mutable juce::SpinLock deviceConfigLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RscUser)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RscUser)
};

// The mix's "/icon" message: the icon name as its one string argument.
oscpkt::Message makeUserIconMessage (int user, const juce::String& icon);
