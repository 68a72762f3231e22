#include "MidiPorts.h"

#include <mutex>

namespace
{
    struct Fakes
    {
        std::mutex lock;
        bool active = false;
        juce::StringArray inputs, outputs;
    };

    Fakes& getFakes()
    {
        static Fakes fakes;
        return fakes;
    }

    juce::StringArray namesOf (const juce::Array<juce::MidiDeviceInfo>& devices)
    {
        juce::StringArray names;
        for (auto& d : devices)
            names.add (d.name);
        return names;
    }
}

void MidiPorts::setFakePortsForTesting (const juce::StringArray& inputs, const juce::StringArray& outputs)
{
    auto& f = getFakes();
    const std::lock_guard<std::mutex> sl (f.lock);
    f.active = ! inputs.isEmpty() || ! outputs.isEmpty();
    f.inputs = inputs;
    f.outputs = outputs;
}

juce::StringArray MidiPorts::getInputNames()
{
    auto& f = getFakes();
    {
        const std::lock_guard<std::mutex> sl (f.lock);
        if (f.active)
            return f.inputs;
    }
    return namesOf (juce::MidiInput::getAvailableDevices());
}

juce::StringArray MidiPorts::getOutputNames()
{
    auto& f = getFakes();
    {
        const std::lock_guard<std::mutex> sl (f.lock);
        if (f.active)
            return f.outputs;
    }
    return namesOf (juce::MidiOutput::getAvailableDevices());
}

std::unique_ptr<juce::MidiInput> MidiPorts::openInput (int index, juce::MidiInputCallback* callback, bool& opened)
{
    auto& f = getFakes();
    {
        const std::lock_guard<std::mutex> sl (f.lock);
        if (f.active)
        {
            opened = juce::isPositiveAndBelow (index, f.inputs.size());
            return {};
        }
    }

    const auto devices = juce::MidiInput::getAvailableDevices();
    opened = false;
    if (! juce::isPositiveAndBelow (index, devices.size()))
        return {};

    auto input = juce::MidiInput::openDevice (devices[index].identifier, callback);
    opened = input != nullptr;
    if (input != nullptr)
        input->start();
    return input;
}

std::unique_ptr<juce::MidiOutput> MidiPorts::openOutput (const juce::String& name, bool& found)
{
    auto& f = getFakes();
    {
        const std::lock_guard<std::mutex> sl (f.lock);
        if (f.active)
        {
            found = f.outputs.contains (name);
            return {};
        }
    }

    found = false;
    for (auto& d : juce::MidiOutput::getAvailableDevices())
        if (d.name == name)
        {
            auto output = juce::MidiOutput::openDevice (d.identifier);
            found = output != nullptr;
            return output;
        }

    return {};
}
