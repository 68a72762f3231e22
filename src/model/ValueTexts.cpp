#include "ValueTexts.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
    // The texts this thread made last, by the value's bits and a second key: documents
    // repeat a few values (default places, flat gains and filter bands) many times.
    template <typename Make>
    juce::String rememberedText (double value, int key, Make&& make)
    {
        struct Entry
        {
            juce::uint64 bits = 0;
            int key = 0;
            juce::String text;
        };

        thread_local std::array<Entry, 128> recent;

        juce::uint64 bits = 0;
        std::memcpy (&bits, &value, sizeof (bits));
        auto mixed = bits ^ (bits >> 29) ^ ((juce::uint64) (juce::uint32) key * 0x9e3779b97f4a7c15ull);
        mixed ^= mixed >> 32;
        auto& entry = recent[(size_t) (mixed % recent.size())];

        if (entry.text.isEmpty() || entry.bits != bits || entry.key != key)
        {
            entry.bits = bits;
            entry.key = key;
            entry.text = make();
        }

        return entry.text;
    }

    juce::String makeNumberText (double value, int decimals)
    {
        // Fixed notation with decimals, else six significant digits: printf's forms in the C
        // locale, which the framework's stream writes too. Huge magnitudes, which the
        // framework's buffer cuts, and other than finite values take the framework's path.
        if (! std::isfinite (value) || std::abs (value) >= 1.0e15 || decimals < 0 || decimals > 20)
            return decimals > 0 ? juce::String (value, decimals) : juce::String (value);

        char buffer[64];
        const auto result = decimals > 0 ? std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, decimals)
                                         : std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::general, 6);
        if (result.ec != std::errc())
            return decimals > 0 ? juce::String (value, decimals) : juce::String (value);

        return juce::String (buffer, (size_t) (result.ptr - buffer));
    }
}

juce::String formatSignedDecimal (double value, int decimals, const juce::String& suffix)
{
    const auto scale = std::pow (10.0, (double) decimals);
    auto v = std::round (value * scale) / scale;
    const auto epsilon = 0.4999 / scale;

    if (std::abs (v) < epsilon)
        v = 0.0;

    juce::String text (v >= epsilon ? "+" : "");

    if (decimals > 0)
        text << juce::String (v, decimals);
    else
        text << juce::String (v, 1).upToFirstOccurrenceOf (".", false, false);

    return text + suffix;
}

juce::String formatXmlDouble (double value)
{
    // The same text the attribute writer makes; the key -1 keeps these apart from formatNumber's.
    return rememberedText (value, -1, [value] { return juce::var (value).toString(); });
}

juce::String gainDbToText (float dB, bool withUnit)
{
    if (dB >= -80.0f)
        return formatSignedDecimal (dB, 1, withUnit ? " dB" : "");

    if (dB > -200.0f)
        return "OFF";

    return "-INF";
}

juce::String stripStereoSideSuffix (const juce::String& name)
{
    if (name.endsWith (" L") || name.endsWith (" R"))
        return name.upToLastOccurrenceOf (" ", false, false);

    return name;
}

juce::String sanitiseUnitName (const juce::String& text)
{
    static const juce::String allowed ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-");

    auto name = text.retainCharacters (allowed).substring (0, 30);

    if (name.endsWith ("-"))
        name = name.upToLastOccurrenceOf ("-", false, false);

    if (name.startsWith ("-"))
        name = name.fromFirstOccurrenceOf ("-", false, false);

    return name;
}

juce::String integerText (int value)
{
    constexpr int shared = 1024;
    static const auto texts = []
    {
        std::vector<juce::String> t;
        t.reserve ((size_t) shared + 1);
        for (int i = 0; i <= shared; ++i)
            t.emplace_back (i);
        return t;
    }();

    return value >= 0 && value <= shared ? texts[(size_t) value] : juce::String (value);
}

juce::String formatNumber (double value, int decimals)
{
    return rememberedText (value, decimals, [&] { return makeNumberText (value, decimals); });
}
