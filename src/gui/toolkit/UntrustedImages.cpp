/*
 * Turns PNG and JPEG bytes into a JUCE drawable, or into null when a step refuses them.
 * createDrawableFromFile loads the bytes and passes them to createDrawable, which picks the format
 * by the leading signature, reads the declared size and only then runs the matching decoder. Each
 * decoder checks the size again, as its library reports it, before it allocates pixels. No state
 * is kept between calls.
 */
#include "UntrustedImages.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace
{

    const juce::uint8* bytesOf (const void* data) { return static_cast<const juce::uint8*> (data); }

    int readBigEndian16 (const juce::uint8* p) { return (p[0] << 8) | p[1]; }

    // The result is 64 bits wide because a top byte of 0x80 or more would turn a 32-bit int
    // negative and slip under the upper bound tested in readPngSize.
    juce::int64 readBigEndian32 (const juce::uint8* p)
    {
        return ((juce::int64) p[0] << 24) | ((juce::int64) p[1] << 16) | ((juce::int64) p[2] << 8) | p[3];
    }

    bool isPng (const void* data, size_t size)
    {
        static const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
        // The length is tested first, so memcmp does not read past a shorter buffer.
        return size >= 8 && std::memcmp (data, signature, 8) == 0;
    }

    bool isJpeg (const void* data, size_t size)
    {
        return size >= 3 && bytesOf (data)[0] == 0xff && bytesOf (data)[1] == 0xd8 && bytesOf (data)[2] == 0xff;
    }

    // Expects bytes that passed isPng. After the 8 signature bytes come the first chunk's length
    // (8 to 11), its type (12 to 15), the width (16 to 19) and the height (20 to 23), so 24 bytes
    // are enough.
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
        // Skips the two-byte start-of-image marker that isJpeg has matched.
        size_t i = 2;
        // Four bytes must remain: the marker pair and the two length bytes read further down.
        while (i + 4 <= size)
        {
            if (p[i] != 0xff)
                return false;

            const auto marker = p[i + 1];
            if (marker == 0xff) { ++i; continue; }                        // fill byte
            // These markers stand alone without a length field, so only their own two bytes are
            // skipped.
            if (marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7)) { i += 2; continue; }
            if (marker == 0xd9 || marker == 0xda)
                return false;                                             // no frame header

            const auto length = (size_t) readBigEndian16 (p + i + 2);
            if (length < 2)
                return false;

            // 0xc4, 0xc8 and 0xcc lie inside the start-of-frame range but do not introduce a
            // frame, so their segments are skipped like others.
            const bool startOfFrame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
            if (startOfFrame)
            {
                // The two length bytes, one precision byte, height and width make 7, and the last
                // byte read is at i + 8.
                if (length < 7 || i + 9 > size)
                    return false;

                height = readBigEndian16 (p + i + 5);
                width = readBigEndian16 (p + i + 7);
                return true;
            }

            // The length counts its own two bytes but not the marker. A first segment at i = 2
            // with length 16 puts the next marker at 20. A length that runs past the data ends the
            // loop, and the function returns false.
            i += 2 + length;
        }

        return false;
    }

    // Both sides and the product are limited: 8192 x 2048 is exactly maxPixels and passes, while
    // 8192 x 8192 has acceptable sides but too many pixels. The product is taken in 64 bits so
    // that it cannot overflow.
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

        // A width or height too big for int turns negative in the cast and is refused as well.
        if (! isAcceptableSize ((int) png.width, (int) png.height))
        {
            png_image_free (&png);
            return {};
        }

        // Asking for RGBA makes libpng convert palette, grey and 16-bit pictures, so the copy loop
        // below has one layout of four bytes per pixel to handle.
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
                // libpng delivers straight alpha in the order R, G, B, A; JUCE's ARGB images hold
                // premultiplied pixels, hence the reordering and premultiply().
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
        // Must stay the first member: leaveJpegDecoder casts the library's pointer to this manager
        // back to the whole struct.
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
        // Volatile because it is assigned after setjmp; without that its value would be
        // indeterminate after the jump, and the free there could get a stale pointer.
        unsigned char* volatile buffer = nullptr;

        info.err = jpeg_std_error (&errors.manager);
        errors.manager.error_exit = leaveJpegDecoder;
        errors.manager.output_message = ignoreJpegMessage;

        // Reached a second time, with a non-zero value, when a library call below reports a fatal
        // error. It has to be set before the first call that can fail; freeing a buffer that is
        // still null does nothing.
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

        // Set between jpeg_read_header, which fills in the defaults, and jpeg_start_decompress,
        // which acts on it. A colour space the library cannot convert to RGB ends in the error
        // handler.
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
            // Leaving the loop early makes jpeg_finish_decompress report missing lines as an
            // error, so a partial picture ends in the setjmp branch and not in a success.
            if (jpeg_read_scanlines (&info, &row, 1) != 1)
                break;
        }

        width = (int) info.output_width;
        height = (int) info.output_height;
        jpeg_finish_decompress (&info);
        jpeg_destroy_decompress (&info);
        // Handed over only on success; the caller then owns the buffer and must release it with
        // free, as decodeJpeg does.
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

    // Pictures only: the framework's SVG parser is not safe on hostile documents (it reads
    // past the end of broken path data and overflows its integer geometry on scaled ones).
    const bool png = isPng (data, size), jpeg = isJpeg (data, size);
    if (! png && ! jpeg)
        return nullptr;

    int width = 0, height = 0;
    // Runs before the decoder is entered, so a small file that declares a huge picture is refused
    // from its header alone.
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
    // The size on disk is checked before loading, so that an oversized file is never read into
    // memory; createDrawable then checks the loaded bytes again.
    if (! file.existsAsFile() || file.getSize() > (juce::int64) maxFileBytes)
        return nullptr;

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return nullptr;

    return createDrawable (bytes.getData(), bytes.getSize());
}
