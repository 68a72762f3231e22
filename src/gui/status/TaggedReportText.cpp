#include "TaggedReportText.h"

#include "gui/toolkit/ColourTheme.h"

namespace
{
    juce::Colour findTagColour (const juce::String& line)
    {
        if (line.contains ("<ERROR>"))            return getErrorColour();
        if (line.contains ("<WARN>"))             return getWarningColour();
        if (line.contains ("<EXT CTRL VERBOSE>")) return getExtCtrlColour().withMultipliedAlpha (0.7f);
        if (line.contains ("<EXT CTRL>"))         return getExtCtrlColour();
        if (line.contains ("<INFO>"))             return getInfoColour();
        if (line.contains ("<OK>"))               return getOKColour();
        return getTextColour();
    }

    // Two colours a reader cannot tell apart on each other.
    bool tooClose (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getPerceivedBrightness() - b.getPerceivedBrightness()) < 0.15f
            && std::abs (a.getHue() - b.getHue()) < 0.05f;
    }
}

void formatTaggedReportText (juce::TextEditor& editor, const juce::StringArray& lines, OscGUIElement*)
{
    const auto background = editor.findColour (juce::TextEditor::backgroundColourId);

    for (int i = 0; i < lines.size(); ++i)
    {
        auto colour = findTagColour (lines[i]);
        if (background.isOpaque() && tooClose (colour, background))
            colour = getTextColour();

        editor.setColour (juce::TextEditor::textColourId, colour);
        editor.moveCaretToEnd();
        editor.insertTextAtCaret (i + 1 < lines.size() ? lines[i] + "\n" : lines[i]);
    }
}
