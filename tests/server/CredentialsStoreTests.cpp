/*
 * Tests CredentialsStore, which keeps the SHOW, ADMIN and REMOTE passwords in a file and turns a
 * given password into an access level. The helpers read and write the same file through
 * juce::PropertiesFile, without the store, so the tests can check what really lies on disk and can
 * plant files with clear-text entries. Most tests work in a temporary folder. Reopening the file
 * with a second store shows that a change was saved and not just held in memory.
 */
#include "TestHelpers.h"
#include "server/CredentialsStore.h"
#include "messaging/platform/OwnerOnlyFile.h"

#include <juce_data_structures/juce_data_structures.h>

namespace
{
    // Writer and reader share these options, because the storage format must agree for the file to
    // be understood. The negative delay turns off timed saving, so writing waits for an explicit
    // save.
    juce::PropertiesFile::Options frameworkOptions()
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsCompressedBinary;
        options.ignoreCaseOfKeyNames = false;
        options.millisecondsBeforeSaving = -1;
        return options;
    }

    // Writes a credentials file the way the framework writes any compressed property file,
    // as an older engine left it: passwords in the clear.
    void writeLegacyFile (const juce::File& file, const juce::StringPairArray& entries)
    {
        juce::PropertiesFile legacy (file, frameworkOptions());

        for (int i = 0; i < entries.size(); ++i)
            legacy.setValue (entries.getAllKeys()[i], entries.getAllValues()[i]);

        legacy.save();
    }

    juce::StringPairArray readWithFramework (const juce::File& file)
    {
        juce::PropertiesFile reader (file, frameworkOptions());
        return reader.getAllProperties();
    }

    // The string is built with an explicit length, so zero bytes in binary data do not end the
    // search early.
    bool containsBytes (const juce::MemoryBlock& block, const juce::String& text)
    {
        const std::string haystack (static_cast<const char*> (block.getData()), block.getSize());
        return haystack.find (text.toStdString()) != std::string::npos;
    }

    // Whether the text appears in the file, either as it lies or inside its compressed part.
    bool storeFileContains (const juce::File& file, const juce::String& text)
    {
        juce::MemoryBlock raw;
        file.loadFileAsData (raw);
        // False means the stream reads from raw without copying it, so raw has to outlive the
        // stream.
        juce::MemoryInputStream in (raw, false);
        // A compressed property file starts with a 4-byte marker, and the zip data follows it.
        in.skipNextBytes (4);
        juce::GZIPDecompressorInputStream unzipped (in);
        juce::MemoryBlock content;
        unzipped.readIntoMemoryBlock (content);
        // Both forms are searched, since compression hides text from a plain search, and a
        // password left in the clear would go unnoticed.
        return containsBytes (raw, text) || containsBytes (content, text);
    }
}

class CredentialsStoreTests : public juce::UnitTest
{
public:
    CredentialsStoreTests() : juce::UnitTest ("CredentialsStore", "server") {}

