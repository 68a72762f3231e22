// The proposal of the next factory serial and of a serial's MAC address, on "serials.csv"
// lists written by python's csv module (with its "\r\n" line ends) beside fresh settings.

#include "FirmwareTestSupport.h"
#include "TestHelpers.h"
#include "hardware/FactoryFiles.h"
#include "hardware/FactorySerials.h"
#include "messaging/MacVendorPrefixTestSupport.h"
#include "messaging/SettingsTestSupport.h"

namespace
{
    using Rows = std::vector<juce::StringArray>;

    // Writes the header and rows with python's csv writer.
    bool writeCsv (const juce::File& file, const Rows& rows)
    {
        // The explicit juce::var keeps the header nested as one element, so the outer array is a
        // list of rows, the shape python's writerows takes.
        juce::Array<juce::var> all { juce::var (juce::Array<juce::var> { "Serial", "MAC", "Status", "Status2" }) };
        for (auto& row : rows)
        {
            juce::Array<juce::var> fields;
            for (auto& f : row)
                fields.add (f);
            all.add (fields);
        }

        // With "-c" the script finds the file path in sys.argv[1] and the rows as JSON in
        // sys.argv[2]. Opening with newline='' leaves the csv writer's own line ends untranslated.
        const juce::String script = "import csv, json, sys\n"
                                    "with open(sys.argv[1], 'w', newline='') as f:\n"
                                    "    csv.writer(f).writerows(json.loads(sys.argv[2]))\n";
        // False when python cannot be started or ends with an error, so callers put the result in
        // an expect before relying on the list.
        return runPythonScript ({ "-c", script, file.getFullPathName(), juce::JSON::toString (all, true) });
    }

    // An empty serial removes the key instead of storing an empty text, which gives the state of
    // settings in which no serial was ever assigned.
    void setLastAssigned (const juce::String& serial)
    {
        if (serial.isEmpty())
            getAppSettings()->removeValue (FactorySerialKeys::lastAssignedSerial);
        else
            getAppSettings()->setValue (FactorySerialKeys::lastAssignedSerial, serial);
    }
}

// The sections of runTest share one list file and one settings store, and run in order. Each
// section therefore puts the list and, where it matters, the last assigned serial into the state
// it needs before asking for a proposal or an address.
class FactorySerialsTests : public juce::UnitTest
{
public:
    FactorySerialsTests() : juce::UnitTest ("Factory serials and MAC addresses", "hardware") {}

