/*
 * Builds DAFF data sets in memory, opens them with DAFFReaderMemory and checks the return codes,
 * the values read back and the mapping from directions to records. Faults are made in two ways: by
 * overwriting bytes at known offsets of a finished file, or by changing the data set or its list
 * of blocks before DAFFWriter assembles it. The offsets used here therefore depend on the layout
 * the writer produces and have to change with it. The numbers expected throughout rest on the
 * default test set of 12 records, 2 channels and 8 taps.
 */
#include "DAFFTestData.h"
#include "TestHelpers.h"
#include "engine/DAFFReaderMemory.h"

#include <cmath>

class DAFFReaderMemoryTests : public juce::UnitTest
{
public:
    DAFFReaderMemoryTests() : juce::UnitTest ("DAFFReaderMemory", "engine") {}

    using Bytes = std::vector<uint8_t>;

    // The stream refers to the bytes without copying them and is gone when this returns. Tests
    // that read taps afterwards thus also show that the reader keeps its own data.
    static int openBytes (DAFFReaderMemory& reader, const Bytes& bytes)
    {
        juce::MemoryInputStream stream (bytes.data(), bytes.size(), false);
        return reader.openStream (&stream);
    }

    // For cases where the code alone matters: the reader is thrown away, so each call starts from
    // a closed one.
    static int openBytes (const Bytes& bytes)
    {
        DAFFReaderMemory reader;
        const int result = openBytes (reader, bytes);
        return result;
    }

    // The list is taken by value, so a caller can go on changing its own blocks after assembling a
    // file from them.
    static Bytes withBlocks (std::vector<DAFFWriter::Block> blocks) { return DAFFWriter::assemble (blocks); }

    // Position of field n (a 4-byte field) of the main header in a file written by our writer.
    static size_t mainHeaderField (const Bytes& bytes, int field)
    {
        // The block count is a 4-byte number at offset 6. Its low byte is enough for the few
        // blocks written here.
        const auto blocks = (size_t) bytes[6];
        for (size_t i = 0; i < blocks; ++i)
        {
            // The block table starts after the 10-byte file header. Each entry takes 20 bytes: the
            // id in 4, the block's offset in 8 and its size in 8.
            const size_t entry = 10 + 20 * i;
            // Id 1 is the main header. Only the two low bytes of its offset are read, so it must
            // start below 65536. Field 12, for example, lies 48 bytes after that start.
            if (bytes[entry] == 1)
                return (size_t) bytes[entry + 4] + (size_t) bytes[entry + 5] * 256 + 4 * (size_t) field;
        }
        // Reached when the table has no entry with id 1.
        return 0;
    }

    // Finds the start of a block by its id and reads all eight bytes of the offset, unlike
    // mainHeaderField. Gives 0 when the id is not in the table.
    static size_t blockOffset (const Bytes& bytes, int id)
    {
        for (size_t i = 0; i < (size_t) bytes[6]; ++i)
        {
            const size_t entry = 10 + 20 * i;
            if (bytes[entry] == id)
            {
                uint64_t offset = 0;
                // The bytes are little-endian, so the loop runs from the highest down. An offset
                // stored as 90, 1 and six zeros becomes 1 * 256 + 90 = 346.
                for (int b = 7; b >= 0; --b)
                    offset = offset * 256 + bytes[entry + 4 + (size_t) b];
                return (size_t) offset;
            }
        }
        return 0;
    }

