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
    class QuietLogger : public juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    // Made once and never destroyed: a translator's handler thread and the thread-local
    // state of its pool must not be torn down by the exit handlers in an order of their own.
    struct Translators
    {
        Translators()
        {
            juce::Logger::setCurrentLogger (&logger);
            messages.loadFromXmlText (
                juce::File (VORNA_FUZZ_FIXTURES).getChildFile ("remote/ConsoleLink.VORNAremote").loadFileAsString());
        }

        juce::ScopedJuceInitialiser_GUI init;
        QuietLogger logger;
        RscOSCRemoteDevice messages;  // the fixture's rules, fed messages
        RscOSCRemoteDevice documents; // fed documents, its rules cleared before each
    };

    Translators& getTranslators()
    {
        static auto* translators = new Translators();
        return *translators;
    }

    const char* const prefixes[] = { "/Aux_Outputs/", "/Vg/ui/", "/Console/", "/Vq/ask/", "/x", "/init", "/timer", "/" };
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& translators = getTranslators();
    auto& translator = translators.messages;
    FuzzBytes in (data, size);
    const auto mode = in.next();

    if ((mode & 1) != 0)
    {
        auto& fresh = translators.documents;
        fresh.clearDictionaries();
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
