/*
 * Keeps the password hash in memory and in step with a file, and checks words against the copy in
 * memory. Construction and useFile both go through reload, which accepts either a prefixed hash or
 * a clear word that it converts. One lock guards the file path and the hash; matches holds it only
 * while copying.
 */
#include "MaintenancePasswordStore.h"

#include "AppSettings.h"
#include "VornaLog.h"
#include "platform/OwnerOnlyFile.h"
#include "platform/PasswordHashing.h"

namespace
{
    // The stored form: this prefix and the salted hash; anything else is a word in the clear.
    constexpr const char* hashedPrefix = "hashed:";

    bool writeHash (const juce::File& file, const juce::String& hash)
    {
        // The closing line break is trimmed again by reload.
        const auto text = juce::String (hashedPrefix) + hash + "\n";
        return OwnerOnlyFile::write (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
}

MaintenancePasswordStore::MaintenancePasswordStore (const juce::File& fileToUse) : file (fileToUse)
{
    reload();
}

juce::File MaintenancePasswordStore::getDefaultFile()
{
    getAppSettings();
    return getAppSettingsFile().getSiblingFile (fileName);
}

MaintenancePasswordStore& MaintenancePasswordStore::getInstance()
{
    static MaintenancePasswordStore store (getDefaultFile());
    return store;
}

juce::File MaintenancePasswordStore::getFile() const
{
    const juce::ScopedLock sl (lock);
    return file;
}

void MaintenancePasswordStore::useFile (const juce::File& newFile)
{
    {
        const juce::ScopedLock sl (lock);
        file = newFile;
    }

    // Between the two locked steps another thread can still match against the hash of the former
    // file.
    reload();
}

void MaintenancePasswordStore::reload()
{
    const juce::ScopedLock sl (lock);
    // Cleared first, so each early return below leaves no password in force.
    storedHash = {};

    if (! file.existsAsFile())
        return;

    OwnerOnlyFile::restrictToOwner (file);

    // An installer's editor or shell may end the word with a line break.
    const auto content = file.loadFileAsString().trimCharactersAtEnd ("\r\n");
    if (content.isEmpty())
        return;

    if (content.startsWith (hashedPrefix))
    {
        storedHash = content.fromFirstOccurrenceOf (hashedPrefix, false, false);
        return;
    }

    const auto hash = PasswordHashing::hash (content);
    // The hash takes effect only once it is on disk; after a failed write, no word matches.
    if (hash.isEmpty() || ! writeHash (file, hash))
    {
        VornaLog::write ("ERROR: The maintenance password could not be stored protected; it is not in force.");
        return;
    }

    storedHash = hash;
    VornaLog::write ("INFO: The maintenance password of the installation is now stored hashed.");
}

bool MaintenancePasswordStore::isSet() const
{
    const juce::ScopedLock sl (lock);
    return storedHash.isNotEmpty();
}

bool MaintenancePasswordStore::matches (const juce::String& word) const
{
    if (word.isEmpty())
        return false;

    juce::String hash;
    {
        const juce::ScopedLock sl (lock);
        hash = storedHash;
    }

    // Hashed outside the lock: a check takes a while and must not hold up another.
    return hash.isNotEmpty() && PasswordHashing::verify (word, hash);
}

bool MaintenancePasswordStore::set (const juce::String& word)
{
    const juce::ScopedLock sl (lock);

    if (word.isEmpty())
    {
        // If the deletion fails, the hash in memory stays, so the password remains in force as the
        // file still says.
        if (file.existsAsFile() && ! file.deleteFile())
            return false;

        storedHash = {};
        return true;
    }

    const auto hash = PasswordHashing::hash (word);
    if (hash.isEmpty() || ! writeHash (file, hash))
        return false;

    // Assigned only after the write succeeded, so a failure leaves the former password working.
    storedHash = hash;
    return true;
}