    void runTest() override
    {
        beginTest ("the level of a password follows the passwords that are set");
        {
            struct Case { const char* show; const char* admin; const char* remote; const char* password; int level; };
            // A password opens its own entry and the ones before it in the order SHOW, ADMIN,
            // REMOTE. The level follows from the first set entry it does not open: 20 for SHOW, 30
            // for ADMIN, 40 for REMOTE, and 90 if none is left. With all three set, "a" opens SHOW
            // and ADMIN, so REMOTE holds it at 40. In the last row an empty password opens
            // nothing.
            const Case cases[] = {
                { "", "", "", "anything", 90 },
                { "s", "", "", "other", 20 },
                { "s", "", "", "s", 90 },
                { "s", "a", "", "s", 30 },
                { "s", "a", "", "a", 90 },
                { "s", "a", "", "other", 20 },
                { "s", "a", "r", "a", 40 },
                { "s", "a", "r", "r", 90 },
                { "s", "a", "r", "s", 30 },
                { "", "a", "", "other", 30 },
                { "", "a", "", "a", 90 },
                { "", "", "r", "", 40 },
            };

            for (const auto& c : cases)
            {
                // Each row gets its own folder, so no password of an earlier row is still stored.
                ScopedTempFolder folder;
                CredentialsStore store (folder.get().getChildFile ("credentials"));
                store.setPassword ("SHOW", c.show);
                store.setPassword ("ADMIN", c.admin);
                store.setPassword ("REMOTE", c.remote);
                expectEquals (store.getLevelForPassword (c.password), c.level,
                              juce::String (c.show) + "/" + c.admin + "/" + c.remote + " with " + c.password);
            }
        }

        beginTest ("passwords are stored as salted hashes in an owner-only file the framework can read");
        {
            ScopedTempFolder folder;
            const auto file = folder.get().getChildFile ("credentials");
            {
                // The inner scope destroys this store before the file is examined and reopened.
                CredentialsStore store (file);
                expect (! store.hasEntries());
                expect (store.setPassword ("SHOW", "stagepass"));
                expect (store.setPassword ("ADMIN", "stagepass"));
            }

            expect (OwnerOnlyFile::isOwnerOnly (file));
            expect (! storeFileContains (file, "stagepass"));

            const auto stored = readWithFramework (file);
            // REMOTE was never set, so it must not appear as an empty entry.
            expectEquals (stored.size(), 2);
            expect (stored["PW-SHOW"].isNotEmpty() && stored["PW-ADMIN"].isNotEmpty());
            expect (stored["PW-SHOW"].upToLastOccurrenceOf (":", false, false) != stored["PW-ADMIN"],
                    "the same password gives different hashes under different salts");

            CredentialsStore reopened (file);
            expect (reopened.hasEntries());
            expect (reopened.matches ("SHOW", "stagepass"));
            expect (! reopened.matches ("SHOW", "stagepas"));
            // An entry that is not set matches nothing, not even an empty password.
            expect (! reopened.matches ("REMOTE", ""));
            // The Show hash must survive reopening, when the password itself is no longer at hand.
            expectEquals (reopened.getShowPasswordHash(), CredentialsStore::computeShowPasswordHash ("stagepass"));
        }

        beginTest ("entries left in the clear are taken as passwords and rewritten hashed at once");
        {
            ScopedTempFolder folder;
            const auto file = folder.get().getChildFile ("credentials");
            juce::StringPairArray legacy;
            legacy.set ("PW-SHOW", "oldshow");
            legacy.set ("PW-REMOTE", "oldremote");
            writeLegacyFile (file, legacy);
            // Proves that the search finds clear text in this file. Without it, the later checks
            // for absence could pass for the wrong reason.
            expect (storeFileContains (file, "oldshow"));

            // Opening alone has to convert the entries, as no setPassword call follows. The
            // passwords must still match afterwards, and the file must no longer contain them.
            CredentialsStore store (file);
            expect (store.matches ("SHOW", "oldshow"));
            expect (store.matches ("REMOTE", "oldremote"));
            expectEquals (store.getShowPasswordHash(), CredentialsStore::computeShowPasswordHash ("oldshow"));
            expect (! storeFileContains (file, "oldshow"));
            expect (! storeFileContains (file, "oldremote"));
            expect (OwnerOnlyFile::isOwnerOnly (file));
        }

        beginTest ("an unreadable file leaves protection off");
        {
            ScopedTempFolder folder;
            const auto file = folder.get().getChildFile ("credentials");
            file.replaceWithText ("not a property file");
            LogCapture log;
            CredentialsStore store (file);
            expect (! store.hasEntries());
            // With no entries every password gets the full level 90, just as with an empty store.
            expectEquals (store.getLevelForPassword ("x"), 90);
        }

        beginTest ("set, remove and remove all change only what they name");
        {
            ScopedTempFolder folder;
            CredentialsStore store (folder.get().getChildFile ("credentials"));
            expect (store.setPassword ("SHOW", "a"));
            expect (store.setPassword ("ADMIN", "b"));
            // Only the known names are accepted, and in their exact case: both GUEST and show are
            // refused.
            expect (! store.setPassword ("GUEST", "c"));
            expect (! store.setPassword ("show", "c"));
            expect (store.isSet ("SHOW") && store.isSet ("ADMIN") && ! store.isSet ("REMOTE"));

            // Setting an empty password removes the entry. The Show hash then drops to 0, which is
            // also the hash of an empty text, while ADMIN stays set.
            expect (store.setPassword ("SHOW", ""));
            expect (! store.isSet ("SHOW"));
            expectEquals (store.getShowPasswordHash(), (juce::int64) 0);
            expect (store.hasEntries());

            expect (store.removeAll());
            expect (! store.hasEntries());
            // A second store reads the file anew, which shows that the removal reached the disk.
            expect (! CredentialsStore (store.getFile()).hasEntries());
        }

        beginTest ("the Show hash multiplies by 101 per code point and wraps in 64 bits");
        {
            expectEquals (CredentialsStore::computeShowPasswordHash (""), (juce::int64) 0);
            expectEquals (CredentialsStore::computeShowPasswordHash ("A"), (juce::int64) 65);
            // Each step multiplies the value so far by 101 and adds the next code point: 65 * 101
            // + 66 = 6631.
            expectEquals (CredentialsStore::computeShowPasswordHash ("AB"), (juce::int64) (65 * 101 + 66));
            // Two bytes in UTF-8 but one code point, 0xe9, so the hash takes one step and not two.
            expectEquals (CredentialsStore::computeShowPasswordHash (juce::CharPointer_UTF8 ("\xc3\xa9")), (juce::int64) 0xe9);

            // Unsigned, because its overflow is defined to wrap, while signed overflow is
            // undefined behaviour. The 80 characters of the text far exceed 64 bits.
            juce::uint64 expected = 0;
            const juce::String longText = juce::String::repeatedString ("z9", 40);
            for (auto ch : longText)
                expected = expected * 101u + (juce::uint64) ch;
            expectEquals (CredentialsStore::computeShowPasswordHash (longText), (juce::int64) expected);
        }
    }
};

static CredentialsStoreTests credentialsStoreTests;