    void runTest() override
    {
        // The list's path lies in the folder of the settings file, so the fresh settings have to
        // be in place before getSerialsCsvFile is asked.
        const ScopedFreshAppSettings settings;
        const ScopedMacVendorPrefix vendor;
        const auto list = getSerialsCsvFile();
        // Python's open creates no folders, so writeCsv would fail without this one.
        list.getParentDirectory().createDirectory();
        // Longer than a serial: the proposals below start from "ZJ123456", the first eight
        // characters.
        const juce::String unit ("ZJ123456-extra");

        beginTest ("the list lies beside the settings file, the package beside the log");
        {
            expectEquals (list.getFileName(), juce::String ("serials.csv"));
            expect (list.getParentDirectory() == getAppSettings()->getFile().getParentDirectory());
            expectEquals (getFirmwareUpdateZipFile().getFileName(), juce::String ("JQZ-update.zip"));
        }

        beginTest ("no list and no last serial: the unit's current serial");
        {
            // With neither list nor last serial the unit's serial comes back as it is, not counted
            // on; a later section shows that a stored last serial changes this.
            list.deleteFile();
            setLastAssigned ({});
            expectEquals (getNextFactorySerial (unit), juce::String ("ZJ123456"));
        }

        beginTest ("the first free row is proposed; used rows in any case and the last serial are skipped");
        {
            // The word "used" counts in whichever column it stands, here the third, fourth and
            // fifth, so the first three rows are out and ZJ000004 is the first free one.
            expect (writeCsv (list, { { "ZJ000001", "0A0B01", "used" },
                                      { "ZJ000002", "0A0B02", "", "USED" },   // marked by the factory dialog
                                      { "ZJ000003", "0A0B03", "x", "y", "Used" }, // marked past column 4
                                      { "ZJ000004" },                        // a bare serial is free
                                      { "ZJ000005", "0A0B05" } }));

            struct Case { const char* lastAssigned; const char* proposal; };
            // Proposals follow the order of the rows, not the size of the numbers: with ZJ000009
            // as last serial, which is not in the list, the lower ZJ000004 is still offered. With
            // ZJ000004 as last serial that row is passed over and the next free one, ZJ000005, is
            // taken.
            const Case cases[] = {
                { "", "ZJ000004" },
                { "ZJ000004", "ZJ000005" }, // its row was not marked: never proposed again
                { "zj000004", "ZJ000005" },
                { "ZJ000009", "ZJ000004" },
            };

            for (auto& c : cases)
            {
                setLastAssigned (c.lastAssigned);
                expectEquals (getNextFactorySerial (unit), juce::String (c.proposal), c.lastAssigned);
            }
        }

        beginTest ("all rows used: the unit's serial counted on when the last serial is of its kind");
        {
            // No row is free now, so each proposal has to come from the unit's serial and the last
            // assigned one.
            expect (writeCsv (list, { { "ZJ000001", "0A0B01", "used" }, { "ZJ000002", "0A0B02", "", "used" } }));

            struct Case { const char* unit; const char* lastAssigned; const char* proposal; };
            // Counting starts at the unit's serial, not at the last one: 123456 gives 123457, and
            // when that is the last serial, 123458. The first two letters decide the kind, so "ZJ"
            // alone is enough. In ZJ100009 the step carries to 100010. ZJEDITOR keeps "ZJE", and
            // "DITOR" reads as 0, which gives 1 padded to five digits.
            const Case cases[] = {
                { "ZJ123456", "", "ZJ123457" },          // no setting: last is the unit's own serial
                { "ZJ123456", "ZJ000002", "ZJ123457" },
                { "ZJ123456", "ZJ123457", "ZJ123458" },  // never the last serial itself
                { "ZJ123456", "AB000001", "ZJ123456" },  // another kind: the unit's serial
                { "ZJ100009", "ZJ", "ZJ100010" },
                { "ZJEDITOR", "ZJ000001", "ZJE00001" },  // characters 4 to 8 without a number
            };

            for (auto& c : cases)
            {
                setLastAssigned (c.lastAssigned);
                expectEquals (getNextFactorySerial (c.unit), juce::String (c.proposal),
                              juce::String (c.unit) + " / " + c.lastAssigned);
            }

            // A missing list does not stop the counting when a last serial of the unit's kind is
            // stored.
            list.deleteFile();
            setLastAssigned ("ZJ000002");
            expectEquals (getNextFactorySerial ("ZJ123456"), juce::String ("ZJ123457"));
        }

        beginTest ("odd rows: empty lines, empty serials, stray bytes, long rows and a list that is not text");
        {
            setLastAssigned ({});
            // Written as raw bytes, since neither the csv writer nor a text file would produce
            // this mix of line ends, an all-empty row and invalid characters. The first row with a
            // serial and no "used" is ZJ000009, whose ten fields must not disturb the reading.
            juce::MemoryOutputStream bytes;
            bytes << "Serial,MAC\r\n\r\n,,,\r\n\n";
            // Holds bytes that are not valid UTF-8 and a zero byte ahead of "used". The array has
            // no terminator, so it has to be written with its size; as a C string it would end at
            // the zero byte and lose the mark.
            const char stray[] = { 'Z', 'J', (char) 0xff, (char) 0xc3, '0', '1', ',', (char) 0x00, 'x', ',', 'u', 's', 'e', 'd', '\n' };
            bytes.write (stray, sizeof (stray));
            bytes << "ZJ000009,a,b,c,d,e,f,g,h,i\r\nZJ000010,0A0B0C\n";
            list.replaceWithData (bytes.getData(), bytes.getDataSize());
            expectEquals (getNextFactorySerial (unit), juce::String ("ZJ000009"));

            // The list exists but offers no free serial, so the unit's serial is counted on to
            // ZJ123457. The folder below gives ZJ123456 instead, the same answer as a missing
            // list.
            juce::MemoryOutputStream header;
            header.write (stray, sizeof (stray));
            list.replaceWithData (header.getData(), header.getDataSize());
            expectEquals (getNextFactorySerial (unit), juce::String ("ZJ123457"));

            // A folder in the file's place is no list.
            list.deleteFile();
            list.createDirectory();
            expectEquals (getNextFactorySerial (unit), juce::String ("ZJ123456"));
            // The folder has to go, because the next section writes a file at the same path.
            list.deleteRecursively();
        }

        beginTest ("the MAC address of a serial: its first row, exact serial, the pairs it has");
        {
            // ZJ000007 stands twice: the first row wins although it is marked used, so FFFFFF must
            // not appear in a result.
            expect (writeCsv (list, { { "ZJ000007", "1A2b3C", "used" },
                                      { "ZJ000007", "FFFFFF" },
                                      { "ZJ000008", "1A2" },
                                      { "ZJ000009" } }));

            struct Case { const char* serial; const char* mac; };
            // A dash follows each pair until the address is complete: "1A2" becomes "1A-2-" after
            // the prefix, while the six characters "1A2b3C" end without one. A serial that is not
            // found leaves the bare prefix, ready for the rest to be typed.
            const Case cases[] = {
                { "ZJ000007", "02-56-4E-1A-2b-3C" }, // characters as they stand
                { "zj000007", "02-56-4E-" },         // the comparison is exact
                { "ZJ000008", "02-56-4E-1A-2-" },
                { "ZJ000009", "02-56-4E-" },         // a row of one field has no address
                { "ZJ999999", "02-56-4E-" },
            };

            // The unit's serial differs from every serial asked for, so its own address, which
            // does carry the prefix, cannot stand in for a missing row.
            for (auto& c : cases)
                expectEquals (getMacAddressForSerial ("ZJ555555", "02-56-4E-00-00-01", c.serial), juce::String (c.mac),
                              c.serial);
        }

        beginTest ("without a row: the unit's own address when it is the unit's serial and carries the prefix");
        {
            list.deleteFile();

            struct Case { const char* unitSerial; const char* unitMac; const char* serial; const char* mac; };
            // The prefix is recognised in either case and the address comes back in capitals.
            // Another serial, a foreign prefix or an empty unit address each leave the bare
            // prefix.
            const Case cases[] = {
                { "ZJ555555", "02-56-4e-aa-bb-cc", "ZJ555555", "02-56-4E-AA-BB-CC" },
                { "ZJ555555", "02-56-4e-aa-bb-cc", "ZJ555556", "02-56-4E-" },
                { "ZJ555555", "00-11-22-aa-bb-cc", "ZJ555555", "02-56-4E-" },
                { "ZJ555555", "", "ZJ555555", "02-56-4E-" },
            };

            for (auto& c : cases)
                expectEquals (getMacAddressForSerial (c.unitSerial, c.unitMac, c.serial), juce::String (c.mac),
                              juce::String (c.unitMac) + " / " + c.serial);

            // Without a vendor prefix setting there is no prefix to offer or to recognise.
            getAppSettings()->removeValue (SerialNumbers::macVendorPrefixKey);
            // With the prefix set, these arguments would give the unit's whole address. The key is
            // not put back here, so sections that need the prefix belong before this one.
            expectEquals (getMacAddressForSerial ("ZJ555555", "02-56-4E-AA-BB-CC", "ZJ555555"), juce::String());
        }
    }
};

// Constructing a juce::UnitTest enters it in JUCE's list of tests, so this object is all the
// runner needs to find the class.
static FactorySerialsTests factorySerialsTests;
