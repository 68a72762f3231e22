#pragma once

#include "TestHelpers.h"
#include "hardware/UnitPaths.h"
#include "hardware/UnitProcessRunner.h"
#include "hardware/VornaHardwareXmlReporter.h"
#include "messaging/SerialNumbers.h"
#include "messaging/VornaTime.h"

#include <functional>
#include <memory>

// Counts the publications it hears of, per reporter name.
struct CountingReportListener : public VornaHardwareXmlListener
{
    void reportChanged (VornaHardwareXmlReporter* reporter) override
    {
        const juce::ScopedLock sl (lock);
        names.add (reporter->getName());
    }

    int count (const juce::String& name = {}) const
    {
        const juce::ScopedLock sl (lock);
        if (name.isEmpty())
            return names.size();

        int n = 0;
        for (auto& s : names)
            n += s == name ? 1 : 0;
        return n;
    }

    juce::CriticalSection lock;
    juce::StringArray names;
};

// A reporter whose refresh is a function of the test: it edits the working report and says
// whether it changed.
class ScriptedReporter : public VornaHardwareXmlReporter
{
public:
    ScriptedReporter (const juce::String& name, int intervalMs) : VornaHardwareXmlReporter (name, intervalMs) {}
    ScriptedReporter (const juce::String& tag, const juce::String& name, int intervalMs)
        : VornaHardwareXmlReporter (tag, name, intervalMs) {}

    bool updateReport() override
    {
        ++refreshes;
        if (refresh == nullptr)
            return false;

        WorkingReport working (*this);
        return refresh (*working);
    }

    std::function<bool (juce::XmlElement&)> refresh;
    std::atomic<int> refreshes { 0 };
};

// Makes the reporter due, runs its job once and gives a copy of its report.
inline std::unique_ptr<juce::XmlElement> step (VornaHardwareXmlReporter& reporter)
{
    reporter.makeDue();
    reporter.runJob();
    return reporter.getReportCopy();
}

// Runs the status-subscriber script against a UDP port and gives its JSON result: one
// array of received messages per client name.
inline juce::var runStatusClients (int targetPort, const juce::var& steps)
{
    juce::ChildProcess script;
    if (! script.start (juce::StringArray { "/usr/bin/python3", VORNA_TEST_SCRIPTS "/hardware_status_client.py",
                                            juce::String (targetPort), juce::JSON::toString (steps, true) }))
        return {};

    const auto output = script.readAllProcessOutput();
    script.waitForProcessToFinish (generousWaitMs);
    const auto lines = juce::StringArray::fromLines (output.trim());
    return juce::JSON::parse (lines[lines.size() - 1]);
}

// The bound of a script's wait for something that is to come, in seconds.
constexpr double generousWaitSeconds = generousWaitMs / 1000.0;

// Builders of the script's steps.
namespace StatusSteps
{
    inline juce::var client (const juce::String& name, int port)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("client", name);
        o->setProperty ("port", port);
        return juce::var (o);
    }

    // args: pairs of type letter and value, e.g. { "T", {} }, { "i", 50612 }.
    inline juce::var send (const juce::String& path, const std::vector<std::pair<juce::String, juce::var>>& args)
    {
        juce::Array<juce::var> list;
        for (auto& a : args)
            list.add (juce::Array<juce::var> { a.first, a.second });

        auto* o = new juce::DynamicObject();
        o->setProperty ("send", path);
        o->setProperty ("args", list);
        return juce::var (o);
    }

    inline juce::var listen (double seconds)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("listen", seconds);
        return juce::var (o);
    }

    inline juce::var until (const juce::String& name, int count, double maxSeconds = generousWaitSeconds)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("until", name);
        o->setProperty ("count", count);
        o->setProperty ("max", maxSeconds);
        return juce::var (o);
    }

    inline juce::var mark (const juce::File& file)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("mark", file.getFullPathName());
        return juce::var (o);
    }

    inline juce::var wait (const juce::File& file, double maxSeconds = generousWaitSeconds)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("wait", file.getFullPathName());
        o->setProperty ("max", maxSeconds);
        return juce::var (o);
    }
}

