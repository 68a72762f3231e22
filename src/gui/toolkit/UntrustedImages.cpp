#include "UntrustedImages.h"

#include "messaging/UntrustedXml.h"

#include <cstring>

namespace
{
    constexpr int maxSvgDepth = 64;

    const juce::uint8* bytesOf (const void* data) { return static_cast<const juce::uint8*> (data); }

    int readBigEndian16 (const juce::uint8* p) { return (p[0] << 8) | p[1]; }

    juce::int64 readBigEndian32 (const juce::uint8* p)
    {
        return ((juce::int64) p[0] << 24) | ((juce::int64) p[1] << 16) | ((juce::int64) p[2] << 8) | p[3];
    }

    bool isPng (const void* data, size_t size)
    {
        static const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
        return size >= 8 && std::memcmp (data, signature, 8) == 0;
    }

    bool isJpeg (const void* data, size_t size)
    {
        return size >= 3 && bytesOf (data)[0] == 0xff && bytesOf (data)[1] == 0xd8 && bytesOf (data)[2] == 0xff;
    }

    bool readPngSize (const juce::uint8* p, size_t size, int& width, int& height)
    {
        if (size < 24 || std::memcmp (p + 12, "IHDR", 4) != 0)
            return false;

        const auto w = readBigEndian32 (p + 16), h = readBigEndian32 (p + 20);
        if (w > 0x7fffffff || h > 0x7fffffff)
            return false;

        width = (int) w;
        height = (int) h;
        return true;
    }

    // Walks the marker segments up to the first start-of-frame.
    bool readJpegSize (const juce::uint8* p, size_t size, int& width, int& height)
    {
        size_t i = 2;
        while (i + 4 <= size)
        {
            if (p[i] != 0xff)
                return false;

            const auto marker = p[i + 1];
            if (marker == 0xff) { ++i; continue; }                        // fill byte
            if (marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7)) { i += 2; continue; }
            if (marker == 0xd9 || marker == 0xda)
                return false;                                             // no frame header

            const auto length = (size_t) readBigEndian16 (p + i + 2);
            if (length < 2)
                return false;

            const bool startOfFrame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
            if (startOfFrame)
            {
                if (length < 7 || i + 9 > size)
                    return false;

                height = readBigEndian16 (p + i + 5);
                width = readBigEndian16 (p + i + 7);
                return true;
            }

            i += 2 + length;
        }

        return false;
    }

    bool isAcceptableSize (int width, int height)
    {
        return width > 0 && height > 0 && width <= UntrustedImages::maxSide && height <= UntrustedImages::maxSide
            && (juce::int64) width * height <= UntrustedImages::maxPixels;
    }

    std::unique_ptr<juce::Drawable> createFromSvg (const void* data, size_t size)
    {
        const auto* text = static_cast<const char*> (data);
        const auto* nul = static_cast<const char*> (std::memchr (text, 0, size));
        const auto length = nul != nullptr ? (size_t) (nul - text) : size;

        if (! juce::CharPointer_UTF8::isValidString (text, (int) length))
            return nullptr;

        juce::String error;
        const auto svg = parseUntrustedXml (juce::String::fromUTF8 (text, (int) length), error, maxSvgDepth);
        if (svg == nullptr || ! svg->hasTagName ("svg"))
            return nullptr;

        return juce::Drawable::createFromSVG (*svg);
    }
}

bool UntrustedImages::readBitmapSize (const void* data, size_t size, int& width, int& height)
{
    if (data == nullptr)
        return false;

    if (isPng (data, size))
        return readPngSize (bytesOf (data), size, width, height);

    if (isJpeg (data, size))
        return readJpegSize (bytesOf (data), size, width, height);

    return false;
}

std::unique_ptr<juce::Drawable> UntrustedImages::createDrawable (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > maxFileBytes)
        return nullptr;

    const bool png = isPng (data, size), jpeg = isJpeg (data, size);
    if (! png && ! jpeg)
        return createFromSvg (data, size);

    int width = 0, height = 0;
    if (! readBitmapSize (data, size, width, height) || ! isAcceptableSize (width, height))
        return nullptr;

    juce::MemoryInputStream in (data, size, false);
    juce::Image image;

    if (png)
        image = juce::PNGImageFormat().decodeImage (in);
    else
        image = juce::JPEGImageFormat().decodeImage (in);

    if (! image.isValid())
        return nullptr;

    auto drawable = std::make_unique<juce::DrawableImage>();
    drawable->setImage (image);
    return drawable;
}

std::unique_ptr<juce::Drawable> UntrustedImages::createDrawableFromFile (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > (juce::int64) maxFileBytes)
        return nullptr;

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return nullptr;

    return createDrawable (bytes.getData(), bytes.getSize());
}
