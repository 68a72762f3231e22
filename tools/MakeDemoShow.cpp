// Makes the built-in demo show "ZuduDi.xml" into the given folder: the one mix of the demo
// unit (24 inputs, outputs 1/2) with the 18 tracks of the demo song "ZuduDi" on its first
// 18 channels, in the song's track order, each named after its instrument and placed on
// the virtual stage as a band would stand around the listener: drums behind, bass and
// guitars left and right, keys and voices in front. The other six channels stay hidden.
// Channels carry the instrument EQ template that fits them, at the levels that let the
// whole band sum below the limiter. The document is plain XML, one line, as the engine
// writes shows; the engine reads it through its ordinary show reader.
//
// Usage: vorna_make_demo_show <output folder>

#include "model/InstrumentEqTemplates.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <iostream>
#include <iterator>

namespace
{
    constexpr int numInputs = 24;
    constexpr const char* showVersion = "5.6.12";

    // Where an instrument stands: azimuth in degrees seen from the listener, positive to
    // the left, 180 straight behind; elevation in degrees, positive upwards.
    struct Track
    {
        const char* name;     // channel name (at most 18 characters)
        const char* icon;     // instrument icon, without its "inst_" prefix
        float azimuth, elevation;
        float gainDb;
        int group;            // index into groups
        int eqTemplate;       // instrument EQ template, 1 for none
    };

    // The groups of the band, each with the icon and the colour (ARGB) its strip shows. The
    // strips draw the icons as they are, white and purple: the colours are of middle
    // brightness, so that both stand out.
    struct Group
    {
        const char* name;
        const char* icon;
        const char* colour;
    };

    const Group groups[] = { { "DRUMS", "inst_drumset", "FFC0703A" },
                             { "BASS & GUITARS", "inst_guitar", "FFB84A4A" },
                             { "KEYS", "inst_keys", "FF9A9A30" },
                             { "VOCALS", "inst_singer", "FF3AA46E" },
                             { "ORCHESTRA", "inst_string2", "FF3D8FB0" } };

    // In the order of the song's tracks (tools/MakeDemoSong.cpp).
    const Track tracks[] = {
        { "Kick",            "bassdrum",       180.0f,   0.0f,  -7.0f, 0, 18 },
        { "Snare",           "toms",           165.0f,   5.0f,  -9.0f, 0, 19 },
        { "Hi-Hat",          "hihat",          145.0f,  15.0f, -12.0f, 0, 23 },
        { "Toms",            "tomA",          -160.0f,   5.0f,  -9.0f, 0, 26 },
        { "Crash",           "crash",         -140.0f,  30.0f, -14.0f, 0, 24 },
        { "Shaker",          "triangle",       125.0f,  10.0f, -15.0f, 0, 1 },
        { "Bass",            "strat",           75.0f,   0.0f,  -7.0f, 1, 14 },
        { "Piano",           "piano2",          40.0f,   0.0f,  -9.0f, 2, 22 },
        { "Organ",           "keys",          -105.0f,   5.0f, -13.0f, 2, 44 },
        { "Pad",             "keys",           105.0f,  10.0f, -13.0f, 2, 1 },
        { "Rhythm Guitar",   "acousticguitar", -75.0f,   0.0f, -10.0f, 1, 15 },
        { "Lead Guitar",     "guitar",         -40.0f,   0.0f, -10.0f, 1, 16 },
        { "Lead Vocal",      "singer",           0.0f,   5.0f,  -7.0f, 3, 27 },
        { "Backing Vocal 1", "choir",           20.0f,   5.0f, -12.0f, 3, 39 },
        { "Backing Vocal 2", "choir",          -20.0f,   5.0f, -12.0f, 3, 39 },
        { "Strings",         "string2",        135.0f,  20.0f, -13.0f, 4, 1 },
        { "Brass",           "sax",           -125.0f,  10.0f, -12.0f, 4, 37 },
        { "Claps",           "metronome",     -175.0f,   0.0f, -13.0f, 0, 1 },
    };

    constexpr float mixOutputLevelDb = 0.0f;

    juce::String fixed (double value, int decimals) { return juce::String (value, decimals); }

    double toRadians (float degrees) { return degrees * juce::MathConstants<double>::pi / 180.0; }

