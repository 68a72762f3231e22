/*
 * Keeps one password per kind as a salted hash in a compressed property file, and tells whether a
 * password matches a kind or which access level it reaches. The constructor loads the file through
 * JUCE's reader, converts values that are not yet protected and writes them back. Saving builds
 * the same format by hand, so that the bytes go out through OwnerOnlyFile. The map of values is
 * shared state under the lock: methods whose names end in Locked expect the caller to hold it, and
 * changes are saved before it is released.
 */
#include "CredentialsStore.h"

#include "messaging/AppSettings.h"
#include "messaging/VornaLog.h"
#include "messaging/platform/OwnerOnlyFile.h"
#include "messaging/platform/PasswordHashing.h"

#include <juce_data_structures/juce_data_structures.h>

#include <map>

namespace
{
    // The protected form: this prefix, the salted hash, and for Show ":" + the 64-bit hash.
    constexpr const char* protectedPrefix = "hashed:";

    // The framework's compressed property-file format, as its own reader expects it.
    constexpr int compressedMagicNumber = (int) juce::ByteOrder::makeInt ('C', 'P', 'R', 'P');

    juce::PropertiesFile::Options getFileOptions()
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsCompressedBinary;
        options.ignoreCaseOfKeyNames = false;
        options.commonToAllUsers = false;
        // A negative delay turns off JUCE's timed saving; this object serves for reading, and
        // writing is left to saveLocked.
        options.millisecondsBeforeSaving = -1;
        return options;
    }
}

CredentialsStore::CredentialsStore (const juce::File& fileToUse) : file (fileToUse)
{
    load();
}

juce::File CredentialsStore::getDefaultFile()
{
    getAppSettings();
    return getAppSettingsFile().getSiblingFile (fileName);
}

void CredentialsStore::load()
{
    if (! file.existsAsFile())
        return;

    OwnerOnlyFile::restrictToOwner (file);

    // The false makes keys case-sensitive, in step with the reader's options.
    juce::StringPairArray found (false);
    {
        // Lives in its own block so that the reader is gone before the rewrite below replaces the
        // file.
        juce::PropertiesFile reader (file, getFileOptions());
        if (! reader.isValidFile())
        {
            VornaLog::write ("ERROR: Credentials file could not be read; password protection is off.");
            return;
        }

        found = reader.getAllProperties();
    }

    bool rewrite = false;
    // Held to the end of the function, because saveLocked walks the same map.
    const juce::ScopedLock sl (lock);

    for (int i = 0; i < found.size(); ++i)
    {
        const auto key = found.getAllKeys()[i];
        const auto value = found.getAllValues()[i];
        Entry entry;

        // Empty and already protected values are kept exactly as read, so a file holding nothing
        // else is not rewritten.
        if (value.isEmpty() || decode (value, entry))
        {
            values.set (key, value);
            continue;
        }

        values.set (key, encode (protect (key, value)));
        rewrite = true;
    }

    if (rewrite && ! saveLocked())
        VornaLog::write ("ERROR: Credentials file could not be rewritten with protected passwords.");
}

bool CredentialsStore::saveLocked()
{
    juce::MemoryOutputStream data;
    // The magic number stands uncompressed ahead of the zipped part; the reader recognises the
    // format by it.
    data.writeInt (compressedMagicNumber);
    {
        // The compressor writes its last bytes when it is destroyed, so data is complete only
        // after this block closes.
        juce::GZIPCompressorOutputStream zipped (data, 9);
        zipped.writeInt (values.size());

        for (int i = 0; i < values.size(); ++i)
        {
            zipped.writeString (values.getAllKeys()[i]);
            zipped.writeString (values.getAllValues()[i]);
        }
    }

    return OwnerOnlyFile::write (file, data.getData(), data.getDataSize());
}

juce::String CredentialsStore::encode (const Entry& entry)
{
    juce::String text (protectedPrefix);
    text << entry.passwordHash;

    // Zero stands for "no Show hash" and is left out; decode returns 0 when the part is absent, so
    // both directions agree.
    if (entry.showHash != 0)
        text << ":" << juce::String (entry.showHash);

    return text;
}

bool CredentialsStore::decode (const juce::String& value, Entry& entry)
{
    if (! value.startsWith (protectedPrefix))
        return false;

    // For "hashed:$x:42" the body is "$x:42", giving the password hash "$x" and the Show hash 42.
    // The split relies on the password hash holding no colon.
    const auto body = value.substring ((int) std::strlen (protectedPrefix));
    entry.passwordHash = body.upToFirstOccurrenceOf (":", false, false);
    entry.showHash = body.contains (":") ? body.fromFirstOccurrenceOf (":", false, false).getLargeIntValue() : 0;
    // Requiring the "$" keeps a plain password that merely begins with the prefix from being taken
    // for a protected one. The entry has been overwritten even when this returns false.
    return entry.passwordHash.startsWith ("$");
}

