#pragma once

#include "model/RscUsersChannelSettingsList.h"

// Gives every channel of a list random mute, solo, gain, stage place and mode, marked
// changed: the random mixes of the engine's self test and of the device list's test mode.
void randomiseChannelSettings (RscUsersChannelSettingsList& channels, juce::Random& random);
