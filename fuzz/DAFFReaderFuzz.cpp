// Feeds arbitrary bytes to the DAFF reader and, when they open, reads every kind of value
// a client can ask for: nothing may read outside the reader's buffers.

#include "engine/DAFFReaderMemory.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
    // Calls the per-record getters for one record, which may be out of range. Results are ignored;
    // buffer is overwritten by call after call and has to hold the longest of them.
    void readRecord (DAFFReaderMemory& reader, int record, std::vector<float>& buffer)
    {
        // Goes one past either end: a two-channel file is asked for channels -1, 0, 1 and 2.
        for (int ch = -1; ch <= reader.getNumberOfChannels(); ++ch)
        {
            float a, b;
            int offset, length;
            reader.getFilterCoeffs (record, ch, buffer.data());
            reader.getEffectiveFilterCoeffs (record, ch, buffer.data(), 0.5f);
            reader.getEffectiveFilterBounds (record, ch, offset, length);
            reader.getMagnitudes (record, ch, buffer.data());
            reader.getPhases (record, ch, buffer.data());
            reader.getCoefficientsMP (record, ch, buffer.data());
            reader.getCoefficientsRI (record, ch, buffer.data());
            reader.getDFTCoeffs (record, ch, buffer.data());
            // The last valid index, or -1 when the file holds no frequencies.
            reader.getMagnitude (record, ch, reader.getNumFrequencies() - 1, a);
            reader.getPhase (record, ch, 0, a);
            reader.getDFTCoeff (record, ch, reader.getNumDFTCoeffs() - 1, a, b);
        }

        float a1, a2;
        reader.getRecordCoords (record, DAFF::objectView, a1, a2);
        reader.getRecordMetadata (record);
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // With false the stream reads data in place. It is declared before the reader, so it outlives
    // it.
    juce::MemoryInputStream stream (data, size, false);
    DAFFReaderMemory reader;

    if (reader.openStream (&stream) != DAFF::noError)
        return 0;

    // Large enough for any record the input can hold: every value comes from the input.
    const size_t perRecord = (size_t) std::max ({ reader.getFilterLength(), 2 * reader.getNumFrequencies(),
                                                  2 * reader.getNumDFTCoeffs() });
    // Caps the buffer at 16,777,216 floats, about 64 MiB; a negative maximum turns huge in the
    // cast and is refused here as well.
    if (perRecord > 1 << 24)
        return 0;

    // The extra element keeps data() pointing at real storage when perRecord is 0.
    std::vector<float> buffer (perRecord + 1);
    const int records = reader.getNumberOfRecords();
    // Five records give -1, 0, 1, 2, 4 and 5, the first and last being out of range; repeats in
    // tiny files do no harm.
    for (int r : { -1, 0, 1, records / 2, records - 1, records })
        readRecord (reader, r, buffer);

    // Poles, wrap-around and angles out of range. Taking 360 from 1e30f leaves a float unchanged,
    // so wrapping by repeated subtraction would hang.
    static const float directions[][2] { { 0, 0 }, { 90, 0 }, { -90, 0 }, { 180, 90 }, { 359.5f, -90 }, { 1e30f, -1e30f },
                                         { 720.25f, 200 }, { -45, 45 }, { 0.0005f, 89.9999f } };
    for (int view : { DAFF::dataView, DAFF::objectView })
        for (const auto& d : directions)
        {
            int record;
            DAFFQuad cell;
            reader.getNearestNeighbour (view, d[0], d[1], record);
            reader.getCell (view, d[0], d[1], cell);
        }

    reader.getOverallPeak();
    reader.toString();
    reader.getChannelLabel (0);
    return 0;
}
