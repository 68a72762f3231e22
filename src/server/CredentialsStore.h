#pragma once

#include <juce_core/juce_core.h>

// The engine's "credentials" file: the passwords of Show, Admin and Remote mode, each kept
// only as a salted hash (the Show entry also carries the 64-bit text hash that a password
// prompt names). The file sits beside the application settings, in the framework's
// compressed property-file format, readable by its owner only. Entries found in the clear
// are taken as their passwords and rewritten hashed at once. Every operation is thread-safe.
class CredentialsStore
{
public:
    static constexpr const char* fileName = "credentials";
    static constexpr const char* showKind = "SHOW";
    static constexpr const char* adminKind = "ADMIN";
    static constexpr const char* remoteKind = "REMOTE";

    // Opens (and, when entries were in the clear, rewrites) the file; a file that cannot
    // be read leaves the store empty.
    explicit CredentialsStore (const juce::File& file);

    // The file named "credentials" in the folder of the application settings file.
    static juce::File getDefaultFile();

    const juce::File& getFile() const noexcept { return file; }

    // Whether the file holds at least one key: the test of password protection.
    bool hasEntries() const;

    // Whether the kind has a non-empty password.
    bool isSet (const juce::String& kind) const;

    // Whether the password is the kind's password (false when the kind has none).
    bool matches (const juce::String& kind, const juce::String& password) const;

    // 90, 40, 30 or 20: the highest password that is set grants 90, and a level without a
    // password of its own is reached by the next password below it.
    int getLevelForPassword (const juce::String& password) const;

    // The 64-bit text hash of the Show password; 0 without one.
    juce::int64 getShowPasswordHash() const;

    // Stores a non-empty password for "SHOW", "ADMIN" or "REMOTE", or removes that kind
    // for an empty one, and saves at once. False for another kind or when saving failed.
    bool setPassword (const juce::String& kind, const juce::String& password);

    // Removes every key and saves at once.
    bool removeAll();

    static bool isKnownKind (const juce::String& kind);
    static juce::String keyForKind (const juce::String& kind) { return "PW-" + kind; }

    // h := h * 101 + code point over the text, wrapping in 64 bits; 0 for an empty text.
    static juce::int64 computeShowPasswordHash (const juce::String& password);

private:
    struct Entry
    {
        juce::String passwordHash;
        juce::int64 showHash = 0;
    };

    static juce::String encode (const Entry& entry);
    static bool decode (const juce::String& value, Entry& entry);
    static Entry protect (const juce::String& kindKey, const juce::String& password);

    void load();
    bool saveLocked();
    bool isSetLocked (const juce::String& key) const;

    const juce::File file;
    mutable juce::CriticalSection lock;
    juce::StringPairArray values { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CredentialsStore)
};
