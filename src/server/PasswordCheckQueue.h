#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <vector>

// Where the engine evaluates passwords: one thread of its own with a bounded queue, so that
// hashing never runs on the dispatcher's workers, and a throttle per source address. After
// five wrong passwords from a source, its further checks run at most one per second, the
// interval doubling with each further wrong one up to 30 s; a correct password, or ten
// minutes without an attempt, ends that. Other sources are not held by a throttled one.
class PasswordCheckQueue : private juce::Thread
{
public:
    // What a check found: wrong (a password that matched none), correct (one that matched)
    // or neutral (no password given). Only wrong and correct move the throttle.
    enum class Outcome { neutral, wrong, correct };

    struct Result
    {
        Outcome outcome = Outcome::neutral;
        int level = 0;         // the level the password reaches
        bool accepted = false; // the level-table check accepted the device
        int granted = 0;       // mode and limit the level-table check granted
        int limit = 0;
    };

    using Evaluate = std::function<Result()>;
    using Done = std::function<void (const Result&)>;
    using Clock = std::function<juce::uint32()>;

    static constexpr int maxQueued = 256;
    static constexpr int wrongBeforeThrottling = 5;
    static constexpr juce::uint32 firstIntervalMs = 1000;
    static constexpr juce::uint32 maxIntervalMs = 30000;
    static constexpr juce::uint32 quietResetMs = 600000;
    static constexpr int maxSources = 4096;

    PasswordCheckQueue();
    ~PasswordCheckQueue() override;

    // Queues a check for the source address: evaluate runs on the check thread once the
    // source's throttle allows, then done with its result. False when the queue is full.
    bool submit (const juce::String& sourceAddress, Evaluate evaluate, Done done);

    // Stops the thread; queued checks are dropped without their done.
    void stop();

    // Wrong passwords counted for the source, and when its next check may run.
    int getWrongCount (const juce::String& sourceAddress) const;
    juce::uint32 getEarliestCheckTime (const juce::String& sourceAddress) const;

    int getNumQueued() const;
    int getNumEvaluated() const noexcept { return evaluated.load(); }

    // The clock of the throttle (VornaTime's by default); wakeUp makes the thread look again.
    void setClockForTesting (Clock clock);
    void wakeUp() { wake.signal(); }

private:
    struct Pending
    {
        juce::String source;
        juce::uint32 dueMs = 0;
        juce::uint64 order = 0;
        Evaluate evaluate;
        Done done;
    };

    struct Throttle
    {
        int wrong = 0;
        juce::uint32 lastAttemptMs = 0, notBeforeMs = 0, intervalMs = 0;
    };

    void run() override;
    bool takeDue (Pending& out, int& waitMs);
    void noteOutcome (const juce::String& source, Outcome outcome);
    juce::uint32 now() const;
    void makeRoomForSource();

    mutable juce::CriticalSection lock;
    std::vector<Pending> pending;
    std::map<juce::String, Throttle> throttles;
    juce::uint64 nextOrder = 0;
    Clock clock;
    juce::WaitableEvent wake;
    std::atomic<int> evaluated { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PasswordCheckQueue)
};
