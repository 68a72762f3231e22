/*
 * Gives tests a message handler that keeps a copy of what reaches it, and a scope guard for the
 * OSC debug level. handleOSC builds an entry from the message and appends it under the lock; the
 * readers copy under the same lock, so a test can poll from its own thread while messages arrive
 * on another.
 */
#pragma once

#include "TestHelpers.h"
#include "messaging/OscMessageHandler.h"

#include <functional>

// A handler that records every message it is given: address, sender, relayed flag, the
// thread it ran on, and the first integer argument. An optional action runs first.
class RecordingOscHandler : public OscMessageHandler
{
public:
    struct Entry
    {
        juce::String address, source, thread;
        bool relayed = false;
        int firstInt = -1;
        int numArguments = 0;
        // Sum of the stored bytes of all arguments, whatever their type, so it equals the blob's
        // size when the blob is the sole argument.
        size_t blobSize = 0;
    };

    RecordingOscHandler (const juce::String& name, const juce::StringArray& prefixes) : OscMessageHandler (name)
    {
        for (auto& p : prefixes)
            addAddressPrefix (p);
    }

    // Runs while the members still exist: lock, entries and action are destroyed after this body.
    ~RecordingOscHandler() override { shutDownHandler(); }

    bool handleOSC (const juce::String& source, const oscpkt::Message& message, const OscAddress& address,
                    bool relayed) override
    {
        // Called without the lock, so an action that blocks does not hold up count() on another
        // thread. The entry appears after the action returns.
        if (action)
            action (message);

        Entry e;
        e.address = address.getText();
        e.source = source;
        e.relayed = relayed;
        e.numArguments = (int) message.getArguments().size();

        // Null on a thread that juce::Thread did not start; the name then stays empty.
        if (auto* thread = juce::Thread::getCurrentThread())
            e.thread = thread->getThreadName();

        // If the pop stores nothing, -1 is recorded, which looks the same as a real argument of
        // -1.
        std::int32_t first = -1;
        message.arg().popInt32 (first);
        e.firstInt = first;

        for (auto& a : message.getArguments())
            e.blobSize += a.data.size();

        const juce::ScopedLock sl (lock);
        entries.add (e);
        return true;
    }

    int count() const
    {
        const juce::ScopedLock sl (lock);
        return entries.size();
    }

    juce::Array<Entry> getEntries() const
    {
        const juce::ScopedLock sl (lock);
        return entries;
    }

    juce::StringArray getAddresses() const
    {
        juce::StringArray out;
        // Iterates over a copy, so the lock is not held while the list is built.
        for (auto& e : getEntries())
            out.add (e.address);
        return out;
    }

    bool waitForCount (int n, int timeoutMs = generousWaitMs) const
    {
        return waitUntil ([this, n] { return count() >= n; }, timeoutMs);
    }

    void clear()
    {
        const juce::ScopedLock sl (lock);
        entries.clear();
    }

    // Read by handleOSC without the lock, so set it before messages can arrive.
    std::function<void (const oscpkt::Message&)> action;

private:
    mutable juce::CriticalSection lock;
    juce::Array<Entry> entries;
};

// Sets the OSC debug level for a scope and puts it back at 0 afterwards.
struct ScopedOscDebugLevel
{
    // The old level is read before the new one is set, so nested scopes unwind step by step to the
    // level each one found.
    explicit ScopedOscDebugLevel (int level) : previous (getOscDebugLevel()) { setOscDebugLevel (level); }
    ~ScopedOscDebugLevel() { setOscDebugLevel (previous); }

    const int previous;
};
