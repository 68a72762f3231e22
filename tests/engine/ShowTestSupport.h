#pragma once

#include "EngineTestSupport.h"
#include "messaging/OscMessageText.h"
#include "server/RscOSCDevice.h"
#include "server/RscOSCDeviceListAdvanced.h"

// What the show operations and the load and save jobs tell clients, for their tests.

// Records what the jobs send to every application.
struct AppRecordingList : public RscOSCDeviceListAdvanced
{
    AppRecordingList() : RscOSCDeviceListAdvanced (1) {}

    void sendToAllApps (const oscpkt::Message& message) override
    {
        const juce::ScopedLock sl (lock);
        sentToApps.add (oscMessageToString (message));
    }

    void sendProgressToAllApps (float value) override
    {
        const juce::ScopedLock sl (lock);
        progress.add (value);
    }

    juce::CriticalSection lock;
    juce::StringArray sentToApps;
    juce::Array<float> progress;
};

// A client record that keeps what it is sent, in text form.
struct RecordingClient : public RscOSCDevice
{
    explicit RecordingClient (const juce::String& name = "show-client")
        : RscOSCDevice (juce::IPAddress::local(), 9111, name, "App", nullptr) {}

    bool sendMessage (const oscpkt::Message& message, bool, bool) override
    {
        const juce::ScopedLock sl (lock);
        sent.add (oscMessageToString (message));
        return true;
    }

    bool hasSent (const juce::String& text) const
    {
        const juce::ScopedLock sl (lock);
        return sent.contains (text);
    }

    int countStartingWith (const juce::String& text) const
    {
        const juce::ScopedLock sl (lock);
        int n = 0;
        for (auto& line : sent)
            n += line.startsWith (text) ? 1 : 0;
        return n;
    }

    juce::CriticalSection lock;
    juce::StringArray sent;
};

// The text form of a confirmation with code 1.
inline juce::String confirmation (const juce::String& text)
{
    return "/VORNAapp/confirmation s: \"" + text + "\"; i: 1;";
}

// The engine's show at detail 100 as the text a save writes.
inline std::unique_ptr<juce::MemoryOutputStream> showText (BinauralMonitor& engine)
{
    juce::XmlElement root (ShowFile::rootTag);
    engine.buildSettingsXml (100, &root);
    return ShowFile::toText (root, 1024);
}
