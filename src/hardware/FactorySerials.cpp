/*
 * Proposes the next serial and its MAC address from the factory list, and produces the list's
 * bytes with a serial marked as given out. Reading turns the file into text, which is walked row
 * by row until a visitor has what it needs. Marking works on the raw bytes instead, so that the
 * existing contents of a line are kept whatever their encoding. When the list gives no answer, the
 * proposals fall back on the unit's own serial and address.
 */
#include "FactorySerials.h"

#include "FactoryFiles.h"
#include "messaging/AppSettings.h"
#include "messaging/SerialNumbers.h"

#include <algorithm>
#include <cstring>

namespace
{
    // Yields one field more than there are commas, empty ones included: "a,,b" gives "a", "" and
    // "b", and "a," gives "a" and "". Column positions therefore stay fixed.
    juce::StringArray splitFields (const juce::String& line)
    {
        juce::StringArray fields;
        int start = 0;
        for (;;)
        {
            const int comma = line.indexOfChar (start, ',');
            if (comma < 0)
            {
                fields.add (line.substring (start));
                return fields;
            }
            fields.add (line.substring (start, comma));
            start = comma + 1;
        }
    }

    // The rows after the header; empty lines have no fields and are left out.
    template <typename Visitor>
    void forEachRow (const juce::String& listText, Visitor&& visit)
    {
        // The visitor returns true to go on and false to stop. Counting starts at 1 to pass over
        // the header.
        const auto lines = juce::StringArray::fromLines (listText);
        for (int i = 1; i < lines.size(); ++i)
            if (lines[i].isNotEmpty() && ! visit (splitFields (lines[i])))
                return;
    }

    // A row is given out when a status column (the third or any later one: marking appends
    // a column) reads "used".
    bool isRowUsed (const juce::StringArray& fields)
    {
        // The first two columns hold the serial and the MAC digits, so the word in either of them
        // is not taken as a mark.
        for (int i = 2; i < fields.size(); ++i)
            if (fields[i].trim().equalsIgnoreCase (FactorySerials::usedMark))
                return true;
        return false;
    }
}

namespace FactorySerials
{
    bool readListText (const juce::File& file, juce::String& text)
    {
        text.clear();
        if (! file.existsAsFile() || file.getSize() > maxListBytes)
            return false;

        juce::MemoryBlock bytes;
        // The size is tested again on the loaded bytes, as the file may have grown since the first
        // test.
        if (! file.loadFileAsData (bytes) || (juce::int64) bytes.getSize() > maxListBytes)
            return false;

        text = textFromBytes (bytes.getData(), bytes.getSize());
        return true;
    }

    juce::String textFromBytes (const void* bytes, size_t size)
    {
        const auto* data = static_cast<const char*> (bytes);
        if (size == 0)
            return {};

        // A zero byte would end the string early, so its presence also leads to the byte-by-byte
        // path.
        if (std::memchr (data, 0, size) == nullptr && juce::CharPointer_UTF8::isValidString (data, (int) size))
            return juce::String::fromUTF8 (data, (int) size);

        juce::String text;
        // Characters from 0x80 to 0xff take two bytes each in UTF-8, so twice the size is enough.
        text.preallocateBytes (size * 2);
        for (size_t i = 0; i < size; ++i)
        {
            // The step through uint8 keeps high bytes positive: 0xe9 becomes character 233, not a
            // negative value.
            const auto c = (juce::juce_wchar) (juce::uint8) data[i];
            text += c == 0 ? (juce::juce_wchar) ' ' : c;
        }
        return text;
    }

    juce::String findFirstFreeSerial (const juce::String& listText, const juce::String& lastAssigned)
    {
        juce::String found;
        forEachRow (listText, [&] (const juce::StringArray& fields)
        {
            // The serial is trimmed just for the emptiness test; it is returned as the list spells
            // it, blanks included.
            const auto& serial = fields[0];
            if (serial.trim().isEmpty() || isRowUsed (fields)
                || (lastAssigned.isNotEmpty() && serial.equalsIgnoreCase (lastAssigned)))
                return true;

            found = serial;
            return false;
        });
        return found;
    }

    bool findMacDigits (const juce::String& listText, const juce::String& serial, juce::String& digits)
    {
        bool found = false;
        forEachRow (listText, [&] (const juce::StringArray& fields)
        {
            // A row without MAC digits (a bare serial, marked or not) gives no address.
            if (fields.size() < 2 || fields[0] != serial || fields[1].isEmpty())
                return true;

            digits = fields[1];
            found = true;
            return false;
        });
        return found;
    }

