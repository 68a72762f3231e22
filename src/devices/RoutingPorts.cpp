/*
 * Translates between port indices and port names through one fixed list in which the position of a
 * name is its index. Out-of-range indices and unrecognised names both end at the unknown port, so
 * callers get a valid table entry either way.
 */
#include "RoutingPorts.h"

namespace
{
    const juce::StringArray& getPortNames()
    {
        // Built once, on first use, and only read afterwards.
        static const juce::StringArray names = []
        {
            juce::StringArray n;
            n.add ("NONE 1");

            const auto addBlocks = [&n] (const char* interfaceName, int first, int last)
            {
                for (int i = first; i <= last; ++i)
                    n.add (juce::String (interfaceName) + " " + juce::String (i));
            };

            // The order fixes the indices that the connection rules use as bare numbers: "Optical"
            // starts at 1, "Dante" at 9, "MADI" at 23. New names in the middle would shift all
            // later ones.
            addBlocks ("Optical", 1, 4);
            addBlocks ("3Zizo", 1, 4);
            addBlocks ("Dante", 1, 8);
            addBlocks ("Analog", 1, 2);
            addBlocks ("3Zizo", 5, 8);
            addBlocks ("MADI", 1, 8);
            addBlocks ("MADI2", 1, 8);
            n.add ("CUEINPUT7-8");
            n.add ("UNKNOWN 1");
            jassert (n.size() == RoutingPorts::numPorts);
            return n;
        }();

        return names;
    }
}

juce::String portIndexToName (int index)
{
    const auto& names = getPortNames();
    return juce::isPositiveAndBelow (index, names.size()) ? names[index] : names[RoutingPorts::unknownPort];
}

int portNameToIndex (const juce::String& name)
{
    const auto& names = getPortNames();

    // An exact match wins over one that ignores case, and prefixes come last, so "none 7" still
    // gives 0.
    if (const int exact = names.indexOf (name, false); exact >= 0)
        return exact;

    if (const int anyCase = names.indexOf (name, true); anyCase >= 0)
        return anyCase;

    if (name.startsWithIgnoreCase ("NONE"))
        return 0;

    if (name.startsWithIgnoreCase ("UNKNOWN"))
        return RoutingPorts::unknownPort;

    // The source name for no signal shares index 0 with "NONE".
    if (name.startsWithIgnoreCase ("SILENCE"))
        return 0;

    if (name.startsWithIgnoreCase ("CUEIN"))
        return 39;

    return RoutingPorts::unknownPort;
}
