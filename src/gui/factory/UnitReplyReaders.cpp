/*
 * Turns a unit's replies into text that can be logged, whatever bytes they hold. readStatusText
 * takes the first argument of a reply, while readLogFile inflates a compressed blob piece by piece
 * under a size limit; both pass their bytes through toSafeText. The output text is written only on
 * success, and problem is filled only when a log file is refused.
 */
#include "UnitReplyReaders.h"

#include "messaging/UntrustedXml.h"

#include <zlib.h>

#include <vector>

namespace UnitReplyReaders
{
    juce::String toSafeText (const char* data, size_t size)
    {
        std::string text;
        text.reserve (size);
        const auto* p = reinterpret_cast<const unsigned char*> (data);
        const auto* end = p + size;

        while (p < end && *p != 0)
        {
            const unsigned c = *p;
            const int length = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 0;

            // The remaining length is tested before the validator reads that far. Only one byte is
            // skipped on failure, so 0xc3 followed by "(" yields "?(" and the bracket is kept.
            if (length == 0 || end - p < length || ! isValidUtf8Bytes (reinterpret_cast<const char*> (p), (size_t) length))
            {
                text += '?';
                ++p;
                continue;
            }

            text.append (reinterpret_cast<const char*> (p), (size_t) length);
            p += length;
        }

        return juce::String::fromUTF8 (text.c_str(), (int) text.size());
    }

    bool readStatusText (const oscpkt::Message& reply, juce::String& text)
    {
        auto args = reply.arg();
        if (! args.isStr())
            return false;

        std::string status;
        args.popStr (status);
        text = toSafeText (status.data(), status.size());
        return true;
    }

    LogFileResult readLogFile (const oscpkt::Message& reply, size_t limit, juce::String& text, juce::String& problem)
    {
        std::string path;
        std::int32_t level = 0;
        std::vector<char> blob;
        auto args = reply.arg();
        args.popStr (path).popInt32 (level).popBlob (blob);

        if (! args.isOk())
            return LogFileResult::malformed;

        z_stream stream {};
        if (inflateInit (&stream) != Z_OK)
        {
            problem = "no inflater";
            return LogFileResult::refused;
        }

        stream.next_in = reinterpret_cast<Bytef*> (blob.data());
        stream.avail_in = (uInt) blob.size();

        juce::MemoryOutputStream inflated;
        std::vector<char> buffer (65536);
        int result = Z_OK;

        // Input that ends early makes inflate return something other than Z_OK once it can get no
        // further, so a truncated or empty blob leaves the loop and is refused below.
        while (result == Z_OK)
        {
            stream.next_out = reinterpret_cast<Bytef*> (buffer.data());
            stream.avail_out = (uInt) buffer.size();
            result = inflate (&stream, Z_NO_FLUSH);

            const auto produced = buffer.size() - stream.avail_out;
            // Tested before writing, so inflated does not grow past the limit; exactly the limit
            // is still accepted.
            if (inflated.getDataSize() + produced > limit)
            {
                inflateEnd (&stream);
                problem = "larger than " + juce::String ((juce::int64) (limit >> 20)) + " MiB";
                return LogFileResult::refused;
            }

            inflated.write (buffer.data(), produced);
        }

        inflateEnd (&stream);

        if (result != Z_STREAM_END)
        {
            problem = "not a complete zlib stream";
            return LogFileResult::refused;
        }

        text = toSafeText (static_cast<const char*> (inflated.getData()), inflated.getDataSize());
        return LogFileResult::read;
    }
}