    void runTest() override
    {
        // The sound file the fault tests start from. They copy it before changing bytes, so one
        // case cannot spoil the next.
        const auto valid = DAFFWriter::write (DAFFTestData::makeImpulseResponses());

        beginTest ("a valid data set opens and reports its layout");
        {
            DAFFReaderMemory reader;
            expect (! reader.isFileOpened());
            expectEquals (openBytes (reader, valid), 0);
            expect (reader.isFileOpened());
            // Data opened from a stream has no path, so the name stays empty.
            expectEquals (reader.getFilename(), juce::String());
            expectEquals (reader.getFileFormatVersion(), 105);
            expectEquals (reader.getContentType(), 0);
            expectEquals (reader.getQuantization(), 0);
            expectEquals (reader.getNumberOfChannels(), 2);
            expectEquals (reader.getNumberOfRecords(), 12);
            expectEquals (reader.getFilterLength(), 8);
            expectEquals (reader.getSamplerate(), 48000.0);
            expectEquals (reader.getAlphaPoints(), 4);
            expectEquals (reader.getAlphaSpan(), 270.0f);
            // The range does not close into a circle, so 4 points leave 3 steps: 270 / 3 = 90. In
            // beta, 3 points from 10 to 180 leave 2 steps: 170 / 2 = 85.
            expectEquals (reader.getAlphaResolution(), 90.0f);
            expectEquals (reader.getBetaResolution(), 85.0f);
            expectEquals (reader.getBetaSpan(), 170.0f);
            expect (! reader.coversFullAlphaRange() && ! reader.coversFullBetaRange() && ! reader.coversFullSphere());
            expect (reader.getContent() == static_cast<DAFFContent*> (&reader));
            expect (dynamic_cast<DAFFContentIR*> (reader.getContent()) != nullptr);
            expect (reader.getMetadata()->isEmpty());
            expect (reader.getRecordMetadata (3)->isEmpty());
            expect (reader.getChannelLabel (0).isEmpty());

            reader.closeFile();
            expect (! reader.isFileOpened());
            // Closing drops the layout as well, so the record count goes back to 0 and the same
            // reader can open again.
            expectEquals (reader.getNumberOfRecords(), 0);
            expectEquals (openBytes (reader, valid), 0, "reopens after closing");
        }

        beginTest ("header faults give their codes");
        {
            auto bytes = valid;
            // The header holds the two signature bytes, then the version at offset 2 and the block
            // count at offset 6, each in 4 bytes.
            bytes[0] = 'W';
            bytes[1] = 'F';
            expectEquals (openBytes (bytes), 10002, "signature WF");

            bytes = valid;
            DAFFWriter::putInt32 (bytes, 2, 104);
            expectEquals (openBytes (bytes), 10003, "version 104");

            bytes = valid;
            DAFFWriter::putInt32 (bytes, 6, 0);
            expectEquals (openBytes (bytes), 10002, "no blocks");

            bytes = valid;
            // The table size has to be worked out in more than 32 bits. This count times 20 wraps
            // to -20 in a signed 32-bit number, which would seem to fit in a file of any length.
            DAFFWriter::putInt32 (bytes, 6, 0x7fffffff);
            expectEquals (openBytes (bytes), 10002, "a block table longer than the data");

            // Nine bytes are one fewer than the file header needs.
            expectEquals (openBytes (Bytes (valid.begin(), valid.begin() + 9)), 10002, "short file header");
            expectEquals (openBytes (Bytes (valid.begin(), valid.end() - 1)), 10002, "data block cut short");

            bytes = valid;
            // Four entries end the table at 10 + 4 * 20 = 90, so 89 is the last offset that still
            // overlaps it. Adding 4 to the entry's start reaches its offset, adding 12 its size.
            DAFFWriter::putUInt64 (bytes, 10 + 4, 89);
            expectEquals (openBytes (bytes), 10002, "block offset inside the block table");

            bytes = valid;
            DAFFWriter::putUInt64 (bytes, 10 + 12, 0);
            expectEquals (openBytes (bytes), 10002, "block of size 0");

            bytes = valid;
            DAFFWriter::putUInt64 (bytes, 10 + 20 * 3 + 12, 0xffffffffffffull);
            expectEquals (openBytes (bytes), 10002, "huge data block size");

            bytes = valid;
            // The offset is 16 below the 64-bit limit. Added to the 384 bytes of the data block it
            // wraps to 368, which looks like a place inside the file, so a check on the plain sum
            // would miss it.
            DAFFWriter::putUInt64 (bytes, 10 + 20 * 3 + 4, 0xfffffffffffffff0ull);
            expectEquals (openBytes (bytes), 10002, "data block offset beyond the end");

            DAFFReaderMemory reader;
            // A missing stream gives the same code as a missing file, and neither leaves the
            // reader open.
            expectEquals (reader.openStream (nullptr), 10004, "no stream");
            expectEquals (reader.openFile ("/nonexistent/folder/set.daff"), 10004, "missing file");
            expect (! reader.isFileOpened());
        }

        beginTest ("blocks 1 to 4 exactly once, block 5 at most once, other ids ignored");
        {
            const auto blocks = DAFFWriter::makeBlocks (DAFFTestData::makeImpulseResponses());
            for (int id = 1; id <= 4; ++id)
            {
                auto twice = blocks;
                // The blocks come in the order of their ids, so id n is at index n - 1.
                twice.push_back (blocks[(size_t) id - 1]);
                expectEquals (openBytes (withBlocks (twice)), 10002, "block " + juce::String (id) + " twice");

                auto missing = blocks;
                missing.erase (missing.begin() + id - 1);
                expectEquals (openBytes (withBlocks (missing)), 10002, "block " + juce::String (id) + " missing");
            }

            auto withMetadata = blocks;
            // The four bytes are arbitrary. The set still opens, and the record metadata stays
            // empty.
            withMetadata.push_back ({ 5, { 1, 2, 3, 4 } });
            withMetadata.push_back ({ 17, { 9 } });
            DAFFReaderMemory reader;
            expectEquals (openBytes (reader, withBlocks (withMetadata)), 0, "one metadata block and an unknown block");
            expect (reader.getRecordMetadata (0)->isEmpty());

            // Added to the list that has just opened without error, so the second block 5 is the
            // only new fault.
            withMetadata.push_back ({ 5, { 1 } });
            expectEquals (openBytes (withBlocks (withMetadata)), 10002, "two metadata blocks");

            auto reordered = blocks;
            // Puts the data block first and the main header last. The reader has to find blocks by
            // id and may not rely on their place in the table.
            std::swap (reordered[0], reordered[3]);
            expectEquals (openBytes (withBlocks (reordered)), 0, "blocks in any order");
        }

        beginTest ("main header values out of range are corruption");
        {
            struct Case
            {
                // The index of a 4-byte field in the main header, as mainHeaderField takes it.
                int field;
                bool isFloat;
                // Integer fields are kept as float too and cast when written, which is exact for
                // the small numbers used here.
                float value;
                const char* what;
            };

            // Alpha start has to lie below 360, so 360 itself is refused. Beta may not run
            // backwards: 5 is a valid angle, but it lies below the start of 10. Alpha may, as the
            // span test below shows. NaN needs a check of its own, because each ordered comparison
            // with it is false and a test such as "below 0 or above 360" would let it through.
            const Case cases[] {
                { 0, false, 5, "content type 5" }, { 0, false, -1, "content type -1" },
                { 1, false, 3, "quantisation 3" }, { 2, false, 0, "no channels" },
                { 3, false, 0, "no records" }, { 4, false, 0, "no elements" },
                { 6, false, 0, "no alpha points" }, { 7, true, 360, "alpha start 360" },
                { 7, true, -1, "alpha start -1" }, { 8, true, 360.5f, "alpha end 360.5" },
                { 9, false, 0, "no beta points" }, { 10, true, 181, "beta start 181" },
                { 11, true, 5, "beta end below beta start" }, { 11, true, 181, "beta end 181" },
                { 7, true, std::nanf (""), "alpha start NaN" }, { 12, true, std::nanf (""), "yaw NaN" },
                { 13, true, INFINITY, "pitch infinite" },
            };

            for (const auto& c : cases)
            {
                // A fresh copy for each case, so that one field is wrong at a time.
                auto bytes = valid;
                const auto pos = mainHeaderField (bytes, c.field);
                if (c.isFloat)
                    DAFFWriter::putFloat (bytes, pos, c.value);
                else
                    DAFFWriter::putInt32 (bytes, pos, (int32_t) c.value);
                expectEquals (openBytes (bytes), 10002, c.what);
            }

            auto bytes = valid;
            // The counterpart to the NaN and infinity cases: yaw has to be finite, but it may
            // differ from zero.
            DAFFWriter::putFloat (bytes, mainHeaderField (bytes, 12), 45.0f);
            expectEquals (openBytes (bytes), 0, "any finite orientation");
        }

        beginTest ("content headers are checked by content type");
        {
            auto ir = DAFFTestData::makeImpulseResponses();
            // Each value is put right before the next one is spoilt, so the code returned belongs
            // to a single fault. The filter has 8 taps, which makes 9 the first length too long.
            ir.maxEffectiveLength = 9;
            expectEquals (openBytes (DAFFWriter::write (ir)), 10002, "maximum effective length beyond the filter");
            ir.maxEffectiveLength = 8;
            ir.minEffectiveOffset = -1;
            expectEquals (openBytes (DAFFWriter::write (ir)), 10002, "negative minimum offset");
            ir.minEffectiveOffset = 0;
            ir.sampleRate = -1.0f;
            expectEquals (openBytes (DAFFWriter::write (ir)), 10002, "negative sample rate");

            for (int type : { 1, 2, 3 })
            {
                auto spectra = DAFFTestData::makeSpectra (type);
                expectEquals (openBytes (DAFFWriter::write (spectra)), 0, "spectra " + juce::String (type));
                // The same set has just opened with its frequencies, so the empty list is what
                // causes the refusal.
                spectra.frequencies.clear();
                expectEquals (openBytes (DAFFWriter::write (spectra)), 10002, "no frequencies " + juce::String (type));
            }

            auto blocks = DAFFWriter::makeBlocks (DAFFTestData::makeSpectra (1));
            // Index 1 is block 2, the content header, with the frequency count at byte 4. It now
            // claims 1000 frequencies, or 4000 bytes of floats, where 3 are stored.
            DAFFWriter::putInt32 (blocks[1].bytes, 4, 1000);
            expectEquals (openBytes (withBlocks (blocks)), 10002, "more frequencies than the header holds");

            blocks = DAFFWriter::makeBlocks (DAFFTestData::makeImpulseResponses());
            blocks[1].bytes.resize (8);
            expectEquals (openBytes (withBlocks (blocks)), 10002, "short impulse-response header");

            // A transform of 1024 may be stored in full, or as its symmetric half with 1024 / 2 +
            // 1 = 513 coefficients. The other counts fit neither form, and 512 and 511 lie just
            // beside the half.
            const std::pair<int, int> dft[] { { 512, 10002 }, { 513, 0 }, { 1024, 0 }, { 511, 10002 } };
            for (const auto& [coefficients, code] : dft)
            {
                DAFFReaderMemory reader;
                const auto bytes = DAFFWriter::write (DAFFTestData::makeSpectra (4, coefficients, 1024));
                expectEquals (openBytes (reader, bytes), code, juce::String (coefficients) + " coefficients of 1024");
                if (code == 0)
                {
                    expect (reader.isSymmetric() == (coefficients == 513));
                    expectEquals (reader.getTransformSize(), 1024);
                    // The bandwidth is the sample rate over the transform size, not over the
                    // stored coefficients: 48000 / 1024 = 46.875 Hz in both forms.
                    expectEquals (reader.getFrequencyBandwidth(), 48000.0 / 1024);
                }
            }
            expectEquals (openBytes (DAFFWriter::write (DAFFTestData::makeSpectra (4, 0, 0))), 10002, "no coefficients");

            blocks = DAFFWriter::makeBlocks (DAFFTestData::makeSpectra (4));
            // Both fields get the same number, so the count agrees with the transform size as in
            // the full form. Two floats for each coefficient make 2155905152, more than a signed
            // 32-bit number holds, so the size must be worked out in a wider type.
            DAFFWriter::putInt32 (blocks[1].bytes, 0, 1077952576);
            DAFFWriter::putInt32 (blocks[1].bytes, 4, 1077952576);
            expectEquals (openBytes (withBlocks (blocks)), 10002, "more coefficients than two floats each can count");
        }

        beginTest ("every record descriptor is checked against the filter and the data block");
        {
            const auto ds = DAFFTestData::makeImpulseResponses();
            const auto base = DAFFWriter::write (ds);
            const auto descriptors = blockOffset (base, 3);
            // A record takes 44 bytes: two channel entries of 20 and four more. An entry has the
            // leading zeros at 0, the effective length at 4 and the data offset at 12. The last
            // entry is used so that a check which stops early is noticed.
            const size_t lastDescriptor = descriptors + 11 * 44 + 20; // record 11, channel 1

            auto bytes = base;
            // One leading zero and 8 effective taps make 9, one more than the filter length.
            DAFFWriter::putInt32 (bytes, lastDescriptor, 1);
            expectEquals (openBytes (bytes), 10002, "leading zeros push the taps beyond the filter length");

            bytes = base;
            DAFFWriter::putInt32 (bytes, lastDescriptor + 4, 9);
            expectEquals (openBytes (bytes), 10002, "effective length beyond the filter length");

            bytes = base;
            DAFFWriter::putInt32 (bytes, lastDescriptor + 4, -1);
            expectEquals (openBytes (bytes), 10002, "negative effective length");

            bytes = base;
            // The sum alone would pass here, as -2 + 8 = 6 is below the filter length, so the sign
            // has to be checked separately.
            DAFFWriter::putInt32 (bytes, lastDescriptor, -2);
            expectEquals (openBytes (bytes), 10002, "negative leading zeros");

            // 12 records of 2 channels with 8 taps of 2 bytes: 384 bytes.
            const auto dataSize = (uint64_t) 12 * 2 * 8 * 2;
            bytes = base;
            // The 8 taps take 16 bytes. From 369 they would end at 385, one byte past the block;
            // from 368, as in the next case, they end exactly at 384.
            DAFFWriter::putUInt64 (bytes, lastDescriptor + 12, dataSize - 15);
            expectEquals (openBytes (bytes), 10002, "taps run past the data block");
            DAFFWriter::putUInt64 (bytes, lastDescriptor + 12, dataSize - 16);
            expectEquals (openBytes (bytes), 0, "taps end exactly at the data block's end");
            // The offset is 2 below the 64-bit limit, so adding the 16 bytes wraps to 14. The
            // check has to hold without trusting that sum.
            DAFFWriter::putUInt64 (bytes, lastDescriptor + 12, 0xfffffffffffffffeull);
            expectEquals (openBytes (bytes), 10002, "offset that overflows");

            auto blocks = DAFFWriter::makeBlocks (ds);
            // Twelve records of 44 bytes need 528, and four bytes are now missing.
            blocks[2].bytes.resize (blocks[2].bytes.size() - 4);
            expectEquals (openBytes (withBlocks (blocks)), 10002, "descriptor block too short for the records");

            auto spectra = DAFFWriter::write (DAFFTestData::makeSpectra (3));
            // Spectrum descriptors are shorter: 20 bytes for a record, with the 8-byte data offset
            // of channel 1 at byte 8.
            const size_t spectrumDescriptor = blockOffset (spectra, 3) + 11 * 20 + 8;
            // The block holds 12 * 2 * 6 * 4 = 576 bytes and one spectrum takes 24. Starting at
            // 556 it would end at 580.
            DAFFWriter::putUInt64 (spectra, spectrumDescriptor, 12 * 2 * 6 * 4 - 20);
            expectEquals (openBytes (spectra), 10002, "spectrum past the data block");

            auto fewer = ds;
            // Leaves 11 records for a grid of 4 by 3 points.
            fewer.records.pop_back();
            expectEquals (openBytes (DAFFWriter::write (fewer)), 10002, "fewer records than the grid");
        }

        beginTest ("opening an open reader gives 10001 and keeps the first data set");
        {
            DAFFReaderMemory reader;
            expectEquals (openBytes (reader, valid), 0);
            expectEquals (openBytes (reader, DAFFWriter::write (DAFFTestData::makeSpectra (1))), 10001);
            expectEquals (reader.getContentType(), 0);
            expectEquals (reader.getNumberOfRecords(), 12);
            // The path does not exist, yet the code is 10001 and not 10004: whether the reader is
            // already open is decided before the file is looked for.
            expectEquals (reader.openFile ("/nonexistent.daff"), 10001);
        }

        beginTest ("opening from a file keeps the path; the file is not needed afterwards");
        {
            ScopedTempFolder folder;
            const auto file = folder.get().getChildFile ("set.daff");
            expect (DAFFTestData::writeTo (file, valid));

            DAFFReaderMemory reader;
            expectEquals (reader.openFile (file.getFullPathName()), 0);
            expectEquals (reader.getFilename(), file.getFullPathName());
            // Deleting the file while the reader is open shows that the taps read next come from
            // memory.
            expect (file.deleteFile());

            float taps[8];
            expectEquals (reader.getFilterCoeffs (5, 1, taps), 0);
            // The default test set stores its taps with a scale of 0.5, which the reader applies.
            expectWithinAbsoluteError (taps[2], DAFFTestData::tapValue (5, 1, 2) * 0.5f, 0.0001f);

            expectEquals (reader.openFile (folder.get().getFullPathName()), 10001);
            // The same folder path gives 10001 before this call and 10004 after it, because an
            // open reader refuses whatever path it is given.
            reader.closeFile();
            expectEquals (reader.getFilename(), juce::String());
            expectEquals (reader.openFile (folder.get().getFullPathName()), 10004, "a folder is no file");
        }

        beginTest ("taps of every quantisation, with leading zeros, gain and scale");
        {
            for (int quantisation : { 0, 1, 2 })
            {
                DAFFReaderMemory reader;
                // Three leading zeros in a filter of 8 leave 5 effective taps, the split that the
                // checks below count on.
                expectEquals (openBytes (reader, DAFFWriter::write (DAFFTestData::makeImpulseResponses (quantisation, 8, 2, 3, 0.5f))), 0);

                const float scale = quantisation == 2 ? 1.0f : 0.5f; // float taps ignore the scale
                // One step of a 16-bit sample is about 0.00003, so the rounding stays well inside
                // 0.0001. The other formats are held to a tighter limit.
                const float tolerance = quantisation == 0 ? 0.0001f : 0.000001f;
                const auto what = "quantisation " + juce::String (quantisation);

                // One element more than the filter has. The ninth keeps its 7 unless the reader
                // writes too far.
                float taps[9];
                std::fill (taps, taps + 9, 7.0f);
                expectEquals (reader.getFilterCoeffs (7, 1, taps, 2.0f), 0);
                for (int i = 0; i < 3; ++i)
                    expectEquals (taps[i], 0.0f, what + ": leading zero");
                // The stored values start after the zeros, so tap 3 is value 0. The gain of 2
                // cancels the scale of 0.5 for the integer formats and doubles the float taps.
                for (int i = 3; i < 8; ++i)
                    expectWithinAbsoluteError (taps[i], DAFFTestData::tapValue (7, 1, i - 3) * scale * 2.0f, tolerance, what);
                expectEquals (taps[8], 7.0f, what + ": nothing past the filter length");

                int offset = -1, length = -1;
                expectEquals (reader.getEffectiveFilterBounds (7, 1, offset, length), 0);
                expectEquals (offset, 3);
                expectEquals (length, 5);

                std::fill (taps, taps + 9, 7.0f);
                // The effective form leaves out the leading zeros: value 0 lands at index 0, five
                // taps are written and index 5 is untouched. No gain is passed, so the scale alone
                // applies.
                expectEquals (reader.getEffectiveFilterCoeffs (7, 1, taps), 0);
                expectWithinAbsoluteError (taps[0], DAFFTestData::tapValue (7, 1, 0) * scale, tolerance, what);
                expectEquals (taps[5], 7.0f, what + ": effective taps only");

                // The expected peak is the largest absolute tap over all records and channels
                // after scaling; a gain belongs to a single call and has no part in it.
                float peak = 0.0f;
                for (int r = 0; r < 12; ++r)
                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < 5; ++i)
                            peak = std::max (peak, std::abs (DAFFTestData::tapValue (r, c, i)) * scale);
                expectWithinAbsoluteError (reader.getOverallPeak(), peak, tolerance, what + ": overall peak");
                expectEquals (reader.getMinEffectiveFilterOffset(), 3);
                expectEquals (reader.getMaxEffectiveFilterLength(), 5);
            }
        }

