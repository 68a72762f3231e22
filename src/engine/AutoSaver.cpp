#include "AutoSaver.h"

#include "BinauralMonitor.h"
#include "messaging/ThreadStop.h"
#include "messaging/VornaLog.h"

AutoSaver::AutoSaver (BinauralMonitor* owner, int intervalMs)
    : juce::Thread ("AutoSaves"), engine (owner), interval (juce::jmax (1, intervalMs))
{
}

AutoSaver::~AutoSaver()
{
    stop();
}

void AutoSaver::start (int intervalMs)
{
    VornaLog::write ("INFO: Autosaves will start now @ " + juce::String (intervalMs) + " ms.");
    interval = juce::jmax (1, intervalMs);

    if (isThreadRunning())
        setPriority (juce::Thread::Priority::background);
    else
        startThread (juce::Thread::Priority::background);
}

void AutoSaver::stop()
{
    if (! isThreadRunning())
        return;

    // Asked to exit before it is woken: a wait ended by the stop is never taken for a tick
    // (that would save from an engine being torn down).
    signalThreadShouldExit();
    notify();

    if (! stopThreadWithoutKilling (*this, 1000))
        VornaLog::write ("ERROR: Stopping AutoSave timed out. Used force.");
}

void AutoSaver::run()
{
    while (! threadShouldExit())
    {
        wait (interval.load());
        VornaLog::write ("DEBUG: Autosave now.");

        if (threadShouldExit())
            break;

        if (engine != nullptr)
            engine->autosave (false);
        else
            VornaLog::write ("ERROR: Autosave failed. Not available right now.");
    }
}
