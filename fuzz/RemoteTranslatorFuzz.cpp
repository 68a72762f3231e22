// The console translator's readers of outside input: random messages through handleOSC of a
// translator holding a fixture's rules (byte 0 even), and random documents through
// loadFromXmlText (byte 0 odd; seed with tests/fixtures/remote). Nothing is sent: the
// translator has no senders. Nothing may crash, hang or touch freed memory.
//   nice -n 10 build-fuzz/fuzz/vorna_fuzz_remote_translator -runs=1000000 -max_len=4096 remote-corpus

#include "FuzzBytes.h"
#include "remote/RscOSCRemoteDevice.h"

#include <juce_events/juce_events.h>

namespace
{
    RscOSCRemoteDevice& getTranslator()
    {
        static const juce::ScopedJuceInitialiser_GUI init;
        static RscOSCRemoteDevice translator;
        static const bool loaded = translator.loadFromXmlText (
            juce::File (VORNA_FUZZ_FIXTURES).getChildFile ("remote/ConsoleLink.VORNAremote").loadFileAsString());
        juce::ignoreUnused (loaded);
        return translator;
    }

    const char* const prefixes[] = { "/Aux_Outputs/", "/Vg/ui/", "/Console/", "/Vq/ask/", "/x", "/init", "/timer", "/" };
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& translator = getTranslator();
    FuzzBytes in (data, size);
    const auto mode = in.next();

    if ((mode & 1) != 0)
    {
        RscOSCRemoteDevice fresh;
        fresh.loadFromXmlText (juce::String::fromUTF8 ((const char*) in.rest(), (int) in.restSize()));
        fresh.createXml();
        return 0;
    }

    const auto address = std::string (prefixes[in.next() % std::size (prefixes)]) + in.nextPrintableText (64);
    oscpkt::Message message (address);
    for (int n = in.next() % 6; n > 0 && ! in.empty(); --n)
    {
        switch (in.next() % 4)
        {
            case 0:  message.pushInt32 (in.nextInt()); break;
            case 1:  message.pushFloat ((float) in.nextInt() / 7.0f); break;
            case 2:  message.pushStr (in.nextPrintableText (48)); break;
            default: message.pushBool ((in.next() & 1) != 0); break;
        }
    }

    translator.handleOSC ((mode & 2) != 0 ? "local" : "127.0.0.3", message, OscAddress (juce::String (address)), false);
    translator.getMessagesForApp().clear();
    return 0;
}
