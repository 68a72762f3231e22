/*
 * Maps preset names to files or embedded assets and builds the list of presets. Resolving,
 * save-name cleaning and searching all first reduce a name to its last path component. Listing
 * also renames numbered copies on disk, so it changes the folders it reads. The search goes
 * through the embedded assets, the application folder and the presets folder in that order and
 * stops at the first of them with a match.
 */
#include "PresetFiles.h"

#include "assets/EmbeddedAssets.h"
#include "messaging/CodeTexts.h"
#include "messaging/DataFolders.h"
#include "messaging/FolderScan.h"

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

    // A walk that links leading back into the folder cannot trap, and that stays bounded.
    juce::Array<juce::File> findPresetFiles (const juce::File& folder, const juce::String& patterns)
    {
        return FolderScan::findFiles (folder, patterns);
    }
}

juce::String cutPresetNameAtDateStamp (const juce::String& name)
{
    const auto at = name.indexOfIgnoreCase (dateStampStart);
    // The stamp is written with a space before its asterisk, so "Gig *[...]" comes back as "Gig "
    // with that space still on it.
    return at < 0 ? name : name.substring (0, at);
}

juce::String lastPresetNameComponent (const juce::String& name)
{
    // The later of the two separators wins, so "a/b\c" gives "c". With neither, both searches
    // return -1 and the substring starts at 0.
    const auto at = juce::jmax (name.lastIndexOfChar ('/'), name.lastIndexOfChar ('\\'));
    return name.substring (at + 1);
}

juce::File resolvePresetFile (const juce::File& folder, const juce::String& name)
{
    const auto component = lastPresetNameComponent (name);

    if (component.isEmpty() || component == "." || component == ".." || folder == juce::File())
        return {};

    const auto file = folder.getChildFile (component);
    // getChildFile takes an absolute path as it stands, and outside Windows a name starting with
    // "~" counts as one, so the result is checked against the folder.
    return file.isAChildOf (folder) ? file : juce::File();
}

juce::String cleanPresetSaveName (const juce::String& name)
{
    auto cleaned = lastPresetNameComponent (cutPresetNameAtDateStamp (name));

    for (auto* marker : { "(USB)", "(THIS APP)", "(remote)" })
        cleaned = cleaned.replace (marker, "");

    // Inner spaces go too: "My Show (USB) *[...]" is saved as "MyShow".
    return juce::File::createLegalFileName (cleaned.removeCharacters (" "));
}

juce::String makePresetDateStamp (const juce::File& file)
{
    const auto modified = file.getLastModificationTime();

    // A file whose time cannot be read reports the 1970 epoch and so gets no stamp.
    if (modified.getYear() <= 2000)
        return {};

    return " *[" + modified.toISO8601 (true) + "]";
}

juce::File renameNumberedPresetCopy (const juce::File& file)
{
    const auto fileName = file.getFileName();

    if (! fileName.endsWith (").xml"))
        return file;

    // The cut is at the first parenthesis, so "Gig (live) (2).xml" becomes "Gig .xml". The test
    // above looks only at the ending, so what the parentheses hold need not be a number.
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
        // The loop variable is a copy that takes the renamed file, so the name, extension and date
        // below are read from a file that still exists.
        file = renameNumberedPresetCopy (file);
        if (! isListedFileName (file.getFileName()))
            continue;

        auto entry = file.getFileNameWithoutExtension();

        if (file.hasFileExtension (PresetFiles::personalExtension))
            entry << getPresetSourceName (userShowSourceKind, true);

        // The stamp must come last, because cutPresetNameAtDateStamp drops everything from its
        // start onwards, including any marker placed behind it.
        if (withDates)
            entry << makePresetDateStamp (file);

        names.add (entry);
    }

    // Added whatever the folders held, so the list is never empty.
    names.add (PresetFiles::defaultShowName + suffix);
    names.add (PresetFiles::defaultOffShowName + suffix);
    return names;
}

int findPresetFileIn (const juce::String& name, const juce::File& applicationFolder, const juce::File& presetsFolder,
                      juce::Array<juce::File>& results, juce::String& assetName)
{
    const auto pattern = lastPresetNameComponent (name);
    const auto assetPattern = pattern.replaceCharacter ('.', '_');

    bool foundAsset = false;
    for (const auto& asset : embeddedAssetNames())
    {
        if (asset.matchesWildcard (assetPattern, true))
        {
            assetName = asset;
            foundAsset = true;
        }
    }

    // results stays untouched here, and a single matching file also gives 1, so a caller tells the
    // two apart by assetName, not by the count.
    if (foundAsset)
        return 1;

    // "Gig (USB).xml" is searched for as "Gig.xml". A name that was nothing but the marker ends
    // without a match.
    const auto filePattern = pattern.replace (PresetFiles::usbMarker, "", true);
    if (filePattern.isEmpty())
        return 0;

    for (const auto& folder : { applicationFolder, presetsFolder })
    {
        if (! folder.isDirectory())
            continue;

        // A match in the application folder hides matches in the presets folder, as the two are
        // not merged.
        const auto found = findPresetFiles (folder, filePattern);
        if (! found.isEmpty())
        {
            results.addArray (found);
            return found.size();
        }
    }

    return 0;
}

int findPresetFile (const juce::String& name, juce::Array<juce::File>& results, juce::String& assetName)
{
    return findPresetFileIn (name, getApplicationFolder(),
                             getAppDataFolder().getChildFile (DataFolders::presetsFolderName), results, assetName);
}

bool parseChannelLabelFileName (const juce::String& fileNameWithoutExtension, int& channel, juce::String& label)
{
    const auto first = fileNameWithoutExtension.indexOfChar ('-');
    const auto last = fileNameWithoutExtension.lastIndexOfChar ('-');

    // A single "-" gives equal positions and fails here too. Both outputs are left as they were.
    if (first < 0 || last <= first)
        return false;

    // "Song-3-Guitar" has its dashes at 4 and 6, which gives channel 3 and label "Guitar". In
    // "My-Song-3-Kick" the middle part is "Song-3", which has no leading digits, so the channel is
    // -1 and the result is still true.
    const auto number = fileNameWithoutExtension.substring (first + 1, last).trimStart();
    const auto digits = number.initialSectionContainingOnly ("0123456789");
    channel = digits.isEmpty() ? -1 : digits.getIntValue();
    label = fileNameWithoutExtension.substring (last + 1);
    return true;
}
