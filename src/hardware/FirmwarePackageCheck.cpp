/*
 * Checks a zip archive from its tail backwards: check() finds the end record, follows it or the
 * zip64 record to the directory, and turns the directory's records into Entry values. Sorted by
 * offset, the entries are gone through twice: checkLocalHeader() yields where each one's data
 * starts and ends, then checkEntryData() unpacks from those starts. Fields decodes the numbers of
 * the record blocks and remembers a read past the end, so a whole record can be read before one
 * test. The helpers return a text, empty for success, and the first problem ends the check through
 * refuse().
 */
#include "FirmwarePackageCheck.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace
{
    constexpr juce::uint32 endRecordSignature = 0x06054b50;
    constexpr juce::uint32 zip64LocatorSignature = 0x07064b50;
    constexpr juce::uint32 zip64EndRecordSignature = 0x06064b50;
    constexpr juce::uint32 directorySignature = 0x02014b50;
    constexpr juce::uint32 localSignature = 0x04034b50;
    constexpr juce::uint32 descriptorSignature = 0x08074b50;

    constexpr int endRecordSize = 22;
    constexpr int zip64LocatorSize = 20;
    constexpr int zip64EndRecordSize = 56;
    constexpr int directoryRecordSize = 46;
    constexpr int localHeaderSize = 30;
    constexpr int maxCommentSize = 65535;
    constexpr juce::uint16 zip64ExtraId = 0x0001;

    constexpr juce::uint16 flagEncrypted = 0x0001;
    constexpr juce::uint16 flagDescriptor = 0x0008;
    constexpr juce::uint16 flagStrongEncryption = 0x0040;

    constexpr juce::uint16 methodStored = 0;
    constexpr juce::uint16 methodDeflated = 8;

    // Entry data is read and unpacked in pieces of this size, so two such buffers serve an entry
    // however large it is. It also sets how much work lies between two calls of shouldStop.
    constexpr size_t chunkSize = 64 * 1024;

    // Little-endian fields of a block read from the file; reading past its end fails the
    // reader instead of the program.
    class Fields
    {
    public:
        Fields (const void* d, size_t s) : data (static_cast<const juce::uint8*> (d)), size (s) {}

        // position never passes size, so the subtraction cannot wrap round, whereas position + n
        // could for a large n. After a failure the answer is false even for n = 0.
        bool has (size_t n) const noexcept { return ! failed && n <= size - position; }
        bool ok() const noexcept { return ! failed; }
        size_t getPosition() const noexcept { return position; }
        const juce::uint8* here() const noexcept { return data + position; }

        // The last byte is the highest: 0x50 0x4b 0x05 0x06 gives 0x06054b50. A failed read
        // returns 0 and moves nothing, and as the failure sticks, later reads return 0 too; a 0
        // means nothing until ok() has been asked.
        juce::uint64 read (int bytes)
        {
            if (! has ((size_t) bytes))
            {
                failed = true;
                return 0;
            }

            juce::uint64 v = 0;
            for (int i = bytes; --i >= 0;)
                v = (v << 8) | data[position + (size_t) i];
            position += (size_t) bytes;
            return v;
        }

        juce::uint16 u16() { return (juce::uint16) read (2); }
        juce::uint32 u32() { return (juce::uint32) read (4); }
        juce::uint64 u64() { return read (8); }

        void skip (size_t n)
        {
            if (! has (n))
                failed = true;
            else
                position += n;
        }

    private:
        const juce::uint8* data;
        size_t size, position = 0;
        bool failed = false;
    };

    // A read that returns fewer bytes than asked for counts as failed. The count is passed as an
    // int, so callers must keep it in that range; the largest block, the directory, is limited to
    // 64 MiB before it is read.
    bool readAt (juce::InputStream& in, juce::int64 position, void* dest, size_t bytes)
    {
        return in.setPosition (position) && in.read (dest, (int) bytes) == (int) bytes;
    }

    // The zip64 extra field's values, in its fixed order, for the fields marked as too large.
    struct Zip64Fields
    {
        bool present = false, complete = true;
        juce::uint64 uncompressed = 0, compressed = 0, offset = 0;
    };

    // Walks the extra area block by block (2-byte id, 2-byte size, payload) to the first zip64
    // block. The need flags must say exactly which fields hold 0xffffffff in the record, because
    // only those have a value in the block: with just the compressed size marked, the first 8
    // bytes are the compressed size.
    Zip64Fields readZip64Extra (const juce::uint8* extra, size_t length, bool needUncompressed,
                                bool needCompressed, bool needOffset)
    {
        Zip64Fields z;
        Fields f (extra, length);

        while (f.has (4))
        {
            const auto id = f.u16();
            const auto size = f.u16();
            // A block that claims more than the extra area holds ends the walk. This is a failure
            // only when a marked field is still waiting for its value.
            if (! f.has (size))
            {
                z.complete = ! (needUncompressed || needCompressed || needOffset);
                return z;
            }

            if (id != zip64ExtraId)
            {
                f.skip (size);
                continue;
            }

            // Set even when no value is needed, because checkLocalHeader() takes the block's mere
            // presence as a sign of 8-byte descriptor sizes.
            z.present = true;
            // A separate reader confines the values to this block: with two values needed and a
            // payload of 8 bytes, the second read fails instead of running into the next block.
            Fields values (f.here(), size);
            if (needUncompressed)
                z.uncompressed = values.u64();
            if (needCompressed)
                z.compressed = values.u64();
            if (needOffset)
                z.offset = values.u64();
            z.complete = values.ok();
            return z;
        }

        z.complete = ! (needUncompressed || needCompressed || needOffset);
        return z;
    }

    // One directory record with its zip64 values already resolved. Sizes and offset are capped
    // when they are filled in, so sums of them stay within 64 bits.
    struct Entry
    {
        int number = 0; // 1-based, in directory order
        juce::uint16 flags = 0, method = 0;
        juce::uint32 crc = 0;
        juce::int64 compressed = 0, uncompressed = 0, localOffset = 0;
        std::vector<juce::uint8> name;
        // Set when the directory marks either size as 0xffffffff; the sizes in the entry's data
        // descriptor are then read as 8 bytes each.
        bool zip64Sizes = false;
    };

    FirmwarePackageCheckResult refuse (const juce::String& reason)
    {
        FirmwarePackageCheckResult r;
        r.reason = reason;
        return r;
    }

    juce::String entryText (const Entry& e)
    {
        return "Entry " + juce::String (e.number);
    }

    // Unpacks one entry's data, counting its bytes and CRC-32; empty when it matches its record.
    juce::String checkEntryData (juce::InputStream& in, juce::int64 dataStart, const Entry& e,
                                 const std::function<bool()>& shouldStop)
    {
        if (! in.setPosition (dataStart))
            return entryText (e) + " cannot be read. ";

        std::vector<juce::uint8> input (chunkSize), output (chunkSize);
        // remaining counts the compressed bytes not yet read, produced the unpacked bytes so far;
        // the second must end at the stated size.
        juce::int64 remaining = e.compressed, produced = 0;
        uLong crc = crc32 (0L, Z_NULL, 0);

        // Never asks for more than the entry has left, so the bytes of the next entry are not
        // touched: 100000 compressed bytes come as 65536 and then 34464.
        const auto readChunk = [&] (int& got)
        {
            got = (int) juce::jmin ((juce::int64) chunkSize, remaining);
            if (in.read (input.data(), got) != got)
                return false;
            remaining -= got;
            return true;
        };

        // An empty shouldStop means the check cannot be stopped. A stop is reported as a problem
        // like the others, so the result is then not valid.
        const auto stopped = [&shouldStop] { return shouldStop != nullptr && shouldStop(); };

        if (e.method == methodStored)
        {
            // check() has already refused stored entries with two different sizes, so this loop
            // cannot run past the stated unpacked size.
            while (remaining > 0)
            {
                int got = 0;
                if (stopped())
                    return "The check was stopped. ";
                if (! readChunk (got))
                    return entryText (e) + " cannot be read. ";
                produced += got;
                crc = crc32 (crc, input.data(), (uInt) got);
            }
        }
        else
        {
            z_stream z {};
            // Negative window bits select raw deflate data: zip entries carry no zlib header or
            // checksum, and inflate would otherwise reject their first bytes.
            if (inflateInit2 (&z, -MAX_WBITS) != Z_OK)
                return entryText (e) + " cannot be unpacked. ";

            // From here on problems are noted and the loop is left with break, not return, so that
            // inflateEnd() frees the stream's memory on every way out.
            juce::String problem;
            for (;;)
            {
                if (stopped())
                {
                    problem = "The check was stopped. ";
                    break;
                }

                // New input is fetched only once the old is used up, since the buffer is
                // overwritten from its start. When one input chunk unpacks to more than 64 KiB,
                // the following rounds continue with the input left over.
                if (z.avail_in == 0 && remaining > 0)
                {
                    int got = 0;
                    if (! readChunk (got))
                    {
                        problem = entryText (e) + " cannot be read. ";
                        break;
                    }
                    z.next_in = input.data();
                    z.avail_in = (uInt) got;
                }

                z.next_out = output.data();
                z.avail_out = (uInt) output.size();
                const int status = inflate (&z, Z_NO_FLUSH);
                const auto got = (juce::int64) (output.size() - z.avail_out);

                produced += got;
                // Tested after every piece, so an entry that states 1000 bytes but unpacks to
                // gigabytes is given up after at most one output buffer.
                if (produced > e.uncompressed)
                {
                    problem = entryText (e) + " unpacks to more than its stated size. ";
                    break;
                }
                crc = crc32 (crc, output.data(), (uInt) got);

                if (status == Z_STREAM_END)
                {
                    // The deflate stream marks its own end, which must fall on the last compressed
                    // byte. Input left in the buffer or still unread means that the stated
                    // compressed size is too large.
                    if (z.avail_in > 0 || remaining > 0)
                        problem = entryText (e) + " has data after its end. ";
                    break;
                }

                // Z_BUF_ERROR means that inflate could make no progress. With all input consumed
                // the stream lacks its end; this is also what ends the loop for a deflated entry
                // of 0 compressed bytes.
                if (status == Z_BUF_ERROR && z.avail_in == 0 && remaining == 0)
                {
                    problem = entryText (e) + " is cut short. ";
                    break;
                }

                if (status != Z_OK)
                {
                    problem = entryText (e) + " is damaged. ";
                    break;
                }
            }

            inflateEnd (&z);
            if (problem.isNotEmpty())
                return problem;
        }

        // Too many bytes were caught in the loop, so this finds a deflated stream that ended
        // properly but too early.
        if (produced != e.uncompressed)
            return entryText (e) + " unpacks to " + juce::String (produced) + " bytes instead of the stated "
                   + juce::String (e.uncompressed) + ". ";

        // zlib's uLong may be 64 bits wide, while the record holds 32.
        if ((juce::uint32) crc != e.crc)
            return entryText (e) + " fails its CRC-32 check. ";

        return {};
    }

    // Reads the local header of an entry and checks it against the directory record; gives
    // the offsets of the entry's data and of its end (descriptor included).
    juce::String checkLocalHeader (juce::InputStream& in, juce::int64 packageSize, const Entry& e,
                                   juce::int64& dataStart, juce::int64& entryEnd)
    {
        // The fixed 30 bytes come first; they tell how long the name and extra field behind them
        // are, which a second read then fetches.
        juce::uint8 header[localHeaderSize];
        if (! readAt (in, e.localOffset, header, sizeof (header)))
            return "The local header of " + entryText (e).toLowerCase() + " is missing. ";

        Fields f (header, sizeof (header));
        const auto signature = f.u32();
        f.skip (2); // version needed
        const auto flags = f.u16();
        const auto method = f.u16();
        f.skip (4); // time and date
        const auto crc = f.u32();
        const juce::int64 compressed = f.u32();
        const juce::int64 uncompressed = f.u32();
        const auto nameLength = f.u16();
        const auto extraLength = f.u16();

        if (signature != localSignature)
            return "The local header of " + entryText (e).toLowerCase() + " is missing. ";

        std::vector<juce::uint8> nameAndExtra ((size_t) nameLength + extraLength);
        if (! nameAndExtra.empty()
            && ! readAt (in, e.localOffset + localHeaderSize, nameAndExtra.data(), nameAndExtra.size()))
            return "The local header of " + entryText (e).toLowerCase() + " is cut short. ";

        const auto mismatch = "The local header of " + entryText (e).toLowerCase() + " does not match the directory. ";

        // The name lengths are compared before the bytes, which keeps std::equal inside
        // nameAndExtra. Of the flags only these two count: the directory's encryption bit is known
        // to be clear by now, so a local header that sets it is refused here.
        if (method != e.method || (flags & (flagEncrypted | flagDescriptor)) != (e.flags & (flagEncrypted | flagDescriptor))
            || nameLength != e.name.size()
            || ! std::equal (e.name.begin(), e.name.end(), nameAndExtra.begin()))
            return mismatch;

        // A local header has no offset field, so only the two sizes can be marked as too large.
        const auto zip64 = readZip64Extra (nameAndExtra.data() + nameLength, extraLength,
                                           uncompressed == 0xffffffff, compressed == 0xffffffff, false);
        if (! zip64.complete)
            return mismatch;

        const auto localCompressed = compressed == 0xffffffff ? (juce::int64) zip64.compressed : compressed;
        const auto localUncompressed = uncompressed == 0xffffffff ? (juce::int64) zip64.uncompressed : uncompressed;
        const bool hasDescriptor = (flags & flagDescriptor) != 0;

        // With a data descriptor the local values may be left as zero.
        const auto agrees = [hasDescriptor] (juce::int64 local, juce::int64 central)
        { return local == central || (hasDescriptor && local == 0); };

        // For a directory size of 5000, a local size of 0 passes with the descriptor flag set and
        // fails without it; a local size of 4000 fails either way.
        if (! agrees (crc, e.crc) || ! agrees (localCompressed, e.compressed) || ! agrees (localUncompressed, e.uncompressed))
            return mismatch;

        // Uses the local header's own extra length, which may differ from the directory's and is
        // not compared with it. The data start can therefore not be worked out from the directory
        // alone.
        dataStart = e.localOffset + localHeaderSize + nameLength + extraLength;
        entryEnd = dataStart + e.compressed;
        // Must come before the descriptor is read, where packageSize - entryEnd has to be zero or
        // more to serve as a size.
        if (entryEnd > packageSize)
            return entryText (e) + " lies outside the archive. ";

        if (hasDescriptor)
        {
            // Room for the longest form: signature 4, CRC 4 and two sizes of 8 bytes. Near the end
            // of the file fewer bytes are available, and d.ok() then tells whether they were
            // enough.
            juce::uint8 descriptor[24] {};
            const auto available = (size_t) juce::jmin ((juce::int64) sizeof (descriptor), packageSize - entryEnd);
            if (! readAt (in, entryEnd, descriptor, available))
                return "The data descriptor of " + entryText (e).toLowerCase() + " is missing. ";

            Fields d (descriptor, available);
            // The signature is optional, so the first number is either the signature or already
            // the CRC.
            auto first = d.u32();
            if (first == descriptorSignature)
                first = d.u32();

            const bool wide = zip64.present || e.zip64Sizes;
            const auto descriptorCompressed = (juce::int64) d.read (wide ? 8 : 4);
            const auto descriptorUncompressed = (juce::int64) d.read (wide ? 8 : 4);

            if (! d.ok() || first != e.crc || descriptorCompressed != e.compressed
                || descriptorUncompressed != e.uncompressed)
                return "The data descriptor of " + entryText (e).toLowerCase() + " does not match the directory. ";

            // Adds only what was really read: 12 or 16 bytes with 4-byte sizes, 20 or 24 with
            // 8-byte ones, depending on the signature. The overlap tests in check() rely on this
            // end.
            entryEnd += (juce::int64) d.getPosition();
        }

        return {};
    }
}

