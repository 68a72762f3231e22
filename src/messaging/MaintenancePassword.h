#pragma once

#include <juce_core/juce_core.h>

// The maintenance password that the factory and service commands carry as their override
// word. It is a secret of the installation: there is no built-in value, it is held in
// memory only (put there by whoever verified it, e.g. when the Maintenance mode is
// opened), never stored in the clear and never logged. Empty means not available.
namespace MaintenancePassword
{
    void set (const juce::String& password);
    void clear();
    juce::String get();
    bool isAvailable();
}
