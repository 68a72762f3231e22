#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "messaging/OscPacket.h"
#include "messaging/VornaTime.h"

#include "TestChildProcess.h"

#include <array>
#include <atomic>
#include <functional>
#include <iostream>
#include <thread>
#include <vector>

// The logger that the test runner installs for the whole run: it prints nothing unless
// asked to and hands every line to the captures that are listening.
class TestLogHub : public juce::Logger
{
public:
    static TestLogHub& getInstance()
    {
        static TestLogHub hub;
        return hub;
    }

    struct Listener
    {
        virtual ~Listener() = default;
        virtual void lineLogged (const juce::String& line) = 0;
    };

    void addListener (Listener* l)    { const juce::ScopedLock sl (lock); listeners.add (l); }
    void removeListener (Listener* l) { const juce::ScopedLock sl (lock); listeners.removeFirstMatchingValue (l); }

    void setPrintLines (bool shouldPrint) { printLines = shouldPrint; }

    void logMessage (const juce::String& message) override
    {
        if (printLines)
            std::cerr << "LOG " << message << std::endl;

        const juce::ScopedLock sl (lock);
        recent[(size_t) (numLogged++ % recent.size())] = message;
        for (auto* l : listeners)
            l->lineLogged (message);
    }

    // The last lines logged, oldest first (for the report of a test that does not end). A
    // thread stuck while logging must not stop the report: after a second, none are given.
    juce::StringArray getRecentLines()
    {
        juce::StringArray lines;
        for (int tries = 0; tries < 100; ++tries)
        {
            if (lock.tryEnter())
            {
                const auto count = juce::jmin (numLogged, (juce::int64) recent.size());
                for (auto i = numLogged - count; i < numLogged; ++i)
                    lines.add (recent[(size_t) (i % recent.size())]);
                lock.exit();
                break;
            }
            juce::Thread::sleep (10);
        }
        return lines;
    }

private:
    juce::CriticalSection lock;
    juce::Array<Listener*> listeners;
    std::atomic<bool> printLines { false };
    std::array<juce::String, 40> recent;
    juce::int64 numLogged = 0;
};

// Collects every log line written while it exists, from any thread.
class LogCapture : private TestLogHub::Listener
{
public:
    LogCapture()  { TestLogHub::getInstance().addListener (this); }
    ~LogCapture() override { TestLogHub::getInstance().removeListener (this); }

    juce::StringArray getLines() const
    {
        const juce::ScopedLock sl (lock);
        return lines;
    }

    int countContaining (const juce::String& text) const
    {
        int n = 0;
        for (auto& l : getLines())
            if (l.contains (text))
                ++n;
        return n;
    }

    int countStartingWith (const juce::String& text) const
    {
        int n = 0;
        for (auto& l : getLines())
            if (l.startsWith (text))
                ++n;
        return n;
    }

    void clear()
    {
        const juce::ScopedLock sl (lock);
        lines.clear();
    }

private:
    void lineLogged (const juce::String& message) override
    {
        const juce::ScopedLock sl (lock);
        lines.add (message);
    }

    juce::CriticalSection lock;
    juce::StringArray lines;
};

// A bound for waiting on something that is to happen: generous enough that only a fault
// reaches it on a busy machine under the sanitizers, so that a green run never meets it.
constexpr int generousWaitMs = 60000;

// Waits until the condition holds or the time runs out, running the message loop meanwhile.
// A wait for something that is to happen takes the default bound; a wait that shows that
// something does not happen gives its own, short one.
inline bool waitUntil (std::function<bool()> condition, int timeoutMs = generousWaitMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
            && juce::MessageManager::getInstance()->isThisTheMessageThread())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        else
            juce::Thread::sleep (5);
    }

    return true;
}

// The folder of a test's scratch files; removed when the test ends.
class ScopedTempFolder
{
public:
    ScopedTempFolder()
        // A unique name: test processes running side by side share the temporary folder,
        // and a name picked as "not existing yet" can be picked by two of them at once.
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("vorna-test-" + juce::Uuid().toDashedString()))
    {
        folder.createDirectory();
    }

    ~ScopedTempFolder() { folder.deleteRecursively(); }

    const juce::File& get() const noexcept { return folder; }

