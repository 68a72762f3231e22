#pragma once

#include "RscOSCRemoteDevice.h"

#include <juce_audio_devices/juce_audio_devices.h>

// A translator between a MIDI controller and the processor's OSC: one MIDI input and the
// output of the same name, through the MIDI port layer. The translation rules come from
// its dictionary file like a console translator's.
class RscMIDIRemoteDevice : public RscOSCRemoteDevice,
                            private juce::MidiInputCallback
{
public:
    RscMIDIRemoteDevice (OscMessageHandler* windowHandler, const juce::IPAddress& address, bool flag,
                         const juce::String& name, const juce::String& secondName);
    ~RscMIDIRemoteDevice() override;

    bool isMidiDevice() const override { return true; }

    // Opens the input at the index and the output of its name; false when no output is found.
    bool selectMidiDevice (int inputIndex);
    juce::String getMidiInputName() const { return inputName; }
    bool hasMidiOutput() const noexcept { return outputFound; }

    // The client record's address (the processor the controller drives).
    void setClientAddress (const juce::IPAddress& address) { setDeviceAddress (address); }

private:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&) override {}

    juce::WeakReference<OscMessageHandler> windowHandler;
    std::unique_ptr<juce::MidiInput> input;
    std::unique_ptr<juce::MidiOutput> output;
    juce::String inputName;
    bool outputFound = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RscMIDIRemoteDevice)
};
