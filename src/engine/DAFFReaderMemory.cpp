/*
 * Loads a DAFF data set from a file or memory stream into memory blocks, validates it, and then
 * answers queries by decoding the raw bytes on demand. Opening runs the layout and record checks
 * first, and the accessors afterwards rely on them, testing only content type and indices before
 * they read. Direction queries pass through the orientation transform and an angle clean-up to
 * grid indices and then to a record number. A failed open and a close both return all shared state
 * to its empty values, and an open reader must be closed before it can open something else.
 */
#include "DAFFReaderMemory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>

namespace
{
    // Two 32-bit integers, a float scale and a 64-bit data offset: 4 + 4 + 4 + 8 bytes.
    constexpr int irDescriptorSize = 20;
    // A spectrum descriptor is just the 64-bit offset of its floats in the data block.
    constexpr int spectrumDescriptorSize = 8;
    constexpr float pi = 3.14159265f;

    juce::int32 readInt32 (const void* p) noexcept { return (juce::int32) juce::ByteOrder::littleEndianInt (p); }
    juce::uint64 readUInt64 (const void* p) noexcept { return juce::ByteOrder::littleEndianInt64 (p); }

    float readFloat32 (const void* p) noexcept
    {
        // The bits are put in host order as an integer first and then copied into the float, since
        // reading them through a cast pointer would break the aliasing rules.
        const auto bits = juce::ByteOrder::littleEndianInt (p);
        float f;
        std::memcpy (&f, &bits, sizeof (f));
        return f;
    }

    const char* bytesAt (const juce::MemoryBlock& block, size_t offset) noexcept
    {
        return static_cast<const char*> (block.getData()) + offset;
    }

    // Whether count items of itemSize bytes starting at offset lie inside a block of size bytes.
    bool fitsInside (juce::uint64 offset, juce::uint64 count, juce::uint64 itemSize, juce::uint64 size) noexcept
    {
        // Dividing the remaining space avoids the overflow that count * itemSize could have with
        // sizes taken from a file, and the first test keeps size - offset from wrapping. With
        // offset 8, size 20 and 4-byte items, 12 / 4 = 3 items fit. itemSize must not be 0.
        return offset <= size && count <= (size - offset) / itemSize;
    }

    int bytesPerSample (int quantisation) noexcept
    {
        return quantisation == DAFF::int16 ? 2 : (quantisation == DAFF::int24 ? 3 : 4);
    }

    // Fixed notation with the given decimals, trailing zeros and a trailing point removed.
    std::string formatTrimmed (double value, int decimals)
    {
        // The largest float with three decimals takes 43 characters, or 44 with a sign, so it
        // fits; snprintf would cut a longer text.
        char text[64];
        std::snprintf (text, sizeof (text), "%.*f", decimals, value);
        std::string s (text);

        // Only text with a point is trimmed: "44100.0" becomes "44100", while "100" printed
        // without decimals keeps its zeros.
        if (s.find ('.') != std::string::npos)
        {
            while (! s.empty() && s.back() == '0')
                s.pop_back();
            if (! s.empty() && s.back() == '.')
                s.pop_back();
        }
        return s;
    }

    float wrap360 (float angle) noexcept
    {
        // fmod keeps the sign of its first argument, so -30 stays -30 here and becomes 330 in the
        // next step.
        angle = std::fmod (angle, 360.0f);
        return angle < 0.0f ? angle + 360.0f : angle;
    }

    float circularDistance (float a, float b) noexcept
    {
        // The shorter way round the circle: for 350 and 10 the difference is 340, and the smaller
        // of 340 and 20 is 20.
        const float d = wrap360 (a - b);
        return std::min (d, 360.0f - d);
    }

    // The integer nearest to q, halves away from zero, limited to 0..maxIndex.
    int roundedIndex (double q, int maxIndex) noexcept
    {
        // Written as a negated comparison so that NaN also gives 0.
        if (! (q > 0.0))
            return 0;
        // The limit is compared as a double before the cast, because converting a value too large
        // for int is undefined. A q of 2.5 gives 3.
        const double r = std::floor (q + 0.5);
        return r >= (double) maxIndex ? maxIndex : (int) r;
    }

    float finiteOrZero (float v) noexcept { return std::isfinite (v) ? v : 0.0f; }

    // A lone 0xF8 byte is not valid UTF-8, so the text from toString must not be decoded as UTF-8.
    const std::string degreeSign ("\xF8");
}

DAFFReaderMemory::DAFFReaderMemory() = default;

DAFFReaderMemory::~DAFFReaderMemory()
{
    closeFile();
}

// Reads the whole data set before returning and neither keeps nor deletes the stream, so it stays
// the caller's. Reading starts at the stream's current position, and the stored name stays empty.
int DAFFReaderMemory::openStream (juce::MemoryInputStream* stream)
{
    if (opened)
        return DAFF::modalError;

    if (stream == nullptr)
        return DAFF::fileNotFound;

    return openFrom (*stream, {});
}

int DAFFReaderMemory::openFile (const juce::String& path)
{
    if (opened)
        return DAFF::modalError;

    // A relative path is taken from the working directory; getChildFile returns an absolute path
    // as it is.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    if (path.isEmpty() || ! file.existsAsFile())
        return DAFF::fileNotFound;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return DAFF::fileNotFound;

    // Everything needed is copied into memory here, so the local stream can close on return. The
    // name kept is the path as given, not the resolved one.
    return openFrom (in, path);
}

// Does nothing on a closed reader. Otherwise it frees the metadata sets too, so pointers to them
// obtained from getRecordMetadata end here.
void DAFFReaderMemory::closeFile()
{
    if (! opened)
        return;

    resetState();
}

