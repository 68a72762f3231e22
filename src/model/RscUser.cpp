/*
 * Holds the state of one output mix: name, output level, rendering mode, tracker orientation,
 * output EQ and its list of channels. Setters store a value and mark the mix as changed, which the
 * engine and the clients then notice through the change tracking. The level setters for gain,
 * decibels and fader position meet in one method, so a refused value is treated alike. The EQ
 * bands and the channel list have separate locks that are tried with a timeout; on a timeout a
 * method logs and gives up its step. Message methods turn the state into OSC messages for the
 * caller to send.
 */
#include "RscUser.h"

#include "FiniteValues.h"

#include "ChannelGeometry.h"
#include "FaderLaw.h"
#include "ValueTexts.h"
#include "devices/VORNAdeviceConfig.h"
#include "messaging/RscLockGuards.h"
#include "messaging/UserChannelMessages.h"
#include "messaging/VornaLog.h"

#include <cmath>

namespace
{
    // Level shifts smaller than this are rounding residue; acting on them would mark changes on
    // each pass.
    constexpr float negligibleDb = 1e-7f;
    constexpr int maxUserNameLength = 10;
    constexpr int lastUserFilterBand = 3;

    float levelDbOf (float gain)
    {
        // A gain of 0 or below has no logarithm, so it maps straight to the silence level.
        return gain <= 0.0f ? RscUsersChannelSettings::silenceDb : juce::jmax (20.0f * std::log10 (gain), RscUsersChannelSettings::silenceDb);
    }

    float gainOfLevelDb (float dB)
    {
        // The silence level maps back to exactly 0, so a muted output survives the round trip
        // through decibels. Multiplying by 0.05 is dividing by 20: -20 dB gives 0.1.
        return dB > RscUsersChannelSettings::silenceDb ? std::pow (10.0f, dB * 0.05f) : 0.0f;
    }

    // Fills the gap below a band that is set out of order. The type stays "None", so padding does
    // not alter the sound.
    IIRParams makePaddingBand (float root, float intensity, int sampleRate)
    {
        IIRParams band;
        band.root = root;
        band.intensity = intensity;
        band.appliedSampleRate = sampleRate;
        return band;
    }
}

oscpkt::Message makeUserIconMessage (int user, const juce::String& icon)
{
    auto message = makeUserMessage (user, "/icon");
    message.pushStr (icon.toStdString());
    return message;
}

RscUser::RscUser (const juce::String& name) : Name (name)
{
    // The channel list refers back to its mix from the start; addChannel sets the same owner on
    // each channel.
    channels.setOwner (this);

    // A new mix starts with six groups, while resetToDefaults asks for eight.
    for (int i = 1; i <= 6; ++i)
        groups.add (new Group ("Group " + juce::String (i), "VORNA_G", "FF333333"));

    userFilters.clear();
    userFiltersPending = true;
    // The one table that the filter methods use; it starts without bands, and they are added as
    // they are set.
    userFilters.add (new FilterTable());
}

RscUser::~RscUser()
{
    groups.clear();
    userFilters.clear();
    masterReference.clear();
}