        beginTest ("indexes out of range give 10005, operations of another content type 10001; nothing is written");
        {
            DAFFReaderMemory reader;
            expectEquals (openBytes (reader, valid), 0);

            float taps[8] { 3, 3, 3, 3, 3, 3, 3, 3 };
            // One step outside each end: records run from 0 to 11 and channels from 0 to 1.
            for (auto [record, channel] : { std::pair (-1, 0), std::pair (12, 0), std::pair (0, -1), std::pair (0, 2) })
            {
                expectEquals (reader.getFilterCoeffs (record, channel, taps), 10005);
                expectEquals (reader.getEffectiveFilterCoeffs (record, channel, taps), 10005);
            }
            expectEquals (taps[0], 3.0f);
            expectEquals (reader.getFilterCoeffs (0, 0, nullptr), 0, "a null destination is accepted");
            // The indexes are valid in these calls, so the code can only come from the content
            // type.
            expectEquals (reader.getMagnitudes (0, 0, taps), 10001);
            expectEquals (reader.getPhases (0, 0, taps), 10001);
            expectEquals (reader.getDFTCoeffs (0, 0, taps), 10001);

            float x1, x2;
            // Unlike the tap and spectrum calls, this one reports a bad record with -1.
            expectEquals (reader.getRecordCoords (12, 0, x1, x2), -1);
            // The call gives an object even for a record that does not exist, so the result can be
            // used without a null check.
            expect (reader.getRecordMetadata (99)->isEmpty());
        }

