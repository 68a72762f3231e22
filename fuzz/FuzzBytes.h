#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Reads a fuzz input byte by byte; past its end every read gives 0.
class FuzzBytes
{
public:
    FuzzBytes (const uint8_t* d, size_t s) : data (d), size (s) {}

    bool empty() const { return position >= size; }
    uint8_t next() { return position < size ? data[position++] : 0; }
    const uint8_t* rest() const { return data + position; }
    size_t restSize() const { return position < size ? size - position : 0; }

    int32_t nextInt()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | next();
        return (int32_t) v;
    }

    // Up to maxLength bytes as they come, a zero byte read as a blank.
    std::string nextRawText (size_t maxLength)
    {
        const size_t length = next() % maxLength;
        std::string text;
        for (size_t i = 0; i < length && ! empty(); ++i)
        {
            const char c = (char) next();
            text += c == 0 ? ' ' : c;
        }
        return text;
    }

    // Printable text with an "é" now and then: valid UTF-8, as every text made inside the
    // process is.
    std::string nextPrintableText (size_t maxLength)
    {
        const size_t length = next() % maxLength;
        std::string text;
        for (size_t i = 0; i < length && ! empty(); ++i)
        {
            const auto c = next();
            if (c == 0xff)
                text += "\xc3\xa9";
            else
                text += (char) (0x20 + c % 0x5f);
        }
        return text;
    }

private:
    const uint8_t* data;
    size_t size, position = 0;
};
