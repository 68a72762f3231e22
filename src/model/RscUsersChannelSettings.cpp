/*
 * Keeps the settings of one input channel in a user's mix and turns them into OSC messages.
 * Setters change the fields, and the make methods read those fields back, so a value has to be
 * stored before its message is built. Nothing is sent here: messages are returned or appended to a
 * caller's list. Gain is stored as a linear factor, from which decibels, fader position and text
 * are derived. Solo and mute push each other out, and exclusive solo reaches the other channels
 * through the owner, which may be null.
 */
#include "RscUsersChannelSettings.h"

#include "FiniteValues.h"

#include "ChannelColours.h"
#include "FaderLaw.h"
#include "RscUser.h"
#include "RscUserList.h"
#include "RscUsersChannelSettingsList.h"
#include "ValueTexts.h"
#include "messaging/AppSettings.h"
#include "messaging/UserChannelMessages.h"
#include "messaging/VornaLog.h"

#include <cmath>

namespace
{
    constexpr int maxNameLength = 18;
    constexpr float lowestFaderDb = -80.0f;

    // +0.5 dB and -0.5 dB as factors, so that repeated half-dB steps do not drift.
    constexpr float halfDbUpFactor = 1.0592537f;
    // The two factors multiply to 1 within float precision, so a step up followed by a step down
    // returns to the starting gain.
    constexpr float halfDbDownFactor = 0.94406086f;

    // A range instead of an equality test tolerates float rounding in the step. A step of -0.5
    // does not match and takes the decibel route.
    bool isHalfDbStep (float step) noexcept { return step > 0.49f && step < 0.51f; }

    // Rounds to the nearest multiple, with halves going away from zero: 12.3 with step 0.5 is 24.6
    // steps, rounded to 25, giving 12.5. The step must not be zero.
    float roundToMultiple (float value, float step) { return std::round (value / step) * step; }

    juce::String sourceLocation (const char* file, int line)
    {
        // Cutting at both separators handles either path style, because JUCE returns the whole
        // string when the separator is absent.
        return juce::String (file).fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false)
             + ":" + juce::String (line);
    }
}

RscUsersChannelSettings::RscUsersChannelSettings() = default;

RscUsersChannelSettings::~RscUsersChannelSettings()
{
    // Outstanding weak references turn null here, before the members are destroyed.
    masterReference.clear();
}

bool RscUsersChannelSettings::hasAnyChangeForUID (const juce::String& uid)
{
    return hasChangedForUID (uid);
}

// Null when the channel has no owner, so callers must check the result.
RscUsersChannelSettingsList* RscUsersChannelSettings::getOwnerList() const
{
    return owner != nullptr ? &owner->getChannelSettingsList() : nullptr;
}

// Without an owner the mix number is 0.
int RscUsersChannelSettings::getOwnerMixNumber() const
{
    return owner != nullptr ? owner->getMixNumber() : 0;
}

//==============================================================================
void RscUsersChannelSettings::setInputChannel (int number)
{
    storeIfDifferent (InputChannel, number);
}

void RscUsersChannelSettings::setIndex (int index)
{
    storeIfDifferent (Index, index);
}

//==============================================================================
juce::String RscUsersChannelSettings::getDefaultChannelName() const
{
    return getChannelNumberText (InputChannel);
}

void RscUsersChannelSettings::setChannelName (const juce::String& text)
{
    // The text is cut before the other steps, so a 20-character name keeps its first 18
    // characters. Empty text falls back to the default name.
    auto name = text.substring (0, maxNameLength);

    if (name.isEmpty())
        name = getDefaultChannelName();

    // Both 0 and -1 count as not linked. A linked channel stores its name without the side suffix.
    if (LinkedStereoChannel > 0)
        name = stripStereoSideSuffix (name);

    // If stripping the suffix leaves nothing, the previous name stays. An unchanged name records
    // no change.
    if (name.isNotEmpty() && name != ChannelName)
    {
        ChannelName = name;
        recordChange();
    }
}