        beginTest ("spectra: magnitudes, phases, pairs and DFT coefficients");
        {
            DAFFReaderMemory ms, ps, mps, dft;
            expectEquals (openBytes (ms, DAFFWriter::write (DAFFTestData::makeSpectra (1))), 0);
            expectEquals (openBytes (ps, DAFFWriter::write (DAFFTestData::makeSpectra (2))), 0);
            expectEquals (openBytes (mps, DAFFWriter::write (DAFFTestData::makeSpectra (3))), 0);
            expectEquals (openBytes (dft, DAFFWriter::write (DAFFTestData::makeSpectra (4))), 0);

            using DAFFTestData::tapValue;
            // Room for the longest result here, five DFT coefficients of two floats.
            float v[10];
            expectEquals (ms.getNumFrequencies(), 3);
            expectEquals (ms.getFrequencies()[2], 8000.0f);
            expectEquals (ms.getOverallMagnitudeMaximum(), 2.5f);
            expectEquals (ms.getSamplerate(), 0.0);
            expectEquals (ms.getMagnitudes (4, 1, v), 0);
            expectEquals (v[2], tapValue (4, 1, 2));
            float one;
            expectEquals (ms.getMagnitude (4, 1, 1, one), 0);
            expectEquals (one, tapValue (4, 1, 1));
            // Three frequencies have the indexes 0 to 2.
            expectEquals (ms.getMagnitude (4, 1, 3, one), 10005);
            expectEquals (ms.getPhases (4, 1, v), 10001, "magnitude spectra carry no phases");

            expectEquals (ps.getPhases (2, 0, v), 0);
            expectEquals (v[1], tapValue (2, 0, 1));
            expectEquals (ps.getMagnitudes (2, 0, v), 10001);

            // Type 3 stores pairs one after another: for frequency i the magnitude is value 2i and
            // the phase value 2i + 1. Frequency 1 thus reads values 2 and 3, and frequency 2 has
            // its phase in value 5.
            expectEquals (mps.getMagnitudes (3, 1, v), 0);
            expectEquals (v[1], tapValue (3, 1, 2), "magnitudes are the even values");
            expectEquals (mps.getPhases (3, 1, v), 0);
            expectEquals (v[1], tapValue (3, 1, 3), "phases are the odd values");
            expectEquals (mps.getPhase (3, 1, 2, one), 0);
            expectEquals (one, tapValue (3, 1, 5));
            // Gives the stored pairs unchanged, so index 4 is value 4, the first half of the third
            // pair.
            expectEquals (mps.getCoefficientsRI (3, 1, v), 0);
            expectEquals (v[4], tapValue (3, 1, 4));
            expectEquals (mps.getCoefficientsMP (3, 1, v), 0);
            for (int i = 0; i < 3; ++i)
            {
                const float x = tapValue (3, 1, 2 * i), y = tapValue (3, 1, 2 * i + 1);
                expectWithinAbsoluteError (v[2 * i], std::sqrt (x * x + y * y), 1.0e-6f);
                // The angle is atan of y / x, with pi added when x is zero or negative, so it
                // differs from atan2 in the third quadrant. For x = -1 and y = -1 it is 0.785 +
                // 3.142 = 3.927, where atan2 gives -2.356.
                expectWithinAbsoluteError (v[2 * i + 1], std::atan (y / x) + (x <= 0.0f ? 3.1415927f : 0.0f), 1.0e-5f);
            }

            expectEquals (dft.getNumDFTCoeffs(), 5);
            expect (dft.isSymmetric());
            expectEquals (dft.getSamplerate(), 48000.0);
            float re, im;
            // The last of five coefficients, stored as values 8 and 9. Index 5 below is the first
            // one refused.
            expectEquals (dft.getDFTCoeff (6, 0, 4, re, im), 0);
            expectEquals (re, tapValue (6, 0, 8));
            expectEquals (im, tapValue (6, 0, 9));
            expectEquals (dft.getDFTCoeff (6, 0, 5, re, im), 10005);
            expectEquals (dft.getDFTCoeffs (6, 0, v), 0);
            expectEquals (v[9], tapValue (6, 0, 9));
            // The limit passed below counts floats and not coefficients. Three coefficients would
            // take six floats and overwrite the 42 that guards the end.
            float limited[4] { 0, 0, 0, 42 };
            expectEquals (dft.getDFTCoeffsUpTo (6, 0, limited, 3), 0);
            expectEquals (limited[3], 42.0f);
            expectEquals (dft.getFilterCoeffs (0, 0, v), 10001);
        }