// Also runs after a failed open, when readLayout may have filled only some of the fields, so it
// does not look at the opened flag. A field added to the loaded state has to be reset here as
// well, or it would carry over into the next data set.
void DAFFReaderMemory::resetState()
{
    for (auto* block : { &fileHeader, &blockTable, &mainHeader, &contentHeader, &descriptors, &data })
        block->reset();

    metadataSets.clear();
    frequencies.clear();
    sourceName.clear();

    contentType = quantisation = numChannels = numRecords = elementsPerRecord = 0;
    alphaPoints = betaPoints = 0;
    alphaStart = alphaEnd = alphaSpan = alphaResolution = 0;
    betaStart = betaEnd = betaResolution = 0;
    defaultOrientation = {};
    transform.setOrientation ({});
    sampleRate = 0;
    minEffectiveOffset = maxEffectiveLength = 0;
    overallMagnitudeMaximum = 0;
    numDftCoefficients = transformSize = 0;
    overallPeak = 0;
    // Without this the next impulse response set would report the peak of the previous one.
    overallPeakComputed = false;
    opened = false;
}

// Common end of both open calls. On failure the partly filled state is dropped, so the reader can
// be used for another open at once.
int DAFFReaderMemory::openFrom (juce::InputStream& in, const juce::String& name)
{
    const int result = readLayout (in);

    if (result != DAFF::noError)
    {
        resetState();
        return result;
    }

    // Needs the point counts and ranges that readLayout has just taken from the main header.
    computeResolutions();
    sourceName = name;
    // Set last, because isValidIndex and nearestInDataView take this flag as proof that the blocks
    // are loaded and checked.
    opened = true;
    return DAFF::noError;
}

// Goes through the blocks in order of dependence: the content header check needs the content type
// and element count from the main header, and checkRecords needs both headers, the descriptors and
// the data. The blocks themselves may lie in any order, since each is found through the block
// table.
int DAFFReaderMemory::readLayout (juce::InputStream& in)
{
    // Offsets in the data set count from this position, so the set may begin in the middle of a
    // longer stream.
    const auto base = (juce::uint64) in.getPosition();
    // A stream that reports a negative length counts as empty, which makes the first read fail as
    // corruption.
    const auto total = (juce::uint64) juce::jmax ((juce::int64) 0, in.getTotalLength());
    const auto available = total > base ? total - base : 0;

    // Reads size bytes at offset from the start of the data set; a short read is corruption.
    // The size is checked against what the source holds before anything is allocated.
    auto readAt = [&] (juce::uint64 offset, juce::uint64 size, juce::MemoryBlock& dest) -> bool
    {
        if (! fitsInside (offset, size, 1, available))
            return false;

        // The new bytes are left uninitialised because the loop below overwrites all of them or
        // the read fails.
        dest.setSize ((size_t) size, false);
        if (size == 0)
            return true;

        if (! in.setPosition ((juce::int64) (base + offset)))
            return false;

        auto* p = static_cast<char*> (dest.getData());
        // InputStream::read takes an int count and may return less than asked, so the loop asks
        // for at most 1 GiB at a time and carries on from where the last read ended.
        for (juce::uint64 done = 0; done < size;)
        {
            const auto chunk = (int) std::min<juce::uint64> (size - done, 1 << 30);
            const int got = in.read (p + done, chunk);
            if (got <= 0)
                return false;
            done += (juce::uint64) got;
        }
        return true;
    };

    if (! readAt (0, DAFF::fileHeaderSize, fileHeader))
        return DAFF::fileCorrupted;

    // The 10-byte header holds two signature characters, the version at byte 2 and the number of
    // blocks at byte 6.
    const auto* header = bytesAt (fileHeader, 0);
    if (header[0] != 'F' || header[1] != 'W')
        return DAFF::fileCorrupted;

    // Only this exact version is accepted, neither older nor newer ones.
    if (readInt32 (header + 2) != DAFF::formatVersion)
        return DAFF::formatVersionUnsupported;

    const auto numBlocks = readInt32 (header + 6);
    if (numBlocks < 1)
        return DAFF::fileCorrupted;

    // The count is widened before multiplying, so a huge value cannot wrap; it is then refused
    // because the table would not fit in the source.
    if (! readAt (DAFF::fileHeaderSize, (juce::uint64) numBlocks * DAFF::blockEntrySize, blockTable))
        return DAFF::fileCorrupted;

    // The first byte after the block table, for example 10 + 5 * 20 = 110 with five blocks.
    const auto firstBlockOffset = (juce::uint64) DAFF::fileHeaderSize + (juce::uint64) numBlocks * DAFF::blockEntrySize;
    // Indexed directly by block id 1 to 5; element 0 stays unused.
    int blockIndex[6] {};
    int blockCount[6] {};

    for (int i = 0; i < numBlocks; ++i)
    {
        // A table entry holds the id at byte 0, the offset at byte 4 and the size at byte 12.
        // Entries with unknown ids must pass the next test too, but are otherwise ignored.
        const auto* entry = bytesAt (blockTable, (size_t) i * DAFF::blockEntrySize);
        if (readUInt64 (entry + 4) < firstBlockOffset || readUInt64 (entry + 12) == 0)
            return DAFF::fileCorrupted;

        const auto id = readInt32 (entry);
        if (id >= DAFF::mainHeaderBlock && id <= DAFF::metadataBlock)
        {
            // A repeated id overwrites the index, which does no harm because the counts are tested
            // before an index is used.
            blockIndex[id] = i;
            ++blockCount[id];
        }
    }

    // Call this only after checking that the id's count is 1; for a missing block the index would
    // still be 0 and the first table entry would be read instead.
    auto readBlock = [&] (int id, juce::MemoryBlock& dest) -> bool
    {
        const auto* entry = bytesAt (blockTable, (size_t) blockIndex[id] * DAFF::blockEntrySize);
        return readAt (readUInt64 (entry + 4), readUInt64 (entry + 12), dest);
    };

    if (blockCount[DAFF::mainHeaderBlock] != 1)
        return DAFF::fileCorrupted;

    // The main header is always read as 60 bytes, whatever its stated size.
    const auto* mainEntry = bytesAt (blockTable, (size_t) blockIndex[DAFF::mainHeaderBlock] * DAFF::blockEntrySize);
    if (! readAt (readUInt64 (mainEntry + 4), DAFF::mainHeaderSize, mainHeader))
        return DAFF::fileCorrupted;

    if (checkMainHeader() != DAFF::noError)
        return DAFF::fileCorrupted;

    // The order of the conditions matters: the block must be present before it is read, and read
    // before it is checked.
    if (blockCount[DAFF::contentHeaderBlock] != 1 || ! readBlock (DAFF::contentHeaderBlock, contentHeader)
        || checkContentHeader() != DAFF::noError)
        return DAFF::fileCorrupted;

    if (blockCount[DAFF::recordDescriptorBlock] != 1 || ! readBlock (DAFF::recordDescriptorBlock, descriptors))
        return DAFF::fileCorrupted;

    if (blockCount[DAFF::dataBlock] != 1 || ! readBlock (DAFF::dataBlock, data))
        return DAFF::fileCorrupted;

    // The metadata block is the only optional one, so none or one is accepted.
    if (blockCount[DAFF::metadataBlock] > 1)
        return DAFF::fileCorrupted;

    if (blockCount[DAFF::metadataBlock] == 1)
    {
        // Kept only to check that it is complete; its content is not interpreted.
        juce::MemoryBlock metadata;
        if (! readBlock (DAFF::metadataBlock, metadata))
            return DAFF::fileCorrupted;
    }
    else
    {
        // One empty set, so that a record whose metadata index is 0 finds it. When the block is
        // present no set is created, and lookups fall back to emptyMetadata.
        metadataSets.push_back (std::make_unique<DAFFMetadataImpl>());
    }

    return checkRecords();
}

