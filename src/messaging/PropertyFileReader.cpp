/*
 * Turns the bytes of a property file into a key and value set, choosing the parser by the first
 * four bytes. The compressed form is inflated up to the size limit and then goes through the same
 * parser as the plain binary one, while data without a known magic is treated as XML. A failed
 * check yields null rather than a partly filled set.
 */
#include "PropertyFileReader.h"

#include "UntrustedXml.h"

#include <cstring>

namespace
{
    constexpr int maxXmlDepth = 8;
    constexpr int maxBinaryValues = 100000;

    struct Reading
    {
        size_t maxBytes;
        bool ignoreCase;

        std::unique_ptr<juce::PropertySet> makeEmptySet() const { return std::make_unique<juce::PropertySet> (ignoreCase); }
    };

    bool startsWithMagic (const void* data, size_t size, const char* magic)
    {
        return size >= 4 && std::memcmp (data, magic, 4) == 0;
    }

    // A string of the binary form: UTF-8 up to a null byte that lies inside the data.
    bool readBinaryString (juce::MemoryInputStream& in, juce::String& result)
    {
        const auto* start = static_cast<const char*> (in.getData()) + in.getPosition();
        const auto remaining = (size_t) in.getNumBytesRemaining();
        const auto* end = static_cast<const char*> (std::memchr (start, 0, remaining));

        if (end == nullptr)
            return false;

        const auto length = (size_t) (end - start);
        if (! isValidUtf8Bytes (start, length))
            return false;

        result = juce::String::fromUTF8 (start, (int) length);
        // Steps over the text and its null byte: "abc" read at position 8 leaves the stream at 12.
        in.setPosition (in.getPosition() + (juce::int64) length + 1);
        return true;
    }

    std::unique_ptr<juce::PropertySet> readBinary (const Reading& reading, const void* data, size_t size)
    {
        juce::MemoryInputStream in (data, size, false);
        in.readInt(); // magic

        const auto count = in.readInt();
        // Refuses a negative or oversized count before the loop starts.
        if (count < 0 || count > maxBinaryValues)
            return nullptr;

        auto set = reading.makeEmptySet();
        for (int i = 0; i < count; ++i)
        {
            juce::String key, value;
            if (! readBinaryString (in, key) || ! readBinaryString (in, value))
                return nullptr;

            // A pair with an empty key is still read, to keep the position right, but not stored.
            // When a key repeats, the later value wins.
            if (key.isNotEmpty())
                set->setValue (key, value);
        }

        return set;
    }

    std::unique_ptr<juce::PropertySet> readCompressed (const Reading& reading, const void* data, size_t size)
    {
        // The inflater deletes this stream, as its second argument is true. The stream starts
        // behind the magic and refers to the caller's bytes without copying them.
        auto* compressed = new juce::MemoryInputStream (static_cast<const char*> (data) + 4, size - 4, false);
        juce::GZIPDecompressorInputStream inflater (compressed, true);

        // Inflated in steps, so that a small file that would inflate without bound stops
        // at the limit.
        juce::MemoryBlock inflated;
        // The inflated data starts directly with the count, so the magic that readBinary skips is
        // put in front; its four bytes count towards the limit.
        inflated.append ("PROP", 4);
        char buffer[8192];

        for (;;)
        {
            const auto n = inflater.read (buffer, (int) sizeof (buffer));
            // The end of the data and an error both stop the loop; readBinary then judges what has
            // arrived.
            if (n <= 0)
                break;

            // Checked before appending: with a limit of 10000, a first full step makes 8196 bytes,
            // and a second would make 16388 and is refused.
            if (inflated.getSize() + (size_t) n > reading.maxBytes)
                return nullptr;

            inflated.append (buffer, (size_t) n);
        }

        return readBinary (reading, inflated.getData(), inflated.getSize());
    }

    std::unique_ptr<juce::PropertySet> readXml (const Reading& reading, const void* data, size_t size)
    {
        const auto* bytes = static_cast<const char*> (data);
        const auto* nul = static_cast<const char*> (std::memchr (bytes, 0, size));
        // The text ends at the first null byte, if there is one; what follows it is ignored.
        const auto length = nul != nullptr ? (size_t) (nul - bytes) : size;

        if (! isValidUtf8Bytes (bytes, length))
            return nullptr;

        juce::String error;
        const auto root = parseUntrustedXml (juce::String::fromUTF8 (bytes, (int) length), error, maxXmlDepth);

        if (root == nullptr || ! root->hasTagName ("PROPERTIES"))
            return nullptr;

        auto set = reading.makeEmptySet();
        for (auto* e : root->getChildWithTagNameIterator ("VALUE"))
        {
            const auto name = e->getStringAttribute ("name");
            // An element without "val" is skipped, whereas an empty "val" is stored as an empty
            // value.
            if (name.isNotEmpty() && e->hasAttribute ("val"))
                set->setValue (name, e->getStringAttribute ("val"));
        }

        return set;
    }
}

std::unique_ptr<juce::PropertySet> PropertyFileReader::read (const void* data, size_t size, size_t maxBytes,
                                                             bool ignoreCaseOfKeys)
{
    if (data == nullptr || size == 0 || size > maxBytes)
        return nullptr;

    const Reading reading { maxBytes, ignoreCaseOfKeys };

    if (startsWithMagic (data, size, "PROP"))
        return readBinary (reading, data, size);

    if (startsWithMagic (data, size, "CPRP"))
        return readCompressed (reading, data, size);

    return readXml (reading, data, size);
}

std::unique_ptr<juce::PropertySet> PropertyFileReader::readFile (const juce::File& file, size_t maxBytes,
                                                                 bool ignoreCaseOfKeys)
{
    // The size is checked before loading, so an oversized file never reaches memory; read then
    // checks the bytes actually loaded.
    if (! file.existsAsFile() || file.getSize() > (juce::int64) maxBytes)
        return nullptr;

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return nullptr;

    return read (bytes.getData(), bytes.getSize(), maxBytes, ignoreCaseOfKeys);
}