        beginTest ("alpha span and resolution: a full circle when end equals start");
        {
            auto ds = DAFFTestData::makeImpulseResponses();
            // The start is 0 as well. With start and end equal, the points go round the circle
            // without a doubled end point, so 4 points make 4 steps of 360 / 4 = 90.
            ds.alphaEnd = 0.0f;
            DAFFReaderMemory reader;
            expectEquals (openBytes (reader, DAFFWriter::write (ds)), 0);
            expectEquals (reader.getAlphaSpan(), 360.0f);
            expectEquals (reader.getAlphaResolution(), 90.0f);

            int record = -1;
            // 350 / 90 is 3.89 and rounds to 4, which is one past the last point and so becomes
            // point 0. For 300 the quotient is 3.33, and point 3 is kept.
            reader.getNearestNeighbour (DAFF::dataView, 350.0f, 10.0f, record);
            expectEquals (record, 0, "the last half step wraps to the first point");
            reader.getNearestNeighbour (DAFF::dataView, 300.0f, 10.0f, record);
            expectEquals (record, 3);

            ds.alphaStart = 300.0f;
            // The span is 30 - 300 + 360 = 90 in 3 steps, so the points lie at 300, 330, 0 and 30.
            ds.alphaEnd = 30.0f; // wraps through 0: 90 degrees in 4 points
            DAFFReaderMemory wrapping;
            expectEquals (openBytes (wrapping, DAFFWriter::write (ds)), 0);
            expectEquals (wrapping.getAlphaSpan(), 90.0f);
            expectEquals (wrapping.getAlphaResolution(), 30.0f);
            // Measured from the start, 5 is 5 - 300 + 360 = 65 degrees along; 65 / 30 = 2.17
            // rounds to point 2.
            wrapping.getNearestNeighbour (DAFF::dataView, 5.0f, 10.0f, record);
            expectEquals (record, 2, "alpha 5 lies between 0 and 30 of a range through 0");
            // 100 is 70 degrees from the end at 30 and 160 degrees from the start at 300, so point
            // 3 wins.
            wrapping.getNearestNeighbour (DAFF::dataView, 100.0f, 10.0f, record);
            expectEquals (record, 3, "outside: the nearer end on the circle");
        }