juce::String RscUsersChannelSettings::getChannelName (bool stripSuffix) const
{
    return stripSuffix ? stripStereoSideSuffix (ChannelName) : ChannelName;
}

void RscUsersChannelSettings::resetDefaultName()
{
    // The prefix marks a name as a default one, which has to follow InputChannel when that number
    // changes. Names without the prefix are left alone.
    if (ChannelName.startsWith ("CH ") && ChannelName != getDefaultChannelName())
    {
        ChannelName = getDefaultChannelName();
        recordChange();
    }
}

//==============================================================================
float RscUsersChannelSettings::getChannelGainDb() const
{
    // The logarithm of zero or a negative number is not a usable level, so these gains are
    // reported as silence first. Above zero, a gain of 0.1 gives -20 dB, and tiny gains are held
    // at silenceDb.
    if (gain <= 0.0f)
        return silenceDb;

    return juce::jmax (silenceDb, 20.0f * std::log10 (gain));
}

void RscUsersChannelSettings::setChannelGainDb (float dB)
{
    // A NaN would otherwise fall through the silence test and mute the channel.
    if (! acceptsFiniteValue (dB, "channel gain"))
        return;

    // Multiplying by 0.05 divides by 20, so -20 dB becomes 0.1 and -60 dB becomes 0.001. At
    // silenceDb or below, the stored gain is exactly 0.
    setChannelGain (dB > silenceDb ? (float) std::pow (10.0, (double) dB * 0.05) : 0.0f);
}

void RscUsersChannelSettings::setChannelGain (float linear)
{
    // Decibel, fader and half-dB changes all end here, so this check also covers a conversion or
    // multiplication that gave a non-finite result.
    if (acceptsFiniteValue (linear, "channel gain"))
        storeIfDifferent (gain, linear);
}

void RscUsersChannelSettings::adjustChannelGainDb (float step)
{
    if (! acceptsFiniteValue (step, "gain step"))
        return;

    // Must be read before the gain changes: after a 1 dB step the level is already above
    // silenceDb, and the test at the end could no longer tell where it started.
    const bool wasSilent = getChannelGainDb() <= silenceDb;

    // Zero times the factor is still zero, so a half-dB step cannot leave silence by itself and
    // relies on the last test.
    if (isHalfDbStep (step))
        setChannelGain (gain * halfDbUpFactor);
    else
        setChannelGainDb (getChannelGainDb() + step);

    // One step up from silence lands on the lowest fader level, whatever the step size
    // (a plain step of 1 dB from -200 dB would otherwise stay far below the fader).
    if (step > 0.0f && (wasSilent || gain <= 0.0f || getChannelGainDb() <= silenceDb))
        setChannelGainDb (lowestFaderDb);
}

void RscUsersChannelSettings::reduceChannelGainDb (float step)
{
    if (! acceptsFiniteValue (step, "gain step"))
        return;

    // The step is the size of the drop, so a positive value lowers the level. From a gain of 1.0,
    // a half-dB step gives about 0.944 and a 1 dB step about 0.891.
    if (isHalfDbStep (step))
        setChannelGain (gain * halfDbDownFactor);
    else
        setChannelGainDb (getChannelGainDb() - step);
}

juce::String RscUsersChannelSettings::getChannelGainText (bool withUnit) const
{
    return gainDbToText (getChannelGainDb(), withUnit);
}

void RscUsersChannelSettings::setFaderPosition (float position)
{
    if (! acceptsFiniteValue (position, "fader position"))
        return;

    setChannelGain (faderPositionToGain (position));
}

float RscUsersChannelSettings::getFaderPosition() const
{
    // The position is worked out from the gain on each call, so decibel changes move the fader
    // too.
    return gainToFaderPosition (gain);
}

float RscUsersChannelSettings::getSignedGain() const
{
    // Phase inversion lives in the sign of the result only. The stored gain keeps its sign, which
    // the decibel conversion depends on.
    auto signedGain = PhaseInvert ? -gain : gain;

    // The factor is 1 over the square root of 2, about -3 dB: an inverted gain of 0.5 becomes
    // about -0.354. The link is tested first, so an unlinked channel without an owner does not log
    // an error.
    if (LinkedStereoChannel > 0 && usesStereoPad())
        signedGain = (float) (signedGain * 0.7071067811865476);

    return signedGain;
}