    juce::MemoryBlock markSerialUsed (const void* bytes, size_t size, const juce::String& serial, int& rowsMarked)
    {
        rowsMarked = 0;
        const auto* data = static_cast<const char*> (bytes);
        juce::MemoryOutputStream out (size + size / 8 + 16);

        size_t start = 0;
        while (start < size)
        {
            size_t end = start;
            while (end < size && data[end] != '\n' && data[end] != '\r')
                ++end;

            if (end > start)
            {
                const char* line = data + start;
                const size_t length = end - start;
                const auto* comma = static_cast<const char*> (std::memchr (line, ',', length));
                const size_t fieldLength = comma != nullptr ? (size_t) (comma - line) : length;

                out.write (line, length);
                // An empty serial would match rows whose first field is empty, so it marks
                // nothing.
                if (serial.isNotEmpty() && textFromBytes (line, fieldLength).equalsIgnoreCase (serial))
                {
                    // A row already marked keeps its text: a serial is marked once. The mark
                    // goes into a status column (the third or later), after the MAC column
                    // even when the row has none.
                    if (! isRowUsed (splitFields (textFromBytes (line, length))))
                    {
                        const auto commas = std::count (line, line + length, ',');
                        // The commas are filled up so that the mark lands in the third column or
                        // later: "A" gets two and becomes "A,,USED", "A," becomes "A,,USED", and
                        // "A,12" becomes "A,12,USED". "A,12," already ends in an empty third field
                        // and gets none, while "A,12,x" gets one and becomes "A,12,x,USED".
                        if (commas < 2 || line[length - 1] != ',')
                            out << juce::String::repeatedString (",", juce::jmax (1, 2 - (int) commas));
                        out << "USED";
                    }
                    // Rows marked earlier count too, so zero means that the serial is not in the
                    // list.
                    ++rowsMarked;
                }
                out << "\n";
            }

            // "\r\n" ends one line, not two.
            start = end + (end + 1 < size && data[end] == '\r' && data[end + 1] == '\n' ? 2 : 1);
        }

        return out.getMemoryBlock();
    }

    juce::String makeFallbackSerial (const juce::String& current, const juce::String& last)
    {
        if (last.substring (0, 2) != current.substring (0, 2))
            return current;

        auto proposal = current;
        auto number = (juce::int64) current.substring (3, 8).getLargeIntValue();
        // The first step always runs, the second only when the first hit the last serial. With
        // current "AB100041" and last "AB100042", the number 41 becomes 42, which is taken, and
        // then 43: "AB100043".
        for (int step = 0; step < 2 && (step == 0 || proposal.equalsIgnoreCase (last)); ++step)
            proposal = current.substring (0, 3) + juce::String (++number).paddedLeft ('0', 5);

        return proposal;
    }
}

juce::String getNextFactorySerial (const juce::String& unitSerial)
{
    const auto current = unitSerial.substring (0, 8);
    auto* settings = getAppSettings();
    const auto list = getSerialsCsvFile();

    // With neither a remembered serial nor a list there is nothing to count from, so the unit
    // keeps its serial.
    if (! settings->containsKey (FactorySerialKeys::lastAssignedSerial) && ! list.existsAsFile())
        return current;

    const auto assigned = settings->getValue (FactorySerialKeys::lastAssignedSerial);
    // Without the setting, the unit's own serial counts as given out last, so the fallback
    // proposes the one after it: "AB100041" leads to "AB100042". The list search still gets the
    // empty text and skips no row for it.
    const auto last = settings->containsKey (FactorySerialKeys::lastAssignedSerial) ? assigned : current;

    juce::String text;
    if (FactorySerials::readListText (list, text))
    {
        const auto free = FactorySerials::findFirstFreeSerial (text, assigned);
        if (free.isNotEmpty())
            return free;
    }

    return FactorySerials::makeFallbackSerial (current, last);
}

juce::String getMacAddressForSerial (const juce::String& unitSerial, const juce::String& unitMac,
                                     const juce::String& serial)
{
    const auto prefix = getMacVendorPrefix();

    juce::String text, digits;
    // Six digits are cut into pairs behind the prefix: "1a2b3c" adds "1a-2b-3c", in the case the
    // list uses.
    if (FactorySerials::readListText (getSerialsCsvFile(), text) && FactorySerials::findMacDigits (text, serial, digits))
        return prefix + digits.substring (0, 2) + "-" + digits.substring (2, 4) + "-" + digits.substring (4, 6);

    const auto upper = unitMac.toUpperCase();
    // Every text starts with an empty prefix, so without the first test any unit address would
    // pass as carrying it.
    if (prefix.isNotEmpty() && upper.startsWith (prefix) && unitSerial == serial)
        return upper;

    return prefix;
}
