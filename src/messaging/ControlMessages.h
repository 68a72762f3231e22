#pragma once

#include "OscPacket.h"

#include <juce_core/juce_core.h>

#include <vector>

// Engine control (presets, stored mix settings, access passwords), application messages
// (properties, confirmations, overlays) and messages with an address given at run time.

// Engine control
oscpkt::Message makePresetSelectMessage (const juce::String& presetName);
oscpkt::Message makeSelectDefaultPresetMessage();
oscpkt::Message makePresetSaveMessage (const juce::String& name, bool compressed);

// To the applications once a load or save job has finished: the loaded show's file name
// (or an error text), and an empty text after a save.
oscpkt::Message makePresetLoadCompleteMessage (const juce::String& text);
oscpkt::Message makePresetSaveCompleteMessage (const juce::String& text);

// Applies a "User" element to the sender's mix (thisUserOnly) or to every mix, leaving
// the named recall-safe attributes as they are.
oscpkt::Message makeApplyUserSettingsMessage (const juce::String& settingsText, const juce::StringArray& recallSafeNames,
                                              bool thisUserOnly);

// Sets the password of a level ("ADMIN", "REMOTE" or "SHOW"); an empty one removes it.
// Its strings are masked in log lines (oscMessageToLogString).
oscpkt::Message makeSetPasswordMessage (const juce::String& levelName, const juce::String& password);

// Confirmations and overlays
oscpkt::Message makeConfirmationMessage (const juce::String& text, int code, bool isError, bool isWarning);
oscpkt::Message makeOverlayMessage (const juce::String& title, const juce::String& text);
oscpkt::Message makeOverlayTextMessage (const juce::String& title, const juce::String& text);
oscpkt::Message makeRemoveOverlayMessage (const juce::String& title, const juce::String& text);

// The confirmation and then the overlay, each as the text form inside a message that the
// engine passes on to its other clients.
std::vector<oscpkt::Message> makeRelayedConfirmationMessages (const juce::String& text, int code, bool isError,
                                                              bool isWarning);

// Properties of a receiving application, every value carried as text.
oscpkt::Message makeAppSetPropertyMessage (const juce::String& key, const juce::String& value);
oscpkt::Message makeAppSetPropertyByteMessage (const juce::String& key, int value); // low 8 bits
oscpkt::Message makeAppSetPropertyIntMessage (const juce::String& key, int value);

// Messages with a given address
oscpkt::Message makeAddressMessage (const juce::String& address);
oscpkt::Message makeAddressBoolMessage (const juce::String& address, bool flag);
oscpkt::Message makeAddressStringMessage (const juce::String& address, const juce::String& text);
oscpkt::Message makeAddressFloatMessage (const juce::String& address, float value);
oscpkt::Message makeAddressIntMessage (const juce::String& address, int value);

// A message that the user types in: at most one argument, chosen by the type tag
// ("b", "T", "F", "s", "f", "i"; any other tag gives the address alone).
oscpkt::Message makeCustomOscMessage (const juce::String& address, const juce::String& typeTag,
                                      const juce::String& valueText);

// "VORNAosc <ip> <port> <address> <type> <value>", the value left empty for "T", "F" and no type.
juce::String makeTextCommandLine (const juce::IPAddress& ipAddress, int port, const juce::String& address,
                                  const juce::String& typeTag, const juce::String& valueText);

// The device-type code whose display name equals the text, ignoring case; 0 when none does.
int deviceTypeFromString (const juce::String& text);

// The file extension of a personal (single-mix) preset.
juce::String getBackupFileExtension();
