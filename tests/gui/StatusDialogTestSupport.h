#pragma once

// The INFO page's service dialogs in a test window: the page, a unit status tree handed to it
// through the configuration menu, and short readings of a dialog's buttons and choices.

#include "DialogTestSupport.h"
#include "FakeProcessorSupport.h"
#include "gui/config/UserMenu.h"

// "text=code" per button in the dialog's order, "*" after one that answers Return.
inline juce::String describeButtons (juce::AlertWindow& dialog)
{
    juce::StringArray parts;
    for (auto* child : dialog.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child))
            parts.add (b->getButtonText() + "=" + juce::String (b->getCommandID())
                       + (b->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey)) ? "*" : ""));
    return parts.joinIntoString ("|");
}

inline juce::TextButton* findDialogButton (juce::AlertWindow& dialog, const juce::String& text)
{
    for (auto* child : dialog.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
            return b;
    return nullptr;
}

inline juce::StringArray itemsOf (juce::ComboBox* box)
{
    juce::StringArray items;
    if (box != nullptr)
        for (int i = 0; i < box->getNumItems(); ++i)
            items.add (box->getItemText (i));
    return items;
}

// A unit's status tree: its settings and, inside its status, extra entries (XML text).
inline std::unique_ptr<juce::XmlElement> makeUnitTree (const juce::StringPairArray& settings, const juce::String& entries = {})
{
    auto tree = juce::parseXML ("<VORNA:gorvel><Status>" + entries + "</Status><Settings/></VORNA:gorvel>");
    if (tree == nullptr)
        return nullptr;

    auto* list = tree->getChildByName ("Settings");
    for (auto& key : settings.getAllKeys())
    {
        auto* value = list->createNewChildElement ("VALUE");
        value->setAttribute ("name", key);
        value->setAttribute ("val", settings[key]);
    }
    return tree;
}

// The window's INFO page on a status tree of the test's, until it goes.
struct StatusDialogPage
{
    explicit StatusDialogPage (DialogWindow& window) : w (window), page (w.main.getUserMenu().getStatusScreen()) {}

    ~StatusDialogPage()
    {
        if (page != nullptr)
        {
            if (auto* dialog = page->getServiceDialog())
                dialog->exitModalState (0);
            waitUntil ([this] { return page->getServiceDialog() == nullptr; });
        }
        w.main.getUserMenu().setStatusXml (w.main.getStatusXml());
    }

    void setTree (std::unique_ptr<juce::XmlElement> newTree)
    {
        w.main.getUserMenu().setStatusXml (newTree.get());
        tree = std::move (newTree);
    }

    juce::AlertWindow* dialog() const { return page != nullptr ? page->getServiceDialog() : nullptr; }

    // Ends the open dialog with the code and waits until the page let it go.
    bool press (int code)
    {
        auto* open = dialog();
        if (open == nullptr)
            return false;
        open->exitModalState (code);
        return waitUntil ([this] { return dialog() == nullptr; });
    }

    // Types the text into the field, as the user does: the field tells the page.
    bool type (const juce::String& field, const juce::String& text)
    {
        auto* editor = dialog() != nullptr ? dialog()->getTextEditor (field) : nullptr;
        if (editor == nullptr)
            return false;
        editor->setText (text, true);
        return true;
    }

    DialogWindow& w;
    StatusScreen* page;
    std::unique_ptr<juce::XmlElement> tree;
};

// The paths a scripted processor received under a prefix, leaving out the window's status
// requests and keep-alives.
inline juce::Array<juce::var> receivedUnder (ScriptedProcessor& unit, const juce::String& prefix)
{
    juce::Array<juce::var> found;
    for (auto& line : juce::StringArray::fromLines (unit.log.getFile().loadFileAsString()))
    {
        const auto m = juce::JSON::parse (line);
        const auto path = m["path"].toString();
        if (m["at"].toString() == "processor" && path.startsWith (prefix) && ! path.endsWith ("/StatusUpdate")
            && ! path.endsWith ("/KeepMePosted"))
            found.add (m);
    }
    return found;
}

inline juce::String receivedPaths (const juce::Array<juce::var>& messages)
{
    juce::StringArray paths;
    for (auto& m : messages)
        paths.add (m["path"].toString());
    return paths.joinIntoString (" ");
}

// Closes the window's pending confirmations (a new one would replace a pending one that
// begins alike) and counts the stored ones.
inline int countConfirmations (DialogWindow& w)
{
    auto& c = w.main.getConfirmationDialog();
    c.close();
    return c.getNumItems();
}

// "level:text" of every confirmation the window showed from the index on.
inline juce::StringArray confirmationsSince (DialogWindow& w, int from)
{
    auto& c = w.main.getConfirmationDialog();
    juce::StringArray texts;
    for (int i = from; i < c.getNumItems(); ++i)
        texts.add (juce::String (c.getItem (i).level) + ":" + c.getItem (i).text);
    return texts;
}

// What of the dialog's layout clips or overlaps, "" when nothing does: every shown field is as
// tall as its font needs and lies below its label, no two shown parts overlap, and the
// buttons lie below them all.
inline juce::String findLayoutFaults (juce::AlertWindow& dialog)
{
    juce::StringArray faults;
    juce::Array<juce::Rectangle<int>> parts;
    int lowest = 0, buttonsTop = dialog.getHeight();
    auto& lf = dialog.getLookAndFeel();

    for (auto* child : dialog.getChildren())
    {
        if (! child->isVisible() || child->getRight() <= 0)
            continue;
        if (auto* b = dynamic_cast<juce::TextButton*> (child))
        {
            buttonsTop = juce::jmin (buttonsTop, b->getY());
            continue;
        }
        if (auto* label = dynamic_cast<juce::Label*> (child))
        {
            if (label->getText().isEmpty() || label->findColour (juce::Label::textColourId).isTransparent())
                continue;
            if (label->getFont().getHeight() > (float) label->getHeight())
                faults.add ("label " + label->getText() + " is cut");
        }

        float fontHeight = 0.0f;
        // Fields have names; the window's text blocks are nameless.
        if (auto* editor = dynamic_cast<juce::TextEditor*> (child); editor != nullptr && editor->getName().isNotEmpty())
            fontHeight = editor->getFont().getHeight();
        if (auto* box = dynamic_cast<juce::ComboBox*> (child))
            fontHeight = lf.getComboBoxFont (*box).getHeight();
        if (fontHeight + 4.0f > (float) child->getHeight())
            faults.add (child->getName() + " clips its text (" + juce::String (fontHeight) + " in " + juce::String (child->getHeight()) + ")");

        for (auto& other : parts)
            if (other.intersects (child->getBounds()))
                faults.add (child->getName() + " overlaps another part");
        parts.add (child->getBounds());
        lowest = juce::jmax (lowest, child->getBottom());
    }

    if (lowest > buttonsTop)
        faults.add ("the buttons cover a field");
    return faults.joinIntoString ("; ");
}
