/*
 * Serialises a data set into bytes in two stages: the fields and samples first go into four
 * separate blocks, then a header and a table with each block's position are put in front of them.
 * Values are split by shifts, so the result does not depend on the host's byte order. Counts such
 * as numChannels and elementsPerRecord are written as given, so the caller must keep them in step
 * with the records.
 */
#include "DAFFWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
    void appendInt32 (std::vector<uint8_t>& b, int32_t v)
    {
        const auto u = (uint32_t) v;
        for (int i = 0; i < 4; ++i)
            b.push_back ((uint8_t) (u >> (8 * i)));
    }

    void appendUInt64 (std::vector<uint8_t>& b, uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            b.push_back ((uint8_t) (v >> (8 * i)));
    }

    void appendFloat (std::vector<uint8_t>& b, float f)
    {
        uint32_t u;
        std::memcpy (&u, &f, sizeof (u));
        appendInt32 (b, (int32_t) u);
    }

    // Values beyond full scale saturate instead of wrapping round. With 32767, an input of 0.5
    // gives 16384, 1.0 gives 32767 and -2.0 stops at -32768.
    int32_t quantise (float v, double fullScale)
    {
        const double q = std::round ((double) v * fullScale);
        return (int32_t) std::clamp (q, -fullScale - 1.0, fullScale);
    }

    void appendSample (std::vector<uint8_t>& b, int quantisation, float v)
    {
        if (quantisation == 0)
        {
            const auto q = (uint16_t) (int16_t) quantise (v, 32767.0);
            b.push_back ((uint8_t) q);
            b.push_back ((uint8_t) (q >> 8));
        }
        else if (quantisation == 1)
        {
            // The clamp keeps the value within 24 bits, so the dropped top byte holds only copies
            // of the sign bit.
            const auto q = (uint32_t) quantise (v, 8388607.0);
            for (int i = 0; i < 3; ++i)
                b.push_back ((uint8_t) (q >> (8 * i)));
        }
        else
        {
            appendFloat (b, v);
        }
    }
}

namespace DAFFWriter
{
    std::vector<Block> makeBlocks (const DataSet& ds)
    {
        Block main { 1, {} }, content { 2, {} }, descriptors { 3, {} }, data { 4, {} };

        auto& m = main.bytes;
        // The fields carry no tags and are known by position alone, so their order and widths must
        // stay as they are; the block comes to 60 bytes.
        for (auto v : { ds.contentType, ds.quantisation, ds.numChannels, (int32_t) ds.records.size(), ds.elementsPerRecord, 0, ds.alphaPoints })
            appendInt32 (m, v);
        appendFloat (m, ds.alphaStart);
        appendFloat (m, ds.alphaEnd);
        appendInt32 (m, ds.betaPoints);
        appendFloat (m, ds.betaStart);
        appendFloat (m, ds.betaEnd);
        appendFloat (m, ds.yaw);
        appendFloat (m, ds.pitch);
        appendFloat (m, ds.roll);

        auto& c = content.bytes;
        switch (ds.contentType)
        {
            case 0:
                appendFloat (c, ds.sampleRate);
                appendInt32 (c, ds.minEffectiveOffset);
                appendInt32 (c, ds.maxEffectiveLength);
                break;
            case 2:
                appendInt32 (c, (int32_t) ds.frequencies.size());
                // This filler puts the frequencies at byte 8, where the magnitude layouts below
                // also have them.
                appendInt32 (c, 0);
                for (auto f : ds.frequencies)
                    appendFloat (c, f);
                break;
            case 4:
                appendInt32 (c, ds.numDftCoefficients);
                appendInt32 (c, ds.transformSize);
                appendFloat (c, ds.sampleRate);
                appendFloat (c, ds.overallMagnitudeMaximum);
                break;
            default:
                appendFloat (c, ds.overallMagnitudeMaximum);
                appendInt32 (c, (int32_t) ds.frequencies.size());
                for (auto f : ds.frequencies)
                    appendFloat (c, f);
                break;
        }

        for (size_t r = 0; r < ds.records.size(); ++r)
        {
            for (const auto& ch : ds.records[r])
            {
                // Taken before the samples are appended, and counted from the start of the data
                // block, not of the file. If the first channel has three int16 taps, the second
                // gets offset 6.
                const auto offset = (uint64_t) data.bytes.size();
                if (ds.contentType == 0)
                {
                    appendInt32 (descriptors.bytes, ch.leadingZeros);
                    // The length is the number of stored taps, which can differ per channel; the
                    // leading zeros are only counted, not stored.
                    appendInt32 (descriptors.bytes, (int32_t) ch.values.size());
                    appendFloat (descriptors.bytes, ch.scale);
                    for (auto v : ch.values)
                        appendSample (data.bytes, ds.quantisation, v);
                }
                else
                {
                    for (auto v : ch.values)
                        appendFloat (data.bytes, v);
                }
                appendUInt64 (descriptors.bytes, offset);
            }
            // Closes each record after its channel entries. A two-channel impulse response record
            // thus takes 2 * 20 + 4 = 44 bytes, a two-channel spectrum record 2 * 8 + 4 = 20.
            appendInt32 (descriptors.bytes, r < ds.metadataIndex.size() ? ds.metadataIndex[r] : -1);
        }

        return { main, content, descriptors, data };
    }

