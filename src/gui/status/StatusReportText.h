/*
 * Finds elements in a unit's status tree and turns their attribute strings into text, numbers and
 * flags. The lookups return null when nothing matches and the attribute readers accept null, so a
 * lookup can be passed straight to a reader without a check in between. The functions keep no
 * state. Returned element pointers belong to the tree, which must stay alive and unchanged while
 * they are used.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

// The report's reading of a unit's status tree and its number forms, shared by the report's
// files. Every reader takes what a peer sent: a missing or malformed value gives its default.
namespace StatusReportText
{
    inline const juce::String indent { "       " };
    inline const juce::String separator { " | " };

    // Tag names match without regard to case, while entry and settingElement compare attribute
    // values exactly. The first match wins when a tag occurs twice.
    inline const juce::XmlElement* child (const juce::XmlElement* parent, const char* tag)
    {
        if (parent != nullptr)
            for (auto* c : parent->getChildIterator())
                if (c->getTagName().equalsIgnoreCase (tag))
                    return c;
        return nullptr;
    }

    // The child of "Status" whose "Name" is exactly name.
    inline const juce::XmlElement* entry (const juce::XmlElement* tree, const char* name)
    {
        if (auto* status = child (tree, "Status"))
            for (auto* c : status->getChildIterator())
                if (c->getStringAttribute ("Name") == name)
                    return c;
        return nullptr;
    }

    inline const juce::XmlElement* settingElement (const juce::XmlElement* tree, const char* key)
    {
        if (auto* settings = child (tree, "Settings"))
            for (auto* c : settings->getChildIterator())
                if (c->getStringAttribute ("name") == key)
                    return c;
        return nullptr;
    }

    inline bool hasSetting (const juce::XmlElement* tree, const char* key) { return settingElement (tree, key) != nullptr; }

    // Gives an empty string both for an absent setting and for one stored empty; hasSetting tells
    // the two apart.
    inline juce::String setting (const juce::XmlElement* tree, const char* key)
    {
        auto* e = settingElement (tree, key);
        return e != nullptr ? e->getStringAttribute ("val") : juce::String();
    }

    inline bool has (const juce::XmlElement* e, const char* attribute) { return e != nullptr && e->hasAttribute (attribute); }

    // The default replaces only an absent attribute; one that is present but empty comes back
    // empty.
    inline juce::String text (const juce::XmlElement* e, const char* attribute, const juce::String& missing = {})
    {
        return has (e, attribute) ? e->getStringAttribute (attribute) : missing;
    }

    // The leading decimal digits (after blanks and a sign), saturated to the int range.
    inline int toInt (const juce::String& value, int missing = 0)
    {
        auto p = value.getCharPointer();
        while (p.isWhitespace())
            ++p;

        const bool negative = *p == '-';
        if (negative || *p == '+')
            ++p;

        if (! p.isDigit())
            return missing;

        // The cap is one above the int maximum so that a negative value can still reach the int
        // minimum, and applying it at every digit keeps n * 10 far inside 64 bits. "3000000000" is
        // held at 2147483648 and returned as 2147483647; " -12ab" gives -12.
        juce::int64 n = 0;
        for (; p.isDigit(); ++p)
            n = juce::jmin ((juce::int64) 0x80000000LL, n * 10 + (juce::int64) (*p - '0'));

        return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                   (juce::int64) std::numeric_limits<int>::max(), negative ? -n : n);
    }

    // An attribute that is present but has no digits gives 0, not missing: with missing = -1,
    // "abc" reads as 0 and only an absent attribute as -1.
    inline int integer (const juce::XmlElement* e, const char* attribute, int missing = 0)
    {
        return has (e, attribute) ? toInt (e->getStringAttribute (attribute), 0) : missing;
    }

    inline double toDouble (const juce::String& value)
    {
        const double d = value.getDoubleValue();
        return std::isfinite (d) ? d : 0.0;
    }

    inline double decimal (const juce::XmlElement* e, const char* attribute, double missing = 0.0)
    {
        return has (e, attribute) ? toDouble (e->getStringAttribute (attribute)) : missing;
    }

    // Only the first non-blank character counts: "True" and "10" are true, "on" is false. Indexing
    // an empty string yields the null terminator, hence false.
    inline bool toBool (const juce::String& value)
    {
        const auto c = value.trimStart()[0];
        return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
    }

    inline bool boolean (const juce::XmlElement* e, const char* attribute)
    {
        return has (e, attribute) && toBool (e->getStringAttribute (attribute));
    }

    inline juce::String fixed (double value, int decimals)
    {
        // The clamp limits the integer part to 16 digits, so the text fits the buffer for ordinary
        // decimal counts.
        char buffer[64];
        std::snprintf (buffer, sizeof (buffer), "%.*f", decimals, juce::jlimit (-1.0e15, 1.0e15, value));
        return buffer;
    }

    // Six significant digits without trailing zeros: 0.50 gives "0.5", 1234567 gives
    // "1.23457e+06".
    inline juce::String plain (double value)
    {
        char buffer[64];
        std::snprintf (buffer, sizeof (buffer), "%g", value);
        return buffer;
    }

    // The "VALUE" children (name, val) of a property-set element, in stored order.
    inline juce::StringPairArray readProperties (const juce::XmlElement* list)
    {
        // False makes keys case-sensitive. A repeated name overwrites the earlier value but keeps
        // its position.
        juce::StringPairArray set (false);
        if (list != nullptr)
            for (auto* e : list->getChildIterator())
                if (e->hasAttribute ("name"))
                    set.set (e->getStringAttribute ("name"), e->getStringAttribute ("val"));
        return set;
    }

    inline bool hasKey (const juce::StringPairArray& set, const char* key) { return set.containsKey (key); }

    inline juce::String value (const juce::StringPairArray& set, const char* key, const juce::String& missing = {})
    {
        return set.containsKey (key) ? set[key] : missing;
    }

    // The analog outputs of a first-generation unit when one of them fails (lead: the indent).
    inline juce::String analogOutputsText (const juce::XmlElement* tree, int type, const juce::String& lead)
    {
        auto* dacA = entry (tree, "DacA");
        if (dacA == nullptr)
            return {};

        auto* dacB = entry (tree, "DacB");
        const bool a = boolean (dacA, "Ready"), b = boolean (dacB, "Ready");
        // On type 400 a DacA that is not ready does not raise the line by itself, and an absent
        // DacB does not either. Once the line appears it states both outputs.
        if ((type == 400 || a) && (dacB == nullptr || b))
            return {};

        return lead + "Analog Outputs: " + "DacA: " + (a ? "Ready. " : "ERROR! ") + "DacB: " + (b ? "Ready. " : "ERROR! ")
               + "\n";
    }
}