// The status updates among a client's received messages.
inline juce::Array<juce::var> statusUpdatesOf (const juce::var& result, const juce::String& client)
{
    juce::Array<juce::var> found;
    if (auto* list = result[juce::Identifier (client)].getArray())
        for (auto& m : *list)
            if (m["path"].toString() == "/VORNAGUI/StatusUpdate")
                found.add (m);
    return found;
}

//==============================================================================
// Puts the unit's file system root at a scratch folder for a scope.
struct ScopedUnitRoot
{
    ScopedUnitRoot() { UnitPaths::setRootForTesting (folder.get()); }
    ~ScopedUnitRoot() { UnitPaths::setRootForTesting ({}); }

    // The unit path's file, with its folders made.
    juce::File file (const juce::String& unitPath, const juce::String& content) const
    {
        auto f = UnitPaths::get (unitPath);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (content, false, false, "\n");
        return f;
    }

    ScopedTempFolder folder;
};

// Records every argument list the hardware layer starts and answers with a scripted result;
// programs named in passThrough run for real (after passThroughPrefix, when set).
class RecordingRunner : public UnitProcessRunner
{
public:
    RecordingRunner() { setUnitProcessRunner (this); }
    ~RecordingRunner() override { setUnitProcessRunner (nullptr); }

    std::unique_ptr<juce::ChildProcess> start (const juce::StringArray& argv) override
    {
        note (argv);
        return passThrough.contains (argv[0]) ? UnitProcessRunner::start (argv) : nullptr;
    }

    Result run (const juce::StringArray& argv, int timeoutMs) override
    {
        note (argv);
        if (passThrough.contains (argv[0]))
        {
            auto command = passThroughPrefix;
            command.addArray (argv);
            return UnitProcessRunner::run (command, timeoutMs);
        }

        if (answer != nullptr)
            return answer (argv);

        Result ok;
        ok.started = ok.finished = true;
        ok.exitCode = 0;
        return ok;
    }

    juce::Array<juce::StringArray> getCommands() const
    {
        const juce::ScopedLock sl (lock);
        return commands;
    }

    std::function<Result (const juce::StringArray&)> answer;
    juce::StringArray passThrough;
    juce::StringArray passThroughPrefix; // put before a passed-through command


private:
    void note (const juce::StringArray& argv)
    {
        const juce::ScopedLock sl (lock);
        commands.add (argv);
    }

    juce::CriticalSection lock;
    juce::Array<juce::StringArray> commands;
};

//==============================================================================
// Runs the unit-client script (tests/scripts/unit_clients.py) against a UDP port and gives
// its JSON result: one array of received messages per client name.
inline juce::var runUnitClients (int targetPort, const juce::Array<juce::var>& steps)
{
    juce::ChildProcess script;
    if (! script.start (juce::StringArray { "/usr/bin/python3", VORNA_TEST_SCRIPTS "/unit_clients.py",
                                            juce::String (targetPort), juce::JSON::toString (juce::var (steps), true) }))
        return {};

    const auto output = script.readAllProcessOutput();
    script.waitForProcessToFinish (generousWaitMs);
    const auto lines = juce::StringArray::fromLines (output.trim());
    return juce::JSON::parse (lines[lines.size() - 1]);
}

// Builders of the unit-client script's steps.
namespace UnitSteps
{
    using Arguments = std::vector<std::pair<juce::String, juce::var>>;

    inline juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto* o = new juce::DynamicObject();
        for (auto& p : properties)
            o->setProperty (p.first, p.second);
        return juce::var (o);
    }

    inline juce::var client (const juce::String& name, const juce::String& address, int port, const juce::String& id)
    {
        return object ({ { "client", name }, { "address", address }, { "port", port }, { "id", id } });
    }

    // args: pairs of type letter and value, e.g. { "T", {} }, { "i", 50612 }.
    inline juce::var send (const juce::String& from, const juce::String& path, const Arguments& args = {}, bool noId = false)
    {
        juce::Array<juce::var> list;
        for (auto& a : args)
            list.add (juce::Array<juce::var> { a.first, a.second });
        return object ({ { "from", from }, { "send", path }, { "args", list }, { "noid", noId } });
    }

    inline juce::var listen (double seconds) { return object ({ { "listen", seconds } }); }

    inline juce::var until (const juce::String& name, const juce::String& path, int count = 1,
                            double maxSeconds = generousWaitSeconds)
    {
        return object ({ { "until", name }, { "path", path }, { "count", count }, { "max", maxSeconds } });
    }

    inline juce::var mark (const juce::File& file) { return object ({ { "mark", file.getFullPathName() } }); }
    inline juce::var wait (const juce::File& file, double maxSeconds = generousWaitSeconds)
    {
        return object ({ { "wait", file.getFullPathName() }, { "max", maxSeconds } });
    }
}

