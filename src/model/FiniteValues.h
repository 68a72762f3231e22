#pragma once

#include <juce_core/juce_core.h>

// Gains, levels, steps, ceilings and targets reach the mix model from clients; a NaN or an
// infinity among them would set gains to 0 or store a value that silences a whole mix.
// Every such setter asks here first: a value that is not finite is refused, the stored
// value stays as it was, and one DEBUG line names what was refused.
bool acceptsFiniteValue (float value, const char* what);
