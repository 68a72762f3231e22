#pragma once

#include "DAFFReaderMemory.h"
#include "DummyDirectionDependentFilter.h"

#include <memory>

// Plays back measured head-related impulse responses: holds one two-channel DAFF data set
// and, for a direction, writes the nearest record's channel 0 (left) and channel 1 (right).
// No interpolation between records and no resampling: the taps are used as stored.
//
// A data set with longer filters than the filter length L is loaded, and its filters are
// cut to L taps (logged once at load); a shorter one is followed by zeros up to L, so the
// caller's buffers always receive exactly L values.
class BinauralFilter : public DummyDirectionDependentFilter
{
public:
    // The built-in data set, from a stream that the caller keeps owning.
    explicit BinauralFilter (juce::MemoryInputStream* stream);

    // A DAFF file.
    explicit BinauralFilter (const juce::String& path);

    ~BinauralFilter() override;

    bool getFilterForDirection (float azimuth, float elevation, float* first, float* second) override;
    bool isLoaded() override { return loaded; }

    const DAFFReaderMemory& getReader() const noexcept { return *reader; }

private:
    void load (int openResult, const juce::String& path);

    std::unique_ptr<DAFFReaderMemory> reader;
    DAFFContentIR* impulseResponses = nullptr; // views of the reader, not owned
    DAFFContentDFT* spectra = nullptr;
    bool loaded = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BinauralFilter)
};
