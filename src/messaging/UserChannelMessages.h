#pragma once

#include "OscPacket.h"

#include <juce_core/juce_core.h>

// The messages of the per-mix control namespace:
//   "/Vg/ui/" + mix [+ "/ch/" + channel | + "/grp/" + group] + parameter
// Mix and channel numbers are 1-based and written ":" when 0 or less (every mix, every
// channel); a group is addressed by its 0-based index plus one and has no "every" form.
// A message of the namespace without arguments is a query. Builders never check ranges:
// numbers outside the processor's counts are the engine's to reject.

// Address builders.
oscpkt::Message makeUserMessage (int user, const juce::String& subAddress);
oscpkt::Message makeChannelMessage (int user, int channel, const juce::String& subAddress);
oscpkt::Message makeGroupMessage (int user, int groupIndex, const juce::String& subAddress);

// The message that stands for "nothing to send": empty address, hence in the error state,
// which the sender drops.
oscpkt::Message makeEmptyMessage();

// The scope number that "/name" and "/stereo" carry: the flagged change reaches every user.
constexpr int everyUserScope = 1;

// One mix.
oscpkt::Message makeUserGaindBMessage (int user, float dB);
oscpkt::Message makeGainMessage (float gain);
oscpkt::Message makeUserModeMessage (int user, int mode);
oscpkt::Message makeUserNameMessage (int user, const juce::String& name, bool allowLongName);
oscpkt::Message makeUserHideMessage (int user, int value);
oscpkt::Message makeRemoteAuxMessage (int user, int aux);
oscpkt::Message makeNumberOfGroupsMessage (int user, int count);
oscpkt::Message makeStereoTypeMessage (int user, const juce::String& typeName);
oscpkt::Message makeHrtfMessage (int user, const juce::String& hrtfName);
oscpkt::Message makePeakChannelGaindBMessage (float dB);
oscpkt::Message makePeakMasterGaindBMessage (float dB);
oscpkt::Message makeTempMuteOffMessage();
oscpkt::Message makeGroupSetMessage (int user, int groupIndex, float dB, float ceiling, bool relative);

// One channel of a mix.
oscpkt::Message makeChannelGaindBMessage (int user, int channel, float dB);
oscpkt::Message makeChannelIncGaindBMessage (int user, int channel, float step);
oscpkt::Message makeFirstChannelGainMessage (float gain);
oscpkt::Message makeFirstChannelGainQueryMessage();
oscpkt::Message makeChannelSoloMessage (int user, int channel, bool on);
oscpkt::Message makeChannelMuteMessage (int user, int channel, bool on);
oscpkt::Message makeChannelVisibleMessage (int user, int channel, bool on);
oscpkt::Message makeChannelHideMessage (int user, int channel, int value);
oscpkt::Message makeChannelColourMessage (int user, int channel, const juce::String& colourText);
oscpkt::Message makeChannelNameMessage (int user, int channel, const juce::String& name, bool allUsers);
oscpkt::Message makeChannelModeMessage (int user, int channel, int mode, bool modeOnly);
oscpkt::Message makeChannelAzimuthMessage (int user, int channel, float degrees);
oscpkt::Message makeChannelElevationMessage (int user, int channel, float degrees);
oscpkt::Message makeChannelWidthMessage (int user, int channel, float width);
oscpkt::Message makeChannelToneMessage (int user, int channel, float value);
oscpkt::Message makeChannelStereoMessage (int user, int channel, int partner, bool allUsers);
oscpkt::Message makeChannelGroupMessage (int user, int channel, int groupId);
oscpkt::Message makeChannelHwSwapMessage (int user, int channel, int otherChannel);
oscpkt::Message makeRemoteInputMessage (int user, int channel, int consoleChannel, bool resetName, bool hide);

// "/Vg/scribbleAllMappedChOn": shows the mix's channels that are mapped to a console
// channel and hides the others; a negative mix number means every mix.
oscpkt::Message makeScribbleAllMappedChannelsOnMessage (int mix);

// The default name of a channel: "CH " + number.
juce::String getChannelNumberText (int channel);
