/*
 * Derives everything the show list needs from an entry's text: its class, its bare name, its file
 * name and its load mode. An entry is a name that may carry an extension, a source suffix in
 * brackets and a stamp that starts with " *[". Classification needs the suffix and the stamp is
 * cut before it, so callers classify an entry first and clean it afterwards. Only
 * findPresetFileInFolder looks at the disk.
 */
#include "PresetNames.h"

#include "messaging/CodeTexts.h"
#include "messaging/ClientModes.h"
#include "messaging/FolderScan.h"

using namespace ClientModes;

namespace PresetNames
{
    const juce::String stampStart (" *[");
    const juce::String emptyStamp ("*[EMPTY]");
    const juce::String backupMarker ("[bkup_");
    const juce::String defaultName ("default");
    const juce::String defaultOffName ("defaultOFF");
    const juce::String placeholderText ("Select Show");
    const juce::String lastLocalPresetKey ("LastLocalPreset");

    juce::String suffixOf (PresetSource source)
    {
        return getPresetSourceName ((int) source, true);
    }
}

namespace
{

    // This text is both shown in the list and searched for by findLoadModeSuffix, so it must
    // survive unchanged from the list to the load.
    const juce::String loadModeAllInLastGroup (" *All in last group*");
    const juce::String loadModeHidden ("NO THIS SHOULD NOT BE DISPLAYED");
    const juce::StringArray allInLastGroupPostSend { "OSC_POST_SEND:/Vg/ui/1:16/numberOfGroups i 16",
                                                     "OSC_POST_SEND:/Vg/ui/1:16/ch/1:128/grp i 15" };

    const juce::StringArray& showExtensions()
    {
        // Built on first use, so it does not depend on the order in which static objects of
        // different source files are constructed.
        static const juce::StringArray extensions { ".wap", ".VORNAshow", ".xml", ".wup" };
        return extensions;
    }

    // The text before the last occurrence of part; the whole text when part is absent.
    juce::String cutAtLast (const juce::String& text, const juce::String& part, bool ignoreCase)
    {
        const int at = ignoreCase ? text.lastIndexOfIgnoreCase (part) : text.lastIndexOf (part);
        return at < 0 ? text : text.substring (0, at);
    }

    // The text before the first occurrence of part, or the whole text when part is absent.
    juce::String cutAtFirst (const juce::String& text, const juce::String& part, bool ignoreCase)
    {
        const int at = ignoreCase ? text.indexOfIgnoreCase (part) : text.indexOf (part);
        return at < 0 ? text : text.substring (0, at);
    }

    const juce::Array<PresetSource>& suffixedSources()
    {
        // The order counts: in personal mode the first source whose suffix occurs in the entry
        // decides its class.
        static const juce::Array<PresetSource> sources { PresetSource::UsbShow, PresetSource::AppShow,
                                                         PresetSource::UserPreset, PresetSource::Preset,
                                                         PresetSource::Backup, PresetSource::UserShow };
        return sources;
    }
}

PresetSource classifyPresetEntry (const juce::String& entry, int userMode)
{
    // The tests run in a fixed order and the first match wins. "default (X) *[1]" loses its stamp,
    // then everything from " (", and the remaining "default" makes it a Preset in any user mode,
    // whatever X is. This comparison is case-sensitive.
    const auto text = cutAtLast (entry, PresetNames::stampStart, false);
    const auto head = cutAtFirst (text, " (", true);

    if (head == PresetNames::defaultName || head == PresetNames::defaultOffName)
        return PresetSource::Preset;

    if (userMode == personalMode)
    {
        for (auto source : suffixedSources())
            if (text.contains (PresetNames::suffixOf (source)))
                return source;

        // In personal mode an entry without a known suffix counts as a user preset, even an empty
        // one, so None does not come from this branch.
        return PresetSource::UserPreset;
    }

    if (text.isEmpty())
        return PresetSource::None;

    if (text.containsIgnoreCase (PresetNames::suffixOf (PresetSource::UsbShow)))
        return PresetSource::UsbShow;
    // Tested before the remaining suffixes, because a backup may also carry the suffix of a show.
    if (text.containsIgnoreCase (PresetNames::backupMarker))
        return PresetSource::Backup;
    if (text.endsWithIgnoreCase (".wup"))
        return PresetSource::UserPreset;

    for (auto source : { PresetSource::UserShow, PresetSource::AppShow, PresetSource::UserPreset, PresetSource::Preset })
        if (text.containsIgnoreCase (PresetNames::suffixOf (source)))
            return source;

    // A name with no mark at all is taken as a show of the processor.
    return PresetSource::ProcessorShow;
}

