// The package check on archives written by python's zipfile and on copies of them broken at
// one record each: only complete archives pass, and each broken one is refused for its own
// reason.

#include "FirmwareTestSupport.h"
#include "TestHelpers.h"
#include "hardware/FirmwarePackageCheck.h"

namespace
{
    // A stream that claims a length it does not have (larger than any package is allowed).
    class ClaimedLengthStream : public juce::InputStream
    {
    public:
        // A length of -1 is how a juce::InputStream says that its size is not known.
        explicit ClaimedLengthStream (juce::int64 length) : claimed (length) {}
        juce::int64 getTotalLength() override { return claimed; }
        bool isExhausted() override { return true; }
        // Counts the calls, so a test can show that a package was refused from its length alone,
        // without reading any of it.
        int read (void*, int) override { ++reads; return 0; }
        juce::int64 getPosition() override { return 0; }
        bool setPosition (juce::int64) override { return false; }

        const juce::int64 claimed;
        int reads = 0;
    };
}

// The sections share one folder of archives written once by the script. The tables name the
// archives by case, and the later sections read two of the valid ones again, so those must stay
// unchanged on disk.
class FirmwarePackageCheckTests : public juce::UnitTest
{
public:
    FirmwarePackageCheckTests() : juce::UnitTest ("Firmware package check", "hardware") {}

