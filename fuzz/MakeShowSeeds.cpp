// Writes a few small shows into the given folder as a starting corpus for the show reader:
// plain and compressed, a snapshot root, and the older indented form with CRLF breaks.

#include "engine/ShowFile.h"
#include "model/RscUserList.h"

#include <juce_core/juce_core.h>

#include <iostream>

// Fills one small user list, has ShowFile turn it into a single XML tree, and derives all four
// seed files from that tree. The list must be complete before the tree is built, since the files
// are written from the tree and not from the list. The exit code is 0 only if every file was
// written.
int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: vorna_make_show_seeds <folder>" << std::endl;
        return 1;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    RscUserList list;
    list.setChannelAndMixCount (4, 2);
    for (auto* user : list)
    {
        auto& channels = user->getChannelSettingsList();
        channels.setNumberOfInputs (4);
        // Channel numbers run from 1 and indices from 0, so channel 4 gets index 3 and a gain of
        // -8 dB.
        for (int i = 1; i <= 4; ++i)
            if (auto* channel = channels.getChannelByNumber (i))
            {
                channel->setChannelName ("Ch" + juce::String (i));
                channel->setIndex (i - 1);
                channel->setChannelGainDb (-2.0f * (float) i);
            }
    }
    list.setInputMapEntry (2, 9, 4);
    list.setOutputMapEntry (1, 3, 2);
    list.setChannelFilterBand (1, 0, "LowShelf", 120.0f, 0.7f, 2.0f, 1, 0.0f, 1.0f);
    list.addRecallSafeSetting ("Gain");
    // Taken after the names, gains, maps and filter band are set, so the list already holds them
    // at this point.
    list.takeSnapshot ("Verse", -1, true);

    RscCriticalSection lock;
    // Declared after the list and the lock it is given, so it is destroyed before them.
    ShowFile show (list, lock);
    show.setPausesEnabled (false);
    show.setShowName ("Seed");

    juce::XmlElement root (ShowFile::rootTag);
    show.buildSettingsXml (100, root);
    const auto text = ShowFile::toText (root, 4096);

    // Both variants are copies of the tree, so the new tag and the older version number leave
    // root, and the text already made from it, unchanged.
    juce::XmlElement snapshot (root);
    snapshot.setTagName (ShowFile::snapshotTag);
    juce::XmlElement old (root);
    old.setAttribute ("Version", "2.2.0");

    // The chain stops at the first failure, so later files are not attempted. The plain and
    // compressed shows hold the same text; old.xml is written directly, without going through
    // writeShowFile.
    bool ok = show.writeShowFile (*text, folder.getChildFile ("plain.VORNAshow"), false, {})
              && show.writeShowFile (*text, folder.getChildFile ("compressed.VORNAshow"), true, {})
              && show.writeShowFile (*ShowFile::toText (snapshot, 4096), folder.getChildFile ("snapshot.VORNAshow"), true, {})
              && folder.getChildFile ("old.xml").replaceWithText (old.toString().replace ("\n", "\r\n"));

    std::cout << (ok ? "seeds written to " : "could not write seeds to ") << folder.getFullPathName() << std::endl;
    return ok ? 0 : 1;
}
