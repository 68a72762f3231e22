// Feeds arbitrary bytes to the show reader as a show file (tried compressed, then plain) and
// applies whatever parses to a small engine model, then builds the document again: nothing
// may crash, hang or read outside its buffers, whatever the file holds.

#include "engine/ShowFile.h"
#include "model/RscUserList.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
    // The reader logs every step and the whole text of a failed parse: keep it quiet.
    struct QuietLogger : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    const juce::File& scratchFile()
    {
        static const juce::File file = []
        {
            const juce::File shm ("/dev/shm");
            const auto folder = shm.isDirectory() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory);
            return folder.getChildFile ("vorna-fuzz-show-" + juce::String (juce::Time::currentTimeMillis()) + ".VORNAshow");
        }();
        return file;
    }

    // The recall-safe lists that change what a load clears and keeps.
    const juce::StringArray recallSafeLists[] { {}, { "Routing" }, { "RemoteSettings", "IIRFilters" },
                                                { "ExcludeRemoteData", "RecallSafeList", "ChannelIIRs" } };
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    static QuietLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto& file = scratchFile();
    if (! file.replaceWithData (data, size) && size > 0)
        return 0;
    if (size == 0)
        file.create();

    RscUserList list;
    list.setChannelAndMixCount (8, 2);
    list.setInputMapEntry (3, 17, 8);
    list.setChannelFilterBand (2, 1, "PeakFilter", 1000.0f, 2.0f, 1.5f, 3, 0.0f, 1.0f);

    RscCriticalSection stateLock;
    ShowFile show (list, stateLock);
    show.setPausesEnabled (false);

    const auto& recallSafe = recallSafeLists[size % 4];
    show.readShowFile (file.getFullPathName(), recallSafe, {}, nullptr);

    juce::XmlElement root (ShowFile::rootTag);
    show.buildSettingsXml (100, root);
    const auto built = ShowFile::toText (root, 4096);

    // The text written straight from the list is the text of the built document.
    const auto written = show.writeSettingsText (100, 4096);
    if (written == nullptr || written->getDataSize() != built->getDataSize()
        || std::memcmp (written->getData(), built->getData(), built->getDataSize()) != 0)
        std::abort();

    return 0;
}