//==============================================================================
void RscUser::setChangedRecursive (bool flag)
{
    // The mix's own flags are set before the list lock is tried, so a timeout leaves out only the
    // channels.
    setChanged (flag);
    userFiltersPending = flag;

    const ReadLockTryGuard guard (channels.getListLock(), 5000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    for (auto* channel : channels)
        if (channel != nullptr)
            channel->setChanged (flag);
}

bool RscUser::hasAnyChangeForUID (const juce::String& uid)
{
    // Both questions are asked before they are combined. Each one also records the client as
    // having fetched, so a short-circuit "or" would leave the list unrecorded and report its
    // change a second time.
    const auto own = hasChangedForUID (uid);
    const auto list = channels.hasAnyChangeForUID (uid);
    return own || list;
}

//==============================================================================
juce::String RscUser::getDefaultMixName() const
{
    // The number comes from the right output channel: 4 gives "Mix 2".
    return "Mix " + juce::String (OutChannelRight / 2);
}

void RscUser::setName (const juce::String& name, bool keepWhenEmpty, bool allowLongName)
{
    // "Stage Left Drums" is cut to "Stage Left" unless long names are allowed.
    auto text = allowLongName ? name : name.substring (0, maxUserNameLength);

    if (text.isEmpty())
    {
        // An empty text either leaves the name alone or falls back to the default, as the caller
        // chooses.
        if (keepWhenEmpty)
            return;

        text = getDefaultMixName();
    }

    // Setting the same name again does not mark a change, so clients are not sent the state for
    // nothing.
    if (text != getName())
    {
        Name = text;
        setChanged (true);
    }
}

void RscUser::setOutputChannels (int left, int right)
{
    if (left == OutChannelLeft && right == OutChannelRight)
        return;

    OutChannelLeft = left;
    OutChannelRight = right;
    setChanged (true);
}

juce::String RscUser::toString() const
{
    return "Output " + juce::String (getMixNumber()) + " , Name: " + getName() + " :" + "\n" + channels.toString();
}

//==============================================================================
bool RscUser::storeOutputLevel (float gain)
{
    // Returns true only when a new level was stored. NaN equals nothing, so it passes the first
    // test and is caught by the second.
    if (gain == OutputLevel || ! acceptsFiniteValue (gain, "output level"))
        return false;

    // A new level ends the temporary mute; setting the level that is already stored does not.
    tempMute = false;
    OutputLevel = gain;
    setChanged (true);
    return true;
}

void RscUser::setOutputLevel (float gain)
{
    storeOutputLevel (gain);
}

void RscUser::setOutputLevelDb (float dB)
{
    // This check has to come before the conversion: a NaN fails the comparison in gainOfLevelDb
    // and would come out as a finite gain of 0, silencing the mix unnoticed.
    if (! acceptsFiniteValue (dB, "output level"))
        return;

    storeOutputLevel (gainOfLevelDb (dB));
}

void RscUser::setOutputFaderPosition (float position)
{
    // Checked here as well so that the log line names the fader position rather than the level.
    if (! acceptsFiniteValue (position, "output fader position"))
        return;

    storeOutputLevel (faderPositionToGain (position));
}

float RscUser::getOutputLevelDb() const
{
    return levelDbOf (OutputLevel);
}

juce::String RscUser::getOutputLevelText() const
{
    return gainDbToText (getOutputLevelDb(), true);
}

float RscUser::getOutputFaderPosition() const
{
    return gainToFaderPosition (OutputLevel);
}

//==============================================================================
void RscUser::setMode (int mode)
{
    if (mode == Mode)
        return;

    // The mode is kept within 1 to 4, so 7 is stored as 4.
    Mode = juce::jlimit (1, 4, mode);
    // Tracking belongs to mode 4; any value from 4 up is stored as 4, so both members agree.
    UseTracking = mode >= 4;
    setChanged (true);
}

// An empty stored type reads as "STEREO"; the stored text itself stays empty.
juce::String RscUser::getStereoType() const
{
    const auto type = SType.get();
    return type.isEmpty() ? juce::String ("STEREO") : type;
}

void RscUser::setStereoType (const juce::String& text)
{
    SType = text;
    setChanged (true);
}

void RscUser::setBinauralType (const juce::String& text)
{
    BType = text;
    setChanged (true);
}

void RscUser::setTracker (const juce::String& text)
{
    if (text == Tracker)
        return;

    // The old tracker's last orientation must not carry over, so the mix faces straight ahead
    // until the new tracker reports.
    resetTrackerOrientation();
    Tracker = text;
    setChanged (true);
}

void RscUser::setTrackerOrientation (float w, float x, float y, float z)
{
    // The parameters start with w, but the quaternion's members are in the order x, y, z, w.
    Quaternion q { x, y, z, w };

    // Only the turn about the vertical axis is kept: a yaw of 90 degrees is stored as (0, 0,
    // 0.7071, 0.7071), whatever the pitch and roll were.
    if (ignorePitchAndRoll)
        q = makeYawQuaternion (quaternionToEulerAngles (q).yaw);

    orientationX = q.x;
    orientationY = q.y;
    orientationZ = q.z;
    orientationW = q.w;
    setChanged (true);
}

void RscUser::resetTrackerOrientation()
{
    // (0, 0, 0) with w = 1 is the identity, which means no rotation.
    orientationX = orientationY = orientationZ = 0.0f;
    orientationW = 1.0f;
    setChanged (true);
}

Quaternion RscUser::getTrackerOrientation() const noexcept
{
    return { orientationX, orientationY, orientationZ, orientationW };
}

void RscUser::setIgnorePitchAndRoll (bool flag)
{
    ignorePitchAndRoll = flag;
    setChanged (true);
}

// Keeps the flag only; setTrackerOrientation stores an orientation whether or not it is set.
void RscUser::setTrackerFrozen (bool flag)
{
    storeIfDifferent (trackerFrozen, flag);
}

//==============================================================================
void RscUser::setIcon (const juce::String& text)
{
    if (getIcon() == text)
        return;

    Icon = text;
    setChanged (true);
}

juce::String RscUser::getIconOrHidden() const
{
    // The stored icon is left untouched, so it shows again once the mix is visible. The icon
    // message sends the stored icon, not this one.
    return isMixHidden() ? juce::String ("inst_hide_on") : getIcon();
}

void RscUser::setCredits (const juce::String& text)
{
    Credits = text;
    setChanged (true);
}

void RscUser::setMixHide (int value)
{
    MixHide = value;
    setChanged (true);
}

void RscUser::setPhaseInvert (bool flag)
{
    storeIfDifferent (PhaseInvert, flag);
}

void RscUser::setZeroLatency (bool flag)
{
    channels.setZeroLatency (flag);
}

void RscUser::setLinkedMix (int mix)
{
    storeIfDifferent (linkedMix, mix);
}

void RscUser::setAppliedLinkedMix (int mix)
{
    storeIfDifferent (appliedLinkedMix, mix);
}

// Returns true only when the state flips, so a caller can act on the transition alone.
bool RscUser::setSoloActive (bool flag)
{
    if (flag == soloActive)
        return false;

    setChanged (true);
    soloActive = flag;
    return true;
}

// Meter values are not marked as a change; otherwise each update would make the clients fetch the
// mix again.
void RscUser::setOutputMeters (float left, float right)
{
    meterLeft = left;
    meterRight = right;
}

void RscUser::setOutputMeterDisplay (float left, float right)
{
    meterDisplayLeft = left;
    meterDisplayRight = right;
}

//==============================================================================
void RscUser::setChannelPeakGainDb (float dB)
{
    if (! acceptsFiniteValue (dB, "channel ceiling"))
        return;

    // Stores the ceiling only; the gains follow when applyPeakGainLimits runs.
    ChannelPeakGaindB = dB;
    setChanged (true);
}

void RscUser::setMasterPeakGainDb (float dB)
{
    if (! acceptsFiniteValue (dB, "master ceiling"))
        return;

    MasterPeakGaindB = dB;
    setChanged (true);
}

// Brings channel gains and output level under their ceilings while keeping the sum of both, and so
// the loudness, where there is room. Returns true only if channel gains were moved; a change of
// the output level alone returns false.
bool RscUser::applyPeakGainLimits()
{
    // Both ceilings are read once, so the two steps below work with the same values even if
    // another thread sets new ones.
    const auto channelCeiling = ChannelPeakGaindB.load();
    const auto masterCeiling = MasterPeakGaindB.load();

    auto loudest = RscUsersChannelSettings::silenceDb;
    bool loudestFound = false;

    for (int i = 0; i < channels.ChannelArray::size(); ++i)
    {
        // Only visible channels decide which is the loudest, but the shifts below move the hidden
        // ones too.
        if (auto* channel = channels.ChannelArray::operator[] (i); channel != nullptr && channel->isVisible())
        {
            loudest = loudestFound ? juce::jmax (loudest, channel->getChannelGainDb()) : channel->getChannelGainDb();
            loudestFound = true;
        }
    }

    auto forEachChannel = [this] (auto apply)
    {
        for (int i = 0; i < channels.ChannelArray::size(); ++i)
            if (auto* channel = channels.ChannelArray::operator[] (i))
                apply (*channel);
    };

    bool channelsChanged = false;

    if (loudest > channelCeiling)
    {
        // Example: loudest 14 dB, ceiling 10 and output -6 give d = -4. The channels drop by 4 dB
        // and the output rises to -2, so the loudest channel still leaves at 8 dB.
        const auto d = juce::jmin (0.0f, channelCeiling - loudest);

        if (std::abs (d) > negligibleDb)
        {
            // With a master ceiling of -4 the output in that example would stop at -4 instead of
            // -2, and the mix would get 2 dB quieter.
            storeOutputLevel (gainOfLevelDb (juce::jmin (masterCeiling, getOutputLevelDb() - d)));
            forEachChannel ([d] (RscUsersChannelSettings& c) { c.adjustChannelGainDb (d); });
            channelsChanged = true;
        }
    }

    // Read again because the first step may have raised the output.
    const auto output = getOutputLevelDb();

    if (output > masterCeiling)
    {
        // loudest still holds the value from before the first step. If that step applied, this
        // test fails and only the plain cap below can run.
        if (channelCeiling > loudest)
        {
            // The shift is the smaller of the channels' headroom and the output's excess. Output
            // 5, ceiling 0, loudest 3 and channel ceiling 10 give s = max (-7, -5) = -5: the
            // output goes to 0 and the loudest channel to 8.
            const auto s = juce::jmax (loudest - channelCeiling, masterCeiling - output);

            if (std::abs (s) > negligibleDb)
            {
                // When the headroom is smaller than the excess, the cap takes the rest: with
                // output 10, ceiling 0 and 4 dB of headroom, the output goes to 0, not 6.
                storeOutputLevel (gainOfLevelDb (juce::jmin (masterCeiling, output + s)));
                // The cap per channel matters for hidden channels, which may be louder than the
                // loudest visible one.
                forEachChannel ([s, channelCeiling] (RscUsersChannelSettings& c)
                                { c.setChannelGainDb (juce::jmin (channelCeiling, c.getChannelGainDb() - s)); });
                return true;
            }
        }
        else
        {
            // The channels have no headroom left to take over the excess, so the output is simply
            // cut to its ceiling.
            storeOutputLevel (gainOfLevelDb (juce::jmin (masterCeiling, output)));
        }
    }

    return channelsChanged;
}

//==============================================================================
RscUser::FilterTable* RscUser::firstFilterTable()
{
    // The callers hold the filter lock. The table belongs to the array, so the pointer may only be
    // used while that lock is held.
    if (userFilters.isEmpty())
        userFilters.add (new FilterTable());

    return userFilters.getFirst();
}

int RscUser::getUserFilterBandCount()
{
    const RscLockTryGuard guard (userFilters.getLock(), 2000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        // A timeout looks the same as a mix without bands.
        return 0;
    }

    return firstFilterTable()->size();
}

std::optional<IIRParams> RscUser::getUserFilterBand (int index) const
{
    const RscLockTryGuard guard (userFilters.getLock(), 2000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return std::nullopt;
    }

    // Every band that exists can be read, a single band as well as four.
    auto* table = userFilters.getFirst();
    // The table may be missing here, since a const method cannot create it; getFirst then gives
    // null.
    if (table == nullptr || index < 0 || index >= table->size())
        return std::nullopt;

    // Returns a copy, which stays usable after the lock is released.
    return table->getReference (index);
}

void RscUser::setUserFilterBand (int index, const juce::String& type, float c1, float c2, float c3, int templateId,
                                 float root, float intensity)
{
    // One negative value refuses the whole band, and the stored one stays as it was.
    if (c1 < 0.0f || c2 < 0.0f || c3 < 0.0f || index < 0 || index > lastUserFilterBand)
        return;

    {
        const RscLockTryGuard guard (userFilters.getLock(), 2000);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            return;
        }

        userFiltersPending = true;
        auto* table = firstFilterTable();

        // Setting band 3 in an empty table adds bands 0 to 3 first; the last of them is then
        // overwritten, and 0 to 2 stay as padding.
        while (table->size() <= index)
            table->add (makePaddingBand (root, intensity, 0));

        auto& band = table->getReference (index);
        band.type = type;
        band.c1 = c1;
        band.c2 = c2;
        band.c3 = c3;
        band.templateId = templateId;
        band.root = root;
        band.intensity = intensity;
        band.pending = true;
        // 0 means never computed, so the rate of the band's former values does not count for the
        // new ones.
        band.appliedSampleRate = 0;
    }

    // Called after the filter lock is released, so that marking the change does not hold up
    // threads waiting for the bands.
    setChanged (true);
}

