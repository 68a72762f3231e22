#pragma once

#include "engine/DAFFWriter.h"

#include <juce_core/juce_core.h>

#include <vector>

// Small DAFF data sets made by our writer, for the reader, filter and catalogue tests.
namespace DAFFTestData
{
    // The tap value that identifies record r, channel c, tap i (before scaling).
    inline float tapValue (int record, int channel, int tap)
    {
        return (float) ((record * 7 + channel * 3 + tap) % 11) / 11.0f - 0.5f;
    }

    // Impulse responses on a grid of 4 alphas (0, 90, 180, 270) by 3 betas (10, 95, 180):
    // 12 records, every effective tap given by tapValue.
    inline DAFFWriter::DataSet makeImpulseResponses (int quantisation = 0, int taps = 8, int channels = 2,
                                                     int leadingZeros = 0, float scale = 0.5f)
    {
        DAFFWriter::DataSet ds;
        ds.contentType = 0;
        ds.quantisation = quantisation;
        ds.numChannels = channels;
        ds.elementsPerRecord = taps;
        ds.alphaPoints = 4;
        ds.alphaStart = 0.0f;
        ds.alphaEnd = 270.0f;
        ds.betaPoints = 3;
        ds.betaStart = 10.0f;
        ds.betaEnd = 180.0f;
        ds.sampleRate = 48000.0f;
        ds.minEffectiveOffset = leadingZeros;
        ds.maxEffectiveLength = taps - leadingZeros;

        for (int r = 0; r < 12; ++r)
        {
            std::vector<DAFFWriter::ChannelData> record ((size_t) channels);
            for (int c = 0; c < channels; ++c)
            {
                auto& ch = record[(size_t) c];
                ch.leadingZeros = leadingZeros;
                ch.scale = scale;
                for (int i = 0; i < taps - leadingZeros; ++i)
                    ch.values.push_back (tapValue (r, c, i));
            }
            ds.records.push_back (record);
        }
        return ds;
    }

    // Spectra of the given content type (1 to 4) on the same grid; value i of record r,
    // channel c is tapValue (r, c, i).
    inline DAFFWriter::DataSet makeSpectra (int contentType, int dftCoefficients = 5, int transformSize = 8)
    {
        auto ds = makeImpulseResponses();
        ds.contentType = contentType;
        ds.quantisation = 2;
        ds.frequencies = { 125.0f, 1000.0f, 8000.0f };
        ds.overallMagnitudeMaximum = 2.5f;
        ds.numDftCoefficients = dftCoefficients;
        ds.transformSize = transformSize;

        const int values = contentType == 4 ? 2 * std::max (1, dftCoefficients)
                                            : (contentType == 3 ? 6 : 3);
        for (size_t r = 0; r < ds.records.size(); ++r)
            for (size_t c = 0; c < ds.records[r].size(); ++c)
            {
                auto& ch = ds.records[r][c];
                ch.values.clear();
                for (int i = 0; i < values; ++i)
                    ch.values.push_back (tapValue ((int) r, (int) c, i));
            }
        return ds;
    }

    inline juce::MemoryBlock toMemory (const std::vector<uint8_t>& bytes)
    {
        return juce::MemoryBlock (bytes.data(), bytes.size());
    }

    inline bool writeTo (const juce::File& file, const std::vector<uint8_t>& bytes)
    {
        return file.replaceWithData (bytes.data(), bytes.size());
    }
}
