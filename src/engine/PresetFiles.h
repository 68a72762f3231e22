#pragma once

#include <juce_core/juce_core.h>

// The engine's preset store on disk: how the names that clients send become files, and the
// list of presets that clients receive.
//
// Preset names from clients are file names: only their last path component counts (split
// at "/" and "\"), ".", ".." and empty names name no file, and every resolved file must lie
// inside the folder that the command names.
namespace PresetFiles
{
    extern const juce::String showExtension;      // ".VORNAshow"
    extern const juce::String olderShowExtension; // ".xml"
    extern const juce::String personalExtension;  // ".wup"
    extern const juce::String usbMarker;          // " (USB)"
    extern const juce::String defaultShowName;    // "default"
    extern const juce::String defaultOffShowName; // "defaultOFF"

    // The fixed preset folder of a processor unit.
    juce::File getInternalPresetsFolder();
}

// The text before the first "*[" (case ignored), which drops a listed name's date stamp.
juce::String cutPresetNameAtDateStamp (const juce::String& name);

// The part after the last "/" or "\"; the whole name when it has neither.
juce::String lastPresetNameComponent (const juce::String& name);

// The folder's child named by the last component of name; a default (non-existent) file for
// an empty name, ".", "..", or a file that would not lie inside the folder.
juce::File resolvePresetFile (const juce::File& folder, const juce::String& name);

// The name of a save request cleaned: cut at the date stamp, "(USB)", "(THIS APP)",
// "(remote)" and spaces removed, then made a legal file name.
juce::String cleanPresetSaveName (const juce::String& name);

// " *[" + the file's modification time in ISO 8601 form + "]", or empty when the file's
// year is 2000 or earlier.
juce::String makePresetDateStamp (const juce::File& file);

// A file named "X (n).xml" moves within its folder to "X .xml" (its name up to the first
// "(" followed by ".xml") unless a file of that name exists already. Returns the file under
// the name it now has.
juce::File renameNumberedPresetCopy (const juce::File& file);

// The presets list of a client: the shows found with the application (when it is a folder),
// then those of the presets folder (personal presets marked " (USER SHOW)", with date stamps
// when asked), then "default" and "defaultOFF"; the built-in and the application's entries
// carry suffix. Files named "autosave..." (case ignored) and hidden files are left out.
juce::StringArray makePresetList (const juce::File& applicationFile, const juce::File& presetsFolder,
                                  const juce::String& suffix, bool withDates);

// Finds the preset a select names: a built-in show whose asset name (the name with "."
// as "_") matches the name as a wildcard, case ignored (assetName gets the last match and
// the result is 1); else the files matching the name in the application's folder and its
// sub-folders, else in the presets folder and its sub-folders. " (USB)" is dropped from the
// name and only its last path component is used. Returns the number of matches.
int findPresetFile (const juce::String& name, juce::Array<juce::File>& results, juce::String& assetName);

// The same search in the given application and presets folders (the engine passes its own).
int findPresetFileIn (const juce::String& name, const juce::File& applicationFolder, const juce::File& presetsFolder,
                      juce::Array<juce::File>& results, juce::String& assetName);

// The channel number and label of an audio file named like "Song-3-Guitar.wav": the
// leading digits between the first and the last "-", and the text after the last "-".
// False when the name has fewer than two "-".
bool parseChannelLabelFileName (const juce::String& fileNameWithoutExtension, int& channel, juce::String& label);
