#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MainVORNAappComponent;
class OscMsgSenderAdvanced;

// The process-wide list of every window's main component, in creation order, under one
// lock. Each entry keeps the component safely (a deleted one reads as absent) together
// with the window's connection, so that the toolkit finds the window of an element
// without knowing the main component's class.
namespace MainComponentRegistry
{
    void add (MainVORNAappComponent& main, juce::Component& component, OscMsgSenderAdvanced* connection);

    // Removes every entry of the component; returns how many there were.
    int remove (const MainVORNAappComponent& main);

    int size();

    // The entry at the index, or null when out of range or gone.
    MainVORNAappComponent* at (int index);

    // The main component whose component is exactly this one, or null.
    MainVORNAappComponent* findByComponent (const juce::Component* component);

    // The main component of the window that owns this connection, or null.
    MainVORNAappComponent* findByConnection (const OscMsgSenderAdvanced* connection);

    // The nearest registered main component among the component and its parents, or null.
    MainVORNAappComponent* findEnclosing (const juce::Component* component);

    // Calls fn for every live entry, in creation order, outside the registry's lock.
    void forEach (const std::function<void (MainVORNAappComponent&)>& fn);

    // Calls fn for every live entry while holding the registry's (re-entrant) lock, so that
    // no window is added or removed in between; the entry count is read again for each index.
    void forEachLocked (const std::function<void (MainVORNAappComponent&)>& fn);
}
