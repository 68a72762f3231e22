#pragma once

#include <juce_core/juce_core.h>

// The maintenance password of this installation as the engine checks it: only a salted
// hash of the system's password hashing, in a file of its own ("maintenance", beside the
// application settings) that only its owner may read. It is set by the installation, never
// over the network: an installer writes the word into that file, and the first read
// replaces it with its hash (or calls set). It is no entry of the access credentials, so
// removing the access passwords leaves it. While none is set, no word matches.
class MaintenancePasswordStore
{
public:
    static constexpr const char* fileName = "maintenance";

    // Reads the file; a word found in the clear is stored hashed at once.
    explicit MaintenancePasswordStore (const juce::File& file);

    // The file named "maintenance" in the folder of the application settings file.
    static juce::File getDefaultFile();

    // The process-wide store, on the default file (read on first use).
    static MaintenancePasswordStore& getInstance();

    juce::File getFile() const;

    // Reads another file from now on (tests point the process-wide store at their own).
    void useFile (const juce::File& newFile);

    // Reads the file again (after the installation changed it).
    void reload();

    bool isSet() const;

    // Whether the word is the maintenance password; false for an empty word or when none
    // is set. The time taken does not depend on where the word differs.
    bool matches (const juce::String& word) const;

    // Stores the word's salted hash (an empty word removes the password); false when the
    // file could not be written, leaving the previous state.
    bool set (const juce::String& word);

private:
    juce::File file;
    mutable juce::CriticalSection lock;
    juce::String storedHash;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MaintenancePasswordStore)
};
