#pragma once

#include <juce_core/juce_core.h>

// Constants of the DAFF directional-audio format, version 1.05, and its error texts.
namespace DAFF
{
    enum ErrorCode
    {
        noError = 0,
        modalError = 10001,            // already open, or the operation does not fit the content type
        fileCorrupted = 10002,         // any failed check of the layout
        formatVersionUnsupported = 10003,
        fileNotFound = 10004,          // no stream, or the file cannot be opened
        invalidIndex = 10005           // record, channel or coefficient index out of range
    };

    // The two ways of giving a direction: the data grid's alpha/beta, or azimuth/elevation.
    enum View
    {
        dataView = 0,
        objectView = 1
    };

    enum ContentType
    {
        impulseResponse = 0,
        magnitudeSpectrum = 1,
        phaseSpectrum = 2,
        magnitudePhaseSpectrum = 3,
        dftSpectrum = 4
    };

    enum Quantisation
    {
        int16 = 0,
        int24 = 1,
        float32 = 2
    };

    enum BlockId
    {
        mainHeaderBlock = 1,
        contentHeaderBlock = 2,
        recordDescriptorBlock = 3,
        dataBlock = 4,
        metadataBlock = 5
    };

    constexpr int formatVersion = 105;
    constexpr int fileHeaderSize = 10;
    constexpr int blockEntrySize = 20;
    constexpr int mainHeaderSize = 60;

    // "Modal error", "File corrupted", ...; other codes give the runtime's error text.
    juce::String getErrorText (int errorCode);
}

// An orientation in degrees.
struct DAFFOrientationYPR
{
    float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;

    bool isZero() const noexcept { return yaw == 0.0f && pitch == 0.0f && roll == 0.0f; }
    bool operator== (const DAFFOrientationYPR& o) const noexcept { return yaw == o.yaw && pitch == o.pitch && roll == o.roll; }
    bool operator!= (const DAFFOrientationYPR& o) const noexcept { return ! operator== (o); }
};

// Four records around a direction, for clients that interpolate.
struct DAFFQuad
{
    int iRecord1 = 0, iRecord2 = 0, iRecord3 = 0, iRecord4 = 0;
};
