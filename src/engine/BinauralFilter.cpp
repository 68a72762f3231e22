/*
 * Loads a two-channel set of impulse responses or spectra and copies out the filter pair nearest
 * to a direction. Both constructors open the reader and pass the result to load, which checks the
 * content type and channel count and logs any rejection. Lookups then go through the same reader,
 * which owns the content that the two pointers refer to.
 */
#include "BinauralFilter.h"

#include "messaging/VornaLog.h"

#include <algorithm>

namespace
{
    const juce::String memorySource ("\"%MemoryInputStream\"");
}

BinauralFilter::BinauralFilter (juce::MemoryInputStream* stream)
    : reader (std::make_unique<DAFFReaderMemory>())
{
    // Without a path, load words its messages for a set read from memory.
    load (reader->openStream (stream), {});
}

BinauralFilter::BinauralFilter (const juce::String& path)
    : reader (std::make_unique<DAFFReaderMemory>())
{
    load (reader->openFile (path), path);
}

BinauralFilter::~BinauralFilter()
{
    reader->closeFile();
}

void BinauralFilter::load (int openResult, const juce::String& path)
{
    // Stays false on each early return below and becomes true only after the last check.
    loaded = false;
    const bool fromMemory = path.isEmpty();

    if (openResult != DAFF::noError)
    {
        const auto reason = DAFF::getErrorText (openResult);
        VornaLog::write (fromMemory ? "HRIR " + memorySource + " konnte nicht geladen werden (Grund: " + reason + ")"
                                    : "Error: HRIR " + path + " konnte nicht geladen werden (Grund: " + reason + ")\n");
        return;
    }

    // The content type decides which one of the two pointers is set, and later code picks its
    // branch by that.
    const int contentType = reader->getContentType();
    if (contentType == DAFF::impulseResponse)
        impulseResponses = dynamic_cast<DAFFContentIR*> (reader->getContent());
    else if (contentType == DAFF::dftSpectrum)
        spectra = dynamic_cast<DAFFContentDFT*> (reader->getContent());
    else
    {
        VornaLog::write (fromMemory ? "HRIR " + memorySource + " ist keine Impulsantwort und kein DFT Spektrum\n"
                                    : "Error: HRIR \"" + path + "\" ist keine Impulsantwort und kein DFT Spektrum\n");
        return;
    }

    const int channels = reader->getProperties()->getNumberOfChannels();
    if (channels != 2)
    {
        const auto count = juce::String (channels);
        if (fromMemory)
            VornaLog::write ("HRIR " + memorySource + " hat keine 2 Kanaele (" + count + ").\n");
        else if (impulseResponses != nullptr)
            VornaLog::write ("Error: HRIR \"" + path + "\" hat keine 2 Kanaele (" + count + ").");
        else
            VornaLog::write ("HRIR \"" + path + "\" hat keine 2 Kanaele (" + count + ").");
        return;
    }

    // A spectrum counts two values per coefficient, so 65 coefficients need 130 values.
    const int valuesPerRecord = impulseResponses != nullptr ? impulseResponses->getFilterLength()
                                                            : 2 * spectra->getNumDFTCoeffs();
    // Too long a filter is only logged, not rejected, since the lookup copies at most filterLength
    // values.
    if (valuesPerRecord > filterLength)
        VornaLog::write ("WARNING: HRIR " + (fromMemory ? memorySource : "\"" + path + "\"") + " has "
                         + juce::String (valuesPerRecord) + " values per filter; using the first "
                         + juce::String (filterLength) + ".");

    loaded = true;
}

bool BinauralFilter::getFilterForDirection (float azimuth, float elevation, float* first, float* second)
{
    if (impulseResponses == nullptr && spectra == nullptr)
        return false;

    int record = 0;
    // One record index serves both channels, so the two filters belong to the same measured
    // direction.
    reader->getNearestNeighbour (DAFF::objectView, azimuth, elevation, record);

    int written;
    if (impulseResponses != nullptr)
    {
        // The number of values the set really supplies, which is where the zero padding below
        // starts.
        written = std::min (filterLength, reader->getFilterLength());
        reader->getFilterCoeffsUpTo (record, 0, first, filterLength);
        reader->getFilterCoeffsUpTo (record, 1, second, filterLength);
    }
    else
    {
        written = std::min (filterLength, 2 * reader->getNumDFTCoeffs());
        reader->getDFTCoeffsUpTo (record, 0, first, filterLength);
        reader->getDFTCoeffsUpTo (record, 1, second, filterLength);
    }

    if (reader->getNumberOfChannels() < 2)
        return false;

    // Clears the rest of both buffers, so nothing from an earlier, longer filter remains. If
    // filterLength were 128 and the set had 100 taps, the last 28 values would become zero.
    std::fill (first + written, first + filterLength, 0.0f);
    std::fill (second + written, second + filterLength, 0.0f);
    return true;
}
