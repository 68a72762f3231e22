#pragma once

#include "TestHelpers.h"
#include "client/ClientTestSupport.h"
#include "gui/toolkit/OscGUIElement.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaTime.h"
#include "remote/RscOSCRemoteDevice.h"

#include <thread>

// The loopback addresses that the window tests give a processor and a console.
constexpr const char* processor = "127.0.0.2";
constexpr const char* console = "127.0.0.3";

// An element that counts its refreshes and test steps.
struct TestElement : OscGUIElement
{
    using OscGUIElement::OscGUIElement;

    void resized() override {}
    void testModeStep() override { ++steps; }
    void updateFromState (bool force) override
    {
        ++refreshes;
        if (force)
            ++forcedRefreshes;
    }

    std::atomic<int> steps { 0 }, refreshes { 0 }, forcedRefreshes { 0 };
};

// A remote device that records what the window hands it, with the thread it ran on.
class RecordingRemote : public RscOSCRemoteDevice
{
public:
    struct Received
    {
        juce::String source, address;
        bool relayed = false;
        bool onMessageThread = false;
        oscpkt::Message message;
    };

    explicit RecordingRemote (bool midi = false) : RscOSCRemoteDevice(), isMidi (midi) {}
    ~RecordingRemote() override { shutDownHandler(); }

    bool isMidiDevice() const override { return isMidi; }

    bool handleOSC (const juce::String& source, const oscpkt::Message& message, const OscAddress& address,
                    bool relayed) override
    {
        const juce::ScopedLock sl (lock);
        received.push_back ({ source, address.getText(), relayed, juce::MessageManager::existsAndIsCurrentThread(),
                              message });
        return true;
    }

    std::vector<Received> getReceived() const
    {
        const juce::ScopedLock sl (lock);
        return received;
    }

    juce::StringArray getAddresses() const
    {
        juce::StringArray a;
        for (auto& r : getReceived())
            a.add (r.address);
        return a;
    }

    void clear()
    {
        const juce::ScopedLock sl (lock);
        received.clear();
    }

private:
    const bool isMidi;
    juce::CriticalSection lock;
    std::vector<Received> received;
};

// A remote device in the process-wide list for the scope.
struct ScopedRemote
{
    explicit ScopedRemote (bool midi = false) : remote (midi) { RemoteDeviceList::add (&remote); }
    ~ScopedRemote() { RemoteDeviceList::remove (&remote); }

    RecordingRemote remote;
};

// Holds the write side of a reader/writer lock on another thread for the scope's first
// holdMs milliseconds (or until the scope ends).
class ForeignWriteHold
{
public:
    ForeignWriteHold (const RscReadWriteLock& lock, int holdMs)
        : thread ([&lock, holdMs, this]
          {
              lock.enterWrite();
              held.signal();
              release.wait (holdMs);
              lock.exitWrite();
          })
    {
        held.wait (5000);
    }

    ~ForeignWriteHold()
    {
        release.signal();
        thread.join();
    }

private:
    juce::WaitableEvent held, release;
    std::thread thread;
};

// A status tree from its XML text.
inline std::unique_ptr<juce::XmlElement> makeStatusTree (const juce::String& text)
{
    return juce::parseXML (text);
}

// The message with one int argument, for tables of dispatcher cases.
inline oscpkt::Message makeMessage (const juce::String& address, int value = 0)
{
    oscpkt::Message m (address.toStdString());
    m.pushInt32 (value);
    return m;
}
