#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

// The system's MIDI ports as the MIDI remotes use them: names in the system's order and
// opening by index or name. Tests replace the port lists with fakes (CI has no MIDI
// sequencer); a fake port opens without a device behind it.
namespace MidiPorts
{
    juce::StringArray getInputNames();
    juce::StringArray getOutputNames();

    // The input at the index delivering to the callback; null when it cannot be opened (a
    // fake input gives null too, but counts as opened).
    std::unique_ptr<juce::MidiInput> openInput (int index, juce::MidiInputCallback* callback, bool& opened);

    // The output of that name; null when there is none (a fake output counts as found).
    std::unique_ptr<juce::MidiOutput> openOutput (const juce::String& name, bool& found);

    // Replaces the system's lists until called with two empty lists.
    void setFakePortsForTesting (const juce::StringArray& inputs, const juce::StringArray& outputs);
}
