#pragma once

#include "DAFFContent.h"

#include <string>

// The properties of an opened DAFF data set.
class DAFFProperties
{
public:
    virtual ~DAFFProperties() = default;

    virtual int getFileFormatVersion() const = 0;
    virtual int getContentType() const = 0;
    virtual int getQuantization() const = 0;
    virtual int getNumberOfChannels() const = 0;
    virtual int getNumberOfRecords() const = 0;

    // The metadata value "LABEL_CHANNEL_<channel + 1>" of the first metadata set, or empty.
    virtual juce::String getChannelLabel (int channel) const = 0;

    virtual int getAlphaPoints() const = 0;
    virtual float getAlphaResolution() const = 0;
    virtual float getAlphaStart() const = 0;
    virtual float getAlphaEnd() const = 0;
    virtual float getAlphaSpan() const = 0;
    virtual int getBetaPoints() const = 0;
    virtual float getBetaResolution() const = 0;
    virtual float getBetaStart() const = 0;
    virtual float getBetaEnd() const = 0;
    virtual float getBetaSpan() const = 0;

    virtual void getDefaultOrientation (DAFFOrientationYPR& orientation) const = 0;
    virtual void setOrientationDefault() = 0;
    virtual void getOrientation (DAFFOrientationYPR& orientation) const = 0;
    virtual void setOrientation (const DAFFOrientationYPR& orientation) = 0;

    virtual bool coversFullAlphaRange() const = 0;
    virtual bool coversFullBetaRange() const = 0;
    virtual bool coversFullSphere() const = 0;
};

// A reader of DAFF data sets.
class DAFFReader
{
public:
    virtual ~DAFFReader() = default;

    virtual bool isFileOpened() const = 0;

    // Returns 0 or one of the DAFF error codes; a failed open leaves the reader closed.
    virtual int openFile (const juce::String& path) = 0;
    virtual void closeFile() = 0;

    // The path, or empty for data read from memory.
    virtual juce::String getFilename() const = 0;

    virtual int getFileFormatVersion() const = 0;
    virtual int getContentType() const = 0;

    // The reader itself, seen as content; convert it to the interface of the content type.
    virtual DAFFContent* getContent() = 0;
    virtual const DAFFMetadataImpl* getMetadata() const = 0;
    virtual const DAFFProperties* getProperties() const = 0;

    // A readable summary; the degree sign is the single byte 0xF8.
    virtual std::string toString() const = 0;
};
