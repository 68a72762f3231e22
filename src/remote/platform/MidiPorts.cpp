/*
 * Lists, opens and feeds MIDI ports, taking them either from JUCE or from one process-wide record
 * of fake ports. The listing and opening functions check that record's active flag under its mutex
 * first and turn to the system when it is off. A fake input registers its callback in the record
 * while it exists, and a fake output appends the bytes it is given there. Feeding looks the
 * callbacks up by input name and calls them on the feeding thread, where a thread-local pointer
 * lets getSourceName answer although no real device is passed.
 */
#include "MidiPorts.h"

#include <map>
#include <mutex>

namespace
{
    struct Fakes
    {
        // Guards the other members; it is not recursive, so code that holds it must not construct
        // or destroy a FakeInput, send to a FakeOutput or call back into MidiPorts.
        std::mutex lock;
        bool active = false;
        juce::StringArray inputs, outputs;
        // A multimap, because one input name can be opened several times and each opening keeps
        // its own entry.
        std::multimap<juce::String, juce::MidiInputCallback*> listeners;
        std::map<juce::String, std::vector<juce::MemoryBlock>> sent;
    };

    Fakes& getFakes()
    {
        // Built on first use, which C++ makes thread-safe, so no static initialisation order
        // matters.
        static Fakes fakes;
        return fakes;
    }

    // Points at the string of the feedFakeInput caller, so it is valid during delivery alone;
    // being thread-local, it stays null for callbacks that run on other threads.
    thread_local const juce::String* fedInputName = nullptr;

    juce::StringArray namesOf (const juce::Array<juce::MidiDeviceInfo>& devices)
    {
        juce::StringArray names;
        for (auto& d : devices)
            names.add (d.name);
        return names;
    }

    struct SystemInput : MidiPorts::Input
    {
        // Needs a non-null device, which openInput checks beforehand. JUCE delivers nothing from
        // an opened input until start is called.
        explicit SystemInput (std::unique_ptr<juce::MidiInput> in) : device (std::move (in)) { device->start(); }
        ~SystemInput() override { device->stop(); }
        juce::String getName() const override { return device->getName(); }
        std::unique_ptr<juce::MidiInput> device;
    };

    struct SystemOutput : MidiPorts::Output
    {
        explicit SystemOutput (std::unique_ptr<juce::MidiOutput> out) : device (std::move (out)) {}
        juce::String getName() const override { return device->getName(); }
        void send (const juce::MidiMessage& message) override { device->sendMessageNow (message); }
        std::unique_ptr<juce::MidiOutput> device;
    };

    struct FakeInput : MidiPorts::Input
    {
        FakeInput (juce::String n, juce::MidiInputCallback* c) : name (std::move (n)), callback (c)
        {
            auto& f = getFakes();
            const std::lock_guard<std::mutex> sl (f.lock);
            f.listeners.emplace (name, callback);
        }

        ~FakeInput() override
        {
            auto& f = getFakes();
            const std::lock_guard<std::mutex> sl (f.lock);
            // Matches name and callback together and erases a single entry, so if the same
            // callback opened the same input twice, the other opening goes on receiving.
            for (auto it = f.listeners.begin(); it != f.listeners.end(); ++it)
                if (it->first == name && it->second == callback)
                {
                    f.listeners.erase (it);
                    break;
                }
        }

        juce::String getName() const override { return name; }
        juce::String name;
        juce::MidiInputCallback* callback;
    };

    struct FakeOutput : MidiPorts::Output
    {
        explicit FakeOutput (juce::String n) : name (std::move (n)) {}
        juce::String getName() const override { return name; }
        void send (const juce::MidiMessage& message) override
        {
            auto& f = getFakes();
            const std::lock_guard<std::mutex> sl (f.lock);
            // The bytes are copied into the block, so the message may go away after the call.
            // Outputs opened under the same name share one list.
            f.sent[name].emplace_back (message.getRawData(), (size_t) message.getRawDataSize());
        }
        juce::String name;
    };
}

