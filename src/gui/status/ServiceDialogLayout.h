#pragma once

#include "gui/toolkit/VornaAlertWindow.h"

#include <memory>
#include <vector>

// A service dialog of the INFO page: the application's alert window with its fields laid out
// for the look-and-feel's fonts. The framework gives every field 22 pixels and every label
// 14, which clips the large fonts of a full-screen window, and it keeps room for hidden
// fields. Here each label is a component of its own above its field, each field is as tall
// as its font needs, hidden fields leave no gap, and the window and its buttons fit what is
// shown.
class ServiceDialogWindow : public VornaAlertWindow,
                            private juce::AsyncUpdater
{
public:
    using VornaAlertWindow::VornaAlertWindow;

    // The framework's fields, their labels kept here (an empty label adds none).
    void addLabelledTextEditor (const juce::String& name, const juce::String& initialContents, const juce::String& label,
                                bool isPassword = false);
    void addLabelledComboBox (const juce::String& name, const juce::StringArray& items, const juce::String& label);

    // Lays the shown fields out as above. Call it once the window is shown and whenever a
    // field is shown or hidden.
    void layoutFields();

    // The label component of a field, null when it has none.
    juce::Label* getFieldLabel (const juce::String& fieldName) const;

    void lookAndFeelChanged() override;
    // The fields keep the window's font: they are made as tall as it needs instead of the
    // font being made to fit the framework's field height. A component added or removed once
    // the dialog is laid out (the window's layout pass does both to re-lay its dialogs out)
    // makes the framework lay the fields out its own way: they are laid out again afterwards.
    void childrenChanged() override;

private:
    struct FieldLabel
    {
        juce::String fieldName;
        std::unique_ptr<juce::Label> label;
    };

    void addLabel (const juce::String& fieldName, const juce::String& text);
    void handleAsyncUpdate() override;

    std::vector<FieldLabel> labels;
    juce::Array<juce::Component*> order; // the fields and text blocks top down, as first laid out
    int top = -1;
    bool laying = false;
};

// A dialog's field and choice texts by name: empty when there is no dialog or no such field,
// and no text is set then.
juce::String getDialogText (const juce::AlertWindow* dialog, const juce::String& fieldName);
juce::String getDialogChoice (const juce::AlertWindow* dialog, const juce::String& choiceName);
void setDialogText (juce::AlertWindow* dialog, const juce::String& fieldName, const juce::String& text, bool notify);