        beginTest ("single alpha or beta points give index 0");
        {
            // With one point in each direction the resolution is 0, so the search must not divide
            // by it. Whatever the angles, the one record is the answer.
            auto ds = DAFFTestData::makeImpulseResponses();
            ds.alphaPoints = 1;
            ds.betaPoints = 1;
            ds.records.resize (1);
            DAFFReaderMemory reader;
            expectEquals (openBytes (reader, DAFFWriter::write (ds)), 0);
            expectEquals (reader.getAlphaResolution(), 0.0f);
            expectEquals (reader.getBetaResolution(), 0.0f);
            for (auto [a, b] : { std::pair (0.0f, 0.0f), std::pair (123.0f, 45.0f), std::pair (-90.0f, 179.0f) })
            {
                int record = -1;
                reader.getNearestNeighbour (DAFF::dataView, a, b, record);
                expectEquals (record, 0);
            }
        }

        beginTest ("nearest record on the grid; the north pole is one record");
        {
            DAFFReaderMemory reader;
            expectEquals (openBytes (reader, valid), 0);

            struct Case
            {
                int view;
                float a, b;
                int record;
            };

            // Beta has rings at 10, 95 and 180, alpha points at 0, 90, 180 and 270. Records 0 to 3
            // and 4 to 7 are the first two rings, and 8 is the pole. A tie goes up, so 45 gives
            // point 1. In the gap after 270, 314 is nearer to 270 and 316 nearer to 360, which is
            // point 0. For beta, 127 / 85 = 1.494 stays on ring 1 and 128 / 85 = 1.506 reaches the
            // pole. In the object view beta is elevation + 90, and a NaN azimuth falls to point 0.
            const Case cases[] {
                { DAFF::dataView, 0, 10, 0 }, { DAFF::dataView, 90, 10, 1 }, { DAFF::dataView, 44, 10, 0 },
                { DAFF::dataView, 45, 10, 1 }, { DAFF::dataView, 270, 95, 7 }, { DAFF::dataView, 314, 95, 7 },
                { DAFF::dataView, 316, 95, 4 }, { DAFF::dataView, 90, 0, 0 }, { DAFF::dataView, 90, 137, 5 },
                { DAFF::dataView, 90, 138, 8 }, { DAFF::dataView, 180, 180, 8 }, { DAFF::dataView, 270, 175, 8 },
                { DAFF::dataView, -90, 95, 7 }, { DAFF::dataView, 450, 95, 5 },
                { DAFF::objectView, 90, 5, 5 }, { DAFF::objectView, -90, 0, 7 }, { DAFF::objectView, 0, 90, 8 },
                { DAFF::objectView, 0, -80, 0 }, { DAFF::objectView, std::nanf (""), 0, 4 },
            };

            for (const auto& c : cases)
            {
                int record = -1;
                // Starts as true so that the call itself must clear it. Even beta 0, below the
                // lowest ring at 10, is not flagged.
                bool outOfBounds = true;
                reader.getNearestNeighbour (c.view, c.a, c.b, record, outOfBounds);
                expectEquals (record, c.record, "view " + juce::String (c.view) + " (" + juce::String (c.a) + ", " + juce::String (c.b) + ")");
                expect (! outOfBounds);
            }

            float alpha, beta;
            expectEquals (reader.getRecordCoords (7, DAFF::dataView, alpha, beta), 0);
            expectEquals (alpha, 270.0f);
            expectEquals (beta, 95.0f);
            expectEquals (reader.getRecordCoords (7, DAFF::objectView, alpha, beta), 0);
            expectEquals (alpha, 270.0f);
            // Beta 95 of the data view is elevation 95 - 90 = 5 in the object view.
            expectEquals (beta, 5.0f);

            DAFFQuad cell;
            // The direction lies between alpha 90 and 180 and between beta 10 and 95. Records 5
            // and 6 are the two corners at beta 95; the two lower corners are both record 0.
            reader.getCell (DAFF::dataView, 100.0f, 20.0f, cell);
            expectEquals (cell.iRecord1, 0, "beta 0 is the pole, alpha 0");
            expectEquals (cell.iRecord2, 5);
            expectEquals (cell.iRecord3, 6);
            expectEquals (cell.iRecord4, 0);
        }

