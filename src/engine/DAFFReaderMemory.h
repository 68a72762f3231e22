#pragma once

#include "DAFFReader.h"
#include "DAFFSCTransform.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// Reads a DAFF data set (format version 1.05) from memory or from a file and serves it
// through the reader, properties and content interfaces; the content object it hands out
// is the reader itself.
//
// Opening copies every block it needs into buffers of its own and checks the whole layout,
// including every record descriptor against the filter length and the data block, so that
// no later read can leave the buffers; nothing is read from the source afterwards. After a
// successful open every operation only reads (the overall peak caches its first result),
// so any thread may use it. Opening and closing must not overlap other use.
class DAFFReaderMemory : public DAFFReader,
                         public DAFFProperties,
                         public DAFFContentIR,
                         public DAFFContentMS,
                         public DAFFContentPS,
                         public DAFFContentMPS,
                         public DAFFContentDFT
{
public:
    DAFFReaderMemory();
    ~DAFFReaderMemory() override;

    // Opens the data set in a stream that the caller keeps owning, read from its current
    // position; block offsets count from there. The source name becomes empty.
    int openStream (juce::MemoryInputStream* stream);

    // Like getFilterCoeffs and getDFTCoeffs, but writing at most maxCount floats, so that a
    // caller's fixed buffer is never overrun by a data set with longer filters.
    int getFilterCoeffsUpTo (int recordIndex, int channel, float* dest, int maxCount, float gain = 1.0f) const;
    int getDFTCoeffsUpTo (int recordIndex, int channel, float* dest, int maxCount) const;

    // DAFFReader
    bool isFileOpened() const override { return opened; }
    int openFile (const juce::String& path) override;
    void closeFile() override;
    juce::String getFilename() const override { return sourceName; }
    int getFileFormatVersion() const override { return DAFF::formatVersion; }
    int getContentType() const override { return contentType; }
    DAFFContent* getContent() override { return this; }
    const DAFFMetadataImpl* getMetadata() const override { return &emptyMetadata; }
    const DAFFProperties* getProperties() const override { return this; }
    std::string toString() const override;

    // DAFFProperties
    int getQuantization() const override { return quantisation; }
    int getNumberOfChannels() const override { return numChannels; }
    int getNumberOfRecords() const override { return numRecords; }
    juce::String getChannelLabel (int channel) const override;
    int getAlphaPoints() const override { return alphaPoints; }
    float getAlphaResolution() const override { return alphaResolution; }
    float getAlphaStart() const override { return alphaStart; }
    float getAlphaEnd() const override { return alphaEnd; }
    float getAlphaSpan() const override { return alphaSpan; }
    int getBetaPoints() const override { return betaPoints; }
    float getBetaResolution() const override { return betaResolution; }
    float getBetaStart() const override { return betaStart; }
    float getBetaEnd() const override { return betaEnd; }
    float getBetaSpan() const override { return betaEnd - betaStart; }
    void getDefaultOrientation (DAFFOrientationYPR& o) const override { o = defaultOrientation; }
    void setOrientationDefault() override { setOrientation (defaultOrientation); }
    void getOrientation (DAFFOrientationYPR& o) const override { o = transform.getOrientation(); }
    void setOrientation (const DAFFOrientationYPR& o) override { transform.setOrientation (o); }
    bool coversFullAlphaRange() const override { return alphaStart == 0.0f && alphaEnd == 360.0f; }
    bool coversFullBetaRange() const override { return betaStart == 0.0f && betaEnd == 180.0f; }
    bool coversFullSphere() const override { return coversFullAlphaRange() && coversFullBetaRange(); }

    // DAFFContent
    const DAFFReader* getParent() const override { return this; }
    const DAFFMetadataImpl* getRecordMetadata (int recordIndex) const override;
    int getRecordCoords (int recordIndex, int view, float& angle1, float& angle2) const override;
    void getNearestNeighbour (int view, float angle1, float angle2, int& recordIndex) const override;
    void getNearestNeighbour (int view, float angle1, float angle2, int& recordIndex, bool& outOfBounds) const override;
    void getCell (int view, float angle1, float angle2, DAFFQuad& cell) const override;
    void transformAnglesD2O (float alpha, float beta, float& azimuth, float& elevation) const override;
    void transformAnglesO2D (float azimuth, float elevation, float& alpha, float& beta) const override;

    // DAFFContentIR and DAFFContentDFT
    double getSamplerate() const override;

    // DAFFContentIR
    int getFilterLength() const override { return elementsPerRecord; }
    int getFilterCoeffs (int recordIndex, int channel, float* dest, float gain = 1.0f) const override;
    int getMinEffectiveFilterOffset() const override { return minEffectiveOffset; }
    int getMaxEffectiveFilterLength() const override { return maxEffectiveLength; }
    int getEffectiveFilterBounds (int recordIndex, int channel, int& offset, int& length) const override;
    int getEffectiveFilterCoeffs (int recordIndex, int channel, float* dest, float gain = 1.0f) const override;
    float getOverallPeak() override;

    // DAFFContentMS, DAFFContentPS and DAFFContentMPS
    int getNumFrequencies() const override { return (int) frequencies.size(); }
    const std::vector<float>& getFrequencies() const override { return frequencies; }
    float getOverallMagnitudeMaximum() const override { return overallMagnitudeMaximum; }
    int getMagnitudes (int recordIndex, int channel, float* dest) const override;
    int getMagnitude (int recordIndex, int channel, int frequencyIndex, float& value) const override;
    int getPhases (int recordIndex, int channel, float* dest) const override;
    int getPhase (int recordIndex, int channel, int frequencyIndex, float& value) const override;
    int getCoefficientsMP (int recordIndex, int channel, float* dest) const override;
    int getCoefficientsRI (int recordIndex, int channel, float* dest) const override;

    // DAFFContentDFT
    int getTransformSize() const override { return transformSize; }
    int getNumDFTCoeffs() const override { return numDftCoefficients; }
    bool isSymmetric() const override { return numDftCoefficients != transformSize; }
    double getFrequencyBandwidth() const override;
    int getDFTCoeff (int recordIndex, int channel, int index, float& real, float& imag) const override;
    int getDFTCoeffs (int recordIndex, int channel, float* dest) const override;

private:
    struct IrDescriptor
    {
        int leadingZeros, effectiveLength;
        float scale;
        juce::uint64 dataOffset;
    };

    int openFrom (juce::InputStream& in, const juce::String& name);
    int readLayout (juce::InputStream& in);
    int checkMainHeader();
    int checkContentHeader();
    int checkRecords() const;
    void computeResolutions();
    void resetState();

    int descriptorSize() const noexcept;
    size_t descriptorPosition (int recordIndex, int channel) const noexcept;
    IrDescriptor getIrDescriptor (int recordIndex, int channel) const noexcept;
    juce::uint64 getSpectrumOffset (int recordIndex, int channel) const noexcept;
    int getMetadataIndex (int recordIndex) const noexcept;
    bool isValidIndex (int recordIndex, int channel) const noexcept;
    juce::int64 floatsPerSpectrum() const noexcept;
    float readDataFloat (juce::uint64 offset) const noexcept;
    float readTap (juce::uint64 dataOffset, int index, float factor) const noexcept;
    float tapFactor (float scale, float gain) const noexcept;

    // 0 when a record/channel read of this content may go ahead, else its error code.
    int checkAccess (bool contentFits, int recordIndex, int channel) const noexcept;

    // Reads count floats of a record's spectrum, value first + i * step for i = 0..count-1.
    int readSpectrumValues (int recordIndex, int channel, float* dest, bool contentFits, int first, int step, int count) const;
    int readSpectrumValue (int recordIndex, int channel, int index, float& value, bool contentFits, int first, int step, int count) const;

    // Turns data-view angles into the searchable range.
    static void normalise (float& alpha, float& beta) noexcept;
    void toDataView (int view, float angle1, float angle2, float& alpha, float& beta) const noexcept;
    int nearestInDataView (float alpha, float beta) const noexcept;
    int nearestAlphaIndex (float alpha) const noexcept;
    int nearestBetaIndex (float beta) const noexcept;

    bool opened = false;
    juce::String sourceName;

    juce::MemoryBlock fileHeader, blockTable, mainHeader, contentHeader, descriptors, data;

    int contentType = 0, quantisation = 0, numChannels = 0, numRecords = 0, elementsPerRecord = 0;
    int alphaPoints = 0, betaPoints = 0;
    float alphaStart = 0, alphaEnd = 0, alphaSpan = 0, alphaResolution = 0;
    float betaStart = 0, betaEnd = 0, betaResolution = 0;
    DAFFOrientationYPR defaultOrientation;
    DAFFSCTransform transform;

    float sampleRate = 0;
    int minEffectiveOffset = 0, maxEffectiveLength = 0;
    std::vector<float> frequencies;
    float overallMagnitudeMaximum = 0;
    int numDftCoefficients = 0, transformSize = 0;

    std::vector<std::unique_ptr<DAFFMetadataImpl>> metadataSets;
    const DAFFMetadataImpl emptyMetadata {};

    float overallPeak = 0;
    bool overallPeakComputed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DAFFReaderMemory)
};
