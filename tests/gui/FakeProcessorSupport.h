#pragma once

#include "TestHelpers.h"
#include "messaging/OscPacket.h"

#include <juce_events/juce_events.h>

// The scripted processor (tests/scripts/fake_processor.py) at an address of 127.0.0.0/8 on
// port 9110 (another one beside a running engine, which holds 9110 on every address),
// listening as the local engine on enginePort, and what reached it, read from its
// log: every message with its path, type tags and arguments. With an application port it
// plays another application (type 200, 5.5.5) that also receives on that port.
struct ScriptedProcessor
{
    explicit ScriptedProcessor (int enginePort, const char* address = "127.0.0.2", int maxSeconds = 300, int unitPort = 9110,
                                int appPort = 0)
        : host (address), port (unitPort)
    {
        juce::StringArray command { "/usr/bin/python3", VORNA_TEST_SCRIPTS "/fake_processor.py", host, juce::String (port),
                                    juce::String (enginePort), log.getFile().getFullPathName(), juce::String (maxSeconds) };
        if (appPort > 0)
            command.add (juce::String (appPort));
        started = process.start (command)
               && waitUntil ([this] { return log.getFile().loadFileAsString().contains ("\"ready\""); });
    }

    ~ScriptedProcessor()
    {
        send (oscpkt::Message ("/test/end"));
        if (! process.waitForProcessToFinish (generousWaitMs))
            process.kill();
    }

    void send (oscpkt::Message m)
    {
        const auto bytes = m.serialise();
        socket.write (host, port, bytes.data(), (int) bytes.size());
    }

    // Makes the text its status from then on and waits until it has read it.
    bool setStatus (const juce::String& text)
    {
        const int before = received ("/test/status").size();
        oscpkt::Message m ("/test/status");
        m.pushStr (text.toStdString());
        send (m);
        return waitUntil ([&] { return received ("/test/status").size() > before; });
    }

    // What reached its unit port ("processor"), its application port ("app") or the engine's
    // port ("engine"), in the order it was read.
    juce::Array<juce::var> received (const juce::String& path, const juce::String& at = "processor")
    {
        juce::Array<juce::var> found;
        for (auto& m : receivedAll())
            if (m["path"].toString() == path && m["at"].toString() == at)
                found.add (m);
        return found;
    }

    juce::Array<juce::var> receivedAll()
    {
        juce::Array<juce::var> all;
        for (auto& line : juce::StringArray::fromLines (log.getFile().loadFileAsString()))
            if (const auto m = juce::JSON::parse (line); m.hasProperty ("path"))
                all.add (m);
        return all;
    }

    const juce::String host;
    const int port;
    juce::TemporaryFile log;
    TestChildProcess process;
    juce::DatagramSocket socket { false };
    bool started = false;
};
