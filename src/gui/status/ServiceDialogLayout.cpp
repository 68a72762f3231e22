/*
 * Gives an alert window fields with labels above them and stacks them anew whenever fonts or
 * children change. The framework's layout runs first; the first pass of layoutFields takes the
 * field order and the starting height from it, and later passes reuse both. Until then a negative
 * top keeps the change handlers from laying anything out. Labels belong to fields by name alone,
 * so a field and its label must be added under the same name. The functions at the end read and
 * write fields by name and accept a missing dialog or field.
 */
#include "ServiceDialogLayout.h"

namespace
{
    constexpr int smallestFieldHeight = 22; // the framework's
    constexpr int smallestGap = 10;
    constexpr float buttonRowProportion = 0.95f; // where the framework puts the buttons' bottom
    constexpr float lineSpacing = 1.25f;
}

void ServiceDialogWindow::addLabelledTextEditor (const juce::String& name, const juce::String& initialContents,
                                                 const juce::String& label, bool isPassword)
{
    // The framework gets an empty label text, as the label is a component of its own that
    // layoutFields places.
    addTextEditor (name, initialContents, {}, isPassword);
    addLabel (name, label);
}

void ServiceDialogWindow::addLabelledComboBox (const juce::String& name, const juce::StringArray& items, const juce::String& label)
{
    addComboBox (name, items, {});
    addLabel (name, label);
}

void ServiceDialogWindow::addLabel (const juce::String& fieldName, const juce::String& text)
{
    // A field without a label text gets no label component, and layoutFields then leaves no room
    // for one.
    if (text.isEmpty())
        return;

    auto label = std::make_unique<juce::Label> ("label " + fieldName, text.trimEnd());
    label->setInterceptsMouseClicks (false, false);
    label->setJustificationType (juce::Justification::bottomLeft);
    label->setBorderSize ({});
    // The label is added invisible and has no bounds yet; layoutFields places it and shows it
    // together with its field.
    addChildComponent (*label);
    labels.push_back ({ fieldName, std::move (label) });
}

juce::Label* ServiceDialogWindow::getFieldLabel (const juce::String& fieldName) const
{
    for (auto& l : labels)
        if (l.fieldName == fieldName)
            return l.label.get();
    return nullptr;
}

void ServiceDialogWindow::lookAndFeelChanged()
{
    VornaAlertWindow::lookAndFeelChanged();
    if (top >= 0)
        layoutFields();
}

void ServiceDialogWindow::childrenChanged()
{
    // The update is asynchronous, so several changes in a row lead to one layout. Changes made
    // during a layout of our own ask for no further one.
    juce::AlertWindow::childrenChanged();
    // The framework's own layout follows the change at once: ours comes after it.
    if (top >= 0 && ! laying)
        triggerAsyncUpdate();
}

void ServiceDialogWindow::handleAsyncUpdate()
{
    layoutFields();
}

