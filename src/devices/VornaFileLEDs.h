#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// LEDs driven by writing levels into device files, one file per colour channel: each write
// puts the level as decimal text and one zero byte at the start of the file. The LED opens
// the files it is given and owns their streams; a file that cannot be opened gives no
// stream, and an LED without its streams stores its settings but writes nothing.

class VornaFileSingleLED
{
public:
    // scale: the level written for brightness 1.
    VornaFileSingleLED (const juce::File& levelFile, float scale);

    // Stores the brightness (not limited) and writes brightness x scale, truncated.
    void setBrightness (float brightness);
    float getBrightness() const noexcept { return brightness; }

private:
    float brightness = 0.0f;
    float scale;
    std::vector<std::unique_ptr<juce::FileOutputStream>> streams;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornaFileSingleLED)
};

class VornaFileRGBLED
{
public:
    // One file and one full-scale level per channel, in the order red, green, blue.
    VornaFileRGBLED (const juce::Array<juce::File>& channelFiles, const juce::Array<float>& channelScales);

    // Stores the colour and writes component x scale x brightness per channel; always true.
    bool setColour (float red, float green, float blue);

    // Stores the brightness and rewrites all three channels with the stored colour.
    void setBrightness (float brightness);
    float getBrightness() const noexcept { return brightness; }

private:
    juce::Array<float> colour;
    float brightness = 0.0f;
    juce::Array<float> scales;
    std::vector<std::unique_ptr<juce::FileOutputStream>> streams;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornaFileRGBLED)
};
