#pragma once

#include <juce_core/juce_core.h>

// The socket names with which a DiGiCo console tells which of its outputs feed this
// processor: an input's direct out patched to "VORNA 12" carries processor input 12, an
// aux whose merge inputs are "VORNA 3" and "VORNA 4" is processor mix 2. "Wembera" is the
// older product name and reads as "VORNA"; letter case never matters.
namespace ConsoleSocketNames
{
    /** The name of the text the console reports for a socket it has not named yet. */
    extern const char* const unknownName; // "<UNKNOWN#?!>"

    /** The processor input of a direct-out name: the number after the last "VORNA" up to a ";"; 0 when none. */
    int getDirectOutNumber (const juce::String& name);

    /** The merge-input number of a name: after the first "VORNA" (or "VORNAret") and its last ")"; 0 when none. */
    int getMergeInputNumber (const juce::String& name);

    /** The text between the last "(" and the next ")"; without "(" the text up to the first ")" or all of it. */
    juce::String getCascadeSuffix (const juce::String& name);

    /** Every occurrence of what, in any letter case, replaced by with. */
    juce::String replaceIgnoringCase (const juce::String& text, const juce::String& what, const juce::String& with);

    /** The name with "Wembera" (any case) read as "VORNA". */
    juce::String withCurrentProductName (const juce::String& name);
}

/** The name contains "VORNA" or "Wembera", letter case ignored. */
bool isVornaSocketName (const juce::String& name);

/** The name contains "VORNAret", "Wembera" or "VORNA", letter case ignored. */
bool isVornaMergeSocketName (const juce::String& name);
