/*
 * Builds the OSC messages that address a mix, a group or a channel. The address is put together in
 * layers: makeUserMessage adds the root and the mix, makeChannelMessage and makeGroupMessage add
 * their part on top, and the specific functions add the last part and push the arguments. A
 * receiver reads arguments by position and type, so the push order and the choice of pushFloat,
 * pushInt32 or pushBool are part of the protocol. Nothing is sent or kept here, and values are
 * passed on without range checks.
 */
#include "UserChannelMessages.h"

#include "ControlMessages.h"
#include "OscAddresses.h"

namespace
{
    // Built during static initialisation, so these functions must not be called from the
    // initialiser of a static object in another source file.
    const juce::String userRoot ("/Vg/ui/");

    // A mix or channel number, or ":" for every one of them.
    juce::String numberOrEvery (int number)
    {
        return number > 0 ? juce::String (number) : juce::String (":");
    }

}

// User 2 with "/mode" gives "/Vg/ui/2/mode"; user 0 gives "/Vg/ui/:/mode". subAddress must bring
// its own leading "/", as none is inserted.
oscpkt::Message makeUserMessage (int user, const juce::String& subAddress)
{
    return makeAddressMessage (userRoot + numberOrEvery (user) + subAddress);
}

// Both numbers may be widened separately: user 2, channel 0 and "/mute" give "/Vg/ui/2/ch/:/mute",
// that channel address for every channel of one mix.
oscpkt::Message makeChannelMessage (int user, int channel, const juce::String& subAddress)
{
    return makeUserMessage (user, "/ch/" + numberOrEvery (channel) + subAddress);
}

// The index counts from 0 and the address from 1, so index 0 becomes "/grp/1". There is no ":"
// form here: index -1 would give "/grp/0".
oscpkt::Message makeGroupMessage (int user, int groupIndex, const juce::String& subAddress)
{
    return makeUserMessage (user, "/grp/" + juce::String (groupIndex + 1) + subAddress);
}

oscpkt::Message makeEmptyMessage()
{
    return makeAddressMessage ({});
}

// One mix

oscpkt::Message makeUserGaindBMessage (int user, float dB)
{
    auto m = makeUserMessage (user, "/gaindB");
    m.pushFloat (dB);
    return m;
}

oscpkt::Message makeGainMessage (float gain)
{
    // The mix is fixed at 1; the caller cannot choose another.
    auto m = makeUserMessage (1, "/gain");
    m.pushFloat (gain);
    return m;
}

oscpkt::Message makeUserModeMessage (int user, int mode)
{
    auto m = makeUserMessage (user, "/mode");
    m.pushInt32 (mode);
    return m;
}

oscpkt::Message makeUserNameMessage (int user, const juce::String& name, bool allowLongName)
{
    auto m = makeUserMessage (user, "/name");
    m.pushStr (name.toStdString()).pushBool (allowLongName);
    return m;
}

// User 0 gives "/Vg/ui/0/hide" here, where makeUserMessage would write ":", so this message cannot
// address every mix at once.
oscpkt::Message makeUserHideMessage (int user, int value)
{
    // Written with the user number as it is, also 0 or less.
    auto m = makeAddressMessage (userRoot + juce::String (user) + "/hide");
    m.pushInt32 (value);
    return m;
}

oscpkt::Message makeRemoteAuxMessage (int user, int aux)
{
    auto m = makeUserMessage (user, "/remoteAux");
    m.pushInt32 (aux);
    return m;
}

oscpkt::Message makeNumberOfGroupsMessage (int user, int count)
{
    auto m = makeUserMessage (user, "/numberOfGroups");
    m.pushInt32 (count);
    return m;
}

oscpkt::Message makeStereoTypeMessage (int user, const juce::String& typeName)
{
    auto m = makeUserMessage (user, "/stereoType");
    m.pushStr (typeName.toStdString()).pushBool (true); // every user
    return m;
}

oscpkt::Message makeHrtfMessage (int user, const juce::String& hrtfName)
{
    auto m = makeUserMessage (user, "/hrtf");
    m.pushStr (hrtfName.toStdString()).pushBool (false); // this user only
    return m;
}

// The engine reads an optional "every user" flag after the value; a second argument that
// is not a flag keeps that option at its default, true.
oscpkt::Message makePeakChannelGaindBMessage (float dB)
{
    auto m = makeUserMessage (1, "/peakChGaindB");
    m.pushFloat (dB).pushFloat (1.0f);
    return m;
}

// The second argument has to stay a float here too; pushBool would turn it into the "every user"
// flag.
oscpkt::Message makePeakMasterGaindBMessage (float dB)
{
    auto m = makeUserMessage (1, "/peakMasterGaindB");
    m.pushFloat (dB).pushFloat (1.0f);
    return m;
}

oscpkt::Message makeTempMuteOffMessage()
{
    // User 0 becomes ":", so the address is "/Vg/ui/:/tempMute" and covers every mix.
    auto m = makeUserMessage (0, "/tempMute");
    m.pushBool (false);
    return m;
}

oscpkt::Message makeGroupSetMessage (int user, int groupIndex, float dB, float ceiling, bool relative)
{
    auto m = makeGroupMessage (user, groupIndex, "/set");
    m.pushFloat (dB).pushFloat (ceiling).pushBool (relative);
    return m;
}

// One channel

