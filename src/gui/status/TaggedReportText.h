#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class OscGUIElement;

// Writes report lines into a multi-line text editor: each line in the colour of its tag
// ("<OK>", "<EXT CTRL>", "<EXT CTRL VERBOSE>" only in the detailed-information mode,
// "<INFO>", "<WARN>", error words and "<ERROR>"), the tag removed; headings (a line ending
// with ":" that does not begin with a blank) bold; one font size for all lines so that they
// fit the editor's height where possible. Lines whose text is already in place stay as they
// are, so that a report refreshed every few hundred milliseconds does not flicker. A colour
// equal to the editor's background becomes the text colour.
// At most maxTaggedReportLines lines of maxTaggedReportLineLength characters are shown.
void formatTaggedReportText (juce::TextEditor& editor, const juce::StringArray& lines, OscGUIElement* element);

constexpr int maxTaggedReportLines = 1000;
constexpr int maxTaggedReportLineLength = 1000;

// The font styles of one pass: headings and other lines, from the editor's height, the
// number of lines and the look-and-feel's base unit (plain 18-pixel rows without it).
struct TaggedReportFonts
{
    int headingStyle = 6;
    int lineStyle = 5;
};

TaggedReportFonts chooseTaggedReportFonts (int editorHeight, int numLines, int baseUnit, bool themed);

// A level of the report's headphone section: a floor of -100 means 60 for the unit "dB" and
// -60 otherwise; a value below the floor gives "<" and the floor, else the value raised to
// the next whole number; the unit follows directly (84.2 dB gives "85dB").
juce::String formatLevelWithFloor (float value, const juce::String& unit, float floor);