bool RscUsersChannelSettings::usesStereoPad() const
{
    if (owner == nullptr)
    {
        VornaLog::write ("ERROR: Unable to determine 3dB pad in " + sourceLocation (__FILE__, __LINE__));
        return false;
    }

    // Case is ignored, so "Stereo" also means no pad.
    return ! owner->getStereoType().equalsIgnoreCase ("STEREO");
}

//==============================================================================
RscUsersChannelSettings::MessageList RscUsersChannelSettings::setSolo (bool on, int user)
{
    // The list tells the caller what changed, in sending order. Without exclusive solo, a muted
    // channel being soloed gives mute off, then solo on.
    MessageList messages;

    if (on && mute)
        messages.push_back (clearMute (user));

    // Read on each call, so a changed setting applies from the next solo. Values other than 1 and
    // 2 mean that several channels may be soloed together.
    const auto exclusiveSolo = getAppSettings()->getIntValue ("ExclusiveSolo", 0);

    if (exclusiveSolo != 1 && exclusiveSolo != 2)
    {
        setSoloFlag (on);
        messages.push_back (makeSoloMessage (user));
        return messages;
    }

    // With 2 a soloed channel stays soloed: the solo can only move to another channel.
    if (exclusiveSolo == 2 && isSolo())
        return messages;

    // Existing solos are cleared before this flag is set, since a later clear of the whole list
    // could take the new solo with it. With setting 1, switching a solo off passes through here as
    // well.
    if (owner != nullptr && owner->isSoloActive())
        for (auto& message : owner->clearAllSolo())
            messages.push_back (std::move (message));

    setSoloFlag (on);
    // The solo message goes to the front, ahead of the mute and clearing messages already
    // collected.
    messages.insert (messages.begin(), makeSoloMessage (user));
    return messages;
}

RscUsersChannelSettings::MessageList RscUsersChannelSettings::toggleSolo (int user)
{
    // With ExclusiveSolo at 2, toggling a channel that is already soloed returns an empty list and
    // changes nothing.
    return setSolo (! isSolo(), user);
}

RscUsersChannelSettings::MessageList RscUsersChannelSettings::setMute (bool on, int user)
{
    MessageList messages;

    // Solo is dropped before the mute is set, and its message comes first. Unmuting later does not
    // bring the solo back.
    if (on && isSolo())
        messages.push_back (clearSolo (user));

    setMuteFlag (on);
    messages.push_back (makeMuteMessage (user));
    return messages;
}

RscUsersChannelSettings::MessageList RscUsersChannelSettings::toggleMute (int user)
{
    return setMute (! mute, user);
}

oscpkt::Message RscUsersChannelSettings::clearSolo (int user)
{
    // The flag has to change first, because makeSoloMessage reads the current state.
    setSoloFlag (false);
    return makeSoloMessage (user);
}

oscpkt::Message RscUsersChannelSettings::clearMute (int user)
{
    setMuteFlag (false);
    return makeMuteMessage (user);
}

void RscUsersChannelSettings::setSoloFlag (bool on)
{
    storeIfDifferent (solo, on);
}

void RscUsersChannelSettings::setMuteFlag (bool on)
{
    storeIfDifferent (mute, on);
}

//==============================================================================
bool RscUsersChannelSettings::isListedFor (int hideLimit, int groupNumber) const noexcept
{
    // The limit is exclusive: with hideLimit 1, a channel whose Hide is 1 is left out. A negative
    // groupNumber accepts all groups. Only the primary channel represents a linked pair.
    return Hide < hideLimit && isVisible() && isPrimaryOfPair() && (groupNumber < 0 || groupNumber == group);
}

juce::String RscUsersChannelSettings::getIconOrHidden() const
{
    // The stored icon is not touched, so it shows again once the channel is no longer hidden.
    return isHidden() ? juce::String ("inst_hide_on") : icon;
}

