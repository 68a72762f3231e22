#include "TaggedReportText.h"

#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/OscGUIElement.h"
#include "messaging/VornaLog.h"

namespace
{
    constexpr const char* reportOkTag = "<OK>";
    constexpr const char* reportExtCtrlTag = "<EXT CTRL>";
    constexpr const char* reportExtCtrlVerboseTag = "<EXT CTRL VERBOSE>";
    constexpr const char* reportInfoTag = "<INFO>";
    constexpr const char* reportWarnTag = "<WARN>";
    constexpr const char* reportErrorTag = "<ERROR>";

    // The row heights the fonts are chosen by, without the look-and-feel.
    constexpr int plainRowHeight = 18;

    bool isHeading (const juce::String& line)
    {
        return line.trim().endsWithChar (':') && ! (line.isNotEmpty() && juce::CharacterFunctions::isWhitespace (line[0]));
    }

    // The line without its tags and its colour; false for a line that is not shown.
    bool resolveLine (juce::String& line, juce::Colour& colour, bool detailedInfo)
    {
        colour = getTextColour();

        if (line.contains (reportOkTag))
        {
            line = line.replace (reportOkTag, "");
            colour = getOKColour();
        }

        if (line.contains (reportExtCtrlTag))
        {
            line = line.replace (reportExtCtrlTag, "");
            colour = getExtCtrlColour();
        }

        if (line.contains (reportExtCtrlVerboseTag))
        {
            if (! detailedInfo)
                return false;
            line = line.replace (reportExtCtrlVerboseTag, "");
            colour = getExtCtrlColour();
        }

        if (line.contains (reportInfoTag))
        {
            line = line.replace (reportInfoTag, "");
            colour = getWarningColour();
        }

        if (line.contains (reportWarnTag))
        {
            line = line.replace (reportWarnTag, "");
            colour = getWarningColour();
        }

        if (line.containsIgnoreCase (" ERROR ") || line.containsIgnoreCase ("ERROR!") || line.containsIgnoreCase (reportErrorTag))
        {
            line = line.replace (reportErrorTag, "");
            colour = getErrorColour();
        }

        return true;
    }
}

TaggedReportFonts chooseTaggedReportFonts (int editorHeight, int numLines, int baseUnit, bool themed)
{
    const int large = themed ? juce::roundToInt ((float) baseUnit / 3.0f * 1.75f) : plainRowHeight;
    const int medium = themed ? juce::roundToInt ((float) baseUnit / 3.0f * 1.2f) : plainRowHeight;
    const auto n = (juce::int64) juce::jmax (0, numLines);

    if ((juce::int64) editorHeight >= large * n)
        return { 6, 5 };
    if ((juce::int64) editorHeight >= medium * n)
        return { 4, 3 };
    return { 3, 2 };
}

void formatTaggedReportText (juce::TextEditor& editor, const juce::StringArray& allLines, OscGUIElement* element)
{
    if (element == nullptr)
        return;

    // The lines come from a unit: the editor's layout grows with every line it holds, so a
    // report beyond what a reader can use is cut.
    juce::StringArray lines;
    bool cut = allLines.size() > maxTaggedReportLines;
    for (int i = 0; i < juce::jmin (allLines.size(), maxTaggedReportLines); ++i)
    {
        cut = cut || allLines[i].length() > maxTaggedReportLineLength;
        lines.add (allLines[i].substring (0, maxTaggedReportLineLength));
    }
    if (cut)
        VornaLog::write ("WARNING: Report cut to " + juce::String (maxTaggedReportLines) + " lines of "
                         + juce::String (maxTaggedReportLineLength) + " characters");

    editor.setCaretVisible (false);
    editor.setScrollToShowCursor (false);
    if (! editor.isMultiLine())
        editor.setMultiLine (true, true);
    editor.setCaretPosition (0);
    editor.setFont (juce::Font());

    // Without the program's own look-and-feel the rows are plain 18 pixels high.
    const bool themed = element->getThemeWideUnit() > 0;

    const auto fonts = chooseTaggedReportFonts (editor.getHeight(), lines.size(), element->getThemeUnitSize(), themed);
    const auto headingFont = element->getThemeBlackFont (fonts.headingStyle);
    const auto lineFont = element->getThemeFont (fonts.lineStyle);
    const bool detailedInfo = element->isDetailedInfoMode();
    const auto background = editor.findColour (juce::TextEditor::backgroundColourId);

    // The old text is read once; the pass walks it beside the editor's text, replacing only
    // the lines that changed, so that a refreshed report neither flickers nor jumps.
    const auto oldText = editor.getText();
    int oldPos = 0, newPos = 0;

    for (int i = 0; i < lines.size(); ++i)
    {
        const bool last = i == lines.size() - 1;
        int oldEnd = oldText.length();
        if (! last)
        {
            const auto lineBreak = oldText.indexOfChar (oldPos, '\n');
            oldEnd = lineBreak < 0 ? oldText.length() : lineBreak + 1;
        }

        auto line = lines[i];
        const bool heading = isHeading (line);
        juce::Colour colour;
        if (! resolveLine (line, colour, detailedInfo))
            continue;

        if (colour == background)
            colour = getTextColour();

        const auto wanted = line + "\n";
        if (oldText.substring (oldPos, oldEnd) == wanted)
        {
            newPos += wanted.length();
            oldPos = oldEnd;
            continue;
        }

        editor.setFont (heading ? headingFont : lineFont);
        editor.setColour (juce::TextEditor::textColourId, colour);
        editor.setHighlightedRegion ({ newPos, newPos + (oldEnd - oldPos) });
        editor.insertTextAtCaret (wanted);
        newPos += wanted.length();
        oldPos = oldEnd;
    }

    // What is left of the old text after the last shown line goes.
    const auto total = editor.getTotalNumChars();
    if (newPos < total)
    {
        editor.setHighlightedRegion ({ newPos, total });
        editor.insertTextAtCaret ({});
    }

    editor.moveCaretToEnd();
}