        beginTest ("a grid with the south pole as record 0");
        {
            auto ds = DAFFTestData::makeImpulseResponses();
            // With rings at 0, 90 and 180, both ends are poles of one record each: 0 is the lower
            // pole, 1 to 4 the middle ring and 5 the upper pole. On the ring the record is 1 +
            // alpha point, so (90, 100) gives 2.
            ds.betaStart = 0.0f;
            ds.betaEnd = 180.0f;
            ds.betaPoints = 3;
            ds.records.resize (9);
            DAFFReaderMemory reader;
            expectEquals (openBytes (reader, DAFFWriter::write (ds)), 0);

            const std::tuple<float, float, int> cases[] { { 0, 0, 0 }, { 180, 0, 0 }, { 0, 90, 1 }, { 270, 90, 4 },
                                                          { 90, 180, 5 }, { 90, 100, 2 } };
            for (const auto& [a, b, expected] : cases)
            {
                int record = -1;
                reader.getNearestNeighbour (DAFF::dataView, a, b, record);
                expectEquals (record, expected, juce::String (a) + ", " + juce::String (b));
            }

            float alpha, beta;
            reader.getRecordCoords (0, DAFF::dataView, alpha, beta);
            expect (alpha == 0.0f && beta == 0.0f);
            // Back from record to angles: 4 - 1 = 3 is the fourth alpha point, 3 * 90 = 270, on
            // the ring at 90. The pole reports alpha 0.
            reader.getRecordCoords (4, DAFF::dataView, alpha, beta);
            expect (alpha == 270.0f && beta == 90.0f);
        }

