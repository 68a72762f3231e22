#pragma once

// The preset page's test fixture with what its suites read: the buttons' held time, the
// show combo's items, the arguments sent to an address, dialog buttons by text and a
// scratch folder inside the preset folder.

#include "PresetPageFixture.h"

// In a namespace of each test file's own: other suites have fixtures of the same names.
namespace
{
    // The page of one connected mix in a user mode, showing in a 400 x 400 window, with the
    // buttons' held time set by the test.
    struct PageFixture : PresetPageFixture
    {
        explicit PageFixture (int mode, int type = 3000) : PresetPageFixture (mode, type)
        {
            page->heldTimeOf = [this] (juce::Button&) { return heldMs; };
        }

        // The combo's items in order, "id:text".
        juce::StringArray items() const
        {
            juce::StringArray result;
            auto& combo = page->getShowCombo();
            for (int i = 0; i < combo.getNumItems(); ++i)
                result.add (juce::String (combo.getItemId (i)) + ":" + combo.getItemText (i));
            return result;
        }

        // Lists the entries, refreshes, and chooses the text as the show.
        void choose (const juce::String& text)
        {
            auto& combo = page->getShowCombo();
            combo.setText (text, juce::dontSendNotification);
            page->comboBoxChanged (&combo);
        }

        juce::StringArray strings (const juce::String& address, int index = -1) const
        {
            auto found = connection.withAddress (address);
            if (found.empty())
                return {};
            auto& message = found[index < 0 ? found.size() - 1 : (size_t) index].message;
            juce::StringArray result;
            auto args = message.arg();
            while (args.nbArgRemaining() > 0)
            {
                if (args.isStr())
                {
                    std::string s;
                    args.popStr (s);
                    result.add (juce::String::fromUTF8 (s.c_str()));
                }
                else if (args.isBool())
                {
                    bool b = false;
                    args.popBool (b);
                    result.add (b ? "T" : "F");
                }
                else
                {
                    std::int32_t v = 0;
                    args.popInt32 (v);
                    result.add (juce::String (v));
                }
            }
            return result;
        }

        juce::int64 heldMs = 0;
    };

    juce::Button* findDialogButton (juce::Component* dialog, const juce::String& text)
    {
        if (dialog == nullptr)
            return nullptr;
        for (auto* child : dialog->getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child))
                if (b->getButtonText() == text)
                    return b;
        return nullptr;
    }

    juce::StringArray dialogButtonTexts (juce::Component* dialog)
    {
        juce::StringArray texts;
        if (dialog != nullptr)
            for (auto* child : dialog->getChildren())
                if (auto* b = dynamic_cast<juce::Button*> (child))
                    texts.add (b->getButtonText());
        return texts;
    }

    // A folder of its own inside the preset folder, removed afterwards.
    struct ScopedPresetFiles
    {
        ScopedPresetFiles() : folder (getPresetsFolder().getChildFile ("pageTest" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt())))
        {
            folder.createDirectory();
        }

        ~ScopedPresetFiles() { folder.deleteRecursively(); }

        juce::File add (const juce::String& path, const juce::String& text = "<BinauralMonitor/>")
        {
            auto f = folder.getChildFile (path);
            f.getParentDirectory().createDirectory();
            f.replaceWithText (text);
            return f;
        }

        juce::File folder;
    };
}