// Copies the header fields into members and checks them together. The four bytes at offset 20 are
// not read.
int DAFFReaderMemory::checkMainHeader()
{
    const auto* h = bytesAt (mainHeader, 0);

    contentType = readInt32 (h);
    quantisation = readInt32 (h + 4);
    numChannels = readInt32 (h + 8);
    numRecords = readInt32 (h + 12);
    elementsPerRecord = readInt32 (h + 16);
    alphaPoints = readInt32 (h + 24);
    alphaStart = readFloat32 (h + 28);
    alphaEnd = readFloat32 (h + 32);
    betaPoints = readInt32 (h + 36);
    betaStart = readFloat32 (h + 40);
    betaEnd = readFloat32 (h + 44);
    defaultOrientation = { readFloat32 (h + 48), readFloat32 (h + 52), readFloat32 (h + 56) };

    // NaN fails these comparisons, so no angle can be NaN afterwards. alphaStart may be greater
    // than alphaEnd, which describes a range running through 0 degrees, while the beta range must
    // ascend.
    const bool valid = contentType >= DAFF::impulseResponse && contentType <= DAFF::dftSpectrum
                       && quantisation >= DAFF::int16 && quantisation <= DAFF::float32
                       && numChannels >= 1 && numRecords >= 1 && elementsPerRecord >= 1
                       && alphaPoints >= 1 && alphaStart >= 0.0f && alphaStart < 360.0f
                       && alphaEnd >= 0.0f && alphaEnd <= 360.0f
                       && betaPoints >= 1 && betaStart >= 0.0f && betaStart <= 180.0f && betaStart <= betaEnd
                       && betaEnd >= 0.0f && betaEnd <= 180.0f
                       // A non-finite orientation would turn every direction into NaN.
                       && std::isfinite (defaultOrientation.yaw) && std::isfinite (defaultOrientation.pitch)
                       && std::isfinite (defaultOrientation.roll);

    if (! valid)
        return DAFF::fileCorrupted;

    // The file's orientation becomes the current one, but only once it is known to be finite.
    transform.setOrientation (defaultOrientation);
    return DAFF::noError;
}

// The layout of this block depends on contentType, so checkMainHeader must have run before.
int DAFFReaderMemory::checkContentHeader()
{
    const auto size = contentHeader.getSize();
    const auto* c = bytesAt (contentHeader, 0);

    // Reads the frequency list shared by the three spectrum types that have one. Spectra with
    // magnitudes store the overall maximum at byte 0 and the count at byte 4; phase spectra store
    // the count at byte 0. The list starts at byte 8 in both cases.
    auto readFrequencies = [&] (size_t countPosition, size_t listPosition, bool withMaximum) -> int
    {
        // Both the count and the maximum lie before listPosition, so this one test covers reading
        // them.
        if (size < listPosition)
            return DAFF::fileCorrupted;

        const auto count = readInt32 (c + countPosition);
        // The count is limited to half of the int range because magnitude-phase spectra have two
        // floats per frequency, and that doubled number is passed around as an int.
        if (count < 1 || count > std::numeric_limits<int>::max() / 2 || ! fitsInside (listPosition, (juce::uint64) count, 4, size))
            return DAFF::fileCorrupted;

        if (withMaximum)
            overallMagnitudeMaximum = readFloat32 (c);

        frequencies.resize ((size_t) count);
        for (int i = 0; i < count; ++i)
            frequencies[(size_t) i] = readFloat32 (c + listPosition + (size_t) i * 4);

        return DAFF::noError;
    };

    switch (contentType)
    {
        case DAFF::impulseResponse:
            if (size < 12)
                return DAFF::fileCorrupted;

            sampleRate = readFloat32 (c);
            minEffectiveOffset = readInt32 (c + 4);
            maxEffectiveLength = readInt32 (c + 8);

            // The negated comparison refuses a NaN sample rate along with negative ones.
            if (! (sampleRate >= 0.0f) || minEffectiveOffset < 0 || minEffectiveOffset > elementsPerRecord
                || maxEffectiveLength < 0 || maxEffectiveLength > elementsPerRecord)
                return DAFF::fileCorrupted;
            return DAFF::noError;

        case DAFF::magnitudeSpectrum:
        case DAFF::magnitudePhaseSpectrum:
            return readFrequencies (4, 8, true);

        case DAFF::phaseSpectrum:
            return readFrequencies (0, 8, false);

        case DAFF::dftSpectrum:
            if (size < 16)
                return DAFF::fileCorrupted;

            // The coefficient count must equal the transform size or half of it plus one, the part
            // that suffices for real signals: a size of 256 allows 256 or 129.
            numDftCoefficients = readInt32 (c);
            transformSize = readInt32 (c + 4);
            sampleRate = readFloat32 (c + 8);
            overallMagnitudeMaximum = readFloat32 (c + 12);

            // Readers hand out two floats per coefficient as an int count.
            if (numDftCoefficients < 1 || numDftCoefficients > std::numeric_limits<int>::max() / 2
                || (numDftCoefficients != transformSize && numDftCoefficients != transformSize / 2 + 1))
                return DAFF::fileCorrupted;
            return DAFF::noError;

        default:
            return DAFF::fileCorrupted;
    }
}

