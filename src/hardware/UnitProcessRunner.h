#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Starts the unit's helper programs (rsync, mount, the update-server script, a developer's
// system call): always as a program with an argument list, never through a command
// interpreter, so that no text a peer sent can become a command of its own. The hardware
// layer starts everything through the one runner set here; tests put a recording one in.
class UnitProcessRunner
{
public:
    struct Result
    {
        bool started = false;
        bool finished = false; // false: still running at the time-out, and killed
        int exitCode = -1;
        juce::String output;   // standard output and error together
    };

    virtual ~UnitProcessRunner() = default;

    // The program argv[0] (looked up on the search path) with the other elements as its
    // arguments, its output captured; null when it cannot be started.
    virtual std::unique_ptr<juce::ChildProcess> start (const juce::StringArray& argv);

    // Runs it to its end, reading its output meanwhile. One that is still running after
    // timeoutMs is killed, and reaped before this returns.
    virtual Result run (const juce::StringArray& argv, int timeoutMs);

    // The output of a process that has ended, read for at most waitMs: a descendant that
    // kept the output pipe open would otherwise hold the reader until it ends. What came
    // before the wait ran out is lost then; the reading ends on a thread of its own.
    static juce::String readOutputOfEnded (std::shared_ptr<juce::ChildProcess> process, int waitMs);

    // The argument list as one line for the log.
    static juce::String describe (const juce::StringArray& argv);
};

// The runner the hardware layer uses; a plain one unless replaced.
UnitProcessRunner& getUnitProcessRunner();

// Replaces the runner (tests); null gives the plain one back. The caller keeps ownership
// and restores it before the runner goes.
void setUnitProcessRunner (UnitProcessRunner* runner);