void RscUsersChannelSettings::setVisible (bool on)
{
    if (on == visible)
        return;

    // An invisible channel may not keep its solo. The field is written directly because
    // recordChange below follows for both changes.
    if (! on && isSolo())
        solo = false;

    visible = on;
    recordChange();
}

void RscUsersChannelSettings::setHide (int level)
{
    Hide = level;
    recordChange();
}

void RscUsersChannelSettings::setHidden (bool on)
{
    // Overwrites whatever level Hide had, so an earlier level is not restored when hiding ends.
    setHide (on ? hiddenLevel : 0);
}

//==============================================================================
void RscUsersChannelSettings::setIcon (const juce::String& text)
{
    storeIfDifferent (icon, text);
}

void RscUsersChannelSettings::setColour (const juce::String& text)
{
    storeIfDifferent (colour, text);
}

void RscUsersChannelSettings::setGroup (int number)
{
    if (number == group)
        return;

    // A negative number is not a group; the change is still recorded.
    if (number >= 0)
        group = number;

    recordChange();
}

void RscUsersChannelSettings::setPhaseInvert (bool on)
{
    storeIfDifferent (PhaseInvert, on);
}

void RscUsersChannelSettings::setTone (float t)
{
    // A NaN compares unequal to everything, so it passes the first test and is stopped by the
    // second.
    if (t == Tone || ! acceptsFiniteValue (t, "tone"))
        return;

    // Out-of-range values are limited, not refused: 1.5 is stored as 1.0.
    Tone = juce::jlimit (-1.0f, 1.0f, t);
    recordChange();
}

void RscUsersChannelSettings::setHrtfStereoMix (float x)
{
    if (acceptsFiniteValue (x, "HRTF stereo mix"))
        chHRTFMix = juce::jlimit (0.0f, 1.0f, x);

    recordChange();
}

//==============================================================================
void RscUsersChannelSettings::resetToDefaults (const juce::StringArray& options)
{
    // With this option the channel starts invisible and in group 0.
    const bool defaultOff = options.contains ("defaultOFF");

    // InputChannel must already be set, as index, name, azimuth, group and colour are all derived
    // from it.
    setIndex (InputChannel);
    setChannelName (getDefaultChannelName());
    setIcon ("singer");

    // Spreads the channels 5 degrees apart, so input 3 starts at 15 degrees.
    setAzimuth (5.0f * (float) InputChannel);
    setElevation (0.0f);
    WidthOffset = 0.0f;
    ChannelMode = 3;

    setChannelGainDb (-60.0f);

    visible = ! defaultOff;
    Hide = 0;
    recordChange();

    setPhaseInvert (false);
    setTone (0.0f);
    SPan = false;
    LinkedStereoChannel = -1;
    setMuteFlag (false);
    setSoloFlag (false);

    // Five inputs share a group: 1 to 5 get group 0, 6 to 10 get group 1, and from 36 upwards all
    // get group 7.
    setGroup (defaultOff ? 0 : juce::jmin ((InputChannel - 1) / 5, 7));
    // Depends on the group set just before. Groups count from 0 and the colour lookup from 1, so
    // input 6 in group 1 asks for colour 2.
    setColour (getDefaultChannelColour (group + 1));

    updateLocationFromPolar();
    recordChange();
}

RscUsersChannelSettings::MessageList RscUsersChannelSettings::resetToDefault()
{
    MessageList messages;

    // Unlike resetToDefaults, this restores the name and switches the channel off, leaving gain,
    // direction, group and icon as they are.
    setChannelName (getDefaultChannelName());

    // The name goes to the owner's mix; a channel outside a user's list has no mix to name.
    if (owner != nullptr)
        messages.push_back (makeNameMessage (getOwnerMixNumber(), true));

    if (visible)
        setVisible (false);

    // Runs after the channel is switched off, so all 16 messages carry the new state. With an
    // owner, the list holds 17 messages, the name first.
    for (int user = 1; user <= 16; ++user)
        messages.push_back (makeVisibilityMessage (user));

    return messages;
}

