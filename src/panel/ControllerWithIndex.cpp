/*
 * Turns encoder movement into index changes. In the limited form both rotate and pushDown hand
 * their candidate to setIndex, which decides whether it is taken, replaced by a preferred value or
 * clamped. A non-empty allowed list makes rotation move through that list and disables the push.
 */
#include "ControllerWithIndex.h"

#include <cmath>

int ControllerWithIndex::getStep (float delta) const
{
    const float magnitude = std::abs (delta);
    int step = 1;

    if (acceleration)
    {
        if (magnitude > 4.0f)
            step = 20;
        else if (magnitude >= 3.0f)
            step = 10;
    }

    return delta > 0.0f ? step : -step;
}

void ControllerWithIndex::rotate (float& delta)
{
    // The base form steps with the accelerated thresholds whatever the flag says.
    const bool wasAccelerated = acceleration;
    acceleration = true;
    const int step = getStep (delta);
    acceleration = wasAccelerated;
    setIndex (index + step);
}

//==============================================================================
void ControllerWithLimitedNumber::updateDisplayText()
{
    setLine3TextRight (juce::String (index));
}

void ControllerWithLimitedNumber::setIndex (int v)
{
    // Negative preferred values count as unset. With range 0 to 255 and preferred 300, asking for
    // 256 from 255 takes 300, while asking for 299 from 300 clamps to 255, because the old index
    // lies outside the range.
    const int p = preferred, q = previousPreferred, cur = index;
    const bool inside = minimum <= cur && cur <= maximum;

    if ((p >= 0 && v == p) || (q >= 0 && v == q))
        index = v;
    else if (inside && p >= 0 && ((v > maximum && p > maximum) || (v < minimum && p < minimum)))
        index = p;
    else if (inside && q >= 0 && ((v > maximum && q > maximum) || (v < minimum && q < minimum)))
        index = q;
    else
        index = juce::jmax (minimum, juce::jmin (v, maximum));

    if (index != cur)
        dirty = true;
}

void ControllerWithLimitedNumber::rotate (float& delta)
{
    const int s = getStep (delta);

    if (! allowed.isEmpty())
    {
        // Sorting makes a step lead to the next larger or smaller value. An index missing from the
        // list has position -1, so a step of 1 picks the first entry and a step of -1 the last.
        allowed.sort();
        int p = allowed.indexOf (index) + s;
        if (p >= allowed.size())
            p = 0;
        if (p < 0)
            p = allowed.size() - 1;
        setIndex (allowed[p]);
        return;
    }

    setIndex (index + s);
    if (index > maximum)
        setIndex (minimum);
    if (index < minimum)
        setIndex (maximum);
}

void ControllerWithLimitedNumber::pushDown (int&)
{
    const int p = preferred, q = previousPreferred, cur = index;
    if (p < 0 || ! allowed.isEmpty())
        return;

    // With range 0 to 255, preferred 20 and previous 10, pushes go 20, 10, 255, 0 and back to 20.
    if (cur == p && q >= 0)
        setIndex (q);
    else if (cur == p)
        setIndex (maximum);
    else if (q >= 0 && cur == q)
        setIndex (maximum);
    else if (cur == maximum && maximum != minimum)
        setIndex (minimum);
    else
        setIndex (p);
}

int ControllerWithLimitedNumber::setPreferred (int value)
{
    const int former = preferred;
    previousPreferred = preferred;
    preferred = value;
    return former;
}

void ControllerWithLimitedNumber::setRange (int newMinimum, int newMaximum)
{
    // The index is not clamped here; it meets the new bounds at the next setIndex.
    minimum = newMinimum;
    maximum = newMaximum;
}

void ControllerWithLimitedNumber::fillAllowedFromRange()
{
    clearAllowed();
    for (int v = minimum; v <= maximum; ++v)
        addAllowed (v);
}

bool ControllerWithLimitedNumber::addAllowed (int value)
{
    // Duplicates would stall rotation: indexOf finds the first copy, and a step of 1 would reach
    // only the second.
    return allowed.addIfNotAlreadyThere (value);
}

void ControllerWithLimitedNumber::removeAllowedAt (int position)
{
    if (juce::isPositiveAndBelow (position, allowed.size()))
        allowed.remove (position);
}

bool ControllerWithLimitedNumber::isAllowed (int value) const
{
    return allowed.contains (value);
}

void ControllerWithLimitedNumber::clearAllowed()
{
    allowed.clear();
}

void ControllerWithLimitedNumber::setNetmaskValues()
{
    clearAllowed();
    // The values of a netmask byte, whose set bits run down from the top without a gap: 192 is
    // 11000000.
    for (int v : { 0, 128, 192, 224, 240, 248, 252, 254, 255 })
        addAllowed (v);
}
