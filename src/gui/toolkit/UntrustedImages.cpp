#include "UntrustedImages.h"

#include "messaging/UntrustedXml.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>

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

    // PNG through libpng's own memory reader, which ends every error inside the library:
    // the framework's reader lets the library go on after an error (a crash on a broken file).
    juce::Image decodePng (const void* data, size_t size)
    {
        png_image png;
        std::memset (&png, 0, sizeof (png));
        png.version = PNG_IMAGE_VERSION;

        if (! png_image_begin_read_from_memory (&png, data, size))
            return {};

        if (! isAcceptableSize ((int) png.width, (int) png.height))
        {
            png_image_free (&png);
            return {};
        }

        png.format = PNG_FORMAT_RGBA;
        std::vector<juce::uint8> pixels (PNG_IMAGE_SIZE (png));
        if (! png_image_finish_read (&png, nullptr, pixels.data(), 0, nullptr))
        {
            png_image_free (&png);
            return {};
        }

        juce::Image image (juce::Image::ARGB, (int) png.width, (int) png.height, false);
        const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
        const auto* src = pixels.data();

        for (int y = 0; y < out.height; ++y)
        {
            for (int x = 0; x < out.width; ++x, src += 4)
            {
                auto* pixel = reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, y));
                pixel->setARGB (src[3], src[0], src[1], src[2]);
                pixel->premultiply();
            }
        }

        return image;
    }

    // JPEG through libjpeg with an error handler that leaves the decoder, as the library
    // requires (the framework's handler returns into it).
    struct JpegErrors
    {
        jpeg_error_mgr manager;
        std::jmp_buf jump;
    };

    void leaveJpegDecoder (j_common_ptr info)
    {
        std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->jump, 1);
    }

    void ignoreJpegMessage (j_common_ptr) {}

    // Decodes into a malloc'd RGB buffer; nothing with a destructor lives across the jump.
    bool decodeJpegPixels (const void* data, size_t size, unsigned char*& pixels, int& width, int& height)
    {
        jpeg_decompress_struct info;
        JpegErrors errors;
        unsigned char* volatile buffer = nullptr;

        info.err = jpeg_std_error (&errors.manager);
        errors.manager.error_exit = leaveJpegDecoder;
        errors.manager.output_message = ignoreJpegMessage;

        if (setjmp (errors.jump) != 0)
        {
            jpeg_destroy_decompress (&info);
            std::free (buffer);
            return false;
        }

        jpeg_create_decompress (&info);
        jpeg_mem_src (&info, static_cast<const unsigned char*> (data), (unsigned long) size);

        if (jpeg_read_header (&info, TRUE) != JPEG_HEADER_OK
            || ! isAcceptableSize ((int) info.image_width, (int) info.image_height))
        {
            jpeg_destroy_decompress (&info);
            return false;
        }

        info.out_color_space = JCS_RGB;
        jpeg_start_decompress (&info);

        if (info.output_components != 3 || ! isAcceptableSize ((int) info.output_width, (int) info.output_height))
        {
            jpeg_destroy_decompress (&info);
            return false;
        }

        const auto stride = (size_t) info.output_width * 3;
        buffer = static_cast<unsigned char*> (std::malloc (stride * info.output_height));
        if (buffer == nullptr)
        {
            jpeg_destroy_decompress (&info);
            return false;
        }

        while (info.output_scanline < info.output_height)
        {
            JSAMPROW row = buffer + stride * info.output_scanline;
            if (jpeg_read_scanlines (&info, &row, 1) != 1)
                break;
        }

        width = (int) info.output_width;
        height = (int) info.output_height;
        jpeg_finish_decompress (&info);
        jpeg_destroy_decompress (&info);
        pixels = buffer;
        return true;
    }

    juce::Image decodeJpeg (const void* data, size_t size)
    {
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        if (! decodeJpegPixels (data, size, pixels, width, height))
            return {};

        juce::Image image (juce::Image::RGB, width, height, false);
        {
            const juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
            const auto* src = pixels;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x, src += 3)
                    reinterpret_cast<juce::PixelRGB*> (out.getPixelPointer (x, y))->setARGB (255, src[0], src[1], src[2]);
        }

        std::free (pixels);
        return image;
    }

    // The framework's SVG parser reads past the end of path data whose last command lacks
    // its numbers, and overflows its integer geometry on huge coordinates: SVG from outside
    // is taken only with well-formed path data and coordinates of a sane size.
    constexpr double maxCoordinate = 100000.0;

    // One number of SVG's grammar at p, advancing p; false when there is none.
    bool readNumber (juce::String::CharPointerType& p, double& value)
    {
        auto start = p;
        if (*p == '+' || *p == '-')
            ++p;

        bool digits = false;
        while (juce::CharacterFunctions::isDigit (*p)) { ++p; digits = true; }
        if (*p == '.')
        {
            ++p;
            while (juce::CharacterFunctions::isDigit (*p)) { ++p; digits = true; }
        }

        if (! digits)
        {
            p = start;
            return false;
        }

        int exponentDigits = 0;
        if (*p == 'e' || *p == 'E')
        {
            auto exponent = p;
            ++p;
            if (*p == '+' || *p == '-')
                ++p;
            if (! juce::CharacterFunctions::isDigit (*p))
                p = exponent;
            while (juce::CharacterFunctions::isDigit (*p)) { ++p; ++exponentDigits; }
        }

        // A number is read even when it is too big to be a coordinate (the caller refuses
        // it); the framework's reader overflows on long exponents and mantissas.
        const auto length = (int) (p.getAddress() - start.getAddress());
        value = (exponentDigits > 3 || length > 40) ? HUGE_VAL : juce::String (start, p).getDoubleValue();
        return true;
    }

    void skipSeparators (juce::String::CharPointerType& p)
    {
        while (juce::CharacterFunctions::isWhitespace (*p) || *p == ',')
            ++p;
    }

    bool isSaneCoordinate (double v) { return std::isfinite (v) && std::abs (v) <= maxCoordinate; }

    // Path data: a move first, then commands each followed by whole groups of numbers.
    bool isWellFormedPathData (const juce::String& d)
    {
        auto p = d.getCharPointer();
        skipSeparators (p);
        if (p.isEmpty())
            return true;
        if (*p != 'M' && *p != 'm')
            return false;

        while (! p.isEmpty())
        {
            const auto command = *p;
            const auto* counts = "MmLlTtHhVvCcSsQqAaZz";
            const int arguments[] = { 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 6, 6, 4, 4, 4, 4, 7, 7, 0, 0 };
            const auto* found = std::strchr (counts, (int) command);
            if (command == 0 || found == nullptr)
                return false;

            const auto n = arguments[found - counts];
            ++p;
            int read = 0;
            for (;;)
            {
                skipSeparators (p);
                double v = 0;
                if (! readNumber (p, v))
                    break;
                if (! isSaneCoordinate (v))
                    return false;
                ++read;
            }

            if (n == 0 ? read != 0 : (read == 0 || read % n != 0))
                return false;
        }

        return true;
    }

    // A list of numbers (with optional units on lengths) of sane size.
    bool hasSaneNumbers (const juce::String& text, bool evenCount)
    {
        auto p = text.getCharPointer();
        int count = 0;
        for (;;)
        {
            skipSeparators (p);
            if (p.isEmpty())
                break;

            double v = 0;
            if (readNumber (p, v))
            {
                if (! isSaneCoordinate (v))
                    return false;
                ++count;
            }
            else
            {
                ++p; // a unit, a function name or a bracket
            }
        }

        return ! evenCount || count % 2 == 0;
    }

    // The text with every "#" colour taken out, so that its digits are not read as lengths.
    juce::String withoutHexColours (const juce::String& text)
    {
        juce::String result;
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            if (*p == '#')
            {
                ++p;
                while (juce::CharacterFunctions::getHexDigitValue (*p) >= 0)
                    ++p;
                continue;
            }
            result << juce::String::charToString (*p);
            ++p;
        }
        return result;
    }

    bool hasSaneGeometry (const juce::XmlElement& e)
    {
        static const char* const geometry[] = { "x", "y", "width", "height", "cx", "cy", "r", "rx", "ry", "x1", "y1",
                                                "x2", "y2", "fx", "fy", "viewBox", "transform", "gradientTransform",
                                                "stroke-width", "font-size", "offset" };

        for (int i = 0; i < e.getNumAttributes(); ++i)
        {
            const auto name = e.getAttributeName (i);
            const auto& value = e.getAttributeValue (i);

            if (name == "d" && ! isWellFormedPathData (value))
                return false;
            if (name == "points" && ! hasSaneNumbers (value, true))
                return false;
            if (name == "style" && ! hasSaneNumbers (withoutHexColours (value), false))
                return false;

            for (auto* g : geometry)
                if (name == g && ! hasSaneNumbers (value, false))
                    return false;
        }

        for (auto* child : e.getChildIterator())
            if (! hasSaneGeometry (*child))
                return false;

        return true;
    }

    // Transforms can still multiply sane numbers into huge ones, and a vanishing drawing
    // scales up without bound when it is fitted: the whole drawing must lie in a sane box.
    bool hasSaneBounds (const juce::Drawable& d)
    {
        const auto b = d.getDrawableBounds();
        for (auto v : { b.getX(), b.getY(), b.getRight(), b.getBottom() })
            if (! isSaneCoordinate ((double) v))
                return false;

        return b.getWidth() >= 0.01f && b.getHeight() >= 0.01f;
    }

    std::unique_ptr<juce::Drawable> createFromSvg (const void* data, size_t size)
    {
        const auto* text = static_cast<const char*> (data);
        const auto* nul = static_cast<const char*> (std::memchr (text, 0, size));
        const auto length = nul != nullptr ? (size_t) (nul - text) : size;

        if (! isValidUtf8Bytes (text, length))
            return nullptr;

        juce::String error;
        const auto svg = parseUntrustedXml (juce::String::fromUTF8 (text, (int) length), error, maxSvgDepth);
        if (svg == nullptr || ! svg->hasTagName ("svg") || ! hasSaneGeometry (*svg))
            return nullptr;

        auto drawable = juce::Drawable::createFromSVG (*svg);
        return drawable != nullptr && hasSaneBounds (*drawable) ? std::move (drawable) : nullptr;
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

    const auto image = png ? decodePng (data, size) : decodeJpeg (data, size);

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
