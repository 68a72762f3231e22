#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Images from outside the program (kiosk images a user places in the application-data
// folder): PNG and JPEG pictures, decoded by the libraries' own memory readers with their
// errors handled. Sizes are bounded before anything is decoded, so a broken or hostile file
// yields nothing instead of a crash or a huge allocation. SVG documents from outside are
// not taken: the framework's SVG parser is not safe on hostile ones.
namespace UntrustedImages
{
    constexpr size_t maxFileBytes = 16 * 1024 * 1024;
    constexpr int maxSide = 8192;
    constexpr juce::int64 maxPixels = 4096 * 4096;

    // The width and height a PNG or JPEG header declares; false when the bytes are neither
    // or the header is broken.
    bool readBitmapSize (const void* data, size_t size, int& width, int& height);

    // A drawable of the image; null when the bytes are no acceptable image.
    std::unique_ptr<juce::Drawable> createDrawable (const void* data, size_t size);

    // The same for a file; null for a missing, unreadable or oversized file.
    std::unique_ptr<juce::Drawable> createDrawableFromFile (const juce::File& file);
}
