#pragma once

#include <juce_core/juce_core.h>

// Which application settings another machine may set with "/VORNAapp/control/SetProperty".
// This machine may set any key. Every other sender (the processor, another application, also
// by broadcast) may set only the display and mixing preferences that other applications'
// INFO and settings pages set remotely: nothing that holds a credential, an identity, a
// path, an address the program later opens or fetches, a port, the user mode, a hearing
// limit, the console link, the network's pacing or the log. Keys are compared without
// regard to case, as the settings compare them.
namespace AppPropertyRights
{
    bool isHarmlessKey (const juce::String& key);

    // The allow-list, in the order written.
    juce::StringArray getHarmlessKeys();
}
