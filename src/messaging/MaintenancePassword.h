#pragma once

#include <juce_core/juce_core.h>

// The sending side's copy of the maintenance password that the technician entered, which
// the factory and service commands carry as their override word. There is no built-in
// value; it is held in memory only, never stored and never logged. Empty means not
// available. The engine checks received words against MaintenancePasswordStore instead.
namespace MaintenancePassword
{
    void set (const juce::String& password);
    void clear();
    juce::String get();
    bool isAvailable();
}
