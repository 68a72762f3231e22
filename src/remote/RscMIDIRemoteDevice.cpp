#include "RscMIDIRemoteDevice.h"

#include "platform/MidiPorts.h"

RscMIDIRemoteDevice::RscMIDIRemoteDevice (OscMessageHandler* handler, const juce::IPAddress& address, bool,
                                          const juce::String& name, const juce::String& secondName)
    : RscOSCRemoteDevice (address, name, secondName), windowHandler (handler)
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
