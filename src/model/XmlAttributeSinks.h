#pragma once

#include "ValueTexts.h"
#include "messaging/XmlTextWriter.h"

#include <juce_core/juce_core.h>

// Where the writers of the mix model's elements put their attributes, so that one sequence
// of attributes serves both forms: an element of a tree, refreshed in place (a new element
// has nothing to remove), or the text of a new element.
struct TreeAttributes
{
    juce::XmlElement& e;
    const bool isNew;

    void set (const juce::Identifier& name, const juce::String& value) const { e.setAttribute (name, value); }
    void set (const juce::Identifier& name, int value) const { e.setAttribute (name, integerText (value)); }

    void remove (const juce::Identifier& name) const
    {
        if (! isNew)
            e.removeAttribute (name);
    }

    template <typename Value>
    void setOrRemove (const juce::Identifier& name, bool condition, const Value& value) const
    {
        if (condition)
            set (name, value);
        else
            remove (name);
    }
};

struct TextAttributes
{
    XmlTextWriter& w;

    void set (const juce::Identifier& name, const juce::String& value) const { w.attribute (name, value); }
    void set (const juce::Identifier& name, int value) const { w.attribute (name, value); }
    void remove (const juce::Identifier&) const {}

    template <typename Value>
    void setOrRemove (const juce::Identifier& name, bool condition, const Value& value) const
    {
        if (condition)
            set (name, value);
    }
};
