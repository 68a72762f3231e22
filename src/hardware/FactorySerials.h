#pragma once

#include <juce_core/juce_core.h>

// The factory's list of serial numbers, "serials.csv": which serial to propose for a new
// unit and which MAC address belongs to a serial. The list is plain text, one row per line,
// fields separated by "," without quoting; the first line is a header. Column 1 holds the
// serial, column 2 the six hexadecimal digits of the MAC address's device part, and a later
// column reads "used" (in any case) once the serial has been given out.
//
// A missing or unreadable list is no error: the functions fall back as described.

namespace FactorySerialKeys
{
    // The serial given out last (written by the factory dialog).
    constexpr const char* lastAssignedSerial = "LastAssignedSerial";
}

namespace FactorySerials
{
    // Lists larger than this are not read.
    constexpr juce::int64 maxListBytes = 16 * 1024 * 1024;

    constexpr const char* usedMark = "used";

    // The list's text; false when the file is missing, too large or cannot be read.
    bool readListText (const juce::File& file, juce::String& text);

    // Text of a list's bytes: UTF-8 when they are, else each byte one character (a zero byte a
    // blank), so that stray bytes never reach the framework's UTF-8 walk.
    juce::String textFromBytes (const void* data, size_t size);

    // The first column of the first free row after the header, skipping the serial given out
    // last (whose row may not have been marked); empty when there is none.
    juce::String findFirstFreeSerial (const juce::String& listText, const juce::String& lastAssigned);

    // The second column of the first row (of at least two fields) whose first column equals
    // serial exactly; false when there is none.
    bool findMacDigits (const juce::String& listText, const juce::String& serial, juce::String& digits);

    // The list rewritten to give the serial out: every non-empty line copied byte for byte,
    // ended by "\n" (a line ends at "\r\n", "\n" or "\r"); a line whose first field equals
    // serial (case ignored) and that is not marked already gets "USED" in a new status column
    // (",USED"; ",,USED" for a bare serial; "USED" into an empty third or later last field).
    // rowsMarked counts the lines of the serial.
    juce::MemoryBlock markSerialUsed (const void* data, size_t size, const juce::String& serial, int& rowsMarked);

    // The proposal without a free row: when last begins with the same two characters as
    // current, current's first three characters and the number of its characters 4 to 8
    // plus one in five digits (never last itself); otherwise current.
    juce::String makeFallbackSerial (const juce::String& current, const juce::String& last);
}

// The serial to propose for the unit whose serial is unitSerial (its first 8 characters are
// the unit's current serial).
juce::String getNextFactorySerial (const juce::String& unitSerial);

// The MAC address for serial: from the list; else the unit's own address (upper case) when
// it carries the vendor prefix and the serial is the unit's; else the vendor prefix alone,
// for the user to complete.
juce::String getMacAddressForSerial (const juce::String& unitSerial, const juce::String& unitMac,
                                     const juce::String& serial);