// The messages of one address a client of the unit-client script received.
inline juce::Array<juce::var> receivedBy (const juce::var& result, const juce::String& client, const juce::String& path)
{
    juce::Array<juce::var> found;
    if (auto* list = result[juce::Identifier (client)].getArray())
        for (auto& m : *list)
            if (m["path"].toString() == path)
                found.add (m);
    return found;
}

// Whether a client received a message of the address whose first argument is the text.
inline bool receivedText (const juce::var& result, const juce::String& client, const juce::String& path,
                          const juce::String& text)
{
    for (auto& m : receivedBy (result, client, path))
        if (m["args"][0].toString() == text)
            return true;
    return false;
}

// Lets multicast groups be joined on the loopback interface for a scope, but only inside the
// loopback-only namespace of the test run: "multicast on" and a route for 224.0.0.0/4, both
// taken back at the end (other tests rely on their absence).
struct ScopedLoopbackMulticast
{
    ScopedLoopbackMulticast()
    {
        if (! isLoopbackOnlyNamespace())
            return;

        runTestCommand ({ "ip", "link", "set", "lo", "multicast", "on" });
        enabled = runTestCommand ({ "ip", "route", "add", "224.0.0.0/4", "dev", "lo" });
    }

    ~ScopedLoopbackMulticast()
    {
        if (! enabled)
            return;

        runTestCommand ({ "ip", "route", "del", "224.0.0.0/4", "dev", "lo" });
        runTestCommand ({ "ip", "link", "set", "lo", "multicast", "off" });
    }

    bool enabled = false;
};

//==============================================================================
// A client script run on a thread of its own, so that the test can act while it runs: the
// script marks a file where it waits for the test, and goes on once the test made another.
class BackgroundScript : private juce::Thread
{
public:
    explicit BackgroundScript (std::function<juce::var()> script)
        : juce::Thread ("BackgroundScript"), body (std::move (script))
    {
        startThread();
    }

    // The script ends by itself (each of its waits is bounded).
    ~BackgroundScript() override { stopThread (-1); }

    // Waits until the script made the file; false when it ended without.
    bool waitForMark (const juce::File& file) const
    {
        waitUntil ([&] { return file.existsAsFile() || ! isThreadRunning(); });
        return file.existsAsFile();
    }

    // Waits for the script's end and gives its result.
    juce::var finish()
    {
        waitUntil ([this] { return ! isThreadRunning(); });
        return isThreadRunning() ? juce::var() : result;
    }

private:
    void run() override { result = body(); }

    std::function<juce::var()> body;
    juce::var result;
};

// The files through which a script's client and the test hand over: the client marks "sent"
// once it sent its subscription and waits for "go", which the test makes once it saw the
// subscriber listed (the hardware list takes a subscription on its own thread, so that a
// status request sent at once may find no subscriber to answer).
struct SubscriptionHandover
{
    explicit SubscriptionHandover (const juce::String& clientName)
        : sent (folder.get().getChildFile (clientName + ".sent")), go (folder.get().getChildFile (clientName + ".go"))
    {
    }

    ScopedTempFolder folder;
    juce::File sent, go;
};

// This process's own serial (and so its own device type) for a scope: a unit of that model
// instead of the desktop application's own.
struct ScopedOwnSerial
{
    explicit ScopedOwnSerial (const juce::String& serial) : savedType (SerialNumbers::getRememberedDeviceType())
    {
        setOwnSerial (serial);
    }

    ~ScopedOwnSerial()
    {
        setOwnSerial (SerialNumbers::ownSerial);
        SerialNumbers::setRememberedDeviceType (savedType);
    }

    const int savedType;
};