        beginTest ("a non-zero orientation turns the object view; zero is alpha = azimuth, beta = elevation + 90");
        {
            auto ds = DAFFTestData::makeImpulseResponses();
            ds.yaw = 90.0f;
            DAFFReaderMemory reader;
            expectEquals (openBytes (reader, DAFFWriter::write (ds)), 0);

            float alpha, beta;
            reader.transformAnglesO2D (0.0f, 0.0f, alpha, beta);
            expectWithinAbsoluteError (alpha, 90.0f, 0.001f, "yaw 90: ahead of the object is alpha 90");
            expectWithinAbsoluteError (beta, 90.0f, 0.001f);

            int record = -1;
            // Azimuth 0 is turned to alpha 90, point 1, and elevation 5 is beta 95, the second
            // ring: 4 + 1 = 5.
            reader.getNearestNeighbour (DAFF::objectView, 0.0f, 5.0f, record);
            expectEquals (record, 5);

            for (auto o : { DAFFOrientationYPR { 30, 20, 10 }, DAFFOrientationYPR { -120, 45, -60 } })
            {
                reader.setOrientation (o);
                // The directions stay away from the poles, where azimuth loses its meaning. The
                // result is compared without wrapping, so the way back has to give -150 and not
                // 210.
                for (auto [az, el] : { std::pair (10.0f, 20.0f), std::pair (-150.0f, -40.0f), std::pair (95.0f, 70.0f) })
                {
                    float a, b, az2, el2;
                    reader.transformAnglesO2D (az, el, a, b);
                    reader.transformAnglesD2O (a, b, az2, el2);
                    expectWithinAbsoluteError (az2, az, 0.01f, "round trip azimuth");
                    expectWithinAbsoluteError (el2, el, 0.01f, "round trip elevation");
                }
            }

            DAFFOrientationYPR current;
            // Goes back to the orientation stored in the data set, yaw 90, and not to zero,
            // although two others were set in between.
            reader.setOrientationDefault();
            reader.getOrientation (current);
            expect (current == DAFFOrientationYPR { 90, 0, 0 });

            reader.setOrientation ({});
            // With zero orientation the results are compared exactly: azimuth passes through, so
            // -33 is not turned into 327, and beta is 12.5 + 90.
            reader.transformAnglesO2D (-33.0f, 12.5f, alpha, beta);
            expectEquals (alpha, -33.0f);
            expectEquals (beta, 102.5f);
        }

        beginTest ("text summary");
        {
            DAFFReaderMemory reader;
            expectEquals (openBytes (reader, valid), 0);
            // The byte F8 is not valid UTF-8, so the text is compared as std::string. A hex escape
            // also takes in any hex digit that follows it, so the character after it must not be 0
            // to 9 or A to F.
            const std::string expected = "File format version: 0.105\n"
                                         "Content type:        Impulse response\n"
                                         "Quantization:        16-bit signed integer\n"
                                         "Number of channels:  2\n"
                                         "Number of records:   12\n"
                                         "Alpha points:        4\n"
                                         "Alpha range:         [0\xF8, 270\xF8]\n"
                                         "Beta points:         3\n"
                                         "Beta range:          [10\xF8, 180\xF8]\n"
                                         "Full sphere:         no\n"
                                         "Orientation:         ( Y0\xF8, P0\xF8, R0\xF8 )\n"
                                         "Samplerate:          48000 Hz\n"
                                         "Filter length:       8\n";
            expect (reader.toString() == expected, reader.toString());

            DAFFReaderMemory ms;
            expectEquals (openBytes (ms, DAFFWriter::write (DAFFTestData::makeSpectra (1))), 0);
            // Checks just the lines that spectra have in place of the filter length, including how
            // the list of frequencies is joined.
            expect (juce::String (ms.toString()).contains ("Number of frequencies: 3\nFrequency support:     125, 1000, 8000 Hz\n"));
        }

        beginTest ("error texts");
        {
            expectEquals (DAFF::getErrorText (10001), juce::String ("Modal error"));
            expectEquals (DAFF::getErrorText (10002), juce::String ("File corrupted"));
            expectEquals (DAFF::getErrorText (10003), juce::String ("File format version unsupported"));
            expectEquals (DAFF::getErrorText (10004), juce::String ("File not found"));
            expectEquals (DAFF::getErrorText (10005), juce::String ("Invalid index"));
            // A code outside the five above still has to give some text.
            expect (DAFF::getErrorText (2).isNotEmpty());
        }
    }
};

// Registers the tests with JUCE's list by being constructed.
static DAFFReaderMemoryTests daffReaderMemoryTests;