CredentialsStore::Entry CredentialsStore::protect (const juce::String& kindKey, const juce::String& password)
{
    Entry entry;
    entry.passwordHash = PasswordHashing::hash (password);

    // Compares storage keys, not kinds: callers pass the result of keyForKind or a key read from
    // the file.
    if (kindKey == keyForKind (showKind))
        entry.showHash = computeShowPasswordHash (password);

    return entry;
}

bool CredentialsStore::hasEntries() const
{
    const juce::ScopedLock sl (lock);
    // Counts entries with an empty value as well, unlike isSet.
    return values.size() > 0;
}

bool CredentialsStore::isSetLocked (const juce::String& key) const
{
    return values.getValue (key, {}).isNotEmpty();
}

bool CredentialsStore::isSet (const juce::String& kind) const
{
    const juce::ScopedLock sl (lock);
    return isSetLocked (keyForKind (kind));
}

bool CredentialsStore::matches (const juce::String& kind, const juce::String& password) const
{
    // The hash is copied out so that the verification, slow by nature for password hashes, does
    // not block other users of the lock.
    juce::String storedHash;
    {
        const juce::ScopedLock sl (lock);
        Entry entry;
        if (! decode (values.getValue (keyForKind (kind), {}), entry))
            return false;

        storedHash = entry.passwordHash;
    }

    return password.isNotEmpty() && PasswordHashing::verify (password, storedHash);
}

// Tries the steps from 90 down; each asks for the password of the first set kind in its list and
// is open when none is set. With Remote and Show set, the Show password fails at 90 but reaches
// 40. With just Admin set, a wrong password still gets 30, as no Show password guards that step.
int CredentialsStore::getLevelForPassword (const juce::String& password) const
{
    // The stored hashes of the kinds, taken under the lock; the hashing runs outside it.
    std::map<juce::String, juce::String> hashes;
    {
        const juce::ScopedLock sl (lock);

        for (auto* kind : { remoteKind, adminKind, showKind })
        {
            Entry entry;
            // A value that is set but does not decode is entered with an empty hash, so its step
            // still goes through the password check instead of counting as open.
            if (isSetLocked (keyForKind (kind)))
                hashes[kind] = decode (values.getValue (keyForKind (kind), {}), entry) ? entry.passwordHash : juce::String();
        }
    }

    // The first kind of each list that has a password stands for that step.
    const auto firstSet = [&hashes] (std::initializer_list<const char*> kinds) -> juce::String
    {
        for (auto* kind : kinds)
            if (hashes.count (kind) > 0)
                return kind;

        return {};
    };

    const auto reaches = [&] (const juce::String& kind)
    {
        return kind.isEmpty() || (password.isNotEmpty() && PasswordHashing::verify (password, hashes[kind]));
    };

    if (reaches (firstSet ({ remoteKind, adminKind, showKind })))
        return 90;

    if (reaches (firstSet ({ adminKind, showKind })))
        return 40;

    if (reaches (firstSet ({ showKind })))
        return 30;

    return 20;
}

juce::int64 CredentialsStore::getShowPasswordHash() const
{
    const juce::ScopedLock sl (lock);
    Entry entry;
    // Returns 0 both when no Show password is set and when the stored value carries no Show hash.
    return decode (values.getValue (keyForKind (showKind), {}), entry) ? entry.showHash : 0;
}

bool CredentialsStore::isKnownKind (const juce::String& kind)
{
    return kind == showKind || kind == adminKind || kind == remoteKind;
}

bool CredentialsStore::setPassword (const juce::String& kind, const juce::String& password)
{
    if (! isKnownKind (kind))
        return false;

    const auto key = keyForKind (kind);
    const juce::ScopedLock sl (lock);

    if (password.isEmpty())
    {
        values.remove (juce::StringRef (key));
    }
    else
    {
        const auto entry = protect (key, password);
        // Returning here leaves the previous password of this kind in place, in memory and on
        // disk.
        if (entry.passwordHash.isEmpty())
        {
            VornaLog::write ("ERROR: Password could not be protected; nothing stored.");
            return false;
        }

        values.set (key, encode (entry));
    }

    // The map has already changed, so when saving fails the new state applies in memory while the
    // caller gets false.
    return saveLocked();
}

bool CredentialsStore::removeAll()
{
    const juce::ScopedLock sl (lock);
    values.clear();
    return saveLocked();
}

juce::int64 CredentialsStore::computeShowPasswordHash (const juce::String& password)
{
    // A polynomial hash with base 101 over the characters: "ab" gives 97 * 101 + 98 = 9895. The
    // arithmetic is unsigned so that long passwords wrap modulo 2^64 with defined behaviour, and
    // the cast may yield a negative number. Stored values depend on this formula, so changing it
    // breaks comparison with them.
    juce::uint64 h = 0;

    for (auto p = password.getCharPointer(); ! p.isEmpty();)
        h = h * 101u + (juce::uint64) p.getAndAdvance();

    return (juce::int64) h;
}
