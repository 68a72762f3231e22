/*
 * Advances a generator whose state persists between calls, even when count leaves no choice, and
 * scales its upper bits to an index.
 */
#include "TestModeChoice.h"

#include <juce_core/juce_core.h>

int chooseTestModeIndex (int count)
{
    static juce::uint64 state = (juce::uint64) juce::Time::currentTimeMillis();
    constexpr juce::uint64 mask = (juce::uint64 (1) << 48) - 1;
    state = (state * 25214903917ull + 11ull) & mask;

    if (count <= 1)
        return 0;

    // The shift keeps the upper 32 of 48 bits, so the fraction stays below 1.
    const double fraction = (double) (state >> 16) / 4294967296.0;
    return juce::jlimit (0, count - 1, (int) (fraction * (count - 1)));
}