//==============================================================================
oscpkt::Message RscUsersChannelSettings::makeGainMessage (int user) const
{
    return makeChannelGaindBMessage (user, InputChannel, getChannelGainDb());
}

oscpkt::Message RscUsersChannelSettings::makeSoloMessage (int user) const
{
    return makeChannelSoloMessage (user, InputChannel, isSolo());
}

oscpkt::Message RscUsersChannelSettings::makeMuteMessage (int user) const
{
    return makeChannelMuteMessage (user, InputChannel, mute);
}

oscpkt::Message RscUsersChannelSettings::makeModeMessage (int user) const
{
    // Sends the effective mode, not the raw ChannelMode field.
    return makeChannelModeMessage (user, InputChannel, getEffectiveChannelMode(), false);
}

oscpkt::Message RscUsersChannelSettings::makeWidthMessage (int user) const
{
    // Limiting comes after rounding, because rounding 179.99 to half degrees would give 180 again.
    // A width of 180 is therefore sent as 179.99.
    return makeChannelWidthMessage (user, InputChannel, juce::jlimit (-179.99f, 179.99f, roundToMultiple (getWidth(), 0.5f)));
}

oscpkt::Message RscUsersChannelSettings::makeAzimuthMessage (int user) const
{
    // Only the sent value is rounded: a stored 12.3 goes out as 12.5 and stays 12.3 here.
    return makeChannelAzimuthMessage (user, InputChannel, roundToMultiple (getAzimuth(), 0.5f));
}

oscpkt::Message RscUsersChannelSettings::makeElevationMessage (int user) const
{
    return makeChannelElevationMessage (user, InputChannel, getElevationRounded());
}

oscpkt::Message RscUsersChannelSettings::makeColourMessage (int user) const
{
    return makeChannelColourMessage (user, InputChannel, colour);
}

oscpkt::Message RscUsersChannelSettings::makeVisibilityMessage (int user) const
{
    return makeChannelVisibleMessage (user, InputChannel, isVisible());
}

oscpkt::Message RscUsersChannelSettings::makeStereoLinkMessage (int user, bool allUsers) const
{
    return makeChannelStereoMessage (user, InputChannel, getLinkedStereoChannel(), allUsers);
}

oscpkt::Message RscUsersChannelSettings::makeNameMessage (int user, bool allUsers) const
{
    return makeChannelNameMessage (user, InputChannel, ChannelName, allUsers);
}

oscpkt::Message RscUsersChannelSettings::makeGroupMessage (int user) const
{
    return makeChannelGroupMessage (user, InputChannel, group);
}

oscpkt::Message RscUsersChannelSettings::makeIconMessage (int user) const
{
    return makeChannelIconMessage (user, InputChannel, icon);
}

oscpkt::Message RscUsersChannelSettings::makeIndexMessage (int user) const
{
    return makeChannelIndexMessage (user, InputChannel, Index);
}

oscpkt::Message RscUsersChannelSettings::makeRemoteInputResetMessage (int user, bool hide) const
{
    return makeRemoteInputMessage (user, InputChannel, RscUserList::noRemoteLink, true, hide);
}

oscpkt::Message RscUsersChannelSettings::setChannelModeAndMakeMessage (int mode, int user)
{
    // An unchanged mode yields an empty message, so callers must be ready for one.
    if (mode == ChannelMode)
        return makeEmptyMessage();

    setChannelMode (mode);
    return makeModeMessage (user);
}

oscpkt::Message RscUsersChannelSettings::setAzimuthAndCreateMessage (float degrees, int user, bool force)
{
    // With force, an unchanged azimuth is sent again. The second channel of a pair stores the
    // angle but returns an empty message, since the primary speaks for both.
    if (force || degrees != getAzimuth())
    {
        setAzimuth (degrees);

        if (isPrimaryOfPair())
            return makeAzimuthMessage (user);
    }

    return makeEmptyMessage();
}

