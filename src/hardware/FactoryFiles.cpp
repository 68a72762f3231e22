/*
 * Derives both paths from files the application already keeps, so each one moves with its log or
 * settings file when that changes place.
 */
#include "FactoryFiles.h"

#include "messaging/AppSettings.h"
#include "messaging/DataFolders.h"
#include "messaging/TimedFileLogger.h"

juce::File getFirmwareUpdateZipFile()
{
    if (auto* logger = getTimedFileLogger())
        return logger->getLogFile().getSiblingFile (FactoryFileNames::firmwareUpdateZip);

    return getLogFile (FactoryFileNames::firmwareUpdateZip);
}

juce::File getSerialsCsvFile()
{
    return getAppSettings()->getFile().getSiblingFile (FactoryFileNames::serialsCsv);
}
