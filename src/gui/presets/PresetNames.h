#pragma once

#include <juce_core/juce_core.h>

// The class of a show or preset entry, read from its text alone. The numbers are the source
// codes of getPresetSourceName.
enum class PresetSource
{
    None = 0,
    ProcessorShow = 1,
    UsbShow = 2,
    AppShow = 3,
    UserPreset = 4,
    Preset = 5,
    Backup = 6,
    UserShow = 7
};

// Pure text work on the entries of the show list: classification, the bare show name, the
// load-mode suffix and the file-name form. No file is touched here.
namespace PresetNames
{
    extern const juce::String stampStart;       // " *["
    extern const juce::String emptyStamp;       // "*[EMPTY]"
    extern const juce::String backupMarker;     // "[bkup_"
    extern const juce::String defaultName;      // "default"
    extern const juce::String defaultOffName;   // "defaultOFF"
    extern const juce::String placeholderText;  // "Select Show"
    extern const juce::String lastLocalPresetKey; // the setting of the personal preset applied last

    // The entry's source suffix, " (" + source name + ")".
    juce::String suffixOf (PresetSource source);
}

// The class of an entry in the given user mode.
PresetSource classifyPresetEntry (const juce::String& entry, int userMode);

// The bare show name: extension and stamp cut (stripExtension), suffixes, the stamp and every
// blank removed, and with fileNameForm the file-name form as well.
juce::String cleanPresetName (const juce::String& name, bool stripExtension, bool fileNameForm);

// Cuts the show extensions and the stamp.
juce::String stripPresetExtension (const juce::String& name);

// The name as a file name: a final "." and the stamp cut, trimmed, blanks to "_", characters
// that file names may not hold dropped.
juce::String makePresetFileName (const juce::String& name);

// Load mode 1 is " *All in last group*"; every other mode has no suffix that is shown.
juce::String getLoadModeSuffix (int mode);
int findLoadModeSuffix (const juce::String& name);
juce::String stripLoadModeSuffix (const juce::String& name);

// The messages the engine sends after a show of this load mode has loaded.
juce::StringArray getPostSendMessages (int mode);

// The entry's file name in the preset folder (name and extension), as the list's rules make
// it; empty when the entry names none.
juce::String getLocalPresetFileName (const juce::String& entry, int userMode);

// The file of the preset folder (or one of its sub-folders) whose name is exactly fileName,
// compared as the file system compares names; hidden files count. Never a file outside the
// folder, never one reached through a link that leaves it. A default File when there is none.
juce::File findPresetFileInFolder (const juce::File& folder, const juce::String& fileName);