// Records how far a band has been applied. This does not alter the mix, so no change is marked for
// the clients.
void RscUser::setUserFilterBandState (int index, bool pending, int sampleRate)
{
    if (index < 0 || index > lastUserFilterBand)
        return;

    const RscLockTryGuard guard (userFilters.getLock(), 2000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    auto* table = firstFilterTable();

    while (table->size() <= index)
        table->add (makePaddingBand (0.0f, 1.0f, sampleRate));

    auto& band = table->getReference (index);
    band.pending = pending;

    // A rate of 0 or less leaves the recorded one in place.
    if (sampleRate > 0)
        band.appliedSampleRate = sampleRate;

    if (! pending)
        userFiltersPending = false;
}

// Makes the bands count as unapplied so that they are computed again; their values stay the same.
void RscUser::refreshUserFilters()
{
    const RscLockTryGuard guard (userFilters.getLock(), 2000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    userFiltersPending = true;

    if (auto* table = userFilters.getFirst())
        for (auto& band : *table)
            band.pending = true;
}

bool RscUser::isUserFilterBandPending (int index) const
{
    // The flag for the whole mix answers the common case without taking the lock.
    if (! userFiltersPending)
        return false;

    const RscLockTryGuard guard (userFilters.getLock(), 2000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return false;
    }

    auto* table = userFilters.getFirst();
    return table != nullptr && index >= 0 && index < table->size() && table->getReference (index).pending;
}

//==============================================================================
RscUsersChannelSettings* RscUser::addChannel (const juce::String& name, int channelNumber)
{
    setChanged (true);
    auto* channel = channels.getOrAddChannel (name, channelNumber);

    // The list may return null, and the caller gets that null as well.
    if (channel != nullptr)
        channel->setOwner (this);

    // The list holds pointers, so sorting moves only their places and the returned pointer still
    // names the same channel.
    channels.sortByIndex();
    return channel;
}

// Hidden muted channels do not count; a timeout answers false.
bool RscUser::hasVisibleMutedChannel() const
{
    const ReadLockTryGuard guard (channels.getListLock(), 5000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return false;
    }

    for (auto* channel : channels)
        if (channel != nullptr && channel->isMuted() && channel->isVisible())
            return true;

    return false;
}

void RscUser::unmuteAllChannels()
{
    const ReadLockTryGuard guard (channels.getListLock(), 5000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    // Unlike the test above, this also reaches hidden channels.
    for (auto* channel : channels)
        if (channel != nullptr)
            channel->setMuteFlag (false);
}

// Clears the solo flags and hands back one message for each channel that was soloed, for the
// caller to send. The list is empty when none was, and also on a timeout.
RscUser::MessageList RscUser::clearAllSolo()
{
    MessageList messages;

    const ReadLockTryGuard guard (channels.getListLock(), 5000);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return messages;
    }

    for (auto* channel : channels)
        if (channel != nullptr && channel->isSolo())
            messages.push_back (channel->clearSolo (getMixNumber()));

    return messages;
}

// With null the stored configuration stays and is applied to the channels again. Returns false
// when there is none; otherwise the answer comes from the channel list.
bool RscUser::setDeviceConfig (VORNAdeviceConfig* config)
{
    VORNAdeviceConfig* current = nullptr;
    {
        // The spin lock covers only the pointer, because waiting threads burn processor time; the
        // adaptation runs after its release.
        const juce::SpinLock::ScopedLockType sl (deviceConfigLock);
        if (config != nullptr)
            deviceConfig = config;

        current = deviceConfig.get();
    }

    return current != nullptr && channels.adaptToDeviceConfig (*current);
}

VORNAdeviceConfig* RscUser::getDeviceConfig() const
{
    const juce::SpinLock::ScopedLockType sl (deviceConfigLock);
    return deviceConfig.get();
}

//==============================================================================
void RscUser::appendOutputLevelMessage (MessageList& messages) const
{
    // The message carries decibels, although the level is stored as a linear gain.
    messages.push_back (makeUserGaindBMessage (getMixNumber(), getOutputLevelDb()));
}

void RscUser::appendModeMessage (MessageList& messages) const
{
    messages.push_back (makeUserModeMessage (getMixNumber(), Mode));
}

void RscUser::appendNameMessage (MessageList& messages) const
{
    messages.push_back (makeUserNameMessage (getMixNumber(), getName(), false));
}

void RscUser::appendIconMessage (MessageList& messages) const
{
    messages.push_back (makeUserIconMessage (getMixNumber(), getIcon()));
}

// The mix's own messages come first, then those of its channels.
void RscUser::appendAllMessages (MessageList& messages) const
{
    appendOutputLevelMessage (messages);
    appendModeMessage (messages);
    appendNameMessage (messages);
    appendIconMessage (messages);
    channels.appendAllMessages (getMixNumber(), messages);
}

void RscUser::appendNameAndChannelMessages (MessageList& messages) const
{
    appendNameMessage (messages);
    channels.appendAllMessages (getMixNumber(), messages);
}

RscUser::MessageList RscUser::makeMuteMessages() const
{
    MessageList messages;
    appendMuteMessages (messages);
    return messages;
}

RscUser::MessageList RscUser::makeSoloMessages() const
{
    MessageList messages;
    appendSoloMessages (messages);
    return messages;
}

void RscUser::appendMuteMessages (MessageList& messages) const
{
    channels.appendMuteMessages (getMixNumber(), messages, -1);
}

void RscUser::appendSoloMessages (MessageList& messages) const
{
    channels.appendSoloMessages (getMixNumber(), messages, -1);
}

void RscUser::appendGainMessages (MessageList& messages) const
{
    channels.appendGainMessages (getMixNumber(), messages);
}

//==============================================================================
void RscUser::resetToDefaults (const juce::StringArray& options)
{
    // The default name is derived from the output channels, which this method leaves alone.
    setName (getDefaultMixName(), false, false);
    setStereoType ("STEREOD1");
    setBinauralType ("BINAURAL");
    setOutputLevelDb (0.0f);

    UseTracking = false;
    if (Mode != 3)
    {
        Mode = 3;
        setChanged (true);
    }

    Screeninfo.clear();
    Screenlink.clear();
    setTracker ({});
    setIcon ("inst_x" + juce::String (getMixNumber()));
    setCredits ({});

    if (channels.getZeroLatency())
        channels.setZeroLatency (false);

    setPhaseInvert (false);

    // setTracker returns early when no tracker was set, so the orientation is put back here in
    // either case.
    orientationX = orientationY = orientationZ = 0.0f;
    orientationW = 1.0f;
    setMasterPeakGainDb (0.0f);
    setChannelPeakGainDb (10.0f);

    if (MixHide != 0)
        setMixHide (0);

    {
        const RscLockTryGuard guard (groups.getLock(), 100);

        if (guard.isEntered())
            groups.clear();
        else
            VORNA_LOG_TIMEOUT ("ERROR: ");

        // Runs whether or not the old groups could be cleared.
        setNumberOfGroups (8, false);
    }

    // This guard has no block of its own, so the filter lock is held until the method ends, also
    // while the list lock is taken below. Code that needs both should take them in this order,
    // filters first, to avoid a deadlock.
    const RscLockTryGuard filterGuard (userFilters.getLock(), 2000);

    if (filterGuard.isEntered())
    {
        userFilters.clear();
        userFiltersPending = true;
        userFilters.add (new FilterTable());
    }
    else
    {
        VORNA_LOG_TIMEOUT ("ERROR: ");
    }

    {
        // The exclusive lock keeps out the methods that walk the list under the shared one while
        // the channels are rewritten.
        const WriteLockTryGuard listGuard (channels.getListLock(), 5000);

        if (listGuard.isEntered())
            channels.resetToDefaults (options);
        else
            VORNA_LOG_TIMEOUT ("ERROR: ");
    }

    // Passing the stored configuration back in adapts the channels to the device again after their
    // reset.
    if (auto* config = getDeviceConfig())
        setDeviceConfig (config);

    // Marked once more at the end, so a client that fetched the mix halfway through the reset is
    // sent the finished state.
    setChanged (true);
}