namespace
{
    // This helper and the two below differ only in the argument type they write. The suffix needs
    // its leading "/", and a value sent through the wrong helper would carry another OSC type tag.
    oscpkt::Message channelFloat (int user, int channel, const char* suffix, float value)
    {
        auto m = makeChannelMessage (user, channel, suffix);
        m.pushFloat (value);
        return m;
    }

    oscpkt::Message channelInt (int user, int channel, const char* suffix, int value)
    {
        auto m = makeChannelMessage (user, channel, suffix);
        m.pushInt32 (value);
        return m;
    }

    oscpkt::Message channelBool (int user, int channel, const char* suffix, bool value)
    {
        auto m = makeChannelMessage (user, channel, suffix);
        m.pushBool (value);
        return m;
    }
}

oscpkt::Message makeChannelGaindBMessage (int user, int channel, float dB)
{
    return channelFloat (user, channel, "/gaindB", dB);
}

oscpkt::Message makeChannelIncGaindBMessage (int user, int channel, float step)
{
    return channelFloat (user, channel, "/incGaindB", step);
}

oscpkt::Message makeFirstChannelGainMessage (float gain)
{
    return channelFloat (1, 1, "/gain", gain);
}

// Same address as makeFirstChannelGainMessage; the missing argument is all that tells the query
// from the setting.
oscpkt::Message makeFirstChannelGainQueryMessage()
{
    return makeChannelMessage (1, 1, "/gain");
}

oscpkt::Message makeChannelSoloMessage (int user, int channel, bool on)
{
    return channelBool (user, channel, "/solo", on);
}

oscpkt::Message makeChannelMuteMessage (int user, int channel, bool on)
{
    return channelBool (user, channel, "/mute", on);
}

oscpkt::Message makeChannelVisibleMessage (int user, int channel, bool on)
{
    return channelBool (user, channel, "/visible", on);
}

// Sent as an integer, whereas "/visible" carries a bool, so the two are not interchangeable.
oscpkt::Message makeChannelHideMessage (int user, int channel, int value)
{
    return channelInt (user, channel, "/hide", value);
}

oscpkt::Message makeChannelColourMessage (int user, int channel, const juce::String& colourText)
{
    auto m = makeChannelMessage (user, channel, "/color");
    m.pushStr (colourText.toStdString());
    return m;
}

// allUsers travels as an argument, independent of the user in the address. everyUserScope comes
// last, as in makeChannelStereoMessage.
oscpkt::Message makeChannelNameMessage (int user, int channel, const juce::String& name, bool allUsers)
{
    auto m = makeChannelMessage (user, channel, "/name");
    m.pushStr (name.toStdString()).pushBool (allUsers).pushInt32 (everyUserScope);
    return m;
}

oscpkt::Message makeChannelModeMessage (int user, int channel, int mode, bool modeOnly)
{
    // "/modeVisible" also shows the channel for a mode of 1 or more and hides it for 0.
    return channelInt (user, channel, modeOnly ? "/mode" : "/modeVisible", mode);
}

oscpkt::Message makeChannelAzimuthMessage (int user, int channel, float degrees)
{
    return channelFloat (user, channel, "/azi", degrees);
}

oscpkt::Message makeChannelElevationMessage (int user, int channel, float degrees)
{
    return channelFloat (user, channel, "/ele", degrees);
}

oscpkt::Message makeChannelWidthMessage (int user, int channel, float width)
{
    return channelFloat (user, channel, "/width", width);
}

oscpkt::Message makeChannelToneMessage (int user, int channel, float value)
{
    return channelFloat (user, channel, "/tone", value);
}

// partner is sent as a plain number; 0 or less is not turned into ":" as it would be in the
// address.
oscpkt::Message makeChannelStereoMessage (int user, int channel, int partner, bool allUsers)
{
    auto m = makeChannelMessage (user, channel, "/stereo");
    m.pushInt32 (partner).pushBool (allUsers).pushInt32 (everyUserScope);
    return m;
}

// groupId is sent unchanged, without the +1 of makeGroupMessage: index 0 there is addressed as
// group 1, while 0 here is sent as 0.
oscpkt::Message makeChannelGroupMessage (int user, int channel, int groupId)
{
    return channelInt (user, channel, "/grp", groupId);
}

// Only channel is part of the address and may become ":"; otherChannel is an argument and keeps
// its number.
oscpkt::Message makeChannelHwSwapMessage (int user, int channel, int otherChannel)
{
    auto m = makeChannelMessage (user, channel, "/hwChannelSwap");
    m.pushInt32 (otherChannel).pushBool (true); // in every user
    return m;
}

oscpkt::Message makeRemoteInputMessage (int user, int channel, int consoleChannel, bool resetName, bool hide)
{
    auto m = makeChannelMessage (user, channel, "/remoteInput");
    // The two flags are neighbours of the same type, so swapping them would still compile but
    // exchange their meaning for the receiver.
    m.pushInt32 (consoleChannel).pushBool (resetName).pushBool (hide);
    return m;
}

// Uses an address of its own outside "/Vg/ui/", so the mix goes in as an argument and 0 or less
// stays a number.
oscpkt::Message makeScribbleAllMappedChannelsOnMessage (int mix)
{
    auto m = makeAddressMessage (OscAddresses::shortScribbleAllMappedChOn.getText());
    m.pushBool (true).pushInt32 (mix); // true: also hide the shown channels that are not mapped
    return m;
}

juce::String getChannelNumberText (int channel)
{
    return "CH " + juce::String (channel);
}
