/*
 * Parses the socket names a console reports into numbers and cascade suffixes. The number lookups
 * first unify the product name, then cut the text around it and read the leading digits, with 0
 * meaning no number.
 */
#include "ConsoleSocketNames.h"

namespace
{
    // A socket number: digits after optional blanks; 0 for anything else or beyond int.
    int readNumber (const juce::String& text)
    {
        const auto trimmed = text.trim();
        const auto digits = trimmed.initialSectionContainingOnly ("0123456789");
        // Nine digits are the most that surely fit an int. Text after the digits is ignored, so
        // "12a" reads as 12.
        if (digits.isEmpty() || digits.length() > 9)
            return 0;
        return digits.getIntValue();
    }
}

const char* const ConsoleSocketNames::unknownName = "<UNKNOWN#?!>";

juce::String ConsoleSocketNames::replaceIgnoringCase (const juce::String& text, const juce::String& what,
                                                      const juce::String& with)
{
    if (what.isEmpty())
        return text;

    juce::String result;
    int start = 0;
    // The search goes on after the replaced part of the original text, so a replacement that
    // contains what is not replaced again.
    for (int found = text.indexOfIgnoreCase (what); found >= 0; found = text.indexOfIgnoreCase (start, what))
    {
        result << text.substring (start, found) << with;
        start = found + what.length();
    }
    return result + text.substring (start);
}

juce::String ConsoleSocketNames::withCurrentProductName (const juce::String& name)
{
    return ConsoleSocketNames::replaceIgnoringCase (name, "Wembera", "VORNA");
}

int ConsoleSocketNames::getDirectOutNumber (const juce::String& name)
{
    const auto text = withCurrentProductName (name);
    // Without the product name the whole text is read, so a plain "12" still gives 12.
    const int last = text.lastIndexOfIgnoreCase ("VORNA");
    const auto tail = last >= 0 ? text.substring (last + 5) : text;
    return readNumber (tail.upToFirstOccurrenceOf (";", false, false));
}

int ConsoleSocketNames::getMergeInputNumber (const juce::String& name)
{
    // The longer word goes first; otherwise "VORNAret 3" would leave "ret 3", which has no leading
    // digits and reads as 0. "VORNA (A) 3" is cut after the bracket and gives 3.
    const auto text = withCurrentProductName (ConsoleSocketNames::replaceIgnoringCase (name, "VORNAret", "VORNA"));
    const int first = text.indexOfIgnoreCase ("VORNA");
    const auto tail = first >= 0 ? text.substring (first + 5) : juce::String();
    return readNumber (tail.contains (")") ? tail.fromLastOccurrenceOf (")", false, false) : tail);
}

juce::String ConsoleSocketNames::getCascadeSuffix (const juce::String& name)
{
    if (! name.contains ("("))
        return name.upToFirstOccurrenceOf (")", false, false);

    return name.fromLastOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false);
}

bool isVornaSocketName (const juce::String& name)
{
    return name.containsIgnoreCase ("VORNA") || name.containsIgnoreCase ("Wembera");
}

bool isVornaMergeSocketName (const juce::String& name)
{
    return name.containsIgnoreCase ("VORNAret") || name.containsIgnoreCase ("Wembera") || name.containsIgnoreCase ("VORNA");
}
