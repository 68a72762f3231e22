#pragma once

#include <juce_core/juce_core.h>

// Which application settings another machine may set with "/VORNAapp/control/SetProperty".
// This machine may set any key; every other sender (the processor, another application,
// also by broadcast) may set any key except those that hold a credential, an identity, a
// path, an address or port, the user mode, the fader ceiling or a flag only the processor
// sets. Keys are compared without regard to case, as the settings compare them.
namespace AppPropertyRights
{
    // The setting that holds the host of the update source.
    constexpr const char* updateHostKey = "UpdateSourceHost";

    bool isReservedKey (const juce::String& key);
}
