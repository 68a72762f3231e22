#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The keys that reach the rows of the window's shortcut table on this platform. The table
// names its chords with CMD (the command key) and CTL (the control key). Where the two are
// the one Ctrl key (Linux, Windows), a chord that names CTL and equals one that names CMD
// only would never be reached, and would hide the other: it takes Shift as well, and Alt
// too when that chord is taken, so that the rows naming CMD only do what the table says and
// the others stay reachable. A chord with no free form left is not reachable here.
namespace ShortcutKeys
{
    // Whether CMD and CTL are one key here.
    bool commandIsControl();

    // The key that reaches the row of the table named by description; an invalid key when
    // none does here. A description that is not in the table is read as it stands.
    juce::KeyPress forDescription (const juce::String& description);

    // Whether key reaches the row named by description.
    bool matches (const juce::KeyPress& key, const juce::String& description);

    // The chord as the list of shortcuts shows it here; empty when it is not reachable.
    juce::String describe (const juce::String& description);
}
