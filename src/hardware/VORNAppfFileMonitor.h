#pragma once

#include "VornaHardwareXmlReporter.h"

// The reporter "AppSettings": publishes the application settings file "VORNAapp.ppf" as a
// "Settings" child ("VALUE" elements with "name" and "val"), with "Ready" telling whether the
// file exists and "Type" whether it was XML or the framework's binary property form.
//
// An unreadable, unparsable or missing file keeps the last "Settings" child. The report goes
// to every status subscriber: it carries only the keys its readers use
// (isPublishedAppSettingKey), never an identity, a password or a remembered name.
class VORNAppfFileMonitor : public VornaHardwareXmlReporter
{
public:
    explicit VORNAppfFileMonitor (const juce::String& path);

    bool updateReport() override;

    // Larger files are not read.
    static constexpr juce::int64 maxFileSize = 8 * 1024 * 1024;

private:
    // The file's settings as an element tagged "Settings", or null when it cannot be read.
    std::unique_ptr<juce::XmlElement> readSettings (const juce::MemoryBlock& content, bool isXml) const;

    const juce::String configuredPath;
    juce::File watchedFile;
    bool sizeRefusalLogged = false;
};
