/*
 * Fits names and texts into narrow places by measuring them in a font, and maps colours and angles
 * for drawing. Shortening a name applies ever harsher cuts and measures again before each stage.
 * Line wrapping uses a private font derived from the shared display face, whose height of 1 is the
 * basis of the scaling. The colour search and the circle point are independent of the fonts.
 */
#include "DisplayHelpers.h"

#include "ChannelColours.h"
#include "VORNALookAndFeel.h"

#include "model/ValueTexts.h"

#include <cmath>

namespace
{
    constexpr float displayLineWidth = 36.0f;
    constexpr float letterJWidth = 5.0f;

    bool fits (const juce::Font& font, const juce::String& text, float maxWidth)
    {
        return font.getStringWidthFloat (text) <= maxWidth;
    }

    // Ignores case and also matches inside longer words. The search goes on behind each match in
    // the original text, so a replacement is never searched again. The word must not be empty, or
    // the scan would stand still.
    juce::String replaceWord (const juce::String& text, const juce::String& word, const juce::String& replacement)
    {
        juce::String result;
        int start = 0;
        for (;;)
        {
            const auto found = text.indexOfIgnoreCase (start, word);
            if (found < 0)
                return result + text.substring (start);

            result << text.substring (start, found) << replacement;
            start = found + word.length();
        }
    }

    // The fixed-width face sized so that "J" measures the display's letter width.
    juce::Font makeDisplayFont()
    {
        auto font = getFixedDisplayFont();
        const auto jWidth = font.getStringWidthFloat ("J");
        // Width grows with height, so a "J" 0.5 wide at height 1 needs height 5 / 0.5 = 10.
        // Dividing by the font's height is right because the face arrives at height 1. A "J"
        // without width falls back to 1 instead of dividing by zero.
        const auto height = jWidth > 0.0f ? letterJWidth / (jWidth * font.getHeight() * font.getHorizontalScale()) : 1.0f;
        return font.withHeight (juce::jlimit (0.1f, 10000.0f, height));
    }
}

juce::Font getFixedDisplayFont()
{
    // The look-and-feel's choice for the display face's name, looked up once.
    static const juce::Font font = []
    {
        juce::Font named ("fixed_v01", "Regular", 1.0f);
        VORNALookAndFeel lookAndFeel;
        auto typeface = lookAndFeel.getTypefaceForFont (named);
        // A font made from a typeface starts at the framework's default height, so it is set back
        // to 1 for makeDisplayFont.
        return typeface != nullptr ? juce::Font (typeface).withHeight (1.0f) : named;
    }();
    return font;
}

juce::String abbreviateNameToWidth (const juce::String& name, const juce::Font& font, float maxWidth)
{
    const auto first = name.substring (0, 1);
    auto rest = name.substring (1);

    // Reads rest by reference, so each call measures the name as cut so far.
    const auto tooWide = [&] { return ! fits (font, first + rest, maxWidth); };

    if (tooWide())
    {
        // These replacements run as one stage without measuring in between. The first character is
        // not part of rest: "Drum group 2" can become "Drum Grp 2", while a leading "Channel"
        // stays a whole word until its vowels go.
        rest = stripStereoSideSuffix (rest);
        rest = replaceWord (rest, "channel", "Ch");
        rest = replaceWord (rest, "group", "Grp");
        rest = replaceWord (rest, "microphone", "Mic");
        rest = replaceWord (rest, "left", "L");
        rest = replaceWord (rest, "right", "R");
    }

    if (tooWide())
        rest = rest.removeCharacters (" ");
    if (tooWide())
        rest = rest.removeCharacters ("_-.:@*#$%&/()!?");
    if (tooWide())
        rest = rest.removeCharacters ("aeiou");
    if (tooWide())
        rest = rest.removeCharacters ("AEIOU");

    return first + rest;
}

juce::StringArray wrapTextToDisplayLines (const juce::String& text)
{
    juce::StringArray lines;
    const auto length = text.length();
    int s = 0;

    for (;;)
    {
        // The font is built afresh per line, as the display code does.
        const auto font = makeDisplayFont();
        // The line is the range from s up to, but not including, e. With letters 5 wide,
        // "ABCDEFGHIJ" breaks when the eighth letter makes 40 > 36, giving "ABCDEFG" and then
        // "HIJ".
        int e = s;

        for (;;)
        {
            if (text.substring (s, e).startsWithChar (' '))
            {
                ++s;
                ++e;
            }

            // The end test follows the measuring of the last character, so the remainder is known
            // to fit. An empty text gives one empty line.
            if (e > length)
            {
                lines.add (text.substring (s, e));
                return lines;
            }

            const auto candidate = text.substring (s, e + 1);
            if (candidate.contains ("  "))
            {
                lines.add (text.substring (s, e).trim());
                s = e + 1;
                break;
            }

            // A character wider than a whole line still takes one, so that the scan moves on.
            const auto oldEnd = juce::jmax (e, s + 1);
            ++e;
            if (font.getStringWidthFloat (candidate.trim()) > displayLineWidth)
            {
                lines.add (text.substring (s, oldEnd).trim());
                s = oldEnd;
                break;
            }
        }
    }
}

int findIndexedChannelColour (juce::Colour colour)
{
    // Where palette entries share a colour, the lowest index wins. The comparison includes alpha.
    for (int i = 0; i < 128; ++i)
        if (getIndexedChannelColour (i) == colour)
            return i;

    return -1;
}

juce::Point<float> getPointOnCircle (juce::Point<int> centre, float radius, double angle)
{
    // Screen y grows downwards, hence the minus: angle 0 gives (x, y - radius), a quarter turn (x
    // + radius, y).
    return { (float) centre.x + radius * (float) std::sin (angle), (float) centre.y - radius * (float) std::cos (angle) };
}
