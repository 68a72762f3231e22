#pragma once

// Property-panel rows as a user reads and picks them: the combo box of a choice row, its
// item texts, and picking an item by its text.

#include <juce_gui_basics/juce_gui_basics.h>

inline juce::ComboBox* comboOf (juce::Component* row)
{
    if (row != nullptr)
        for (auto* child : row->getChildren())
            if (auto* box = dynamic_cast<juce::ComboBox*> (child))
                return box;
    return nullptr;
}

inline juce::StringArray choicesOf (juce::Component* row)
{
    juce::StringArray texts;
    if (auto* box = comboOf (row))
        for (int i = 0; i < box->getNumItems(); ++i)
            texts.add (box->getItemText (i));
    return texts;
}

// Picks the item of that text as a user's click does; false when the row has none.
inline bool chooseItem (juce::Component* row, const juce::String& text)
{
    if (auto* box = comboOf (row))
        for (int i = 0; i < box->getNumItems(); ++i)
            if (box->getItemText (i) == text)
            {
                box->setSelectedItemIndex (i, juce::sendNotificationSync);
                return true;
            }
    return false;
}