oscpkt::Message RscUsersChannelSettings::setWidthAndCreateMessage (float degrees, int user)
{
    // Rounding before the comparison keeps small movements quiet: from 10 degrees, 10.2 rounds
    // back to 10 and does nothing, while 10.3 becomes 10.5 and is stored.
    const auto width = roundToMultiple (degrees, 0.5f);

    if (width != getWidth())
    {
        setWidth (width, false);

        if (isPrimaryOfPair())
            return makeWidthMessage (user);
    }

    return makeEmptyMessage();
}

oscpkt::Message RscUsersChannelSettings::setElevationAndMakeMessage (float degrees, int user)
{
    // Elevation moves in steps of 2.5 degrees, so 11 becomes 10 and 12 becomes 12.5.
    const auto elevation = roundToMultiple (degrees, 2.5f);

    if (elevation == getElevation())
        return makeEmptyMessage();

    setElevation (elevation);
    return makeElevationMessage (user);
}

// Mode and direction travel only with the primary channel of a pair.
void RscUsersChannelSettings::appendDirectionMessages (int user, MessageList& list) const
{
    if (! isPrimaryOfPair())
        return;

    list.push_back (makeModeMessage (user));
    list.push_back (makeAzimuthMessage (user));
    list.push_back (makeWidthMessage (user));
    list.push_back (makeElevationMessage (user));
}

void RscUsersChannelSettings::appendAllMessages (int user, MessageList& list) const
{
    // The full set: 14 messages for a primary channel, or 10 for the second of a pair, which gets
    // no direction messages.
    list.push_back (makeGainMessage (user));
    list.push_back (makeMuteMessage (user));
    list.push_back (makeSoloMessage (user));
    list.push_back (makeNameMessage (user, false));
    list.push_back (makeIconMessage (user));
    list.push_back (makeColourMessage (user));
    list.push_back (makeVisibilityMessage (user));
    list.push_back (makeStereoLinkMessage (user, false));

    appendDirectionMessages (user, list);

    list.push_back (makeGroupMessage (user));
    list.push_back (makeIndexMessage (user));
}

void RscUsersChannelSettings::appendStateMessages (int user, MessageList& list) const
{
    // A shorter set than appendAllMessages, without icon, colour, group and index. The name is
    // added for user 0 only.
    list.push_back (makeGainMessage (user));
    list.push_back (makeMuteMessage (user));
    list.push_back (makeSoloMessage (user));

    if (user == 0)
        list.push_back (makeNameMessage (user, false));

    list.push_back (makeVisibilityMessage (user));
    list.push_back (makeStereoLinkMessage (user, false));

    appendDirectionMessages (user, list);
}

//==============================================================================
juce::String RscUsersChannelSettings::toDebugText() const
{
    // The name is padded and cut to a fixed width so that the fields after it start in the same
    // column of the log.
    return "Name:" + ChannelName.paddedRight (' ', maxNameLength).substring (0, maxNameLength)
         + " HwCh:" + (juce::String (InputChannel) + "   ").substring (0, 5)
         + ":linked to:" + (juce::String (getLinkedStereoChannel()) + "    ").substring (0, 4)
         + "  gain:" + juce::String (getChannelGainDb()) + "dB"
         + "  azi:" + juce::String (getAzimuth())
         + "  width:" + juce::String (getWidth())
         + "  ele:" + juce::String (getElevation())
         + "  grpIdx:" + juce::String (group);
}

void RscUsersChannelSettings::logWithText (const juce::String& text) const
{
    VornaLog::write (text + toDebugText());
}

//==============================================================================
oscpkt::Message makeChannelIconMessage (int user, int channel, const juce::String& icon)
{
    auto message = makeChannelMessage (user, channel, "/icon");
    message.pushStr (icon.toStdString());
    return message;
}

oscpkt::Message makeChannelIndexMessage (int user, int channel, int index)
{
    // The channel selects the address and the index is the payload, so the two numbers may differ.
    auto message = makeChannelMessage (user, channel, "/index");
    message.pushInt32 (index);
    return message;
}
