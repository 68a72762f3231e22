// Writes a few inputs for the known-device registry's fuzz target: the announcements of a
// processor's mixes, a cascade, a sensor device and a search with its upkeep, in the target's
// operation format (operation byte, then argument bytes; a text byte of 1 picks a table text).

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace
{
    // Table indices of the target.
    enum Key : uint8_t { name, deviceName, serial, address, output, port, deviceType, typeName, version };
    // Each number is a position in the target's text table, so an entry inserted or moved there
    // silently changes what these seeds say. The enumerator one, for instance, is 32 because the
    // text "1" stands at index 32.
    enum Text : uint8_t { stage = 1, stageA = 3, stageB = 4, zjeditor = 7, sensorSerial = 10, vnSerial = 11,
                          local = 12, other = 13, routable = 14, linkLocal = 15, v5612 = 20, one = 32, two = 33,
                          sensor = 34, app = 35, surface = 37, surfaceName = 38 };

    using Input = std::vector<uint8_t>;

    // The leading 1 matters: a byte with its two low bits clear would make the target read the
    // index as the length of a free text.
    void text (Input& in, uint8_t index) { in.push_back (1); in.push_back (index); }

    // Appends one whole announcement: operation, number of pairs, then three bytes for each pair.
    // The target takes the count modulo 20, so a list must stay below 20 pairs, or the bytes after
    // it would be read as other operations.
    void announce (Input& in, std::initializer_list<std::pair<Key, Text>> values)
    {
        in.push_back (0);
        in.push_back ((uint8_t) values.size());
        for (auto& [key, value] : values)
        {
            in.push_back (key);
            text (in, value);
        }
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
        return 1;

    std::vector<Input> seeds (4);

    // The two announcements differ only in their output, "1" and then "2", under the same serial
    // and address.
    announce (seeds[0], { { name, stage }, { deviceName, stage }, { serial, vnSerial }, { address, other }, { output, one } });
    announce (seeds[0], { { name, stage }, { deviceName, stage }, { serial, vnSerial }, { address, other }, { output, two } });
    // Operation 7 with filter 0, the empty text, and mode 0 queries the entries just announced.
    seeds[0].insert (seeds[0].end(), { 7, 0, 0 });

    announce (seeds[1], { { deviceName, stageA }, { serial, vnSerial }, { address, routable }, { output, one } });
    announce (seeds[1], { { deviceName, stageA }, { serial, vnSerial }, { address, linkLocal }, { output, one } });
    announce (seeds[1], { { deviceName, stageB }, { serial, sensorSerial }, { address, local }, { output, one } });
    seeds[1].insert (seeds[1].end(), { 10, 1, local, 1, stageA, 3, 1, 11, 1, 1 });

    announce (seeds[2], { { deviceName, zjeditor }, { serial, zjeditor }, { deviceType, app }, { output, one } });
    announce (seeds[2], { { deviceName, stage }, { serial, sensorSerial }, { deviceType, sensor } });
    announce (seeds[2], { { deviceName, stageB }, { serial, vnSerial }, { deviceType, surface }, { typeName, surfaceName } });
    // Sets the device sort key to the type name, then sorts by that same key.
    seeds[2].insert (seeds[2].end(), { 6, typeName, 5, typeName });

    announce (seeds[3], { { deviceName, stage }, { serial, vnSerial }, { address, other }, { output, one }, { version, v5612 } });
    // Operation 9 runs twice: the clock moves by 90 * 1000 with a search before the clean-up, then
    // by 40 * 1000 with the clean-up alone.
    seeds[3].insert (seeds[3].end(), { 9, 90, 1, 9, 40, 0 });

    for (size_t i = 0; i < seeds.size(); ++i)
    {
        // Binary mode keeps a byte such as 10, which is also an operation here, from being changed
        // as a line break on platforms that translate them.
        std::ofstream out (std::string (argv[1]) + "/seed" + std::to_string (i), std::ios::binary);
        out.write (reinterpret_cast<const char*> (seeds[i].data()), (std::streamsize) seeds[i].size());
    }

    return 0;
}
