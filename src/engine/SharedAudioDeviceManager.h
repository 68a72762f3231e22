#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// The one audio device manager of the process, created on first use; the convolver host
// and the audio settings window share it.
juce::AudioDeviceManager* getSharedAudioDeviceManager();

// The manager when it has been created, else none; creates nothing.
juce::AudioDeviceManager* getSharedAudioDeviceManagerIfCreated();

// Deletes the manager (closing its device); the next getSharedAudioDeviceManager creates a
// new one. Callers hold the message-manager lock when a message manager exists.
void deleteSharedAudioDeviceManager();