namespace FirmwarePackageCheck
{
    FirmwarePackageCheckResult check (juce::InputStream& in, const std::function<bool()>& shouldStop)
    {
        const auto size = in.getTotalLength();
        if (size < 0)
            return refuse ("The package's size is unknown. ");
        if (size > maxPackageBytes)
            return refuse ("The package is larger than 2 GiB. ");
        // This also guarantees that the tail below holds at least one end record's length.
        if (size < endRecordSize)
            return refuse ("The package is too short to be a zip archive. ");

        // The end record, with its comment running to the end of the file.
        const auto tailSize = (size_t) juce::jmin (size, (juce::int64) (endRecordSize + maxCommentSize));
        std::vector<juce::uint8> tail (tailSize);
        if (! readAt (in, size - (juce::int64) tailSize, tail.data(), tailSize))
            return refuse ("The package cannot be read. ");

        juce::int64 endRecordAt = -1;
        // Searches backwards for a signature whose comment length leads exactly to the end of the
        // file. In a file of 1000 bytes with a 10-byte comment the record is at 968, as 968 + 22 +
        // 10 = 1000. A signature that merely occurs inside the comment is passed over when its
        // length does not fit.
        for (auto p = (juce::int64) tailSize - endRecordSize; p >= 0 && endRecordAt < 0; --p)
        {
            Fields f (tail.data() + p, (size_t) endRecordSize);
            if (f.u32() != endRecordSignature)
                continue;
            f.skip (16);
            if (p + endRecordSize + f.u16() == (juce::int64) tailSize)
                endRecordAt = size - (juce::int64) tailSize + p;
        }

        if (endRecordAt < 0)
            return refuse ("The archive's end record is missing. ");

        Fields end (tail.data() + (endRecordAt - (size - (juce::int64) tailSize)), (size_t) endRecordSize);
        end.skip (4);
        const auto disk = end.u16();
        const auto directoryDisk = end.u16();
        const auto entriesOnDisk = end.u16();
        juce::int64 numEntries = end.u16();
        juce::int64 directorySize = end.u32();
        juce::int64 directoryOffset = end.u32();
        // Where the directory has to end: at the end record, or at the zip64 end record if there
        // is one.
        juce::int64 directoryEnd = endRecordAt;

        bool spanned = disk != 0 || directoryDisk != 0 || entriesOnDisk != numEntries;

        // A zip64 end record stands before its locator, which stands right before the end record.
        juce::uint8 locator[zip64LocatorSize];
        // Without a locator signature here the archive is an ordinary one, and the values of the
        // end record stand.
        if (endRecordAt >= zip64LocatorSize
            && readAt (in, endRecordAt - zip64LocatorSize, locator, sizeof (locator))
            && Fields (locator, sizeof (locator)).u32() == zip64LocatorSignature)
        {
            Fields l (locator, sizeof (locator));
            l.skip (4);
            const auto locatorDisk = l.u32();
            // Limited before the cast, because a value above the signed range would turn negative
            // and slip under the position test below.
            const auto zip64At = (juce::int64) juce::jmin (l.u64(), (juce::uint64) size);
            const auto numDisks = l.u32();
            const auto locatorAt = endRecordAt - zip64LocatorSize;

            juce::uint8 record[zip64EndRecordSize];
            if (zip64At > locatorAt - zip64EndRecordSize || ! readAt (in, zip64At, record, sizeof (record)))
                return refuse ("The archive's zip64 end record is misplaced. ");

            Fields z (record, sizeof (record));
            const auto signature = z.u32();
            const auto recordSize = z.u64();
            z.skip (4); // versions
            const auto zDisk = z.u32();
            const auto zDirectoryDisk = z.u32();
            const auto zEntriesOnDisk = z.u64();
            const auto zEntries = z.u64();
            const auto zDirectorySize = z.u64();
            const auto zDirectoryOffset = z.u64();

            // The record's size field leaves out the 12 bytes of signature and size: a plain
            // 56-byte record states 44, and zip64At + 12 + 44 must be the locator's position.
            // Comparing recordSize with the file size first keeps the sum from overflowing.
            if (signature != zip64EndRecordSignature || recordSize > (juce::uint64) size
                || zip64At + 12 + (juce::int64) recordSize != locatorAt)
                return refuse ("The archive's zip64 end record is misplaced. ");

            // The zip64 values replace those of the end record altogether, including the verdict
            // on several disks, which the short fields may have given wrongly if they hold only
            // markers.
            spanned = locatorDisk != 0 || numDisks != 1 || zDisk != 0 || zDirectoryDisk != 0 || zEntriesOnDisk != zEntries;
            // Capped at one above the limit, so an absurd count still fails the test below:
            // 5000000000 becomes 100001.
            numEntries = (juce::int64) juce::jmin (zEntries, (juce::uint64) maxEntries + 1);
            directorySize = (juce::int64) juce::jmin (zDirectorySize, (juce::uint64) size);
            directoryOffset = (juce::int64) juce::jmin (zDirectoryOffset, (juce::uint64) size);
            directoryEnd = zip64At;
        }

        if (spanned)
            return refuse ("Archives spread over several disks are not supported. ");
        if (numEntries < 1)
            return refuse ("The archive holds no entry. ");
        if (numEntries > maxEntries)
            return refuse ("The archive holds more than " + juce::String (maxEntries) + " entries. ");
        // The directory must touch the record behind it: offset 900 and size 100 need that record
        // at 1000. An archive with bytes put in front of it and its offsets left unadjusted fails
        // here.
        if (directoryOffset + directorySize != directoryEnd)
            return refuse ("The archive's directory is not where its end record says. ");
        if (directorySize > maxDirectoryBytes)
            return refuse ("The archive's directory is too large. ");
        // Each record takes at least 46 bytes, so 3 entries need 138. With the two limits above,
        // this bounds the memory reserved for the directory and the entries.
        if (directorySize < numEntries * directoryRecordSize)
            return refuse ("The archive's directory is too short for its entries. ");

        std::vector<juce::uint8> directory ((size_t) directorySize);
        if (! readAt (in, directoryOffset, directory.data(), directory.size()))
            return refuse ("The archive's directory cannot be read. ");

        std::vector<Entry> entries;
        entries.reserve ((size_t) numEntries);
        juce::int64 unpacked = 0;
        Fields d (directory.data(), directory.size());

        for (int i = 0; i < (int) numEntries; ++i)
        {
            Entry e;
            e.number = i + 1;
            const auto damaged = "The directory record of " + entryText (e).toLowerCase() + " is damaged. ";

            const auto signature = d.u32();
            d.skip (4); // versions
            e.flags = d.u16();
            e.method = d.u16();
            d.skip (4); // time and date
            e.crc = d.u32();
            const auto compressed = d.u32();
            const auto uncompressed = d.u32();
            const auto nameLength = d.u16();
            const auto extraLength = d.u16();
            const auto commentLength = d.u16();
            const auto startDisk = d.u16();
            d.skip (6); // attributes
            const auto localOffset = d.u32();

            // One test covers the fixed part, whose reads may have run past the end and given
            // zeros, and the three variable parts, which the code below takes without asking
            // again.
            if (! d.ok() || signature != directorySignature || ! d.has ((size_t) nameLength + extraLength + commentLength))
                return refuse (damaged);

            e.name.assign (d.here(), d.here() + nameLength);
            d.skip (nameLength);

            // Must be read before the skip below, while d still stands at the extra field.
            const auto zip64 = readZip64Extra (d.here(), extraLength, uncompressed == 0xffffffff,
                                               compressed == 0xffffffff, localOffset == 0xffffffff);
            if (! zip64.complete)
                return refuse (damaged);
            d.skip ((size_t) extraLength + commentLength);

            e.zip64Sizes = uncompressed == 0xffffffff || compressed == 0xffffffff;
            // Capped at one byte above the total limit: the value still fails that test, and
            // adding it to unpacked cannot overflow. The next two are capped at size + 1 and so
            // fail the position test in the same way.
            e.uncompressed = (juce::int64) juce::jmin (uncompressed == 0xffffffff ? zip64.uncompressed : uncompressed,
                                                       (juce::uint64) maxUnpackedBytes + 1);
            e.compressed = (juce::int64) juce::jmin (compressed == 0xffffffff ? zip64.compressed : compressed,
                                                     (juce::uint64) size + 1);
            e.localOffset = (juce::int64) juce::jmin (localOffset == 0xffffffff ? zip64.offset : localOffset,
                                                      (juce::uint64) size + 1);

            if ((e.flags & (flagEncrypted | flagStrongEncryption)) != 0)
                return refuse (entryText (e) + " is encrypted. ");
            if (e.method != methodStored && e.method != methodDeflated)
                return refuse (entryText (e) + " uses compression method " + juce::String (e.method)
                               + ", which is not supported. ");
            // 0xffff is the zip64 marker for a disk number, not a disk.
            if (startDisk != 0 && startDisk != 0xffff)
                return refuse ("Archives spread over several disks are not supported. ");
            if (e.method == methodStored && e.compressed != e.uncompressed)
                return refuse (entryText (e) + " is stored with two different sizes. ");
            // A first bound that leaves out the name and extra lengths of the local header; the
            // exact end is compared with the directory once that header has been read.
            if (e.localOffset + localHeaderSize + e.compressed > directoryOffset)
                return refuse (entryText (e) + " lies outside the archive's data. ");

            unpacked += e.uncompressed;
            if (unpacked > maxUnpackedBytes)
                return refuse ("The archive would unpack to more than 16 GiB. ");

            entries.push_back (std::move (e));
        }

        // Bytes left over would be records that the count hides from this check.
        if (d.getPosition() != directory.size())
            return refuse ("The archive's directory holds more than its end record counts. ");

        // Entries in the order of their data, each ending before the next one begins.
        std::vector<size_t> order (entries.size());
        // Sorts indices, so entries and dataStarts keep directory order and messages name the
        // directory number. With equal offsets the stable sort keeps the earlier record first, and
        // the later one is reported as overlapping.
        std::iota (order.begin(), order.end(), (size_t) 0);
        std::stable_sort (order.begin(), order.end(),
                          [&entries] (size_t a, size_t b) { return entries[a].localOffset < entries[b].localOffset; });

        // First every header and the layout, then the data: a broken layout is told as such.
        std::vector<juce::int64> dataStarts (entries.size());
        juce::int64 previousEnd = 0;
        for (auto index : order)
        {
            const auto& e = entries[index];
            // Only overlaps are refused; unused bytes between two entries, or before the first,
            // are accepted. Comparing with the previous end alone is enough because the offsets
            // ascend.
            if (e.localOffset < previousEnd)
                return refuse (entryText (e) + " overlaps another entry. ");

            juce::int64 entryEnd = 0;
            const auto problem = checkLocalHeader (in, size, e, dataStarts[index], entryEnd);
            if (problem.isNotEmpty())
                return refuse (problem);
            if (entryEnd > directoryOffset)
                return refuse (entryText (e) + " overlaps the archive's directory. ");

            previousEnd = entryEnd;
        }

        // Following the data order lets the stream move forward through the file instead of
        // jumping about.
        for (auto index : order)
        {
            const auto problem = checkEntryData (in, dataStarts[index], entries[index], shouldStop);
            if (problem.isNotEmpty())
                return refuse (problem);
        }

        FirmwarePackageCheckResult result;
        result.valid = true;
        result.numEntries = (int) entries.size();
        // The sum of the stated sizes, which the data pass has by now confirmed for each entry.
        result.unpackedBytes = unpacked;
        return result;
    }

    FirmwarePackageCheckResult checkFile (const juce::File& file, const std::function<bool()>& shouldStop)
    {
        if (! file.existsAsFile())
            return refuse ("The package file is missing. ");

        juce::FileInputStream in (file);
        if (! in.openedOk())
            return refuse ("The package cannot be read. ");

        return check (in, shouldStop);
    }
}