void ServiceDialogWindow::layoutFields()
{
    // Moving and resizing below can lead back into this method. The guard ends such a nested call,
    // and the setter resets the flag on every way out.
    if (laying)
        return;
    const juce::ScopedValueSetter<bool> guard (laying, true);

    juce::Array<juce::Button*> buttons;
    juce::Array<juce::Component*> shown;
    for (auto* child : getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            buttons.add (button);
        else if (dynamic_cast<juce::Label*> (child) == nullptr) // the labels, and the window's accessible message text
            shown.add (child);
    }

    // The framework's first layout gives the order and where the fields begin.
    if (top < 0)
    {
        // Sorting is done only once, while the positions are still the framework's. Without any
        // fields, the middle of the window serves as the start.
        std::sort (shown.begin(), shown.end(), [] (juce::Component* a, juce::Component* b) { return a->getY() < b->getY(); });
        order = shown;
        top = order.isEmpty() ? getHeight() / 2 : order.getFirst()->getY();
    }

    auto& lf = getLookAndFeel();
    const auto labelFont = lf.getAlertWindowFont();
    const int labelHeight = juce::roundToInt (labelFont.getHeight() * lineSpacing);
    // A font height of 16 gives a label of 20 and a gap of 10, since 0.4 * 16 rounds to only 6. A
    // height of 30 gives a gap of 12.
    const int gap = juce::jmax (smallestGap, juce::roundToInt (labelFont.getHeight() * 0.4f));
    const int x = proportionOfWidth (0.1f), width = proportionOfWidth (0.8f);

    int y = top;
    for (auto* c : order)
    {
        auto* label = [&]() -> juce::Label*
        {
            for (auto& l : labels)
                if (l.fieldName == c->getName())
                    return l.label.get();
            return nullptr;
        }();

        // A hidden field is moved far off to the left and y is not advanced, so the fields below
        // close up.
        if (! c->isVisible())
        {
            c->setTopLeftPosition (-10 * getWidth() - c->getWidth(), c->getY());
            if (label != nullptr)
                label->setVisible (false);
            continue;
        }

        if (label != nullptr)
        {
            // Font and colour are set on every pass, so that a changed look and feel reaches
            // existing labels.
            label->setFont (labelFont);
            label->setColour (juce::Label::textColourId, findColour (juce::AlertWindow::textColourId));
            label->setBounds (x, y, width, labelHeight);
            label->setVisible (true);
            y += labelHeight;
        }

        auto* editor = dynamic_cast<juce::TextEditor*> (c);
        auto* box = dynamic_cast<juce::ComboBox*> (c);
        if (editor != nullptr && editor->isMultiLine() && editor->getName().isEmpty())
        {
            // A text block (nameless, several lines) keeps its size.
            c->setTopLeftPosition ((getWidth() - c->getWidth()) / 2, y);
        }
        else if (editor != nullptr || box != nullptr)
        {
            const float fontHeight = editor != nullptr ? editor->getFont().getHeight() : lf.getComboBoxFont (*box).getHeight();
            // With a font height of 16 this needs 20 + 8 = 28 pixels; with 8 it needs 18, and the
            // smallest height of 22 applies.
            const int needed = juce::roundToInt (fontHeight * lineSpacing) + 8;
            c->setBounds (x, y, width, juce::jmax (smallestFieldHeight, needed));
        }
        else
        {
            // Other components keep their size and horizontal position and only take their turn in
            // the stack.
            c->setTopLeftPosition (c->getX(), y);
        }
        y = c->getBottom() + gap;
    }

    int buttonHeight = 0;
    for (auto* b : buttons)
        buttonHeight = juce::jmax (buttonHeight, b->getHeight());

    // The height is worked back from the button row: for y = 300, a gap of 10 and buttons 28 high,
    // 338 / 0.95 rounds to 356, plus 1 is 357. The buttons then end at 339 and begin at 311, below
    // the last field.
    const int height = juce::roundToInt ((float) (y + gap + buttonHeight) / buttonRowProportion) + 1;
    // The window must have its new height before the buttons are placed, because their position is
    // a proportion of it. Width and centre stay the same.
    setBounds (getBounds().withSizeKeepingCentre (getWidth(), height));
    for (auto* b : buttons)
        b->setTopLeftPosition (b->getX(), proportionOfHeight (buttonRowProportion) - b->getHeight());
    repaint();
}

//==============================================================================
juce::String getDialogText (const juce::AlertWindow* dialog, const juce::String& fieldName)
{
    // A missing dialog or field gives an empty text, which a caller cannot tell from an empty
    // field.
    auto* field = dialog != nullptr ? dialog->getTextEditor (fieldName) : nullptr;
    return field != nullptr ? field->getText() : juce::String();
}

juce::String getDialogChoice (const juce::AlertWindow* dialog, const juce::String& choiceName)
{
    auto* box = dialog != nullptr ? dialog->getComboBoxComponent (choiceName) : nullptr;
    return box != nullptr ? box->getText() : juce::String();
}

void setDialogText (juce::AlertWindow* dialog, const juce::String& fieldName, const juce::String& text, bool notify)
{
    // With notify false the editor's listeners are not told, so a reaction to typing can fill a
    // field without setting off another one. A missing dialog or field is passed over.
    if (auto* field = dialog != nullptr ? dialog->getTextEditor (fieldName) : nullptr)
        field->setText (text, notify);
}
