#pragma once

#include <juce_core/juce_core.h>

// Where the firmware update and the factory tools keep their files.

namespace FactoryFileNames
{
    constexpr const char* firmwareUpdateZip = "JQZ-update.zip";
    constexpr const char* serialsCsv = "serials.csv";
}

// "JQZ-update.zip" beside the installed application log (the log folder when no log is
// installed).
juce::File getFirmwareUpdateZipFile();

// "serials.csv" beside the application settings file (the settings are created first when
// they do not exist yet).
juce::File getSerialsCsvFile();
