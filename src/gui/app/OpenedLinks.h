#pragma once

#include <juce_core/juce_core.h>

class MainVORNAappComponent;

// What the application does with a link or file the platform asks it to open, for the
// first window's main component:
// - a "file:" link to a readable file is imported, after the user confirms it, into the
//   presets folder (never over another file: a file already there is imported in place,
//   a name that is taken gets a numbered sibling) and then handled as a dropped file;
// - "vornaapp:osc?" and "vornaapp:app?" hand the query's OSC message to the window as one
//   received from "LINK" (which may only switch screens);
// - "vornaapp:jqz?" sends it to the connected processor and "vornaapp:jqzbc?" broadcasts
//   it, each only after the user confirmed message and target;
// - everything else is dropped.
namespace OpenedLinks
{
    void handle (const juce::URL& url, MainVORNAappComponent* window);

    // The link's text with "+" as blanks and percent escapes decoded.
    juce::String getLinkText (const juce::URL& url);

    // The OSC message text of a "vornaapp" link: the part after the first "?", with "&" as
    // blanks.
    juce::String getMessageText (const juce::String& linkText);

    // Where an imported file goes: the file itself when it lies in the folder already,
    // else its name there, or a numbered sibling when that name is taken.
    juce::File getImportDestination (const juce::File& source, const juce::File& folder);

    constexpr const char* importedSuffix = " has been imported.";
}
