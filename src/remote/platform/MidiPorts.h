#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>
#include <vector>

// The system's MIDI ports as the MIDI remotes use them: names in the system's order, an
// input routed to a callback and an output that sends. Tests replace the port lists with
// fakes (there is no MIDI sequencer in CI): a fake input is fed by feedFakeInput on the
// caller's thread, a fake output records what it was given.
namespace MidiPorts
{
    juce::StringArray getInputNames();
    juce::StringArray getOutputNames();

    // An open input: it delivers to its callback until it is destroyed.
    struct Input
    {
        virtual ~Input() = default;
        virtual juce::String getName() const = 0;
    };

    // An open output.
    struct Output
    {
        virtual ~Output() = default;
        virtual juce::String getName() const = 0;
        virtual void send (const juce::MidiMessage& message) = 0;
    };

    // The input at the index delivering to the callback; null when it cannot be opened.
    std::unique_ptr<Input> openInput (int index, juce::MidiInputCallback* callback);

    // The output at the index in getOutputNames; null when it cannot be opened.
    std::unique_ptr<Output> openOutput (int index);

    // The name of the input a callback was called for: the device's own, or the fake input
    // being fed on this thread when the device is null.
    juce::String getSourceName (const juce::MidiInput* source);

    // Replaces the system's lists until called with two empty lists; forgets what was recorded.
    void setFakePortsForTesting (const juce::StringArray& inputs, const juce::StringArray& outputs);

    // Hands the message to every callback of the fake input of that name; false when none listens.
    bool feedFakeInput (const juce::String& inputName, const juce::MidiMessage& message);

    // Everything sent to the fake output of that name, in order (raw bytes per message).
    std::vector<juce::MemoryBlock> getFakeOutputMessages (const juce::String& outputName);
    void clearFakeOutputMessages();
}
