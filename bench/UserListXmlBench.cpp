// A user list of 32 mixes x 64 channels at detail level 100, every channel with its place in
// the mix: writing its document as text (RscUserList::writeXmlText), and reading it back
// (RscUserList::loadFromXml of the parsed document), each against what the framework itself
// does with the same document (serialising it to text, parsing the text). Building the tree
// (writeToXml, which still leaves the text to be serialised) is shown beside. Median of 7
// runs of thread CPU time.
//   ./build-bench/bench/vorna_bench_userlist_xml
#include "BenchSupport.h"
#include "messaging/XmlTextWriter.h"
#include "model/RscUserList.h"

#include <juce_core/juce_core.h>

namespace
{
    constexpr int mixes = 32, channels = 64, runs = 7, calls = 5;

    int countChannelElements (const juce::XmlElement& root)
    {
        int count = root.hasTagName ("ChannelSettings") ? 1 : 0;
        for (auto* child : root.getChildIterator())
            count += countChannelElements (*child);
        return count;
    }
}

int main()
{
    RscUserList source;
    source.setChannelAndMixCount (channels, mixes);
    for (auto* user : source)
    {
        auto& list = user->getChannelSettingsList();
        for (int i = 1; i <= channels; ++i)
            if (auto* channel = list.getChannelByNumber (i))
            {
                channel->setIndex (i - 1);
                channel->setChannelGainDb (-0.5f * (float) i);
            }
    }

    juce::XmlElement written ("Show");
    source.writeToXml (&written, 100);
    const auto text = written.toString();
    const int elements = countChannelElements (written);
    std::printf ("document: %d channel elements (%d x %d), %d characters\n", elements, mixes, channels, text.length());
    if (elements != mixes * channels)
    {
        std::fprintf (stderr, "ERROR: the document does not hold every channel\n");
        return 1;
    }

    // The document's text as toString gives it: header, indentation, line ends.
    const auto writeText = [&source]
    {
        juce::MemoryOutputStream out (1 << 20);
        XmlTextWriter writer (out, juce::XmlElement::TextFormat());
        writer.beginDocument();
        writer.startElement ("Show");
        source.writeXmlText (writer, 100);
        writer.endElement();
        writer.endDocument();
        return out.toUTF8();
    };

    if (writeText() != text)
    {
        std::fprintf (stderr, "ERROR: the text written is not the framework's text of the document\n");
        return 1;
    }

    const auto write = bench::secondsPerCall (runs, calls, [&] { juce::ignoreUnused (writeText()); });
    const auto serialise = bench::secondsPerCall (runs, calls, [&] { juce::ignoreUnused (written.toString()); });
    const auto treeWrite = bench::secondsPerCall (runs, calls, [&]
    {
        juce::XmlElement out ("Show");
        source.writeToXml (&out, 100);
    });

    RscUserList target;
    target.setChannelAndMixCount (channels, mixes);
    const auto parsed = juce::parseXML (text);
    bool applied = true;
    const auto load = bench::secondsPerCall (runs, calls, [&] { applied = target.loadFromXml (parsed.get(), {}, false, false) && applied; });
    const auto parse = bench::secondsPerCall (runs, calls, [&] { juce::ignoreUnused (juce::parseXML (text)); });

    auto* check = target.getUserForMix (mixes, false);
    auto* channel = check != nullptr ? check->getChannelSettingsList().getChannelByNumber (channels) : nullptr;
    if (! applied || channel == nullptr || std::abs (channel->getChannelGainDb() + 0.5f * channels) > 1.0e-3f)
    {
        std::fprintf (stderr, "ERROR: the list read back is not the list written\n");
        return 1;
    }

    bench::printLine ("user list 32x64 write (writeXmlText; reference: the framework serialising that document)",
                      write * 1.0e3, serialise * 1.0e3, "ms");
    bench::printLine ("user list 32x64 tree (writeToXml, the tree without its text; reference: the same serialising)",
                      treeWrite * 1.0e3, serialise * 1.0e3, "ms");
    bench::printLine ("user list 32x64 read (loadFromXml of the parsed document; reference: parsing its text)",
                      load * 1.0e3, parse * 1.0e3, "ms");
    return 0;
}
