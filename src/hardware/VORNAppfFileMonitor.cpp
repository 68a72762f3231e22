/*
 * Reads the settings file again on each run and publishes a filtered copy of it. updateReport
 * picks the form from the first bytes and hands the loaded content to readSettings, which parses
 * XML from memory but lets the framework open a binary file by itself; both ways end in the same
 * tag and the same filter. The hash of the whole report decides whether the run counts as a
 * change.
 */
#include "VORNAppfFileMonitor.h"

#include "SecretSettingKeys.h"
#include "messaging/UntrustedXml.h"
#include "messaging/VornaLog.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstring>

namespace
{
    constexpr int monitorIntervalMs = 2000;

    // The first four bytes of the framework's binary property files, plain and compressed.
    bool hasBinaryPropertiesMagic (const juce::File& file)
    {
        juce::FileInputStream in (file);
        if (! in.openedOk() || in.getTotalLength() < 4)
            return false;

        const int magic = in.readInt();
        // makeInt puts its first letter into the lowest byte and readInt reads little-endian, so
        // the file has to start with these letters in this order on any CPU.
        return magic == (int) juce::ByteOrder::makeInt ('P', 'R', 'O', 'P')
            || magic == (int) juce::ByteOrder::makeInt ('C', 'P', 'R', 'P');
    }

    // Keeps only the keys the report publishes.
    void removeUnpublishedValues (juce::XmlElement& settings)
    {
        for (auto* child = settings.getFirstChildElement(); child != nullptr;)
        {
            // Taken before the removal, which deletes child together with its link to the next
            // element.
            auto* next = child->getNextElement();
            if (! isPublishedAppSettingKey (child->getStringAttribute ("name")))
                settings.removeChildElement (child, true);
            child = next;
        }
    }
}

VORNAppfFileMonitor::VORNAppfFileMonitor (const juce::String& path)
    : VornaHardwareXmlReporter ("Device", "AppSettings", monitorIntervalMs),
      configuredPath (path)
{
}

std::unique_ptr<juce::XmlElement> VORNAppfFileMonitor::readSettings (const juce::MemoryBlock& content, bool isXml) const
{
    std::unique_ptr<juce::XmlElement> settings;

    if (isXml)
    {
        // Only valid UTF-8 becomes a string: the string's character walk steps over the end
        // of a broken multi-byte sequence.
        const auto* bytes = static_cast<const char*> (content.getData());
        const auto size = (int) content.getSize();

        // A zero byte is refused as well: a juce string ends there, and the rest of the file would
        // be ignored.
        if (juce::CharPointer_UTF8::isValidString (bytes, size) && std::memchr (bytes, 0, (size_t) size) == nullptr)
        {
            juce::String error;
            settings = parseUntrustedXml (juce::String::fromUTF8 (bytes, size), error);
        }
    }
    else if (hasBinaryPropertiesMagic (watchedFile))
    {
        // With the binary magic the framework's reader takes the binary path and never
        // hands the text to its XML parser.
        juce::PropertiesFile::Options options;
        options.millisecondsBeforeSaving = 3000;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.ignoreCaseOfKeyNames = true;
        // This object is for reading; with doNotSave it does not write back into the application's
        // file.
        options.doNotSave = true;

        juce::PropertiesFile file (watchedFile, options);
        settings = file.createXml ("Settings");
    }

    if (settings != nullptr)
    {
        settings->setTagName ("Settings");
        removeUnpublishedValues (*settings);
    }

    return settings;
}

bool VORNAppfFileMonitor::updateReport()
{
    if (watchedFile == juce::File() || watchedFile.isDirectory() || watchedFile.getFullPathName() != configuredPath)
        watchedFile = juce::File (configuredPath);

    const bool ready = watchedFile.existsAsFile();
    std::unique_ptr<juce::XmlElement> settings;
    juce::String type;

    if (ready)
    {
        if (watchedFile.getSize() > maxFileSize)
        {
            // Logged once; the flag is cleared when a file within the limit turns up, so a later
            // oversize is told again.
            if (! sizeRefusalLogged)
                VornaLog::write ("WARNING: Settings file not published, it is larger than "
                                 + juce::String (maxFileSize) + " bytes: " + watchedFile.getFullPathName());
            sizeRefusalLogged = true;
        }
        else
        {
            sizeRefusalLogged = false;
            juce::MemoryBlock content;
            watchedFile.loadFileAsData (content);
            // Fewer than 5 bytes cannot hold the mark and count as "PPF"; readSettings then finds
            // no binary magic in, say, a 3-byte file and gives null.
            const bool isXml = content.getSize() >= 5 && std::memcmp (content.getData(), "<?xml", 5) == 0;
            type = isXml ? "XML" : "PPF";
            settings = readSettings (content, isXml);
        }
    }

    int hash = 0;
    {
        const WorkingReport working (*this);
        working->setAttribute ("Ready", ready ? 1 : 0);

        if (type.isNotEmpty())
            working->setAttribute ("Type", type);

        if (settings != nullptr)
            replaceOrAppendChild (*working, std::move (settings));

        hash = working->toString().hashCode();
    }

    if (hash == lastHash.load())
        return false;

    lastHash = hash;
    return true;
}
