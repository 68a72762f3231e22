/*
 * Translates the chords written in the shortcut table into the keys that trigger them on this
 * platform. The table is worked out once, at the first lookup, and afterwards only read. Matching
 * a pressed key and describing a chord both go through forDescription, so what the list shows and
 * what the window reacts to agree.
 */
#include "ShortcutKeys.h"

#include <map>

namespace
{
    // The chords of the window's table (MainVORNAappComponentShortcuts.cpp), in its order.
    const char* const tableChords[] = {
        "CMD + SHIFT + C", "CMD + cursor right", "CMD + ALT + cursor right", "CMD + cursor left",
        "CMD + ALT + cursor left", "SHIFT + CMD + CTL + ALT + C", "SHIFT + CMD + CTL + ALT + P", "CMD + O",
        "CMD + SHIFT + CTL + ALT + I", "SHIFT + CTL + P", "SHIFT + CTL + O", "CMD + CTL + ALT + X",
        "CMD + CTL + ALT + F5", "CMD + CTL + ALT + F6", "CMD + CTL + ALT + L", "CMD + ALT + CTL + R",
        "CMD + ALT + SHIFT + S", "CMD + ALT + SHIFT + O", "SHIFT + CTL + N", "CMD + CTL + ALT + O",
        "CMD + CTL + ALT + SHIFT + W", "CMD + CTL + ALT + SHIFT + M", "CMD + CTL + ALT + D", "CMD + CTL + ALT + M",
        "SHIFT + CTL + CMD + ALT + B", "SHIFT + CTL + CMD + ALT + G", "CMD + CTL + ALT + P", "CMD + N",
        "CMD + ALT + R", "CMD + CTL + ALT + 4", "CMD + CTL + ALT + 6", "CMD + CTL + ALT + 8",
        "CMD + CTL + ALT + 9", "CMD + CTL + ALT + N", "SHIFT + CMD + CTL + ALT + T", "CMD + CTL + ALT + A",
        "CMD + CTL + ALT + T", "CMD + ALT + S", "CMD + ALT + H", "CMD + I", "CMD + ALT + O", "CMD + R",
        "CMD + SHIFT + G", "CMD + SHIFT + T", "CMD + SHIFT + S", "CMD + SHIFT + N",
    };

    bool namesControl (const juce::String& description)
    {
        // Splitting at both plus and space leaves whole words to compare; the empty tokens between
        // them match nothing.
        for (auto token : juce::StringArray::fromTokens (description.toLowerCase(), "+ ", {}))
            if (token == "ctl" || token == "ctrl" || token == "control")
                return true;
        return false;
    }

    juce::KeyPress with (const juce::KeyPress& key, int flag)
    {
        return { key.getKeyCode(), key.getModifiers().withFlags (flag), key.getTextCharacter() };
    }

    // The keys of the table's rows on this platform, worked out once.
    struct Table
    {
        Table()
        {
            // Both lists must be complete before any chord is changed, because a replacement may
            // collide with a row further down the table.
            juce::Array<juce::KeyPress> plain, control;
            for (auto* chord : tableChords)
                (namesControl (chord) ? control : plain).add (juce::KeyPress::createFromDescription (chord));

            const auto among = [] (const juce::Array<juce::KeyPress>& list, const juce::KeyPress& k)
            {
                for (auto& other : list)
                    if (other == k)
                        return true;
                return false;
            };

            for (auto* chord : tableChords)
            {
                auto k = juce::KeyPress::createFromDescription (chord);
                // Only chords that name CTL give way; a chord that names just CMD keeps its key.
                if (namesControl (chord) && ShortcutKeys::commandIsControl() && among (plain, k))
                {
                    const auto original = k;
                    const auto taken = [&] (const juce::KeyPress& candidate)
                    {
                        return among (plain, candidate) || (! (candidate == original) && among (control, candidate));
                    };
                    // "CMD + ALT + CTL + R" equals "CMD + ALT + R" when both are Ctrl, and becomes
                    // Ctrl+Shift+Alt+R. "SHIFT + CTL + N" already has Shift, so that step changes
                    // nothing and Alt makes it free. "CMD + CTL + ALT + O" finds its Shift form
                    // taken by "CMD + ALT + SHIFT + O" and has Alt already, so it ends as an
                    // invalid key.
                    k = with (k, juce::ModifierKeys::shiftModifier);
                    if (taken (k))
                        k = with (k, juce::ModifierKeys::altModifier);
                    if (taken (k))
                        k = {};
                }
                // Stored under the exact text of the row; a lookup that differs in spacing or word
                // order misses the entry and is parsed directly.
                entries[chord] = k;
            }
        }

        std::map<juce::String, juce::KeyPress> entries;
    };

    const Table& getTable()
    {
        // Built at the first call, and C++ guarantees one initialisation even when threads race
        // for it.
        static const Table table;
        return table;
    }
}

bool ShortcutKeys::commandIsControl()
{
    // JUCE gives both modifiers the same flag except on Apple platforms, where the command key has
    // its own.
    return juce::ModifierKeys::commandModifier == juce::ModifierKeys::ctrlModifier;
}

juce::KeyPress ShortcutKeys::forDescription (const juce::String& description)
{
    const auto& entries = getTable().entries;
    const auto found = entries.find (description);
    return found != entries.end() ? found->second : juce::KeyPress::createFromDescription (description);
}

bool ShortcutKeys::matches (const juce::KeyPress& key, const juce::String& description)
{
    const auto wanted = forDescription (description);
    // An unreachable row holds an invalid key, and without the first test an equally empty key
    // press would match it.
    return wanted.isValid() && key == wanted;
}

juce::String ShortcutKeys::describe (const juce::String& description)
{
    const auto k = forDescription (description);
    return k.isValid() ? k.getTextDescription() : juce::String();
}
