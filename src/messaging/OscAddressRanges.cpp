/*
 * Turns one OSC message whose address holds ranges, such as /ch/1:4/mute, into one message per
 * combination of numbers. The address is split at its slashes, each element with a colon becomes a
 * Range, and a counter per range then runs through the combinations, copying the message under
 * each address. A missing range end comes from the device's mix or input count where that applies.
 * Results are appended to the caller's array until it holds the given maximum.
 */
#include "OscAddressRanges.h"

#include "OscMessageText.h"
#include "DeviceConfigFacts.h"

#include <vector>

namespace
{
    constexpr int openEndWithoutConfiguration = 16;

    // The framework's leading-integer rule (white space, an optional "-", the leading
    // digits, wrapping at 32 bits), computed without signed overflow.
    std::int64_t leadingInteger (const juce::String& text)
    {
        auto p = text.getCharPointer().findEndOfWhitespace();
        const bool negative = *p == '-';

        if (negative)
            ++p;

        // Unsigned arithmetic wraps by definition, so 4294967295 comes out as -1 after the cast;
        // without leading digits the result is 0.
        std::uint32_t value = 0;

        for (auto c = *p; c >= '0' && c <= '9'; c = *++p)
            value = value * 10u + (std::uint32_t) (c - '0');

        return (std::int32_t) (negative ? 0u - value : value);
    }

    std::int64_t openEndAfter (const juce::String& previousElement)
    {
        int mixes = 0, inputs = 0;
        if (DeviceConfigFacts::get().getMixAndInputCounts (mixes, inputs))
        {
            if (previousElement == "ui")
                return mixes;

            if (previousElement == "ch")
                return inputs;
        }

        return openEndWithoutConfiguration;
    }

    // One range element: its values run from first towards last by step.
    struct Range
    {
        int element = 0;
        // Wide enough for the distance between two 32-bit ends.
        std::int64_t first = 0, step = 1, count = 1;

        std::int64_t valueAt (std::int64_t index) const { return first + index * step; }
    };

    // Takes first:last or first:step:last. An empty first means 1, and the sign of the step is
    // dropped because the ends set the direction.
    Range parseRange (int elementIndex, const juce::String& text, const juce::String& previousElement)
    {
        Range r;
        r.element = elementIndex;
        r.first = text.startsWithChar (':') ? 1 : leadingInteger (text.upToFirstOccurrenceOf (":", false, false));

        auto rest = text.fromFirstOccurrenceOf (":", false, false);
        std::int64_t step = 1;

        if (rest.containsChar (':'))
        {
            step = std::abs (leadingInteger (rest.upToFirstOccurrenceOf (":", false, false)));
            rest = rest.fromFirstOccurrenceOf (":", false, false);
        }

        // Prevents a division by zero in the count.
        if (step == 0)
            step = 1;

        const auto last = rest.isNotEmpty() ? leadingInteger (rest) : openEndAfter (previousElement);

        r.step = last > r.first ? step : -step;
        // 1:2:6 gives 5 / 2 + 1 = 3 values, 1, 3 and 5, while 8:3:1 runs down through 8, 5 and 2.
        // Equal ends give one value.
        r.count = std::abs (last - r.first) / step + 1;
        return r;
    }

    // A leading slash yields an empty first element, so joining with slashes restores it.
    juce::StringArray splitPath (const juce::String& address)
    {
        juce::StringArray elements;
        int start = 0;

        for (;;)
        {
            const auto slash = address.indexOfChar (start, '/');

            if (slash < 0)
            {
                elements.add (address.substring (start));
                return elements;
            }

            elements.add (address.substring (start, slash));
            start = slash + 1;
        }
    }
}

bool expandAddressRanges (const oscpkt::Message& message, juce::OwnedArray<oscpkt::Message>& output,
                          int maxMessages, bool* truncated)
{
    if (truncated != nullptr)
        *truncated = false;

    const auto& pattern = message.addressPattern();
    const auto address = juce::String::fromUTF8 (pattern.data(), (int) pattern.size());

    if (! address.containsChar (':'))
        return false;

    auto elements = splitPath (address);
    std::vector<Range> ranges;

    // The open end of a range looks at the element before it; when that one is a range
    // too it holds a number by then, which is neither "ui" nor "ch".
    for (int i = 0; i < elements.size(); ++i)
        if (elements[i].containsChar (':'))
            ranges.push_back (parseRange (i, elements[i],
                                          i > 0 && ! elements[i - 1].containsChar (':') ? elements[i - 1]
                                                                                        : juce::String()));

    // Count through every combination like an odometer, the last range turning fastest.
    std::vector<std::int64_t> position (ranges.size(), 0);

    for (;;)
    {
        // Messages already in output count too. A set that fills it exactly ends in the carry loop
        // below and is not flagged as truncated.
        if (output.size() >= maxMessages)
        {
            if (truncated != nullptr)
                *truncated = true;

            return true;
        }

        for (size_t r = 0; r < ranges.size(); ++r)
            elements.set (ranges[r].element, juce::String (ranges[r].valueAt (position[r])));

        output.add (new oscpkt::Message (copyOscMessageWithAddress (elements.joinIntoString ("/"), message)));

        auto r = ranges.size();

        while (r > 0)
        {
            --r;

            // With /ch/1:2/mix/1:3 the last range turns 1, 2, 3, then resets and carries to
            // channel 2; the carry out of the first range ends the work after six messages.
            if (++position[r] < ranges[r].count)
                break;

            position[r] = 0;

            if (r == 0)
                return true;
        }
    }
}