    std::vector<uint8_t> assemble (const std::vector<Block>& blocks, int32_t version, const char* signature)
    {
        std::vector<uint8_t> out;
        out.push_back ((uint8_t) signature[0]);
        out.push_back ((uint8_t) signature[1]);
        appendInt32 (out, version);
        appendInt32 (out, (int32_t) blocks.size());

        // The header takes 10 bytes (signature 2, version 4, count 4) and each table entry 20 (id
        // 4, offset 8, size 8). With four blocks the first starts at 90, and after a 60-byte block
        // the next starts at 150.
        uint64_t offset = 10 + 20 * (uint64_t) blocks.size();
        for (const auto& b : blocks)
        {
            appendInt32 (out, b.id);
            appendUInt64 (out, offset);
            appendUInt64 (out, (uint64_t) b.bytes.size());
            offset += b.bytes.size();
        }

        // Must run in the same order as the table loop and without padding, or the offsets no
        // longer match.
        for (const auto& b : blocks)
            out.insert (out.end(), b.bytes.begin(), b.bytes.end());

        return out;
    }

    std::vector<uint8_t> write (const DataSet& dataSet)
    {
        return assemble (makeBlocks (dataSet));
    }

    bool writeFile (const std::vector<uint8_t>& bytes, const std::string& path)
    {
        std::FILE* f = std::fopen (path.c_str(), "wb");
        if (f == nullptr)
            return false;

        const bool written = std::fwrite (bytes.data(), 1, bytes.size(), f) == bytes.size();
        // fclose comes first so that the file is closed even after a short write; it also flushes
        // buffered bytes, so its failure counts too. A failed write can leave a partial file
        // behind.
        return std::fclose (f) == 0 && written;
    }

    // Overwrites in place and does not grow the buffer; at() throws when a byte lies past the end.
    // In assembled output, position 2 is the version.
    void putInt32 (std::vector<uint8_t>& bytes, size_t position, int32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes.at (position + (size_t) i) = (uint8_t) ((uint32_t) value >> (8 * i));
    }

    void putUInt64 (std::vector<uint8_t>& bytes, size_t position, uint64_t value)
    {
        for (int i = 0; i < 8; ++i)
            bytes.at (position + (size_t) i) = (uint8_t) (value >> (8 * i));
    }

    void putFloat (std::vector<uint8_t>& bytes, size_t position, float value)
    {
        uint32_t u;
        std::memcpy (&u, &value, sizeof (u));
        putInt32 (bytes, position, (int32_t) u);
    }
}
