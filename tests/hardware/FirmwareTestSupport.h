#pragma once

#include "TestHelpers.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

// The firmware update's peers, as python3 processes on 127.0.0.1 in the loopback-only
// namespace: the processor's upload service with the package source (firmware_service.py),
// and the package cases written by python's zipfile (make_zip_cases.py).

// Runs a python3 script to its end; true when it exited with 0.
inline bool runPythonScript (const juce::StringArray& arguments, juce::String* output = nullptr, int timeoutMs = 60000)
{
    TestChildProcess script;
    juce::StringArray command { "/usr/bin/python3" };
    command.addArray (arguments);
    if (! script.start (command))
        return false;

    const auto text = script.readAllProcessOutput();
    if (output != nullptr)
        *output = text;
    return script.waitForProcessToFinish (timeoutMs) && script.getExitCode() == 0;
}

// The package cases in a folder of their own, "<case>.zip" each.
inline bool writeZipCases (const juce::File& folder)
{
    return runPythonScript ({ VORNA_TEST_SCRIPTS "/make_zip_cases.py", folder.getFullPathName() });
}

// One run of the fake service; stopped and waited for at the end of its scope.
class FirmwareService
{
public:
    explicit FirmwareService (int firstPort = 11400, int lastPort = 11499)
    {
        // Requests to 127.0.0.1 go straight to the service, never through a proxy.
        for (auto* name : { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
            unsetenv (name);

        folder.get().getChildFile ("files").createDirectory();
        started = process.start (juce::StringArray { "/usr/bin/python3", VORNA_TEST_SCRIPTS "/firmware_service.py",
                                                     folder.get().getFullPathName(), juce::String (firstPort),
                                                     juce::String (lastPort) },
                                 0);
        const auto portFile = folder.get().getChildFile ("port");
        if (started && waitUntil ([&] { return portFile.existsAsFile() || ! process.isRunning(); }))
            port = portFile.loadFileAsString().getIntValue();
    }

    ~FirmwareService()
    {
        folder.get().getChildFile ("stop").create();
        if (! process.waitForProcessToFinish (generousWaitMs))
            process.kill();
    }

    bool isReady() const noexcept { return port > 0; }
    int getPort() const noexcept { return port; }
    juce::String getAddress() const { return "127.0.0.1:" + juce::String (port); }

    juce::URL fileUrl (const juce::String& name) const
    {
        return juce::URL ("http://" + getAddress() + "/files/" + name);
    }

    juce::File getFilesFolder() const { return folder.get().getChildFile ("files"); }
    juce::File getUploadedFile (const juce::String& name) const { return folder.get().getChildFile ("uploaded").getChildFile (name); }

    // Switches as a JSON object text, e.g. {"check": 404, "upload": "cut"}.
    void setSwitches (const juce::String& json)
    {
        const auto file = folder.get().getChildFile ("switches.json");
        const auto temp = folder.get().getChildFile ("switches.tmp");
        temp.replaceWithText (json);
        temp.moveFileTo (file);
    }

    void release() { folder.get().getChildFile ("release").create(); }
    void unrelease() { folder.get().getChildFile ("release").deleteFile(); }

    // Whether a request is being held (switch "hold") and not yet answered.
    int countHeld() const
    {
        int n = 0;
        for (auto& e : getEvents())
            n += e["held"] ? 1 : 0;
        return n;
    }

    void clearEvents() { folder.get().getChildFile ("events.log").deleteFile(); }

    juce::Array<juce::var> getEvents() const
    {
        juce::Array<juce::var> events;
        for (auto& line : juce::StringArray::fromLines (folder.get().getChildFile ("events.log").loadFileAsString()))
            if (line.isNotEmpty())
                events.add (juce::JSON::parse (line));
        return events;
    }

    // The events whose query holds key (or, for key "POST", the uploads).
    juce::Array<juce::var> eventsFor (const juce::String& key) const
    {
        juce::Array<juce::var> found;
        for (auto& e : getEvents())
        {
            const bool isPost = e["method"].toString() == "POST";
            if (key == "POST" ? isPost : (! isPost && e["query"].hasProperty (juce::Identifier (key))))
                found.add (e);
        }
        return found;
    }

    int count (const juce::String& key) const { return eventsFor (key).size(); }

    // The request keys ("Ok", "POST", "start", "delete", "files") in the order they were answered.
    juce::StringArray describeOrder() const
    {
        juce::StringArray order;
        for (auto& e : getEvents())
        {
            if (e["held"])
                continue;
            if (e["method"].toString() == "POST")
                order.add ("POST");
            else if (e["path"].toString().startsWith ("/files/"))
                order.add ("files");
            else if (auto* q = e["query"].getDynamicObject(); q != nullptr && q->getProperties().size() > 0)
                order.add (q->getProperties().getName (0).toString());
            else
                order.add (e["path"].toString());
        }
        return order;
    }

private:
    ScopedTempFolder folder;
    TestChildProcess process;
    bool started = false;
    int port = -1;
};

// A loopback TCP port below 12000 where nothing listens (connections are refused).
inline int findClosedTcpPort (int from = 11900, int to = 12000)
{
    for (int port = from; port < to; ++port)
    {
        juce::StreamingSocket probe;
        if (probe.createListener (port, "127.0.0.1"))
            return port;
    }
    return -1;
}