// Last step of loading. It follows every descriptor to its data once, which is what lets
// getIrDescriptor, readTap and readDataFloat work without bounds checks.
int DAFFReaderMemory::checkRecords() const
{
    // Every record of the grid must exist, so that a direction always finds its record.
    const auto gridRecords = betaStart == 0.0f ? 1 + (juce::int64) (betaPoints - 1) * alphaPoints
                                               : (juce::int64) betaPoints * alphaPoints;
    // The count is formed in 64 bits, as the product of two accepted point counts can exceed int.
    if (numRecords < gridRecords)
        return DAFF::fileCorrupted;

    // Each record has one descriptor per channel followed by a 4-byte metadata index, so a
    // two-channel impulse response record takes 2 * 20 + 4 = 44 bytes. This test must come before
    // the loop, which reads the descriptors.
    const auto recordStride = (juce::uint64) numChannels * (juce::uint64) descriptorSize() + 4;
    if (! fitsInside (0, (juce::uint64) numRecords, recordStride, descriptors.getSize()))
        return DAFF::fileCorrupted;

    const auto dataSize = (juce::uint64) data.getSize();

    for (int r = 0; r < numRecords; ++r)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            if (contentType == DAFF::impulseResponse)
            {
                // The leading zeros and the stored taps together may not exceed the filter length.
                // Their sum is taken in 64 bits because two large ints from the file could
                // overflow.
                const auto d = getIrDescriptor (r, ch);
                if (d.leadingZeros < 0 || d.effectiveLength < 0
                    || (juce::int64) d.leadingZeros + d.effectiveLength > elementsPerRecord
                    || ! fitsInside (d.dataOffset, (juce::uint64) d.effectiveLength, (juce::uint64) bytesPerSample (quantisation), dataSize))
                    return DAFF::fileCorrupted;
            }
            else if (! fitsInside (getSpectrumOffset (r, ch), (juce::uint64) floatsPerSpectrum(), 4, dataSize))
            {
                // Spectrum values are stored as 4-byte floats whatever the quantisation field
                // says, hence the fixed item size in the test above.
                return DAFF::fileCorrupted;
            }
        }
    }

    return DAFF::noError;
}

void DAFFReaderMemory::computeResolutions()
{
    // A range through 0 degrees, such as 300 to 60, spans 360 - 300 + 60 = 120. Equal start and
    // end give 360, a full circle.
    alphaSpan = alphaEnd > alphaStart ? alphaEnd - alphaStart : 360.0f - alphaStart + alphaEnd;

    // On a full circle the last point does not repeat the first, so 72 points are 360 / 72 = 5
    // degrees apart. On an open arc both ends are points, so 10 points over 90 degrees leave 9
    // steps of 10. A single point has no step, which is stored as 0.
    if (alphaPoints < 2)
        alphaResolution = 0.0f;
    else if (alphaSpan == 360.0f)
        alphaResolution = alphaSpan / (float) alphaPoints;
    else
        alphaResolution = alphaSpan / (float) (alphaPoints - 1);

    // Both ends of the beta range are grid points: 37 points from 0 to 180 are 5 degrees apart.
    betaResolution = betaPoints < 2 ? 0.0f : (betaEnd - betaStart) / (float) (betaPoints - 1);
}

//==============================================================================
int DAFFReaderMemory::descriptorSize() const noexcept
{
    return contentType == DAFF::impulseResponse ? irDescriptorSize : spectrumDescriptorSize;
}

// Byte position of a channel's descriptor within the descriptor block. Passing numChannels as the
// channel gives the position just after the last descriptor, where the metadata index is.
size_t DAFFReaderMemory::descriptorPosition (int recordIndex, int channel) const noexcept
{
    // Must match the stride checked in checkRecords. With two impulse response channels, record 3
    // and channel 1 give 3 * 44 + 20 = 152.
    const auto stride = (size_t) numChannels * (size_t) descriptorSize() + 4;
    return (size_t) recordIndex * stride + (size_t) channel * (size_t) descriptorSize();
}

// Does no index check; callers go through isValidIndex or loop within the checked counts.
DAFFReaderMemory::IrDescriptor DAFFReaderMemory::getIrDescriptor (int recordIndex, int channel) const noexcept
{
    const auto* d = bytesAt (descriptors, descriptorPosition (recordIndex, channel));
    return { readInt32 (d), readInt32 (d + 4), readFloat32 (d + 8), readUInt64 (d + 12) };
}

juce::uint64 DAFFReaderMemory::getSpectrumOffset (int recordIndex, int channel) const noexcept
{
    return readUInt64 (bytesAt (descriptors, descriptorPosition (recordIndex, channel)));
}

int DAFFReaderMemory::getMetadataIndex (int recordIndex) const noexcept
{
    return readInt32 (bytesAt (descriptors, descriptorPosition (recordIndex, numChannels)));
}

// A closed reader has no valid index, so this single test also guards against reading the empty
// blocks.
bool DAFFReaderMemory::isValidIndex (int recordIndex, int channel) const noexcept
{
    return opened && recordIndex >= 0 && recordIndex < numRecords && channel >= 0 && channel < numChannels;
}

// Number of floats stored per record and channel. Magnitude-phase and DFT spectra hold two per
// entry; impulse responses are sized by their descriptors instead and give 0.
juce::int64 DAFFReaderMemory::floatsPerSpectrum() const noexcept
{
    switch (contentType)
    {
        case DAFF::magnitudeSpectrum:
        case DAFF::phaseSpectrum:          return (juce::int64) frequencies.size();
        case DAFF::magnitudePhaseSpectrum: return 2 * (juce::int64) frequencies.size();
        case DAFF::dftSpectrum:            return 2 * (juce::int64) numDftCoefficients;
        default:                           return 0;
    }
}

