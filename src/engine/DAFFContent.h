#pragma once

#include "DAFFDefs.h"
#include "DAFFMetadataImpl.h"

#include <vector>

class DAFFReader;
class DAFFProperties;

// What every kind of DAFF content offers: records on a grid of directions.
// Record and channel indexes count from 0; operations that take them return
// DAFF::invalidIndex for an index out of range and then write nothing.
class DAFFContent
{
public:
    virtual ~DAFFContent() = default;

    virtual const DAFFReader* getParent() const = 0;
    virtual const DAFFProperties* getProperties() const = 0;

    // The record's metadata, or an empty set when it has none.
    virtual const DAFFMetadataImpl* getRecordMetadata (int recordIndex) const = 0;

    // The grid direction of a record in the given view; DAFF::invalidIndex out of range.
    virtual int getRecordCoords (int recordIndex, int view, float& angle1, float& angle2) const = 0;

    // The record nearest to a direction; constant time, no allocation.
    virtual void getNearestNeighbour (int view, float angle1, float angle2, int& recordIndex) const = 0;
    virtual void getNearestNeighbour (int view, float angle1, float angle2, int& recordIndex, bool& outOfBounds) const = 0;

    // The four records around a direction.
    virtual void getCell (int view, float angle1, float angle2, DAFFQuad& cell) const = 0;

    virtual void transformAnglesD2O (float alpha, float beta, float& azimuth, float& elevation) const = 0;
    virtual void transformAnglesO2D (float azimuth, float elevation, float& alpha, float& beta) const = 0;
};

// Impulse responses.
class DAFFContentIR : public virtual DAFFContent
{
public:
    virtual double getSamplerate() const = 0;
    virtual int getFilterLength() const = 0;

    // Writes filter-length floats: leading zeros, the effective taps times gain, zeros to the end.
    virtual int getFilterCoeffs (int recordIndex, int channel, float* dest, float gain = 1.0f) const = 0;

    virtual int getMinEffectiveFilterOffset() const = 0;
    virtual int getMaxEffectiveFilterLength() const = 0;
    virtual int getEffectiveFilterBounds (int recordIndex, int channel, int& offset, int& length) const = 0;

    // Writes effective-length floats.
    virtual int getEffectiveFilterCoeffs (int recordIndex, int channel, float* dest, float gain = 1.0f) const = 0;

    // The largest absolute effective tap of the whole data set.
    virtual float getOverallPeak() = 0;
};

// Magnitude spectra.
class DAFFContentMS : public virtual DAFFContent
{
public:
    virtual int getNumFrequencies() const = 0;
    virtual const std::vector<float>& getFrequencies() const = 0;
    virtual float getOverallMagnitudeMaximum() const = 0;
    virtual int getMagnitudes (int recordIndex, int channel, float* dest) const = 0;
    virtual int getMagnitude (int recordIndex, int channel, int frequencyIndex, float& value) const = 0;
};

// Phase spectra.
class DAFFContentPS : public virtual DAFFContent
{
public:
    virtual int getNumFrequencies() const = 0;
    virtual const std::vector<float>& getFrequencies() const = 0;
    virtual int getPhases (int recordIndex, int channel, float* dest) const = 0;
};

// Magnitude-phase spectra, stored as one pair per frequency.
class DAFFContentMPS : public virtual DAFFContent
{
public:
    virtual int getNumFrequencies() const = 0;
    virtual const std::vector<float>& getFrequencies() const = 0;
    virtual float getOverallMagnitudeMaximum() const = 0;
    virtual int getMagnitudes (int recordIndex, int channel, float* dest) const = 0;
    virtual int getMagnitude (int recordIndex, int channel, int frequencyIndex, float& value) const = 0;
    virtual int getPhases (int recordIndex, int channel, float* dest) const = 0;
    virtual int getPhase (int recordIndex, int channel, int frequencyIndex, float& value) const = 0;

    // Each stored pair (x, y) as sqrt(x^2 + y^2) and atan(y/x), plus pi when x <= 0.
    virtual int getCoefficientsMP (int recordIndex, int channel, float* dest) const = 0;

    // The pairs as stored, two floats per frequency.
    virtual int getCoefficientsRI (int recordIndex, int channel, float* dest) const = 0;
};

// DFT spectra, one (real, imaginary) pair per coefficient.
class DAFFContentDFT : public virtual DAFFContent
{
public:
    virtual int getTransformSize() const = 0;
    virtual int getNumDFTCoeffs() const = 0;
    virtual bool isSymmetric() const = 0;
    virtual double getSamplerate() const = 0;
    virtual double getFrequencyBandwidth() const = 0;
    virtual float getOverallMagnitudeMaximum() const = 0;
    virtual int getDFTCoeff (int recordIndex, int channel, int index, float& real, float& imag) const = 0;
    virtual int getDFTCoeffs (int recordIndex, int channel, float* dest) const = 0;
};