    void runTest() override
    {
        ScopedTempFolder temp;
        // Kept until the first beginTest, so that a failed script is reported under a named test.
        const bool written = writeZipCases (temp.get());

        beginTest ("complete archives pass: stored, deflated, with a comment, data descriptors, zip64 records");
        {
            expect (written, "the cases could not be written");

            struct Valid { const char* name; int entries; };
            // The count is the number of entries the check must report; a passing archive must
            // also leave the reason empty.
            const Valid valid[] = {
                { "valid_deflated", 5 }, { "valid_stored", 5 }, { "valid_comment", 2 }, { "valid_single", 1 },
                { "valid_descriptor", 5 }, { "valid_zip64_local", 2 }, { "valid_zip64_end", 2 },
            };

            for (auto& v : valid)
            {
                // One operand has to be a juce::String, since two plain C strings cannot be joined
                // with +.
                const auto result = FirmwarePackageCheck::checkFile (temp.get().getChildFile (v.name + juce::String (".zip")));
                expect (result.valid, juce::String (v.name) + ": " + result.reason);
                expectEquals (result.numEntries, v.entries, v.name);
                expectEquals (result.reason, juce::String(), v.name);
            }

            const auto deflated = FirmwarePackageCheck::checkFile (temp.get().getChildFile ("valid_deflated.zip"));
            // The total covers the whole archive of five entries, 370022 bytes, counted after
            // unpacking.
            expectEquals (deflated.unpackedBytes, (juce::int64) (300000 + 22 + 70000));
        }

        beginTest ("each broken archive is refused for its own reason");
        {
            struct Broken { const char* name; const char* reason; };
            // Reasons are compared as whole texts, with their closing space, and entries count
            // from 1. An entry that unpacks to less than stated names both sizes (300000 against
            // 301000), while one that unpacks to more is refused without its real size. The folder
            // must hold exactly these 25 archives and the 7 valid ones, so a new case in the
            // script needs a row here, or one in the valid table and a higher 7.
            const Broken broken[] = {
                { "not_zip", "The archive's end record is missing. " },
                { "too_short", "The package is too short to be a zip archive. " },
                { "empty_archive", "The archive holds no entry. " },
                { "truncated", "The archive's end record is missing. " },
                { "no_end_record", "The archive's end record is missing. " },
                { "trailing_bytes", "The archive's end record is missing. " },
                { "prepended_bytes", "The archive's directory is not where its end record says. " },
                { "directory_misplaced", "The archive's directory is not where its end record says. " },
                { "directory_too_short", "The archive's directory is too short for its entries. " },
                { "directory_longer", "The archive's directory holds more than its end record counts. " },
                { "directory_damaged", "The directory record of entry 3 is damaged. " },
                { "crc_wrong", "Entry 1 fails its CRC-32 check. " },
                { "data_damaged", "Entry 1 is damaged. " },
                { "size_lie_larger", "Entry 1 unpacks to 300000 bytes instead of the stated 301000. " },
                { "bomb", "Entry 1 unpacks to more than its stated size. " },
                { "local_size_mismatch", "The local header of entry 2 does not match the directory. " },
                { "local_name_mismatch", "The local header of entry 2 does not match the directory. " },
                { "local_header_missing", "The local header of entry 2 is missing. " },
                { "overlapping_entries", "Entry 2 overlaps another entry. " },
                { "entry_into_next", "Entry 2 overlaps another entry. " },
                { "entry_into_directory", "Entry 1 lies outside the archive's data. " },
                { "huge_entries", "The archive would unpack to more than 16 GiB. " },
                { "encrypted", "Entry 1 is encrypted. " },
                { "method_bzip2", "Entry 1 uses compression method 12, which is not supported. " },
                { "descriptor_mismatch", "The data descriptor of entry 2 does not match the directory. " },
            };

            for (auto& b : broken)
            {
                const auto result = FirmwarePackageCheck::checkFile (temp.get().getChildFile (b.name + juce::String (".zip")));
                // The verdict is checked apart from the text, because a reason alone would not
                // show that the archive was refused.
                expect (! result.valid, b.name);
                expectEquals (result.reason, juce::String (b.reason), b.name);
            }

            // Every case of the script is in one of the tables.
            expectEquals (temp.get().getNumberOfChildFiles (juce::File::findFiles, "*.zip"),
                          (int) (std::size (broken) + 7));
        }

        beginTest ("a missing file, a package above 2 GiB and a stopped check");
        {
            expectEquals (FirmwarePackageCheck::checkFile (temp.get().getChildFile ("absent.zip")).reason,
                          juce::String ("The package file is missing. "));

            // One byte above the limit, the smallest length that must be refused.
            ClaimedLengthStream huge (FirmwarePackageCheck::maxPackageBytes + 1);
            expectEquals (FirmwarePackageCheck::check (huge).reason, juce::String ("The package is larger than 2 GiB. "));
            // The refusal must come before the first read, so an oversized package costs no time
            // on its contents.
            expectEquals (huge.reads, 0);

            ClaimedLengthStream unknown (-1);
            expectEquals (FirmwarePackageCheck::check (unknown).reason, juce::String ("The package's size is unknown. "));

            // The callback answers false twice and true from the third call on, so the check is
            // already under way when it is stopped. The archive itself is valid, which leaves the
            // stop as the only cause for a refusal.
            int asked = 0;
            const auto stopped = FirmwarePackageCheck::checkFile (temp.get().getChildFile ("valid_deflated.zip"),
                                                                  [&asked] { return ++asked > 2; });
            expect (! stopped.valid);
            expectEquals (stopped.reason, juce::String ("The check was stopped. "));
        }

        beginTest ("every prefix and one-byte change of an archive is checked without fault");
        {
            // A run over truncations and single-byte edits of a small archive: each one gives
            // an answer, and only the unchanged archive and edits of bytes the check ignores
            // (times, attributes, versions, the comment) pass.
            juce::MemoryBlock small;
            // The archive with two entries and a comment, whose bytes are the base for the cuts
            // and the edits below.
            temp.get().getChildFile ("valid_comment.zip").loadFileAsData (small);
            int refused = 0, passed = 0;

            // Starts with an empty stream and goes up in steps of 7 bytes. The cut stays below the
            // full size, so the complete archive is not among the prefixes and none may pass.
            for (size_t cut = 0; cut < small.getSize(); cut += 7)
            {
                // The stream reads straight from small without a copy, which is fine as long as
                // small is not changed while the stream lives.
                juce::MemoryInputStream in (small.getData(), cut, false);
                const auto r = FirmwarePackageCheck::check (in);
                refused += r.valid ? 0 : 1;
                passed += r.valid ? 1 : 0;
            }
            expectEquals (passed, 0);

            // The fixed seed gives the same 400 edits in each run, so a failure can be repeated.
            juce::Random random (45);
            for (int i = 0; i < 400; ++i)
            {
                // A fresh copy per round, so that each archive differs from the intact one in a
                // single byte.
                juce::MemoryBlock edited (small);
                const auto at = (size_t) random.nextInt ((int) edited.getSize());
                // The mask runs from 1 to 255 and is never 0, so the XOR always changes the byte.
                edited[at] = (char) (edited[at] ^ (char) (1 + random.nextInt (255)));
                juce::MemoryInputStream in (edited, false);
                const auto r = FirmwarePackageCheck::check (in);
                // Whether an edit is refused depends on the byte it hits, so the test asks only
                // that verdict and reason agree: a pass has no reason and a refusal has one.
                expect (r.valid == r.reason.isEmpty());
            }
            // Had the archive not been loaded, the loop over the cuts would not have run and the
            // count of 0 passes would prove nothing.
            expect (refused > 0);
        }
    }
};

static FirmwarePackageCheckTests firmwarePackageCheckTests;
