// The factory's records of given-out serials and MAC addresses: the rewrite of "serials.csv"
// that marks a serial's row (hostile lists: byte-order mark, CR LF, empty lines, lines without
// a comma, stray bytes, 100,000 rows), the record files, and the all-or-nothing writing when a
// folder, a record or a step of the list's rewrite fails. Lists are read back with python's csv.

#include "AppSettingScopes.h"
#include "FirmwareTestSupport.h"
#include "TestHelpers.h"
#include "hardware/FactoryFiles.h"
#include "hardware/FactoryRecords.h"
#include "hardware/FactorySerials.h"
#include "messaging/MacVendorPrefixTestSupport.h"
#include "messaging/SettingsTestSupport.h"

namespace FactoryRecordsTestsDetail
{
    // Hands the list over as raw bytes with their count, as the rewrite works on bytes. The number
    // of rows that belong to the serial comes back in marked.
    juce::String rewrite (const juce::String& list, const juce::String& serial, int& marked)
    {
        const auto bytes = FactorySerials::markSerialUsed (list.toRawUTF8(), list.getNumBytesAsUTF8(), serial, marked);
        return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
    }

    // The rows of a list as python's csv reader gives them, joined with "|" and ";".
    juce::String readWithPythonCsv (const juce::File& file)
    {
        // The mode newline='' leaves the line ends to the csv module and utf-8-sig drops a
        // byte-order mark. A failed script returns a text that matches no expected list, so the
        // comparison fails visibly.
        juce::String out;
        const juce::String script = "import csv, sys\n"
                                    "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                                    "    print(';'.join('|'.join(r) for r in csv.reader(f)))\n";
        return runPythonScript ({ "-c", script, file.getFullPathName() }, &out) ? out.trim() : "python failed";
    }
}

class FactoryRecordsTests : public juce::UnitTest
{
public:
    FactoryRecordsTests() : juce::UnitTest ("Factory records", "hardware") {}