float DAFFReaderMemory::readDataFloat (juce::uint64 offset) const noexcept
{
    return readFloat32 (bytesAt (data, (size_t) offset));
}

// The index counts stored taps, so 0 is the first one after the leading zeros. The factor comes
// from tapFactor and already includes scale and gain.
float DAFFReaderMemory::readTap (juce::uint64 dataOffset, int index, float factor) const noexcept
{
    const auto* p = bytesAt (data, (size_t) dataOffset + (size_t) index * (size_t) bytesPerSample (quantisation));

    switch (quantisation)
    {
        case DAFF::int16:
            // The cast to a signed 16-bit type restores the sign, as littleEndianShort returns an
            // unsigned value.
            return (float) (juce::int16) juce::ByteOrder::littleEndianShort (p) * factor;

        case DAFF::int24:
        {
            const auto* u = reinterpret_cast<const juce::uint8*> (p);
            auto v = (juce::int32) ((juce::uint32) u[0] | ((juce::uint32) u[1] << 8) | ((juce::uint32) u[2] << 16));
            // Bit 23 is the sign. The bytes FF FF FF make 16777215, and subtracting 16777216 gives
            // -1.
            if (v & 0x800000)
                v -= 0x1000000;
            return (float) v * factor;
        }

        default:
            return readFloat32 (p) * factor;
    }
}

//==============================================================================
juce::String DAFFReaderMemory::getChannelLabel (int channel) const
{
    // There are no sets when the file has a metadata block or the reader is closed.
    if (metadataSets.empty())
        return {};

    return metadataSets.front()->getKeyString ("LABEL_CHANNEL_" + juce::String (channel + 1));
}

// Does not return null: a bad record or an index without a set gives the shared empty metadata.
// The reader keeps ownership of the result.
const DAFFMetadataImpl* DAFFReaderMemory::getRecordMetadata (int recordIndex) const
{
    // Channel 0 exists in every opened set, so this tests only the record.
    if (! isValidIndex (recordIndex, 0))
        return &emptyMetadata;

    const int index = getMetadataIndex (recordIndex);
    if (index < 0 || index >= (int) metadataSets.size())
        return &emptyMetadata;

    return metadataSets[(size_t) index].get();
}

// Returns -1, not a DAFF code, for an invalid record and leaves both angles untouched. The
// numbering here must stay the inverse of the one in nearestInDataView.
int DAFFReaderMemory::getRecordCoords (int recordIndex, int view, float& angle1, float& angle2) const
{
    if (! isValidIndex (recordIndex, 0))
        return -1;

    float alpha, beta;
    // Without a record at beta 0, the records are plain rings of alphaPoints each.
    if (betaStart != 0.0f)
    {
        alpha = (float) (recordIndex % alphaPoints) * alphaResolution + alphaStart;
        beta = (float) (recordIndex / alphaPoints) * betaResolution + betaStart;
    }
    else if (recordIndex == 0)
    {
        // When the beta range starts at 0, its first ring is the single record 0.
        alpha = beta = 0.0f;
    }
    else
    {
        // Records after the first form full rings. With 72 alpha points and 5-degree steps, record
        // 73 is entry 72 % 72 = 0 of ring 72 / 72 + 1 = 2, so beta is 10.
        alpha = (float) ((recordIndex - 1) % alphaPoints) * alphaResolution + alphaStart;
        beta = (float) ((recordIndex - 1) / alphaPoints + 1) * betaResolution;
    }

    if (view == DAFF::objectView)
        transformAnglesD2O (alpha, beta, angle1, angle2);
    else
    {
        angle1 = alpha;
        angle2 = beta;
    }
    return DAFF::noError;
}

// The angles come straight from the transform; only the lookups tidy theirs with normalise.
void DAFFReaderMemory::transformAnglesD2O (float alpha, float beta, float& azimuth, float& elevation) const
{
    transform.transformDataToObject (alpha, beta, azimuth, elevation);
}

void DAFFReaderMemory::transformAnglesO2D (float azimuth, float elevation, float& alpha, float& beta) const
{
    transform.transformObjectToData (azimuth, elevation, alpha, beta);
}

void DAFFReaderMemory::normalise (float& alpha, float& beta) noexcept
{
    // A caller's NaN or infinity stands for the grid's origin instead of an undefined index.
    alpha = finiteOrZero (alpha);
    beta = finiteOrZero (beta);

    beta = wrap360 (beta);
    if (beta > 180.0f)
    {
        beta -= 180.0f;
        alpha += 180.0f;
    }

    alpha = wrap360 (alpha);

    // At beta 0 and 180 every alpha means the same direction, so it is fixed to 0 to give one
    // common result.
    if (std::abs (beta) < 0.00001f || std::abs (beta - 180.0f) < 0.00001f)
        alpha = 0.0f;

    // Rounding to thousandths removes the noise of the transform, so that 29.99999 meets the grid
    // line at 30 in getCell. It can also turn 359.9996 into 360, which nearestAlphaIndex wraps
    // again.
    alpha = std::round (alpha * 1000.0f) / 1000.0f;
    beta = std::round (beta * 1000.0f) / 1000.0f;
}

// Common entry of the direction lookups. Object angles go through the current orientation; any
// other view value is taken as data angles.
void DAFFReaderMemory::toDataView (int view, float angle1, float angle2, float& alpha, float& beta) const noexcept
{
    if (view == DAFF::objectView)
        transform.transformObjectToData (angle1, angle2, alpha, beta);
    else
    {
        alpha = angle1;
        beta = angle2;
    }
    normalise (alpha, beta);
}

