#pragma once

#include "OscPacket.h"

#include <juce_core/juce_core.h>

#include <string>

struct LevelWarningThreshold;

// The commands under "/VORNAgorvel/Hardware/" that configure and service a processor:
// clock and routing, network, display, restart and factory functions, properties and
// level warnings. The in-process hardware control handles part of them; the others are
// carried out only by a real processor's firmware.

// Numbers that hardware commands carry as text: fixed notation with six decimals ("%f").
juce::String toSixDecimalsText (double value);

oscpkt::Message makeClockSourceMessage (const juce::String& clockName);
oscpkt::Message makeNetworkClockSourceMessage(); // clock source 6, the network-audio clock
// Connects an audio sink to a source; withPassword adds the maintenance password
// (MaintenancePassword) as the override word, empty when none is available.
oscpkt::Message makeConnectSinkToSourceMessage (int sink, int source, bool withPassword = false);
oscpkt::Message makeSetNumberOfInputsAndOutputsMessage (int inputs, int outputs);
oscpkt::Message makeSetSRModeMessage (int mode);
oscpkt::Message makeSetEQModeMessage (bool on);
oscpkt::Message makeRestartMessage (bool reboot, const juce::String& text);
oscpkt::Message makeRestartDefaultMessage();

oscpkt::Message makeFixedIpMessage (const juce::String& address, const juce::String& mask, const juce::String& gateway);
oscpkt::Message makeDanteIpMessage (const juce::String& address, const juce::String& mask, const juce::String& gateway);
oscpkt::Message makeDanteIpDhcpMessage();
oscpkt::Message makeVlanFilteringMessage (int first, int second);
oscpkt::Message makeVlanFilteringOffMessage (int first, int second);
oscpkt::Message makeIgmpSnoopingMessage (bool snooping, int querier);
oscpkt::Message makeAllowMulticastsMessage (bool on);
oscpkt::Message makeMulticastJoinMessage (const juce::String& group);
oscpkt::Message makeMulticastLeaveMessage (const juce::String& group);
oscpkt::Message makeSetIpCoreMessage (int value); // only the low 8 bits travel

oscpkt::Message makeAppNameMessage (const juce::String& name);
oscpkt::Message makeSerialMessage (const juce::String& serial);
// Factory programming: serial, MAC and the current local time in ISO 8601 basic form.
// A MAC that fails isValidMacAddress gives the empty message.
oscpkt::Message makeFactoryEepromMessage (const juce::String& serial, const juce::String& mac);
oscpkt::Message makeFactoryResetMessage (const juce::String& text, bool sensorOnly);
oscpkt::Message makeDisplayBlinkMessage();

// The picture of one display of the control surface: the bit set in lower-case
// hexadecimal, at the display-content address followed directly by the index.
oscpkt::Message makeDisplayContentMessage (int displayIndex, const juce::BigInteger& bitmap);

oscpkt::Message makeLogLevelMessage (int level);
oscpkt::Message makeStartStressTestMessage();
oscpkt::Message makeResetCountersMessage();
oscpkt::Message makeHardwareSelfTestMessage();

// Commands outside the address table.
oscpkt::Message makeHardwareSetPropertyMessage (const juce::String& key, const juce::String& value);
oscpkt::Message makeHardwareSetPropertyMessage (const juce::String& key, const std::string& value);
oscpkt::Message makeHardwareSetPropertyTextMessage (const char* key, const char* value);
oscpkt::Message makeHeadphoneGainSelectMessage (const juce::String& gainText);
oscpkt::Message makeMicBoostMessage (float dB);
oscpkt::Message makeDigitalBoostMessage (float dB);

// Adds a level warning (empty key) or changes the entry of that key: name/value pairs of
// the threshold, the level with six decimals.
oscpkt::Message makeMasterVolumeThresholdMessage (const LevelWarningThreshold& threshold, const juce::String& key);
oscpkt::Message makeMasterVolumeDeleteThresholdMessage (const LevelWarningThreshold& threshold);