void MidiPorts::setFakePortsForTesting (const juce::StringArray& inputs, const juce::StringArray& outputs)
{
    auto& f = getFakes();
    const std::lock_guard<std::mutex> sl (f.lock);
    // One non-empty list is enough: with inputs {"A"} and no outputs, getOutputNames returns an
    // empty list rather than the system's ports.
    f.active = ! inputs.isEmpty() || ! outputs.isEmpty();
    f.inputs = inputs;
    f.outputs = outputs;
    f.sent.clear();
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

std::unique_ptr<MidiPorts::Input> MidiPorts::openInput (int index, juce::MidiInputCallback* callback)
{
    auto& f = getFakes();
    {
        // A unique_lock rather than a lock_guard, because the FakeInput constructor takes the same
        // mutex: without the unlock below, opening a fake input would deadlock.
        std::unique_lock<std::mutex> sl (f.lock);
        if (f.active)
        {
            if (! juce::isPositiveAndBelow (index, f.inputs.size()))
                return {};
            const auto name = f.inputs[index];
            sl.unlock();
            return std::make_unique<FakeInput> (name, callback);
        }
    }

    // The list is fetched anew, so the index counts in the device order of this moment, not of an
    // earlier getInputNames call.
    const auto devices = juce::MidiInput::getAvailableDevices();
    if (! juce::isPositiveAndBelow (index, devices.size()))
        return {};

    auto input = juce::MidiInput::openDevice (devices[index].identifier, callback);
    if (input == nullptr)
        return {};
    return std::make_unique<SystemInput> (std::move (input));
}

std::unique_ptr<MidiPorts::Output> MidiPorts::openOutput (int index)
{
    auto& f = getFakes();
    {
        const std::lock_guard<std::mutex> sl (f.lock);
        // The fake may be built with the lock held here, since FakeOutput's constructor, unlike
        // FakeInput's, does not take it.
        if (f.active)
            return juce::isPositiveAndBelow (index, f.outputs.size()) ? std::make_unique<FakeOutput> (f.outputs[index])
                                                                       : std::unique_ptr<Output>();
    }

    const auto devices = juce::MidiOutput::getAvailableDevices();
    if (! juce::isPositiveAndBelow (index, devices.size()))
        return {};

    auto output = juce::MidiOutput::openDevice (devices[index].identifier);
    if (output == nullptr)
        return {};
    return std::make_unique<SystemOutput> (std::move (output));
}

juce::String MidiPorts::getSourceName (const juce::MidiInput* source)
{
    if (source != nullptr)
        return source->getName();
    return fedInputName != nullptr ? *fedInputName : juce::String();
}

bool MidiPorts::feedFakeInput (const juce::String& inputName, const juce::MidiMessage& message)
{
    // Copying the pointers first lets a callback send to a fake output or open another fake input,
    // both of which need the lock.
    std::vector<juce::MidiInputCallback*> callbacks;
    {
        auto& f = getFakes();
        const std::lock_guard<std::mutex> sl (f.lock);
        for (auto [it, end] = f.listeners.equal_range (inputName); it != end; ++it)
            callbacks.push_back (it->second);
    }

    // Delivered outside the lock, as a MIDI thread would; the callbacks stay registered
    // while their owner lives, and tests feed only live devices.
    fedInputName = &inputName;
    // The null source is what makes getSourceName fall back to the name set above.
    for (auto* callback : callbacks)
        callback->handleIncomingMidiMessage (nullptr, message);
    fedInputName = nullptr;
    return ! callbacks.empty();
}

std::vector<juce::MemoryBlock> MidiPorts::getFakeOutputMessages (const juce::String& outputName)
{
    auto& f = getFakes();
    const std::lock_guard<std::mutex> sl (f.lock);
    auto it = f.sent.find (outputName);
    // Returns a copy, and looks up with find so that asking for an unknown name adds no entry.
    return it != f.sent.end() ? it->second : std::vector<juce::MemoryBlock>();
}

void MidiPorts::clearFakeOutputMessages()
{
    auto& f = getFakes();
    const std::lock_guard<std::mutex> sl (f.lock);
    f.sent.clear();
}
