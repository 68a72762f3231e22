/*
 * Checks serials and MAC addresses against the factory's record files and writes those files
 * together with the list's mark. Writing works in two phases: the new list is prepared beside the
 * old one, then the record files are written, and the swap of the lists comes last. Until that
 * swap the list itself is untouched, so a failure needs just the record files undone and the
 * prepared list deleted. An empty folder stands for failure between the functions, with the reason
 * in the error text.
 */
#include "FactoryRecords.h"

#include "FactoryFiles.h"
#include "FactorySerials.h"
#include "messaging/AppSettings.h"
#include "messaging/SerialNumbers.h"

namespace FactoryRecordsDetail
{
    constexpr const char* listFailedText = "Failed to update serials.csv ";
    // The escapes are the UTF-8 bytes of two non-ASCII characters, so the text must go through
    // fromUTF8 before it is compared.
    constexpr const char* excludedSerialCharacters = "+-_?=)(/&%$\xc2\xa7!\xc2\xb0^ ";

    // A missing setting is stored with its default first and then read back, so both cases pass
    // the same checks. Returns an empty File on failure, which callers must test before they
    // write.
    juce::File getFolder (const char* key, const char* defaultName, juce::String& error)
    {
        auto* settings = getAppSettings();
        if (! settings->containsKey (key))
        {
            settings->setValue (key, settings->getFile().getSiblingFile (defaultName).getFullPathName());
            settings->saveIfNeeded();
        }

        const auto path = settings->getValue (key).trim();
        // juce::File expects an absolute path, so a relative or empty setting is refused before
        // one is built from it.
        if (! juce::File::isAbsolutePath (path))
        {
            error = "Failed to create the record folder \"" + path + "\" (setting " + key + ")";
            return {};
        }

        const juce::File folder (path);
        if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        {
            error = "Failed to create the record folder " + folder.getFullPathName();
            return {};
        }
        return folder;
    }

    // Upper case gives one record per serial whatever its spelling, also where file names are
    // case-sensitive: "ab12cd34" and "AB12CD34" lead to the same file.
    juce::File recordIn (const juce::File& folder, const juce::String& name)
    {
        return folder.getChildFile (juce::File::createLegalFileName (name.toUpperCase()));
    }

    // A record file as it was before this call wrote it, to put it back.
    struct WrittenRecord
    {
        explicit WrittenRecord (const juce::File& f) : file (f) {}

        juce::File file;
        // Set by write(). Calling undo() without a write() before it would delete a record that
        // was already there.
        bool existed = false;
        juce::String before;

        bool write (const juce::String& text, juce::String& error)
        {
            existed = file.existsAsFile();
            if (existed)
                before = file.loadFileAsString();

            // The text is read back and compared, so a write that reports success but left other
            // contents counts as failed and is undone.
            if (file.replaceWithText (text) && file.loadFileAsString() == text)
                return true;

            undo();
            error = "Failed to write the record " + file.getFullPathName();
            return false;
        }

        void undo() const
        {
            if (existed)
                file.replaceWithText (before);
            else
                file.deleteFile();
        }
    };

    // The rewritten list in "serials.new"; false with the error when it could not be written.
    // present is false (and nothing written) when there is no list.
    bool writeNewList (const juce::String& serial, bool& present, juce::String& error)
    {
        const auto list = getSerialsCsvFile();
        const auto next = list.getSiblingFile ("serials.new");
        present = list.existsAsFile();
        if (! present)
            return true;

        juce::MemoryBlock bytes;
        // The size is tested before loading and compared afterwards, because a list read in part
        // would lose its remaining rows when it is rewritten.
        if (list.getSize() > FactorySerials::maxListBytes || ! list.loadFileAsData (bytes)
            || (juce::int64) bytes.getSize() != list.getSize())
        {
            error = listFailedText + juce::String ("(reading ") + list.getFullPathName() + ")";
            return false;
        }

        int marked = 0;
        const auto rewritten = FactorySerials::markSerialUsed (bytes.getData(), bytes.getSize(), serial, marked);

        // A FileOutputStream appends to an existing file, so a leftover from an earlier call has
        // to go first.
        next.deleteFile();
        bool written = false;
        {
            juce::FileOutputStream out (next);
            written = out.openedOk() && out.write (rewritten.getData(), rewritten.getSize());
            // Write errors may show up when the buffer is emptied, so the status is asked after
            // the flush. The block then closes the file before its size is compared.
            out.flush();
            written = written && out.getStatus().wasOk();
        }

        if (! written || next.getSize() != (juce::int64) rewritten.getSize())
        {
            next.deleteFile();
            error = listFailedText + juce::String ("(writing ") + next.getFullPathName() + ")";
            return false;
        }
        return true;
    }

    // "serials.csv" becomes "serials.bac" and "serials.new" the list; on failure the list is put back.
    bool swapInNewList (juce::String& error)
    {
        // Needs "serials.new" complete on disk. On either failure it deletes that file itself, so
        // callers have nothing left to drop.
        const auto list = getSerialsCsvFile();
        const auto next = list.getSiblingFile ("serials.new");
        const auto backup = list.getSiblingFile ("serials.bac");

        // moveFileTo replaces an existing target, so the backup of an earlier call is lost here
        // and one generation is kept.
        if (! list.moveFileTo (backup))
        {
            next.deleteFile();
            error = listFailedText + juce::String ("(moving it to ") + backup.getFullPathName() + ")";
            return false;
        }

        if (! next.moveFileTo (list))
        {
            next.deleteFile();
            // Copied rather than moved, so the backup still holds the previous list should the
            // copy fail; the error then names it.
            const bool restored = backup.copyFileTo (list);
            error = listFailedText + juce::String ("(moving ") + next.getFullPathName() + " to it)"
                  + (restored ? "" : "; the previous list is " + backup.getFullPathName());
            return false;
        }
        return true;
    }
}

