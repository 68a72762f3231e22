// Writes a few personal presets into the given folder as a starting corpus for the reader:
// one mix with named channels, a recall-safe list and a snapshot; two mixes; an empty list.

#include "gui/presets/PersonalPresetFile.h"
#include "model/RscUserList.h"

#include <juce_core/juce_core.h>

#include <iostream>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: vorna_make_personal_preset_seeds <folder>" << std::endl;
        return 1;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    for (int mixes : { 0, 1, 2 })
    {
        RscUserList list;
        list.setChannelAndMixCount (4, mixes);
        for (auto* user : list)
            for (int i = 1; i <= 4; ++i)
                if (auto* channel = user->getChannelSettingsList().getChannelByNumber (i))
                {
                    channel->setChannelName ("Ch" + juce::String (i));
                    channel->setChannelGainDb (-3.0f * (float) i);
                }
        list.addRecallSafeSetting ("Mute");
        if (mixes > 0)
            list.takeSnapshot ("Verse", -1, false);

        const auto name = "Seed" + juce::String (mixes) + ".wup";
        juce::String error;
        if (! PersonalPresetFile::write (folder.getChildFile (name), PersonalPresetFile::makeDocument (list, name), error))
        {
            std::cerr << error << std::endl;
            return 1;
        }
    }

    return 0;
}
