// The factory list's rewrite that gives a serial out ("serials.csv" marked "USED"), fed random
// lists and serials. Beside the sanitizers it checks the rewrite against a line splitter of
// its own: every line but the serial's comes out byte for byte, each of the serial's lines
// keeps its text and MAC column and is marked once (a second rewrite changes nothing), no
// line is added or lost, every line ends with "\n".
//
// The first byte picks the serial: below 0x80 its low four bits give the length of the serial
// that follows; from 0x80 the serial is the first field of a line of the list (so that
// matches are frequent). The rest is the list.
//   cmake --build build-fuzz --target vorna_fuzz_serial_list
//   nice -n 10 build-fuzz/fuzz/vorna_fuzz_serial_list -runs=1000000 -max_len=4096

#include "FuzzBytes.h"
#include "hardware/FactorySerials.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{
    void check (bool condition)
    {
        if (! condition)
            __builtin_trap();
    }

    // The non-empty lines; "\r\n", "\n" and "\r" each end one.
    std::vector<std::string> splitLines (const char* data, size_t size)
    {
        std::vector<std::string> lines;
        std::string line;
        for (size_t i = 0; i < size; ++i)
        {
            const char c = data[i];
            if (c != '\r' && c != '\n')
            {
                line += c;
                continue;
            }
            if (c == '\r' && i + 1 < size && data[i + 1] == '\n')
                ++i;
            if (! line.empty())
                lines.push_back (line);
            line.clear();
        }
        if (! line.empty())
            lines.push_back (line);
        return lines;
    }

    std::vector<std::string> splitFields (const std::string& line)
    {
        std::vector<std::string> fields (1);
        for (const char c : line)
        {
            if (c == ',')
                fields.emplace_back();
            else
                fields.back() += c;
        }
        return fields;
    }

    juce::String asText (const std::string& bytes) { return FactorySerials::textFromBytes (bytes.data(), bytes.size()); }

    bool isSerialsLine (const std::string& line, const juce::String& serial)
    {
        return asText (splitFields (line)[0]).equalsIgnoreCase (serial);
    }

    // A status column (the third or later) reads "used", blanks and case aside.
    bool isMarked (const std::string& line)
    {
        const auto fields = juce::StringArray::fromTokens (asText (line), ",", {});
        for (int i = 2; i < fields.size(); ++i)
            if (fields[i].trim().equalsIgnoreCase ("used"))
                return true;
        return false;
    }

    std::string toString (const juce::MemoryBlock& block)
    {
        return std::string (static_cast<const char*> (block.getData()), block.getSize());
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzBytes in (data, size);
    const auto pick = in.next();

    std::string serialBytes;
    if (pick < 0x80)
        for (int i = 0; i < (pick & 0x0f) && ! in.empty(); ++i)
            serialBytes += (char) in.next();

    const auto* list = reinterpret_cast<const char*> (in.rest());
    const auto listSize = in.restSize();
    const auto lines = splitLines (list, listSize);
    if (pick >= 0x80 && ! lines.empty())
        serialBytes = splitFields (lines[(pick & 0x7f) % lines.size()])[0];
    const auto serial = asText (serialBytes);

    int marked = -1;
    const auto out = toString (FactorySerials::markSerialUsed (list, listSize, serial, marked));

    // One "\n" after every line, nothing else between them.
    check (out.empty() || out.back() == '\n');
    check (out.find ('\r') == std::string::npos);
    const auto outLines = splitLines (out.data(), out.size());
    check (outLines.size() == lines.size());
    check ((size_t) std::count (out.begin(), out.end(), '\n') == lines.size());

    int serialsLines = 0;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const auto& before = lines[i];
        const auto& after = outLines[i];
        if (serial.isEmpty() || ! isSerialsLine (before, serial))
        {
            check (after == before);
            continue;
        }

        ++serialsLines;
        if (isMarked (before))
        {
            check (after == before);
            continue;
        }

        // The line as it was, then only commas and one "USED"; its MAC column kept.
        check (after.size() > before.size() && after.compare (0, before.size(), before) == 0);
        const auto added = after.substr (before.size());
        check (added.size() >= 4 && added.compare (added.size() - 4, 4, "USED") == 0);
        check (added.find_first_not_of (',') == added.size() - 4);
        check (isMarked (after));
        const auto oldFields = splitFields (before), newFields = splitFields (after);
        check ((oldFields.size() > 1 ? oldFields[1] : std::string()) == newFields[1]);
    }
    check (marked == serialsLines);

    // Marked once: the rewritten list rewritten again stays as it is.
    int again = -1;
    check (toString (FactorySerials::markSerialUsed (out.data(), out.size(), serial, again)) == out);
    check (again == marked);
    return 0;
}