private:
    juce::File folder;
};

// The first loopback UDP port from `from` up to (not including) `to` that can be bound
// now, or -1. Tests keep below 12000, in the range that is theirs.
inline int findFreeUdpPort (int from, int to = 12000)
{
    for (int port = from; port < to; ++port)
    {
        juce::DatagramSocket probe (false);
        if (probe.bindToPort (port, "127.0.0.1"))
            return port;
    }

    return -1;
}

// Reads a child's output until it ends or the time is up; a child still running then is
// killed, and the text ends with a line that names what did not end. The framework's read
// blocks until the pipe closes, so it runs on a thread of its own that the kill releases;
// on the message thread the message loop runs meanwhile (a child may wait for the engine,
// whose set-up needs it).
inline juce::String readChildOutputWithin (TestChildProcess& child, const juce::String& what, int timeoutMs, bool& ended)
{
    juce::String text;
    juce::WaitableEvent done;
    std::thread reader ([&] { text = child.readAllProcessOutput(); done.signal(); });

    ended = waitUntil ([&] { return done.wait (0); }, timeoutMs);
    if (! ended)
        child.kill();

    reader.join();
    if (ended)
        child.waitForProcessToFinish (timeoutMs);

    return ended ? text : text + "\n" + what + " did not end within " + juce::String (timeoutMs) + " ms";
}

// Runs a program to its end (killed past the generous bound, which only a hang reaches);
// true when it exited with 0.
inline bool runTestCommand (const juce::StringArray& args, juce::String* output = nullptr, int timeoutMs = generousWaitMs)
{
    TestChildProcess child;
    if (! child.start (args))
        return false;

    bool ended = false;
    const auto text = readChildOutputWithin (child, args.joinIntoString (" "), timeoutMs, ended);

    if (output != nullptr)
        *output = text;

    return ended && child.getExitCode() == 0;
}

// Only inside the loopback-only namespace of the test run may a test change routes.
inline bool isLoopbackOnlyNamespace()
{
    juce::String links;
    if (! runTestCommand ({ "ip", "-o", "link", "show" }, &links))
        return false;

    const auto lines = juce::StringArray::fromLines (links.trim());
    return lines.size() == 1 && lines[0].contains (": lo:");
}

// Whether some socket of this network namespace is bound to the UDP port (the system's
// socket tables, IPv4 and IPv6): a child process that listens is ready once this holds.
inline bool isUdpPortBound (int port)
{
    const auto hexPort = ":" + juce::String::toHexString (port).toUpperCase().paddedLeft ('0', 4) + " ";

    for (auto table : { "/proc/net/udp", "/proc/net/udp6" })
        for (auto& line : juce::StringArray::fromLines (juce::File (table).loadFileAsString()))
            if (line.fromFirstOccurrenceOf (": ", false, false).trimStart().upToFirstOccurrenceOf (" ", true, false)
                    .endsWith (hexPort))
                return true;

    return false;
}

// Stops the test clock for a scope and moves it only when told; the offset added is taken
// back at the end (in 32-bit arithmetic), so other tests see the clock they had.
struct ScopedFrozenClock
{
    ScopedFrozenClock() { VornaTime::freezeForTesting (true); }

    ~ScopedFrozenClock()
    {
        VornaTime::advanceForTesting ((juce::uint32) (0u - added));
        VornaTime::freezeForTesting (false);
    }

    void advance (juce::uint32 ms)
    {
        added += ms;
        VornaTime::advanceForTesting (ms);
    }

    // Moves the clock so that it reads exactly the given value (forwards, wrapping).
    void moveTo (juce::uint32 reading) { advance (reading - VornaTime::getMillisecondCounter()); }

    juce::uint32 added = 0;
};

// The loopback address, as the target of what a test sends.
const juce::IPAddress loopback ("127.0.0.1");

// A message with one int argument.
inline oscpkt::Message message (const char* address, int value = 0)
{
    oscpkt::Message m (address);
    m.pushInt32 (value);
    return m;
}

// A message as one datagram carries it.
inline std::vector<char> bytesOf (const oscpkt::Message& m)
{
    return m.serialise();
}

// The UTF-8 bytes of a text, without a terminating zero.
inline juce::MemoryBlock utf8BytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}