    void runTest() override
    {
        using namespace FactoryRecordsTestsDetail;
        // Fresh settings keep folders configured elsewhere out of the test, and the next line does
        // the same for the vendor prefix the MAC checks depend on.
        const ScopedFreshAppSettings settings;
        const ScopedMacVendorPrefix vendor;
        const auto list = getSerialsCsvFile();
        list.getParentDirectory().createDirectory();
        // The list's own folder also takes the sub-folders "Macs" and "Serials", in which the
        // records are expected.
        const auto folder = list.getParentDirectory();

        beginTest ("the rewrite: the serial's rows marked (comma or not), every other non-empty line byte for byte");
        {
            struct Case
            {
                const char* list;
                const char* serial;
                const char* expected;
                int marked;
            };
            // The mark goes into the third column: "ZJ000001,000001" gains ",USED", a row already
            // ending in its second comma gains only "USED", and a bare serial gains ",,USED". CR
            // and CR LF become LF, and empty lines are dropped. Case does not matter for the
            // match, but a leading blank or an extra digit prevents it. A row already marked
            // "used" stays as it is and still counts, hence the 2. An empty serial matches no row.
            const Case cases[] = {
                { "Serial,MAC\nZJ000001,000001\nZJ000002,000002\n", "ZJ000001", "Serial,MAC\nZJ000001,000001,USED\nZJ000002,000002\n", 1 },
                { "Serial,MAC\nzj000001,000001,\n", "ZJ000001", "Serial,MAC\nzj000001,000001,USED\n", 1 },
                // A bare serial (a free row) stays, and is marked when it is the one.
                { "Serial\nZJ000003\nZJ000001\n", "ZJ000001", "Serial\nZJ000003\nZJ000001,,USED\n", 1 },
                { "Serial,MAC\nZJ000001,\n", "ZJ000001", "Serial,MAC\nZJ000001,,USED\n", 1 },
                { "Serial,MAC\r\nZJ000001,000001\r\n\r\n\r\nZJ000002,000002", "ZJ000001", "Serial,MAC\nZJ000001,000001,USED\nZJ000002,000002\n", 1 },
                { "\xef\xbb\xbfSerial,MAC\nZJ000001,000001\n", "ZJ000001", "\xef\xbb\xbfSerial,MAC\nZJ000001,000001,USED\n", 1 },
                { "Serial,MAC\rZJ000001,000001\rZJ000001,000009,used\r", "ZJ000001", "Serial,MAC\nZJ000001,000001,USED\nZJ000001,000009,used\n", 2 },
                { "Serial,MAC\n ZJ000001,000001\nZJ0000011,000001\n", "ZJ000001", "Serial,MAC\n ZJ000001,000001\nZJ0000011,000001\n", 0 },
                { "", "ZJ000001", "", 0 },
                { "Serial,MAC\n,000001\n", "", "Serial,MAC\n,000001\n", 0 },
                { "\n\n\r\n", "ZJ000001", "", 0 },
            };
            int marked0 = 0;
            for (auto& c : cases)
            {
                // Starts at -1, so a list without a match must really set the count to 0 and not
                // merely leave it alone.
                int marked = -1;
                expectEquals (rewrite (juce::String::fromUTF8 (c.list), c.serial, marked), juce::String::fromUTF8 (c.expected), c.list);
                expectEquals (marked, c.marked, c.list);
            }

            // A marked row counts as given out, a bare one too, and is marked once.
            for (auto* bare : { "Serial\nZJ000001\nZJ000002\n", "Serial,MAC\nZJ000001,0A0B01\nZJ000002,0A0B02\n" })
            {
                // The second rewrite must return the same bytes and still count one row: the count
                // says that the serial was found, not that something changed.
                int once = 0, twice = 0;
                const auto marked = rewrite (bare, "ZJ000001", once);
                // The list shows the serial as taken by its mark alone, so the search moves on to
                // the second row.
                expectEquals (FactorySerials::findFirstFreeSerial (marked, {}), juce::String ("ZJ000002"), marked);
                expectEquals (rewrite (marked, "ZJ000001", twice), marked);
                expect (once == 1 && twice == 1);
            }
            juce::String digits;
            expect (! FactorySerials::findMacDigits (rewrite ("Serial\nZJ000001\n", "ZJ000001", marked0), "ZJ000001", digits),
                    "a bare serial has no MAC digits, marked or not");

            // Stray bytes (not UTF-8, a zero byte) are copied as they are.
            const char stray[] = "Serial,MAC\n\xff\xfe\x00x,1\nZJ000001,2\n";
            int marked = 0;
            // The size comes from sizeof, less the terminating zero, because the text has a zero
            // byte in the middle at which a string length would stop.
            const auto bytes = FactorySerials::markSerialUsed (stray, sizeof (stray) - 1, "ZJ000001", marked);
            const char expected[] = "Serial,MAC\n\xff\xfe\x00x,1\nZJ000001,2,USED\n";
            expect (bytes == juce::MemoryBlock (expected, sizeof (expected) - 1) && marked == 1);

            // 100,000 rows: one marked, none lost.
            juce::MemoryOutputStream big;
            big << "Serial,MAC\r\n";
            // Row i holds the serial with the number i in six digits and its MAC digits in
            // hexadecimal, so a row can be found again from its number.
            for (int i = 0; i < 100000; ++i)
                big << "ZK" << juce::String (i).paddedLeft ('0', 6) << ",00" << juce::String::toHexString (i).paddedLeft ('0', 4) << "\r\n";
            // The count in marked is left over from the stray-byte check, where it was 1 as well.
            // The check of the marked line below therefore carries the proof that the right row
            // was found.
            const auto many = FactorySerials::markSerialUsed (big.getData(), big.getDataSize(), "ZK054321", marked);
            const auto lines = juce::StringArray::fromLines (juce::String::fromUTF8 ((const char*) many.getData(), (int) many.getSize()));
            expectEquals (lines.size(), 100002, "100,001 lines and the empty text after the last line end");
            expectEquals (marked, 1);
            expect (lines[54322].endsWith (",USED") && ! lines[54321].contains ("USED"), lines[54322]);
        }

        beginTest ("serials and MAC addresses: 8 characters without the excluded ones; the MAC of the vendor prefix");
        {
            // The length is counted in characters: the last entry has nine bytes in UTF-8 but
            // eight characters and is valid. The entry with \xc2\xa7 also has eight characters and
            // fails for the character itself. The literals are split after the escape because the
            // digits behind it would otherwise be read as part of it.
            const std::pair<const char*, bool> serials[] = { { "ZJ123456", true }, { "ZJ12345", false }, { "ZJ1234567", false },
                                                             { "ZJ 23456", false }, { "ZJ-23456", false }, { "ZJ1234\t6", false },
                                                             { "ZJ\xc2\xa7" "23456", false }, { "ZJ12345\x7f", false },
                                                             { "ZJ\xc3\xa9" "23456", true } };
            for (auto& [serial, valid] : serials)
                expect (FactoryRecords::isValidSerial (juce::String::fromUTF8 (serial)) == valid, serial);

            // The blank and the line end around the address are removed and the letters become
            // upper case, while the dashes stay.
            expectEquals (FactoryRecords::normaliseMacAddress (" 02-56-4e-0a-0b-0c\n"), juce::String ("02-56-4E-0A-0B-0C"));
            // The first address has only five pairs and the second begins with another vendor's
            // prefix. The third shows that lower case is accepted.
            expectEquals (FactoryRecords::checkMac ("02-56-4E-0A-0B", {}, true), (int) FactoryRecords::invalid);
            expectEquals (FactoryRecords::checkMac ("00-11-22-0A-0B-0C", {}, true), (int) FactoryRecords::invalid);
            expectEquals (FactoryRecords::checkMac ("02-56-4e-0a-0b-0c", {}, true), (int) FactoryRecords::usable);
        }

        beginTest ("a given-out pair: both record files, the row marked, serials.bac kept; records block a second unit");
        {
            const auto original = juce::String ("Serial,MAC,Status\r\nZJ000001,0A0B0C,\r\nZJ000002,0A0B0D\r\nbare\r\n");
            // The nullptr keeps the line ends as written. By default JUCE would convert them, and
            // the byte-for-byte comparison with the backup would lose its meaning.
            expect (list.replaceWithText (original, false, false, nullptr));

            juce::String error;
            expect (FactoryRecords::recordProvisioning ("ZJ000001", "02-56-4e-0a-0b-0c", error), error);
            // Each record is named after one half of the pair and contains the other. The MAC is
            // passed in lower case, but the file name and the content use the upper-case form.
            const auto macRecord = folder.getChildFile ("Macs").getChildFile ("02-56-4E-0A-0B-0C");
            const auto serialRecord = folder.getChildFile ("Serials").getChildFile ("ZJ000001");
            expectEquals (macRecord.loadFileAsString(), juce::String ("ZJ000001"));
            expectEquals (serialRecord.loadFileAsString(), juce::String ("02-56-4E-0A-0B-0C"));
            // The first row already ended in an empty third field, which the mark fills. The rows
            // of other serials, the bare one included, keep their fields.
            expectEquals (readWithPythonCsv (list), juce::String ("Serial|MAC|Status;ZJ000001|0A0B0C|USED;ZJ000002|0A0B0D;bare"));
            expectEquals (list.getSiblingFile ("serials.bac").loadFileAsString(), original);
            expect (! list.getSiblingFile ("serials.new").exists());

            // The second argument is the unit's present serial. A recorded serial is refused to a
            // different unit, but the unit that already has it may be given it again.
            expectEquals (FactoryRecords::checkSerial ("ZJ000001", "ZJ999999", true), (int) FactoryRecords::givenOut);
            expectEquals (FactoryRecords::checkSerial ("zj000001", "ZJ000001", true), (int) FactoryRecords::usable, "its own serial");
            // With the last argument false the records are not consulted, so even a serial given
            // out to another unit is usable.
            expectEquals (FactoryRecords::checkSerial ("ZJ000001", "ZJ999999", false), (int) FactoryRecords::usable, "Don't Check");
            expectEquals (FactoryRecords::checkMac ("02-56-4E-0A-0B-0C", "00:11:22:33:44:55", true), (int) FactoryRecords::givenOut);
            // As with serials, the unit's own address is recognised whatever the case of its
            // letters.
            expectEquals (FactoryRecords::checkMac ("02-56-4E-0A-0B-0C", "02-56-4e-0a-0b-0c", true), (int) FactoryRecords::usable);
            expectEquals (FactoryRecords::checkMac ("02-56-4E-0A-0B-0C", {}, false), (int) FactoryRecords::usable);

            // Without a list the records are still written.
            list.deleteFile();
            expect (FactoryRecords::recordProvisioning ("ZJ000003", "02-56-4E-0A-0B-0E", error), error);
            expect (folder.getChildFile ("Serials").getChildFile ("ZJ000003").existsAsFile() && ! list.exists());
        }

        beginTest ("a failing step: the error names it, the list is as it was, no record of this call is left");
        {
            const auto original = juce::String ("Serial,MAC\nZJ000010,0A0B10\n");
            const auto macs = folder.getChildFile ("Macs"), serials = folder.getChildFile ("Serials");
            const auto macRecord = macs.getChildFile ("02-56-4E-0A-0B-10");
            const auto serialRecord = serials.getChildFile ("ZJ000010");

            // Called after the obstacle of a round has been removed, so whatever it finds was left
            // by the failed call itself.
            const auto expectUntouched = [&] (const juce::String& what)
            {
                expectEquals (list.loadFileAsString(), original, what);
                expect (! macRecord.existsAsFile() && ! serialRecord.existsAsFile(), what + ": no record");
                expect (! list.getSiblingFile ("serials.new").existsAsFile(), what + ": no serials.new");
            };

            struct Fault
            {
                const char* what;
                juce::File blocked;  // a folder put where a file is to be written
                const char* errorStart;
            };
            // Each entry puts an obstacle in the way of a different file the call has to write,
            // and the start of the error tells which step gave up.
            const Fault faults[] = {
                { "the new list", list.getSiblingFile ("serials.new"), "Failed to update serials.csv (writing " },
                { "the backup", list.getSiblingFile ("serials.bac"), "Failed to update serials.csv (moving it to " },
                { "the MAC record", macRecord, "Failed to write the record " },
                { "the serial record", serialRecord, "Failed to write the record " },
            };
            for (auto& f : faults)
            {
                // Each round starts from the same list and without a backup, since an earlier
                // round may have left one where this round needs its own obstacle.
                expect (list.replaceWithText (original, false, false, nullptr));
                list.getSiblingFile ("serials.bac").deleteRecursively();
                // Creating "inside" makes a folder with content at the path of the file, which can
                // be neither overwritten nor replaced by a file.
                expect (f.blocked.getChildFile ("inside").create().wasOk(), f.what);

                juce::String error;
                expect (! FactoryRecords::recordProvisioning ("ZJ000010", "02-56-4E-0A-0B-10", error), f.what);
                expect (error.startsWith (f.errorStart), f.what + juce::String (": ") + error);
                expect (f.blocked.deleteRecursively());
                expectUntouched (f.what);
            }

            // A record folder that cannot be made (a file in its place) fails before anything is written.
            const ScopedAppSetting keep (FactoryRecordKeys::macFolder);
            const auto notAFolder = folder.getChildFile ("macs-file");
            expect (notAFolder.replaceWithText ("x"));
            // Points the MAC folder at an ordinary file, below which no folder can be made. The
            // fixture above restores the setting at the end of the scope.
            getAppSettings()->setValue (FactoryRecordKeys::macFolder, notAFolder.getFullPathName());
            juce::String error;
            expect (! FactoryRecords::recordProvisioning ("ZJ000010", "02-56-4E-0A-0B-10", error));
            expect (error.startsWith ("Failed to create the record folder "), error);
            expectUntouched ("the MAC folder");

            // An existing record of an earlier pair comes back as it was.
            getAppSettings()->removeValue (FactoryRecordKeys::macFolder);
            // The MAC already has a record naming another serial, while the serial's own record is
            // blocked by a folder. The call fails, and undoing it must bring back the old content
            // instead of just deleting the file.
            expect (macs.createDirectory().wasOk() && macRecord.replaceWithText ("ZJ000009"));
            expect (serialRecord.getChildFile ("inside").create().wasOk());
            expect (! FactoryRecords::recordProvisioning ("ZJ000010", "02-56-4E-0A-0B-10", error));
            expectEquals (macRecord.loadFileAsString(), juce::String ("ZJ000009"), "restored");
            // Takes away the obstacle and the earlier record, so the folder holds nothing of this
            // pair for what follows.
            serialRecord.deleteRecursively();
            macRecord.deleteFile();
        }

        beginTest ("a list larger than the limit is refused, not read");
        {
            juce::FileOutputStream out (list);
            out.truncate();
            // Moving to the limit and writing one byte there gives a file of maxListBytes + 1
            // bytes, the smallest size to be refused, without producing the content in between.
            // The block ends before the next one begins, so the stream is closed when the list is
            // checked.
            out.setPosition (FactorySerials::maxListBytes);
            out << "x";
            out.flush();
        }
        {
            juce::String error;
            expect (! FactoryRecords::markSerialInList ("ZJ000001", error));
            expect (error.startsWith ("Failed to update serials.csv (reading "), error);
            // The unchanged size shows that the refused list was not replaced by a rewritten one.
            expectEquals (list.getSize(), FactorySerials::maxListBytes + 1);
            list.deleteFile();
        }
    }
};

// Its construction makes the test known to juce::UnitTest's list.
static FactoryRecordsTests factoryRecordsTests;
