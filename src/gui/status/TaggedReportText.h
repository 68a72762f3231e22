#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class OscGUIElement;

// Writes report lines into a text editor, each in the colour of its tag ("<OK>",
// "<EXT CTRL>", "<EXT CTRL VERBOSE>", "<INFO>", "<WARN>", "<ERROR>"); lines without a tag,
// and tagged lines whose colour would vanish on the editor's background, in the text colour.
void formatTaggedReportText (juce::TextEditor& editor, const juce::StringArray& lines, OscGUIElement* element);
