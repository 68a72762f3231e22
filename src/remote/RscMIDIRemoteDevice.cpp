#include "RscMIDIRemoteDevice.h"

#include "platform/MidiPorts.h"

RscMIDIRemoteDevice::RscMIDIRemoteDevice (OscMessageHandler* handler, const juce::IPAddress& address, bool,
                                          const juce::String& name, const juce::String&)
    : RscOSCRemoteDevice (name.isNotEmpty() ? name : juce::String ("MIDI")), windowHandler (handler)
{
    setDeviceAddress (address);
}

RscMIDIRemoteDevice::~RscMIDIRemoteDevice()
{
    if (input != nullptr)
        input->stop();

    shutDownHandler();
}

bool RscMIDIRemoteDevice::selectMidiDevice (int inputIndex)
{
    bool opened = false;
    input = MidiPorts::openInput (inputIndex, this, opened);
    inputName = MidiPorts::getInputNames()[inputIndex];

    output = MidiPorts::openOutput (inputName, outputFound);
    return outputFound;
}
