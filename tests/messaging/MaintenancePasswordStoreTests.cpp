/*
 * Exercises the store that keeps one maintenance word in a file, through its whole life: unset,
 * set, reopened, cleared, and taken over from a plain-text file. A second store object on the same
 * file stands for a restart, since it can know only what the first one wrote. The earlier blocks
 * work in temporary folders of their own; the last goes through the process-wide instance, with a
 * scoped replacement in place before anything is set.
 */
#include "SettingsTestSupport.h"
#include "messaging/MaintenancePasswordStore.h"
#include "messaging/platform/OwnerOnlyFile.h"

#include <sys/stat.h>

namespace
{
    // Searches the raw content. A file that cannot be read gives no bytes and so false, which is
    // why the callers also check the file in other ways.
    bool fileBytesContain (const juce::File& file, const juce::String& text)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes.toString().contains (text);
    }
}

class MaintenancePasswordStoreTests : public juce::UnitTest
{
public:
    MaintenancePasswordStoreTests() : juce::UnitTest ("MaintenancePasswordStore", "messaging") {}

    void runTest() override
    {
        const juce::String word ("M4int-W0rd");

        beginTest ("with nothing set no word matches");
        {
            ScopedTempFolder temp;
            MaintenancePasswordStore store (temp.get().getChildFile ("maintenance"));
            expect (! store.isSet());
            for (auto* w : { "", "anything", "M4int-W0rd" })
                expect (! store.matches (w), w);
        }

        beginTest ("set: the word matches exactly, is kept only hashed in an owner-only file, and survives a restart");
        {
            ScopedTempFolder temp;
            const auto file = temp.get().getChildFile ("maintenance");
            {
                MaintenancePasswordStore store (file);
                expect (store.set (word));
                expect (store.isSet());
                expect (store.matches (word));

                // Near misses in case, outer spaces and length: neither trimming nor case folding
                // may be applied to what the user enters.
                for (auto* wrong : { "m4int-W0rd", "M4int-W0rd ", " M4int-W0rd", "M4int-W0r", "" })
                    expect (! store.matches (wrong), wrong);
            }

            expect (OwnerOnlyFile::isOwnerOnly (file));
            expect (! fileBytesContain (file, word));
            // The prefix marks the content as already hashed; $y$ is the crypt marker of yescrypt.
            expect (file.loadFileAsString().startsWith ("hashed:$y$"), file.loadFileAsString());

            MaintenancePasswordStore reopened (file);
            expect (reopened.matches (word));
            expect (! reopened.matches ("other"));

            // Setting an empty word clears the store and removes its file.
            expect (reopened.set ({}));
            expect (! reopened.isSet());
            expect (! reopened.matches (word));
            expect (! file.existsAsFile());
        }

        beginTest ("a word the installer wrote in the clear is taken, then stored hashed and owner-only");
        {
            ScopedTempFolder temp;
            const auto file = temp.get().getChildFile ("maintenance");
            // The file ends in a newline and is made readable for everyone, so both the trimming
            // and the tightening of its permissions are put to the test.
            expect (file.replaceWithText (word + "\n"));
            ::chmod (file.getFullPathName().toRawUTF8(), 0644);

            MaintenancePasswordStore store (file);
            expect (store.matches (word));
            // The newline is dropped from the file's content only, not from a word being checked.
            expect (! store.matches (word + "\n"));
            expect (! fileBytesContain (file, word));
            expect (OwnerOnlyFile::isOwnerOnly (file));

            // This store meets the file in its converted form.
            MaintenancePasswordStore again (file);
            expect (again.matches (word));
        }

        beginTest ("the process-wide store reads the file beside the settings");
        {
            expectEquals (MaintenancePasswordStore::getDefaultFile().getFileName(), juce::String ("maintenance"));
            expect (MaintenancePasswordStore::getDefaultFile().getParentDirectory() == getAppSettingsFile().getParentDirectory());

            const ScopedMaintenancePasswordStore scoped;
            expect (! MaintenancePasswordStore::getInstance().isSet());
            expect (MaintenancePasswordStore::getInstance().set (word));
            expect (MaintenancePasswordStore::getInstance().matches (word));
            expect (scoped.getFile().existsAsFile());
        }
    }
};

static MaintenancePasswordStoreTests maintenancePasswordStoreTests;
