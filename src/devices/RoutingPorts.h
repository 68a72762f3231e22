#pragma once

#include <juce_core/juce_core.h>

// The numbered 8-channel interface blocks of the older routing properties: index 0 to 39
// each name one block such as "Dante 3"; 40 stands for anything unknown.
namespace RoutingPorts
{
    constexpr int numPorts = 41;
    constexpr int unknownPort = 40;
}

// The block name of a port index; "UNKNOWN 1" for 40 and for any index outside the table.
juce::String portIndexToName (int index);

// The port index of a block name: exact name first, then ignoring case, then by the
// prefixes NONE (0), UNKNOWN (40), SILENCE (0) and CUEIN (39); 40 when nothing applies.
int portNameToIndex (const juce::String& name);
