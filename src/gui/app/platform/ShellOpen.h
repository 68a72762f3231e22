#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Opens a file with the operating system's default program. Off (returns false) when the
// environment holds "CI" or "VORNA_NO_SHELL_OPEN", so that test runs never start viewers.
bool openWithDefaultProgram (const juce::File& file);

// Shows a file or folder in the system's file browser; off and hooked the same way.
bool revealInFileBrowser (const juce::File& file);

// Tests see what would be opened or shown; an empty function restores the system's opener.
void setShellOpenerForTesting (std::function<bool (const juce::File&)> opener);

// Puts the text on the system clipboard, or hands it to the test clipboard when one is set.
void copyTextToClipboard (const juce::String& text);
void setClipboardForTesting (std::function<void (const juce::String&)> clipboard);
