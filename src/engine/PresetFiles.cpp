#include "PresetFiles.h"

#include "messaging/CodeTexts.h"

namespace PresetFiles
{
    const juce::String showExtension (".VORNAshow");
    const juce::String olderShowExtension (".xml");
    const juce::String personalExtension (".wup");
    const juce::String usbMarker (" (USB)");
    const juce::String defaultShowName ("default");
    const juce::String defaultOffShowName ("defaultOFF");

    juce::File getInternalPresetsFolder()
    {
        return juce::File ("/home/root/VORNAworks/Presets");
    }
}

namespace
{
    constexpr int userShowSourceKind = 7;
    const juce::String dateStampStart ("*[");
    const juce::String autosavePrefix ("autosave");

    bool isListedFileName (const juce::String& fileName)
    {
        return ! fileName.startsWith (".") && ! fileName.startsWithIgnoreCase (autosavePrefix);
    }

    juce::Array<juce::File> findPresetFiles (const juce::File& folder, const juce::String& patterns)
    {
        if (! folder.isDirectory())
            return {};

        return folder.findChildFiles (juce::File::findFiles, true, patterns);
    }
}

juce::String cutPresetNameAtDateStamp (const juce::String& name)
{
    const auto at = name.indexOfIgnoreCase (dateStampStart);
    return at < 0 ? name : name.substring (0, at);
}

juce::String lastPresetNameComponent (const juce::String& name)
{
    const auto at = juce::jmax (name.lastIndexOfChar ('/'), name.lastIndexOfChar ('\\'));
    return name.substring (at + 1);
}

juce::File resolvePresetFile (const juce::File& folder, const juce::String& name)
{
    const auto component = lastPresetNameComponent (name);

    if (component.isEmpty() || component == "." || component == ".." || folder == juce::File())
        return {};

    const auto file = folder.getChildFile (component);
    return file.isAChildOf (folder) ? file : juce::File();
}

juce::String cleanPresetSaveName (const juce::String& name)
{
    auto cleaned = lastPresetNameComponent (cutPresetNameAtDateStamp (name));

    for (auto* marker : { "(USB)", "(THIS APP)", "(remote)" })
        cleaned = cleaned.replace (marker, "");

    return juce::File::createLegalFileName (cleaned.removeCharacters (" "));
}

juce::String makePresetDateStamp (const juce::File& file)
{
    const auto modified = file.getLastModificationTime();

    if (modified.getYear() <= 2000)
        return {};

    return " *[" + modified.toISO8601 (true) + "]";
}

juce::File renameNumberedPresetCopy (const juce::File& file)
{
    const auto fileName = file.getFileName();

    if (! fileName.endsWith (").xml"))
        return file;

    const auto target = file.getSiblingFile (fileName.upToFirstOccurrenceOf ("(", false, false)
                                             + PresetFiles::olderShowExtension);

    // Never over an existing preset: that one would be lost.
    if (target.exists() || ! file.moveFileTo (target))
        return file;

    return target;
}

juce::StringArray makePresetList (const juce::File& applicationFile, const juce::File& presetsFolder,
                                  const juce::String& suffix, bool withDates)
{
    juce::StringArray names;

    for (auto file : findPresetFiles (applicationFile, "*.xml;*.VORNAshow"))
    {
        file = renameNumberedPresetCopy (file);
        if (! file.getFileName().startsWithIgnoreCase (autosavePrefix))
            names.add (file.getFileNameWithoutExtension() + suffix);
    }

    for (auto file : findPresetFiles (presetsFolder, "*.xml;*.VORNAshow;*.wup"))
    {
        file = renameNumberedPresetCopy (file);
        if (! isListedFileName (file.getFileName()))
            continue;

        auto entry = file.getFileNameWithoutExtension();

        if (file.hasFileExtension (PresetFiles::personalExtension))
            entry << getPresetSourceName (userShowSourceKind, true);

        if (withDates)
            entry << makePresetDateStamp (file);

        names.add (entry);
    }

    names.add (PresetFiles::defaultShowName + suffix);
    names.add (PresetFiles::defaultOffShowName + suffix);
    return names;
}
