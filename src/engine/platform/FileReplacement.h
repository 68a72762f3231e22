#pragma once

#include <juce_core/juce_core.h>

// Moves source over target in one step, so that target is at every moment either the old
// file or the new one (never missing). Both lie in the same folder. True on success;
// source stays in place on failure.
bool replaceFileAtomically (const juce::File& source, const juce::File& target);
