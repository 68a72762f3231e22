#include "UnitProcessRunner.h"

#include <atomic>
#include <thread>

namespace
{
    constexpr int pollMs = 2;
    constexpr int reapAfterKillMs = 5000;
    constexpr int outputAfterEndMs = 5000;

    std::atomic<UnitProcessRunner*> replacement { nullptr };

    // The output of a process, read on a thread of its own, since reading blocks until the
    // process writes or ends. Shared with that thread, which may outlive the caller when a
    // descendant of the process keeps the pipe open.
    struct OutputReader
    {
        std::shared_ptr<juce::ChildProcess> process;
        juce::String output;
        juce::WaitableEvent done;
    };

    std::shared_ptr<OutputReader> startOutputReader (std::shared_ptr<juce::ChildProcess> process)
    {
        auto reader = std::make_shared<OutputReader>();
        reader->process = std::move (process);
        std::thread ([reader]
        {
            reader->output = reader->process->readAllProcessOutput();
            reader->done.signal();
        }).detach();
        return reader;
    }
}

std::unique_ptr<juce::ChildProcess> UnitProcessRunner::start (const juce::StringArray& argv)
{
    // The framework leaves out empty elements; an empty program starts nothing.
    if (argv.isEmpty() || argv[0].isEmpty())
        return {};

    auto process = std::make_unique<juce::ChildProcess>();
    if (! process->start (argv, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};

    return process;
}

UnitProcessRunner::Result UnitProcessRunner::run (const juce::StringArray& argv, int timeoutMs)
{
    Result result;
    std::shared_ptr<juce::ChildProcess> process (UnitProcessRunner::start (argv));
    if (process == nullptr)
        return result;

    result.started = true;

    auto reader = startOutputReader (process);

    // isRunning reaps the process once it ended; it is not asked again afterwards, since a
    // second answer of the framework would lose the exit code.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    bool running = process->isRunning();

    while (running && (juce::int32) (deadline - juce::Time::getMillisecondCounter()) > 0)
    {
        juce::Thread::sleep (pollMs);
        running = process->isRunning();
    }

    if (running)
    {
        process->kill();
        const auto reapDeadline = juce::Time::getMillisecondCounter() + (juce::uint32) reapAfterKillMs;
        while (process->isRunning() && (juce::int32) (reapDeadline - juce::Time::getMillisecondCounter()) > 0)
            juce::Thread::sleep (pollMs);
    }
    else
    {
        result.finished = true;
        result.exitCode = (int) process->getExitCode();
    }

    if (reader->done.wait (outputAfterEndMs))
        result.output = reader->output;

    return result;
}

juce::String UnitProcessRunner::readOutputOfEnded (std::shared_ptr<juce::ChildProcess> process, int waitMs)
{
    if (process == nullptr)
        return {};

    auto reader = startOutputReader (std::move (process));
    return reader->done.wait (juce::jmax (0, waitMs)) ? reader->output : juce::String();
}

juce::String UnitProcessRunner::describe (const juce::StringArray& argv)
{
    return argv.joinIntoString (" ");
}

UnitProcessRunner& getUnitProcessRunner()
{
    static UnitProcessRunner plain;
    auto* runner = replacement.load();
    return runner != nullptr ? *runner : plain;
}

void setUnitProcessRunner (UnitProcessRunner* runner)
{
    replacement = runner;
}
