/*
 * Lets finite values through and logs the others, so that setters can refuse them.
 */
#include "FiniteValues.h"

#include "messaging/VornaLog.h"

#include <cmath>

bool acceptsFiniteValue (float value, const char* what)
{
    if (std::isfinite (value))
        return true;

    VornaLog::write ("DEBUG: Ignoring a non-finite " + juce::String (what) + ": " + juce::String (value));
    return false;
}