    void addChannel (juce::XmlElement& list, int input, const Track* track)
    {
        auto* channel = list.createNewChildElement ("ChannelSettings");
        channel->setAttribute ("InputChannel", input);
        channel->setAttribute ("Index", input - 1);
        channel->setAttribute ("Name", track != nullptr ? juce::String (track->name) : "CH " + juce::String (input));
        channel->setAttribute ("Icon", track != nullptr ? track->icon : "x");
        channel->setAttribute ("Visible", track != nullptr ? 1 : 0);

        // The mix model's polar form: Phi is the azimuth in radians (positive to the left),
        // Theta 90 degrees plus the elevation.
        const float azimuth = track != nullptr ? track->azimuth : 0.0f;
        const float elevation = track != nullptr ? track->elevation : 0.0f;
        channel->setAttribute ("R", fixed (1.0, 5));
        channel->setAttribute ("Theta", fixed (toRadians (90.0f + elevation), 5));
        channel->setAttribute ("Phi", fixed (toRadians (azimuth), 5));
        channel->setAttribute ("WidthOffset", fixed (0.0, 2));
        channel->setAttribute ("ChannelMode", 4);
        channel->setAttribute ("ChannelGaindB", fixed (track != nullptr ? track->gainDb : -60.0, 2));
        channel->setAttribute ("Solo", 0);
        channel->setAttribute ("Mute", 0);
        channel->setAttribute ("GroupID", track != nullptr ? track->group : 0);
    }

    // The channel EQ of every input: the bands of its template as the channel editor sets them.
    void addChannelEqualisers (juce::XmlElement& show)
    {
        auto* filters = show.createNewChildElement ("IIRFilters");

        for (int input = 1; input <= numInputs; ++input)
        {
            const int templateId = input <= (int) std::size (tracks) ? tracks[input - 1].eqTemplate : 1;
            auto* channel = filters->createNewChildElement ("ChannelFilters");
            channel->setAttribute ("ID", input - 1);

            const auto bands = getInstrumentEqTemplate (templateId, 0.0f, 1.0f);
            for (int b = 0; b < bands.size(); ++b)
            {
                const auto& band = bands.getReference (b);
                auto* filter = channel->createNewChildElement ("Filter");
                filter->setAttribute ("ID", b);
                filter->setAttribute ("Type", band.type);
                filter->setAttribute ("C1", band.c1);
                filter->setAttribute ("C2", band.c2);
                filter->setAttribute ("C3", band.c3);
                filter->setAttribute ("Template", band.templateId);
                filter->setAttribute ("Root", band.root);
                filter->setAttribute ("Intensity", band.intensity);
            }
        }
    }

    std::unique_ptr<juce::XmlElement> makeShow()
    {
        auto show = std::make_unique<juce::XmlElement> ("BinauralMonitorSettings");
        show->setAttribute ("Version", showVersion);
        show->setAttribute ("Name", "ZuduDi");

        auto* userList = show->createNewChildElement ("UserList");
        auto* user = userList->createNewChildElement ("User");
        user->setAttribute ("Name", "Demo");
        user->setAttribute ("OutChannelLeft", 1);
        user->setAttribute ("OutChannelRight", 2);
        user->setAttribute ("OutputLeveldB", fixed (mixOutputLevelDb, 2));
        user->setAttribute ("Mode", 4);
        user->setAttribute ("UseTracking", 1);
        user->setAttribute ("HardwareInputs", numInputs);
        // What the demo bar shows: title " by " artist, and the credits line.
        user->setAttribute ("Screeninfo", "Zudu Di by The VORNA Demo Band");
        user->setAttribute ("Credits", "Composed, played and mixed for VORNA:app by its developers");

        auto* groupList = user->createNewChildElement ("Groups");
        groupList->setAttribute ("NumGroups", (int) std::size (groups));
        for (int g = 0; g < (int) std::size (groups); ++g)
        {
            auto* group = groupList->createNewChildElement ("Group");
            group->setAttribute ("ID", g);
            group->setAttribute ("Name", groups[g].name);
            group->setAttribute ("Icon", groups[g].icon);
            group->setAttribute ("Colour", groups[g].colour);
        }

        auto* channels = user->createNewChildElement ("ChannelSettingsList");
        for (int input = 1; input <= numInputs; ++input)
            addChannel (*channels, input, input <= (int) std::size (tracks) ? &tracks[input - 1] : nullptr);

        auto* remote = userList->createNewChildElement ("RemoteSettings");
        remote->createNewChildElement ("InputMap");
        remote->createNewChildElement ("OutputMap");

        show->createNewChildElement ("RecallSafeList");
        auto* snapshots = show->createNewChildElement ("Snapshots");
        snapshots->setAttribute ("LastId", 0);
        snapshots->setAttribute ("ActiveID", -1);
        addChannelEqualisers (*show);
        return show;
    }
}

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: vorna_make_demo_show <output folder>\n";
        return 2;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    const auto file = folder.getChildFile ("ZuduDi.xml");
    const auto text = makeShow()->toString (juce::XmlElement::TextFormat().singleLine());
    if (! file.replaceWithText (text, false, false, nullptr))
    {
        std::cerr << "could not write " << file.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