int DAFFReaderMemory::nearestAlphaIndex (float alpha) const noexcept
{
    if (alphaPoints <= 1)
        return 0;

    // Measuring upwards from the start handles ranges through 0: with a start of 300, alpha 20
    // gives -280, wrapped to 80.
    const float offset = wrap360 (alpha - alphaStart);
    if (offset <= alphaSpan)
    {
        if (alphaResolution <= 0.0f)
            return 0;

        // On a full circle the last half step belongs to the first point again.
        const int index = roundedIndex ((double) offset / alphaResolution, alphaPoints);
        // With 72 points 5 degrees apart, an offset of 358 gives 71.6, rounded to 72, which is
        // point 0. That is why the limit above is alphaPoints and not alphaPoints - 1.
        return index >= alphaPoints ? 0 : index;
    }

    // Outside the covered arc the closer end wins, and a tie goes to the first point.
    return circularDistance (alpha, alphaStart) <= circularDistance (alpha, alphaEnd) ? 0 : alphaPoints - 1;
}

int DAFFReaderMemory::nearestBetaIndex (float beta) const noexcept
{
    if (betaPoints <= 1)
        return 0;

    // The quotient is rounded, so with a start of 0 and 5-degree steps beta 12.6 gives 2.52 and
    // thus index 3. A zero step, when start and end coincide, must not be divided by.
    if (beta >= betaStart && beta <= betaEnd)
        return betaResolution > 0.0f ? roundedIndex ((double) (beta - betaStart) / betaResolution, betaPoints - 1) : 0;

    // Beta does not wrap around, so plain distances decide which end is closer.
    return std::abs (betaStart - beta) <= std::abs (betaEnd - beta) ? 0 : betaPoints - 1;
}

// Expects angles that have been through normalise. A direction beyond the grid gets a record on
// its edge, and a closed reader gives 0.
int DAFFReaderMemory::nearestInDataView (float alpha, float beta) const noexcept
{
    if (! opened)
        return 0;

    const int a = nearestAlphaIndex (alpha);
    const int b = nearestBetaIndex (beta);
    // On a last ring at beta 180 alpha has no meaning, so that ring's first entry is used.
    const bool northPole = b == betaPoints - 1 && betaEnd == 180.0f;

    // Ring and alpha index are joined as getRecordCoords takes them apart: with betaStart 0, 72
    // alpha points, b = 2 and a = 0, the record is 1 * 72 + 1 + 0 = 73.
    int record;
    if (betaStart != 0.0f)
        record = b * alphaPoints + (northPole ? 0 : a);
    else if (b == 0)
        record = 0;
    else
        record = (b - 1) * alphaPoints + 1 + (northPole ? 0 : a);

    return juce::jlimit (0, numRecords - 1, record);
}

void DAFFReaderMemory::getNearestNeighbour (int view, float angle1, float angle2, int& recordIndex) const
{
    bool outOfBounds;
    getNearestNeighbour (view, angle1, angle2, recordIndex, outOfBounds);
}

void DAFFReaderMemory::getNearestNeighbour (int view, float angle1, float angle2, int& recordIndex, bool& outOfBounds) const
{
    float alpha, beta;
    toDataView (view, angle1, angle2, alpha, beta);
    recordIndex = nearestInDataView (alpha, beta);
    outOfBounds = false;
}

// Finds the grid lines below and above each angle and looks up the four corners, going round the
// cell: lower alpha with lower and upper beta, then upper alpha with upper and lower beta.
void DAFFReaderMemory::getCell (int view, float angle1, float angle2, DAFFQuad& cell) const
{
    float alpha, beta;
    toDataView (view, angle1, angle2, alpha, beta);

    // The exact comparison works because normalise has rounded beta. All corners then share the
    // record at beta 0.
    if (beta == 0.0f && coversFullSphere())
    {
        cell.iRecord1 = cell.iRecord2 = cell.iRecord3 = cell.iRecord4 = nearestInDataView (0.0f, 0.0f);
        return;
    }

    // With ranges from 0 and 5-degree steps, alpha 12 lies between 10 and 15. fmod by 0 would give
    // NaN, so a single alpha point uses the angle itself.
    const float alpha1 = alphaResolution > 0.0f ? alpha - std::fmod (alpha, alphaResolution) : alpha;
    const float alpha2 = alpha1 + alphaResolution;
    const float beta1 = betaResolution > 0.0f ? beta - std::fmod (beta, betaResolution) : beta;
    // The cap keeps normalise from folding an upper line beyond 180 over to other angles.
    const float beta2 = std::min (beta1 + betaResolution, 180.0f);

    // The upper alpha line can reach 360, which normalise wraps to 0. The angles are passed by
    // value, so the lines above stay unchanged for the other corners.
    auto corner = [this] (float a, float b)
    {
        normalise (a, b);
        return nearestInDataView (a, b);
    };

    cell.iRecord1 = corner (alpha1, beta1);
    cell.iRecord2 = corner (alpha1, beta2);
    cell.iRecord3 = corner (alpha2, beta2);
    cell.iRecord4 = corner (alpha2, beta1);
}

//==============================================================================
double DAFFReaderMemory::getSamplerate() const
{
    // Only these two content headers carry a sample rate.
    return contentType == DAFF::impulseResponse || contentType == DAFF::dftSpectrum ? (double) sampleRate : 0.0;
}

// A wrong content type is reported before a bad index. After a close contentType is 0, the same
// value as impulseResponse, so filter calls then fail with invalidIndex instead.
int DAFFReaderMemory::checkAccess (bool contentFits, int recordIndex, int channel) const noexcept
{
    if (! contentFits)
        return DAFF::modalError;

    return isValidIndex (recordIndex, channel) ? DAFF::noError : DAFF::invalidIndex;
}

// Integer taps are stored relative to full scale: a 16-bit value of 32767 with scale 0.5 and gain
// 1 comes out as 0.5.
float DAFFReaderMemory::tapFactor (float scale, float gain) const noexcept
{
    switch (quantisation)
    {
        case DAFF::int16: return gain * scale / 32767.0f;
        case DAFF::int24: return gain * scale / 8388607.0f;
        default:          return gain; // float taps are stored unscaled
    }
}

