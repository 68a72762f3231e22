#pragma once

#include <juce_core/juce_core.h>

// The factory's records of what it gave out, so that no serial and no MAC address goes to two
// units: one file per serial in the serial record folder (holding the MAC given with it), one
// per MAC address in the MAC record folder (holding the serial), and the "USED" mark of the
// serial's row in "serials.csv". The folders are the settings "SerialFolder" and "MacFolder",
// by default "Serials" and "Macs" beside the application settings file.
//
// Writing is all or nothing: when one step fails, what this call wrote is taken back and the
// error names the step. Message thread (the files are the factory tool's alone).

namespace FactoryRecordKeys
{
    constexpr const char* serialFolder = "SerialFolder";
    constexpr const char* macFolder = "MacFolder";
}

namespace FactoryRecords
{
    enum CheckResult
    {
        usable = 0,
        invalid = 1,
        givenOut = 2,
        writeFailed = 3
    };

    // Exactly 8 characters, none of them a blank, a control character or one of
    // "+-_?=)(/&%$§!°^".
    bool isValidSerial (const juce::String& serial);

    // The MAC address as it is sent and recorded: its hexadecimal digits and "-", upper case.
    juce::String normaliseMacAddress (const juce::String& mac);

    // The record folders, made (with their setting) when missing; error says which could not be.
    juce::File getSerialFolder (juce::String& error);
    juce::File getMacFolder (juce::String& error);

    // usable, invalid, or givenOut when check is on, the record exists and the unit (its own
    // serial or MAC) is not the one it was given to.
    int checkSerial (const juce::String& serial, const juce::String& unitSerial, bool check);
    int checkMac (const juce::String& mac, const juce::String& unitMac, bool check);

    // Marks the serial's rows of "serials.csv": the new list is written to "serials.new", then
    // the list becomes "serials.bac" and the new one the list. A missing list is no error.
    // On failure error begins "Failed to update serials.csv " and the list is as it was.
    bool markSerialInList (const juce::String& serial, juce::String& error);

    // The records of one given-out pair, written as one: both record files and the list's mark.
    bool recordProvisioning (const juce::String& serial, const juce::String& mac, juce::String& error);

    // One record file alone (the checks' commit form).
    bool writeSerialRecord (const juce::String& serial, const juce::String& mac, juce::String& error);
    bool writeMacRecord (const juce::String& mac, const juce::String& serial, juce::String& error);
}
