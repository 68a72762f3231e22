// Feeds arbitrary bytes to the readers of skins (the framework's property-file forms, read
// only) and of kiosk images (SVG, PNG, JPEG): nothing may crash, hang, read outside its
// buffers or allocate without bound, whatever the file holds.

#include "gui/toolkit/SkinFiles.h"
#include "gui/toolkit/UntrustedImages.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace
{
    struct QuietLogger : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    static QuietLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (auto skin = SkinFiles::readProperties (data, size))
    {
        // What the theme getters do with a value.
        for (auto& key : skin->getAllProperties().getAllKeys())
            juce::ignoreUnused (skin->getValue (key).retainCharacters ("0123456789abcdefABCDEF").getHexValue64());
    }

    if (auto drawable = UntrustedImages::createDrawable (data, size))
    {
        // What the icon loader does with an image: recolour and draw it small.
        drawable->replaceColour (juce::Colour (0xff702482), juce::Colours::white);
        juce::Image image (juce::Image::ARGB, 16, 16, true);
        juce::Graphics g (image);
        drawable->drawWithin (g, { 0.0f, 0.0f, 16.0f, 16.0f }, juce::RectanglePlacement::centred, 1.0f);
    }

    return 0;
}