juce::String stripPresetExtension (const juce::String& name)
{
    auto text = name;
    // This pass is case-sensitive and cuts at the extension wherever it stands, along with what
    // follows: "Gig.xml (X)" becomes "Gig". The pass after the stamp is cut ignores case but looks
    // only at the end, so "Gig.XML *[1]" becomes "Gig.XML" and then "Gig".
    for (auto& extension : showExtensions())
        text = cutAtLast (text, extension, false);

    text = cutAtLast (text, PresetNames::stampStart, true);

    for (auto& extension : showExtensions())
        if (text.endsWithIgnoreCase (extension))
            return cutAtLast (text, extension, true);

    return text;
}

juce::String makePresetFileName (const juce::String& name)
{
    auto text = name;
    if (text.endsWith ("."))
        text = text.dropLastCharacters (1);

    text = cutAtLast (text, PresetNames::stampStart, true).trim().replaceCharacter (' ', '_');
    return juce::File::createLegalFileName (text);
}

juce::String cleanPresetName (const juce::String& name, bool stripExtension, bool fileNameForm)
{
    auto text = stripExtension ? stripPresetExtension (name) : name;

    // The suffixes start with a blank, so they have to go before the blanks are removed;
    // afterwards they would no longer match.
    for (auto source : { PresetSource::AppShow, PresetSource::UserPreset, PresetSource::Preset, PresetSource::UsbShow,
                         PresetSource::Backup, PresetSource::UserShow })
        text = text.replace (PresetNames::suffixOf (source), "");

    text = cutAtFirst (text, "*[", true).removeCharacters (" ");

    // The blanks are already gone here, so makePresetFileName finds none to turn into "_": "My
    // Show" gives "MyShow", not "My_Show".
    if (fileNameForm)
        text = makePresetFileName (text).removeCharacters (" ");

    return text;
}

juce::String getLoadModeSuffix (int mode)
{
    if (mode == 1)
        return loadModeAllInLastGroup;
    if (mode == 2)
        return loadModeHidden;
    return {};
}

int findLoadModeSuffix (const juce::String& name)
{
    // Only mode 1 can be recognised in a name; any other name gives 0.
    return name.contains (loadModeAllInLastGroup) ? 1 : 0;
}

juce::String stripLoadModeSuffix (const juce::String& name)
{
    return findLoadModeSuffix (name) == 1 ? name.replace (loadModeAllInLastGroup, "") : name;
}

juce::StringArray getPostSendMessages (int mode)
{
    return mode == 1 ? allInLastGroupPostSend : juce::StringArray();
}

juce::String getLocalPresetFileName (const juce::String& entry, int userMode)
{
    juce::String extension (".VORNAshow");

    if (entry.endsWith (PresetNames::suffixOf (PresetSource::UserPreset)) || userMode == personalMode)
    {
        extension = ".wup";
    }
    else
    {
        for (auto& e : showExtensions())
        {
            if (entry.contains (e))
            {
                // Takes everything from the last dot. "Gig.xml" gives ".xml", but "Gig.xml (X)"
                // gives ".xml (X)", whose blank makes the test below return no file name.
                extension = entry.substring (entry.lastIndexOfChar ('.'));
                break;
            }
        }
    }

    const auto base = cleanPresetName (entry, true, false);
    if (base.isEmpty() || extension.containsAnyOf ("/\\*?") || extension.containsChar (' '))
        return {};

    return base + extension;
}

juce::File findPresetFileInFolder (const juce::File& folder, const juce::String& fileName)
{
    // A name is one path component: nothing that could climb out or act as a pattern.
    if (fileName.isEmpty() || fileName == "." || fileName == ".." || fileName.containsAnyOf ("/\\*?")
        || ! folder.isDirectory())
        return {};

    const bool caseSensitive = juce::File::areFileNamesCaseSensitive();

    for (const auto& file : FolderScan::findFiles (folder, "*"))
    {
        const auto name = file.getFileName();
        if ((caseSensitive ? name == fileName : name.equalsIgnoreCase (fileName)) && file.isAChildOf (folder))
            return file;
    }

    return {};
}
