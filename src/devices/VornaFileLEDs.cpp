/*
 * Opens one stream per LED channel and rewrites the level in place whenever brightness or colour
 * changes.
 */
#include "VornaFileLEDs.h"

#include "messaging/VornaLog.h"

namespace
{
    void openStream (const juce::File& file, std::vector<std::unique_ptr<juce::FileOutputStream>>& streams)
    {
        auto stream = std::make_unique<juce::FileOutputStream> (file);

        // A failed file is left out, so later streams move down an index. With three files given,
        // the size check in setColour then stops all writing, and no colour reaches the wrong
        // channel.
        if (stream->openedOk())
            streams.push_back (std::move (stream));
    }

    void writeLevel (juce::FileOutputStream& stream, float level)
    {
        // Rewinds so that each level replaces the last one instead of following it.
        stream.setPosition (0);

        if (! stream.writeString (juce::String ((int) level)))
            VornaLog::write ("ERROR: Failed to write to LED file");

        // The stream buffers its output, so without this the level might not reach the file yet.
        stream.flush();
    }
}

VornaFileSingleLED::VornaFileSingleLED (const juce::File& levelFile, float fullScale)
    : scale (fullScale)
{
    openStream (levelFile, streams);
}

void VornaFileSingleLED::setBrightness (float newBrightness)
{
    if (streams.empty())
        return;

    brightness = newBrightness;
    writeLevel (*streams.front(), brightness * scale);
}

VornaFileRGBLED::VornaFileRGBLED (const juce::Array<juce::File>& channelFiles, const juce::Array<float>& channelScales)
    : scales (channelScales)
{
    for (auto& file : channelFiles)
        openStream (file, streams);
}

bool VornaFileRGBLED::setColour (float red, float green, float blue)
{
    const float components[] = { red, green, blue };

    for (int i = 0; i < 3; ++i)
        colour.set (i, components[i]); // grows the list as needed

    if (streams.size() < 3)
        return true;

    // Missing scales count as 0.
    for (int i = 0; i < 3; ++i)
        writeLevel (*streams[(size_t) i], colour[i] * scales[i] * brightness);

    return true;
}

void VornaFileRGBLED::setBrightness (float newBrightness)
{
    // Must be stored before setColour, which multiplies by it: component 0.5, scale 255 and
    // brightness 0.5 give 63.75, written as 63.
    brightness = newBrightness;
    setColour (colour[0], colour[1], colour[2]);
}
