#pragma once

#include "RscOSCRemoteDevice.h"
#include "messaging/OscMsgSender.h"
#include "platform/MidiPorts.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>

// The translator for one MIDI controller. Every message of its MIDI input becomes a local
// OSC message under "/midi/" (program, control and RPN/NRPN changes, notes, the pitch
// wheel) that its dictionary translates like a console's; every message its dictionary
// sends towards the console under "/midi" leaves as MIDI, scribble-strip texts of an
// MCU-protocol surface included. It is its own console sender: the window binds it with
// setConnection, so SendToConsole rules reach sendMessage here. It answers the connection
// query with which such a surface looks for its host.
class RscMIDIRemoteDevice : public RscOSCRemoteDevice,
                            public juce::MidiInputCallback,
                            public OscMsgSender
{
public:
    RscMIDIRemoteDevice (OscMessageHandler* creatorHandler, const juce::IPAddress& address, const juce::String& name,
                         const juce::String& secondName);
    ~RscMIDIRemoteDevice() override;

    bool isMidiDevice() const override { return true; }

    /** Chooses the input by its index and opens the matching output; true when an output is open. */
    bool selectMidiDevice (int inputIndex);
    juce::String getMidiInputName() const;
    bool hasMidiOutput() const noexcept { return output != nullptr; }
    juce::String getMidiOutputName() const { return output != nullptr ? output->getName() : juce::String(); }

    /** Called on the MIDI thread for each complete message of the selected input. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    void handlePartialSysexMessage (juce::MidiInput*, const juce::uint8*, int, double) override {}

    /** The MIDI output path: only the message is used; "/midi/..." becomes MIDI, the rest is dropped. */
    using RscOSCDevice::sendMessage;
    void sendMessage (const juce::IPAddress& target, int port, const oscpkt::Message& message, bool withoutId = false,
                      bool deliverLocally = true, int pauseNs = 0, bool forwardToSecondaries = true) override;

    void setAppIdentity (const juce::String& text);
    juce::String getAppIdentity() const;
    juce::uint8 getDisplayModelByte() const noexcept { return displayModel.load(); }

    // The client record's address (the processor the controller drives).
    void setClientAddress (const juce::IPAddress& address) { setDeviceAddress (address); }

    // The OSC form of one MIDI message (address and arguments) as the input delivers it.
    oscpkt::Message translateMidi (const juce::MidiMessage& message);

    // The four bytes a surface expects for its connection challenge.
    static std::array<juce::uint8, 4> makeChallengeResponse (const juce::uint8* challenge);

    // The seven characters of a scribble strip ("display" n): shortened, padded, "|" last.
    static juce::String makeStripText (const juce::String& text);

    using OscMsgSender::getTechnicianMode;
    using RscOSCRemoteDevice::addListener;
    using RscOSCRemoteDevice::removeListener;

private:
    struct ParameterState
    {
        int msb = -1, lsb = -1, valueLsb = -1;
        bool nrpn = true;
    };

    void send (const juce::MidiMessage& message);
    void sendDisplay (int position, const juce::String& characters);
    bool answerConnectionQuery (const juce::MidiMessage& message);

    juce::WeakReference<OscMessageHandler> creator;
    std::unique_ptr<MidiPorts::Input> input;
    std::unique_ptr<MidiPorts::Output> output;
    int selectedIndex = 0;
    juce::String selectedName;
    mutable juce::CriticalSection nameLock;
    std::atomic<juce::uint8> displayModel { 0x14 };
    std::array<ParameterState, 16> parameters;
    juce::String appIdentity;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RscMIDIRemoteDevice)
};
