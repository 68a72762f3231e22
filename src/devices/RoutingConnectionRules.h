#pragma once

#include <juce_core/juce_core.h>

// Whether a port-to-port connection request of the older form (8-channel port indices of
// the port table) may be made on a unit of the given device type. The fixed-matrix models
// (400, 1000, 2000) allow only the pairs their matrix has; on 1000 the engine's inputs and
// users, the MADI hardware and the sample-rate mode decide too. Every other type allows
// every pair within the port range. An override word equal to the maintenance password
// allows any pair; an empty word never overrides.
bool isRoutingConnectionAllowed (int sourcePort, int sinkPort, int deviceType,
                                 int numberOfInputs, int numberOfUsers,
                                 bool madi, bool madi2, int srMode,
                                 const juce::String& overrideWord);

// True when the word is the maintenance password of the installation
// (MaintenancePasswordStore); an empty word, or a word while none is set, matches nothing.
bool isMaintenanceOverrideWord (const juce::String& word);