namespace FactoryRecords
{
    using namespace FactoryRecordsDetail;

    bool isValidSerial (const juce::String& serial)
    {
        if (serial.length() != 8 || serial.containsAnyOf (juce::String::fromUTF8 (excludedSerialCharacters)))
            return false;

        // Besides the ASCII control characters this refuses 0x7f to 0x9f, the delete character and
        // the second control block, and blanks other than the plain space.
        for (auto c : serial)
            if (c < 0x20 || (c >= 0x7f && c < 0xa0) || juce::CharacterFunctions::isWhitespace (c))
                return false;
        return true;
    }

    juce::String normaliseMacAddress (const juce::String& mac)
    {
        // Colons are dropped, not turned into dashes: "00:1b:2c" becomes "001B2C", while
        // "00-1b-2c" becomes "00-1B-2C".
        return mac.retainCharacters ("0123456789abcdefABCDEF-").toUpperCase();
    }

    juce::File getSerialFolder (juce::String& error) { return getFolder (FactoryRecordKeys::serialFolder, "Serials", error); }
    juce::File getMacFolder (juce::String& error) { return getFolder (FactoryRecordKeys::macFolder, "Macs", error); }

    // Validity decides last and overrides the rest, so the folder and its setting are created even
    // when the serial is invalid. A recorded serial stays usable for the unit that already carries
    // it.
    int checkSerial (const juce::String& serial, const juce::String& unitSerial, bool check)
    {
        juce::String error;
        const auto folder = getSerialFolder (error);
        const bool recorded = folder != juce::File() && recordIn (folder, serial).existsAsFile();
        const int result = recorded && check && ! unitSerial.equalsIgnoreCase (serial) ? givenOut : usable;
        return isValidSerial (serial) ? result : invalid;
    }

    int checkMac (const juce::String& mac, const juce::String& unitMac, bool check)
    {
        // Checked in the form that is sent and recorded.
        const auto normalised = normaliseMacAddress (mac);
        // Unlike checkSerial, an invalid address returns before the folder is looked up or
        // created. The unit's own address is compared as passed, so it must already be in the
        // normalised form, apart from case.
        if (! isValidMacAddress (normalised))
            return invalid;

        juce::String error;
        const auto folder = getMacFolder (error);
        const bool recorded = folder != juce::File() && recordIn (folder, normalised).existsAsFile();
        return recorded && check && ! unitMac.equalsIgnoreCase (normalised) ? givenOut : usable;
    }

    bool markSerialInList (const juce::String& serial, juce::String& error)
    {
        bool present = false;
        // Without a list, writeNewList succeeds with present false, and the swap is passed over.
        return writeNewList (serial, present, error) && (! present || swapInNewList (error));
    }

    bool writeSerialRecord (const juce::String& serial, const juce::String& mac, juce::String& error)
    {
        const auto folder = getSerialFolder (error);
        // Building the record touches no file, so it may come before the folder test; the && keeps
        // write() from running without a folder.
        WrittenRecord record { recordIn (folder, serial) };
        return folder != juce::File() && record.write (normaliseMacAddress (mac), error);
    }

    bool writeMacRecord (const juce::String& mac, const juce::String& serial, juce::String& error)
    {
        const auto folder = getMacFolder (error);
        const auto normalised = normaliseMacAddress (mac);
        WrittenRecord record { recordIn (folder, normalised) };
        return folder != juce::File() && record.write (serial, error);
    }

    // Both folders and the new list are settled before the first record is written, so the likely
    // failures leave nothing to undo. Later failures undo the finished steps in reverse order.
    bool recordProvisioning (const juce::String& serial, const juce::String& mac, juce::String& error)
    {
        const auto normalised = normaliseMacAddress (mac);
        const auto serialFolder = getSerialFolder (error);
        // The MAC folder is asked for only when the serial folder exists, so the error keeps the
        // first reason and one test covers both.
        const auto macFolder = serialFolder != juce::File() ? getMacFolder (error) : juce::File();
        if (macFolder == juce::File())
            return false;

        bool listPresent = false;
        if (! writeNewList (serial, listPresent, error))
            return false;

        const auto dropNewList = [listPresent]
        {
            if (listPresent)
                getSerialsCsvFile().getSiblingFile ("serials.new").deleteFile();
        };

        WrittenRecord macRecord { recordIn (macFolder, normalised) };
        if (! macRecord.write (serial, error))
        {
            dropNewList();
            return false;
        }

        WrittenRecord serialRecord { recordIn (serialFolder, serial) };
        if (! serialRecord.write (normalised, error))
        {
            macRecord.undo();
            dropNewList();
            return false;
        }

        // The swap comes last because the records can be put back after it fails. It has removed
        // "serials.new" by then, so dropNewList is not called here.
        if (listPresent && ! swapInNewList (error))
        {
            serialRecord.undo();
            macRecord.undo();
            return false;
        }
        return true;
    }
}
