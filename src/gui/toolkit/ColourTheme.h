#pragma once

#include <juce_graphics/juce_graphics.h>

// The process-wide colour theme: a property file whose keys name colours and whose values
// are AARRGGBB hexadecimal texts. Without a theme every colour has its built-in default.

// The colour under the key (case ignored) in the active theme, else the fallback.
juce::Colour getThemeColour (const juce::String& key, juce::Colour fallback);

// Installs the built-in theme "dark", "DarkHighContrast" or "HighContrast" (case ignored);
// any other name is a path, loaded when it names an existing file.
void loadColourScheme (const juce::String& name);

// Installs the theme of a skin file; an empty path, a folder or a missing file removes
// the theme, so that the built-in colours apply.
void loadColourSchemeFile (const juce::File& file);

// Every hexadecimal digit counts, other characters are skipped, of more than eight digits
// the last eight count; no digit at all gives transparent black.
juce::Colour parseThemeColourText (const juce::String& text);

juce::Colour getTextColour();
juce::Colour getMainMenuTextColour();
juce::Colour getUserBarColour();
juce::Colour getUserBarTextColour();
