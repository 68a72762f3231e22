// Makes the two built-in shows, "default.VORNAshow" and "defaultOFF.VORNAshow", into the
// given folder: show documents of 16 mixes ("Mix 1" to "Mix 16" on outputs 1/2 to 31/32,
// mode 3, groups "GROUP 1" to "GROUP 8") of 128 channels each (-60 dB, channel mode 3,
// icon "singer"), with empty snapshots, channel EQs and remote maps, zlib-compressed as the
// engine writes shows. In "defaultOFF" every channel is hidden, in "default" every channel
// is shown, unmuted.
//
// Usage: vorna_make_default_shows <output folder>

#include <juce_core/juce_core.h>

#include <iostream>

namespace
{
    constexpr int numMixes = 16;
    constexpr int numChannels = 128;
    constexpr int numGroups = 8;
    constexpr const char* showVersion = "5.6.12";

    // Builds the tree from the root down. createNewChildElement hands back a pointer to an element
    // its parent owns, so the raw pointers below need no delete, and the returned root holds the
    // whole document.
    std::unique_ptr<juce::XmlElement> makeShow (const juce::String& name, bool channelsVisible)
    {
        auto show = std::make_unique<juce::XmlElement> ("BinauralMonitorSettings");
        show->setAttribute ("Version", showVersion);
        show->setAttribute ("Name", name);

        auto* userList = show->createNewChildElement ("UserList");

        for (int mix = 1; mix <= numMixes; ++mix)
        {
            auto* user = userList->createNewChildElement ("User");
            user->setAttribute ("Name", "Mix " + juce::String (mix));
            // Outputs count from 1 and come in pairs: mix 1 gets 1 and 2, mix 16 gets 31 and 32.
            user->setAttribute ("OutChannelLeft", 2 * mix - 1);
            user->setAttribute ("OutChannelRight", 2 * mix);
            user->setAttribute ("Mode", 3);
            user->setAttribute ("HardwareInputs", numChannels);

            auto* groups = user->createNewChildElement ("Groups");
            groups->setAttribute ("NumGroups", numGroups);
            for (int g = 0; g < numGroups; ++g)
            {
                auto* group = groups->createNewChildElement ("Group");
                group->setAttribute ("ID", g);
                group->setAttribute ("Name", "GROUP " + juce::String (g + 1));
            }

            auto* channels = user->createNewChildElement ("ChannelSettingsList");
            for (int ch = 1; ch <= numChannels; ++ch)
            {
                auto* channel = channels->createNewChildElement ("ChannelSettings");
                channel->setAttribute ("InputChannel", ch);
                // Zero-based, unlike InputChannel: input 128 has index 127.
                channel->setAttribute ("Index", ch - 1);
                channel->setAttribute ("Name", "CH " + juce::String (ch));
                channel->setAttribute ("Icon", "singer");
                channel->setAttribute ("Visible", channelsVisible ? 1 : 0);
                channel->setAttribute ("ChannelMode", 3);
                channel->setAttribute ("ChannelGaindB", "-60.00");
                channel->setAttribute ("Solo", 0);
                channel->setAttribute ("Mute", 0);
                // Shown channels fill the groups in fives, by integer division: inputs 1 to 5 get
                // group 0, input 6 gets 5 / 5 = 1. From input 36 on the limit holds, so group 7
                // takes 36 to 128 and no ID reaches numGroups. Hidden channels stay in group 0.
                channel->setAttribute ("GroupID", channelsVisible ? juce::jmin ((ch - 1) / 5, numGroups - 1) : 0);
            }
        }

        auto* remote = userList->createNewChildElement ("RemoteSettings");
        remote->createNewChildElement ("InputMap");
        remote->createNewChildElement ("OutputMap");

        show->createNewChildElement ("RecallSafeList");
        auto* snapshots = show->createNewChildElement ("Snapshots");
        snapshots->setAttribute ("LastId", 0);
        snapshots->setAttribute ("ActiveID", -1);
        show->createNewChildElement ("IIRFilters");
        return show;
    }

    bool writeCompressed (const juce::XmlElement& show, const juce::File& file)
    {
        const auto text = show.toString (juce::XmlElement::TextFormat().singleLine());

        // FileOutputStream opens an existing file at its end, so without this a second run would
        // append to the old show.
        file.deleteFile();
        juce::FileOutputStream out (file);
        if (! out.openedOk())
            return false;

        {
            // The inner block ends the compressor, which only borrows out, before the status of
            // out is read below.
            juce::GZIPCompressorOutputStream zipped (out, 1); // window bits 0: the zlib format
            // The length is in UTF-8 bytes, not characters, and leaves out the terminating zero.
            zipped.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
            zipped.flush();
        }

        // Pushes out what is still buffered, so that a failed write, say on a full disk, shows in
        // the status.
        out.flush();
        return out.getStatus().wasOk();
    }
}

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: vorna_make_default_shows <output folder>\n";
        return 2;
    }

    // An absolute argument is taken as it is, a relative one from the working directory.
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    // The second show is only tried once the first is written. Each temporary document lives until
    // the whole expression ends, so the reference passed stays valid.
    const bool ok = writeCompressed (*makeShow ("default", true), folder.getChildFile ("default.VORNAshow"))
                 && writeCompressed (*makeShow ("defaultOFF", false), folder.getChildFile ("defaultOFF.VORNAshow"));

    if (! ok)
        std::cerr << "could not write the default shows into " << folder.getFullPathName() << "\n";

    return ok ? 0 : 1;
}
