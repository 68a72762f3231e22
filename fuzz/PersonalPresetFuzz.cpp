// Feeds arbitrary bytes to the personal-preset reader as a ".wup" file: the checks, the trial
// load that decides whether the mix takes the document, the load itself with the kept list of
// a preset file, and the preset written again and read back. Nothing may crash, hang or read
// outside its buffers, and what the reader accepts must write and read again.

#include "gui/presets/PersonalPresetFile.h"
#include "model/RscUserList.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdlib>

namespace
{
    struct QuietLogger : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    const juce::StringArray keptList { "OutChannelLeft", "OutChannelRight", "HardwareInputs", "MasterPeakGaindB",
                                       "ChannelPeakGaindB", "MixHide", "Hide", "UserIIRs", "UseTracking", "Tracker",
                                       "PresetLoad" };
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    static QuietLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::String error;
    auto document = PersonalPresetFile::parse (data, size, error);
    if (document == nullptr)
        return 0;

    RscUserList list;
    list.setChannelAndMixCount (8, 2);
    list.addRecallSafeSetting ("Mute");
    list.takeSnapshot ("Snap", -1, false);

    if (! PersonalPresetFile::isAcceptedBy (*document, list, keptList))
        return 0;

    // The trial's answer holds for the list itself.
    if (! list.loadFromXml (document.get(), keptList, false, false))
        std::abort();

    const auto text = PersonalPresetFile::makeDocument (list, "Fuzz.wup");
    if (text.isEmpty() || PersonalPresetFile::parse (text.toRawUTF8(), text.getNumBytesAsUTF8(), error) == nullptr)
        std::abort();

    return 0;
}
