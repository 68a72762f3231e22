// Writes real status elements of a head-tracking sensor as a starting corpus for
// vorna_fuzz_sensor_status: vorna_make_sensor_status_seeds <folder>

#include <juce_core/juce_core.h>

// Writes four fixed XML texts as seed0 to seed3, creating the folder first if needed. A relative
// folder is resolved against the working directory. A missing argument or the first failed write
// returns 1.
int main (int argc, char* argv[])
{
    if (argc < 2)
        return 1;

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    // The first text is a full element whose list ends in an empty entry; the others bring edge
    // values: a negative index, 250 and "nan" as percentages, the largest 32-bit index and a
    // nested list entry.
    const char* seeds[] = {
        "<VORNAquaselStat ReceivedIndex=\"7\"><Network><Wifi SSID=\"StageNet\"/><Vg TargetIP=\"192.168.1.20\" "
        "TargetSerial=\"ZG0042\" USERID=\"Anna\"/></Network><Battery PERCENTAGE=\"87.456\"/><KnownSSIDs><S>StageNet</S>"
        "<S>Backstage</S><S></S></KnownSSIDs></VORNAquaselStat>",
        "<VORNAquaselStat ReceivedIndex=\"-3\"><Battery PERCENTAGE=\"250\"/></VORNAquaselStat>",
        "<S><Network><Vg TargetIP=\"0\"/></Network><Battery PERCENTAGE=\"nan\"/></S>",
        "<S ReceivedIndex=\"2147483647\"><KnownSSIDs><a>x</a><b><c>y</c></b></KnownSSIDs></S>",
    };

    int n = 0;
    for (auto* seed : seeds)
        if (! folder.getChildFile ("seed" + juce::String (n++)).replaceWithText (seed))
            return 1;

    return 0;
}