// On an error neither output is written. The length returned is the number of floats
// getEffectiveFilterCoeffs writes.
int DAFFReaderMemory::getEffectiveFilterBounds (int recordIndex, int channel, int& offset, int& length) const
{
    if (const int e = checkAccess (contentType == DAFF::impulseResponse, recordIndex, channel))
        return e;

    const auto d = getIrDescriptor (recordIndex, channel);
    offset = d.leadingZeros;
    length = d.effectiveLength;
    return DAFF::noError;
}

int DAFFReaderMemory::getEffectiveFilterCoeffs (int recordIndex, int channel, float* dest, float gain) const
{
    const int e = checkAccess (contentType == DAFF::impulseResponse, recordIndex, channel);
    // A null dest makes the call a mere check of content type and indices.
    if (e != DAFF::noError || dest == nullptr)
        return e;

    const auto d = getIrDescriptor (recordIndex, channel);
    const float factor = tapFactor (d.scale, gain);

    for (int i = 0; i < d.effectiveLength; ++i)
        dest[i] = readTap (d.dataOffset, i, factor);

    return DAFF::noError;
}

// Writes the full filter length, elementsPerRecord floats, zeros included.
int DAFFReaderMemory::getFilterCoeffs (int recordIndex, int channel, float* dest, float gain) const
{
    return getFilterCoeffsUpTo (recordIndex, channel, dest, elementsPerRecord, gain);
}

int DAFFReaderMemory::getFilterCoeffsUpTo (int recordIndex, int channel, float* dest, int maxCount, float gain) const
{
    const int e = checkAccess (contentType == DAFF::impulseResponse, recordIndex, channel);
    if (e != DAFF::noError || dest == nullptr)
        return e;

    // A negative maxCount writes nothing, and one beyond the filter length is cut to it.
    const int count = juce::jlimit (0, elementsPerRecord, maxCount);
    const auto d = getIrDescriptor (recordIndex, channel);
    const float factor = tapFactor (d.scale, gain);

    // With 10 leading zeros and 100 stored taps, samples 0 to 9 are 0, 10 to 109 come from the
    // data and the rest are 0. The sum fits an int because checkRecords limits it to
    // elementsPerRecord.
    const int tapsEnd = d.leadingZeros + d.effectiveLength;
    for (int i = 0; i < count; ++i)
        dest[i] = (i >= d.leadingZeros && i < tapsEnd) ? readTap (d.dataOffset, i - d.leadingZeros, factor) : 0.0f;

    return DAFF::noError;
}

// The first call decodes every tap of the set and is slow for large ones; later calls return the
// kept value.
float DAFFReaderMemory::getOverallPeak()
{
    if (overallPeakComputed || contentType != DAFF::impulseResponse)
        return overallPeak;

    float peak = 0.0f;
    for (int r = 0; r < numRecords; ++r)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto d = getIrDescriptor (r, ch);
            const float factor = tapFactor (d.scale, 1.0f);
            // With this argument order std::max keeps the old peak when a float tap is NaN.
            for (int i = 0; i < d.effectiveLength; ++i)
                peak = std::max (peak, std::abs (readTap (d.dataOffset, i, factor)));
        }
    }

    overallPeak = peak;
    // A result from a closed reader is not kept, since a successful open does not clear the flag
    // and would go on reporting 0.
    overallPeakComputed = opened;
    return overallPeak;
}

//==============================================================================
// Magnitude-phase spectra store one (magnitude, phase) pair per frequency.
int DAFFReaderMemory::readSpectrumValues (int recordIndex, int channel, float* dest, bool contentFits,
                                          int first, int step, int count) const
{
    const int e = checkAccess (contentFits, recordIndex, channel);
    // As with the filters, a null dest only runs the checks.
    if (e != DAFF::noError || dest == nullptr)
        return e;

    const auto offset = getSpectrumOffset (recordIndex, channel);
    // first and step count floats: first 1 and step 2 pick the second value of each pair, at bytes
    // 4, 12, 20 from the offset.
    for (int i = 0; i < count; ++i)
        dest[i] = readDataFloat (offset + ((size_t) first + (size_t) i * (size_t) step) * 4);

    return DAFF::noError;
}

int DAFFReaderMemory::readSpectrumValue (int recordIndex, int channel, int index, float& value, bool contentFits,
                                         int first, int step, int count) const
{
    // The position is tested here because checkAccess knows only records and channels. A wrong
    // content type still takes precedence in the error code.
    if (index < 0 || index >= count)
        return contentFits ? DAFF::invalidIndex : DAFF::modalError;

    return readSpectrumValues (recordIndex, channel, &value, contentFits, first + index * step, step, 1);
}

// Pairs are read with a step of 2 to skip the phases. dest needs one float per frequency.
int DAFFReaderMemory::getMagnitudes (int recordIndex, int channel, float* dest) const
{
    const bool pairs = contentType == DAFF::magnitudePhaseSpectrum;
    return readSpectrumValues (recordIndex, channel, dest, pairs || contentType == DAFF::magnitudeSpectrum,
                               0, pairs ? 2 : 1, getNumFrequencies());
}

int DAFFReaderMemory::getMagnitude (int recordIndex, int channel, int frequencyIndex, float& value) const
{
    const bool pairs = contentType == DAFF::magnitudePhaseSpectrum;
    return readSpectrumValue (recordIndex, channel, frequencyIndex, value, pairs || contentType == DAFF::magnitudeSpectrum,
                              0, pairs ? 2 : 1, getNumFrequencies());
}

// In pairs the phase is the second float, so reading starts at 1.
int DAFFReaderMemory::getPhases (int recordIndex, int channel, float* dest) const
{
    const bool pairs = contentType == DAFF::magnitudePhaseSpectrum;
    return readSpectrumValues (recordIndex, channel, dest, pairs || contentType == DAFF::phaseSpectrum,
                               pairs ? 1 : 0, pairs ? 2 : 1, getNumFrequencies());
}

int DAFFReaderMemory::getPhase (int recordIndex, int channel, int frequencyIndex, float& value) const
{
    return readSpectrumValue (recordIndex, channel, frequencyIndex, value, contentType == DAFF::magnitudePhaseSpectrum,
                              1, 2, getNumFrequencies());
}

