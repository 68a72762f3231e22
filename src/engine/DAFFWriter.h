#pragma once

// Writes DAFF data sets, format version 1.05, little-endian.
//
// This file uses only the standard library: the build-time tool that makes the built-in
// HRIR data set compiles it on its own, before the rest of the system exists.

#include <cstdint>
#include <string>
#include <vector>

namespace DAFFWriter
{
    // One channel of one record. For impulse responses, values are the effective taps:
    // with integer quantisation they are normalised to [-1, 1] and the reader multiplies
    // them by scale; float taps are stored as they are. For spectra, values are the floats
    // as stored (one per frequency, or two per frequency or coefficient).
    struct ChannelData
    {
        int32_t leadingZeros = 0;
        float scale = 1.0f;
        std::vector<float> values;
    };

    struct DataSet
    {
        int32_t contentType = 0;  // 0 IR, 1 MS, 2 PS, 3 MPS, 4 DFT
        int32_t quantisation = 0; // 0 int16, 1 int24, 2 float32 (spectra are always float32)
        int32_t numChannels = 1;
        int32_t elementsPerRecord = 1;

        int32_t alphaPoints = 1;
        float alphaStart = 0.0f, alphaEnd = 0.0f;
        int32_t betaPoints = 1;
        float betaStart = 0.0f, betaEnd = 0.0f;
        float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;

        // Impulse responses; the sample rate also serves DFT spectra.
        float sampleRate = 44100.0f;
        int32_t minEffectiveOffset = 0, maxEffectiveLength = 0;

        // Magnitude, phase and magnitude-phase spectra; the maximum also serves DFT spectra.
        float overallMagnitudeMaximum = 0.0f;
        std::vector<float> frequencies;

        // DFT spectra.
        int32_t numDftCoefficients = 0, transformSize = 0;

        // records[record][channel]; the number of records is records.size().
        std::vector<std::vector<ChannelData>> records;

        // Metadata index per record; missing entries are written as -1 (none).
        std::vector<int32_t> metadataIndex;
    };

    struct Block
    {
        int32_t id;
        std::vector<uint8_t> bytes;
    };

    // The main header, content header, record descriptors and data blocks of a data set.
    std::vector<Block> makeBlocks (const DataSet& dataSet);

    // File header, block table and the blocks, one after the other.
    std::vector<uint8_t> assemble (const std::vector<Block>& blocks, int32_t version = 105, const char* signature = "FW");

    std::vector<uint8_t> write (const DataSet& dataSet);
    bool writeFile (const std::vector<uint8_t>& bytes, const std::string& path);

    // Little-endian field writers, also for patching a written data set.
    void putInt32 (std::vector<uint8_t>& bytes, size_t position, int32_t value);
    void putUInt64 (std::vector<uint8_t>& bytes, size_t position, uint64_t value);
    void putFloat (std::vector<uint8_t>& bytes, size_t position, float value);
}
