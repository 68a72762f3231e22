// The MIDI remote device's readers of outside input: random MIDI bytes through
// handleIncomingMidiMessage of a device on a fake input (byte 0 even), and random "/midi/..."
// messages through its MIDI output path to a fake output (byte 0 odd). Nothing may crash,
// hang or touch freed memory.
//   nice -n 10 build-fuzz/fuzz/vorna_fuzz_midi_remote -runs=1000000 -max_len=512

#include "FuzzBytes.h"
#include "remote/RscMIDIRemoteDevice.h"

#include <juce_events/juce_events.h>

#include <memory>

namespace
{
    class QuietLogger : public juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    // Made once and never destroyed: the device's handler thread and the thread-local state of
    // its pool must not be torn down by the exit handlers in an order of their own.
    struct Device
    {
        Device()
        {
            juce::Logger::setCurrentLogger (&logger);
            MidiPorts::setFakePortsForTesting ({ "Fuzz" }, { "Fuzz" });
            device = std::make_unique<RscMIDIRemoteDevice> (nullptr, juce::IPAddress(), juce::String(), juce::String());
            device->selectMidiDevice (0);
        }

        juce::ScopedJuceInitialiser_GUI init;
        QuietLogger logger;
        std::unique_ptr<RscMIDIRemoteDevice> device;
    };

    RscMIDIRemoteDevice& getDevice()
    {
        static auto* made = new Device();
        return *made->device;
    }

    const char* const kinds[] = { "note", "cc", "nrpn", "rpn", "pc", "testDisplay", "cleardisplay", "display", "wheel", "" };
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& device = getDevice();
    FuzzBytes in (data, size);
    const auto mode = in.next();

    if ((mode & 1) == 0)
    {
        // One message of the bytes as the framework's MIDI thread would deliver it.
        const auto* bytes = in.rest();
        const int length = (int) in.restSize();
        if (length == 0)
            return 0;
        int used = 0;
        const auto message = juce::MidiMessage (bytes, length, used, 0);
        device.handleIncomingMidiMessage (nullptr, message);
        MidiPorts::feedFakeInput ("Fuzz", message);
        MidiPorts::clearFakeOutputMessages();
        return 0;
    }

    const auto address = "/midi/" + std::string (kinds[in.next() % std::size (kinds)]) + "/" + in.nextPrintableText (24);
    oscpkt::Message message (address);
    for (int n = in.next() % 4; n > 0 && ! in.empty(); --n)
    {
        switch (in.next() % 4)
        {
            case 0:  message.pushInt32 (in.nextInt()); break;
            case 1:  message.pushFloat ((float) in.nextInt() / 3.0f); break;
            case 2:  message.pushStr (in.nextPrintableText (200)); break;
            default: message.pushBool ((in.next() & 1) != 0); break;
        }
    }

    device.sendMessage ({}, 0, message);
    MidiPorts::clearFakeOutputMessages();
    return 0;
}