// Copies the stored pairs unchanged, so dest needs two floats per frequency.
int DAFFReaderMemory::getCoefficientsRI (int recordIndex, int channel, float* dest) const
{
    return readSpectrumValues (recordIndex, channel, dest, contentType == DAFF::magnitudePhaseSpectrum,
                               0, 1, 2 * getNumFrequencies());
}

int DAFFReaderMemory::getCoefficientsMP (int recordIndex, int channel, float* dest) const
{
    const int e = getCoefficientsRI (recordIndex, channel, dest);
    // The null test is needed again, as the call above reports success for a null dest.
    if (e != DAFF::noError || dest == nullptr)
        return e;

    for (int i = 0; i < getNumFrequencies(); ++i)
    {
        // Both values are copied first because the pair is overwritten in place. The pair 3, 4
        // becomes magnitude 5 and phase atan(4 / 3), about 0.927.
        const float x = dest[2 * i], y = dest[2 * i + 1];

        // atan(y/x) tends to +-pi/2 as x goes to 0; 0/0 is taken as 0 instead of NaN.
        float phase = x != 0.0f ? std::atan (y / x) : (y > 0.0f ? pi / 2 : (y < 0.0f ? -pi / 2 : 0.0f));
        if (x <= 0.0f)
            phase += pi;

        dest[2 * i] = std::sqrt (x * x + y * y);
        dest[2 * i + 1] = phase;
    }
    return DAFF::noError;
}

//==============================================================================
double DAFFReaderMemory::getFrequencyBandwidth() const
{
    // Spacing of the DFT lines in Hz: 44100 Hz and a size of 256 give about 172.27. The size is 0
    // for other content types.
    return transformSize > 0 ? (double) sampleRate / transformSize : 0.0;
}

int DAFFReaderMemory::getDFTCoeff (int recordIndex, int channel, int index, float& real, float& imag) const
{
    float pair[2];
    // This call makes all the checks, including the coefficient index; the value it reads is read
    // again below.
    if (const int e = readSpectrumValue (recordIndex, channel, index, pair[0], contentType == DAFF::dftSpectrum,
                                         0, 2, numDftCoefficients))
        return e;

    // Cannot fail after the checks above. Twice the index fits an int because the coefficient
    // count is limited to half of its range.
    readSpectrumValues (recordIndex, channel, pair, true, 2 * index, 1, 2);
    real = pair[0];
    imag = pair[1];
    return DAFF::noError;
}

int DAFFReaderMemory::getDFTCoeffs (int recordIndex, int channel, float* dest) const
{
    return getDFTCoeffsUpTo (recordIndex, channel, dest, 2 * numDftCoefficients);
}

int DAFFReaderMemory::getDFTCoeffsUpTo (int recordIndex, int channel, float* dest, int maxCount) const
{
    // maxCount counts floats, not coefficients, so 5 gives two complete pairs and one real part.
    return readSpectrumValues (recordIndex, channel, dest, contentType == DAFF::dftSpectrum,
                               0, 1, juce::jlimit (0, 2 * numDftCoefficients, maxCount));
}

//==============================================================================
std::string DAFFReaderMemory::toString() const
{
    // Both tables are indexed by the enum values, so their order must follow ContentType and
    // Quantisation.
    static const char* contentNames[] { "Impulse response", "Magnitude spectrum", "Phase spectrum",
                                        "Magnitude-phase spectrum", "Discrete Fourier-spectrum" };
    static const char* quantisationNames[] { "16-bit signed integer", "24-bit signed integer", "32-bit float point" };

    auto range = [] (float start, float end)
    {
        return "[" + formatTrimmed (start, 3) + degreeSign + ", " + formatTrimmed (end, 3) + degreeSign + "]";
    };

    // The orientation currently set, which may differ from the default in the file.
    const auto orientation = transform.getOrientation();
    std::string s;
    s += "File format version: " + formatTrimmed (DAFF::formatVersion / 1000.0, 3) + "\n";
    s += std::string ("Content type:        ")
         + (contentType >= 0 && contentType <= 4 ? contentNames[contentType] : "Invalid") + "\n";
    s += std::string ("Quantization:        ")
         + (quantisation >= 0 && quantisation <= 2 ? quantisationNames[quantisation] : "Invalid") + "\n";
    s += "Number of channels:  " + std::to_string (numChannels) + "\n";
    s += "Number of records:   " + std::to_string (numRecords) + "\n";
    s += "Alpha points:        " + std::to_string (alphaPoints) + "\n";
    s += "Alpha range:         " + range (alphaStart, alphaEnd) + "\n";
    s += "Beta points:         " + std::to_string (betaPoints) + "\n";
    s += "Beta range:          " + range (betaStart, betaEnd) + "\n";
    s += std::string ("Full sphere:         ") + (coversFullSphere() ? "yes" : "no") + "\n";
    s += "Orientation:         ( Y" + formatTrimmed (orientation.yaw, 3) + degreeSign + ", P"
         + formatTrimmed (orientation.pitch, 3) + degreeSign + ", R" + formatTrimmed (orientation.roll, 3) + degreeSign + " )\n";

    if (contentType == DAFF::impulseResponse)
    {
        s += "Samplerate:          " + formatTrimmed (sampleRate, 1) + " Hz\n";
        s += "Filter length:       " + std::to_string (elementsPerRecord) + "\n";
    }
    else if (contentType == DAFF::dftSpectrum)
    {
        // The stream's default format keeps six significant digits and adds no decimals to 44100,
        // unlike the fixed format used for filters.
        std::ostringstream rate;
        rate << sampleRate;
        s += "Transform size: " + std::to_string (transformSize) + "\n";
        s += std::string ("Symmetric: ") + (isSymmetric() ? "yes" : "no") + "\n";
        s += "Samplerate: " + rate.str() + "\n";
    }
    else
    {
        std::string list;
        for (size_t i = 0; i < frequencies.size(); ++i)
            list += (i > 0 ? ", " : "") + formatTrimmed (frequencies[i], 3);

        s += "Number of frequencies: " + std::to_string (frequencies.size()) + "\n";
        s += "Frequency support:     " + list + " Hz\n";
    }
    return s;
}
